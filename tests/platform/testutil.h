// Helpers for the platform tests: a temporary folder, a mounted scratch file system, small file utilities.
#pragma once

#include <cstdlib>
#include <fstream>
#include <ftw.h>
#include <iterator>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testutil {

inline int RemoveEntry(const char *path, const struct stat *, int, struct FTW *) {
    return remove(path);
}

// A fresh folder under /tmp, removed with everything in it at the end.
class TTempDir {
public:
    TTempDir() {
        char tmpl[] = "/tmp/vltra-platform-XXXXXX";
        Path_ = mkdtemp(tmpl) != nullptr ? tmpl : "";
    }
    ~TTempDir() {
        if (!Path_.empty()) nftw(Path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    const std::string &Path() const { return Path_; }
    std::string operator/(const std::string &name) const { return Path_ + "/" + name; }

private:
    std::string Path_;
};

// A file system mounted on a fresh folder for the life of the object (root only). Ok() tells whether it worked.
class TScratchMount {
public:
    TScratchMount(const char *type, const char *options, unsigned long flags = 0) {
        if (geteuid() != 0) return;
        Mounted_ = mount(type, Dir_.Path().c_str(), type, flags, options) == 0;
    }
    ~TScratchMount() {
        if (Mounted_) umount2(Dir_.Path().c_str(), MNT_DETACH);
    }
    bool Ok() const { return Mounted_; }
    const std::string &Path() const { return Dir_.Path(); }
    std::string operator/(const std::string &name) const { return Dir_ / name; }

private:
    TTempDir Dir_;
    bool Mounted_ = false;
};

inline void WriteText(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs body in a child process and returns its wait status.
template <typename F> int InChild(F body) {
    pid_t pid = fork();
    if (pid == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

} // namespace testutil
