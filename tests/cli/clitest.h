// Pieces both end-to-end tests of vltra-cli use: the built program and driver, a temporary folder, small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <string>

#include "cli/workfiles.h"
#include "common/testfs.h"

namespace clitest {

namespace fs = std::filesystem;

inline const std::string Cli = std::string(VLTRA_BIN_DIR) + "/vltra-cli";
inline const std::string Kestrel = std::string(VLTRA_BIN_DIR) + "/kestrel.zph";

// A fresh folder under /tmp, removed with everything in it (read-only entries included) when the object goes.
class TTemp : public vtest::TTempDir {
public:
    TTemp() : vtest::TTempDir("cli") {}
};

using vtest::Exists;

inline void Write(const std::string &path, const std::string &content) {
    vtest::WriteFile(path, content);
}

inline std::string Read(const std::string &path) {
    return vtest::ReadFile(path);
}

// n bytes of seeded noise: the same seed gives the same bytes.
inline std::string Noise(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto &c : s)
        c = static_cast<char>(gen());
    return s;
}

// What a run stopped in the middle of big, with next still to come, must leave: the stop's exit status and report
// line, no working file, no output, both sources as they were.
inline void ExpectStoppedCleanly(int status, const std::string &output, const std::string &big, uintmax_t bigSize,
                                 const std::string &next, const std::string &nextContent) {
    const std::string folder = fs::path(big).parent_path().string() + "/";
    EXPECT_EQ(status, 130) << output;
    EXPECT_NE(output.find("Operation terminated by user."), std::string::npos) << output;
    EXPECT_FALSE(HoldsWorkingName(folder));
    EXPECT_FALSE(Exists(big + ".vta"));
    std::error_code ec;
    EXPECT_EQ(fs::file_size(big, ec), bigSize);
    EXPECT_EQ(Read(next), nextContent);
    EXPECT_FALSE(Exists(next + ".vta"));
}

} // namespace clitest
