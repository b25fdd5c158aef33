// The crypt-file API against the bare driver: writing and reading 64 MiB through Cryptfile_Write/CryptFile_Read into
// a tmpfs file, and kestrel's EncryptBuffer/DecryptBuffer over the same bytes in memory.  Prints the time ratios.
// Then the integrity tag's cost: the same 64 MiB written and read through CryptFile_OpenEx with heron, tagged
// against untagged (reading includes CryptFile_Finish), and one password-hardening derivation with the defaults.
//
// Environment: VLTRA_BENCH_TMPDIR   folder for the crypt file (default /dev/shm, which is a tmpfs)
//              VLTRA_BENCH_DRIVER   driver to use (default kestrel.zph in the program folder)
#include "engine/engine.h"
#include "engine/keyhardening.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr uint32_t TotalBytes = 64u << 20;
constexpr uint32_t DriverPiece = 65536; // the engine's chunk
constexpr uint32_t ApiPiece = 1u << 20; // what a caller hands the API per call

TCryptDriver *gDriver = nullptr;
std::vector<uint8_t> gData;
std::string gPath;

std::u16string U16(const std::string &s) {
    return std::u16string(s.begin(), s.end());
}

// The driver's random callback for the in-memory runs (the API itself uses the random pool).
void BenchRandom(void *buffer, uint32_t count, void *) {
    std::fill_n(static_cast<uint8_t *>(buffer), count, 0x5A);
}

std::vector<uint8_t> FreshContext(uint16_t mode, std::vector<uint8_t> &iv) {
    std::vector<uint8_t> context(gDriver->Info.ContextSize + 1);
    static const uint8_t key[21] = "benchmark key bytes!";
    iv.assign(gDriver->Info.InitDataSize + 1, 7);
    gDriver->CreateWorkContext(context.data(), key, gDriver->Info.HashesKey ? 20 : gDriver->Info.KeySize, mode,
                               iv.data(), BenchRandom, nullptr);
    return context;
}

void DriverEncrypt(benchmark::State &state) {
    std::vector<uint8_t> iv, out(DriverPiece);
    for (auto _ : state) {
        std::vector<uint8_t> context = FreshContext(ZEPH_MODE_ENCRYPT, iv);
        for (uint32_t off = 0; off < TotalBytes; off += DriverPiece)
            gDriver->EncryptBuffer(context.data(), gData.data() + off, out.data(), DriverPiece);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * TotalBytes);
}

void DriverDecrypt(benchmark::State &state) {
    std::vector<uint8_t> iv, out(DriverPiece);
    for (auto _ : state) {
        std::vector<uint8_t> context = FreshContext(ZEPH_MODE_DECRYPT, iv);
        for (uint32_t off = 0; off < TotalBytes; off += DriverPiece)
            gDriver->DecryptBuffer(context.data(), gData.data() + off, out.data(), DriverPiece, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * TotalBytes);
}

// Opens gPath through CryptFile_Open when options is null, else through CryptFile_OpenEx.
TCryptFile *OpenBenchFile(uint8_t mode, TCryptDriver *driver, const TCryptFileOptions *options, uint32_t &error) {
    const std::u16string name = U16(gPath);
    return options ? CryptFile_OpenEx(name.c_str(), mode, "bench", 5, driver, options, &error)
                   : CryptFile_Open(name.c_str(), mode, "bench", 5, driver, &error);
}

// Writes the 64 MiB once; false (and the benchmark skipped) when it fails.
bool WriteOnce(benchmark::State &state, TCryptDriver *driver, const TCryptFileOptions *options) {
    uint32_t error = 0;
    TCryptFile *file = OpenBenchFile(CRYPTFILE_MODE_WRITE, driver, options, error);
    if (!file) {
        state.SkipWithError(("open for writing failed: " + std::string(EngineErrorText(int(error)))).c_str());
        return false;
    }
    for (uint32_t off = 0; off < TotalBytes; off += ApiPiece)
        Cryptfile_Write(gData.data() + off, ApiPiece, file);
    if (CryptFile_Close(file) != 0) {
        state.SkipWithError("close failed");
        return false;
    }
    return true;
}

void WriteLoop(benchmark::State &state, TCryptDriver *driver, const TCryptFileOptions *options) {
    for (auto _ : state)
        if (!WriteOnce(state, driver, options)) return;
    state.SetBytesProcessed(int64_t(state.iterations()) * TotalBytes);
}

// Reads the file written last; with the addition the verdict must be 0.
void ReadLoop(benchmark::State &state, TCryptDriver *driver, const TCryptFileOptions *options) {
    std::vector<uint8_t> out(ApiPiece);
    for (auto _ : state) {
        uint32_t error = 0, delivered = 0, result = 0;
        TCryptFile *file = OpenBenchFile(CRYPTFILE_MODE_READ, driver, options, error);
        if (!file) {
            state.SkipWithError(("open for reading failed: " + std::string(EngineErrorText(int(error)))).c_str());
            return;
        }
        do
            result = CryptFile_Read(out.data(), ApiPiece, file, &delivered);
        while (result == 0);
        const uint32_t verdict = options ? CryptFile_Finish(file) : 0;
        CryptFile_Close(file);
        if (verdict != 0) {
            state.SkipWithError("the verdict is not 0");
            return;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * TotalBytes);
}

void ApiWrite(benchmark::State &state) {
    WriteLoop(state, gDriver, nullptr);
}

void ApiRead(benchmark::State &state) {
    ReadLoop(state, gDriver, nullptr);
}

TCryptDriver *gHeron = nullptr;

// Through the addition, untagged (flags 0) or tagged: the tag's cost is the difference.
void ExWrite(benchmark::State &state, uint32_t flags) {
    const TCryptFileOptions options{sizeof options, flags, nullptr};
    WriteLoop(state, gHeron, &options);
}

void ExRead(benchmark::State &state, uint32_t flags) {
    const TCryptFileOptions options{sizeof options, flags, nullptr};
    if (WriteOnce(state, gHeron, &options)) ReadLoop(state, gHeron, &options);
}

// The split reading whole-file decryption uses: a fetcher thread reads the ciphertext of 256 KiB requests, this
// thread decrypts them in place (the tag, when there is one, is fed on the fetcher).
void ExSplitRead(benchmark::State &state, uint32_t flags) {
    constexpr uint32_t Request = 256u << 10;
    constexpr size_t Blocks = 8;
    const TCryptFileOptions options{sizeof options, flags, nullptr};
    if (!WriteOnce(state, gHeron, &options)) return;
    uint32_t error = 0;
    std::vector<std::vector<uint8_t>> blocks(Blocks, std::vector<uint8_t>(Request));
    for (auto _ : state) {
        TCryptFile *file = OpenBenchFile(CRYPTFILE_MODE_READ, gHeron, &options, error);
        if (!file) {
            state.SkipWithError("open for reading failed");
            return;
        }
        std::mutex lock;
        std::condition_variable changed;
        std::deque<uint8_t *> free, filled;
        for (auto &b : blocks)
            free.push_back(b.data());
        bool failed = false;
        std::thread fetcher([&] {
            for (uint32_t off = 0; off < TotalBytes; off += Request) {
                std::unique_lock<std::mutex> guard(lock);
                changed.wait(guard, [&] { return !free.empty(); });
                uint8_t *block = free.front();
                free.pop_front();
                guard.unlock();
                if (CryptFileReadCipher(file, block, Request) != 0) failed = true;
                guard.lock();
                filled.push_back(block);
                changed.notify_all();
            }
        });
        for (uint32_t off = 0; off < TotalBytes; off += Request) {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return !filled.empty(); });
            uint8_t *block = filled.front();
            filled.pop_front();
            guard.unlock();
            CryptFileDecryptCipher(file, block, Request);
            benchmark::DoNotOptimize(block);
            guard.lock();
            free.push_back(block);
            changed.notify_all();
        }
        fetcher.join();
        const uint32_t verdict = CryptFile_Finish(file);
        CryptFile_Close(file);
        if (failed || verdict != 0) {
            state.SkipWithError("reading failed or the verdict is not 0");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * TotalBytes);
}

void Derivation(benchmark::State &state) {
    uint8_t salt[HardeningSaltSize] = {1, 2, 3}, derived[DerivedPasswordSize];
    for (auto _ : state)
        if (DeriveHardenedPassword("bench", 5, salt, DefaultHardening, derived) != 0) state.SkipWithError("failed");
}

// Keeps the console output and remembers the median time per iteration of each benchmark for the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && run.iterations > 0)
                Seconds[run.run_name.function_name] = run.real_accumulated_time / double(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Seconds;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    const char *dirEnv = std::getenv("VLTRA_BENCH_TMPDIR");
    const char *driverEnv = std::getenv("VLTRA_BENCH_DRIVER");
    const std::string folder = dirEnv && *dirEnv ? dirEnv : "/dev/shm";
    const std::string driverPath = driverEnv && *driverEnv ? driverEnv : std::string(VLTRA_BIN_DIR) + "/kestrel.zph";
    uint32_t error = 0;
    gDriver = CryptFile_CreateWorkContext(driverPath.c_str(), &error);
    if (!gDriver) {
        std::fprintf(stderr, "bench_engine: cannot bind %s: %s\n", driverPath.c_str(), EngineErrorText(int(error)));
        return 1;
    }
    gData.resize(TotalBytes);
    for (uint32_t i = 0; i < TotalBytes; ++i)
        gData[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    gPath = folder + "/vltra-bench-" + std::to_string(getpid()) + ".vta";

    benchmark::RegisterBenchmark("DriverEncryptBuffer/64MiB", DriverEncrypt)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("CryptfileWrite/64MiB", ApiWrite)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("DriverDecryptBuffer/64MiB", DriverDecrypt)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("CryptFileRead/64MiB", ApiRead)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
    gHeron = CryptFile_CreateWorkContext((std::string(VLTRA_BIN_DIR) + "/heron.zph").c_str(), &error);
    if (gHeron) {
        for (const auto &[name, flags] :
             {std::pair<const char *, uint32_t>{"untagged", 0}, {"tagged", CRYPTFILE_OPT_TAG}}) {
            benchmark::RegisterBenchmark((std::string("HeronWrite/64MiB/") + name).c_str(), ExWrite, flags)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
            benchmark::RegisterBenchmark((std::string("HeronRead/64MiB/") + name).c_str(), ExRead, flags)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
            benchmark::RegisterBenchmark((std::string("HeronSplitRead/64MiB/") + name).c_str(), ExSplitRead, flags)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        }
    } else {
        std::fprintf(stderr, "bench_engine: heron.zph not bound, no tag figures\n");
    }
    benchmark::RegisterBenchmark("HardeningDerivation/default", Derivation)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::remove(gPath.c_str());

    auto ratio = [&](const char *api, const char *driver) {
        const auto a = reporter.Seconds.find(api), d = reporter.Seconds.find(driver);
        if (a != reporter.Seconds.end() && d != reporter.Seconds.end() && d->second > 0)
            std::printf("%s / %s time ratio: %.3f (target at most 1.10)\n", api, driver, a->second / d->second);
    };
    ratio("CryptfileWrite/64MiB", "DriverEncryptBuffer/64MiB");
    ratio("CryptFileRead/64MiB", "DriverDecryptBuffer/64MiB");
    auto speed = [&](const char *what) {
        const std::string base = std::string("Heron") + what + "/64MiB/";
        const auto t = reporter.Seconds.find(base + "tagged"), u = reporter.Seconds.find(base + "untagged");
        if (t != reporter.Seconds.end() && u != reporter.Seconds.end() && t->second > 0)
            std::printf("heron %s, tagged speed / untagged speed: %.3f (goal at least 0.90)\n", what,
                        u->second / t->second);
    };
    speed("Write");
    speed("Read");
    speed("SplitRead");
    if (const auto d = reporter.Seconds.find("HardeningDerivation/default"); d != reporter.Seconds.end())
        std::printf("one derivation with %u KiB, %u passes, %u lanes: %.3f s\n", DefaultHardening.MemoryKiB,
                    DefaultHardening.Passes, DefaultHardening.Lanes, d->second);
    if (gHeron) CryptFile_DestroyWorkContext(gHeron);
    CryptFile_DestroyWorkContext(gDriver);
    return 0;
}
