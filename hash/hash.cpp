// SHA-1 and MD5 over libmd, behind the program's fixed context sizes.
#include "hash/hash.h"

#include <cstdint>
#include <md5.h>
#include <sha1.h>
#include <string.h>

static_assert(sizeof(SHA1_CTX) <= SHA1_CONTEXT_SIZE, "SHA-1 context larger than callers reserve");
static_assert(sizeof(MD5_CTX) <= MD5_CONTEXT_SIZE, "MD5 context larger than callers reserve");

namespace {

constexpr uint32_t HashMajor = 1;
constexpr uint32_t HashMinor = 0;

// Runs f on the caller's context. Callers owe no alignment: a context at an odd address is worked on in an aligned
// copy that is wiped afterwards.
template <typename Ctx, typename F> void WithContext(void *ctx, F f) {
    if (reinterpret_cast<uintptr_t>(ctx) % alignof(Ctx) == 0) {
        f(static_cast<Ctx *>(ctx));
        return;
    }
    Ctx local;
    memcpy(&local, ctx, sizeof local);
    f(&local);
    memcpy(ctx, &local, sizeof local);
    explicit_bzero(&local, sizeof local);
}

} // namespace

extern "C" {

void SHA1_init(void *ctx) {
    WithContext<SHA1_CTX>(ctx, [](SHA1_CTX *c) { SHA1Init(c); });
}

void SHA1_update(void *ctx, const void *data, uint32_t len) {
    if (len == 0) return;
    WithContext<SHA1_CTX>(ctx, [&](SHA1_CTX *c) { SHA1Update(c, static_cast<const uint8_t *>(data), len); });
}

void SHA1_final(void *digest, void *ctx) {
    WithContext<SHA1_CTX>(ctx, [&](SHA1_CTX *c) { SHA1Final(static_cast<uint8_t *>(digest), c); });
    explicit_bzero(ctx, sizeof(SHA1_CTX));
}

void MD5_init(void *ctx) {
    WithContext<MD5_CTX>(ctx, [](MD5_CTX *c) { MD5Init(c); });
}

void MD5_update(void *ctx, const void *data, uint32_t len) {
    if (len == 0) return;
    WithContext<MD5_CTX>(ctx, [&](MD5_CTX *c) { MD5Update(c, static_cast<const uint8_t *>(data), len); });
}

void MD5_final(void *digest, void *ctx) {
    WithContext<MD5_CTX>(ctx, [&](MD5_CTX *c) { MD5Final(static_cast<uint8_t *>(digest), c); });
    explicit_bzero(ctx, sizeof(MD5_CTX));
}

uint32_t GetHashVer(void) {
    return HashMajor | (HashMinor << 16);
}
}
