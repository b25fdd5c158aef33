// Small text and number functions shared by many parts: fixed-point byte counts, thousands separators, file times.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A byte count that may exceed 32 bits: signed 64-bit, holding the count x 10000 (four decimal places; the
// fraction is zero for counts).
using TFixed = int64_t;
constexpr TFixed FixedScale = 10000;

// The last character, or '\0' for an empty string.
char LastChar(std::string_view text);

// count copies of c; empty for count <= 0.
std::string RepeatChar(char c, int count);

// The value / 10000 rounded to a whole number (halves away from zero), in decimal with "," between groups of three
// digits counted from the right: 12345670000 gives "1,234,567".  Negative values get a leading "-".
std::string FormatThousands(TFixed value);

// count x 10000; exact for every count below 2^63 / 10000 (every 32-bit count), larger ones saturate.
TFixed SizeToFixed(uint64_t count);

// The decimal digits of text read as one number, every other character ignored ("12,345 bytes" gives 12345); the
// result is that number x 10000, 0 when there are no digits, saturated when it does not fit.
TFixed DigitsToFixed(std::string_view text);

// A Windows file time (100 ns units since 1601-01-01 UTC) in local time as "MM/DD/YYYY hh:mmx": 12-hour clock with
// 12 for the first hour after midnight and noon, x = "a" or "p".  A time that cannot be converted gives
// "01/01/1980 12:00a".
std::string FileTimeText(uint64_t fileTime);
