// vltra-cli as an unprivileged user, waiting for a password on its terminal: not dumpable (its /proc files belong to
// root, not to the user) and without core files (limit 0, soft and hard).
#include "clitest.h"

#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict inside std::string for "literal" + string (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

using namespace clitest;

namespace {

// The line of /proc/PID/limits that names the limit, its fields split at runs of blanks.
std::vector<std::string> LimitFields(pid_t pid, const std::string &name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(name, 0) != 0) continue;
        std::istringstream rest(line.substr(name.size()));
        std::vector<std::string> fields;
        for (std::string f; rest >> f;)
            fields.push_back(f);
        return fields;
    }
    return {};
}

std::string StatusField(pid_t pid, const std::string &name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) return line.substr(name.size() + 1);
    return "";
}

} // namespace

TEST(CliHardening, NoCoreDumpsAndNoPeeking) {
    TTemp t;
    const bool root = geteuid() == 0;
    // A file to encrypt, within the unprivileged user's reach, so that the program gets as far as the password.
    Write(t / "x", "secret");
    vtest::GiveToNobody(t.Path());
    // Root's own processes belong to root whatever they do: the program runs as nobody, so that ownership shows.
    const TLaunch launch{.args = {"--settings", t / "VLTRA.INI", "encrypt", "--driver", Kestrel, t / "x"},
                         .unprivileged = true};
    // The core limit the program starts with (the test's own, which it inherits) is not 0, so that the test sees the
    // program set it.
    struct rlimit own {};
    getrlimit(RLIMIT_CORE, &own);
    struct rlimit some = {1 << 20, RLIM_INFINITY};
    setrlimit(RLIMIT_CORE, &some);
    int master = -1;
    pid_t pid = SpawnOnTerminal(launch, master);
    setrlimit(RLIMIT_CORE, &own);
    ASSERT_GT(pid, 0);
    // Wait for the password prompt: the program is running and holds its terminal.
    std::string output;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (output.find("Password: ") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[256];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        output.append(buf, static_cast<size_t>(n));
    }
    EXPECT_NE(output.find("Password: "), std::string::npos) << output;

    // The files of /proc/PID (its memory among them) belong to root once the process is not dumpable; the folder
    // itself may keep the owner it was first seen with.
    struct stat st {};
    EXPECT_EQ(stat(("/proc/" + std::to_string(pid) + "/mem").c_str(), &st), 0);
    if (root) {
        EXPECT_NE(StatusField(pid, "Uid").find("65534"), std::string::npos) << "runs as nobody";
    }
    EXPECT_EQ(st.st_uid, 0u) << "/proc/PID/mem belongs to root only when the process is not dumpable";
    std::vector<std::string> core = LimitFields(pid, "Max core file size");
    ASSERT_GE(core.size(), 2u);
    EXPECT_EQ(core[0], "0") << "soft limit";
    EXPECT_EQ(core[1], "0") << "hard limit";

    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
}
