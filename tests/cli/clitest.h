// Pieces the end-to-end tests of vltra-cli share: the built program and driver, one way to launch a program, a
// temporary folder, small file helpers.
#pragma once

#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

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

inline bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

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

// How a test starts a program. Every member has a default, so that a launch names only what it needs.
struct TLaunch {
    std::vector<std::string> args{}; // after the program's own name
    std::string program = Cli;
    std::string workDir{};                    // "" = the test's own
    std::map<std::string, std::string> env{}; // set on top of the test's own
    std::string stdinText{};                  // through a pipe; standard input is /dev/null when empty
    std::optional<std::string> fd3Text{};     // through a pipe on descriptor 3
    std::string outFile{};                    // standard output, created or truncated
    std::string errFile{};                    // standard error; "" = into outFile
    bool unprivileged = false;                // as nobody/nogroup when running as root
};

struct TRun {
    int status = -1;
    std::string out, err; // err stays empty when the errors went into the output file
};

namespace detail {

// The read end of a pipe that already holds all of text and whose write end is closed: the child reads it to its
// end, and the parent never blocks on it nor meets a reader that has gone. -1 when text does not fit the pipe.
inline int TextPipe(const std::string &text) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    fcntl(fds[1], F_SETFL, O_NONBLOCK);
    const bool whole = write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fds[1]);
    if (whole) return fds[0];
    close(fds[0]);
    return -1;
}

// fd on descriptor target in the program (dup2 leaves a descriptor that already is target close-on-exec).
inline bool Place(int fd, int target) {
    return fd == target ? fcntl(fd, F_SETFD, 0) == 0 : dup2(fd, target) == target;
}

inline std::vector<char *> Argv(const TLaunch &launch) {
    std::vector<char *> argv{const_cast<char *>(launch.program.c_str())};
    for (const auto &a : launch.args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// In the child, its descriptors in place: the folder, the user and the environment, then the program.
[[noreturn]] inline void Exec(const TLaunch &launch, const std::vector<char *> &argv) {
    if (!launch.workDir.empty() && chdir(launch.workDir.c_str()) != 0) _exit(126);
    if (launch.unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(vtest::NogroupGid) != 0 || setuid(vtest::NobodyUid) != 0 ||
         geteuid() == 0))
        _exit(vtest::CannotDrop);
    for (const auto &[name, value] : launch.env)
        setenv(name.c_str(), value.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
}

struct TFd {
    int fd = -1;
    ~TFd() {
        if (fd >= 0) close(fd);
    }
};

} // namespace detail

// Starts the launch; its pid, -1 when it could not be started. The program holds only descriptors 0 to 2 (and 3
// when fd3Text is given) of the ones opened here.
inline pid_t Spawn(const TLaunch &launch) {
    detail::TFd in{launch.stdinText.empty() ? open("/dev/null", O_RDONLY | O_CLOEXEC)
                                            : detail::TextPipe(launch.stdinText)};
    detail::TFd three{launch.fd3Text ? detail::TextPipe(*launch.fd3Text) : -1};
    detail::TFd out{open(launch.outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    detail::TFd err{
        launch.errFile.empty() ? -1 : open(launch.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
    if (in.fd < 0 || out.fd < 0 || (launch.fd3Text && three.fd < 0) || (!launch.errFile.empty() && err.fd < 0))
        return -1;
    const std::vector<char *> argv = detail::Argv(launch);
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (!detail::Place(in.fd, 0) || !detail::Place(out.fd, 1) || !detail::Place(err.fd < 0 ? out.fd : err.fd, 2) ||
            (three.fd >= 0 && !detail::Place(three.fd, 3)))
            _exit(126);
        detail::Exec(launch, argv);
    }
    return pid;
}

// Starts the launch on a new pseudo-terminal of 24 rows and 200 columns, its controlling terminal and standard
// input, output and (unless errFile names a file) error; master gets the test's end. stdinText, fd3Text and outFile
// do not apply. The pid, -1 when it could not be started.
inline pid_t SpawnOnTerminal(const TLaunch &launch, int &master) {
    const std::vector<char *> argv = detail::Argv(launch);
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = 200;
    fflush(nullptr);
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
        if (!launch.errFile.empty()) {
            int fd = open(launch.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || dup2(fd, STDERR_FILENO) < 0) _exit(126);
        }
        detail::Exec(launch, argv);
    }
    return pid;
}

// Waits for pid to end: its exit status, 128 + the signal when it was killed, -1 when there is no such child.
inline int Wait(pid_t pid) {
    if (pid <= 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Starts the launch, waits for it and collects what it wrote.
inline TRun Run(const TLaunch &launch) {
    TRun r;
    r.status = Wait(Spawn(launch));
    r.out = Read(launch.outFile);
    if (!launch.errFile.empty()) r.err = Read(launch.errFile);
    return r;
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
