/*
 * Turns typed text into password bytes in one pass from left to right, emptying the output on a
 * bad escape so that no half-parsed password gets out.
 */
#include "keys/password.h"

namespace {

// The value of one escape digit; A-F keep their old, unfixed values when fixConversionBug is off.
int EscapeDigit(char c, bool fixConversionBug) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'F') return fixConversionBug ? c - 'A' + 10 : c - '0' + 10;
    return -1;
}

} // namespace

bool ParsePassword(std::string_view text, bool fixConversionBug, TSecureBytes &bytes) {
    bytes.Burn();
    size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '\\') {
            bytes.PushBack(static_cast<uint8_t>(c));
            ++i;
            continue;
        }
        // Tested before the length check below, since a double backslash may be the last two
        // characters.
        if (i + 1 < text.size() && text[i + 1] == '\\') {
            bytes.PushBack('\\');
            i += 2;
            continue;
        }
        if (i + 2 >= text.size()) {
            bytes.Burn();
            return false;
        }
        unsigned acc = 0;
        for (size_t k = 1; k <= 2; ++k) {
            int d = EscapeDigit(text[i + k], fixConversionBug);
            if (d < 0) {
                bytes.Burn();
                return false;
            }
            // An old letter value exceeds four bits and spills into the high digit: "\2A" gives
            // 0x20 | 0x1B = 0x3B, but 0x2A with the fix.
            acc = ((acc << 4) & 0xFF) | static_cast<unsigned>(d);
            acc &= 0xFF;
        }
        bytes.PushBack(static_cast<uint8_t>(acc));
        i += 3;
    }
    return true;
}
