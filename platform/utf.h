// UTF-8 decoding, UTF-8 <-> UTF-16 conversion and ASCII case folding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Decodes the UTF-8 sequence at text[pos] (pos < text.size()): its code point and byte length. False when it is
// not well-formed (bad lead or continuation byte, overlong form, surrogate, above U+10FFFF, truncated); then
// codePoint is U+FFFD and length is 1, the one bad byte to step over.
bool DecodeUtf8(std::string_view text, size_t pos, char32_t &codePoint, size_t &length);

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
