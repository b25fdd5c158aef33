// The buffer functions, key setup and self test shared by the OpenSSL cipher drivers.
#include "opensslcipher.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vltra::zephossl {
namespace {

// EVP takes int lengths: longer buffers go through in pieces of this many bytes (a multiple of every block size).
constexpr uint32_t kMaxPiece = 1u << 30;

TWorkContext *Ctx(void *context) {
    return static_cast<TWorkContext *>(context);
}

// The buffer functions cannot report a failure, and going on would hand the caller plain or garbled bytes as if
// they were ciphertext.  A failure here means libcrypto itself is broken or out of memory: stop the process.
[[noreturn]] void CipherLibraryFailed() {
    std::fputs("cipher driver: the OpenSSL cipher failed; stopping before any wrong data is written\n", stderr);
    std::abort();
}

// The driver's cipher, fetched from the library once per process: an implicit fetch inside every buffer call costs
// as much again as setting up the cipher context.  The handle holds no key or state.  It is released by a handler
// registered with atexit after the library's own initialisation, so it runs before the library's clean-up at exit,
// or when this driver file is unloaded (atexit handlers of a shared object run at its dlclose).
pthread_once_t gFetchOnce = PTHREAD_ONCE_INIT;
EVP_CIPHER *gFetched = nullptr;

void ReleaseFetched() {
    EVP_CIPHER_free(gFetched);
    gFetched = nullptr;
}

void FetchDriverCipher() {
    gFetched = EVP_CIPHER_fetch(nullptr, DriverCipherParams().Name, nullptr);
    if (gFetched != nullptr && std::atexit(ReleaseFetched) != 0) ReleaseFetched();
}

const EVP_CIPHER *LibraryCipher(const TCipherParams &cipher) {
    if (&cipher == &DriverCipherParams()) {
        pthread_once(&gFetchOnce, FetchDriverCipher);
        if (gFetched != nullptr) return gFetched;
    }
    return cipher.Cipher();
}

// An EVP cipher context keyed from the work context; freed (and its key schedule cleared) by the destructor.
class TEvpCipher {
public:
    TEvpCipher(const TCipherParams &cipher, const uint8_t *key, const uint8_t *iv, bool encrypt)
        : ctx_(EVP_CIPHER_CTX_new()) {
        if (ctx_ == nullptr || EVP_CipherInit_ex(ctx_, LibraryCipher(cipher), nullptr, key, iv, encrypt ? 1 : 0) != 1 ||
            EVP_CIPHER_CTX_set_padding(ctx_, 0) != 1) {
            EVP_CIPHER_CTX_free(ctx_);
            ctx_ = nullptr;
        }
    }
    ~TEvpCipher() { EVP_CIPHER_CTX_free(ctx_); }
    TEvpCipher(const TEvpCipher &) = delete;
    TEvpCipher &operator=(const TEvpCipher &) = delete;

    bool Valid() const { return ctx_ != nullptr; }

    // Processes count bytes (whole blocks for CBC); source may equal target.
    void Update(const uint8_t *source, uint8_t *target, uint64_t count) {
        while (count > 0) {
            const uint32_t piece = count < kMaxPiece ? static_cast<uint32_t>(count) : kMaxPiece;
            int written = 0;
            if (EVP_CipherUpdate(ctx_, target, &written, source, static_cast<int>(piece)) != 1 ||
                written != static_cast<int>(piece))
                CipherLibraryFailed();
            source += piece;
            target += piece;
            count -= piece;
        }
    }

private:
    EVP_CIPHER_CTX *ctx_;
};

// --- counters of the stream drivers ---

// Keystream blocks left before the 32-bit block counter wraps (1 .. 2^32).  A piece never runs across the wrap,
// so how the library itself would carry never matters.
uint64_t BlocksBeforeWrap(TChainKind kind, const uint8_t *counter) {
    uint32_t low;
    if (kind == TChainKind::CounterBigEndian128)
        low =
            (uint32_t{counter[12]} << 24) | (uint32_t{counter[13]} << 16) | (uint32_t{counter[14]} << 8) | counter[15];
    else
        low = (uint32_t{counter[3]} << 24) | (uint32_t{counter[2]} << 16) | (uint32_t{counter[1]} << 8) | counter[0];
    return (uint64_t{1} << 32) - low;
}

void AdvanceCounter(TChainKind kind, uint8_t *counter, uint64_t blocks) {
    if (kind == TChainKind::CounterBigEndian128) {
        for (int i = 15; i >= 0 && blocks != 0; --i) {
            const uint64_t sum = counter[i] + (blocks & 0xFF);
            counter[i] = static_cast<uint8_t>(sum);
            blocks = (blocks >> 8) + (sum >> 8);
        }
    } else {
        for (int i = 0; i < 8 && blocks != 0; ++i) {
            const uint64_t sum = counter[i] + (blocks & 0xFF);
            counter[i] = static_cast<uint8_t>(sum);
            blocks = (blocks >> 8) + (sum >> 8);
        }
    }
}

// Stream ciphers: encryption and decryption are the same XOR with the keystream, which runs on across calls of any
// length: the counter of the next block and the unused bytes of the current one stay in the context.
void StreamXor(const TCipherParams &cipher, TWorkContext *ctx, const uint8_t *in, uint8_t *out, uint64_t count) {
    const uint32_t block = cipher.CipherBlock;
    while (count > 0 && ctx->KeystreamUsed < block) {
        *out++ = *in++ ^ ctx->Keystream[ctx->KeystreamUsed++];
        --count;
    }
    while (count > 0) {
        const uint64_t room = BlocksBeforeWrap(cipher.Kind, ctx->Chain);
        const uint64_t blocks = count / block < room ? count / block : room;
        TEvpCipher evp(cipher, ctx->Key, ctx->Chain, true);
        if (!evp.Valid()) CipherLibraryFailed();
        if (blocks > 0) {
            evp.Update(in, out, blocks * block);
            in += blocks * block;
            out += blocks * block;
            count -= blocks * block;
            AdvanceCounter(cipher.Kind, ctx->Chain, blocks);
        }
        if (count > 0 && count < block && blocks < room) {
            std::memset(ctx->Keystream, 0, block);
            evp.Update(ctx->Keystream, ctx->Keystream, block);
            AdvanceCounter(cipher.Kind, ctx->Chain, 1);
            for (uint32_t i = 0; i < count; ++i)
                out[i] = in[i] ^ ctx->Keystream[i];
            ctx->KeystreamUsed = static_cast<uint8_t>(count);
            count = 0;
        }
    }
}

void LoadChain(const TCipherParams &cipher, TWorkContext *ctx, const void *initData) {
    std::memcpy(ctx->Chain, initData, kInitDataSize);
    explicit_bzero(ctx->Keystream, sizeof ctx->Keystream);
    ctx->KeystreamUsed = static_cast<uint8_t>(cipher.CipherBlock);
}

void CbcEncrypt(const TCipherParams &cipher, TWorkContext *ctx, const uint8_t *in, uint8_t *out, uint64_t count) {
    const uint32_t block = cipher.CipherBlock;
    count -= count % block;
    if (count == 0) return;
    TEvpCipher evp(cipher, ctx->Key, ctx->Chain, true);
    if (!evp.Valid()) CipherLibraryFailed();
    evp.Update(in, out, count);
    std::memcpy(ctx->Chain, out + count - block, block);
}

void CbcDecrypt(const TCipherParams &cipher, TWorkContext *ctx, const uint8_t *in, uint8_t *out, uint64_t count) {
    const uint32_t block = cipher.CipherBlock;
    count -= count % block;
    if (count == 0) return;
    // The last ciphertext block is the next chaining value; in place it is gone once decrypted.
    uint8_t next[kInitDataSize];
    std::memcpy(next, in + count - block, block);
    TEvpCipher evp(cipher, ctx->Key, ctx->Chain, false);
    if (!evp.Valid()) CipherLibraryFailed();
    evp.Update(in, out, count);
    std::memcpy(ctx->Chain, next, block);
}

// One known-answer vector: encrypt in two calls, compare, decrypt in place with a context made for decryption.
bool RunVector(const TCipherParams &cipher, const TKnownAnswer &v) {
    constexpr uint32_t kMaxVector = 256;
    if (v.Length > kMaxVector || v.Split > v.Length) return false;
    TWorkContext ctx{};
    uint8_t iv[kInitDataSize];
    uint8_t buffer[kMaxVector];
    std::memcpy(iv, v.Iv, sizeof iv);
    bool ok = CreateWorkContext(cipher, &ctx, v.Key, kKeySize, ZEPH_MODE_DECRYPT, iv, nullptr, nullptr) == ZEPH_OK;
    if (ok) {
        EncryptBuffer(cipher, &ctx, v.Plain, buffer, v.Split);
        EncryptBuffer(cipher, &ctx, v.Plain + v.Split, buffer + v.Split, v.Length - v.Split);
        ok = std::memcmp(buffer, v.Cipher, v.Length) == 0;
    }
    if (ok) ok = CreateWorkContext(cipher, &ctx, v.Key, kKeySize, ZEPH_MODE_DECRYPT, iv, nullptr, nullptr) == ZEPH_OK;
    if (ok) {
        DecryptBuffer(cipher, &ctx, buffer, buffer, v.Length, nullptr);
        ok = std::memcmp(buffer, v.Plain, v.Length) == 0;
    }
    explicit_bzero(&ctx, sizeof ctx);
    explicit_bzero(buffer, sizeof buffer);
    return ok;
}

// From the first block of a CBC vector (C1 = E(P1 ^ IV)): with start value V, the plaintext (P1^IV^V), (P1^IV^C1),
// (P1^IV^C1) must encrypt to C1, C1, C1 only when every block is chained to the one before, here across two calls.
bool RunChainCheck(const TCipherParams &cipher, const TKnownAnswer &v) {
    constexpr uint32_t kBlock = 16;
    if (v.Length < kBlock || cipher.CipherBlock != kBlock) return false;
    uint8_t start[kBlock];
    uint8_t plain[3 * kBlock];
    uint8_t expected[3 * kBlock];
    uint8_t buffer[3 * kBlock];
    for (uint32_t i = 0; i < kBlock; ++i) {
        start[i] = static_cast<uint8_t>(0xA5 ^ (i * 29));
        const uint8_t input = v.Plain[i] ^ v.Iv[i];
        plain[i] = input ^ start[i];
        plain[kBlock + i] = plain[2 * kBlock + i] = input ^ v.Cipher[i];
        expected[i] = expected[kBlock + i] = expected[2 * kBlock + i] = v.Cipher[i];
    }
    TWorkContext ctx{};
    bool ok = CreateWorkContext(cipher, &ctx, v.Key, kKeySize, ZEPH_MODE_DECRYPT, start, nullptr, nullptr) == ZEPH_OK;
    if (ok) {
        EncryptBuffer(cipher, &ctx, plain, buffer, kBlock);
        EncryptBuffer(cipher, &ctx, plain + kBlock, buffer + kBlock, 2 * kBlock);
        ok = std::memcmp(buffer, expected, sizeof buffer) == 0;
    }
    if (ok) {
        DecryptBuffer(cipher, &ctx, buffer, buffer, kBlock, start);
        DecryptBuffer(cipher, &ctx, buffer + kBlock, buffer + kBlock, 2 * kBlock, nullptr);
        ok = std::memcmp(buffer, plain, sizeof buffer) == 0;
    }
    explicit_bzero(&ctx, sizeof ctx);
    return ok;
}

} // namespace

uint32_t GetDriverInfo(const TDriverInfo &info, TDriverInfo *target) {
    if (target == nullptr) return 1;
    TDriverInfo block = info;
    std::memcpy(&block.InfoBlockSize, &target->InfoBlockSize, sizeof block.InfoBlockSize);
    const size_t wanted = block.InfoBlockSize < sizeof block ? block.InfoBlockSize : sizeof block;
    std::memcpy(target, &block, wanted);
    return 0;
}

uint32_t SelfTest(const TCipherParams &cipher, const TKnownAnswer *vectors, size_t count) {
    if (count == 0) return 1;
    for (size_t i = 0; i < count; ++i) {
        if (!RunVector(cipher, vectors[i])) return 1;
        if (cipher.Kind == TChainKind::Cbc && !RunChainCheck(cipher, vectors[i])) return 1;
    }
    return 0;
}

uint32_t CreateWorkContext(const TCipherParams &cipher, void *context, const void *key, uint16_t keyLength,
                           uint16_t mode, void *initData, TRandomFunc rnd, void *passThrough) {
    if (context == nullptr) return ZEPH_KEY_SETUP_FAILED;
    TWorkContext *ctx = Ctx(context);
    explicit_bzero(ctx, sizeof *ctx);
    if (key == nullptr || keyLength != kKeySize || initData == nullptr || (mode == ZEPH_MODE_ENCRYPT && rnd == nullptr))
        return ZEPH_KEY_SETUP_FAILED;
    // A cipher the library cannot set up is refused here, where the caller can still report it.
    if (!TEvpCipher(cipher, static_cast<const uint8_t *>(key), static_cast<const uint8_t *>(initData), true).Valid())
        return ZEPH_KEY_SETUP_FAILED;
    std::memcpy(ctx->Key, key, kKeySize);
    if (mode == ZEPH_MODE_ENCRYPT) rnd(initData, kInitDataSize, passThrough);
    LoadChain(cipher, ctx, initData);
    return ZEPH_OK;
}

void ResetWorkContext(const TCipherParams &cipher, void *context, uint16_t mode, void *initData, TRandomFunc rnd,
                      void *passThrough) {
    if (context == nullptr || initData == nullptr || (mode == ZEPH_MODE_ENCRYPT && rnd == nullptr)) return;
    if (mode == ZEPH_MODE_ENCRYPT) rnd(initData, kInitDataSize, passThrough);
    LoadChain(cipher, Ctx(context), initData);
}

uint32_t DestroyWorkContext(void *context) {
    if (context != nullptr) explicit_bzero(context, sizeof(TWorkContext));
    return 0;
}

void EncryptBuffer(const TCipherParams &cipher, void *context, const void *source, void *target, uint32_t count) {
    if (context == nullptr || source == nullptr || target == nullptr || count == 0) return;
    const auto *in = static_cast<const uint8_t *>(source);
    auto *out = static_cast<uint8_t *>(target);
    if (cipher.Kind == TChainKind::Cbc)
        CbcEncrypt(cipher, Ctx(context), in, out, count);
    else
        StreamXor(cipher, Ctx(context), in, out, count);
}

void DecryptBuffer(const TCipherParams &cipher, void *context, const void *source, void *target, uint32_t count,
                   const void *initData) {
    if (context == nullptr) return;
    if (initData != nullptr) LoadChain(cipher, Ctx(context), initData);
    if (source == nullptr || target == nullptr || count == 0) return;
    const auto *in = static_cast<const uint8_t *>(source);
    auto *out = static_cast<uint8_t *>(target);
    if (cipher.Kind == TChainKind::Cbc)
        CbcDecrypt(cipher, Ctx(context), in, out, count);
    else
        StreamXor(cipher, Ctx(context), in, out, count);
}

} // namespace vltra::zephossl
