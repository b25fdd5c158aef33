#include "fileproc/pathutil.h"

std::string PathWithoutDrive(const std::string &path) { return path; }
std::string RandomName(int) { return {}; }
bool FolderExists(const std::string &) { return false; }
bool ForceFolders(const std::string &) { return false; }
