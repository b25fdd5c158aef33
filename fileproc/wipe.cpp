#include "fileproc/wipe.h"

bool WipeSimple(const std::string &, const TWipePump &) { return false; }
bool WipeDoD(const std::string &, const TWipePump &) { return false; }
bool WipeSFS(const std::string &, const TWipePump &) { return false; }
