// The LZSS encoder against the plain one-shot encoder of the tests on texts that build long chains in its trees:
// the input's lines sorted (ascending, descending, or in short sorted runs), joined and repeated.  The first bytes
// choose the order, the length and the piece size of a chunked run, which must give the same bytes.
#include "fileproc/lzss.h"
#include "lzss_reference.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

std::vector<uint8_t> Compress(const std::vector<uint8_t> &data, size_t pieceSize) {
    TLzssEncoder enc;
    std::vector<uint8_t> out;
    size_t at = 0;
    for (bool first = true;; first = false) {
        const uint32_t len = uint32_t(std::min(pieceSize, data.size() - at));
        const bool last = at + len == data.size();
        std::vector<uint8_t> buf(LzssMaxOutput(len));
        const uint32_t got = enc.CompressChunk(data.data() + at, buf.data(), len,
                                               (first ? LzssFirstChunk : 0) | (last ? LzssLastChunk : 0));
        Check(got <= buf.size());
        out.insert(out.end(), buf.begin(), buf.begin() + got);
        at += len;
        if (last) return out;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    if (size < 3) return 0;
    const unsigned order = input[0] % 3, run = 2 + input[0] / 3 % 8;
    const size_t length = 256 + size_t(input[1]) * 24;
    const size_t pieceSize = 1 + size_t(input[2]) * 41;

    std::vector<std::string> lines(1);
    for (size_t i = 3; i < size; ++i) {
        if (input[i] == '\n')
            lines.emplace_back();
        else
            lines.back() += char(input[i]);
    }
    if (order == 0) std::sort(lines.begin(), lines.end());
    if (order == 1) std::sort(lines.begin(), lines.end(), std::greater<>());
    if (order == 2)
        for (size_t i = 0; i < lines.size(); i += run)
            std::sort(lines.begin() + i, lines.begin() + std::min(lines.size(), i + run));

    std::vector<uint8_t> text;
    while (text.size() < length)
        for (size_t i = 0; i < lines.size() && text.size() < length; ++i) {
            text.insert(text.end(), lines[i].begin(), lines[i].end());
            text.push_back('\n');
            // Each round spells the lines a little differently, so that repeats are not whole-text copies.
            if (!lines[i].empty()) lines[i].back() = char(lines[i].back() + 1);
        }

    const std::vector<uint8_t> once = Compress(text, text.size() + 1);
    Check(once == ReferenceCompress(text));
    Check(Compress(text, pieceSize) == once);
    return 0;
}
