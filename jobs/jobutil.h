// Small helpers shared by the job runner and the job-file player.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/enginecode.h"

// The end of a report: an empty line when it holds more than two lines, then "<n> ERRORS OCCURED." or
// "No errors occured.", and after it one line for each reason files were left out without an error (skipped: the
// reason's engine code and the number of files), "3 files skipped: not encrypted".
void AppendSummary(std::vector<std::string> &messages, int32_t errors,
                   const std::vector<std::pair<TEngineCode, int32_t>> &skipped = {});
// Why files were left out without an error, in the summary's words ("already encrypted", "not encrypted").
std::string SkipReason(TEngineCode code);

// What the report, verify and info say of a file read without an integrity tag (read, but nothing shows that it is
// unchanged), and the report's one note for the files of a run that had none.
inline constexpr const char *NoIntegrityTagText = "no integrity tag: changes cannot be detected";
std::string UntaggedNote(int32_t files);
