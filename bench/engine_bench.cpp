// The crypt-file API against the bare driver: writing and reading 64 MiB through Cryptfile_Write/CryptFile_Read into
// a tmpfs file, and kestrel's EncryptBuffer/DecryptBuffer over the same bytes in memory.  Prints the time ratios.
//
// Environment: VLTRA_BENCH_TMPDIR   folder for the crypt file (default /dev/shm, which is a tmpfs)
//              VLTRA_BENCH_DRIVER   driver to use (default kestrel.zph in the program folder)
#include "engine/engine.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Times the same 64 MiB on two paths: bare driver calls from memory to memory, and the crypt-file
// API writing to and reading from a file. main binds one driver, fills gData with a fixed pattern
// and registers the four benchmarks, which share gDriver, gData and gPath. ApiWrite has to run
// before ApiRead, because the read pass opens the file that the last write pass left at gPath.
// TRatioReporter picks up the median times while the runs are reported, and main then divides API
// time by driver time.
constexpr uint32_t TotalBytes = 64u << 20;
// 64 MiB in pieces of this size makes 1024 driver calls per pass, against 64 API calls with
// ApiPiece. Both sizes divide TotalBytes evenly, so the loops need no handling for a short last
// piece.
constexpr uint32_t DriverPiece = 65536; // the engine's chunk
constexpr uint32_t ApiPiece = 1u << 20; // what a caller hands the API per call

TCryptDriver *gDriver = nullptr;
std::vector<uint8_t> gData;
std::string gPath;

// Widens byte by byte with no UTF-8 decoding, so the result is the same path only when the folder
// name is plain ASCII.
std::u16string U16(const std::string &s) {
    return std::u16string(s.begin(), s.end());
}

// The driver's random callback for the in-memory runs (the API itself uses the random pool).
void BenchRandom(void *buffer, uint32_t count, void *) {
    std::fill_n(static_cast<uint8_t *>(buffer), count, 0x5A);
}

// Returns a newly initialised driver context and fills iv with its init data. The extra byte in
// both buffers keeps data() a valid pointer even when the driver reports a size of 0.
std::vector<uint8_t> FreshContext(uint16_t mode, std::vector<uint8_t> &iv) {
    std::vector<uint8_t> context(gDriver->Info.ContextSize + 1);
    // Twenty characters plus the terminating zero give 21 bytes. A driver with HashesKey set
    // receives the 20 characters; another receives KeySize bytes from this array, so its KeySize
    // must not exceed 21.
    static const uint8_t key[21] = "benchmark key bytes!";
    iv.assign(gDriver->Info.InitDataSize + 1, 7);
    gDriver->CreateWorkContext(context.data(), key, gDriver->Info.HashesKey ? 20 : gDriver->Info.KeySize, mode,
                               iv.data(), BenchRandom, nullptr);
    return context;
}

void DriverEncrypt(benchmark::State &state) {
    std::vector<uint8_t> iv, out(DriverPiece);
    for (auto _ : state) {
        // The context is rebuilt inside the timed loop, so each pass starts from the same state
        // and its setup counts towards the time, as opening the file does in the API benchmarks.
        std::vector<uint8_t> context = FreshContext(ZEPH_MODE_ENCRYPT, iv);
        for (uint32_t off = 0; off < TotalBytes; off += DriverPiece)
            gDriver->EncryptBuffer(context.data(), gData.data() + off, out.data(), DriverPiece);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * TotalBytes);
}

// Feeds the plain pattern in gData to the decryptor rather than real ciphertext. The output is
// meaningless, which is fine here because just the time is used and the content is not compared.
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

void ApiWrite(benchmark::State &state) {
    const std::u16string name = U16(gPath);
    for (auto _ : state) {
        uint32_t error = 0;
        TCryptFile *file = CryptFile_Open(name.c_str(), CRYPTFILE_MODE_WRITE, "bench", 5, gDriver, &error);
        if (!file) {
            // SkipWithError marks the run as failed but does not leave the loop, so the return is
            // needed to keep the null file from being used.
            state.SkipWithError(("open for writing failed: " + std::string(EngineErrorText(int(error)))).c_str());
            return;
        }
        for (uint32_t off = 0; off < TotalBytes; off += ApiPiece)
            Cryptfile_Write(gData.data() + off, ApiPiece, file);
        // Closing is inside the timed loop, so work left until the close is part of the measured
        // write time. A nonzero result fails the benchmark.
        if (CryptFile_Close(file) != 0) {
            state.SkipWithError("close failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * TotalBytes);
}

void ApiRead(benchmark::State &state) {
    const std::u16string name = U16(gPath);
    std::vector<uint8_t> out(ApiPiece);
    for (auto _ : state) {
        uint32_t error = 0, delivered = 0, result = 0;
        TCryptFile *file = CryptFile_Open(name.c_str(), CRYPTFILE_MODE_READ, "bench", 5, gDriver, &error);
        if (!file) {
            state.SkipWithError(("open for reading failed: " + std::string(EngineErrorText(int(error)))).c_str());
            return;
        }
        // Reads 1 MiB at a time into the same buffer until a call returns nonzero, so the loop
        // does not depend on TotalBytes.
        do
            result = CryptFile_Read(out.data(), ApiPiece, file, &delivered);
        while (result == 0);
        CryptFile_Close(file);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * TotalBytes);
}

// Keeps the console output and remembers the median time per iteration of each benchmark for the ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    // Three repetitions produce several aggregates per benchmark, and just the median is kept. The
    // accumulated time covers all iterations, hence the division. The key is the name given to
    // RegisterBenchmark, which main uses again for the lookup.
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
    // A variable that is set but empty counts as unset, here and for the driver path.
    const std::string folder = dirEnv && *dirEnv ? dirEnv : "/dev/shm";
    const std::string driverPath = driverEnv && *driverEnv ? driverEnv : std::string(VLTRA_BIN_DIR) + "/kestrel.zph";
    uint32_t error = 0;
    gDriver = CryptFile_CreateWorkContext(driverPath.c_str(), &error);
    if (!gDriver) {
        std::fprintf(stderr, "bench_engine: cannot bind %s: %s\n", driverPath.c_str(), EngineErrorText(int(error)));
        return 1;
    }
    // The data must be filled before the benchmarks run, since they read TotalBytes bytes from it
    // without checking its size.
    gData.resize(TotalBytes);
    // The multiplication wraps at 32 bits and the top byte is kept: i = 1 gives 0x9E3779B1 and so
    // 0x9E, i = 2 gives 0x3C6EF362 and so 0x3C. The data is therefore the same in each run of the
    // program.
    for (uint32_t i = 0; i < TotalBytes; ++i)
        gData[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    // The process id keeps two benchmark processes running at once from writing to the same file.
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
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::remove(gPath.c_str());

    // Values above 1 mean the API is slower: 0.55 s against 0.50 s prints 1.100. If either name
    // has no recorded median, for example because a filter left it out, nothing is printed.
    auto ratio = [&](const char *api, const char *driver) {
        const auto a = reporter.Seconds.find(api), d = reporter.Seconds.find(driver);
        if (a != reporter.Seconds.end() && d != reporter.Seconds.end() && d->second > 0)
            std::printf("%s / %s time ratio: %.3f (target at most 1.10)\n", api, driver, a->second / d->second);
    };
    ratio("CryptfileWrite/64MiB", "DriverEncryptBuffer/64MiB");
    ratio("CryptFileRead/64MiB", "DriverDecryptBuffer/64MiB");
    // The benchmark functions use gDriver directly, so it is released after the last of them has
    // run.
    CryptFile_DestroyWorkContext(gDriver);
    return 0;
}
