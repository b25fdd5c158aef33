// Text and number functions: fixed-point byte counts, thousands separators, file times as text.
#include "engine/textfuncs.h"

#include <climits>
#include <cstdio>
#include <ctime>

char LastChar(std::string_view text) {
    return text.empty() ? '\0' : text.back();
}

std::string RepeatChar(char c, int count) {
    // The sign is tested before the cast, because a negative count converted to size_t would
    // become a huge length.
    return count <= 0 ? std::string() : std::string(size_t(count), c);
}

std::string FormatThousands(TFixed value) {
    int64_t whole = value / FixedScale;
    int64_t rest = value % FixedScale;
    // Division truncates toward zero and the remainder keeps the sign of value, so each direction
    // needs its own test: -15000 gives whole -1 and rest -5000, which rounds to -2.
    if (rest >= FixedScale / 2)
        ++whole;
    else if (rest <= -FixedScale / 2)
        --whole;

    bool negative = whole < 0;
    uint64_t magnitude = negative ? uint64_t(0) - uint64_t(whole) : uint64_t(whole);
    std::string digits = std::to_string(magnitude);
    std::string text;
    text.reserve(digits.size() + digits.size() / 3 + 1);
    if (negative) text += '-';
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits is still to come; i > 0 prevents a
        // leading one. "1234567" gets commas before indexes 1 and 4.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

TFixed SizeToFixed(uint64_t count) {
    constexpr uint64_t limit = uint64_t(INT64_MAX) / FixedScale;
    return count > limit ? INT64_MAX : TFixed(count) * FixedScale;
}

TFixed DigitsToFixed(std::string_view text) {
    constexpr int64_t limit = INT64_MAX / FixedScale;
    int64_t number = 0;
    int64_t weight = 1; // value of the next digit's place; 0 once beyond any representable place
    bool saturated = false;
    for (size_t i = text.size(); i-- > 0;) {
        char c = text[i];
        if (c < '0' || c > '9') continue;
        int digit = c - '0';
        if (digit != 0) {
            // Dividing instead of multiplying tests number + digit * weight against limit without
            // overflowing. A zero weight needs its own test, since it would pass the comparison
            // and silently drop the digit.
            if (weight == 0 || weight > (limit - number) / digit)
                saturated = true;
            else
                number += digit * weight;
        }
        // Weight grows up to 10^14 and then becomes 0. Zeros in higher places are harmless,
        // because only a nonzero digit can saturate.
        if (weight != 0) weight = weight > limit / 10 ? 0 : weight * 10;
    }
    return saturated ? INT64_MAX : number * FixedScale;
}

std::string FileTimeText(uint64_t fileTime) {
    constexpr uint64_t ticksPerSecond = 10000000;
    constexpr int64_t epochOffset = 11644473600; // seconds from 1601-01-01 to 1970-01-01
    const std::string fallback = "01/01/1980 12:00a";

    if (fileTime >= (uint64_t(1) << 63)) return fallback;
    // The subtraction is signed, so times before 1970 become negative seconds instead of wrapping.
    time_t seconds = time_t(int64_t(fileTime / ticksPerSecond) - epochOffset);
    struct tm local {};
    if (localtime_r(&seconds, &local) == nullptr) return fallback;

    int hour12 = local.tm_hour % 12;
    if (hour12 == 0) hour12 = 12;
    char text[48];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d%c", local.tm_mon + 1, local.tm_mday,
                  local.tm_year + 1900, hour12, local.tm_min, local.tm_hour < 12 ? 'a' : 'p');
    return text;
}
