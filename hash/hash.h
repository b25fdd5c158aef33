/* hash: SHA-1 (FIPS 180-1) and MD5 (RFC 1321) in init/update/final form, plus a version query.
 *
 * A context is an opaque buffer owned by the caller: reserve SHA1_CONTEXT_SIZE bytes for SHA-1 and MD5_CONTEXT_SIZE
 * bytes for MD5, at any address (8-byte alignment, e.g. alignas(8), is a little faster). A computation runs init,
 * any number of updates, final, on one thread; final writes the digest (20 or 16 bytes) and leaves the context
 * wiped. */
#ifndef VLTRA_HASH_H
#define VLTRA_HASH_H

#include <stdint.h>

#define SHA1_CONTEXT_SIZE 350
#define MD5_CONTEXT_SIZE 88
#define SHA1_DIGEST_SIZE 20
#define MD5_DIGEST_SIZE 16

#ifdef __cplusplus
extern "C" {
#endif

/* Starts a SHA-1 computation in ctx. */
void SHA1_init(void *ctx);
/* Hashes len more bytes at data (data may be NULL when len is 0). */
void SHA1_update(void *ctx, const void *data, uint32_t len);
/* Writes the 20-byte digest to digest (the digest pointer first, the context second). */
void SHA1_final(void *digest, void *ctx);

/* Starts an MD5 computation in ctx. */
void MD5_init(void *ctx);
/* Hashes len more bytes at data (data may be NULL when len is 0). */
void MD5_update(void *ctx, const void *data, uint32_t len);
/* Writes the 16-byte digest to digest. */
void MD5_final(void *digest, void *ctx);

/* The library's version: low 16 bits the major number, high 16 bits the minor number. */
uint32_t GetHashVer(void);

#ifdef __cplusplus
}
#endif

#endif
