// Helpers of the file-processing tests (the shared temporary folder and file helpers of common/testfs.h), a bound
// kestrel driver, children that run a piece of code with other privileges or under the platform's fault seam.
#pragma once

#include "common/testfs.h"
#include "fileproc/cryptengine.h"
#include "platform/faults.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace fptest {

// A fresh folder under /tmp whose Path() ends in "/", removed with everything in it when the object goes away.
class TTempDir : public vtest::TTempDir {
public:
    TTempDir() : vtest::TTempDir("fileproc", true) {}
};

using vtest::Exists;
using vtest::ReadFile;
using vtest::WriteFile;

// Names in a folder, sorted.
inline std::vector<std::string> List(const std::string &folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto &e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string RandomBytes(size_t n, uint32_t seed = 1) {
    std::mt19937 g(seed);
    std::string s(n, '\0');
    for (auto &c : s)
        c = static_cast<char>(g());
    return s;
}

inline std::string Text(size_t n) {
    static const char *words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta ", "eta, ", "theta. "};
    std::string s;
    std::mt19937 g(7);
    while (s.size() < n)
        s += words[g() % 8];
    s.resize(n);
    return s;
}

inline std::span<const uint8_t> Bytes(const std::string &s) {
    return {reinterpret_cast<const uint8_t *>(s.data()), s.size()};
}

// Sees a file's content through an O_PATH descriptor taken beforehand, read back through /proc/self/fd, also once
// its name is gone. It is no second name (a file with two is never wiped) and no open that counts. Reading opens the
// file, which breaks a write lease: a test that reads while a wipe runs makes leases refused (TNoLeases).
class TWatch {
public:
    explicit TWatch(const std::string &path) : fd_(open(path.c_str(), O_PATH | O_CLOEXEC)) {}
    ~TWatch() {
        if (fd_ >= 0) close(fd_);
    }
    TWatch(const TWatch &) = delete;
    TWatch &operator=(const TWatch &) = delete;
    std::string Read() const { return ReadFile("/proc/self/fd/" + std::to_string(fd_)); }

private:
    int fd_;
};

// Write leases refused while the object lives, as on a file system without them.
struct TNoLeases {
    TNoLeases() { platform::ForceLeasesRefused(true); }
    ~TNoLeases() { platform::ForceLeasesRefused(false); }
};

// Runs body in a forked child and returns its exit status (as waitpid reports it).
inline int RunInChild(const std::function<int()> &body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// Drops to nobody/nogroup in the current (child) process; false when that is impossible.
inline bool DropPrivileges() {
    return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
}

// A process that holds an exclusive flock on path until the object goes away.
class TLockHolder {
public:
    explicit TLockHolder(const std::string &path) {
        int ready[2], release[2];
        if (pipe(ready) != 0 || pipe(release) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            close(release[1]); // so that the parent's close is seen as the end of the pipe
            int fd = open(path.c_str(), O_RDONLY);
            char c = (fd >= 0 && flock(fd, LOCK_EX) == 0) ? 'y' : 'n';
            (void)!write(ready[1], &c, 1);
            (void)!read(release[0], &c, 1);
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        release_ = release[1];
        char c = 'n';
        locked_ = read(ready[0], &c, 1) == 1 && c == 'y';
        close(ready[0]);
    }
    ~TLockHolder() {
        if (pid_ > 0) {
            close(release_);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool Locked() const { return locked_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool locked_ = false;
};

// A bound kestrel driver for a whole test suite.
class TEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        driverPath = std::string(VLTRA_BIN_DIR) + "/kestrel.zph";
        bound = OpenCryptEngine(driverPath, engine) == 0;
    }
    static void TearDownTestSuite() {
        if (bound) CloseCryptEngine(engine);
        bound = false;
    }
    void SetUp() override {
        // The driver is a build product: a driver that cannot be bound is a failure, never a reason to skip.
        ASSERT_TRUE(bound) << "kestrel.zph could not be bound from " << driverPath;
    }

    // Encryption parameters of a plain in-place run.
    TVTFileEncryptCtx EncryptCtx(const std::string &source, const std::string &target = "") {
        TVTFileEncryptCtx c;
        c.Password = Bytes(password);
        c.SourceFile = source;
        c.TargetPath = target;
        c.AddExtension = true;
        return c;
    }
    TVTFileDecryptCtx DecryptCtx(const std::string &source, const std::string &target = "") {
        TVTFileDecryptCtx c;
        c.Password = Bytes(password);
        c.SourceFile = source;
        c.TargetPath = target;
        return c;
    }

    // What an encrypted file decrypts to, or a mark when it does not.
    std::string Decrypted(const std::string &vta) {
        vtest::TTempDir out("fileproc", true);
        auto d = DecryptCtx(vta, out.Path());
        if (DecryptFile(engine, d, {}) != 0) return "<not decrypted>";
        std::vector<std::string> names = List(out.Path());
        return names.size() == 1 ? ReadFile(out / names[0]) : "<not one file>";
    }

    static inline TCryptEngine engine;
    static inline bool bound = false;
    static inline std::string driverPath;
    std::string password = "secret \x01\x02 words";
};

} // namespace fptest
