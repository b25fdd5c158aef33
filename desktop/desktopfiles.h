// The desktop's files for the window program, as text built into the core: the desktop entry and the file
// managers' right-click actions (templates in which "@VLTRA@" stands for the program as a desktop entry's Exec
// names it), and the shared-mime-info package of .vta and .vtj files. The package installs them system-wide with
// the program found on PATH; the per-user association (file-types install) writes them with its full path.
#pragma once

#include <string_view>

std::string_view DesktopEntryTemplate();
std::string_view ServiceMenuTemplate();
std::string_view MimePackageXml();
