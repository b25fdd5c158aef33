// The fixed vectors: encrypted files kept in the tree, made once by make_vectors from plain.txt, and how they were
// made. Decrypting them must give plain.txt byte for byte; encrypting plain.txt again the same way must give the
// stored (uncompressed) ones byte for byte.
#pragma once

#include "engine/randompool.h"
#include "fileproc/cryptengine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

namespace vectors {

struct TVector {
    const char *File;   // in tests/vectors
    const char *Driver; // in the program folder
    bool Compressed;
    bool ReadOnly; // of the source, so the stored attributes carry it
};

inline void PrintTo(const TVector &v, std::ostream *os) {
    *os << v.File;
}

inline constexpr TVector Vectors[] = {
    {"kestrel-stored.vta", "kestrel.zph", false, true},
    {"kestrel-compressed.vta", "kestrel.zph", true, false},
    {"heron-stored.vta", "heron.zph", false, false},
    {"heron-compressed.vta", "heron.zph", true, false},
};

// The source's name (UTF-8 here, UTF-16 in the file), last-write time and the password.
inline const std::string SourceName = "Grüße € plain.txt";
inline constexpr struct timespec SourceTime = {1234567890, 123456700}; // whole 100-ns units
inline constexpr std::string_view Password = "fixed \x01 vector";
// The pool is seeded with this before each encryption, which makes salt and initialisation data fixed.
inline constexpr std::string_view Seed = "the seed of the fixed vectors";

inline std::span<const uint8_t> PasswordBytes() {
    return {reinterpret_cast<const uint8_t *>(Password.data()), Password.size()};
}

inline std::string VectorFolder() {
    return std::string(VLTRA_SOURCE_DIR) + "/tests/vectors/";
}

// Encrypts a copy of plain.txt, named SourceName with SourceTime (and read-only when v says so) in work, into
// folder out, with engine bound to v's driver. Returns EncryptFile's result; ctx.TargetFile names the output.
inline int EncryptVector(const TVector &v, TCryptEngine &engine, const std::string &work, const std::string &out,
                         TVTFileEncryptCtx &ctx) {
    const std::string source = work + "/" + SourceName;
    std::error_code ec;
    std::filesystem::remove(source, ec);
    std::filesystem::copy_file(VectorFolder() + "plain.txt", source, ec);
    if (ec) return -1;
    const struct timespec times[2] = {SourceTime, SourceTime};
    utimensat(AT_FDCWD, source.c_str(), times, 0);
    chmod(source.c_str(), v.ReadOnly ? 0444 : 0644);
    ctx = TVTFileEncryptCtx();
    ctx.Password = PasswordBytes();
    ctx.SourceFile = source;
    ctx.TargetPath = out;
    ctx.AddExtension = true;
    ctx.Overwrite = true;
    ctx.CompressData = v.Compressed;
    ctx.Protection.Tag = false; // the vectors are classic files
    EnsureRandomPool();
    SeedRandomPool(Seed.data(), Seed.size());
    return EncryptFile(engine, ctx, {});
}

} // namespace vectors
