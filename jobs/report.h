// Saving a job report as a text file: the header line "Vaultara - messages, created at: <date> <time>", an empty
// line, every report line, and one empty line, each ended by CR LF.
#pragma once

#include <string>
#include <vector>

// The text SaveJobReport writes; date and time are the user's local date and time in the locale's formats.
std::string JobReportText(const std::vector<std::string> &messages, const std::string &date, const std::string &time);
// The current local date and time in the locale's short date and long time formats.
void JobReportDateTime(std::string &date, std::string &time);
// Appends the report to fileName (created when missing) or replaces the file; never writes through a symbolic
// link. Returns 0 on success, else the platform's error class.
int SaveJobReport(const std::string &fileName, const std::vector<std::string> &messages, bool append);
