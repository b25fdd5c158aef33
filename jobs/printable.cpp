#include "jobs/printable.h"

#include "platform/utf.h"

namespace {

// The highest digit comes first: 0x202E with four digits is shifted by 12, 8, 4 and 0. Higher bits
// would be dropped, but ActsOnDisplay accepts nothing above 0x2069, so four digits are enough for
// VisibleName.
void AppendHex(std::string &out, unsigned value, int digits) {
    static const char hex[] = "0123456789ABCDEF";
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += hex[(value >> shift) & 0x0F];
}

// "<U+XXXX>", as the windows show a character that acts on the display.
void AppendCodePoint(std::string &out, char32_t cp) {
    out += "<U+";
    AppendHex(out, cp, 4);
    out += '>';
}

// Byte 0x1B gives \x1B. The parameter is unsigned because a negative char would index before the
// table.
void AppendEscaped(std::string &out, unsigned char byte) {
    static const char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

using PieceFunction = std::string (*)(std::string_view);

// A leading run of "\r\n" becomes lineBreak each; the rest goes through piece whole.
std::string AfterLeadingBreaks(std::string_view line, std::string_view lineBreak, PieceFunction piece) {
    std::string out;
    // On a rest shorter than two bytes substr returns what is left, so an empty line ends the
    // loop.
    while (line.substr(0, 2) == "\r\n") {
        out.append(lineBreak);
        line.remove_prefix(2);
    }
    return out + piece(line);
}

// Every "\r\n" becomes lineBreak; the text between them goes through piece.
std::string SplitAtBreaks(std::string_view text, std::string_view lineBreak, PieceFunction piece) {
    std::string out;
    // Text that ends in a pair yields a last empty piece; a lone CR or LF is no break and reaches
    // piece.
    for (size_t start = 0;;) {
        const size_t pair = text.find("\r\n", start);
        out += piece(text.substr(start, pair == std::string_view::npos ? std::string_view::npos : pair - start));
        if (pair == std::string_view::npos) return out;
        out.append(lineBreak);
        start = pair + 2;
    }
}

} // namespace

std::string PrintableName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0, length; i < text.size(); i += length) {
        char32_t cp;
        const bool valid = platform::DecodeUtf8(text, i, cp, length);
        const bool control = !valid || cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F);
        if (!control && ActsOnDisplay(cp)) {
            AppendCodePoint(out, cp);
            continue;
        }
        if (!control) {
            out.append(text.substr(i, length));
            continue;
        }
        for (size_t k = 0; k < length; ++k)
            AppendEscaped(out, static_cast<unsigned char>(text[i + k]));
    }
    return out;
}

std::string PrintableReportLine(std::string_view line, std::string_view lineBreak) {
    return AfterLeadingBreaks(line, lineBreak, PrintableName);
}

std::string PrintableMessage(std::string_view text, std::string_view lineBreak) {
    return SplitAtBreaks(text, lineBreak, PrintableName);
}

std::vector<std::string> PrintableReport(const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    for (const std::string &line : lines)
        out.push_back(PrintableReportLine(line, "\r\n"));
    return out;
}

bool ActsOnDisplay(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

std::string VisibleName(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0, length; i < text.size(); i += length) {
        char32_t cp;
        if (!platform::DecodeUtf8(text, i, cp, length)) {
            out += "<0x";
            AppendHex(out, static_cast<unsigned char>(text[i]), 2);
            out += '>';
        } else if (ActsOnDisplay(cp)) {
            AppendCodePoint(out, cp);
        } else {
            out.append(text.substr(i, length));
        }
    }
    return out;
}

std::string VisibleMessage(std::string_view text, std::string_view lineBreak) {
    return SplitAtBreaks(text, lineBreak, VisibleName);
}

std::string VisibleReportLine(std::string_view line, std::string_view lineBreak) {
    return AfterLeadingBreaks(line, lineBreak, VisibleName);
}
