// Small helpers shared by the job runner and the job-file player.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The end of a report: an empty line when it holds more than two lines, then "<n> ERRORS OCCURED." or
// "No errors occured.".
void AppendSummary(std::vector<std::string> &messages, int32_t errors);
