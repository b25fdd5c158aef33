/*
 * kestrel_slice.h - bitsliced CBC decryption of 64 * KESTREL_SLICE_LANES blocks at a time; kestrel.c includes it once
 * per vector width.  It expects KESTREL_SLICE_VEC (a vector of KESTREL_SLICE_LANES uint64_t), KESTREL_SLICE_ATTR
 * (function attributes such as the instruction set) and KESTREL_SLICE_NAME(x) (the instance's names).
 */
#define TKestrelVec KESTREL_SLICE_VEC

enum { KESTREL_SLICE_NAME(Blocks) = 64 * KESTREL_SLICE_LANES };

/* Transposes the 64x64 bit matrix in each lane (row k = a[k], column 0 = most significant bit). */
KESTREL_SLICE_ATTR static inline void KESTREL_SLICE_NAME(Transpose)(TKestrelVec a[64]) {
    uint64_t m = 0x00000000ffffffffull;
    for (unsigned j = 32; j != 0; j >>= 1, m ^= m << j)
        for (unsigned k = 0; k < 64; k = (k + j + 1) & ~j) {
            TKestrelVec t = (a[k] ^ (a[k + j] >> j)) & m;
            a[k] ^= t;
            a[k + j] ^= t << j;
        }
}

KESTREL_SLICE_ATTR static inline void KESTREL_SLICE_NAME(Round)(TKestrelVec target[32], const TKestrelVec source[32],
                                                                const uint64_t keyBits[48]) {
    KESTREL_SLICE_SBOX(1, target, source, keyBits);
    KESTREL_SLICE_SBOX(2, target, source, keyBits);
    KESTREL_SLICE_SBOX(3, target, source, keyBits);
    KESTREL_SLICE_SBOX(4, target, source, keyBits);
    KESTREL_SLICE_SBOX(5, target, source, keyBits);
    KESTREL_SLICE_SBOX(6, target, source, keyBits);
    KESTREL_SLICE_SBOX(7, target, source, keyBits);
    KESTREL_SLICE_SBOX(8, target, source, keyBits);
}

/* CBC-decrypts batches of blocks with the key bits of three passes; *chain is the previous cipher block. */
KESTREL_SLICE_ATTR static void KESTREL_SLICE_NAME(DecryptSlices)(const uint8_t *in, uint8_t *out, uint32_t batches,
                                                                 uint64_t *chain,
                                                                 const uint64_t keyBits[3 * KestrelRounds][48]) {
    enum { Blocks = KESTREL_SLICE_NAME(Blocks) };
    for (uint32_t batch = 0; batch < batches; ++batch, in += 8 * Blocks, out += 8 * Blocks) {
        TKestrelVec w[64], l[32], r[32];
        for (int j = 0; j < 64; ++j)
            for (int lane = 0; lane < KESTREL_SLICE_LANES; ++lane)
                w[j][lane] = Load64(in + 8 * (64 * lane + j));
        KESTREL_SLICE_NAME(Transpose)(w);
        for (int b = 0; b < 32; ++b) {
            l[b] = w[KestrelIPIndex[b]];
            r[b] = w[KestrelIPIndex[32 + b]];
        }
        for (int p = 0; p < 3; ++p) {
            TKestrelVec *first = p % 2 == 0 ? l : r, *second = p % 2 == 0 ? r : l;
            for (int round = 0; round < KestrelRounds; round += 2) {
                KESTREL_SLICE_NAME(Round)(first, second, keyBits[p * KestrelRounds + round]);
                KESTREL_SLICE_NAME(Round)(second, first, keyBits[p * KestrelRounds + round + 1]);
            }
        }
        /* pre-output of the last pass: R16 in r, L16 in l */
        for (int b = 0; b < 64; ++b)
            w[b] = KestrelFPIndex[b] < 32 ? r[KestrelFPIndex[b]] : l[KestrelFPIndex[b] - 32];
        KESTREL_SLICE_NAME(Transpose)(w);
        /* from the last block down, so that in-place output never overwrites a cipher block still needed */
        uint64_t next = Load64(in + 8 * (Blocks - 1));
        for (int n = Blocks - 1; n >= 0; --n) {
            uint64_t previous = n > 0 ? Load64(in + 8 * (n - 1)) : *chain;
            Store64(out + 8 * n, w[n % 64][n / 64] ^ previous);
        }
        *chain = next;
        WipeBytes(w, sizeof w);
        WipeBytes(l, sizeof l);
        WipeBytes(r, sizeof r);
    }
}

#undef TKestrelVec
