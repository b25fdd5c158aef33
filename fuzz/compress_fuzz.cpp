// The first bytes of the input choose the limits (decoder capacity, input piece sizes); the rest is the data.
// Even-numbered inputs decode the data as a compressed stream; odd ones compress it in pieces, check that the
// result equals one call over the whole data and the plain one-shot encoder's bytes, and that it decodes back to the
// data.
#include "fileproc/crc32.h"
#include "fileproc/lzss.h"
#include "lzss_reference.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct TReader {
    const uint8_t *p;
    size_t n;
    uint32_t Take(int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes && n > 0; ++i, --n)
            v = v << 8 | *p++;
        return v;
    }
};

void Check(bool ok) {
    if (!ok) std::abort();
}

// Decodes data in pieces of pieceSize with an output of capacity bytes; returns everything produced.
std::vector<uint8_t> Decode(const uint8_t *data, size_t size, size_t pieceSize, uint32_t capacity) {
    TLzssDecoder dec;
    std::vector<uint8_t> out, buf(capacity);
    size_t at = 0;
    bool first = true;
    do {
        uint32_t len = uint32_t(std::min(pieceSize, size - at));
        uint32_t flags = (first ? LzssFirstChunk : 0) | (at + len == size ? LzssLastChunk : 0);
        uint32_t more = 0;
        size_t calls = 0;
        do {
            uint32_t got = dec.DecompressChunk(data + at, buf.data(), len, &more, flags, capacity);
            Check(got <= capacity);
            Check(!more || got == capacity); // more only when the output is full
            out.insert(out.end(), buf.begin(), buf.begin() + got);
            flags &= ~LzssFirstChunk;
            // At most 18 output bytes per input byte: anything beyond that is a decoder that does not advance.
            Check(++calls <= size_t(len) * 18 / capacity + 2);
        } while (more);
        at += len;
        first = false;
    } while (at < size);
    return out;
}

std::vector<uint8_t> Compress(const uint8_t *data, size_t size, size_t pieceSize) {
    TLzssEncoder enc;
    std::vector<uint8_t> out;
    size_t at = 0;
    bool first = true;
    for (;;) {
        uint32_t len = uint32_t(std::min(pieceSize, size - at));
        bool last = at + len == size;
        std::vector<uint8_t> buf(LzssMaxOutput(len));
        uint32_t got =
            enc.CompressChunk(data + at, buf.data(), len, (first ? LzssFirstChunk : 0) | (last ? LzssLastChunk : 0));
        Check(got <= buf.size());
        out.insert(out.end(), buf.begin(), buf.begin() + got);
        at += len;
        first = false;
        if (last) return out;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    TReader r{input, size};
    const uint32_t mode = r.Take(1);
    const uint32_t capacity = 1 + r.Take(2) % 50000;
    const size_t pieceSize = 1 + r.Take(2);
    const uint8_t *data = r.p;
    const size_t n = r.n;

    if (mode % 2 == 0) {
        std::vector<uint8_t> whole = Decode(data, n, n + 1, 65536);
        Check(Decode(data, n, pieceSize, capacity) == whole);
    } else {
        std::vector<uint8_t> once = Compress(data, n, n + 1);
        Check(Compress(data, n, pieceSize) == once);
        Check(ReferenceCompress(std::vector<uint8_t>(data, data + n)) == once);
        Check(Decode(once.data(), once.size(), pieceSize, capacity) == std::vector<uint8_t>(data, data + n));

        uint32_t split = uint32_t(pieceSize % (n + 1));
        Check(Crc32Update(data + split, n - split, Crc32Update(data, split, Crc32Start)) ==
              Crc32Update(data, n, Crc32Start));
    }
    return 0;
}
