#include "jobs/jobutil.h"

#include "engine/engine.h"

std::string SkipReason(TEngineCode code) {
    return code == EngineNotEncrypted ? "not encrypted" : EngineErrorText(code);
}

void AppendSummary(std::vector<std::string> &messages, int32_t errors,
                   const std::vector<std::pair<TEngineCode, int32_t>> &skipped) {
    if (messages.size() > 2) messages.push_back("");
    messages.push_back(errors > 0 ? std::to_string(errors) + " ERRORS OCCURED." : "No errors occured.");
    for (const auto &[code, count] : skipped)
        messages.push_back(std::to_string(count) + (count == 1 ? " file" : " files") + " skipped: " + SkipReason(code));
}

std::string UntaggedNote(int32_t files) {
    std::string note = "Note: ";
    note += std::to_string(files);
    note += files == 1 ? " file had " : " files had ";
    note += NoIntegrityTagText;
    note += " (written by an older program or without a tag).";
    return note;
}
