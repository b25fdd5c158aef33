// CRC-32, reflected polynomial 0xEDB88320.  Long inputs are folded 64 bytes at a time with carry-less
// multiplication (PCLMULQDQ) and reduced with Barrett's method; short inputs, tails and processors without it use
// slicing-by-8 tables.
#include "fileproc/crc32.h"
#include "platform/byteorder.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VLTRA_CRC32_CLMUL 1
#endif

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

using platform::LoadLE32;

#ifdef VLTRA_CRC32_CLMUL

// The polynomial with its x^32 term, in normal bit order.
constexpr uint64_t Poly = 0x104C11DB7ull;

constexpr uint64_t Reflect(uint64_t v, int bits) {
    uint64_t r = 0;
    for (int i = 0; i < bits; ++i)
        if (v >> i & 1) r |= uint64_t(1) << (bits - 1 - i);
    return r;
}

// x^exponent mod P, bit-reflected and shifted left by one (the form a reflected carry-less product needs): the
// multipliers that carry a 64-bit half of a lane forward over the folding distance.
constexpr uint64_t FoldConstant(unsigned exponent) {
    uint64_t r = 1;
    for (unsigned i = 0; i < exponent; ++i) {
        r <<= 1;
        if (r >> 32) r ^= Poly;
    }
    return Reflect(r, 32) << 1;
}

// floor(x^64 / P), bit-reflected over 33 bits: Barrett's multiplier.
constexpr uint64_t BarrettMu() {
    uint64_t quotient = 0;
    unsigned __int128 rest = static_cast<unsigned __int128>(1) << 64;
    for (int i = 64; i >= 32; --i)
        if (static_cast<uint64_t>(rest >> i) & 1) {
            quotient |= uint64_t(1) << (i - 32);
            rest ^= static_cast<unsigned __int128>(Poly) << (i - 32);
        }
    return Reflect(quotient, 33);
}

constexpr uint64_t K1 = FoldConstant(4 * 128 + 32), K2 = FoldConstant(4 * 128 - 32); // 512 bits on
constexpr uint64_t K3 = FoldConstant(128 + 32), K4 = FoldConstant(128 - 32);         // 128 bits on
constexpr uint64_t K5 = FoldConstant(64);
constexpr uint64_t Mu = BarrettMu(), PolyReflected = Reflect(Poly, 33);

// The values of Intel's paper "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ Instruction".
static_assert(K1 == 0x154442BD4u && K2 == 0x1C6E41596u && K3 == 0x1751997D0u && K4 == 0x0CCAA009Eu);
static_assert(K5 == 0x163CD6124u && Mu == 0x1F7011641u && PolyReflected == 0x1DB710641u);

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k, __m128i data) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), data);
}

__attribute__((target("pclmul,sse2"))) inline __m128i Load(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// length >= 64 and a multiple of 16.  Four independent lanes hide the multiplier's latency.
__attribute__((target("pclmul,sse2"))) uint32_t ClmulBlocks(const uint8_t *p, size_t length, uint32_t value) {
    const __m128i k1k2 = _mm_set_epi64x(static_cast<long long>(K2), static_cast<long long>(K1));
    __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(value)));
    __m128i x2 = Load(p + 16), x3 = Load(p + 32), x4 = Load(p + 48);
    for (p += 64, length -= 64; length >= 64; p += 64, length -= 64) {
        x1 = Fold(x1, k1k2, Load(p));
        x2 = Fold(x2, k1k2, Load(p + 16));
        x3 = Fold(x3, k1k2, Load(p + 32));
        x4 = Fold(x4, k1k2, Load(p + 48));
    }
    const __m128i k3k4 = _mm_set_epi64x(static_cast<long long>(K4), static_cast<long long>(K3));
    x1 = Fold(x1, k3k4, x2);
    x1 = Fold(x1, k3k4, x3);
    x1 = Fold(x1, k3k4, x4);
    for (; length >= 16; p += 16, length -= 16)
        x1 = Fold(x1, k3k4, Load(p));

    // 128 bits to 64, then 64 to 32 (followed by 32 zero bits), then Barrett's reduction to the 32-bit remainder.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    const __m128i k5 = _mm_set_epi64x(0, static_cast<long long>(K5));
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00));
    const __m128i barrett = _mm_set_epi64x(static_cast<long long>(Mu), static_cast<long long>(PolyReflected));
    __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10), low32);
    x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(t, barrett, 0x00));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x1, 4)));
}

#endif

// Below this the table method is as fast and the folding set-up is not worth it.
constexpr size_t ClmulMinimum = 64;

} // namespace

uint32_t Crc32UpdateTable(const void *buffer, size_t length, uint32_t value) {
    const auto *p = static_cast<const uint8_t *>(buffer);
    while (length >= 8) {
        uint32_t lo = LoadLE32(p) ^ value;
        uint32_t hi = LoadLE32(p + 4);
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

bool Crc32HasClmul() {
#ifdef VLTRA_CRC32_CLMUL
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return has;
#else
    return false;
#endif
}

uint32_t Crc32UpdateClmul(const void *buffer, size_t length, uint32_t value) {
    const auto *p = static_cast<const uint8_t *>(buffer);
#ifdef VLTRA_CRC32_CLMUL
    if (length >= ClmulMinimum && Crc32HasClmul()) {
        const size_t blocks = length & ~size_t(15);
        value = ClmulBlocks(p, blocks, value);
        p += blocks;
        length -= blocks;
    }
#endif
    return Crc32UpdateTable(p, length, value);
}

uint32_t Crc32Update(const void *buffer, size_t length, uint32_t value) {
    return length >= ClmulMinimum && Crc32HasClmul() ? Crc32UpdateClmul(buffer, length, value)
                                                     : Crc32UpdateTable(buffer, length, value);
}
