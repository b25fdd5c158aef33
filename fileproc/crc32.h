// CRC-32 as IEEE 802.3 and zlib use it (reflected, polynomial 0xEDB88320).
//   uint32_t crc = Crc32Start;  crc = Crc32Update(data, n, crc); ...;  stored = Crc32Final(crc);
// CRC-32 of "123456789" is 0xCBF43926 (3421780262).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t Crc32Start = 0xFFFFFFFFu;

// Feeds length bytes into a running value; any split of the data gives the same result.  Uses carry-less
// multiplication when the processor has it, the table method otherwise; both give identical values.
uint32_t Crc32Update(const void *buffer, size_t length, uint32_t value);

// The value to store: the running value XOR 0xFFFFFFFF.
constexpr uint32_t Crc32Final(uint32_t value) {
    return value ^ 0xFFFFFFFFu;
}

// The two methods behind Crc32Update, for tests and benchmarks that compare them.
// Table method (slicing-by-8): any processor, any length.
uint32_t Crc32UpdateTable(const void *buffer, size_t length, uint32_t value);
// True when this processor runs Crc32UpdateClmul (x86 with PCLMULQDQ).
bool Crc32HasClmul();
// Folding with carry-less multiplication; short inputs, tails and processors without it go to the table method.
uint32_t Crc32UpdateClmul(const void *buffer, size_t length, uint32_t value);
