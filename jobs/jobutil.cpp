#include "jobs/jobutil.h"

#include <string.h>

void BurnText(std::string &text) {
    if (!text.empty()) explicit_bzero(text.data(), text.size());
    text.clear();
}

void AppendSummary(std::vector<std::string> &messages, int32_t errors) {
    if (messages.size() > 2) messages.push_back("");
    messages.push_back(errors > 0 ? std::to_string(errors) + " ERRORS OCCURED." : "No errors occured.");
}
