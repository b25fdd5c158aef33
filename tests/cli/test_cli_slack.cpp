// vltra-cli deslack killed at random moments: the next start (of vltra-cli or of the window program) puts every file
// back to its size, times and mode; a start during a run leaves that run's journal alone.
#include "clitest.h"

#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict inside std::string for "literal" + string (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

using namespace clitest;

namespace {

struct TState {
    uint64_t size = 0;
    unsigned mode = 0;
    int64_t atimeSec = 0, atimeNsec = 0, mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const TState &) const = default;
};

void PrintTo(const TState &s, std::ostream *os) {
    *os << s.size << " bytes, mode " << std::oct << s.mode << std::dec << ", atime " << s.atimeSec << "." << s.atimeNsec
        << ", mtime " << s.mtimeSec << "." << s.mtimeNsec;
}

TState StateOf(const std::string &path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return {static_cast<uint64_t>(st.st_size),
            st.st_mode & 07777u,
            st.st_atim.tv_sec,
            st.st_atim.tv_nsec,
            st.st_mtim.tv_sec,
            st.st_mtim.tv_nsec};
}

class CliSlack : public ::testing::Test {
protected:
    TTemp t;
    std::string settings = t / "VLTRA.INI";
    std::vector<std::string> files;
    std::vector<TState> before;

    // count files of sizes around whole clusters, some read-only, with old nanosecond times. Content is not read
    // back here (that would change access times); the zero tail is checked by size.
    void MakeFiles(int count) {
        std::mt19937 gen(13);
        for (int i = 0; i < count; ++i) {
            std::string path = t / ("files/f" + std::to_string(i));
            Write(path, std::string(1 + gen() % 20000, 'x'));
            chmod(path.c_str(), i % 3 == 0 ? 0444 : 0640);
            struct timespec times[2] = {{1000000000 + i, 111111111}, {1100000000 + i, 222222222 + i}};
            utimensat(AT_FDCWD, path.c_str(), times, 0);
            files.push_back(path);
            before.push_back(StateOf(path));
        }
        Write(t / "one/x", "x");
    }
    std::vector<std::string> Journals() const {
        std::vector<std::string> out;
        for (const auto &e : std::filesystem::directory_iterator(t.Path()))
            if (e.path().filename().string().rfind("vltra-slack-", 0) == 0) out.push_back(e.path());
        return out;
    }
    // Standard input /dev/null, output and errors into log; the window program needs no display.
    pid_t Start(TLaunch launch, const std::string &log) const {
        launch.env["QT_QPA_PLATFORM"] = "offscreen";
        launch.outFile = t / log;
        return Spawn(launch);
    }
    pid_t StartDeslack(const std::string &folder, const std::string &log) const {
        return Start({.args = {"--settings", settings, "deslack", folder}}, log);
    }
    void ExpectAllBack() {
        for (size_t i = 0; i < files.size(); ++i)
            ASSERT_EQ(StateOf(files[i]), before[i]) << files[i];
        EXPECT_EQ(Journals(), std::vector<std::string>());
    }
};

} // namespace

TEST_F(CliSlack, RandomKillsAreUndoneByTheNextStart) {
    MakeFiles(150);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Wait(StartDeslack(t / "files", "log")), 0) << Read(t / "log");
    auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ExpectAllBack();

    int caughtGrown = 0;
    // After a run that was killed: whether it left a file longer, and the next start undoes everything.
    const auto afterKill = [&] {
        for (size_t i = 0; i < files.size(); ++i)
            if (StateOf(files[i]).size != before[i].size) {
                ++caughtGrown;
                break;
            }
        // Any command that runs work starts with the recovery.
        ASSERT_EQ(Wait(StartDeslack(t / "one", "log2")), 0) << Read(t / "log2");
        ExpectAllBack();
    };
    std::mt19937 gen(8);
    for (int round = 0; round < 30 && caughtGrown < 6; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        pid_t pid = StartDeslack(t / "files", "log");
        std::this_thread::sleep_for(std::chrono::microseconds(gen() % static_cast<unsigned>(whole.count() + 1)));
        kill(pid, SIGKILL);
        Wait(pid);
        afterKill();
    }
    // Random kills may all miss the moment that matters most on a slow machine, so it also comes on purpose: a file
    // is longer until its cut back, the run's Nth truncate, and the copy of vltra-cli with the fault seam armed dies
    // there (at the first file and at one further on).
    for (const int truncate : {1, 60}) {
        SCOPED_TRACE("killed at truncate " + std::to_string(truncate));
        const std::string at = "truncate:" + std::to_string(truncate);
        const int grownBefore = caughtGrown;
        const pid_t pid = Start({.args = {"--settings", settings, "deslack", t / "files"},
                                 .program = VLTRA_CLI_FAULTS,
                                 .env = {{"VLTRA_FAULT_KILL_AT", at}}},
                                "log");
        ASSERT_EQ(Wait(pid), 128 + SIGKILL) << Read(t / "log");
        afterKill();
        EXPECT_EQ(caughtGrown, grownBefore + 1) << "the kill did not catch a file while it was longer";
    }
    EXPECT_GT(caughtGrown, 0) << "no kill caught a file while it was longer";
}

TEST_F(CliSlack, StartDuringARunLeavesItsJournalAlone) {
    MakeFiles(800);
    for (int attempt = 0; attempt < 5; ++attempt) {
        pid_t pid = StartDeslack(t / "files", "log");
        std::vector<std::string> journals;
        int status = 0;
        // A journal with an entry: its lock is taken (a start may still remove an empty journal that was created but
        // not yet locked; the run then makes another).
        auto recorded = [&] {
            journals = Journals();
            return !journals.empty() && Read(journals[0]).find("\nbegin ") != std::string::npos;
        };
        bool ended = false;
        while (!recorded() && !(ended = waitpid(pid, &status, WNOHANG) == pid))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (ended) continue; // the run ended before it was seen
        kill(pid, SIGSTOP);
        ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid); // stopped, not just signalled
        if (!WIFSTOPPED(status)) continue;                // it ended just before
        if (Journals() != journals) {                     // it was removing its journal
            kill(pid, SIGCONT);
            ASSERT_EQ(Wait(pid), 0) << Read(t / "log");
            continue;
        }
        std::string journal = Read(journals[0]);
        // The second start finds the run's journal locked and does not take it up.
        EXPECT_EQ(Wait(StartDeslack(t / "one", "log2")), 0) << Read(t / "log2");
        EXPECT_EQ(Journals(), journals);
        EXPECT_EQ(Read(journals[0]), journal);
        kill(pid, SIGCONT);
        ASSERT_EQ(Wait(pid), 0) << Read(t / "log");
        ExpectAllBack();
        return;
    }
    GTEST_SKIP() << "every run ended before its journal could be seen";
}

TEST_F(CliSlack, WindowProgramStartRecoversToo) {
    // A copy of vltra in the test folder uses the settings file there (a portable installation: the file stands
    // beside the program), as vltra-cli --settings does.
    const std::string vltra = t / "vltra";
    if (!Exists(settings)) Write(settings, "");
    if (!VLTRA_GUI_BUILT) GTEST_SKIP() << "built without the window program";
    ASSERT_TRUE(Exists(std::string(VLTRA_BIN_DIR) + "/vltra")) << "the window program is built with the tests";
    std::filesystem::copy_file(std::string(VLTRA_BIN_DIR) + "/vltra", vltra);
    MakeFiles(800);
    bool grown = false;
    for (int attempt = 0; attempt < 10 && !grown; ++attempt) {
        pid_t pid = StartDeslack(t / "files", "log");
        int status = 0;
        while (Journals().empty() && waitpid(pid, &status, WNOHANG) == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::this_thread::sleep_for(std::chrono::milliseconds(attempt * 7));
        kill(pid, SIGKILL);
        Wait(pid);
        for (size_t i = 0; i < files.size() && !grown; ++i)
            grown = StateOf(files[i]).size != before[i].size;
        if (!grown) {
            ASSERT_EQ(Wait(StartDeslack(t / "one", "log2")), 0) << Read(t / "log2");
        }
    }
    if (!grown) GTEST_SKIP() << "no kill caught a file while it was longer";
    ASSERT_FALSE(Journals().empty());

    pid_t window = Start({.program = vltra}, "log3");
    for (int i = 0; i < 1000 && !Journals().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(window, SIGKILL);
    Wait(window);
    ExpectAllBack();
}

// Where the settings live the journal must be written before any file grows: without that place (a read-only
// settings folder) no file is touched, and each line says where the run needs to write.
TEST_F(CliSlack, WithoutAPlaceForItsJournalNothingIsTouchedAndTheLineSaysWhere) {
    vtest::TTmpfsMount conf(t / "conf", "size=1m");
    if (!conf.Mounted()) GTEST_SKIP() << conf.Problem();
    Write(conf / "VLTRA.INI", "[StaticOpts]\nLog=1\n");
    ASSERT_TRUE(conf.Remount(MS_RDONLY));
    MakeFiles(2);
    TRun r = clitest::Run({.args = {"--settings", conf / "VLTRA.INI", "deslack", t / "files"},
                           .outFile = t / "out",
                           .errFile = t / "err"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    for (const std::string &f : files)
        EXPECT_NE(r.err.find(f + " - not cleared: the slack journal cannot be written in " + conf.Path() + "/"),
                  std::string::npos)
            << r.err;
    EXPECT_EQ(r.err.find("FAILED"), std::string::npos) << r.err;
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(StateOf(files[i]), before[i]) << files[i];
}
