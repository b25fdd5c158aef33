// The program's own pictures, as SVG text built into the core: the program, encrypted files and job files. The
// file-type association installs them; the window program shows the first as its window icon.
#pragma once

#include <string_view>

std::string_view ProgramIconSvg();
std::string_view EncryptedFileIconSvg();
std::string_view JobFileIconSvg();
