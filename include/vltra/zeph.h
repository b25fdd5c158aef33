/*
 * zeph.h - the cipher-driver ("ZEPH driver") interface.
 *
 * A driver is a shared library (file extension ".zph") that exports seven
 * entry points.  ELF has no export ordinals, so every entry point is exported
 * under its own name and under the name "zeph_ordinal_<n>" (n = 1 .. 7); the
 * engine binds by the ordinal names only.
 *
 * Contract every driver honours:
 *  - all state of one keyed cipher lives in the caller-owned work context of
 *    ContextSize bytes; the context holds no pointers to memory of the
 *    driver's own, because the engine frees it (after zeroing) without ever
 *    calling DestroyWorkContext;
 *  - buffers are whole numbers of BlockSize bytes, source and target may be
 *    the same buffer, and the chaining register runs on from call to call;
 *  - CreateWorkContext in encryption mode (0) first draws InitDataSize random
 *    bytes into the initialisation-data buffer through the TRandomFunc, in
 *    decryption mode (any other value) it uses the buffer as given; in both it
 *    then loads the buffer into the chaining register;
 *  - SelfTest runs a known-answer test that does not depend on any caller key.
 */
#ifndef VLTRA_ZEPH_H
#define VLTRA_ZEPH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)
/* The information block.  Callers set InfoBlockSize to the number of bytes
 * they want filled, which is sizeof(TDriverInfo); a driver with a longer block
 * of its own copies only that many bytes and leaves InfoBlockSize unchanged. */
typedef struct TDriverInfo {
    uint16_t InfoBlockSize;
    const char *Description; /* zero-terminated title, owned by the driver */
    uint16_t BlockSize;      /* cipher block in bytes, at least 1 */
    uint16_t KeySize;        /* key bytes expected when HashesKey is 0 */
    uint8_t BlocksLinked;    /* 1 for chained blocks (CBC); informational */
    uint8_t HashesKey;       /* 1: accepts key material of any length */
    uint16_t InitDataSize;   /* chaining start value in bytes */
    uint32_t ContextSize;    /* work-context bytes the caller provides */
} TDriverInfo;
#pragma pack(pop)

/* Results of CreateWorkContext. */
#define ZEPH_OK 0
#define ZEPH_KEY_SETUP_FAILED 2
#define ZEPH_WEAK_KEY 3

/* Modes of CreateWorkContext and ResetWorkContext. */
#define ZEPH_MODE_ENCRYPT 0
#define ZEPH_MODE_DECRYPT 1

/* Fills count bytes at buffer with random data.  The optional third argument
 * is whatever the caller handed the driver as its pass-through value; the
 * engine's callback ignores it. */
typedef void (*TRandomFunc)(void *buffer, uint32_t count, void *passThrough);

/* ordinal 1: 0 success, 1 error */
typedef uint32_t (*TGetDriverInfoFunc)(TDriverInfo *info);
/* ordinal 2: 0 passed, 1 failed; context is ContextSize bytes of scratch memory */
typedef uint32_t (*TSelfTestFunc)(void *context);
/* ordinal 3: 0 success, 2 key setup failed, 3 weak key; passThrough is handed to rnd */
typedef uint32_t (*TCreateWorkContextFunc)(void *context, const void *key, uint16_t keyLength, uint16_t mode,
                                           void *initData, TRandomFunc rnd, void *passThrough);
/* ordinal 4 */
typedef void (*TResetWorkContextFunc)(void *context, uint16_t mode, void *initData, TRandomFunc rnd, void *passThrough);
/* ordinal 5: returns 0 */
typedef uint32_t (*TDestroyWorkContextFunc)(void *context);
/* ordinal 6: count is a whole number of blocks; source may equal target */
typedef void (*TEncryptBufferFunc)(void *context, const void *source, void *target, uint32_t count);
/* ordinal 7: reloads the chaining register from initData first when it is not null */
typedef void (*TDecryptBufferFunc)(void *context, const void *source, void *target, uint32_t count,
                                   const void *initData);

#define ZEPH_ORDINAL_NAME(n) "zeph_ordinal_" #n
#define ZEPH_ORDINAL_COUNT 7

#ifdef __cplusplus
}
#endif

#endif /* VLTRA_ZEPH_H */
