// kestrel.zph against OpenSSL's EVP des-ede3-cbc (padding off) on 64 KiB buffers, in one run; prints MB/s of each
// and the two ratios kestrel / OpenSSL.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "vltra/zeph.h"

namespace {

// Measures triple-DES throughput of the kestrel library and of OpenSSL on 64 KiB buffers and
// prints how they compare. Kestrel() loads the library on first use and hands out its entry
// points; KestrelBuffer and OpenSslBuffer then run the same kind of loop, once per direction. Key
// setup stays outside both timed loops, so the figures cover bulk processing alone. TRatioReporter
// stores the rates by benchmark name, and main pairs them up by direction.
constexpr size_t BufferSize = 65536;

// The function pointers point into the loaded library, so they are valid while Handle stays open;
// it is kept open until the process ends.
struct TKestrel {
    void *Handle = nullptr;
    TCreateWorkContextFunc Create = nullptr;
    TEncryptBufferFunc Encrypt = nullptr;
    TDecryptBufferFunc Decrypt = nullptr;
};

// The lambda initialises the static once, at the first call, and later calls return the same
// object. If the library cannot be loaded the process exits, as no comparison is possible.
const TKestrel &Kestrel() {
    static TKestrel k = [] {
        TKestrel d;
        d.Handle = dlopen(VLTRA_BIN_DIR "/kestrel.zph", RTLD_NOW | RTLD_LOCAL);
        if (d.Handle == nullptr) {
            std::fprintf(stderr, "cannot load kestrel.zph: %s\n", dlerror());
            std::exit(1);
        }
        // The entry points are looked up by ordinal: 3 creates a context, 6 encrypts and 7
        // decrypts.
        d.Create = reinterpret_cast<TCreateWorkContextFunc>(dlsym(d.Handle, ZEPH_ORDINAL_NAME(3)));
        d.Encrypt = reinterpret_cast<TEncryptBufferFunc>(dlsym(d.Handle, ZEPH_ORDINAL_NAME(6)));
        d.Decrypt = reinterpret_cast<TDecryptBufferFunc>(dlsym(d.Handle, ZEPH_ORDINAL_NAME(7)));
        return d;
    }();
    return k;
}

// Stands in for a random source with a fixed sequence, 0x5c, 0x5d, 0x5e and so on, so that runs
// are repeatable.
extern "C" void FixedRandom(void *buffer, uint32_t count, void *) {
    for (uint32_t i = 0; i < count; ++i)
        static_cast<uint8_t *>(buffer)[i] = static_cast<uint8_t>(0x5c + i);
}

// Repeatable filler for keys and buffers: the first bytes are 7, 138 and 13, the last being 269
// reduced to 8 bits.
std::vector<uint8_t> Data(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 131 + 7);
    return v;
}

void KestrelBuffer(benchmark::State &state, bool encrypt) {
    const TKestrel &k = Kestrel();
    std::vector<uint8_t> material = Data(21), ctx(392), iv(8), buffer = Data(BufferSize);
    k.Create(ctx.data(), material.data(), 21, encrypt ? ZEPH_MODE_ENCRYPT : ZEPH_MODE_DECRYPT, iv.data(), FixedRandom,
             nullptr);
    for (auto _ : state) {
        // Works in place, so the output of one iteration is the input of the next. The cost is not
        // expected to depend on the content, so nothing is restored in between.
        if (encrypt)
            k.Encrypt(ctx.data(), buffer.data(), buffer.data(), BufferSize);
        else
            k.Decrypt(ctx.data(), buffer.data(), buffer.data(), BufferSize, nullptr);
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BufferSize));
}

void OpenSslBuffer(benchmark::State &state, bool encrypt) {
    // EVP_CipherUpdate may write up to one block more than its input length, hence the 8 spare
    // bytes in out. The key has 24 bytes, 8 for each of the three DES keys.
    std::vector<uint8_t> key = Data(24), iv(8, 0x5c), in = Data(BufferSize), out(BufferSize + 8);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
    // With padding on, decryption would hold back the last block of each update. With it off,
    // 65536 bytes in give 65536 bytes out, since that is a multiple of the 8-byte block.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (auto _ : state) {
        int n = 0;
        EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(BufferSize));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * BufferSize));
}

// The second argument becomes part of the name, giving KestrelBuffer/Encrypt, which main assembles
// again for its lookup. Each kestrel run is followed directly by its OpenSSL counterpart.
BENCHMARK_CAPTURE(KestrelBuffer, Encrypt, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenSslBuffer, Encrypt, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(KestrelBuffer, Decrypt, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(OpenSslBuffer, Decrypt, false)->Unit(benchmark::kMicrosecond);

// Console output as usual, and the throughput of each run kept for the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> BytesPerSecond;
    // Accepts plain iteration runs and ignores aggregates such as the mean. With repetitions, the
    // last run of a name replaces the earlier ones.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
                BytesPerSecond[run.benchmark_name()] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A missing name yields 0, which suppresses the ratio line below and avoids dividing by zero.
    // MB here means 1,000,000 bytes.
    auto mbps = [&](const char *name) {
        auto it = reporter.BytesPerSecond.find(name);
        return it == reporter.BytesPerSecond.end() ? 0.0 : it->second / 1e6;
    };
    const char *dirs[2] = {"Encrypt", "Decrypt"};
    for (const char *dir : dirs) {
        double k = mbps(("KestrelBuffer/" + std::string(dir)).c_str());
        double o = mbps(("OpenSslBuffer/" + std::string(dir)).c_str());
        if (k > 0 && o > 0)
            std::printf("%s: kestrel %.1f MB/s, OpenSSL des-ede3-cbc %.1f MB/s, ratio %.2f\n", dir, k, o, k / o);
    }
    benchmark::Shutdown();
    return 0;
}
