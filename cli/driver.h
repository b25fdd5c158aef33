// The cipher driver a user names with --driver.
#pragma once

#include <string>

// A driver as the user names it: a name with a "/" is a path (relative to the working folder); a bare name, with or
// without ".zph", is the resolver's to find (engine/driverfile.h).
std::string CliDriverFile(const std::string &driver);
// True when driver is a path, or a bare name that an installed driver answers to; otherwise says that no driver of
// that name is installed and names the installed ones.
bool DriverNameInstalled(const std::string &driver);
