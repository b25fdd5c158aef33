// Whole-file encryption and decryption of a 256 MiB file (stored, on a tmpfs) against kestrel's bare
// EncryptBuffer/DecryptBuffer over the same bytes in memory; the same with heron, tagged against untagged (the cost
// of the integrity tag); wiping a 512 MiB file.  Prints the throughput ratios.
//
// Environment: VLTRA_BENCH_TMPDIR   folder for the encryption files (default /dev/shm, a tmpfs)
//              VLTRA_WIPE_DIR       folder for the wipe files (default /tmp); bench/fileproc.sh sets it
#include "engine/engine.h"
#include "engine/randompool.h"
#include "fileproc/cryptengine.h"
#include "fileproc/wipe.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Measures how much speed whole-file encryption, decryption and wiping lose against simpler work
// on as many bytes. main binds the engines, writes one plain file and runs the benchmarks in the
// order they are registered; TRatioReporter keeps their times, from which main prints the ratios.
// The encrypt runs leave the path of their output in a global string that the matching decrypt
// runs read, so encryption has to come first.
constexpr uint64_t CryptBytes = 256ull << 20;
constexpr uint64_t WipeBytes = 512ull << 20;
constexpr uint32_t Piece = 65536;

TCryptEngine gEngine, gHeron;
std::string gDir, gWipeDir, gPlain, gCipher;
// Indexed by the tagged flag: EncryptRuns fills an entry and BM_HeronDecryptFile reads the same
// one.
std::string gHeronCipher[2]; // untagged, tagged
const std::string gPassword = "benchmark password";

// A variable that is set but empty counts as unset.
std::string EnvOr(const char *name, const char *fallback) {
    const char *v = getenv(name);
    return v && *v ? v : fallback;
}

// Writes whole 1 MiB blocks, so a size that is not a multiple of 1 MiB would be rounded up. A
// short write ends the loop and gives false. The fsync keeps the write-back of this data out of
// the time measured afterwards, and close comes first in the last line so that the descriptor is
// released even after a failed write.
bool WriteBytes(const std::string &path, uint64_t size, uint8_t seed) {
    int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0) return false;
    std::vector<uint8_t> block(1 << 20);
    // i * 131 repeats every 256 bytes, so i >> 12 adds one more per 4 KiB to make the pages of a
    // block differ: with seed 1, byte 0 is 1 and byte 4096 is 2.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 131 + seed + (i >> 12));
    bool ok = true;
    for (uint64_t done = 0; ok && done < size; done += block.size())
        ok = write(fd, block.data(), block.size()) == ssize_t(block.size());
    fsync(fd);
    return close(fd) == 0 && ok;
}

// Fills with a constant, so that every run gives the driver the same input and no time goes into
// making random bytes.
void BenchRandom(void *buffer, uint32_t count, void *) {
    std::fill_n(static_cast<uint8_t *>(buffer), count, 0x5A);
}

// Sends the same 64 KiB piece through the driver 4096 times (256 MiB / 64 KiB), with no file
// access. The context is set up anew in each iteration and is part of the timing.
void Driver(benchmark::State &state, bool encrypt) {
    TCryptDriver *d = gEngine.Driver;
    std::vector<uint8_t> data(Piece, 0x3C), out(Piece);
    for (auto _ : state) {
        // The extra byte keeps data() pointing at real storage even when the driver reports a size
        // of 0.
        std::vector<uint8_t> context(d->Info.ContextSize + 1), iv(d->Info.InitDataSize + 1, 7);
        // 20 characters and the terminating zero; a driver that hashes its key is given the 20
        // characters without the zero.
        static const uint8_t key[21] = "benchmark key bytes!";
        d->CreateWorkContext(context.data(), key, d->Info.HashesKey ? 20 : d->Info.KeySize,
                             encrypt ? ZEPH_MODE_ENCRYPT : ZEPH_MODE_DECRYPT, iv.data(), BenchRandom, nullptr);
        for (uint64_t off = 0; off < CryptBytes; off += Piece) {
            if (encrypt)
                d->EncryptBuffer(context.data(), data.data(), out.data(), Piece);
            else
                d->DecryptBuffer(context.data(), data.data(), out.data(), Piece, nullptr);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * CryptBytes));
}

void BM_KestrelEncryptBuffer(benchmark::State &state) {
    Driver(state, true);
}
void BM_KestrelDecryptBuffer(benchmark::State &state) {
    Driver(state, false);
}

// Each run starts as a user's does: the result of the previous run is removed outside the timing, so that no run pays
// for freeing an earlier output it replaces.
void EncryptRuns(benchmark::State &state, TCryptEngine &engine, const std::string &out, bool tagged,
                 std::string &cipher) {
    for (auto _ : state) {
        state.PauseTiming();
        // This must be the name EncryptFile gives its output, or the old file would stay and be
        // replaced inside the timing. In the first run there is usually nothing to remove, and the
        // failure is ignored.
        unlink((out + "/plain.bin.vta").c_str());
        state.ResumeTiming();
        TVTFileEncryptCtx c;
        c.Password = {reinterpret_cast<const uint8_t *>(gPassword.data()), gPassword.size()};
        c.SourceFile = gPlain;
        c.TargetPath = out;
        c.AddExtension = true;
        c.Overwrite = true;
        c.Protection.Tag = tagged;
        // A non-zero result is an error code. The run is then reported as failed, and cipher keeps
        // its previous value.
        if (int r = EncryptFile(engine, c, {})) {
            state.SkipWithError(EngineErrorText(r));
            return;
        }
        cipher = c.TargetFile;
    }
    state.SetBytesProcessed(int64_t(state.iterations() * CryptBytes));
}

// Takes the path that EncryptRuns stored and writes plain.bin into the separate folder back, so
// the source file gPlain is never overwritten.
void DecryptRuns(benchmark::State &state, TCryptEngine &engine, const std::string &cipher) {
    for (auto _ : state) {
        state.PauseTiming();
        unlink((gDir + "/back/plain.bin").c_str());
        state.ResumeTiming();
        TVTFileDecryptCtx c;
        c.Password = {reinterpret_cast<const uint8_t *>(gPassword.data()), gPassword.size()};
        c.SourceFile = cipher;
        c.TargetPath = gDir + "/back";
        c.Overwrite = true;
        if (int r = DecryptFile(engine, c, {})) {
            state.SkipWithError(EngineErrorText(r));
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * CryptBytes));
}

// Tagged, so the ratio to the bare driver includes the cost of the tag.
void BM_EncryptFile(benchmark::State &state) {
    EncryptRuns(state, gEngine, gDir + "/out", true, gCipher);
}
void BM_DecryptFile(benchmark::State &state) {
    DecryptRuns(state, gEngine, gCipher);
}
// heron's whole files, untagged (argument 0) and tagged (1).
void BM_HeronEncryptFile(benchmark::State &state) {
    const bool tagged = state.range(0) != 0;
    // Both outputs are called plain.bin.vta. Separate folders keep the untagged one from being
    // replaced by the tagged one before the decrypt runs, which start after both encryptions.
    EncryptRuns(state, gHeron, gDir + (tagged ? "/heron-tagged" : "/heron-untagged"), tagged, gHeronCipher[tagged]);
}
void BM_HeronDecryptFile(benchmark::State &state) {
    DecryptRuns(state, gHeron, gHeronCipher[state.range(0) != 0]);
}

// Makes the file afresh for each iteration, outside the timing. Only a failed wipe leads to the
// unlink here.
void Wipe(benchmark::State &state, bool (*wipe)(const std::string &, const TWipePump &)) {
    const std::string path = gWipeDir + "/vltra-wipe-bench.bin";
    for (auto _ : state) {
        state.PauseTiming();
        if (!WriteBytes(path, WipeBytes, 3)) {
            state.SkipWithError("cannot create the 512 MiB file");
            return;
        }
        state.ResumeTiming();
        if (!wipe(path, {})) {
            state.SkipWithError("wipe failed");
            unlink(path.c_str());
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * WipeBytes));
}

void BM_WipeSimple(benchmark::State &state) {
    Wipe(state, WipeSimple);
}
void BM_WipeDoD(benchmark::State &state) {
    Wipe(state, WipeDoD);
}

// The fixed iteration count and UseRealTime become part of the reported name, which main looks up
// literally. Real time also counts waiting for the disk, which CPU time would miss.
BENCHMARK(BM_KestrelEncryptBuffer)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_EncryptFile)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_KestrelDecryptBuffer)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_DecryptFile)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_HeronEncryptFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_HeronDecryptFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_WipeSimple)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_WipeDoD)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// Collects the real time per iteration of every run, to print the ratios the targets are stated in.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    // GetAdjustedRealTime is per iteration in the benchmark's own unit. All are registered in
    // milliseconds, so 250 becomes 0.25 s; another unit would need another divisor. Failed runs
    // are not stored, which makes main leave out their ratios.
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (!r.error_occurred) seconds[r.benchmark_name()] = r.GetAdjustedRealTime() / 1e3;
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // The process id keeps runs at the same time out of each other's folders.
    gDir = EnvOr("VLTRA_BENCH_TMPDIR", "/dev/shm") + "/vltra-fileproc-bench." + std::to_string(getpid());
    gWipeDir = EnvOr("VLTRA_WIPE_DIR", "/tmp");
    EnsureRandomPool();
    // Kestrel is required, and is bound before any folder is made, so this exit leaves nothing to
    // remove.
    if (OpenCryptEngine(std::string(VLTRA_BIN_DIR) + "/kestrel.zph", gEngine) != 0) {
        fprintf(stderr, "kestrel.zph could not be bound from %s\n", VLTRA_BIN_DIR);
        return 1;
    }
    mkdir(gDir.c_str(), 0700);
    mkdir((gDir + "/out").c_str(), 0700);
    mkdir((gDir + "/back").c_str(), 0700);
    const bool heron = OpenCryptEngine(std::string(VLTRA_BIN_DIR) + "/heron.zph", gHeron) == 0;
    if (!heron) fprintf(stderr, "heron.zph could not be bound: its benchmarks are left out\n");
    mkdir((gDir + "/heron-tagged").c_str(), 0700);
    mkdir((gDir + "/heron-untagged").c_str(), 0700);
    gPlain = gDir + "/plain.bin";
    if (!WriteBytes(gPlain, CryptBytes, 1)) {
        fprintf(stderr, "cannot write %s\n", gPlain.c_str());
        return 1;
    }
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Both sides handle the same number of bytes, so the throughput ratio is the inverse ratio of
    // the times: 0.18 s for the peer and 0.20 s for ours print 90.0%. The count checks skip
    // benchmarks that were filtered out or failed.
    auto ratio = [&](const char *ours, const char *peer) {
        if (reporter.seconds.count(ours) && reporter.seconds.count(peer))
            printf("%-16s %7.1f%% of %s throughput (target >= 90%%)\n", ours,
                   100.0 * reporter.seconds[peer] / reporter.seconds[ours], peer);
    };
    // These names must follow any change to Iterations or UseRealTime in the registrations, or the
    // line silently disappears.
    ratio("BM_EncryptFile/iterations:2/real_time", "BM_KestrelEncryptBuffer/iterations:2/real_time");
    ratio("BM_DecryptFile/iterations:2/real_time", "BM_KestrelDecryptBuffer/iterations:2/real_time");
    for (const char *way : {"BM_HeronEncryptFile", "BM_HeronDecryptFile"}) {
        const std::string untagged = std::string(way) + "/0/iterations:5/real_time";
        const std::string tagged = std::string(way) + "/1/iterations:5/real_time";
        if (reporter.seconds.count(untagged) && reporter.seconds.count(tagged))
            printf("%-19s tagged %7.1f%% of the untagged throughput (goal >= 90%%), %.0f against %.0f MB/s\n", way,
                   100.0 * reporter.seconds[untagged] / reporter.seconds[tagged],
                   CryptBytes / reporter.seconds[tagged] / 1e6, CryptBytes / reporter.seconds[untagged] / 1e6);
    }
    for (const char *w : {"BM_WipeSimple/iterations:1/real_time", "BM_WipeDoD/iterations:1/real_time"})
        if (reporter.seconds.count(w)) printf("WIPE %s %.3f s\n", w, reporter.seconds[w]);
    // rmdir removes only empty folders, so the files go first and gDir last.
    unlink(gPlain.c_str());
    unlink((gDir + "/out/plain.bin.vta").c_str());
    unlink((gDir + "/back/plain.bin").c_str());
    for (const char *folder : {"/heron-tagged", "/heron-untagged"}) {
        unlink((gDir + folder + "/plain.bin.vta").c_str());
        rmdir((gDir + folder).c_str());
    }
    if (heron) CloseCryptEngine(gHeron);
    rmdir((gDir + "/out").c_str());
    rmdir((gDir + "/back").c_str());
    rmdir(gDir.c_str());
    CloseCryptEngine(gEngine);
    benchmark::Shutdown();
    return 0;
}
