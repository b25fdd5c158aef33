// Writes the fixed vectors into a folder: make_vectors <folder>. Run once; the files it made are kept in the tree and
// must never be made again for a passing test (see vectors_test.cpp).
#include "vectors.h"

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_vectors <folder>\n");
        return 2;
    }
    const std::string out = argv[1];
    char work[] = "/tmp/vltra-vectors-XXXXXX";
    if (mkdtemp(work) == nullptr) return 1;
    int failures = 0;
    for (const vectors::TVector &v : vectors::Vectors) {
        TCryptEngine engine;
        if (OpenCryptEngine(std::string(VLTRA_BIN_DIR) + "/" + v.Driver, engine) != 0) {
            std::fprintf(stderr, "%s cannot be bound\n", v.Driver);
            return 1;
        }
        TVTFileEncryptCtx ctx;
        int r = vectors::EncryptVector(v, engine, work, work, ctx);
        std::error_code ec;
        if (r == 0)
            std::filesystem::copy_file(ctx.TargetFile, out + "/" + v.File,
                                       std::filesystem::copy_options::overwrite_existing, ec);
        std::printf("%s: %d%s\n", v.File, r, ec ? " (not copied)" : "");
        failures += r != 0 || ec;
        CloseCryptEngine(engine);
    }
    std::filesystem::remove_all(work);
    return failures == 0 ? 0 : 1;
}
