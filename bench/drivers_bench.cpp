// Throughput of the OpenSSL cipher drivers' EncryptBuffer and DecryptBuffer on 64 KiB buffers, each beside
// libcrypto's own EVP operation on the same cipher with one long-lived context (the best the library can do), so that
// the cost a driver adds around the library shows directly.  The figure that matters: heron against aes-256-cbc.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vltra/zeph.h"

namespace {

// A multiple of the 16-byte block of the CBC ciphers, so a buffer is processed whole with no
// padding.
constexpr size_t kBuffer = 65536;

struct TBenchDriver {
    const char *File;
    const EVP_CIPHER *(*Cipher)();
};

// Pairs each driver file with the libcrypto cipher it is measured against. The benchmarks keep
// pointers to these entries, so the table must have static lifetime.
const TBenchDriver kDrivers[] = {
    {"heron", EVP_aes_256_cbc}, {"osprey", EVP_camellia_256_cbc}, {"plover", EVP_aria_256_cbc},
    {"merlin", EVP_chacha20},   {"avocet", EVP_aes_256_ctr},
};

// Stands in for a random source with a fixed pattern, 1, 8, 15 and so on modulo 256, so that runs
// repeat exactly. It is fit for measuring only.
void NoRandom(void *buffer, uint32_t count, void *) {
    for (uint32_t i = 0; i < count; ++i)
        static_cast<uint8_t *>(buffer)[i] = static_cast<uint8_t>(i * 7 + 1);
}

void DriverBench(benchmark::State &state, const TBenchDriver *d, bool encrypt) {
    const std::string path = std::string(VLTRA_BIN_DIR) + "/" + d->File + ".zph";
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        state.SkipWithError(("cannot load " + path).c_str());
        return;
    }
    // The entry points are found by ordinal, so these numbers and the function types they are cast
    // to must agree with the driver's exports.
    auto getInfo = reinterpret_cast<TGetDriverInfoFunc>(dlsym(lib, ZEPH_ORDINAL_NAME(1)));
    auto create = reinterpret_cast<TCreateWorkContextFunc>(dlsym(lib, ZEPH_ORDINAL_NAME(3)));
    auto enc = reinterpret_cast<TEncryptBufferFunc>(dlsym(lib, ZEPH_ORDINAL_NAME(6)));
    auto dec = reinterpret_cast<TDecryptBufferFunc>(dlsym(lib, ZEPH_ORDINAL_NAME(7)));
    TDriverInfo info{};
    info.InfoBlockSize = sizeof info;
    // Has to come before create, because the driver states here how much memory its context needs.
    getInfo(&info);
    std::vector<uint8_t> context(info.ContextSize), key(32, 0x42), iv(16), buffer(kBuffer, 0x17);
    create(context.data(), key.data(), 32, encrypt ? ZEPH_MODE_ENCRYPT : ZEPH_MODE_DECRYPT, iv.data(), NoRandom,
           nullptr);
    for (auto _ : state) {
        // Works in place, so each round takes the previous round's output as input. Decryption
        // starts from filler bytes, which is enough for timing since no result is compared.
        if (encrypt)
            enc(context.data(), buffer.data(), buffer.data(), kBuffer);
        else
            dec(context.data(), buffer.data(), buffer.data(), kBuffer, nullptr);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBuffer);
    // Comes last, as the function pointers must not be used once the library is unloaded.
    dlclose(lib);
}

void LibraryBench(benchmark::State &state, const TBenchDriver *d, bool encrypt) {
    std::vector<uint8_t> key(32, 0x42), iv(16), buffer(kBuffer, 0x17);
    NoRandom(iv.data(), 16, nullptr);
    // The context is created and keyed once, outside the loop, so the figure holds the cipher's
    // work and the call into the library but no setup.
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, d->Cipher(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
    // With padding on, a decrypting update would hold back its last block and shift the output
    // against the input, which does not suit work in place.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    for (auto _ : state) {
        EVP_CipherUpdate(ctx, buffer.data(), &n, buffer.data(), static_cast<int>(kBuffer));
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBuffer);
    EVP_CIPHER_CTX_free(ctx);
}

// The initialiser registers everything before main starts; the value itself carries no meaning.
// Each driver is registered next to its library counterpart, so the two figures stand together in
// the report.
const bool kRegistered = [] {
    for (const TBenchDriver &d : kDrivers) {
        const std::string name = d.File;
        const std::string evp = EVP_CIPHER_get0_name(d.Cipher());
        benchmark::RegisterBenchmark(("driver/" + name + "/EncryptBuffer/64KiB").c_str(), DriverBench, &d, true);
        benchmark::RegisterBenchmark(("evp/" + evp + "/encrypt/64KiB").c_str(), LibraryBench, &d, true);
        benchmark::RegisterBenchmark(("driver/" + name + "/DecryptBuffer/64KiB").c_str(), DriverBench, &d, false);
        benchmark::RegisterBenchmark(("evp/" + evp + "/decrypt/64KiB").c_str(), LibraryBench, &d, false);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
