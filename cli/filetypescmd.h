// vltra-cli file-types install|remove: the desktop's file-type association without the window program.
#pragma once

#include <string>
#include <vector>

// The arguments after "file-types"; prints what was written or removed (quiet: only what failed). Returns the exit
// status: 0 done, 1 the association failed (the reason on the standard error), 2 a usage error.
int FileTypesCommand(const std::vector<std::string> &args, bool quiet = false);
