// Wildcard matching with the Windows rules the program's texts assume.
#pragma once

#include <string_view>

namespace platform {

// True when name matches mask: '*' any run of characters (also empty), '?' exactly one character (a whole UTF-8
// sequence), letters compared without regard to ASCII case. "*" and "*.*" match every name, also names without a
// dot; an empty mask matches nothing. Other bytes compare exactly.
bool MatchesMask(std::string_view name, std::string_view mask);
// True when mask holds '*' or '?'.
bool HasWildcards(std::string_view mask);

} // namespace platform
