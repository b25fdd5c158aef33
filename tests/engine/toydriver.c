/* A toy cipher driver for the engine's tests: a byte-wise keyed substitution in CBC over BlockSize-byte blocks.
 * Not a cipher anyone should use; it honours the driver interface so the engine can be tested without kestrel.
 * Variants are chosen at compile time:
 *   TOY_BLOCK=n          block and init-data size (default 8)
 *   TOY_HASHES_KEY       HashesKey 1 (takes key material of any length)
 *   TOY_CREATE_RESULT=n  CreateWorkContext returns n after setting up the state (2 key failure, 3 weak key)
 *   TOY_NO_ORDINAL_7     ordinal 7 is not exported
 *   TOY_SELFTEST_FAILS   the self test reports failure
 *   TOY_INFO_FAILS       GetDriverInfo reports failure
 *   TOY_BLOCK_ZERO       reports BlockSize 0
 * Every variant keeps an information block longer than TDriverInfo and copies only as many bytes as it is asked for.
 * toy_LastKey exposes the key bytes of the latest CreateWorkContext call, so tests can see what the engine passed. */
#include "vltra/zeph.h"

#include <string.h>

#ifndef TOY_BLOCK
#define TOY_BLOCK 8
#endif
#ifndef TOY_CREATE_RESULT
#define TOY_CREATE_RESULT 0
#endif
#define TOY_KEY 16

#define EXPORT __attribute__((visibility("default")))

typedef struct {
    uint8_t Key[2 * TOY_BLOCK];
    uint8_t Chain[TOY_BLOCK];
} TToyContext;

#pragma pack(push, 1)
typedef struct {
    TDriverInfo Info;
    uint8_t Extra[8];
} TToyInfoBlock;
#pragma pack(pop)

static const TToyInfoBlock toyInfo = {{sizeof(TDriverInfo), "Toy test driver",
#ifdef TOY_BLOCK_ZERO
                                       0,
#else
                                       TOY_BLOCK,
#endif
                                       TOY_KEY, 1,
#ifdef TOY_HASHES_KEY
                                       1,
#else
                                       0,
#endif
                                       TOY_BLOCK, sizeof(TToyContext)},
                                      {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}};

static uint8_t lastKey[70000];
static uint32_t lastKeyLength;

EXPORT uint32_t toy_LastKey(uint8_t *target, uint32_t room) {
    uint32_t n = lastKeyLength < room ? lastKeyLength : room;
    memcpy(target, lastKey, n);
    return lastKeyLength;
}

static void EncryptBlock(const TToyContext *ctx, const uint8_t *in, uint8_t *out) {
    for (int j = 0; j < TOY_BLOCK; ++j)
        out[j] = (uint8_t)((uint8_t)(in[j] ^ ctx->Key[j]) + ctx->Key[TOY_BLOCK + j] + j);
}

static void DecryptBlock(const TToyContext *ctx, const uint8_t *in, uint8_t *out) {
    for (int j = 0; j < TOY_BLOCK; ++j)
        out[j] = (uint8_t)((uint8_t)(in[j] - ctx->Key[TOY_BLOCK + j] - j) ^ ctx->Key[j]);
}

EXPORT uint32_t zeph_ordinal_1(TDriverInfo *info) {
    uint16_t want = info->InfoBlockSize;
    if (want > sizeof toyInfo) want = sizeof toyInfo;
    memcpy((uint8_t *)info + 2, (const uint8_t *)&toyInfo + 2, want > 2 ? want - 2u : 0u);
#ifdef TOY_INFO_FAILS
    return 1;
#else
    return 0;
#endif
}

static uint32_t ToyCreate(void *context, const void *key, uint16_t keyLength, uint16_t mode, void *initData,
                          TRandomFunc rnd, void *passThrough);
static void ToyEncrypt(void *context, const void *source, void *target, uint32_t count);
static void ToyDecrypt(void *context, const void *source, void *target, uint32_t count, const void *initData);

EXPORT uint32_t zeph_ordinal_2(void *context) {
    static const uint8_t key[TOY_KEY] = "selftest-key-16";
    uint8_t iv[TOY_BLOCK] = {0};
    uint8_t plain[4 * TOY_BLOCK], cipher[4 * TOY_BLOCK], back[4 * TOY_BLOCK];
    for (unsigned i = 0; i < sizeof plain; ++i)
        plain[i] = (uint8_t)(i * 7 + 1);
    ToyCreate(context, key, TOY_KEY, 1, iv, 0, 0);
    ToyEncrypt(context, plain, cipher, sizeof plain);
    ToyCreate(context, key, TOY_KEY, 1, iv, 0, 0);
    ToyDecrypt(context, cipher, back, sizeof back, 0);
    memset(context, 0, sizeof(TToyContext));
#ifdef TOY_SELFTEST_FAILS
    return 1;
#else
    return memcmp(plain, back, sizeof plain) == 0 && memcmp(plain, cipher, sizeof plain) != 0 ? 0 : 1;
#endif
}

static uint32_t ToyCreate(void *context, const void *key, uint16_t keyLength, uint16_t mode, void *initData,
                          TRandomFunc rnd, void *passThrough) {
    TToyContext *ctx = (TToyContext *)context;
    const uint8_t *k = (const uint8_t *)key;
    memcpy(lastKey, key, keyLength);
    lastKeyLength = keyLength;
    memset(ctx->Key, 0, sizeof ctx->Key);
    for (uint32_t i = 0; i < keyLength; ++i)
        ctx->Key[i % sizeof ctx->Key] ^= (uint8_t)(k[i] + i / sizeof ctx->Key);
    if (mode == ZEPH_MODE_ENCRYPT) rnd(initData, TOY_BLOCK, passThrough);
    memcpy(ctx->Chain, initData, TOY_BLOCK);
    return TOY_CREATE_RESULT;
}

EXPORT void zeph_ordinal_4(void *context, uint16_t mode, void *initData, TRandomFunc rnd, void *passThrough) {
    TToyContext *ctx = (TToyContext *)context;
    if (mode == ZEPH_MODE_ENCRYPT) rnd(initData, TOY_BLOCK, passThrough);
    memcpy(ctx->Chain, initData, TOY_BLOCK);
}

EXPORT uint32_t zeph_ordinal_5(void *context) {
    memset(context, 0, sizeof(TToyContext));
    return 0;
}

static void ToyEncrypt(void *context, const void *source, void *target, uint32_t count) {
    TToyContext *ctx = (TToyContext *)context;
    const uint8_t *in = (const uint8_t *)source;
    uint8_t *out = (uint8_t *)target;
    uint8_t block[TOY_BLOCK];
    for (uint32_t off = 0; off + TOY_BLOCK <= count; off += TOY_BLOCK) {
        for (int j = 0; j < TOY_BLOCK; ++j)
            block[j] = in[off + j] ^ ctx->Chain[j];
        EncryptBlock(ctx, block, ctx->Chain);
        memcpy(out + off, ctx->Chain, TOY_BLOCK);
    }
}

static void ToyDecrypt(void *context, const void *source, void *target, uint32_t count, const void *initData) {
    TToyContext *ctx = (TToyContext *)context;
    const uint8_t *in = (const uint8_t *)source;
    uint8_t *out = (uint8_t *)target;
    uint8_t cipher[TOY_BLOCK];
    if (initData) memcpy(ctx->Chain, initData, TOY_BLOCK);
    for (uint32_t off = 0; off + TOY_BLOCK <= count; off += TOY_BLOCK) {
        memcpy(cipher, in + off, TOY_BLOCK);
        DecryptBlock(ctx, cipher, out + off);
        for (int j = 0; j < TOY_BLOCK; ++j)
            out[off + j] ^= ctx->Chain[j];
        memcpy(ctx->Chain, cipher, TOY_BLOCK);
    }
}

EXPORT uint32_t zeph_ordinal_3(void *context, const void *key, uint16_t keyLength, uint16_t mode, void *initData,
                               TRandomFunc rnd, void *passThrough) {
    return ToyCreate(context, key, keyLength, mode, initData, rnd, passThrough);
}

EXPORT void zeph_ordinal_6(void *context, const void *source, void *target, uint32_t count) {
    ToyEncrypt(context, source, target, count);
}

#ifndef TOY_NO_ORDINAL_7
EXPORT void zeph_ordinal_7(void *context, const void *source, void *target, uint32_t count, const void *initData) {
    ToyDecrypt(context, source, target, count, initData);
}
#endif
