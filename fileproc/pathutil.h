// Path and name helpers of whole-file processing, with the Linux path rules ("/" separator, volumes as drives).
#pragma once

#include <string>

// The path without its volume: the mount point of the volume holding it (its "drive") and the separator after it
// are removed, e.g. "/media/anna/USB/docs/a.txt" -> "docs/a.txt", "/home/anna/a.txt" -> "home/anna/a.txt" on the
// root volume.  Strings of up to 2 characters are returned unchanged; a relative path only loses a leading "/".
std::string PathWithoutDrive(const std::string &path);

// n characters drawn uniformly from [a-zA-Z0-9] with an ordinary pseudo-random generator seeded from the clock
// (not the random pool).
std::string RandomName(int n);

// True when path (blanks trimmed, one trailing "/" dropped) names an existing folder; "/" is always true, empty false.
// A symbolic link to a folder counts as a folder.
bool FolderExists(const std::string &path);

// text without leading and trailing blanks: every character up to and including the space counts as one.
std::string TrimBlanks(const std::string &text);

// Creates every missing folder of path in order; true when all exist afterwards (empty path: true).
bool ForceFolders(const std::string &path);
