// Running a helper program of the desktop (the XDG cache tools) and waiting for it.
#pragma once

#include "platform/result.h"

#include <string>
#include <vector>

namespace platform {

// The full path of an executable named name found along $PATH (without one, the system's default path, confstr
// _CS_PATH), or "".
std::string FindProgram(const std::string &name);
// Runs argv[0] (a full path) with the arguments, its input from /dev/null and its output and errors dropped, and
// waits for it. Success when it ran and exited with status 0; otherwise class Other with the exit status in Errno
// (or the errno of a failed start).
TResult RunProgram(const std::vector<std::string> &argv);

} // namespace platform
