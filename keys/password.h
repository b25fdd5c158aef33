// The "\xx" escape parser of typed passwords.
#pragma once

#include <string_view>

#include "keys/securebytes.h"

// Parses a typed password: "\\" gives one backslash, "\xx" (two hexadecimal digits, either case) one byte, other
// characters their bytes. fixConversionBug off keeps the old value of the letters A-F (0x1B-0x20). On failure
// (a lone or short escape, a non-hexadecimal digit) bytes is burned and the result is false.
bool ParsePassword(std::string_view text, bool fixConversionBug, TSecureBytes &bytes);
