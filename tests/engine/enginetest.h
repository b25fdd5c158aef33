// Helpers shared by the engine tests: temporary folders, UTF-16 names, raw file access, the test drivers.
#pragma once

#include "common/testfs.h"
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace enginetest {

using TBytes = std::vector<uint8_t>;

// A fresh folder under /tmp, removed with everything in it.
struct TTempDir : vtest::TTempDir {
    TTempDir() : vtest::TTempDir("engine"), Path(vtest::TTempDir::Path()) {}
    std::string File(const std::string &name) const { return *this / name; }
    const std::string Path;
};

inline std::u16string U16(const std::string &path) {
    return std::u16string(path.begin(), path.end());
}

inline std::string TestDriver(const std::string &name) {
    return std::string(VLTRA_TEST_DIR) + "/drivers/" + name;
}

inline TBytes ReadAll(const std::string &path) {
    const std::string s = vtest::ReadFile(path);
    return TBytes(s.begin(), s.end());
}

inline void WriteAll(const std::string &path, const TBytes &bytes) {
    vtest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// Bytes with some structure, so misplaced pieces show.
inline TBytes Pattern(size_t n, uint32_t seed = 1) {
    TBytes bytes(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto &b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

// A bound driver released at the end of the scope.
struct TBoundDriver {
    explicit TBoundDriver(const std::string &path) { Driver = CryptFile_CreateWorkContext(path.c_str(), &Error); }
    ~TBoundDriver() {
        if (Driver) CryptFile_DestroyWorkContext(Driver);
    }
    TBoundDriver(const TBoundDriver &) = delete;
    TBoundDriver &operator=(const TBoundDriver &) = delete;
    TCryptDriver *Driver = nullptr;
    uint32_t Error = 99;
};

// Writes data as a crypt file in pieces of the given sizes (cycled; one call by default); returns the open, write
// or close error (0 on success).
inline uint32_t WriteCryptFile(const std::string &path, const TBytes &data, const std::string &password,
                               TCryptDriver *driver, const std::vector<uint32_t> &pieces = {}) {
    uint32_t error = 99;
    const std::u16string name = U16(path);
    TCryptFile *file = CryptFile_Open(name.c_str(), CRYPTFILE_MODE_WRITE, password.data(),
                                      static_cast<uint16_t>(password.size()), driver, &error);
    if (!file) return error;
    uint32_t code = 0;
    size_t done = 0;
    for (size_t i = 0; code == 0 && done < data.size(); ++i) {
        const size_t piece =
            pieces.empty() ? data.size() : std::min<size_t>(pieces[i % pieces.size()], data.size() - done);
        code = Cryptfile_Write(data.data() + done, static_cast<uint32_t>(piece), file);
        done += piece;
    }
    const uint32_t closed = CryptFile_Close(file);
    return code != 0 ? code : closed;
}

// Reads a whole crypt file in requests of the given sizes (cycled); returns the open error or the first read
// failure (22 at the end is success).
inline uint32_t ReadCryptFile(const std::string &path, const std::string &password, TCryptDriver *driver, TBytes &data,
                              const std::vector<uint32_t> &requests = {1u << 20}) {
    data.clear();
    uint32_t error = 99;
    const std::u16string name = U16(path);
    TCryptFile *file = CryptFile_Open(name.c_str(), CRYPTFILE_MODE_READ, password.data(),
                                      static_cast<uint16_t>(password.size()), driver, &error);
    if (!file) return error;
    uint32_t code = 0;
    for (size_t i = 0; code == 0; ++i) {
        const uint32_t want = requests[i % requests.size()];
        TBytes piece(want);
        uint32_t got = 0;
        code = CryptFile_Read(piece.data(), want, file, &got);
        data.insert(data.end(), piece.begin(), piece.begin() + got);
        if (code == 0 && got != want) code = 98;
    }
    CryptFile_Close(file);
    return code == CRYPTFILE_EOF ? 0 : code;
}

} // namespace enginetest
