// UTF-8 <-> UTF-16 conversion and ASCII case folding.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Converts UTF-8 to UTF-16. Invalid sequences (bad lead or continuation bytes, overlong forms, surrogates, values
// above U+10FFFF, a truncated end) become U+FFFD, one per bad byte; never fails.
std::u16string Utf8ToUtf16(std::string_view text);
// Converts UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD; never fails.
std::string Utf16ToUtf8(std::u16string_view text);
// True when text is well-formed UTF-8.
bool IsValidUtf8(std::string_view text);
// ASCII letters folded to upper / lower case; other bytes unchanged.
std::string AsciiUpper(std::string_view text);
std::string AsciiLower(std::string_view text);

} // namespace platform
