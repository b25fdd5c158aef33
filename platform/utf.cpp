/*
 * Walks text one code point at a time to convert between UTF-8 and UTF-16, check UTF-8 and change
 * ASCII case. DecodeUtf8 alone judges what is well-formed: the conversion to UTF-16 and the
 * validity check both loop over it and advance by the length it reports. In the other direction
 * surrogate pairs are joined first, then Encode writes the bytes. No state is kept between calls.
 */
#include "platform/utf.h"

#include <cstdint>

namespace platform {
namespace {

constexpr char32_t Replacement = 0xFFFD;

// Expects a code point up to U+10FFFF that is no surrogate, which Utf16ToUtf8 ensures. U+20AC
// becomes E2 82 AC.
void Encode(char32_t cp, std::string &out) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

bool DecodeUtf8(std::string_view text, size_t pos, char32_t &codePoint, size_t &length) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[pos + k]); };
    const unsigned char lead = byte(0);
    // Preset to the failure result, so each early return of false below leaves a length of 1 and
    // the loops of the callers move on.
    codePoint = Replacement;
    length = 1;
    if (lead < 0x80) {
        codePoint = lead;
        return true;
    }
    size_t n;
    char32_t cp, least;
    // C0 and C1 could only start overlong forms and 80 to BF are continuation bytes, so none of
    // them is taken as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2, least = 0x80, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, least = 0x800, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, least = 0x10000, cp = lead & 0x07;
    } else {
        return false;
    }
    if (pos + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (byte(k) & 0x3F);
    }
    // Comparing with least catches overlong forms that the lead byte lets through: E0 80 80 gives
    // 0, below 0x800.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    codePoint = cp;
    length = n;
    return true;
}

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0, length; i < text.size(); i += length) {
        char32_t cp;
        DecodeUtf8(text, i, cp, length);
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600: its top ten bits, 0x3D, give D83D and its low ten, 0x200,
            // give DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        // The bound is tested before the next unit is read, so a high surrogate at the very end
        // falls to the branch below.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = Replacement;
        }
        Encode(cp, out);
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    char32_t cp;
    for (size_t i = 0, length; i < text.size(); i += length)
        if (!DecodeUtf8(text, i, cp, length)) return false;
    return true;
}

std::string AsciiUpper(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace platform
