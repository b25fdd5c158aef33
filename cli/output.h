// What vltra-cli prints: its messages on standard error, the report of a run, and the command line's own last line.
#pragma once

#include <string>
#include <vector>

#include "jobs/jobtypes.h"

class TVaultJob;

// "\r\n" inside a message becomes a plain line break on the terminal; the control characters and stray bytes of
// names in it are shown escaped.
std::string TerminalText(const std::string &text);
// "vltra-cli: " and the message on standard error, on a line of its own (the progress line is cleared first).
void Warn(const std::string &text);

// The report on standard output, the lines of files that were not processed on standard error; with quiet only
// those.
void PrintReport(const TVaultJob &job, bool quiet);
// The command line's own last line: what happened to the files named, in plain words. Every file done and nothing
// else amiss: on standard output (left out with quiet); otherwise on standard error. True in the first case.
// missing: paths named that did not exist (never given to the job). mode names what was done ("3 files encrypted");
// None, for the jobs of a job file, says "processed".
bool FinalLine(const TVaultJob &job, TJobMode mode, int missing, bool stopped, bool quiet);
// Saves the report as the report window does; false with the report window's message when it cannot be written.
bool SaveReport(const std::string &file, const std::vector<std::string> &messages);
