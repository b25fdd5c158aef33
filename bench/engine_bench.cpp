// The crypt-file API against the bare driver: writing and reading 64 MiB through Cryptfile_Write/CryptFile_Read into
// a tmpfs file, and kestrel's EncryptBuffer/DecryptBuffer over the same bytes in memory.  Prints the time ratios.
// Then the integrity tag's cost: the same 64 MiB written and read through CryptFile_OpenEx with heron (through
// CryptFile_Read and through the split reading of whole-file decryption), tagged against untagged in paired passes,
// reading up to the verdict of CryptFile_Finish; and one password-hardening derivation with the defaults.
//
// Environment: VLTRA_BENCH_TMPDIR   folder for the crypt file (default /dev/shm, which is a tmpfs)
//              VLTRA_BENCH_DRIVER   driver to use (default kestrel.zph in the program folder)
#include "engine/engine.h"
#include "engine/keyhardening.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A multiple of each transfer size used here: 1024 driver pieces, 64 API pieces or 256 split-read
// requests. The loops rely on this and have no case for a shorter last piece.
constexpr uint32_t TotalBytes = 64u << 20;
constexpr uint32_t DriverPiece = 65536; // the engine's chunk
constexpr uint32_t ApiPiece = 1u << 20; // what a caller hands the API per call

// The driver, the data and the path are set up in main before the benchmarks run, and the
// benchmarks only use them.
TCryptDriver *gDriver = nullptr;
std::vector<uint8_t> gData;
std::string gPath;

// Expects ASCII: each char becomes one UTF-16 unit, with no decoding of UTF-8.
std::u16string U16(const std::string &s) {
    return std::u16string(s.begin(), s.end());
}

// The driver's random callback for the in-memory runs (the API itself uses the random pool).
void BenchRandom(void *buffer, uint32_t count, void *) {
    std::fill_n(static_cast<uint8_t *>(buffer), count, 0x5A);
}

// Builds a context from the same key and initialisation data each time, so that the iterations do
// equal work. The data is kept in the caller's vector, so the buffer handed to the driver outlives
// this call.
std::vector<uint8_t> FreshContext(uint16_t mode, std::vector<uint8_t> &iv) {
    // The extra byte keeps the vector from being empty, so data() points to real storage even for
    // a size of 0.
    std::vector<uint8_t> context(gDriver->Info.ContextSize + 1);
    // Twenty characters and the terminating zero. A driver that hashes its key is given the 20;
    // another is given its own KeySize, which must then be at most 21.
    static const uint8_t key[21] = "benchmark key bytes!";
    iv.assign(gDriver->Info.InitDataSize + 1, 7);
    gDriver->CreateWorkContext(context.data(), key, gDriver->Info.HashesKey ? 20 : gDriver->Info.KeySize, mode,
                               iv.data(), BenchRandom, nullptr);
    return context;
}

// The context is made inside the timed loop because ApiWrite, its counterpart in the ratio, opens
// a new file in each iteration. The output goes to one 64 KiB buffer again and again, so no 64 MiB
// result is stored.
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

// The input is the plain test pattern and not real ciphertext. That is enough here, since only the
// speed counts and the output is not compared with anything.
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

// Times a whole file from open to close, so work left until the close is counted too. The file
// stays behind for ApiRead, which therefore depends on this benchmark having run before it.
void ApiWrite(benchmark::State &state) {
    const std::u16string name = U16(gPath);
    for (auto _ : state) {
        uint32_t error = 0;
        TCryptFile *file = CryptFile_Open(name.c_str(), CRYPTFILE_MODE_WRITE, "bench", 5, gDriver, &error);
        if (!file) {
            state.SkipWithError(("open for writing failed: " + std::string(EngineErrorText(int(error)))).c_str());
            return;
        }
        for (uint32_t off = 0; off < TotalBytes; off += ApiPiece)
            Cryptfile_Write(gData.data() + off, ApiPiece, file);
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
        // The end of the file is also a non-zero result, CRYPTFILE_EOF, and is what normally ends
        // this loop.
        do
            result = CryptFile_Read(out.data(), ApiPiece, file, &delivered);
        while (result == 0);
        CryptFile_Close(file);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * TotalBytes);
}

// Stays null when heron.zph cannot be bound. The tag benchmarks are then not registered, which is
// why the passes below use it without a test.
TCryptDriver *gHeron = nullptr;

// One pass over the 64 MiB through the addition with heron: 0, or the code that failed it.
uint32_t WritePass(const std::string &path, const TCryptFileOptions &options) {
    uint32_t error = 0;
    TCryptFile *file = CryptFile_OpenEx(U16(path).c_str(), CRYPTFILE_MODE_WRITE, "bench", 5, gHeron, &options, &error);
    if (!file) return error;
    for (uint32_t off = 0; off < TotalBytes && error == 0; off += ApiPiece)
        error = Cryptfile_Write(gData.data() + off, ApiPiece, file);
    // The file is closed even after a failed write, and the write's code takes precedence over
    // that of the close.
    const uint32_t closed = CryptFile_Close(file);
    return error ? error : closed;
}

// Reads through CryptFile_Read, then takes the verdict.
uint32_t ReadPass(const std::string &path, const TCryptFileOptions &options) {
    // Static, so that the buffer is allocated on the first pass only and not in each timed one.
    static std::vector<uint8_t> out(ApiPiece);
    uint32_t error = 0, delivered = 0, result = 0;
    TCryptFile *file = CryptFile_OpenEx(U16(path).c_str(), CRYPTFILE_MODE_READ, "bench", 5, gHeron, &options, &error);
    if (!file) return error;
    do
        result = CryptFile_Read(out.data(), ApiPiece, file, &delivered);
    while (result == 0);
    // Finish is asked only after the whole file was read; any other result is itself the verdict.
    const uint32_t verdict = result == CRYPTFILE_EOF ? CryptFile_Finish(file) : result;
    CryptFile_Close(file);
    benchmark::DoNotOptimize(out.data());
    return verdict;
}

// The split reading whole-file decryption uses: a fetcher thread reads the ciphertext of 256 KiB requests, this
// thread decrypts them (the tag, when there is one, is fed on the fetcher).
uint32_t SplitReadPass(const std::string &path, const TCryptFileOptions &options) {
    constexpr uint32_t Request = 256u << 10;
    // Eight blocks of 256 KiB go round between the threads, so at most 2 MiB is in flight. The
    // fetcher has to wait once none of them is free.
    constexpr size_t Blocks = 8;
    static std::vector<std::vector<uint8_t>> blocks(Blocks, std::vector<uint8_t>(Request));
    uint32_t error = 0;
    TCryptFile *file = CryptFile_OpenEx(U16(path).c_str(), CRYPTFILE_MODE_READ, "bench", 5, gHeron, &options, &error);
    if (!file) return error;
    std::mutex lock;
    std::condition_variable changed;
    // A block is either in one of these queues or held by one thread. The lock therefore guards
    // only the queues, and the contents are read and decrypted outside it. Taking from the front
    // and adding at the back keeps the filled blocks in file order.
    std::deque<uint8_t *> free, filled;
    for (auto &b : blocks)
        free.push_back(b.data());
    // Written by the fetcher without the lock, so it may be read only after the join.
    uint32_t failed = 0;
    std::thread fetcher([&] {
        for (uint32_t off = 0; off < TotalBytes; off += Request) {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return !free.empty(); });
            uint8_t *block = free.front();
            free.pop_front();
            guard.unlock();
            // A block is passed on even when its read failed. The loop below waits for exactly 256
            // blocks and would wait forever if one were held back.
            if (const uint32_t r = CryptFileReadCipher(file, block, Request)) failed = r;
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
    // The fetcher uses file, so it has to end before Finish and Close are called.
    fetcher.join();
    const uint32_t verdict = CryptFile_Finish(file);
    CryptFile_Close(file);
    // A failed read takes precedence over the verdict, which was then reached on incomplete data.
    return failed ? failed : verdict;
}

// The tag's cost: each iteration makes one untagged and one tagged pass (in turn first), so that the load of a shared
// machine falls on both alike; the counters give both speeds and the median of the paired speed ratios.
void TagCost(benchmark::State &state, uint32_t (*pass)(const std::string &, const TCryptFileOptions &)) {
    const TCryptFileOptions untagged{sizeof untagged, 0, nullptr}, tagged{sizeof tagged, CRYPTFILE_OPT_TAG, nullptr};
    const std::string plain = gPath + ".untagged", tag = gPath + ".tagged";
    // The reading passes need both files in place, and they are written here, outside the timed
    // loop. WritePass makes its own.
    if (pass != WritePass && (WritePass(plain, untagged) != 0 || WritePass(tag, tagged) != 0)) {
        state.SkipWithError("cannot write the files to read");
        return;
    }
    using TClock = std::chrono::steady_clock;
    double untaggedSeconds = 0, taggedSeconds = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        // Indexed by withTag: 0 holds the untagged time, 1 the tagged one.
        double seconds[2] = {};
        for (int k = 0; k < 2; ++k) {
            // The size of ratios is the number of finished iterations. In the first it is 0, the
            // right side is false, and k = 0 gives an untagged pass followed by a tagged one. In
            // the second it is 1 and the tagged pass goes first.
            const bool withTag = (k == 0) == (ratios.size() % 2 == 1);
            const auto start = TClock::now();
            const uint32_t code = pass(withTag ? tag : plain, withTag ? tagged : untagged);
            seconds[withTag] = std::chrono::duration<double>(TClock::now() - start).count();
            if (code != 0) {
                state.SkipWithError(("a pass failed: " + std::string(EngineErrorText(int(code)))).c_str());
                return;
            }
        }
        untaggedSeconds += seconds[0];
        taggedSeconds += seconds[1];
        // Both passes handle the same number of bytes, so the untagged time over the tagged time
        // equals the tagged speed over the untagged one. For example, 0.045 s untagged and 0.050 s
        // tagged give 0.90.
        ratios.push_back(seconds[0] / seconds[1]);
    }
    std::sort(ratios.begin(), ratios.end());
    const double bytes = double(state.iterations()) * TotalBytes;
    state.counters["untagged_GBps"] = bytes / untaggedSeconds / 1e9;
    state.counters["tagged_GBps"] = bytes / taggedSeconds / 1e9;
    // With the 15 iterations set in main this is index 7, the middle of the sorted ratios. It need
    // not equal the quotient of the two total speeds above, which a single slow pass can shift.
    state.counters["speed_ratio"] = ratios[ratios.size() / 2];
    std::remove(plain.c_str());
    std::remove(tag.c_str());
}

void Derivation(benchmark::State &state) {
    // A fixed salt is enough, because the derived bytes are not used.
    uint8_t salt[HardeningSaltSize] = {1, 2, 3}, derived[DerivedPasswordSize];
    for (auto _ : state)
        if (DeriveHardenedPassword("bench", 5, salt, DefaultHardening, derived) != 0) state.SkipWithError("failed");
}

// Keeps the console output and remembers the median time per iteration of each benchmark for the ratios, and the
// tag's speed ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            // Medians exist only for the benchmarks registered with repetitions. The tag
            // benchmarks run once and are recognised by their counter below.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && run.iterations > 0)
                Seconds[run.run_name.function_name] = run.real_accumulated_time / double(run.iterations);
            // The function name leaves out suffixes such as the iteration count, so the keys are
            // the names given at registration and main can look the results up by them.
            if (const auto ratio = run.counters.find("speed_ratio"); ratio != run.counters.end() && !run.error_occurred)
                TagRatios[run.run_name.function_name] = {ratio->second, run.counters.at("untagged_GBps"),
                                                         run.counters.at("tagged_GBps")};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Seconds;
    struct TTag {
        double Ratio, Untagged, Tagged;
    };
    std::map<std::string, TTag> TagRatios;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    const char *dirEnv = std::getenv("VLTRA_BENCH_TMPDIR");
    const char *driverEnv = std::getenv("VLTRA_BENCH_DRIVER");
    // A variable that is set but empty counts as not set, here and for the driver.
    const std::string folder = dirEnv && *dirEnv ? dirEnv : "/dev/shm";
    const std::string driverPath = driverEnv && *driverEnv ? driverEnv : std::string(VLTRA_BIN_DIR) + "/kestrel.zph";
    uint32_t error = 0;
    gDriver = CryptFile_CreateWorkContext(driverPath.c_str(), &error);
    if (!gDriver) {
        std::fprintf(stderr, "bench_engine: cannot bind %s: %s\n", driverPath.c_str(), EngineErrorText(int(error)));
        return 1;
    }
    gData.resize(TotalBytes);
    // The product wraps at 32 bits and its top byte is kept, which gives varied bytes that are the
    // same in each run: i = 0 gives 0, i = 1 gives 158, i = 2 gives 60.
    for (uint32_t i = 0; i < TotalBytes; ++i)
        gData[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    // The process number keeps the files of two benchmark runs at the same time apart.
    gPath = folder + "/vltra-bench-" + std::to_string(getpid()) + ".vta";

    // Benchmarks run in the order of registration, so CryptfileWrite has to stay ahead of
    // CryptFileRead, which reads its file. The names are used again for the ratios below and must
    // match there.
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
    // Failing to bind this driver is not fatal: the other benchmarks do not need it.
    gHeron = CryptFile_CreateWorkContext((std::string(VLTRA_BIN_DIR) + "/heron.zph").c_str(), &error);
    if (gHeron) {
        using TPass = uint32_t (*)(const std::string &, const TCryptFileOptions &);
        const std::pair<const char *, TPass> passes[] = {{"HeronTagCost/Write", WritePass},
                                                         {"HeronTagCost/Read", ReadPass},
                                                         {"HeronTagCost/SplitRead", SplitReadPass}};
        // With a fixed count the library calls TagCost once for each pass. Left to find a count
        // itself, it could call it several times, and the reading passes would write their files
        // anew each time.
        for (const auto &[name, pass] : passes)
            benchmark::RegisterBenchmark(name, TagCost, pass)->Unit(benchmark::kMillisecond)->Iterations(15);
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

    // Prints nothing when either result is absent, for instance when a command-line filter left a
    // benchmark out. A median of 44 ms against 40 ms prints 1.100.
    auto ratio = [&](const char *api, const char *driver) {
        const auto a = reporter.Seconds.find(api), d = reporter.Seconds.find(driver);
        if (a != reporter.Seconds.end() && d != reporter.Seconds.end() && d->second > 0)
            std::printf("%s / %s time ratio: %.3f (target at most 1.10)\n", api, driver, a->second / d->second);
    };
    ratio("CryptfileWrite/64MiB", "DriverEncryptBuffer/64MiB");
    ratio("CryptFileRead/64MiB", "DriverDecryptBuffer/64MiB");
    for (const auto &[name, tag] : reporter.TagRatios)
        std::printf("%s: untagged %.2f GB/s, tagged %.2f GB/s, tagged speed / untagged speed %.3f (goal at least "
                    "0.90)\n",
                    name.c_str(), tag.Untagged, tag.Tagged, tag.Ratio);
    if (const auto d = reporter.Seconds.find("HardeningDerivation/default"); d != reporter.Seconds.end())
        std::printf("one derivation with %u KiB, %u passes, %u lanes: %.3f s\n", DefaultHardening.MemoryKiB,
                    DefaultHardening.Passes, DefaultHardening.Lanes, d->second);
    if (gHeron) CryptFile_DestroyWorkContext(gHeron);
    CryptFile_DestroyWorkContext(gDriver);
    return 0;
}
