// LZSS against zlib on one text corpus, part by part and in total: /usr/share/common-licenses (prose),
// /usr/share/dict/words (a sorted word list) and /usr/include/*.h concatenated (C headers).  Compression: our LZSS
// encoder (32 KiB chunks, as whole-file encryption feeds it), deflate -1 and -6, and the classic binary-tree encoder
// of the tests as the size yardstick; decompression: our decoder (32 KiB pieces of the stream into the program's
// 40964-byte output, as decryption reads it) and inflate.  ratio is compressed size / original size; the LZSS row's
// vs_classic is its size / the classic encoder's.
#include "fileproc/crc32.h"
#include "fileproc/lzss.h"
#include "lzss_reference.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Appends to what is there, so repeated calls build one corpus. A file that cannot be opened adds
// nothing.
void AppendFile(const fs::path &file, TBytes &to) {
    std::ifstream in(file, std::ios::binary);
    to.insert(to.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The regular files of a folder (links followed, as cat would) whose names end in suffix, in name order.
void AppendFolder(const fs::path &folder, const std::string &suffix, TBytes &to) {
    // With an error code passed, a missing folder gives an empty listing instead of an exception,
    // and the part stays empty for the benchmarks to skip.
    std::error_code ec;
    std::vector<fs::path> files;
    for (const auto &entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        // The length test keeps the subtraction from wrapping on names shorter than the suffix.
        // For "zlib.h" and ".h" the comparison starts at position 4; an empty suffix matches every
        // name.
        if (entry.is_regular_file(ec) && name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            files.push_back(entry.path());
    }
    // A directory is listed in no particular order; sorting gives the same bytes, and so the same
    // ratios, on each run over unchanged files.
    std::sort(files.begin(), files.end());
    for (const auto &f : files)
        AppendFile(f, to);
}

// The index is the part number that the benchmarks receive, so the order must match the filling in
// Part.
const char *const PartNames[] = {"licenses", "words", "headers", "total"};

// The corpus is loaded on the first call and kept until the process ends, so the references stay
// valid. The benchmarks fetch their part before the timed loop, which keeps file reading out of
// the figures.
const TBytes &Part(int which) {
    static const std::vector<TBytes> parts = [] {
        std::vector<TBytes> p(4);
        AppendFolder("/usr/share/common-licenses", "", p[0]);
        AppendFile("/usr/share/dict/words", p[1]);
        AppendFolder("/usr/include", ".h", p[2]);
        for (int i = 0; i < 3; ++i) {
            // Sizes go to stderr, apart from results printed on standard output.
            std::fprintf(stderr, "%s: %zu bytes\n", PartNames[i], p[i].size());
            p[3].insert(p[3].end(), p[i].begin(), p[i].end());
        }
        return p;
    }();
    return parts[size_t(which)];
}

// The stream compressed in 32 KiB input chunks.
TBytes Lzss(const TBytes &in) {
    TLzssEncoder enc;
    // Room for input that does not compress: a literal costs one flag bit beside its eight bits,
    // hence the eighth, with LzssOutputSize on top as slack.
    TBytes out(in.size() + in.size() / 8 + LzssOutputSize);
    size_t at = 0, n = 0;
    // An input of 70000 bytes goes in as 32768, 32768 and 4464 bytes, flagged first, neither and
    // last. The test at the end lets an empty input still make one call, with both flags set.
    do {
        const uint32_t len = uint32_t(std::min<size_t>(LzssChunkSize, in.size() - at));
        const uint32_t flags = (at == 0 ? LzssFirstChunk : 0) | (at + len == in.size() ? LzssLastChunk : 0);
        n += enc.CompressChunk(in.data() + at, out.data() + n, len, flags);
        at += len;
    } while (at < in.size());
    out.resize(n);
    return out;
}

TBytes Deflate(const TBytes &in, int level) {
    z_stream z{};
    deflateInit(&z, level);
    // The bound is asked for after deflateInit because it depends on the stream's settings. The
    // output is sized by it once, so the loop only has to feed input.
    TBytes out(deflateBound(&z, uLong(in.size())));
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    for (size_t at = 0; at < in.size();) {
        const uInt len = uInt(std::min<size_t>(LzssChunkSize, in.size() - at));
        z.next_in = const_cast<Bytef *>(in.data() + at);
        z.avail_in = len;
        at += len;
        // Z_FINISH goes with the last piece, so that deflate writes out what it holds and ends the
        // stream. Earlier pieces are not flushed, which lets matches reach across piece borders.
        deflate(&z, at == in.size() ? Z_FINISH : Z_NO_FLUSH);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The library may call a benchmark function several times while it settles the iteration count, so
// the size for each part is computed once and remembered.
size_t ClassicSize(int which) {
    static std::map<int, size_t> sizes;
    auto it = sizes.find(which);
    if (it == sizes.end()) it = sizes.emplace(which, ReferenceCompress(Part(which)).size()).first;
    return it->second;
}

enum TCodec { LzssCodec, Deflate1, Deflate6, Classic };

void Compress(benchmark::State &state, int which, TCodec codec) {
    const TBytes &in = Part(which);
    if (in.empty()) {
        state.SkipWithError("corpus part missing");
        return;
    }
    size_t outSize = 0;
    for (auto _ : state) {
        TBytes out = codec == LzssCodec ? Lzss(in)
                     : codec == Classic ? ReferenceCompress(in)
                                        : Deflate(in, codec == Deflate1 ? 1 : 6);
        outSize = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // Original bytes are counted for every codec, not compressed ones, so the throughputs can be
    // compared whatever the ratio.
    state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
    // 1000 bytes packed into 400 give 0.4, so smaller is better.
    state.counters["ratio"] = double(outSize) / double(in.size());
    if (codec == LzssCodec) state.counters["vs_classic"] = double(outSize) / double(ClassicSize(which));
}

void LzssDecompress(benchmark::State &state, int which) {
    const TBytes &in = Part(which);
    if (in.empty()) {
        state.SkipWithError("corpus part missing");
        return;
    }
    const TBytes packed = Lzss(in);
    // out holds the output of one call and is overwritten by the next; back collects the whole
    // text, for the checking pass alone.
    TBytes out(LzssOutputSize), back;
    // One pass with every piece's output kept: the round trip must give the part back.
    auto decode = [&](bool keep) {
        TLzssDecoder dec;
        size_t total = 0;
        for (size_t at = 0; at < packed.size();) {
            // These pieces are cut from the packed stream and need not match the encoder's chunks,
            // so the decoder has to carry its state from one piece to the next.
            const uint32_t len = uint32_t(std::min<size_t>(LzssChunkSize, packed.size() - at));
            uint32_t flags = (at == 0 ? LzssFirstChunk : 0) | (at + len == packed.size() ? LzssLastChunk : 0);
            uint32_t more = 0;
            do {
                const uint32_t n =
                    dec.DecompressChunk(packed.data() + at, out.data(), len, &more, flags, LzssOutputSize);
                benchmark::DoNotOptimize(out.data());
                if (keep) back.insert(back.end(), out.begin(), out.begin() + n);
                total += n;
                flags &= ~LzssFirstChunk;
            } while (more);
            at += len;
        }
        return total;
    };
    // The full comparison is made once, before timing. The timed passes check only the length,
    // which keeps the growth of back out of the figures.
    decode(true);
    if (back != in) {
        state.SkipWithError("LZSS round trip failed");
        return;
    }
    for (auto _ : state)
        if (decode(false) != in.size()) state.SkipWithError("LZSS round trip lost bytes");
    state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

void Inflate(benchmark::State &state, int which) {
    const TBytes &in = Part(which);
    if (in.empty()) {
        state.SkipWithError("corpus part missing");
        return;
    }
    const TBytes packed = Deflate(in, 6);
    TBytes out(LzssOutputSize);
    for (auto _ : state) {
        // Each pass decodes from the start of the stream and so needs a fresh state; its setup and
        // release are part of the measured time.
        z_stream z{};
        inflateInit(&z);
        z.next_in = const_cast<Bytef *>(packed.data());
        z.avail_in = uInt(packed.size());
        int rc;
        do {
            // The packed data is handed over at once, but the output goes through a buffer of the
            // same size as the LZSS decoder's, reused on every round.
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            rc = inflate(&z, Z_NO_FLUSH);
            benchmark::DoNotOptimize(out.data());
        } while (rc == Z_OK);
        // The loop also ends on an error, so both the final code and the total length are checked
        // before the pass counts as good.
        if (rc != Z_STREAM_END || z.total_out != in.size()) state.SkipWithError("inflate failed");
        inflateEnd(&z);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

void Crc32(benchmark::State &state, bool zlib) {
    const TBytes &in = Part(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(zlib ? uint32_t(crc32(0, in.data(), uInt(in.size())))
                                      : Crc32Update(in.data(), in.size(), Crc32Start));
    state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

// Registers six benchmarks for each of the four parts and two for the checksum, 26 in all. The
// slashes in names such as Compress/words/Lzss make it easy to pick a group with the library's
// filter option.
void Register() {
    for (int which = 0; which < 4; ++which) {
        const std::string part = PartNames[which];
        const struct {
            const char *name;
            TCodec codec;
        } codecs[] = {{"Lzss", LzssCodec}, {"Deflate1", Deflate1}, {"Deflate6", Deflate6}, {"ClassicLzss", Classic}};
        for (const auto &c : codecs)
            benchmark::RegisterBenchmark(("Compress/" + part + "/" + c.name).c_str(), Compress, which, c.codec)
                ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Decompress/" + part + "/Lzss").c_str(), LzssDecompress, which)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Decompress/" + part + "/Inflate").c_str(), Inflate, which)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("Crc32/total/Ours", Crc32, false)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Crc32/total/Zlib", Crc32, true)->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the library's own options by now, so whatever is left is a mistake in
    // the command line.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Register();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
