/*
 * Runs tables of exact values through number formatting and parsing, small character helpers and
 * the text of file times. Numbers travel as TFixed, a 64-bit count of ten-thousandths in which
 * 5000 means 0.5, and values too large for it stop at INT64_MAX. The file time test changes the
 * time zone of the whole process and puts it back at its end.
 */
#include "engine/textfuncs.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>

namespace {

// Halves round away from zero, and rounding comes before grouping: 9995000 is 999.5 and gains a
// comma as 1,000. INT64_MIN needs care because its positive value does not fit in an int64_t.
TEST(TextFuncs, FormatThousands) {
    struct {
        TFixed value;
        const char *text;
    } cases[] = {
        {0, "0"},
        {999 * FixedScale, "999"},
        {1000 * FixedScale, "1,000"},
        {32768 * FixedScale, "32,768"},
        {1234567 * FixedScale, "1,234,567"},
        {100000 * FixedScale, "100,000"},
        {4999, "0"}, // 0.4999 rounds down
        {5000, "1"}, // 0.5 rounds up
        {9995000, "1,000"},
        {-1234567 * FixedScale, "-1,234,567"},
        {-5000, "-1"},
        {INT64_MAX, "922,337,203,685,478"},
        {INT64_MIN, "-922,337,203,685,478"},
    };
    for (auto c : cases)
        EXPECT_EQ(FormatThousands(c.value), c.text) << c.value;
}

TEST(TextFuncs, FixedPointCounts) {
    EXPECT_EQ(SizeToFixed(0), 0);
    EXPECT_EQ(SizeToFixed(0xFFFFFFFFu), INT64_C(42949672950000));
    // 2^62 times 10000 is a multiple of 2^64, so a wrapping product would be 0.
    EXPECT_EQ(SizeToFixed(uint64_t(1) << 62), INT64_MAX) << "saturates instead of wrapping";

    // Characters other than digits are skipped, so "1 2 3" reads as 123. The last value that fits
    // is 922337203685477; one more, times 10000, exceeds INT64_MAX.
    struct {
        const char *text;
        TFixed value;
    } cases[] = {
        {"", 0},
        {"no digits", 0},
        {"12,345 bytes", 123450000},
        {"1 2 3", 1230000},
        {"0000000000000000000000000012", 120000},
        {"922337203685477", INT64_C(922337203685477) * FixedScale},
        {"922337203685478", INT64_MAX},
        {"99999999999999999999999", INT64_MAX},
    };
    for (auto c : cases)
        EXPECT_EQ(DigitsToFixed(c.text), c.value) << c.text;
    EXPECT_EQ(FormatThousands(DigitsToFixed("3,221,225,472 bytes")), "3,221,225,472");
}

TEST(TextFuncs, CharHelpers) {
    EXPECT_EQ(LastChar(""), '\0');
    EXPECT_EQ(LastChar("abc/"), '/');
    EXPECT_EQ(RepeatChar('0', 3), "000");
    EXPECT_EQ(RepeatChar('0', 0), "");
    EXPECT_EQ(RepeatChar('0', -2), "");
}

// Windows file time of a UTC moment given as seconds since 1970.
uint64_t FileTimeOf(int64_t unixSeconds) {
    // File times count steps of 100 nanoseconds from 1601, which lies 11644473600 seconds before
    // 1970.
    return uint64_t(unixSeconds + INT64_C(11644473600)) * 10000000u;
}

TEST(TextFuncs, FileTimeTextInLocalTime) {
    const char *oldTz = std::getenv("TZ");
    // Copied because setenv may invalidate the text that getenv returned. Afterwards oldTz just
    // tells whether TZ was set.
    std::string saved = oldTz ? oldTz : "";
    setenv("TZ", "EST5", 1); // five hours behind UTC, no daylight saving
    tzset();

    const int64_t jan5Utc = 883958400; // 1998-01-05 00:00 UTC
    // Midnight in the test zone is 05:00 UTC.
    const int64_t jan5Local = jan5Utc + 5 * 3600;
    struct {
        uint64_t fileTime;
        const char *text;
    } cases[] = {
        {FileTimeOf(jan5Local), "01/05/1998 12:00a"},
        {FileTimeOf(jan5Local + 15 * 3600 + 7 * 60), "01/05/1998 03:07p"},
        {FileTimeOf(jan5Local + 12 * 3600 + 30 * 60 + 59), "01/05/1998 12:30p"},
        {FileTimeOf(jan5Local + 11 * 3600 + 59 * 60), "01/05/1998 11:59a"},
        {FileTimeOf(jan5Utc), "01/04/1998 07:00p"}, // UTC midnight is the evening before
        {uint64_t(1) << 63, "01/01/1980 12:00a"},
        {~uint64_t(0), "01/01/1980 12:00a"},
    };
    for (auto c : cases)
        EXPECT_EQ(FileTimeText(c.fileTime), c.text) << c.fileTime;

    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

} // namespace
