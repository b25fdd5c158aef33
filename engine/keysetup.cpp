// Key setup: the key check stored in every header and the key a driver is given.
#include "engine/engine.h"

#include "hash/hash.h"
#include "platform/byteorder.h"

#include <cstring>
#include <new>
#include <string.h>

namespace {

constexpr uint32_t Sha1Size = 20;

// MD5 over salt || password, without building the material in one piece.
void Md5SaltPassword(const uint8_t salt[SaltSize], const void *password, uint16_t passwordLength, uint8_t digest[16]) {
    alignas(8) uint8_t ctx[MD5_CONTEXT_SIZE];
    MD5_init(ctx);
    MD5_update(ctx, salt, SaltSize);
    // With length 0 the password pointer is not used, so it may be null.
    if (passwordLength > 0) MD5_update(ctx, password, passwordLength);
    MD5_final(digest, ctx);
    explicit_bzero(ctx, sizeof ctx);
}

} // namespace

// Example: digest words 1, 2, 4 and 8 fold to 15, while two equal words cancel out.
uint32_t FoldDigest(const uint8_t digest[16]) {
    uint32_t fold = 0;
    for (int word = 0; word < 4; ++word)
        fold ^= platform::LoadLE32(digest + 4 * word);
    return fold;
}

uint32_t ComputeKeyCheck(const uint8_t salt[SaltSize], const void *password, uint16_t passwordLength) {
    uint8_t digest[16];
    Md5SaltPassword(salt, password, passwordLength, digest);
    uint32_t check = FoldDigest(digest);
    explicit_bzero(digest, sizeof digest);
    return check;
}

bool ExpandKey(const void *material, uint32_t materialLength, void *output, uint16_t outputLength) {
    if (materialLength == 0 || outputLength == 0) return true;
    // The chain appends every full digest, so m + L bytes always suffice (at most L / 20 digests are appended).
    const size_t workSize = size_t(materialLength) + outputLength;
    uint8_t *work = new (std::nothrow) uint8_t[workSize];
    if (!work) return false;
    std::memcpy(work, material, materialLength);
    auto *out = static_cast<uint8_t *>(output);
    size_t used = materialLength;
    uint32_t position = 0;
    uint8_t digest[Sha1Size];
    alignas(8) uint8_t ctx[SHA1_CONTEXT_SIZE];
    // With 19 bytes of material and 32 of output, the first round writes out[0..19] and grows the
    // work to 39 bytes; the second writes out[20..31] and XORs digest[12..19] into out[0..7]. Each
    // round hashes the whole chain from its start.
    for (;;) {
        SHA1_init(ctx);
        SHA1_update(ctx, work, static_cast<uint32_t>(used));
        SHA1_final(digest, ctx);
        const uint32_t left = outputLength - position;
        if (left >= Sha1Size) {
            std::memcpy(out + position, digest, Sha1Size);
            std::memcpy(work + used, digest, Sha1Size);
            used += Sha1Size;
            position += Sha1Size;
            continue;
        }
        // An output length that is a multiple of 20 arrives here with left at 0: one more digest
        // has been computed, but nothing is copied or folded.
        std::memcpy(out + position, digest, left);
        if (left > 0) {
            uint32_t q = 0;
            for (uint32_t k = left; k < Sha1Size; ++k) {
                out[q] ^= digest[k];
                // Outputs under 10 bytes are shorter than the rest of the digest, so q wraps: an
                // output of 3 bytes takes in the other 17 by turns.
                if (++q == outputLength) q = 0;
            }
        }
        break;
    }
    explicit_bzero(ctx, sizeof ctx);
    explicit_bzero(digest, sizeof digest);
    explicit_bzero(work, workSize);
    delete[] work;
    return true;
}

bool TDriverKey::Build(const TDriverInfo &info, const uint8_t salt[SaltSize], const void *password,
                       uint16_t passwordLength) {
    // An object can be built again. Burning first also means that length is 0 on each failure
    // below.
    Burn();
    // Widened to 32 bits because 11 + 65535 does not fit 16. A password of 65524 bytes is the
    // longest whose unhashed material still has a 16-bit length.
    const uint32_t materialLength = SaltSize + uint32_t(passwordLength);
    if (info.HashesKey == 1) {
        data = new (std::nothrow) uint8_t[materialLength];
        if (!data) return false;
        std::memcpy(data, salt, SaltSize);
        if (passwordLength > 0) std::memcpy(data + SaltSize, password, passwordLength);
        length = materialLength;
        return true;
    }
    uint8_t *material = new (std::nothrow) uint8_t[materialLength];
    if (!material) return false;
    std::memcpy(material, salt, SaltSize);
    if (passwordLength > 0) std::memcpy(material + SaltSize, password, passwordLength);
    // A driver key of size 0 still gets a valid (empty) buffer.
    data = new (std::nothrow) uint8_t[info.KeySize > 0 ? info.KeySize : 1];
    bool ok = data != nullptr && ExpandKey(material, materialLength, data, info.KeySize);
    explicit_bzero(material, materialLength);
    delete[] material;
    // ExpandKey fails before it writes, so data holds no key bytes here and is freed without
    // wiping.
    if (!ok) {
        delete[] data;
        data = nullptr;
        return false;
    }
    length = info.KeySize;
    return true;
}

void TDriverKey::Burn() {
    if (data) {
        // Length 0 goes with the one-byte buffer made for a KeySize of 0, hence at least one byte
        // is cleared.
        explicit_bzero(data, length > 0 ? length : 1);
        delete[] data;
    }
    data = nullptr;
    length = 0;
}
