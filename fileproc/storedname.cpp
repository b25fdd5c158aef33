/*
 * Converts file names between local UTF-8 and the UTF-16 form kept in encrypted files. Encoding
 * decodes one code point at a time and falls back to one escaped code unit per undecodable byte,
 * so no input is refused. The way back runs in stages that depend on their order: rebuild UTF-8
 * with a single separator, split it, drop the prefix, then filter and join the components under
 * the length limits. No state is kept between calls.
 */
#include "fileproc/storedname.h"

#include <vector>

namespace {

// Expects cp up to 0x10FFFF and doesn't check for surrogates, so SafeStoredName passes U+FFFD in
// place of a lone one. Example: U+20AC takes three bytes, E2 82 AC.
void AppendUtf8(std::string &out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void AppendUtf16(std::u16string &out, uint32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 | cp >> 10);
        out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    }
}

// Length of the well-formed UTF-8 sequence at s[i] and its code point; 0 when the byte does not start one.
size_t DecodeUtf8(const std::string &s, size_t i, uint32_t &cp) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    size_t len;
    uint32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // Must come before the loop, which reads up to s[i + len - 1].
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (b(i + k) & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 AF decodes to 0x2F, below 0x800, and so can't pass
    // as '/'.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

} // namespace

std::u16string EncodeStoredName(const std::string &name) {
    std::u16string out;
    for (size_t i = 0; i < name.size();) {
        uint32_t cp = 0;
        size_t len = DecodeUtf8(name, i, cp);
        if (len == 0) {
            // ASCII always decodes, so only bytes from 0x80 up get here and the unit lies in
            // U+DC80..U+DCFF. Just one byte is consumed; the next is tried as a new start.
            out += static_cast<char16_t>(0xDC00 | static_cast<unsigned char>(name[i]));
            ++i;
            continue;
        }
        AppendUtf16(out, cp == '/' ? '\\' : cp);
        i += len;
    }
    return out;
}

bool SafeStoredName(const std::u16string &stored, bool keepPath, std::string &relative, bool *controlsReplaced,
                    bool *directionReplaced) {
    relative.clear();
    if (controlsReplaced) *controlsReplaced = false;
    if (directionReplaced) *directionReplaced = false;
    // UTF-16 to UTF-8 with both separators turned into '/'.
    std::string text;
    for (size_t i = 0; i < stored.size(); ++i) {
        uint32_t c = stored[i];
        if (c == 0) return false;
        if (c < 0x20 || c == 0x7F) {
            text += '_';
            if (controlsReplaced) *controlsReplaced = true;
            continue;
        }
        if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
            text += '_';
            if (directionReplaced) *directionReplaced = true;
            continue;
        }
        // Pairs are tested first, since a low half may itself lie in U+DC80..U+DCFF and would
        // otherwise be taken for a kept byte.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < stored.size() && stored[i + 1] >= 0xDC00 && stored[i + 1] <= 0xDFFF) {
            AppendUtf8(text, 0x10000 + ((c - 0xD800) << 10) + (stored[i + 1] - 0xDC00u));
            ++i;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            text += static_cast<char>(c - 0xDC00); // a byte kept from a name that was not UTF-8
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            AppendUtf8(text, 0xFFFD);
        } else {
            AppendUtf8(text, c == '\\' ? '/' : c);
        }
    }

    std::vector<std::string> parts;
    for (size_t start = 0;;) {
        size_t slash = text.find('/', start);
        parts.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (!keepPath) {
        // Safe because the split yields at least one part, even for empty text.
        parts.erase(parts.begin(), parts.end() - 1);
    } else if (text.size() >= 2 && text[0] == '/' && text[1] == '/') {
        // "\\server\share\rest": the two empty parts, the server and the share go.
        parts.erase(parts.begin(), parts.begin() + std::min<size_t>(4, parts.size()));
    } else if (!parts.empty() && parts[0].size() >= 2 && parts[0][1] == ':' &&
               ((parts[0][0] >= 'A' && parts[0][0] <= 'Z') || (parts[0][0] >= 'a' && parts[0][0] <= 'z'))) {
        parts[0].erase(0, 2); // "C:\..." or "C:name"
    }
    for (const std::string &part : parts) {
        // ".." is dropped, not resolved: "a/../b" becomes "a/b". Running after the prefix removal,
        // this also catches the ".." left from "C:..".
        if (part.empty() || part == "." || part == "..") continue;
        if (part.size() > MaxRestoredComponent) return false;
        if (!relative.empty()) relative += '/';
        relative += part;
    }
    // Empty when every component was dropped, as for "../..".
    if (relative.empty() || relative.size() > MaxRestoredPath) {
        relative.clear();
        return false;
    }
    return true;
}
