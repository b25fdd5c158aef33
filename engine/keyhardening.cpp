/*
 * Computes Argon2id derivations and keeps their results in a small per-context cache. Both ways
 * in, the free function and the context's Derive, check the parameter bounds and pointers
 * themselves and end in one helper, which runs under a process-wide lock and keeps the counters
 * that HardeningStats reads. Create must have succeeded before a context is used, since it maps
 * the page-aligned block holding the cache, its HMAC key and the salt. Derive holds the context's
 * own lock first and takes the process-wide one inside it, so code added here must keep that
 * order.
 */
#include "engine/keyhardening.h"

#include "engine/randompool.h"
#include "platform/byteorder.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string.h>

namespace {

std::mutex DerivationLock; // one derivation at a time: each may take hundreds of MiB
std::atomic<uint64_t> DerivationCount{0};
std::atomic<uint32_t> Running{0}, MostRunning{0};

constexpr size_t CacheEntries = 32;

uint32_t Argon2id(const void *password, uint16_t passwordLength, const uint8_t salt[HardeningSaltSize],
                  const THardeningParams &params, uint8_t derived[DerivedPasswordSize]) {
    std::lock_guard<std::mutex> turn(DerivationLock);
    const uint32_t now = ++Running;
    // Raises MostRunning to now unless it is already as high. A failed exchange reloads most, so
    // the loop ends once the value is stored or another thread has stored one at least as large.
    for (uint32_t most = MostRunning.load(); now > most && !MostRunning.compare_exchange_weak(most, now);) {
    }
    // Counted before the run, so a derivation that fails counts too, while the retry with one
    // thread below does not count again.
    ++DerivationCount;
    static uint8_t none = 0;
    argon2_context context{};
    context.out = derived;
    context.outlen = DerivedPasswordSize;
    // An empty password may come with a null pointer; Argon2 then gets the address of a real byte
    // with length 0.
    context.pwd = passwordLength ? const_cast<uint8_t *>(static_cast<const uint8_t *>(password)) : &none;
    context.pwdlen = passwordLength;
    context.salt = const_cast<uint8_t *>(salt);
    context.saltlen = HardeningSaltSize;
    context.t_cost = params.Passes;
    context.m_cost = params.MemoryKiB;
    context.lanes = params.Lanes;
    context.threads = params.Lanes;
    context.version = ARGON2_VERSION_13;
    context.flags = ARGON2_DEFAULT_FLAGS;
    int result = argon2id_ctx(&context);
    if (result == ARGON2_THREAD_FAIL) {
        // The result does not depend on the threads: one is enough.
        context.threads = 1;
        result = argon2id_ctx(&context);
    }
    --Running;
    if (result == ARGON2_OK) return CRYPTFILE_OK;
    // A failed run leaves zeros in derived, never partial output.
    explicit_bzero(derived, DerivedPasswordSize);
    return result == ARGON2_MEMORY_ALLOCATION_ERROR ? CRYPTFILE_ERR_OUT_OF_MEMORY : CRYPTFILE_ERR_INTERNAL;
}

// Fixed little-endian layout of memory, passes and lanes, which Derive feeds into the cache Id:
// different parameters give different bytes.
void StoreParams(uint8_t out[12], const THardeningParams &params) {
    platform::StoreLE32(out, params.MemoryKiB);
    platform::StoreLE32(out + 4, params.Passes);
    platform::StoreLE32(out + 8, params.Lanes);
}

} // namespace

// Lanes is bounded before it is multiplied, so 8 * Lanes is at most 128 and cannot wrap. The cost
// limit is 262144 * 8 * 4 = 8388608, which binds tighter than the single limits together: 1048576
// KiB allows at most 8 passes, and 16 passes allow at most 524288 KiB.
bool HardeningParamsAllowed(const THardeningParams &p) {
    return p.Lanes >= 1 && p.Lanes <= MaxHardeningLanes && p.Passes >= 1 && p.Passes <= MaxHardeningPasses &&
           p.MemoryKiB >= 8 * p.Lanes && p.MemoryKiB <= MaxHardeningMemoryKiB &&
           uint64_t(p.MemoryKiB) * p.Passes <= MaxHardeningCost;
}

uint32_t DeriveHardenedPassword(const void *password, uint16_t passwordLength, const uint8_t salt[HardeningSaltSize],
                                const THardeningParams &params, uint8_t derived[DerivedPasswordSize]) {
    if (!HardeningParamsAllowed(params)) return CRYPTFILE_ERR_HARDENING_BOUNDS;
    if (!derived || !salt || (!password && passwordLength > 0)) return CRYPTFILE_ERR_INTERNAL;
    return Argon2id(password, passwordLength, salt, params, derived);
}

THardeningStats HardeningStats() {
    return {DerivationCount.load(), MostRunning.load()};
}

// Each byte becomes a backslash and two digits, high half first: 0x4F gives \4F, and 32 bytes give
// 96 characters.
std::string DerivedPasswordText(const uint8_t derived[DerivedPasswordSize]) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(3 * DerivedPasswordSize);
    for (size_t i = 0; i < DerivedPasswordSize; ++i) {
        text += '\\';
        text += digits[derived[i] >> 4];
        text += digits[derived[i] & 15];
    }
    return text;
}

// Everything secret of a context, in memory of its own that is locked where the system allows it and kept out of
// core files.  An entry's Id is an HMAC under the context's random key of the password, the salt and the
// parameters, so that the cache holds no plain digest of a password.
struct TCryptHardening::TSecrets {
    struct TEntry {
        uint8_t Id[32];
        uint8_t Derived[DerivedPasswordSize];
        bool Used;
    };
    uint8_t Key[32];
    uint8_t Salt[HardeningSaltSize];
    TEntry Entries[CacheEntries];
    size_t Next; // the entry a new derivation replaces once all are used
};

uint32_t TCryptHardening::Create(const THardeningParams &params, TCryptHardening *&hardening) {
    hardening = nullptr;
    if (!HardeningParamsAllowed(params)) return CRYPTFILE_ERR_HARDENING_BOUNDS;
    if (!EnsureRandomPool()) return CRYPTFILE_ERR_INTERNAL;
    auto *made = new (std::nothrow) TCryptHardening;
    if (!made) return CRYPTFILE_ERR_OUT_OF_MEMORY;
    const long page = sysconf(_SC_PAGESIZE);
    const size_t pageSize = page > 0 ? size_t(page) : 4096;
    // Rounds up to whole pages, so that locking, wiping and unmapping all cover the same range:
    // with 4096-byte pages, 5000 bytes would become 8192.
    made->secretsSize = (sizeof(TSecrets) + pageSize - 1) / pageSize * pageSize;
    void *memory = mmap(nullptr, made->secretsSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        // secrets is still null here, so the destructor returns without unmapping anything.
        delete made;
        return CRYPTFILE_ERR_OUT_OF_MEMORY;
    }
    made->locked = mlock(memory, made->secretsSize) == 0;
    madvise(memory, made->secretsSize, MADV_DONTDUMP);
    made->secrets = new (memory) TSecrets{};
    made->params = params;
    FillRandom(made->secrets->Key, sizeof made->secrets->Key);
    FillRandom(made->secrets->Salt, sizeof made->secrets->Salt);
    hardening = made;
    return CRYPTFILE_OK;
}

TCryptHardening::~TCryptHardening() {
    if (!secrets) return;
    // Wiped while still locked: after munlock the pages could be swapped out with the secrets in
    // them.
    explicit_bzero(static_cast<void *>(secrets), secretsSize);
    if (locked) munlock(secrets, secretsSize);
    munmap(secrets, secretsSize);
}

const uint8_t *TCryptHardening::Salt() const {
    return secrets->Salt;
}

// Looks the request up by its HMAC Id and derives only on a miss. Cache hits on this context also
// wait while another thread derives. On failure the caller's derived is left untouched, because
// Argon2id writes into the cache entry.
uint32_t TCryptHardening::Derive(const void *password, uint16_t passwordLength, const uint8_t salt[HardeningSaltSize],
                                 const THardeningParams &wanted, uint8_t derived[DerivedPasswordSize]) {
    if (!HardeningParamsAllowed(wanted)) return CRYPTFILE_ERR_HARDENING_BOUNDS;
    if (!derived || !salt || (!password && passwordLength > 0)) return CRYPTFILE_ERR_INTERNAL;
    // Held through a derivation: a second worker asking for the same one waits for it instead of repeating it.
    std::lock_guard<std::mutex> guard(lock);
    uint8_t id[32];
    uint8_t tail[HardeningSaltSize + 12];
    std::memcpy(tail, salt, HardeningSaltSize);
    StoreParams(tail + HardeningSaltSize, wanted);
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX *ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
    char digest[] = "SHA256";
    const OSSL_PARAM macParams[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
    size_t idLength = 0;
    // The password's length goes into the HMAC ahead of its bytes, low byte first: 300 gives 2C
    // 01.
    const uint8_t lengthBytes[2] = {static_cast<uint8_t>(passwordLength), static_cast<uint8_t>(passwordLength >> 8)};
    bool ok =
        ctx && EVP_MAC_init(ctx, secrets->Key, sizeof secrets->Key, macParams) && EVP_MAC_update(ctx, lengthBytes, 2) &&
        (passwordLength == 0 || EVP_MAC_update(ctx, static_cast<const uint8_t *>(password), passwordLength)) &&
        EVP_MAC_update(ctx, tail, sizeof tail) && EVP_MAC_final(ctx, id, &idLength, sizeof id) && idLength == sizeof id;
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    if (!ok) return CRYPTFILE_ERR_OUT_OF_MEMORY;
    for (TSecrets::TEntry &entry : secrets->Entries) {
        // Used is tested first because an unused entry holds a zeroed Id, not a computed one.
        // CRYPTO_memcmp takes the same time wherever the Ids differ.
        if (entry.Used && CRYPTO_memcmp(entry.Id, id, sizeof id) == 0) {
            std::memcpy(derived, entry.Derived, DerivedPasswordSize);
            explicit_bzero(id, sizeof id);
            return CRYPTFILE_OK;
        }
    }
    // Entries are replaced in the order they were filled, 31 being followed by 0; a hit does not
    // move Next, so a frequently used entry is replaced in its turn like the others.
    TSecrets::TEntry &entry = secrets->Entries[secrets->Next];
    const uint32_t code = Argon2id(password, passwordLength, salt, wanted, entry.Derived);
    if (code == CRYPTFILE_OK) {
        std::memcpy(entry.Id, id, sizeof id);
        entry.Used = true;
        secrets->Next = (secrets->Next + 1) % CacheEntries;
        std::memcpy(derived, entry.Derived, DerivedPasswordSize);
    } else {
        // The failed run has already overwritten the old Derived, so the old Id must go with it,
        // or a later lookup would match it and return zeros. Next stays put, and the next miss
        // uses this entry again.
        explicit_bzero(&entry, sizeof entry);
    }
    explicit_bzero(id, sizeof id);
    return code;
}
