/*
 * kestrel.c - the Triple-DES cipher driver: three-key DES in EDE form, CBC chaining of 8-byte blocks.
 *
 * DES follows FIPS 46-3.  The rounds use combined S-box/P tables generated at build time (desgen.c) and keep both
 * halves rotated left by 5, so that every 6-bit expansion group is a byte of the half or of the half rotated by 4.
 * IP and FP are linear, so CBC encryption keeps its chaining value in the permuted domain and runs neither on the
 * serial chain; decryption has no chain between blocks and runs several blocks through the rounds at once.
 *
 * All state lives in the caller's 392-byte work context; the only shared data are the constant tables.
 */
#define _DEFAULT_SOURCE /* explicit_bzero */
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "vltra/zeph.h"
#include "kestrel_tables.h"

#define KESTREL_EXPORT __attribute__((visibility("default")))

enum { KestrelBlockSize = 8, KestrelKeySize = 21, KestrelRounds = 16 };

/* One DES key schedule: per round the packed 48-bit key as two words (groups for u, groups for ROTR(u, 4)). */
typedef struct TKestrelSchedule {
    uint32_t Round[KestrelRounds][2];
} TKestrelSchedule;

typedef struct TKestrelContext {
    TKestrelSchedule Schedule[3];
    uint8_t Chain[KestrelBlockSize];
} TKestrelContext;

_Static_assert(sizeof(TKestrelSchedule) == 128, "a key schedule is 128 bytes");
_Static_assert(sizeof(TKestrelContext) == 392, "the work context is 392 bytes");

/* The information block: TDriverInfo followed by the 16-bit value 0x0200 beyond the fields callers ask for. */
#pragma pack(push, 1)
typedef struct TKestrelInfoTemplate {
    TDriverInfo Info;
    uint16_t Extra;
} TKestrelInfoTemplate;
#pragma pack(pop)

static const char KestrelDescription[] = "triple-DES/CBC Extended ZEPH Driver 2.1";

/* ---- key schedule (FIPS 46-3 PC-1, rotations, PC-2) ---- */

static const uint8_t FipsPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                                    35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                                    46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

static const uint8_t FipsPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                    26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                    51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

static const uint8_t FipsShifts[KestrelRounds] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

/* Byte of the packed round key that feeds S-box i (bytes 0..3 word 0, 4..7 word 1). */
static const uint8_t SboxByte[8] = {0, 7, 3, 6, 2, 5, 1, 4};

static inline uint64_t Load64(const uint8_t *p) {
    return (uint64_t)p[0] << 56 | (uint64_t)p[1] << 48 | (uint64_t)p[2] << 40 | (uint64_t)p[3] << 32 |
           (uint64_t)p[4] << 24 | (uint64_t)p[5] << 16 | (uint64_t)p[6] << 8 | (uint64_t)p[7];
}

static inline void Store64(uint8_t *p, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = (uint8_t)(v >> (56 - 8 * i));
}

/* Builds the schedule of one DES key; decryption takes the same round keys in reverse order. */
static void BuildSchedule(TKestrelSchedule *schedule, const uint8_t key[8], int forDecryption) {
    uint64_t k = Load64(key);
    uint32_t c = 0, d = 0;
    for (int i = 0; i < 28; ++i) {
        c = c << 1 | (uint32_t)(k >> (64 - FipsPC1[i]) & 1u);
        d = d << 1 | (uint32_t)(k >> (64 - FipsPC1[28 + i]) & 1u);
    }
    for (int round = 0; round < KestrelRounds; ++round) {
        for (int s = 0; s < FipsShifts[round]; ++s) {
            c = ((c << 1) | (c >> 27)) & 0x0fffffffu;
            d = ((d << 1) | (d >> 27)) & 0x0fffffffu;
        }
        uint64_t cd = (uint64_t)c << 28 | d; /* bit 1 of C..D is bit 55 */
        uint64_t k48 = 0;
        for (int i = 0; i < 48; ++i)
            k48 = k48 << 1 | (cd >> (56 - FipsPC2[i]) & 1u);
        uint32_t words[2] = {0, 0};
        for (int i = 0; i < 8; ++i) {
            uint32_t group = (uint32_t)(k48 >> (42 - 6 * i)) & 63u;
            words[SboxByte[i] / 4] |= group << (8 * (SboxByte[i] % 4));
        }
        int slot = forDecryption ? KestrelRounds - 1 - round : round;
        schedule->Round[slot][0] = words[0];
        schedule->Round[slot][1] = words[1];
    }
}

/* Turns a 7-byte group into a DES key: each byte's top bit enters the 56-bit stream eight times. */
static void ExpandKeyGroup(const uint8_t group[7], uint8_t key[8]) {
    for (int j = 0; j < 8; ++j) {
        uint8_t out = 0;
        for (int b = 0; b < 7; ++b) {
            int streamBit = 7 * j + b;
            out |= (uint8_t)((group[streamBit / 8] >> 7) << (7 - b));
        }
        key[j] = out;
    }
}

static void WipeBytes(void *p, size_t n) {
    explicit_bzero(p, n);
}

/* The caller's context may sit at any alignment: it is only ever reached through byte copies. */
static uint8_t *ChainOf(void *context) {
    return (uint8_t *)context + offsetof(TKestrelContext, Chain);
}

/* Sets up all three schedules from three DES keys (24 bytes) for the given direction. */
static void LoadKeys(void *context, const uint8_t keys[24], uint16_t mode) {
    int decrypt = mode != ZEPH_MODE_ENCRYPT;
    TKestrelSchedule schedule[3];
    BuildSchedule(&schedule[0], keys, decrypt);
    BuildSchedule(&schedule[1], keys + 8, !decrypt);
    BuildSchedule(&schedule[2], keys + 16, decrypt);
    memcpy((uint8_t *)context + offsetof(TKestrelContext, Schedule), schedule, sizeof schedule);
    WipeBytes(schedule, sizeof schedule);
}

/* ---- DES rounds ---- */

static inline uint32_t Rotr32(uint32_t x, unsigned n) {
    return (x >> n) | (x << (32 - n));
}

/* Keeps the compiler from re-linearising an XOR tree (it prefers a chain of XORs with memory operands). */
#define KESTREL_OPAQUE(x) __asm__("" : "+r"(x))

/* One round: l XOR f(u).  The XOR tree is shaped by when its inputs arrive (bytes 0, 1 and 3 of a need one operation
 * to index, byte 2 two, those of b one more for the rotation; l is known early), which keeps the serial chain of CBC
 * encryption short. */
static inline uint32_t RoundXor(uint32_t l, uint32_t u, const uint32_t k[2]) {
    uint32_t a = u ^ k[0];
    uint32_t b = Rotr32(u, 4) ^ k[1];
    uint32_t p = KestrelSP[0][a & 255u] ^ KestrelSP[6][(a >> 8) & 255u];
    uint32_t q = KestrelSP[2][a >> 24] ^ l;
    uint32_t s = KestrelSP[4][(a >> 16) & 255u] ^ KestrelSP[7][b & 255u];
    uint32_t t = KestrelSP[5][(b >> 8) & 255u] ^ KestrelSP[1][b >> 24];
    KESTREL_OPAQUE(p);
    KESTREL_OPAQUE(q);
    KESTREL_OPAQUE(s);
    KESTREL_OPAQUE(t);
    uint32_t r = p ^ q, v = t ^ KestrelSP[3][(b >> 16) & 255u];
    KESTREL_OPAQUE(r);
    KESTREL_OPAQUE(v);
    uint32_t w = r ^ s;
    KESTREL_OPAQUE(w);
    return w ^ v;
}

static inline uint64_t InitialPerm(uint64_t x) {
    uint64_t out = 0;
    for (int n = 0; n < 16; ++n)
        out |= KestrelIP[n][(x >> (60 - 4 * n)) & 15u];
    return out;
}

static inline uint64_t FinalPerm(uint64_t x) {
    uint64_t out = 0;
    for (int n = 0; n < 16; ++n)
        out |= KestrelFP[n][(x >> (60 - 4 * n)) & 15u];
    return out;
}

/* The same round for independent blocks, where throughput counts rather than the chain: the compiler's XOR chain
 * with memory operands needs fewer instructions. */
static inline uint32_t RoundXorWide(uint32_t l, uint32_t u, const uint32_t k[2]) {
    uint32_t a = u ^ k[0];
    uint32_t b = Rotr32(u, 4) ^ k[1];
    return l ^ KestrelSP[0][a & 255u] ^ KestrelSP[6][(a >> 8) & 255u] ^ KestrelSP[4][(a >> 16) & 255u] ^
           KestrelSP[2][a >> 24] ^ KestrelSP[7][b & 255u] ^ KestrelSP[5][(b >> 8) & 255u] ^
           KestrelSP[3][(b >> 16) & 255u] ^ KestrelSP[1][b >> 24];
}

/* Sixteen rounds on (l, r); the pre-output of this DES pass is (r, l). */
#define KESTREL_SIXTEEN(l, r, ks)                                                                                      \
    do {                                                                                                               \
        for (int round_ = 0; round_ < KestrelRounds; round_ += 2) {                                                    \
            (l) = RoundXor((l), (r), (ks)->Round[round_]);                                                             \
            (r) = RoundXor((r), (l), (ks)->Round[round_ + 1]);                                                         \
        }                                                                                                              \
    } while (0)

/* Three DES passes on a block in the permuted domain (L0 << 32 | R0); returns the pre-output (R << 32 | L). */
static inline uint64_t TripleRounds(uint64_t x, const TKestrelSchedule *s1, const TKestrelSchedule *s2,
                                    const TKestrelSchedule *s3) {
    uint32_t l = (uint32_t)(x >> 32), r = (uint32_t)x;
    KESTREL_SIXTEEN(l, r, s1);
    KESTREL_SIXTEEN(r, l, s2);
    KESTREL_SIXTEEN(l, r, s3);
    return (uint64_t)r << 32 | l;
}

/* Decrypts 4 independent blocks; interleaving hides the latency of the table lookups. */
#define KESTREL_LANES 4
static inline void TripleRoundsLanes(uint64_t x[KESTREL_LANES], const TKestrelSchedule *s1, const TKestrelSchedule *s2,
                                     const TKestrelSchedule *s3) {
    uint32_t l[KESTREL_LANES], r[KESTREL_LANES];
    for (int j = 0; j < KESTREL_LANES; ++j) {
        l[j] = (uint32_t)(x[j] >> 32);
        r[j] = (uint32_t)x[j];
    }
    const TKestrelSchedule *pass[3] = {s1, s2, s3};
    for (int p = 0; p < 3; ++p) {
        const TKestrelSchedule *ks = pass[p];
        for (int round = 0; round < KestrelRounds; round += 2) {
            for (int j = 0; j < KESTREL_LANES; ++j)
                l[j] = RoundXorWide(l[j], r[j], ks->Round[round]);
            for (int j = 0; j < KESTREL_LANES; ++j)
                r[j] = RoundXorWide(r[j], l[j], ks->Round[round + 1]);
        }
        for (int j = 0; j < KESTREL_LANES; ++j) {
            uint32_t t = l[j];
            l[j] = r[j];
            r[j] = t;
        }
    }
    /* after three passes the swaps leave (l, r) = (R, L) of the last pass */
    for (int j = 0; j < KESTREL_LANES; ++j)
        x[j] = (uint64_t)l[j] << 32 | r[j];
}

/* ---- bitsliced decryption ----
 * 64 blocks per vector lane at a time: after a 64x64 bit transposition per lane, vector j holds bit j of every block,
 * so IP, E, P and FP are only a choice of vector and each S-box is straight-line logic (generated by desgen.c).
 * kestrel_slice.h is instantiated for SSE2 (x86-64 baseline) and for AVX2 (chosen per call when the processor and
 * the system support it); the table code above serves whatever is left and every other machine. */
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && !defined(KESTREL_NO_BITSLICE)
#include <cpuid.h>

/* f(source) XORed into target for S-box n; keyBits holds the round's 48 key bits as all-zero/all-one words. */
#define KESTREL_SLICE_SBOX(n, target, source, keyBits)                                                                 \
    do {                                                                                                               \
        TKestrelVec x_[6], o_[4] = {0};                                                                                \
        for (int k_ = 0; k_ < 6; ++k_)                                                                                 \
            x_[k_] = (source)[KestrelEIndex[6 * ((n)-1) + k_]] ^ (keyBits)[6 * ((n)-1) + k_];                          \
        KESTREL_SBOX_##n(x_, o_);                                                                                      \
        for (int k_ = 0; k_ < 4; ++k_)                                                                                 \
            (target)[KestrelPTarget[4 * ((n)-1) + k_]] ^= o_[k_];                                                      \
    } while (0)

/* The round keys of the passes s1, s2, s3 (in that order) bit by bit, as all-zero or all-one words. */
static void ExpandKeyBits(uint64_t keyBits[3 * KestrelRounds][48], const TKestrelSchedule *s1,
                          const TKestrelSchedule *s2, const TKestrelSchedule *s3) {
    const TKestrelSchedule *pass[3] = {s1, s2, s3};
    for (int p = 0; p < 3; ++p)
        for (int round = 0; round < KestrelRounds; ++round)
            for (int i = 0; i < 8; ++i) {
                uint32_t group = pass[p]->Round[round][SboxByte[i] / 4] >> (8 * (SboxByte[i] % 4)) & 63u;
                for (int k = 0; k < 6; ++k)
                    keyBits[p * KestrelRounds + round][6 * i + k] = 0 - (uint64_t)(group >> (5 - k) & 1u);
            }
}

#if defined(__x86_64__) && defined(__SSE2__) && !defined(KESTREL_NO_SSE2)
#define KESTREL_SLICE_SSE2 1
typedef uint64_t TKestrelVec2 __attribute__((vector_size(16)));
#define KESTREL_SLICE_VEC TKestrelVec2
#define KESTREL_SLICE_LANES 2
#define KESTREL_SLICE_ATTR
#define KESTREL_SLICE_NAME(x) x##Sse2
#include "kestrel_slice.h"
#undef KESTREL_SLICE_VEC
#undef KESTREL_SLICE_LANES
#undef KESTREL_SLICE_ATTR
#undef KESTREL_SLICE_NAME
#endif

#if !defined(KESTREL_NO_AVX2)
#define KESTREL_SLICE_AVX2 1
typedef uint64_t TKestrelVec4 __attribute__((vector_size(32)));
#define KESTREL_SLICE_VEC TKestrelVec4
#define KESTREL_SLICE_LANES 4
#define KESTREL_SLICE_ATTR __attribute__((target("avx2")))
#define KESTREL_SLICE_NAME(x) x##Avx2
#include "kestrel_slice.h"
#undef KESTREL_SLICE_VEC
#undef KESTREL_SLICE_LANES
#undef KESTREL_SLICE_ATTR
#undef KESTREL_SLICE_NAME

static int CpuHasAvx2(void) {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return 0;
    unsigned lo, hi;
    __asm__ __volatile__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    (void)hi;
    if ((lo & 6u) != 6u) /* the system saves the vector registers */
        return 0;
    if (__get_cpuid_max(0, NULL) < 7) return 0;
    __cpuid_count(7, 0, a, b, c, d);
    return (b & bit_AVX2) != 0;
}
#endif

#if defined(KESTREL_SLICE_SSE2) || defined(KESTREL_SLICE_AVX2)
#define KESTREL_BITSLICE 1
enum { KestrelSliceMinBlocks = 128 };

/* Decrypts as many whole vector batches from the start of in as there are; returns the number of blocks done. */
static uint32_t DecryptSliced(const uint8_t *in, uint8_t *out, uint32_t blocks, uint64_t *chain,
                              const TKestrelContext *ctx) {
    uint64_t keyBits[3 * KestrelRounds][48];
    ExpandKeyBits(keyBits, &ctx->Schedule[2], &ctx->Schedule[1], &ctx->Schedule[0]);
    uint32_t done = 0;
#ifdef KESTREL_SLICE_AVX2
    if (blocks >= BlocksAvx2 && CpuHasAvx2()) {
        uint32_t batches = blocks / BlocksAvx2;
        DecryptSlicesAvx2(in, out, batches, chain, keyBits);
        done = batches * BlocksAvx2;
    }
#endif
#ifdef KESTREL_SLICE_SSE2
    if (blocks - done >= BlocksSse2) {
        uint32_t batches = (blocks - done) / BlocksSse2;
        DecryptSlicesSse2(in + 8 * done, out + 8 * done, batches, chain, keyBits);
        done += batches * BlocksSse2;
    }
#endif
    WipeBytes(keyBits, sizeof keyBits);
    return done;
}
#endif
#endif

/* ---- entry points ---- */

KESTREL_EXPORT uint32_t TripleDES_GetDriverInfo(TDriverInfo *info) {
    TKestrelInfoTemplate block;
    memset(&block, 0, sizeof block);
    block.Info.InfoBlockSize = info->InfoBlockSize;
    block.Info.Description = KestrelDescription;
    block.Info.BlockSize = KestrelBlockSize;
    block.Info.KeySize = KestrelKeySize;
    block.Info.BlocksLinked = 1;
    block.Info.HashesKey = 0;
    block.Info.InitDataSize = KestrelBlockSize;
    block.Info.ContextSize = sizeof(TKestrelContext);
    block.Extra = 0x0200;
    size_t count = info->InfoBlockSize < sizeof block ? info->InfoBlockSize : sizeof block;
    memcpy(info, &block, count);
    return 0;
}

KESTREL_EXPORT uint32_t TripleDES_SelfTest(void *context) {
    (void)context;
    /* FIPS 81, appendix B: "Now is t" under 0123456789ABCDEF */
    static const uint8_t key[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    static const uint8_t plain[8] = {0x4e, 0x6f, 0x77, 0x20, 0x69, 0x73, 0x20, 0x74};
    static const uint8_t cipher[8] = {0x3f, 0xa4, 0x0e, 0x8a, 0x98, 0x4d, 0x48, 0x15};
    TKestrelSchedule schedule;
    uint8_t block[8];
    uint32_t failed = 0;

    BuildSchedule(&schedule, key, 0);
    uint64_t x = InitialPerm(Load64(plain));
    uint32_t l = (uint32_t)(x >> 32), r = (uint32_t)x;
    KESTREL_SIXTEEN(l, r, &schedule);
    Store64(block, FinalPerm((uint64_t)r << 32 | l));
    failed |= memcmp(block, cipher, 8) != 0;

    BuildSchedule(&schedule, key, 1);
    x = InitialPerm(Load64(block));
    l = (uint32_t)(x >> 32);
    r = (uint32_t)x;
    KESTREL_SIXTEEN(l, r, &schedule);
    Store64(block, FinalPerm((uint64_t)r << 32 | l));
    failed |= memcmp(block, plain, 8) != 0;

    WipeBytes(&schedule, sizeof schedule);
    return failed ? 1 : 0;
}

static uint32_t CreateFromKeys(void *context, const uint8_t keys[24], uint16_t mode, void *initData, TRandomFunc rnd,
                               void *passThrough) {
    if (mode == ZEPH_MODE_ENCRYPT && rnd == NULL)
        return ZEPH_KEY_SETUP_FAILED; /* no way to draw fresh initialisation data */
    LoadKeys(context, keys, mode);
    if (mode == ZEPH_MODE_ENCRYPT) rnd(initData, KestrelBlockSize, passThrough);
    memcpy(ChainOf(context), initData, KestrelBlockSize);
    return ZEPH_OK;
}

KESTREL_EXPORT uint32_t TripleDES_CreateWorkContext(void *context, const void *key, uint16_t keyLength, uint16_t mode,
                                                    void *initData, TRandomFunc rnd, void *passThrough) {
    (void)keyLength; /* the key material is always 21 bytes */
    const uint8_t *material = key;
    uint8_t keys[24];
    for (int i = 0; i < 3; ++i)
        ExpandKeyGroup(material + 7 * i, keys + 8 * i);
    uint32_t result = CreateFromKeys(context, keys, mode, initData, rnd, passThrough);
    WipeBytes(keys, sizeof keys);
    return result;
}

KESTREL_EXPORT void TripleDES_ResetWorkContext(void *context, uint16_t mode, void *initData, TRandomFunc rnd,
                                               void *passThrough) {
    if (mode == ZEPH_MODE_ENCRYPT) {
        if (rnd == NULL) return; /* never restart an encryption chain on stale initialisation data */
        rnd(initData, KestrelBlockSize, passThrough);
    }
    memcpy(ChainOf(context), initData, KestrelBlockSize);
}

KESTREL_EXPORT uint32_t TripleDES_DestroyWorkContext(void *context) {
    WipeBytes(context, sizeof(TKestrelContext));
    return 0;
}

KESTREL_EXPORT void TripleDES_EncryptBuffer(void *context, const void *source, void *target, uint32_t count) {
    uint32_t blocks = count / KestrelBlockSize;
    if (blocks == 0) return;
    TKestrelContext ctx; /* the caller's context may sit at any alignment */
    memcpy(&ctx, context, sizeof ctx);
    const uint8_t *in = source;
    uint8_t *out = target;
    uint64_t pre = InitialPerm(Load64(ctx.Chain));
    uint64_t cipher = 0;
    for (uint32_t i = 0; i < blocks; ++i) {
        uint64_t x = InitialPerm(Load64(in + 8 * i)) ^ pre; /* IP(previous cipher block) is pre */
        pre = TripleRounds(x, &ctx.Schedule[0], &ctx.Schedule[1], &ctx.Schedule[2]);
        cipher = FinalPerm(pre);
        Store64(out + 8 * i, cipher);
    }
    Store64(ChainOf(context), cipher);
    WipeBytes(&ctx, sizeof ctx);
}

KESTREL_EXPORT void TripleDES_DecryptBuffer(void *context, const void *source, void *target, uint32_t count,
                                            const void *initData) {
    if (initData != NULL) memcpy(ChainOf(context), initData, KestrelBlockSize);
    uint32_t blocks = count / KestrelBlockSize;
    if (blocks == 0) return;
    TKestrelContext ctx;
    memcpy(&ctx, context, sizeof ctx);
    const uint8_t *in = source;
    uint8_t *out = target;
    uint64_t chain = Load64(ctx.Chain);
    uint32_t i = 0;
#ifdef KESTREL_BITSLICE
    if (blocks >= KestrelSliceMinBlocks) i = DecryptSliced(in, out, blocks, &chain, &ctx);
#endif
    for (; i + KESTREL_LANES <= blocks; i += KESTREL_LANES) {
        uint64_t c[KESTREL_LANES], x[KESTREL_LANES];
        for (int j = 0; j < KESTREL_LANES; ++j) {
            c[j] = Load64(in + 8 * (i + j));
            x[j] = InitialPerm(c[j]);
        }
        TripleRoundsLanes(x, &ctx.Schedule[2], &ctx.Schedule[1], &ctx.Schedule[0]);
        for (int j = 0; j < KESTREL_LANES; ++j) {
            Store64(out + 8 * (i + j), FinalPerm(x[j]) ^ chain);
            chain = c[j];
        }
    }
    for (; i < blocks; ++i) {
        uint64_t c = Load64(in + 8 * i);
        uint64_t pre = TripleRounds(InitialPerm(c), &ctx.Schedule[2], &ctx.Schedule[1], &ctx.Schedule[0]);
        Store64(out + 8 * i, FinalPerm(pre) ^ chain);
        chain = c;
    }
    Store64(ChainOf(context), chain);
    WipeBytes(&ctx, sizeof ctx);
}

/* The engine binds by ordinal; ELF has none, so each entry point also carries its ordinal name. */
KESTREL_EXPORT uint32_t zeph_ordinal_1(TDriverInfo *) __attribute__((alias("TripleDES_GetDriverInfo")));
KESTREL_EXPORT uint32_t zeph_ordinal_2(void *) __attribute__((alias("TripleDES_SelfTest")));
KESTREL_EXPORT uint32_t zeph_ordinal_3(void *, const void *, uint16_t, uint16_t, void *, TRandomFunc, void *)
    __attribute__((alias("TripleDES_CreateWorkContext")));
KESTREL_EXPORT void zeph_ordinal_4(void *, uint16_t, void *, TRandomFunc, void *)
    __attribute__((alias("TripleDES_ResetWorkContext")));
KESTREL_EXPORT uint32_t zeph_ordinal_5(void *) __attribute__((alias("TripleDES_DestroyWorkContext")));
KESTREL_EXPORT void zeph_ordinal_6(void *, const void *, void *, uint32_t)
    __attribute__((alias("TripleDES_EncryptBuffer")));
KESTREL_EXPORT void zeph_ordinal_7(void *, const void *, void *, uint32_t, const void *)
    __attribute__((alias("TripleDES_DecryptBuffer")));

#ifdef KESTREL_TEST_HOOKS
/* Test-only build: sets up a work context from three raw DES keys, bypassing the 7-byte-group expansion. */
KESTREL_EXPORT uint32_t KestrelTest_CreateFromKeys(void *context, const uint8_t keys[24], uint16_t mode,
                                                   void *initData) {
    LoadKeys(context, keys, mode);
    memcpy(ChainOf(context), initData, KestrelBlockSize);
    return ZEPH_OK;
}
#endif
