// Helpers for the platform tests: a temporary folder, a mounted scratch file system, small file utilities.
#pragma once

#include <cstdlib>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/testfs.h"

namespace testutil {

// A fresh folder under /tmp, removed with everything in it at the end.
class TTempDir : public vtest::TTempDir {
public:
    TTempDir() : vtest::TTempDir("platform") {}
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
    vtest::WriteFile(path, text);
}

inline std::string ReadText(const std::string &path) {
    return vtest::ReadFile(path);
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
