/*
 * desgen.c - build-time generator of the driver's fast DES tables.
 *
 * Writes a C header with tables derived from the DES tables as FIPS 46-3 publishes them (IP, E, P, S1..S8), so the
 * driver carries no hand-made magic numbers.  Every derived table is checked here against a plain bit-by-bit DES
 * round before it is written; any mismatch stops the build.
 *
 * Data layout shared with kestrel.c ("rotated domain"): a 32-bit half block holds DES bit 1 in bit 31 and is kept
 * rotated left by 5.  Then the eight 6-bit groups of the expansion E sit in bits 0..5 of the bytes of u (the rotated
 * half: S1 in byte 0, S7 in byte 1, S5 in byte 2, S3 in byte 3) and of ROTR(u, 4) (S8, S6, S4, S2 in bytes 0..3).
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const int FipsIP[64] = {58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,  62, 54, 46, 38, 30, 22,
                               14, 6,  64, 56, 48, 40, 32, 24, 16, 8,  57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
                               27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};

static const int FipsE[48] = {32, 1,  2,  3,  4,  5,  4,  5,  6,  7,  8,  9,  8,  9,  10, 11,
                              12, 13, 12, 13, 14, 15, 16, 17, 16, 17, 18, 19, 20, 21, 20, 21,
                              22, 23, 24, 25, 24, 25, 26, 27, 28, 29, 28, 29, 30, 31, 32, 1};

static const int FipsP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                              2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

static const int FipsS[8][4][16] = {{{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
                                     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
                                     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
                                     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
                                    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
                                     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
                                     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
                                     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
                                    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
                                     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
                                     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
                                     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
                                    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
                                     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
                                     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
                                     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
                                    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
                                     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
                                     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
                                     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
                                    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
                                     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
                                     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
                                     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
                                    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
                                     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
                                     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
                                     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
                                    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
                                     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
                                     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
                                     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

/* Byte of the rotated half (0..3 of u, 4..7 of ROTR(u, 4)) that carries S-box i's input. */
static const int SboxByte[8] = {0, 7, 3, 6, 2, 5, 1, 4};

static void Fail(const char *what) {
    fprintf(stderr, "desgen: %s\n", what);
    exit(1);
}

static uint32_t Rotl32(uint32_t x, unsigned n) {
    return n == 0 ? x : (x << n) | (x >> (32 - n));
}

/* Bit b (1-based, DES numbering) of a width-bit value held with bit 1 as its most significant bit. */
static unsigned Bit(uint64_t v, int width, int b) {
    return (unsigned)(v >> (width - b)) & 1u;
}

/* S-box i applied to a 6-bit group b1..b6 (b1 most significant). */
static unsigned Sbox(int i, unsigned six) {
    unsigned row = ((six >> 4) & 2u) | (six & 1u);
    unsigned col = (six >> 1) & 15u;
    return (unsigned)FipsS[i][row][col];
}

/* P applied to the 32-bit S-box output (S1 in the top nibble). */
static uint32_t PermP(uint32_t s) {
    uint32_t out = 0;
    for (int b = 1; b <= 32; ++b)
        out |= (uint32_t)Bit(s, 32, FipsP[b - 1]) << (32 - b);
    return out;
}

/* The round function f(R, K) done bit by bit from the published tables. */
static uint32_t ReferenceF(uint32_t r, uint64_t k48) {
    uint64_t e = 0;
    for (int b = 1; b <= 48; ++b)
        e |= (uint64_t)Bit(r, 32, FipsE[b - 1]) << (48 - b);
    e ^= k48;
    uint32_t s = 0;
    for (int i = 0; i < 8; ++i)
        s |= (uint32_t)Sbox(i, (unsigned)(e >> (42 - 6 * i)) & 63u) << (28 - 4 * i);
    return PermP(s);
}

static uint64_t NextRandom(uint64_t *state) {
    *state ^= *state << 13;
    *state ^= *state >> 7;
    *state ^= *state << 17;
    return *state;
}

static uint32_t SP[8][256];
static uint64_t IPT[16][16];
static uint64_t FPT[16][16];

/* Group i of a 48-bit round key moved to the byte the fast round reads it from. */
static void PackKey(uint64_t k48, uint32_t *k0, uint32_t *k1) {
    *k0 = *k1 = 0;
    for (int i = 0; i < 8; ++i) {
        uint32_t g = (uint32_t)(k48 >> (42 - 6 * i)) & 63u;
        if (SboxByte[i] < 4)
            *k0 |= g << (8 * SboxByte[i]);
        else
            *k1 |= g << (8 * (SboxByte[i] - 4));
    }
}

static uint32_t FastF(uint32_t u, uint32_t k0, uint32_t k1) {
    uint32_t a = u ^ k0, b = Rotl32(u, 28) ^ k1;
    uint32_t f = 0;
    for (int i = 0; i < 8; ++i) {
        int byte = SboxByte[i];
        f ^= SP[i][byte < 4 ? (a >> (8 * byte)) & 255u : (b >> (8 * (byte - 4))) & 255u];
    }
    return f;
}

static uint64_t PermuteBlock(uint64_t x, const int *table) {
    uint64_t out = 0;
    for (int b = 1; b <= 64; ++b)
        out |= (uint64_t)Bit(x, 64, table[b - 1]) << (64 - b);
    return out;
}

static uint64_t RotateHalves(uint64_t x, unsigned n) {
    return (uint64_t)Rotl32((uint32_t)(x >> 32), n) << 32 | Rotl32((uint32_t)x, n);
}

/* ---- bitsliced S-boxes ----
 * Each S-box becomes straight-line code of AND, AND-NOT, OR, XOR and NOT over six input planes, found by Shannon
 * expansion f = f0 ^ (x & (f0 ^ f1)) with shared subfunctions, trying every order of the six inputs and keeping the
 * shortest.  The code is simulated on all 64 inputs before it is written. */

enum { OpAnd, OpAndNot, OpOr, OpXor, OpNot };
typedef struct TGate {
    int Op, A, B; /* operands: 0..5 inputs a1..a6, 6.. earlier gates */
} TGate;

typedef struct TCircuit {
    TGate Gate[1024];
    int Count;
    uint64_t Table[1024 + 6]; /* truth table of every node over the 64 inputs */
    int Order[6];
} TCircuit;

/* Truth table of input a_k (k = 0 for a1, the most significant bit of the 6-bit group). */
static uint64_t InputTable(int k) {
    uint64_t t = 0;
    for (unsigned v = 0; v < 64; ++v)
        if ((v >> (5 - k)) & 1u) t |= 1ull << v;
    return t;
}

static int FindNode(const TCircuit *c, uint64_t t) {
    for (int i = 0; i < 6 + c->Count; ++i)
        if (c->Table[i] == t) return i;
    return -1;
}

static int Emit(TCircuit *c, int op, int a, int b) {
    if (c->Count >= 1024) Fail("circuit too large");
    uint64_t ta = c->Table[a], tb = b >= 0 ? c->Table[b] : 0, t = 0;
    switch (op) {
    case OpAnd:
        t = ta & tb;
        break;
    case OpAndNot:
        t = ta & ~tb;
        break;
    case OpOr:
        t = ta | tb;
        break;
    case OpXor:
        t = ta ^ tb;
        break;
    default:
        t = ~ta;
        break;
    }
    c->Gate[c->Count] = (TGate){op, a, b};
    c->Table[6 + c->Count] = t;
    return 6 + c->Count++;
}

static uint64_t Cofactor(uint64_t t, int k, int value) {
    unsigned shift = 1u << (5 - k);
    uint64_t bitSet = InputTable(k);
    uint64_t half = value ? (t & bitSet) : (t & ~bitSet);
    return value ? (half | half >> shift) : (half | half << shift);
}

/* Node computing t, splitting on the inputs in c->Order from position level on.  t is never constant here. */
static int Build(TCircuit *c, uint64_t t, int level) {
    int found = FindNode(c, t);
    if (found >= 0) return found;
    int inverse = FindNode(c, ~t);
    if (inverse >= 0) return Emit(c, OpNot, inverse, -1);
    if (level >= 6) Fail("no split left");
    int k = c->Order[level];
    uint64_t f0 = Cofactor(t, k, 0), f1 = Cofactor(t, k, 1), all = ~0ull;
    if (f0 == f1) return Build(c, f0, level + 1);
    if (f0 == 0 && f1 == all) return k;
    if (f0 == all && f1 == 0) return Emit(c, OpNot, k, -1);
    if (f0 == 0) return Emit(c, OpAnd, Build(c, f1, level + 1), k);
    if (f1 == 0) return Emit(c, OpAndNot, Build(c, f0, level + 1), k);
    if (f1 == all) return Emit(c, OpOr, Build(c, f0, level + 1), k);
    if (f0 == all) return Emit(c, OpNot, Emit(c, OpAndNot, k, Build(c, f1, level + 1)), -1);
    if ((f0 ^ f1) == all) return Emit(c, OpXor, Build(c, f0, level + 1), k);
    int n0 = Build(c, f0, level + 1);
    int g = Build(c, f0 ^ f1, level + 1);
    return Emit(c, OpXor, n0, Emit(c, OpAnd, g, k));
}

static uint64_t OutputTable(int box, int bit) {
    uint64_t t = 0;
    for (unsigned v = 0; v < 64; ++v)
        if ((Sbox(box, v) >> (3 - bit)) & 1u) t |= 1ull << v;
    return t;
}

static void BuildCircuit(TCircuit *c, int box, const int order[6], int outputs[4]) {
    c->Count = 0;
    for (int k = 0; k < 6; ++k) {
        c->Table[k] = InputTable(k);
        c->Order[k] = order[k];
    }
    for (int bit = 0; bit < 4; ++bit)
        outputs[bit] = Build(c, OutputTable(box, bit), 0);
}

/* Runs the gates on the 64 inputs one by one, independently of the tables kept while building. */
static void CheckCircuit(const TCircuit *c, int box, const int outputs[4]) {
    for (unsigned v = 0; v < 64; ++v) {
        int value[1024 + 6];
        for (int k = 0; k < 6; ++k)
            value[k] = (v >> (5 - k)) & 1u;
        for (int g = 0; g < c->Count; ++g) {
            int a = value[c->Gate[g].A], b = c->Gate[g].B >= 0 ? value[c->Gate[g].B] : 0;
            switch (c->Gate[g].Op) {
            case OpAnd:
                value[6 + g] = a & b;
                break;
            case OpAndNot:
                value[6 + g] = a & !b;
                break;
            case OpOr:
                value[6 + g] = a | b;
                break;
            case OpXor:
                value[6 + g] = a ^ b;
                break;
            default:
                value[6 + g] = !a;
                break;
            }
        }
        for (int bit = 0; bit < 4; ++bit)
            if (value[outputs[bit]] != (int)((Sbox(box, v) >> (3 - bit)) & 1u))
                Fail("bitsliced S-box disagrees with the S-box");
    }
}

static TCircuit Best, Trial;

/* KESTREL_SBOX_<n>(x, out): x holds the six input planes a1..a6 of S-box n, out[0..3] receive (by XOR) its four
 * output bits, most significant first. */
static void WriteCircuits(void) {
    for (int box = 0; box < 8; ++box) {
        int order[6], bestOutputs[4], outputs[4], bestCount = 1 << 30;
        for (int p = 0; p < 720; ++p) {
            int used[6] = {0}, rest = p;
            for (int i = 0; i < 6; ++i) {
                int pick = rest % (6 - i);
                rest /= 6 - i;
                for (int k = 0; k < 6; ++k)
                    if (!used[k] && pick-- == 0) {
                        order[i] = k;
                        used[k] = 1;
                        break;
                    }
            }
            BuildCircuit(&Trial, box, order, outputs);
            if (Trial.Count < bestCount) {
                bestCount = Trial.Count;
                Best = Trial;
                memcpy(bestOutputs, outputs, sizeof outputs);
            }
        }
        CheckCircuit(&Best, box, bestOutputs);
        printf("/* S%d: %d gates */\n", box + 1, Best.Count);
        printf("#define KESTREL_SBOX_%d(x, out) \\\n    do { \\\n", box + 1);
        for (int g = 0; g < Best.Count; ++g) {
            char a[16], b[16];
            int ia = Best.Gate[g].A, ib = Best.Gate[g].B;
            snprintf(a, sizeof a, ia < 6 ? "(x)[%d]" : "t%d", ia < 6 ? ia : ia - 6);
            if (ib >= 0) snprintf(b, sizeof b, ib < 6 ? "(x)[%d]" : "t%d", ib < 6 ? ib : ib - 6);
            switch (Best.Gate[g].Op) {
            case OpAnd:
                printf("        const TKestrelVec t%d = %s & %s; \\\n", g, a, b);
                break;
            case OpAndNot:
                printf("        const TKestrelVec t%d = %s & ~%s; \\\n", g, a, b);
                break;
            case OpOr:
                printf("        const TKestrelVec t%d = %s | %s; \\\n", g, a, b);
                break;
            case OpXor:
                printf("        const TKestrelVec t%d = %s ^ %s; \\\n", g, a, b);
                break;
            default:
                printf("        const TKestrelVec t%d = ~%s; \\\n", g, a);
                break;
            }
        }
        for (int bit = 0; bit < 4; ++bit) {
            int o = bestOutputs[bit];
            if (o < 6)
                printf("        (out)[%d] ^= (x)[%d]; \\\n", bit, o);
            else
                printf("        (out)[%d] ^= t%d; \\\n", bit, o - 6);
        }
        printf("    } while (0)\n\n");
    }
}

int main(void) {
    for (int i = 0; i < 8; ++i)
        for (int row = 0; row < 4; ++row) {
            unsigned seen = 0;
            for (int col = 0; col < 16; ++col)
                seen |= 1u << FipsS[i][row][col];
            if (seen != 0xffffu) Fail("an S-box row is not a permutation of 0..15");
        }

    for (int i = 0; i < 8; ++i)
        for (unsigned v = 0; v < 256; ++v)
            SP[i][v] = Rotl32(PermP((uint32_t)Sbox(i, v & 63u) << (28 - 4 * i)), 5);

    int fp[64];
    for (int b = 1; b <= 64; ++b)
        fp[FipsIP[b - 1] - 1] = b;
    for (int n = 0; n < 16; ++n)
        for (unsigned v = 0; v < 16; ++v) {
            IPT[n][v] = RotateHalves(PermuteBlock((uint64_t)v << (60 - 4 * n), FipsIP), 5);
            FPT[n][v] = PermuteBlock(RotateHalves((uint64_t)v << (60 - 4 * n), 27), fp);
        }

    uint64_t seed = 0x9e3779b97f4a7c15ull;
    for (int trial = 0; trial < 100000; ++trial) {
        uint32_t r = (uint32_t)NextRandom(&seed);
        uint64_t k48 = NextRandom(&seed) >> 16;
        uint32_t k0, k1;
        PackKey(k48, &k0, &k1);
        if (FastF(Rotl32(r, 5), k0, k1) != Rotl32(ReferenceF(r, k48), 5))
            Fail("fast round disagrees with the reference round");
        uint64_t x = NextRandom(&seed), ip = 0, back = 0;
        for (int n = 0; n < 16; ++n)
            ip |= IPT[n][(x >> (60 - 4 * n)) & 15u];
        if (ip != RotateHalves(PermuteBlock(x, FipsIP), 5)) Fail("IP tables disagree with IP");
        for (int n = 0; n < 16; ++n)
            back |= FPT[n][(ip >> (60 - 4 * n)) & 15u];
        if (back != x) Fail("FP tables are not the inverse of IP");
    }

    printf("/* Generated by desgen from the FIPS 46-3 tables; do not edit. */\n");
    printf("#ifndef KESTREL_TABLES_H\n#define KESTREL_TABLES_H\n#include <stdint.h>\n\n");
    printf("/* S-box i followed by P, rotated left by 5, for every byte value (bits 6 and 7 ignored). */\n");
    printf("static const uint32_t KestrelSP[8][256] __attribute__((aligned(64))) = {\n");
    for (int i = 0; i < 8; ++i) {
        printf("    {");
        for (int v = 0; v < 256; ++v)
            printf("%s0x%08xu,", v % 8 == 0 ? "\n        " : " ", SP[i][v]);
        printf("\n    },\n");
    }
    printf("};\n\n");
    printf("/* IP by nibbles of the block (nibble 0 = top of byte 0), giving rotated halves L<<32 | R. */\n");
    printf("static const uint64_t KestrelIP[16][16] __attribute__((aligned(64))) = {\n");
    for (int n = 0; n < 16; ++n) {
        printf("    {");
        for (int v = 0; v < 16; ++v)
            printf("%s0x%016llxull,", v % 4 == 0 ? "\n        " : " ", (unsigned long long)IPT[n][v]);
        printf("\n    },\n");
    }
    printf("};\n\n");
    printf("/* The inverse: FP by nibbles of the rotated pre-output R16<<32 | L16, giving the block. */\n");
    printf("static const uint64_t KestrelFP[16][16] __attribute__((aligned(64))) = {\n");
    for (int n = 0; n < 16; ++n) {
        printf("    {");
        for (int v = 0; v < 16; ++v)
            printf("%s0x%016llxull,", v % 4 == 0 ? "\n        " : " ", (unsigned long long)FPT[n][v]);
        printf("\n    },\n");
    }
    printf("};\n\n");

    /* Plane indices for the bitsliced path (all 0-based DES bit numbers). */
    printf("/* IP: output bit b comes from input bit KestrelIPIndex[b]. */\nstatic const uint8_t KestrelIPIndex[64] "
           "__attribute__((unused)) = {");
    for (int b = 0; b < 64; ++b)
        printf("%s%d,", b % 16 == 0 ? "\n    " : " ", FipsIP[b] - 1);
    printf("\n};\n\n/* FP: output bit b comes from pre-output (R16 L16) bit KestrelFPIndex[b]. */\n");
    printf("static const uint8_t KestrelFPIndex[64] __attribute__((unused)) = {");
    for (int b = 0; b < 64; ++b)
        printf("%s%d,", b % 16 == 0 ? "\n    " : " ", fp[b] - 1);
    printf("\n};\n\n/* E: expansion bit j comes from R bit KestrelEIndex[j]. */\nstatic const uint8_t "
           "KestrelEIndex[48] __attribute__((unused)) = {");
    for (int j = 0; j < 48; ++j)
        printf("%s%d,", j % 16 == 0 ? "\n    " : " ", FipsE[j] - 1);
    int pInverse[32];
    for (int b = 0; b < 32; ++b)
        pInverse[FipsP[b] - 1] = b;
    printf("\n};\n\n/* P: S-box output bit s lands in f bit KestrelPTarget[s]. */\nstatic const uint8_t "
           "KestrelPTarget[32] __attribute__((unused)) = {");
    for (int s = 0; s < 32; ++s)
        printf("%s%d,", s % 16 == 0 ? "\n    " : " ", pInverse[s]);
    printf("\n};\n\n");
    WriteCircuits();
    printf("#endif\n");
    return 0;
}
