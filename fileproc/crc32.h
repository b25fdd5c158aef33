// CRC-32 as IEEE 802.3 and zlib use it (reflected, polynomial 0xEDB88320).
//   uint32_t crc = Crc32Start;  crc = Crc32Update(data, n, crc); ...;  stored = Crc32Final(crc);
// CRC-32 of "123456789" is 0xCBF43926 (3421780262).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t Crc32Start = 0xFFFFFFFFu;

// Feeds length bytes into a running value; any split of the data gives the same result.
uint32_t Crc32Update(const void *buffer, size_t length, uint32_t value);

// The value to store: the running value XOR 0xFFFFFFFF.
constexpr uint32_t Crc32Final(uint32_t value) {
    return value ^ 0xFFFFFFFFu;
}
