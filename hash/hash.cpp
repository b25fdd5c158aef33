// SHA-1 and MD5 over libmd, behind the program's fixed context sizes.
#include "hash/hash.h"

#include <md5.h>
#include <sha1.h>
#include <string.h>

static_assert(sizeof(SHA1_CTX) <= SHA1_CONTEXT_SIZE, "SHA-1 context larger than callers reserve");
static_assert(sizeof(MD5_CTX) <= MD5_CONTEXT_SIZE, "MD5 context larger than callers reserve");
static_assert(alignof(SHA1_CTX) <= 8 && alignof(MD5_CTX) <= 8, "contexts need more than 8-byte alignment");

namespace {
constexpr uint32_t HashMajor = 1;
constexpr uint32_t HashMinor = 0;
} // namespace

extern "C" {

void SHA1_init(void *ctx) {
    SHA1Init(static_cast<SHA1_CTX *>(ctx));
}

void SHA1_update(void *ctx, const void *data, uint32_t len) {
    if (len != 0) SHA1Update(static_cast<SHA1_CTX *>(ctx), static_cast<const uint8_t *>(data), len);
}

void SHA1_final(void *digest, void *ctx) {
    SHA1Final(static_cast<uint8_t *>(digest), static_cast<SHA1_CTX *>(ctx));
    explicit_bzero(ctx, sizeof(SHA1_CTX));
}

void MD5_init(void *ctx) {
    MD5Init(static_cast<MD5_CTX *>(ctx));
}

void MD5_update(void *ctx, const void *data, uint32_t len) {
    if (len != 0) MD5Update(static_cast<MD5_CTX *>(ctx), static_cast<const uint8_t *>(data), len);
}

void MD5_final(void *digest, void *ctx) {
    MD5Final(static_cast<uint8_t *>(digest), static_cast<MD5_CTX *>(ctx));
    explicit_bzero(ctx, sizeof(MD5_CTX));
}

uint32_t GetHashVer(void) {
    return HashMajor | (HashMinor << 16);
}
}
