// The exit statuses of vltra-cli, and the one rule that turns how a run ended into one of them.
#pragma once

#include "app/work.h"

constexpr int ExitOk = 0;        // every file named was processed
constexpr int ExitErrors = 1;    // a file failed or was not processed
constexpr int ExitSetup = 2;     // a usage error, or nothing could be started
constexpr int ExitStopped = 130; // stopped by the user

// The status of an outcome of the application layer. Work declined at the question before it is stopped by the user
// when a terminal was there to answer, and could not be started when none was (it needs --yes). A run that ended
// without a counted error may still leave files not processed; the final line (cli/output.h) says so and makes it
// ExitErrors.
int ExitStatus(const TWorkOutcome &outcome);
