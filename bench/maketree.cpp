// maketree DIR COUNT MINBYTES MAXBYTES [SEED]: creates the folder DIR (which must not exist) holding COUNT files of
// MINBYTES to MAXBYTES each, 100 to a subfolder (DIR/d0000/f000000 ...). Sizes and contents come from SEED alone, so
// every round of a benchmark works on the same tree; the contents are pseudo-random and do not compress. Prints the
// total number of bytes written.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint64_t FilesPerFolder = 100;

// splitmix64: fast, and good enough that LZSS finds nothing to gain.
struct TStream {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
};

bool Number(const char *text, uint64_t &value) {
    char *end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

std::string Numbered(const char *prefix, uint64_t n, int width) {
    std::string digits = std::to_string(n);
    if (digits.size() < static_cast<size_t>(width)) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
    return prefix + digits;
}

} // namespace

int main(int argc, char **argv) {
    uint64_t count = 0, minBytes = 0, maxBytes = 0, seed = 1;
    if ((argc != 5 && argc != 6) || !Number(argv[2], count) || !Number(argv[3], minBytes) ||
        !Number(argv[4], maxBytes) || minBytes > maxBytes || (argc == 6 && !Number(argv[5], seed))) {
        std::fprintf(stderr, "usage: maketree DIR COUNT MINBYTES MAXBYTES [SEED]\n");
        return 2;
    }
    const std::filesystem::path root = argv[1];
    std::error_code ec;
    if (!std::filesystem::create_directory(root, ec)) {
        std::fprintf(stderr, "maketree: cannot create %s: %s\n", argv[1], ec ? ec.message().c_str() : "it exists");
        return 1;
    }
    TStream sizes{seed * 2 + 1}, data{seed * 2};
    std::vector<uint64_t> buffer(8192);
    uint64_t total = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const std::filesystem::path folder = root / Numbered("d", i / FilesPerFolder, 4);
        if (i % FilesPerFolder == 0 && !std::filesystem::create_directory(folder, ec)) {
            std::fprintf(stderr, "maketree: cannot create %s\n", folder.c_str());
            return 1;
        }
        const uint64_t size = minBytes + sizes.Next() % (maxBytes - minBytes + 1);
        const std::filesystem::path file = folder / Numbered("f", i, 6);
        std::FILE *out = std::fopen(file.c_str(), "wbx");
        if (out == nullptr) {
            std::fprintf(stderr, "maketree: cannot create %s: %s\n", file.c_str(), std::strerror(errno));
            return 1;
        }
        bool written = true;
        for (uint64_t left = size; left > 0 && written;) {
            const uint64_t chunk = std::min<uint64_t>(left, buffer.size() * sizeof buffer[0]);
            for (size_t w = 0; w < (chunk + 7) / 8; ++w)
                buffer[w] = data.Next();
            written = std::fwrite(buffer.data(), 1, chunk, out) == chunk;
            left -= chunk;
        }
        if (std::fclose(out) != 0 || !written) {
            std::fprintf(stderr, "maketree: cannot write %s: %s\n", file.c_str(), std::strerror(errno));
            return 1;
        }
        total += size;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(total));
    return 0;
}
