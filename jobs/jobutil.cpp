/*
 * Closes a report; the length test counts only lines added before it.
 */
#include "jobs/jobutil.h"

void AppendSummary(std::vector<std::string> &messages, int32_t errors) {
    if (messages.size() > 2) messages.push_back("");
    messages.push_back(errors > 0 ? std::to_string(errors) + " ERRORS OCCURED." : "No errors occured.");
}
