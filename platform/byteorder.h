// Little-endian loads and stores, the byte order of every format and hash word the program reads and writes, on
// any host.
#pragma once

#include <cstdint>
#include <cstring>

namespace platform {

inline uint32_t LoadLE32(const uint8_t *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v;
}

inline void StoreLE32(uint8_t *p, uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    std::memcpy(p, &v, 4);
}

// n (1 to 8) bytes, low byte first.
inline uint64_t LoadLE(const uint8_t *p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

inline void StoreLE(uint8_t *p, uint64_t v, int n) {
    for (int i = 0; i < n; ++i, v >>= 8)
        p[i] = static_cast<uint8_t>(v);
}

} // namespace platform
