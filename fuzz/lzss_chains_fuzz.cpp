// LZSS round trips on long texts that build long hash chains and slide the encoder's window: the input's
// lines sorted (ascending, descending, or in short sorted runs), joined and repeated with small changes, up to about
// 128 KiB.  The first bytes choose the order, the length and the piece sizes; a run in pieces must give the bytes of
// one call, and the stream must decode back through our decoder and the classic decoder of the tests.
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

std::vector<uint8_t> Decompress(const std::vector<uint8_t> &stream, size_t pieceSize, uint32_t capacity) {
    TLzssDecoder dec;
    std::vector<uint8_t> out, buf(capacity);
    size_t at = 0;
    do {
        const uint32_t len = uint32_t(std::min(pieceSize, stream.size() - at));
        uint32_t flags = (at == 0 ? LzssFirstChunk : 0) | (at + len == stream.size() ? LzssLastChunk : 0);
        uint32_t more = 0;
        do {
            const uint32_t got = dec.DecompressChunk(stream.data() + at, buf.data(), len, &more, flags, capacity);
            out.insert(out.end(), buf.begin(), buf.begin() + got);
            flags &= ~LzssFirstChunk;
        } while (more);
        at += len;
    } while (at < stream.size());
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    if (size < 3) return 0;
    const unsigned order = input[0] % 3, run = 2 + input[0] / 3 % 8;
    const size_t length = 256 + size_t(input[1]) * 512;
    const size_t pieceSize = 1 + size_t(input[2]) * 257;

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
    Check(Compress(text, pieceSize) == once);
    bool readUnwritten = true;
    Check(ReferenceDecompress(once, &readUnwritten) == text);
    Check(!readUnwritten);
    Check(Decompress(once, pieceSize, uint32_t(LzssOutputSize - pieceSize % 4096)) == text);
    return 0;
}
