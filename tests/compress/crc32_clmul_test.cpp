// The carry-less-multiplication path against the table method: every length around the folding thresholds, every
// alignment of a 16-byte load, long inputs, and splits that leave short heads and tails.
#include "fileproc/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::vector<uint8_t> RandomData(size_t n) {
    // The fixed seed gives the same bytes on every run, so a failure at a reported length and
    // offset can be reproduced.
    std::mt19937 rng(11);
    std::vector<uint8_t> data(n);
    for (auto &b : data)
        b = uint8_t(rng());
    return data;
}

class Crc32Clmul : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so Crc32UpdateClmul isn't reached on a
        // processor without the instruction.
        if (!Crc32HasClmul()) GTEST_SKIP() << "this processor has no PCLMULQDQ; only the table method runs";
    }
    // The 64 spare bytes leave room for the offsets: the longest length, 1 << 20, read from offset
    // 15 still ends inside the buffer.
    const std::vector<uint8_t> data = RandomData((1 << 20) + 64);
};

TEST_F(Crc32Clmul, EveryLengthAndAlignmentMatchesTheTables) {
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    for (size_t n : {size_t(1023), size_t(4096), size_t(32768), size_t(65536 + 13), size_t(1) << 20})
        lengths.push_back(n);
    // Starts other than Crc32Start stand for a checksum already under way, so the incoming value
    // must be folded in, not assumed.
    for (uint32_t start : {Crc32Start, 0u, 0x9E3779B9u})
        for (size_t offset = 0; offset < 16; ++offset)
            for (size_t n : lengths) {
                const uint8_t *p = data.data() + offset;
                const uint32_t expected = Crc32UpdateTable(p, n, start);
                ASSERT_EQ(Crc32UpdateClmul(p, n, start), expected) << "length " << n << ", offset " << offset;
                ASSERT_EQ(Crc32Update(p, n, start), expected) << "length " << n << ", offset " << offset;
            }
}

TEST_F(Crc32Clmul, SplitsGiveTheWholeValue) {
    const size_t n = 70000;
    const uint32_t whole = Crc32UpdateTable(data.data() + 3, n, Crc32Start);
    for (size_t at : {size_t(1), size_t(15), size_t(16), size_t(63), size_t(64), size_t(65), size_t(127), size_t(4099),
                      n - 64, n - 63, n - 1}) {
        const uint8_t *p = data.data() + 3;
        // The first result is passed on as the second start without Crc32Final, which would break
        // the chain. A split at n - 63 leaves a 63-byte tail.
        uint32_t c = Crc32UpdateClmul(p, at, Crc32Start);
        c = Crc32UpdateClmul(p + at, n - at, c);
        EXPECT_EQ(c, whole) << "split at " << at;
    }
    // Many uneven pieces, as a decoder hands them over.
    uint32_t c = Crc32Start;
    std::mt19937 rng(5);
    for (size_t at = 0; at < n;) {
        // A piece can be empty, which must leave c unchanged; the minimum stops the last one at n.
        size_t piece = std::min<size_t>(rng() % 700, n - at);
        c = Crc32Update(data.data() + 3 + at, piece, c);
        at += piece;
    }
    EXPECT_EQ(c, whole);
}

} // namespace
