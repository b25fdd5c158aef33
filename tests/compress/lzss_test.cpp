#include "fileproc/lzss.h"
#include "lzss_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;

// ---- inputs ----

TBytes Text(size_t n, uint32_t seed) {
    static const char *words[] = {"the",    "of",     "and",   "license", "software", "program", "free",
                                  "source", "code",   "copy",  "modify",  "you",      "must",    "GNU",
                                  "public", "terms",  "work",  "any",     "version",  "this",    "distribute",
                                  "\n",     "object", "form,", "rights",  "(c)",      "NO",      "WARRANTY."};
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < n) {
        s += words[rng() % (sizeof words / sizeof *words)];
        s += ' ';
    }
    return TBytes(s.begin(), s.begin() + long(n));
}

TBytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    TBytes b(n);
    for (auto &x : b)
        x = uint8_t(rng());
    return b;
}

TBytes Runs(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    TBytes b;
    while (b.size() < n) {
        uint8_t v = rng() % 3 == 0 ? ' ' : uint8_t(rng());
        b.insert(b.end(), std::min<size_t>(1 + rng() % 600, n - b.size()), v);
    }
    return b;
}

TBytes AllBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    TBytes b;
    std::vector<uint8_t> perm(256);
    for (int i = 0; i < 256; ++i)
        perm[i] = uint8_t(i);
    while (b.size() < n) {
        if (rng() % 2) std::shuffle(perm.begin(), perm.end(), rng); // alternately ascending-ish and scrambled rounds
        for (int i = 0; i < 256 && b.size() < n; ++i)
            b.push_back(perm[i]);
    }
    return b;
}

TBytes Mixed(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    TBytes b;
    while (b.size() < n) {
        size_t len = std::min<size_t>(1 + rng() % 3000, n - b.size());
        TBytes part;
        switch (rng() % 4) {
        case 0:
            part = Text(len, rng());
            break;
        case 1:
            part = Random(len, rng());
            break;
        case 2:
            part = Runs(len, rng());
            break;
        default:
            part = AllBytes(len, rng());
            break;
        }
        b.insert(b.end(), part.begin(), part.end());
    }
    return b;
}

// A sorted word list, each word followed by its possessive ("x\nx's\n"), as dictionaries are: strings mostly grow
// in order, which makes long chains in the encoder's trees, and the possessive sorts before the word's next
// extension, so a key now and then falls just below the greatest string.  Descending when reversed.
TBytes SortedWords(size_t n, uint32_t seed, bool descending, bool nearly = false) {
    std::mt19937 rng(seed);
    std::vector<std::string> words;
    size_t total = 0;
    while (total < n) {
        std::string w;
        const int len = 1 + int(rng() % 9);
        for (int i = 0; i < len; ++i)
            w += char('a' + rng() % (i == 0 ? 26 : 4)); // few letters after the first: long shared prefixes
        words.push_back(w);
        total += 2 * w.size() + 4;
    }
    std::sort(words.begin(), words.end());
    if (descending) std::reverse(words.begin(), words.end());
    if (nearly) // keys that fall inside long chains rather than at their ends
        for (size_t i = 0; i + 8 <= words.size(); i += 8)
            std::shuffle(words.begin() + long(i), words.begin() + long(i + 8), rng);
    std::string s;
    for (const auto &w : words)
        s += w + "\n" + w + "'s\n";
    return TBytes(s.begin(), s.begin() + long(std::min(n, s.size())));
}

TBytes Ascending(size_t n, uint32_t seed) {
    return SortedWords(n, seed, false);
}

TBytes Descending(size_t n, uint32_t seed) {
    return SortedWords(n, seed, true);
}

TBytes NearlySorted(size_t n, uint32_t seed) {
    return SortedWords(n, seed, seed % 2 == 0, true);
}

struct TKind {
    const char *name;
    std::function<TBytes(size_t, uint32_t)> make;
};
const TKind Kinds[] = {{"text", Text},
                       {"random", Random},
                       {"runs", Runs},
                       {"all256", AllBytes},
                       {"mixed", Mixed},
                       {"ascending", Ascending},
                       {"descending", Descending},
                       {"nearly sorted", NearlySorted}};
const size_t Sizes[] = {1, 2, 3, 17, 18, 19, 100, 4077, 4096, 4097, 33000, 70000};

// ---- drivers ----

// Compresses in chunks whose lengths come from next(); the last call carries LzssLastChunk (possibly empty).
TBytes CompressChunked(TLzssEncoder &enc, const TBytes &in, const std::function<size_t()> &next) {
    TBytes out;
    size_t at = 0;
    bool first = true;
    for (;;) {
        size_t len = std::min(next(), in.size() - at);
        bool last = at + len == in.size();
        uint32_t flags = (first ? LzssFirstChunk : 0) | (last ? LzssLastChunk : 0);
        TBytes buf(LzssMaxOutput(uint32_t(len)));
        uint32_t n = enc.CompressChunk(in.data() + at, buf.data(), uint32_t(len), flags);
        EXPECT_LE(n, buf.size());
        out.insert(out.end(), buf.begin(), buf.begin() + n);
        at += len;
        first = false;
        if (last) return out;
    }
}

// Decodes in input chunks of inChunk bytes with an output buffer of capacity bytes, following more.
TBytes DecompressChunked(TLzssDecoder &dec, const TBytes &in, size_t inChunk, uint32_t capacity) {
    TBytes out, buf(capacity);
    size_t at = 0;
    bool first = true;
    do {
        size_t len = std::min(inChunk, in.size() - at);
        bool last = at + len == in.size();
        uint32_t flags = (first ? LzssFirstChunk : 0) | (last ? LzssLastChunk : 0);
        uint32_t more = 0;
        int calls = 0;
        do {
            uint32_t n = dec.DecompressChunk(in.data() + at, buf.data(), uint32_t(len), &more, flags, capacity);
            EXPECT_LE(n, capacity);
            out.insert(out.end(), buf.begin(), buf.begin() + n);
            flags &= ~LzssFirstChunk;
            if (++calls > 1000000) {
                ADD_FAILURE() << "decoder does not make progress";
                return out;
            }
        } while (more);
        at += len;
        first = false;
    } while (at < in.size());
    return out;
}

std::string Hex(const TBytes &b) {
    std::string s;
    char buf[4];
    for (uint8_t x : b) {
        snprintf(buf, sizeof buf, "%02x ", x);
        s += buf;
    }
    return s;
}

// ---- tests ----

TEST(Lzss, EmptyStream) {
    TLzssEncoder enc;
    uint8_t out[LzssMaxOutput(0)];
    EXPECT_EQ(enc.CompressChunk(nullptr, out, 0, LzssFirstChunk | LzssLastChunk), 0u);
    // Empty non-last chunks before the end change nothing either.
    EXPECT_EQ(enc.CompressChunk(nullptr, out, 0, LzssFirstChunk), 0u);
    EXPECT_EQ(enc.CompressChunk(nullptr, out, 0, 0), 0u);
    EXPECT_EQ(enc.CompressChunk(nullptr, out, 0, LzssLastChunk), 0u);

    TLzssDecoder dec;
    uint32_t more = 0;
    EXPECT_EQ(dec.DecompressChunk(nullptr, out, 0, &more, LzssFirstChunk | LzssLastChunk, 10), 0u);
    EXPECT_EQ(more, 0u);
    EXPECT_FALSE(dec.Pending());
}

TEST(Lzss, HundredSpacesAreMatchesIntoTheInitialFill) {
    TBytes spaces(100, ' ');
    TLzssEncoder enc;
    TBytes out = CompressChunked(enc, spaces, [] { return size_t(1000); });
    // Six matches (18 x 5 + 10) in one group, no literal at all; the first copies from the initial fill.
    ASSERT_EQ(out.size(), 13u) << Hex(out);
    EXPECT_EQ(out[0], 0x00);
    int firstPos = out[1] | (out[2] & 0xF0) << 4;
    EXPECT_LE(firstPos + (out[2] & 0x0F) + 3, 4078);
    EXPECT_EQ(out, ReferenceCompress(spaces));
    TLzssDecoder dec;
    EXPECT_EQ(DecompressChunked(dec, out, out.size(), LzssOutputSize), spaces);
}

TEST(Lzss, AnyChunkingGivesTheReferenceBytesAndRoundTrips) {
    std::mt19937 rng(2024);
    TLzssEncoder enc;
    TLzssDecoder dec;
    for (const TKind &kind : Kinds) {
        for (size_t size : Sizes) {
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(size));
            const TBytes input = kind.make(size, uint32_t(size * 31 + 5));
            const TBytes expected = ReferenceCompress(input);
            ASSERT_EQ(ReferenceDecompress(expected), input) << "reference encoder broken";

            struct {
                const char *name;
                std::function<size_t()> next;
            } chunkings[] = {
                {"one call", [] { return SIZE_MAX; }},
                {"32 KiB", [] { return size_t(LzssChunkSize); }},
                {"17 bytes", [] { return size_t(17); }},
                {"random 0..5000", [&rng] { return size_t(rng() % 5001); }},
                {"random 0..20", [&rng] { return size_t(rng() % 21); }},
                {"1 byte", [] { return size_t(1); }},
            };
            for (auto &ch : chunkings) {
                if (size > 5000 && (std::string(ch.name) == "random 0..20" || std::string(ch.name) == "1 byte"))
                    continue; // tiny chunks on long inputs add time, not coverage
                EXPECT_EQ(CompressChunked(enc, input, ch.next), expected) << ch.name;
            }

            // Decode with small and large input pieces and output buffers, including 1 byte at a time.
            struct {
                size_t inChunk;
                uint32_t capacity;
            } decodes[] = {{expected.size() + 1, LzssOutputSize}, {LzssChunkSize, 1000}, {1, 7}, {5, 1}};
            for (auto d : decodes) {
                if (size > 5000 && d.capacity < 10) continue;
                EXPECT_EQ(DecompressChunked(dec, expected, d.inChunk, d.capacity), input)
                    << "in " << d.inChunk << " cap " << d.capacity;
            }
        }
    }
}

TEST(Lzss, SortedTextOverManyWindowsGivesTheReferenceBytes) {
    // Long chains that keep growing at one end while the window drops nodes at the other, in both directions.
    TLzssEncoder enc;
    for (bool descending : {false, true}) {
        const TBytes input = SortedWords(400000, 77, descending);
        const TBytes expected = ReferenceCompress(input);
        EXPECT_EQ(CompressChunked(enc, input, [] { return size_t(LzssChunkSize); }), expected) << descending;
        std::mt19937 rng(5);
        EXPECT_EQ(CompressChunked(enc, input, [&rng] { return size_t(rng() % 3000); }), expected) << descending;
    }
}

TEST(Lzss, EachStreamStartsFromTheSameRing) {
    // A stream leaves its bytes in the ring and the mirror; a short stream after it compares its look-ahead with
    // the bytes beyond its end and must find them zero, as in a fresh encoder.
    auto bytes = [](const char *s) { return TBytes(s, s + std::char_traits<char>::length(s)); };
    const TBytes first = bytes("  bb    aaa aaaa    baaaab a   aa a    "), second = bytes("   b a    b    b");
    const TBytes a = Random(17, 1), b = Text(5, 2), c(3, 0);
    TLzssEncoder enc;
    for (const TBytes *in : {&first, &second, &a, &b, &c})
        EXPECT_EQ(CompressChunked(enc, *in, [] { return SIZE_MAX; }), ReferenceCompress(*in)) << in->size();

    // The process-wide stream behaves the same.
    for (const TBytes *in : {&a, &b, &c}) {
        TBytes out(LzssMaxOutput(uint32_t(in->size())));
        uint32_t n = CompressChunk(in->data(), out.data(), uint32_t(in->size()), LzssFirstChunk | LzssLastChunk);
        out.resize(n);
        EXPECT_EQ(out, ReferenceCompress(*in));
        uint32_t more = 0;
        TBytes back(100);
        uint32_t m = DecompressChunk(out.data(), back.data(), n, &more, LzssFirstChunk | LzssLastChunk, 100);
        back.resize(m);
        EXPECT_EQ(back, *in);
        EXPECT_EQ(more, 0u);
    }
}

TEST(Lzss, LargeOutputTakesSeveralCallsWithMore) {
    const TBytes input = Runs(240000, 9); // compresses about 8:1, so one 32 KiB chunk decodes to far over 40964
    TLzssEncoder enc;
    const TBytes packed = CompressChunked(enc, input, [] { return SIZE_MAX; });
    ASSERT_LT(packed.size(), LzssChunkSize);

    TLzssDecoder dec;
    TBytes out, buf(LzssOutputSize);
    uint32_t more = 0;
    int calls = 0;
    uint32_t flags = LzssFirstChunk | LzssLastChunk;
    do {
        uint32_t n =
            dec.DecompressChunk(packed.data(), buf.data(), uint32_t(packed.size()), &more, flags, LzssOutputSize);
        out.insert(out.end(), buf.begin(), buf.begin() + n);
        if (more) {
            EXPECT_EQ(n, LzssOutputSize) << "returned early on call " << calls;
        }
        flags &= ~LzssFirstChunk;
        ++calls;
    } while (more && calls < 100);
    EXPECT_EQ(calls, int((input.size() + LzssOutputSize - 1) / LzssOutputSize));
    EXPECT_EQ(out, input);
    EXPECT_FALSE(dec.Pending());
}

TEST(Lzss, HandBuiltStreams) {
    struct {
        const char *name;
        TBytes stream;
        std::string output;
    } cases[] = {
        // Literal 'a' at 4078, then 10 bytes from 4078: the match overlaps what it writes.
        {"run from one byte", {0x01, 'a', 0xEE, 0xF7}, std::string(11, 'a')},
        // "ab" then 9 bytes from 4078: the pattern repeats.
        {"run from two bytes", {0x03, 'a', 'b', 0xEE, 0xF6}, "abababababa"},
        // A match at the write position itself reads the zero bytes there.
        {"match at the write position", {0x00, 0xEE, 0xF0}, std::string(3, '\0')},
        // A match wrapping from the end of the ring to its start: 4094, 4095 (zero), then spaces.
        {"wrapping match", {0x00, 0xFE, 0xF1}, std::string("\0\0  ", 4)},
        // Flag byte with every item a literal, and a last group of fewer than eight items.
        {"nine literals", {0xFF, '1', '2', '3', '4', '5', '6', '7', '8', 0x01, '9'}, "123456789"},
    };
    for (auto &c : cases) {
        TBytes want(c.output.begin(), c.output.end());
        EXPECT_EQ(ReferenceDecompress(c.stream), want) << c.name;
        for (size_t inChunk : {size_t(1), size_t(2), c.stream.size()}) {
            for (uint32_t capacity : {1u, 3u, 40964u}) {
                TLzssDecoder dec;
                EXPECT_EQ(DecompressChunked(dec, c.stream, inChunk, capacity), want)
                    << c.name << " in " << inChunk << " cap " << capacity;
            }
        }
    }
}

TEST(Lzss, CutStreamIsReportedPending) {
    struct {
        TBytes stream;
        bool pending;
    } cases[] = {
        {{0x01, 'a'}, false},
        {{0x01}, true},            // flag byte announcing an item that never came
        {{0x00, 0xEE}, true},      // half a match
        {{0x01, 'a', 0xEE}, true}, // literal done, match half read
        {{0x01, 'a', 0xEE, 0xF0}, false},
    };
    for (auto &c : cases) {
        TLzssDecoder dec;
        uint8_t out[64];
        uint32_t more = 0;
        dec.DecompressChunk(c.stream.data(), out, uint32_t(c.stream.size()), &more, LzssFirstChunk | LzssLastChunk,
                            sizeof out);
        EXPECT_EQ(dec.Pending(), c.pending) << Hex(c.stream);
    }
}

TEST(Lzss, ArbitraryInputDecodesTheSameInAnyPieces) {
    // Garbage is a valid stream too; resumption must not change what it decodes to.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        const TBytes garbage = Random(1 + seed * 97, seed);
        const TBytes expected = ReferenceDecompress(garbage);
        TLzssDecoder dec;
        EXPECT_EQ(DecompressChunked(dec, garbage, garbage.size(), LzssOutputSize), expected) << seed;
        EXPECT_EQ(DecompressChunked(dec, garbage, 1 + seed % 5, 1 + seed % 13), expected) << seed;
    }
}

} // namespace
