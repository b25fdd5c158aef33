// The first bytes of the input choose the limits (decoder capacity, input piece sizes); the rest is the data.
// Even-numbered inputs decode the data as a compressed stream, in pieces and whole, which must agree with each other
// and with the classic decoder of the tests.  Odd ones compress it in pieces of varying size, which must give the
// bytes of one call, each call within LzssMaxOutput; the stream must decode back to the data through our decoder
// and through the classic one, without copying from ring positions before they are written.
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

// Piece sizes from 1 to maxSize, varying from piece to piece (all maxSize when steady).
struct TPieces {
    size_t maxSize;
    bool steady;
    uint32_t state;
    size_t Next() {
        if (steady) return maxSize;
        state = state * 1103515245u + 12345u;
        return 1 + (state >> 8) % maxSize;
    }
};

// Decodes data in pieces with an output of capacity bytes; returns everything produced.
std::vector<uint8_t> Decode(const uint8_t *data, size_t size, TPieces pieces, uint32_t capacity) {
    TLzssDecoder dec;
    std::vector<uint8_t> out, buf(capacity);
    size_t at = 0;
    bool first = true;
    do {
        uint32_t len = uint32_t(std::min(pieces.Next(), size - at));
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

std::vector<uint8_t> Compress(const uint8_t *data, size_t size, TPieces pieces) {
    TLzssEncoder enc;
    std::vector<uint8_t> out;
    size_t at = 0;
    bool first = true;
    for (;;) {
        uint32_t len = uint32_t(std::min(pieces.Next(), size - at));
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
    const uint32_t pieceSize = 1 + r.Take(2);
    const uint8_t *data = r.p;
    const size_t n = r.n;
    const std::vector<uint8_t> bytes(data, data + n);
    const TPieces whole{n + 1, true, 0}, steady{pieceSize, true, 0}, varying{pieceSize, false, pieceSize};

    if (mode % 2 == 0) {
        const std::vector<uint8_t> once = Decode(data, n, whole, 65536);
        Check(Decode(data, n, mode & 2 ? varying : steady, capacity) == once);
        Check(ReferenceDecompress(bytes) == once);
    } else {
        const std::vector<uint8_t> once = Compress(data, n, whole);
        Check(Compress(data, n, mode & 2 ? varying : steady) == once);
        Check(once.size() <= n + n / 8 + 1);
        bool readUnwritten = true;
        Check(ReferenceDecompress(once, &readUnwritten) == bytes);
        Check(!readUnwritten);
        Check(Decode(once.data(), once.size(), mode & 4 ? varying : steady, capacity) == bytes);

        uint32_t split = uint32_t(pieceSize % (n + 1));
        Check(Crc32Update(data + split, n - split, Crc32Update(data, split, Crc32Start)) ==
              Crc32Update(data, n, Crc32Start));
    }
    return 0;
}
