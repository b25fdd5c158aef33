// CRC-32, reflected polynomial 0xEDB88320, processed eight bytes at a time (slicing-by-8).
#include "fileproc/crc32.h"

#include <array>
#include <cstring>

namespace {

using TCrcTables = std::array<std::array<uint32_t, 256>, 8>;

// Table 0 is the classic byte-wise table; table k advances a byte that sits k positions further from the end.
constexpr TCrcTables BuildTables() {
    TCrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < 8; ++k)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr TCrcTables Tables = BuildTables();

static_assert(Tables[0][1] == 0x77073096u && Tables[0][255] == 0x2D02EF8Du);

uint32_t LoadLe32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

} // namespace

uint32_t Crc32Update(const void *buffer, size_t length, uint32_t value) {
    const auto *p = static_cast<const uint8_t *>(buffer);
    while (length >= 8) {
        uint32_t lo = LoadLe32(p) ^ value;
        uint32_t hi = LoadLe32(p + 4);
        value = Tables[7][lo & 0xFF] ^ Tables[6][(lo >> 8) & 0xFF] ^ Tables[5][(lo >> 16) & 0xFF] ^
                Tables[4][lo >> 24] ^ Tables[3][hi & 0xFF] ^ Tables[2][(hi >> 8) & 0xFF] ^
                Tables[1][(hi >> 16) & 0xFF] ^ Tables[0][hi >> 24];
        p += 8;
        length -= 8;
    }
    while (length-- > 0)
        value = Tables[0][(value ^ *p++) & 0xFF] ^ (value >> 8);
    return value;
}
