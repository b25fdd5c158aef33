#include "fileproc/lzss.h"
#include "lzss_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// A sorted word list, each word followed by its possessive ("x\nx's\n"), as dictionaries are: long shared
// prefixes, many short matches close by and long hash chains of the same few strings.  Descending when reversed.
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
    if (nearly) // sorted in short runs only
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
TBytes SpacesFirst(size_t n, uint32_t seed) {
    TBytes b(std::min<size_t>(n, 3 + seed % 40), ' ');
    const TBytes rest = Text(n - b.size(), seed);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

const TKind Kinds[] = {{"text", Text},           {"spaces first", SpacesFirst}, {"random", Random},
                       {"runs", Runs},           {"all256", AllBytes},          {"mixed", Mixed},
                       {"ascending", Ascending}, {"descending", Descending},    {"nearly sorted", NearlySorted}};
// Around the look-ahead (18, 19), the ring (4078, 4096), the 32 KiB chunk, and long enough for the encoder's window
// to slide several times.
const size_t Sizes[] = {1, 2, 3, 17, 18, 19, 20, 100, 4077, 4078, 4095, 4096, 4097, 32767, 32768, 32769, 140000};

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

// The classic decoder reads the stream back without copying from a ring position before it was written, and our
// decoder does too, in whole and in small input pieces and output buffers.
void ExpectReadable(const TBytes &stream, const TBytes &input, bool small = true) {
    bool readUnwritten = true;
    EXPECT_EQ(ReferenceDecompress(stream, &readUnwritten), input) << "classic decoder";
    EXPECT_FALSE(readUnwritten) << "a match copies from ring positions 4078-4095 before they are written";
    struct {
        size_t inChunk;
        uint32_t capacity;
    } decodes[] = {{stream.size() + 1, LzssOutputSize}, {LzssChunkSize, 1000}, {1, 7}, {5, 1}};
    TLzssDecoder dec;
    for (auto d : decodes) {
        if (!small && d.capacity < 10) continue; // byte-sized calls on long streams add time, not coverage
        EXPECT_EQ(DecompressChunked(dec, stream, d.inChunk, d.capacity), input)
            << "in " << d.inChunk << " cap " << d.capacity;
    }
}

TBytes Compress(const TBytes &in) {
    TLzssEncoder enc;
    return CompressChunked(enc, in, [] { return SIZE_MAX; });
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

TEST(Lzss, LeadingSpacesAreMatchesIntoTheInitialFill) {
    // Only the spaces are there before the stream starts: zero bytes (what our decoder holds at 4078 to 4095) are not.
    struct {
        std::string input;
        bool match;  // the first item is a match into the initial fill
        size_t size; // of the stream, when it is known
    } cases[] = {
        {std::string(100, ' '), true, 13}, // six matches (18 x 5 + 10) in one group, no literal at all
        {"   ", true, 3},
        {"   x", true, 4},
        {"      int main;", true, 0},
        {std::string(30, '\0'), false, 6}, // a literal, then matches over it
        {std::string(2, ' ') + std::string(30, '\0'), false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(Hex(TBytes(c.input.begin(), c.input.end())));
        const TBytes input(c.input.begin(), c.input.end());
        const TBytes out = Compress(input);
        if (c.size != 0) {
            EXPECT_EQ(out.size(), c.size) << Hex(out);
        }
        ASSERT_GE(out.size(), 3u);
        EXPECT_EQ((out[0] & 1) == 0, c.match) << Hex(out);
        if (c.match) {
            const int firstPos = out[1] | (out[2] & 0xF0) << 4;
            EXPECT_LT(firstPos, 4078) << "it starts in the initial fill";
        }
        ExpectReadable(out, input);
    }
}

TEST(Lzss, AnyChunkingGivesTheSameBytesAndRoundTrips) {
    std::mt19937 rng(2024);
    TLzssEncoder enc;
    for (const TKind &kind : Kinds) {
        for (size_t size : Sizes) {
            SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(size));
            const TBytes input = kind.make(size, uint32_t(size * 31 + 5));
            const TBytes expected = CompressChunked(enc, input, [] { return SIZE_MAX; });
            ExpectReadable(expected, input, size <= 5000);

            struct {
                const char *name;
                std::function<size_t()> next;
            } chunkings[] = {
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
        }
    }
}

TEST(Lzss, IncompressibleDataGrowsWithinTheBound) {
    // Every call's output fits LzssMaxOutput of its input (CompressChunked sizes its buffer so), also when the
    // bytes held back from earlier calls come out with it; the whole stream grows by at most an eighth.
    const TBytes input = Random(3 * LzssChunkSize + 100, 7);
    std::mt19937 rng(3);
    TLzssEncoder enc;
    for (auto next : std::vector<std::function<size_t()>>{[] { return size_t(LzssChunkSize); },
                                                          [&rng] { return size_t(rng() % 40); }}) {
        const TBytes out = CompressChunked(enc, input, next);
        EXPECT_LE(out.size(), input.size() + input.size() / 8 + 1);
        EXPECT_GT(out.size(), input.size());
        ExpectReadable(out, input, false);
    }
    // A last call with no input flushes what the earlier calls held back.
    uint8_t buf[LzssMaxOutput(0)];
    TBytes held(LzssMaxOutput(100));
    uint32_t n = enc.CompressChunk(input.data(), held.data(), 100, LzssFirstChunk);
    uint32_t m = enc.CompressChunk(nullptr, buf, 0, LzssLastChunk);
    held.resize(n);
    held.insert(held.end(), buf, buf + m);
    ExpectReadable(held, TBytes(input.begin(), input.begin() + 100));
}

TEST(Lzss, NoLargerThanTheClassicEncoderOnText) {
    // Prose and C headers of the tree, like the benchmark's corpus.
    auto file = [](const char *path) {
        std::ifstream in(std::string(VLTRA_SOURCE_DIR) + "/" + path, std::ios::binary);
        return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    TBytes docs = file("docs/index.html"), headers = file("include/vltra/cryptfile.h");
    const TBytes more = file("docs/drivers.html"), zeph = file("include/vltra/zeph.h");
    docs.insert(docs.end(), more.begin(), more.end());
    headers.insert(headers.end(), zeph.begin(), zeph.end());
    ASSERT_GT(docs.size(), 1000u);
    ASSERT_GT(headers.size(), 1000u);
    const struct {
        const char *name;
        TBytes text;
    } parts[] = {{"docs", docs}, {"headers", headers}};
    for (const auto &part : parts) {
        const TBytes ours = Compress(part.text), classic = ReferenceCompress(part.text);
        EXPECT_LE(ours.size(), classic.size()) << part.name;
        ExpectReadable(ours, part.text, false);
    }
}

TEST(Lzss, EachStreamStartsAfresh) {
    // A stream stopped in the middle (a user break) leaves its bytes, chains and held-back input behind; the next
    // stream must not see them.
    const TBytes stopped = Text(50000, 9);
    const TBytes a = Random(17, 1), b = Text(5, 2), c(3, 0), d = SpacesFirst(300, 4);
    const TBytes *streams[] = {&a, &b, &c, &d};
    TLzssEncoder enc;
    TLzssDecoder dec;
    for (const TBytes *in : streams) {
        const TBytes fresh = Compress(*in);
        TBytes out(LzssMaxOutput(LzssChunkSize));
        enc.CompressChunk(stopped.data(), out.data(), LzssChunkSize, LzssFirstChunk);
        enc.CompressChunk(stopped.data() + LzssChunkSize, out.data(), 1000, 0);
        EXPECT_EQ(CompressChunked(enc, *in, [] { return size_t(7); }), fresh) << in->size();

        // The decoder stopped with output pending (more = 1) and a match half read.
        const TBytes packed = Compress(stopped);
        TBytes buf(100);
        uint32_t more = 0;
        dec.DecompressChunk(packed.data(), buf.data(), 1001, &more, LzssFirstChunk, 100);
        EXPECT_EQ(more, 1u);
        EXPECT_EQ(DecompressChunked(dec, fresh, 3, 5), *in);
    }

    // The process-wide streams behave the same.
    for (const TBytes *in : streams) {
        TBytes out(LzssMaxOutput(uint32_t(in->size())));
        uint32_t n = CompressChunk(in->data(), out.data(), uint32_t(in->size()), LzssFirstChunk | LzssLastChunk);
        out.resize(n);
        EXPECT_EQ(out, Compress(*in));
        uint32_t more = 0;
        TBytes back(400);
        uint32_t m = DecompressChunk(out.data(), back.data(), n, &more, LzssFirstChunk | LzssLastChunk, 400);
        back.resize(m);
        EXPECT_EQ(back, *in);
        EXPECT_EQ(more, 0u);
    }
}

TEST(Lzss, LargeOutputTakesSeveralCallsWithMore) {
    const TBytes input = Runs(240000, 9); // compresses about 8:1, so one 32 KiB chunk decodes to far over 40964
    const TBytes packed = Compress(input);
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
    // 4096 literals (bytes 0, 1, 2, ... ) and then a match at the write position: it copies the bytes written 4096
    // before, from the ring or from the same call's output.
    TBytes fullRing, fullRingOut;
    for (int i = 0; i < 4096; ++i) {
        if (i % 8 == 0) fullRing.push_back(0xFF);
        fullRing.push_back(uint8_t(i * 7));
        fullRingOut.push_back(uint8_t(i * 7));
    }
    fullRing.insert(fullRing.end(), {0x00, 0xEE, 0xF2}); // position 4078, 5 bytes
    for (int i = 0; i < 5; ++i)
        fullRingOut.push_back(uint8_t(i * 7));

    struct {
        const char *name;
        TBytes stream;
        std::string output;
    } cases[] = {
        // Literal 'a' at 4078, then 10 bytes from 4078: the match overlaps what it writes.
        {"run from one byte", {0x01, 'a', 0xEE, 0xF7}, std::string(11, 'a')},
        // "ab" then 9 bytes from 4078: the pattern repeats.
        {"run from two bytes", {0x03, 'a', 'b', 0xEE, 0xF6}, "abababababa"},
        // "abcde" then 18 bytes from 4078: a period of 5, shorter than 8.
        {"run from five bytes", {0x1F, 'a', 'b', 'c', 'd', 'e', 0xEE, 0xFF}, "abcdeabcdeabcdeabcdeabc"},
        // A match at the write position itself reads the zero bytes there.
        {"match at the write position", {0x00, 0xEE, 0xF0}, std::string(3, '\0')},
        // A match wrapping from the end of the ring to its start: 4094, 4095 (zero), then spaces.
        {"wrapping match", {0x00, 0xFE, 0xF1}, std::string("\0\0  ", 4)},
        // Flag byte with every item a literal, and a last group of fewer than eight items.
        {"nine literals", {0xFF, '1', '2', '3', '4', '5', '6', '7', '8', 0x01, '9'}, "123456789"},
        {"a full ring, then a match at the write position", fullRing,
         std::string(fullRingOut.begin(), fullRingOut.end())},
    };
    for (auto &c : cases) {
        TBytes want(c.output.begin(), c.output.end());
        EXPECT_EQ(ReferenceDecompress(c.stream), want) << c.name;
        for (size_t inChunk : {size_t(1), size_t(2), c.stream.size()}) {
            for (uint32_t capacity : {1u, 3u, 1000u, 40964u}) {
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
    // Garbage is a valid stream too, with matches from anywhere in the ring; where the decoder finds a match's
    // source (the ring, this call's output, or both) must not change what it decodes to.
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        const TBytes garbage = Random(1 + seed * seed * 40, seed);
        const TBytes expected = ReferenceDecompress(garbage);
        TLzssDecoder dec;
        EXPECT_EQ(DecompressChunked(dec, garbage, garbage.size(), LzssOutputSize), expected) << seed;
        EXPECT_EQ(DecompressChunked(dec, garbage, 1 + seed % 5, 1 + seed % 13), expected) << seed;
        EXPECT_EQ(DecompressChunked(dec, garbage, 100 + seed * 37, 5000 + seed * 101), expected) << seed;
    }
}

} // namespace
