/*
 * opensslcipher.h - the machinery shared by the cipher drivers built on OpenSSL's libcrypto (heron, osprey, plover,
 * merlin, avocet).
 *
 * Each driver is one source file that names its cipher (a TCipherParams), its information block and its known-answer
 * vectors, and exports the seven entry points of zeph.h by forwarding to the functions below.  All state of one keyed
 * cipher lives in a TWorkContext, plain bytes without pointers: the library's cipher context is set up inside each
 * buffer call and freed before it returns, so a work context the engine zeroes and frees leaks nothing.
 */
#ifndef VLTRA_DRIVERS_OPENSSLCIPHER_H
#define VLTRA_DRIVERS_OPENSSLCIPHER_H

#include <cstddef>
#include <cstdint>

#include <openssl/evp.h>

#include "vltra/zeph.h"

/* A test build of a driver (compile definition VLTRA_CORRUPT_KNOWN_ANSWER=1) carries one wrong bit in its first
 * expected ciphertext, so that its self test fails. */
#ifndef VLTRA_CORRUPT_KNOWN_ANSWER
#define VLTRA_CORRUPT_KNOWN_ANSWER 0
#endif

namespace vltra::zephossl {

inline constexpr uint8_t kKnownAnswerFlip = VLTRA_CORRUPT_KNOWN_ANSWER ? 0x01 : 0x00;

inline constexpr uint16_t kKeySize = 32;
inline constexpr uint16_t kInitDataSize = 16;
inline constexpr uint16_t kMaxKeystreamBlock = 64;

/* How the chaining register runs on.
 *  Cbc: the register is the last ciphertext block (16-byte blocks, BlockSize 16).
 *  CounterBigEndian128: AES-CTR; the register is the counter block of the next keystream block, a 128-bit big-endian
 *    number incremented per 16-byte block (SP 800-38A's standard incrementing function over the whole block).
 *  ChaChaCounter64: ChaCha20; the register is the 16-byte OpenSSL IV (32-bit little-endian block counter, then the
 *    96-bit nonce).  The first 8 bytes count as one 64-bit little-endian block counter, so when the 32-bit counter
 *    wraps the carry goes into the first nonce word (as in the original 64-bit-counter ChaCha). */
enum class TChainKind : uint8_t { Cbc, CounterBigEndian128, ChaChaCounter64 };

struct TCipherParams {
    const char *Name;              /* the library's algorithm name, e.g. "AES-256-CBC" */
    const EVP_CIPHER *(*Cipher)(); /* e.g. EVP_aes_256_cbc, used when the name cannot be fetched */
    TChainKind Kind;
    uint16_t CipherBlock; /* bytes of one cipher (or keystream) block: 16, or 64 for ChaCha20 */
};

/* One keyed cipher state.  Bytes only, so that it may sit at any address in the caller's memory. */
struct TWorkContext {
    uint8_t Key[kKeySize];
    uint8_t Chain[kInitDataSize];          /* CBC: last ciphertext block; stream: counter of the next block */
    uint8_t Keystream[kMaxKeystreamBlock]; /* stream: the keystream block in use */
    uint8_t KeystreamUsed;                 /* stream: bytes of Keystream already used; CipherBlock when none left */
};

inline constexpr uint32_t kContextSize = sizeof(TWorkContext);

/* The information block of a driver: BlockSize 16 and BlocksLinked 1 for CBC, 1 and 0 for the stream ciphers. */
constexpr TDriverInfo MakeDriverInfo(const char *description, const TCipherParams &cipher) {
    const bool cbc = cipher.Kind == TChainKind::Cbc;
    return TDriverInfo{sizeof(TDriverInfo),
                       description,
                       static_cast<uint16_t>(cbc ? cipher.CipherBlock : 1),
                       kKeySize,
                       static_cast<uint8_t>(cbc ? 1 : 0),
                       0,
                       kInitDataSize,
                       kContextSize};
}

/* A published known-answer vector.  The self test encrypts Plain in two calls (Split bytes, then the rest) and
 * compares with Cipher, then decrypts in place and compares with Plain. */
struct TKnownAnswer {
    const uint8_t *Key; /* 32 bytes */
    const uint8_t *Iv;  /* 16 bytes: CBC start value or initial counter block */
    const uint8_t *Plain;
    const uint8_t *Cipher;
    uint32_t Length;
    uint32_t Split; /* a whole number of blocks for CBC */
};

/* The cipher of this driver file (each driver defines it through VLTRA_ZEPH_DRIVER). */
const TCipherParams &DriverCipherParams();

/* Copies the first info->InfoBlockSize bytes (at most sizeof(TDriverInfo)) of the template, leaving InfoBlockSize
 * as the caller set it.  0, or 1 for a null pointer. */
uint32_t GetDriverInfo(const TDriverInfo &info, TDriverInfo *target);

/* Runs every vector through the buffer functions.  For CBC it also checks from the first block of each vector that
 * chaining runs on within a call and across calls.  0 passed, 1 failed. */
uint32_t SelfTest(const TCipherParams &cipher, const TKnownAnswer *vectors, size_t count);

/* Keys the context with exactly kKeySize bytes; in mode 0 first draws kInitDataSize random bytes into initData.
 * 0, or 2 (wrong key length, missing buffer or random source, or the cipher cannot be set up). */
uint32_t CreateWorkContext(const TCipherParams &cipher, void *context, const void *key, uint16_t keyLength,
                           uint16_t mode, void *initData, TRandomFunc rnd, void *passThrough);

/* Restarts the chaining with the same key; mode 0 draws new initialisation data first. */
void ResetWorkContext(const TCipherParams &cipher, void *context, uint16_t mode, void *initData, TRandomFunc rnd,
                      void *passThrough);

/* Overwrites the context with zeros; 0. */
uint32_t DestroyWorkContext(void *context);

/* Process count bytes (CBC: the whole blocks among them; the rest is left untouched).  Source and target may be
 * the same buffer.  DecryptBuffer first reloads the chaining register from initData when it is not null. */
void EncryptBuffer(const TCipherParams &cipher, void *context, const void *source, void *target, uint32_t count);
void DecryptBuffer(const TCipherParams &cipher, void *context, const void *source, void *target, uint32_t count,
                   const void *initData);

} // namespace vltra::zephossl

#define VLTRA_ZEPH_STR2(x) #x
#define VLTRA_ZEPH_STR(x) VLTRA_ZEPH_STR2(x)
#define VLTRA_ZEPH_EXPORT extern "C" __attribute__((visibility("default")))

/* Exports zeph_ordinal_1 .. zeph_ordinal_7 as aliases of PREFIX_GetDriverInfo ... PREFIX_DecryptBuffer. */
#define VLTRA_ZEPH_ORDINALS(PREFIX)                                                                                    \
    VLTRA_ZEPH_EXPORT uint32_t zeph_ordinal_1(TDriverInfo *)                                                           \
        __attribute__((alias(VLTRA_ZEPH_STR(PREFIX##_GetDriverInfo))));                                                \
    VLTRA_ZEPH_EXPORT uint32_t zeph_ordinal_2(void *) __attribute__((alias(VLTRA_ZEPH_STR(PREFIX##_SelfTest))));       \
    VLTRA_ZEPH_EXPORT uint32_t zeph_ordinal_3(void *, const void *, uint16_t, uint16_t, void *, TRandomFunc, void *)   \
        __attribute__((alias(VLTRA_ZEPH_STR(PREFIX##_CreateWorkContext))));                                            \
    VLTRA_ZEPH_EXPORT void zeph_ordinal_4(void *, uint16_t, void *, TRandomFunc, void *)                               \
        __attribute__((alias(VLTRA_ZEPH_STR(PREFIX##_ResetWorkContext))));                                             \
    VLTRA_ZEPH_EXPORT uint32_t zeph_ordinal_5(void *)                                                                  \
        __attribute__((alias(VLTRA_ZEPH_STR(PREFIX##_DestroyWorkContext))));                                           \
    VLTRA_ZEPH_EXPORT void zeph_ordinal_6(void *, const void *, void *, uint32_t)                                      \
        __attribute__((alias(VLTRA_ZEPH_STR(PREFIX##_EncryptBuffer))));                                                \
    VLTRA_ZEPH_EXPORT void zeph_ordinal_7(void *, const void *, void *, uint32_t, const void *)                        \
        __attribute__((alias(VLTRA_ZEPH_STR(PREFIX##_DecryptBuffer))))

/* Defines the seven entry points PREFIX_GetDriverInfo ... PREFIX_DecryptBuffer over CIPHER, INFO and VECTORS, and the
 * ordinal aliases. */
#define VLTRA_ZEPH_DRIVER(PREFIX, CIPHER, INFO, VECTORS)                                                               \
    const vltra::zephossl::TCipherParams &vltra::zephossl::DriverCipherParams() {                                      \
        return CIPHER;                                                                                                 \
    }                                                                                                                  \
    VLTRA_ZEPH_EXPORT uint32_t PREFIX##_GetDriverInfo(TDriverInfo *info) {                                             \
        return vltra::zephossl::GetDriverInfo(INFO, info);                                                             \
    }                                                                                                                  \
    VLTRA_ZEPH_EXPORT uint32_t PREFIX##_SelfTest(void *) {                                                             \
        return vltra::zephossl::SelfTest(CIPHER, VECTORS, sizeof(VECTORS) / sizeof(VECTORS[0]));                       \
    }                                                                                                                  \
    VLTRA_ZEPH_EXPORT uint32_t PREFIX##_CreateWorkContext(void *context, const void *key, uint16_t keyLength,          \
                                                          uint16_t mode, void *initData, TRandomFunc rnd,              \
                                                          void *passThrough) {                                         \
        return vltra::zephossl::CreateWorkContext(CIPHER, context, key, keyLength, mode, initData, rnd, passThrough);  \
    }                                                                                                                  \
    VLTRA_ZEPH_EXPORT void PREFIX##_ResetWorkContext(void *context, uint16_t mode, void *initData, TRandomFunc rnd,    \
                                                     void *passThrough) {                                              \
        vltra::zephossl::ResetWorkContext(CIPHER, context, mode, initData, rnd, passThrough);                          \
    }                                                                                                                  \
    VLTRA_ZEPH_EXPORT uint32_t PREFIX##_DestroyWorkContext(void *context) {                                            \
        return vltra::zephossl::DestroyWorkContext(context);                                                           \
    }                                                                                                                  \
    VLTRA_ZEPH_EXPORT void PREFIX##_EncryptBuffer(void *context, const void *source, void *target, uint32_t count) {   \
        vltra::zephossl::EncryptBuffer(CIPHER, context, source, target, count);                                        \
    }                                                                                                                  \
    VLTRA_ZEPH_EXPORT void PREFIX##_DecryptBuffer(void *context, const void *source, void *target, uint32_t count,     \
                                                  const void *initData) {                                              \
        vltra::zephossl::DecryptBuffer(CIPHER, context, source, target, count, initData);                              \
    }                                                                                                                  \
    VLTRA_ZEPH_ORDINALS(PREFIX)

#endif /* VLTRA_DRIVERS_OPENSSLCIPHER_H */
