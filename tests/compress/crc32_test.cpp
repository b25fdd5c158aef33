/*
 * Checks Crc32Update against known checksums and against a slow bitwise loop that shares no code
 * with it. The loop and Crc32Update both take and return the running value, so their results
 * compare directly, and only the known checksums go through Crc32Final.
 */
#include "fileproc/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Bit-at-a-time CRC-32, the textbook definition.
uint32_t BitwiseCrc(const uint8_t *p, size_t n, uint32_t c) {
    while (n--) {
        // The polynomial is in reflected form, so each byte enters at the low end and the bits
        // shift out to the right.
        c ^= *p++;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return c;
}

TEST(Crc32, CheckValues) {
    struct {
        const char *text;
        uint32_t crc;
    } cases[] = {
        {"", 0},
        {"123456789", 3421780262u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (auto c : cases) {
        size_t n = std::char_traits<char>::length(c.text);
        EXPECT_EQ(Crc32Final(Crc32Update(c.text, n, Crc32Start)), c.crc) << c.text;
    }
}

TEST(Crc32, AnySplitMatchesTheBitwiseDefinition) {
    std::mt19937 rng(7);
    std::vector<uint8_t> data(5000);
    for (auto &b : data)
        b = uint8_t(rng());
    const uint32_t expected = BitwiseCrc(data.data(), data.size(), Crc32Start);
    for (size_t step : {size_t(1), size_t(3), size_t(7), size_t(8), size_t(9), size_t(4096), data.size()}) {
        uint32_t c = Crc32Start;
        // The last piece is cut to what remains: with step 4096 the 5000 bytes go in as 4096 and
        // 904.
        for (size_t at = 0; at < data.size(); at += step)
            c = Crc32Update(data.data() + at, std::min(step, data.size() - at), c);
        EXPECT_EQ(c, expected) << "step " << step;
    }
    // Unaligned starts and every short length.
    for (size_t off = 0; off < 8; ++off)
        for (size_t n = 0; n < 40; ++n)
            ASSERT_EQ(Crc32Update(data.data() + off, n, 0x12345678u), BitwiseCrc(data.data() + off, n, 0x12345678u));
}

} // namespace
