// LZSS (32 KiB chunks, as whole-file encryption feeds it) against zlib deflate level 6 and inflate on one text
// corpus: /usr/share/common-licenses and /usr/share/dict/* concatenated, or a generated text when neither exists.
#include "fileproc/crc32.h"
#include "fileproc/lzss.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<uint8_t>;

void AppendFiles(const std::filesystem::path &folder, TBytes &corpus) {
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto &entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec)) // follows links, as cat would
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto &f : files) {
        std::ifstream in(f, std::ios::binary);
        corpus.insert(corpus.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
}

const TBytes &Corpus() {
    static const TBytes corpus = [] {
        TBytes c;
        AppendFiles("/usr/share/common-licenses", c);
        AppendFiles("/usr/share/dict", c);
        if (c.empty()) {
            std::mt19937 rng(1);
            const char *words[] = {"the", "license", "software", "of", "and", "to", "you", "program", "\n"};
            while (c.size() < (1u << 20)) {
                const char *w = words[rng() % 9];
                c.insert(c.end(), w, w + std::char_traits<char>::length(w));
                c.push_back(' ');
            }
        }
        std::fprintf(stderr, "corpus: %zu bytes\n", c.size());
        return c;
    }();
    return corpus;
}

// The corpus compressed in 32 KiB input chunks; each chunk's output kept separately, as the file format stores it.
std::vector<TBytes> LzssChunks(const TBytes &in) {
    TLzssEncoder enc;
    std::vector<TBytes> chunks;
    TBytes buf(LzssOutputSize);
    for (size_t at = 0; at < in.size() || at == 0;) {
        uint32_t len = uint32_t(std::min<size_t>(LzssChunkSize, in.size() - at));
        uint32_t flags = (at == 0 ? LzssFirstChunk : 0) | (at + len == in.size() ? LzssLastChunk : 0);
        uint32_t n = enc.CompressChunk(in.data() + at, buf.data(), len, flags);
        chunks.emplace_back(buf.begin(), buf.begin() + n);
        at += len;
        if (at == in.size()) break;
    }
    return chunks;
}

size_t TotalSize(const std::vector<TBytes> &chunks) {
    size_t n = 0;
    for (const auto &c : chunks)
        n += c.size();
    return n;
}

TBytes Deflate6(const TBytes &in) {
    z_stream z{};
    deflateInit(&z, 6);
    TBytes out(deflateBound(&z, uLong(in.size())));
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    for (size_t at = 0; at < in.size();) {
        uInt len = uInt(std::min<size_t>(LzssChunkSize, in.size() - at));
        z.next_in = const_cast<Bytef *>(in.data() + at);
        z.avail_in = len;
        at += len;
        deflate(&z, at == in.size() ? Z_FINISH : Z_NO_FLUSH);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The two halves of the corpus alone, for figures per kind of text: prose, and a sorted word list (sorted input
// makes the encoder's trees degenerate into long chains); and 1 MiB of zero bytes, where every search ends at its
// first node: the encoder's fixed cost per byte.
const TBytes &Part(int which) {
    static const TBytes licenses = [] {
        TBytes c;
        AppendFiles("/usr/share/common-licenses", c);
        return c;
    }();
    static const TBytes words = [] {
        TBytes c;
        AppendFiles("/usr/share/dict", c);
        return c;
    }();
    static const TBytes zeros(1u << 20, 0);
    return which == 0 ? licenses : which == 1 ? words : zeros;
}

void CompressPart(benchmark::State &state, int which, bool lzss) {
    const TBytes &in = Part(which);
    if (in.empty()) {
        state.SkipWithError("corpus part missing");
        return;
    }
    size_t outSize = 0;
    for (auto _ : state) {
        if (lzss) {
            auto chunks = LzssChunks(in);
            outSize = TotalSize(chunks);
            benchmark::DoNotOptimize(chunks.data());
        } else {
            TBytes out = Deflate6(in);
            outSize = out.size();
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
    state.counters["ratio"] = double(outSize) / double(in.size());
}

void BM_LzssCompressLicensesOnly(benchmark::State &state) {
    CompressPart(state, 0, true);
}
void BM_Deflate6LicensesOnly(benchmark::State &state) {
    CompressPart(state, 0, false);
}
void BM_LzssCompressDictOnly(benchmark::State &state) {
    CompressPart(state, 1, true);
}
void BM_Deflate6DictOnly(benchmark::State &state) {
    CompressPart(state, 1, false);
}

void BM_LzssCompressZeros(benchmark::State &state) {
    CompressPart(state, 2, true);
}
void BM_Deflate6Zeros(benchmark::State &state) {
    CompressPart(state, 2, false);
}

void BM_LzssCompress(benchmark::State &state) {
    const TBytes &in = Corpus();
    size_t outSize = 0;
    for (auto _ : state) {
        auto chunks = LzssChunks(in);
        outSize = TotalSize(chunks);
        benchmark::DoNotOptimize(chunks.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
    state.counters["ratio"] = double(outSize) / double(in.size());
}

void BM_Deflate6(benchmark::State &state) {
    const TBytes &in = Corpus();
    size_t outSize = 0;
    for (auto _ : state) {
        TBytes out = Deflate6(in);
        outSize = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
    state.counters["ratio"] = double(outSize) / double(in.size());
}

void BM_LzssDecompress(benchmark::State &state) {
    const TBytes &in = Corpus();
    const auto chunks = LzssChunks(in);
    TBytes out(LzssOutputSize);
    for (auto _ : state) {
        TLzssDecoder dec;
        size_t total = 0;
        for (size_t i = 0; i < chunks.size(); ++i) {
            uint32_t more = 0;
            uint32_t flags = (i == 0 ? LzssFirstChunk : 0) | (i + 1 == chunks.size() ? LzssLastChunk : 0);
            do {
                total += dec.DecompressChunk(chunks[i].data(), out.data(), uint32_t(chunks[i].size()), &more, flags,
                                             LzssOutputSize);
                benchmark::DoNotOptimize(out.data());
                flags &= ~LzssFirstChunk;
            } while (more);
        }
        if (total != in.size()) state.SkipWithError("LZSS round trip lost bytes");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

void BM_Inflate(benchmark::State &state) {
    const TBytes &in = Corpus();
    const TBytes packed = Deflate6(in);
    TBytes out(LzssOutputSize);
    for (auto _ : state) {
        z_stream z{};
        inflateInit(&z);
        z.next_in = const_cast<Bytef *>(packed.data());
        z.avail_in = uInt(packed.size());
        int rc;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            rc = inflate(&z, Z_NO_FLUSH);
            benchmark::DoNotOptimize(out.data());
        } while (rc == Z_OK);
        if (rc != Z_STREAM_END || z.total_out != in.size()) state.SkipWithError("inflate failed");
        inflateEnd(&z);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

void BM_Crc32(benchmark::State &state) {
    const TBytes &in = Corpus();
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc32Update(in.data(), in.size(), Crc32Start));
    state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

void BM_ZlibCrc32(benchmark::State &state) {
    const TBytes &in = Corpus();
    for (auto _ : state)
        benchmark::DoNotOptimize(crc32(0, in.data(), uInt(in.size())));
    state.SetBytesProcessed(int64_t(state.iterations() * in.size()));
}

} // namespace

BENCHMARK(BM_LzssCompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deflate6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssDecompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssCompressLicensesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deflate6LicensesOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssCompressDictOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deflate6DictOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssCompressZeros)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Deflate6Zeros)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
