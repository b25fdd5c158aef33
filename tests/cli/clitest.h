// Pieces both end-to-end tests of vltra-cli use: the built program and driver, a temporary folder, small file helpers.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace clitest {

namespace fs = std::filesystem;

inline const std::string Cli = std::string(VLTRA_BIN_DIR) + "/vltra-cli";
inline const std::string Kestrel = std::string(VLTRA_BIN_DIR) + "/kestrel.zph";

// A fresh folder under /tmp, removed with everything in it (read-only entries included) when the object goes.
class TTemp {
public:
    TTemp() {
        char name[] = "/tmp/vltra-cli-XXXXXX";
        path_ = mkdtemp(name);
    }
    ~TTemp() {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (!it->is_symlink()) chmod(it->path().c_str(), 0700);
        fs::remove_all(path_, ec);
    }
    TTemp(const TTemp &) = delete;
    TTemp &operator=(const TTemp &) = delete;
    std::string operator/(const std::string &rel) const { return path_ + "/" + rel; }
    const std::string &Path() const { return path_; }

private:
    std::string path_;
};

inline void Write(const std::string &path, const std::string &content) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// n bytes of seeded noise: the same seed gives the same bytes.
inline std::string Noise(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto &c : s)
        c = static_cast<char>(gen());
    return s;
}

} // namespace clitest
