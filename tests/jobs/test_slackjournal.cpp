// Slack clearing cut short: a run killed at each of its steps (the fault seam's SIGKILL) is undone by the next
// start; a live run's journal is left alone; journals that are not fully ours change nothing.
#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict inside std::string for "literal" + string (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "jobs/diskclear.h"
#include "jobs/slackjournal.h"
#include "platform/faults.h"
#include "platform/volumes.h"
#include "testutil.h"

using testutil::Exists;
using testutil::TTempDir;
using testutil::WriteFile;

namespace {

// Brings slack clearing to a half-finished state and checks that the next recovery puts the files
// back exactly. A snapshot of content, permission bits and nanosecond times is taken before the
// disturbance and compared once RecoverSlackJournals has read the journals in the configuration
// folder. The half-finished state comes from a forked child killed by a fault hook, from a run
// object left with an open entry, or from a journal written by hand beside a file grown to one
// cluster. The fixture has to start the journals in that folder first, and it measures the cluster
// size from which the tests derive their file sizes.
struct TState {
    std::string content;
    unsigned mode = 0;
    int64_t atimeSec = 0, atimeNsec = 0, mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const TState &) const = default;
};

void PrintTo(const TState &s, std::ostream *os) {
    *os << s.content.size() << " bytes, mode " << std::oct << s.mode << std::dec << ", atime " << s.atimeSec << "."
        << s.atimeNsec << ", mtime " << s.mtimeSec << "." << s.mtimeNsec;
}

// Read without touching the access time, which is part of what must come back.
std::string ReadNoAtime(const std::string &path) {
    // O_NOATIME is granted to the file's owner or a privileged process. When the open fails the
    // result is an empty string, the same as for an empty file.
    int fd = open(path.c_str(), O_RDONLY | O_NOATIME);
    std::string out;
    char buf[65536];
    for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    if (fd >= 0) close(fd);
    return out;
}

TState StateOf(const std::string &path) {
    // Zeroed so that a path that cannot be examined gives zeros rather than stack contents. lstat
    // describes a link itself, so a link in the file's place shows up in the mode and times.
    struct stat st {};
    lstat(path.c_str(), &st);
    return {ReadNoAtime(path),  st.st_mode & 07777, st.st_atim.tv_sec,
            st.st_atim.tv_nsec, st.st_mtim.tv_sec,  st.st_mtim.tv_nsec};
}

void SetTimes(const std::string &path, int64_t seed) {
    // Access time first, modification time second. They differ in both seconds and nanoseconds, so
    // swapping them or dropping the fraction would be noticed: seed 3 gives 1000000003.123456789
    // and 1100000003.987654321.
    struct timespec times[2] = {{1000000000 + seed, 123456789}, {1100000000 + seed, 987654321}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Searching backwards from position 0 can match at the start alone, so the rfind here is a prefix
// test on the file name, not on the whole path.
std::vector<std::string> JournalsIn(const std::string &folder) {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind(SlackJournalPrefix, 0) == 0) out.push_back(e.path());
    return out;
}

class SlackJournal : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ClearFaults();
        testutil::MakeDir(cfg);
        StartSlackJournals(cfg + "VLTRA.INI");
        platform::TFreeSpace space;
        ASSERT_TRUE(platform::GetFreeSpace(t.Path(), space));
        cluster = space.ClusterSize();
        // The tests write to the last byte of a cluster and use sizes one byte off a cluster
        // boundary, which needs clusters of more than one byte.
        ASSERT_GT(cluster, 1u);
    }
    void TearDown() override { platform::ClearFaults(); }

    // Files of the sizes and modes that matter (one a whole number of clusters, one read-only), with old
    // nanosecond times; returns their paths.
    std::vector<std::string> MakeFiles() {
        // With a cluster of 4096 the sizes are 1, 4097, 4096 and 12287, leaving slack of 4095,
        // 4095, 0 and 1 bytes.
        struct {
            size_t size;
            unsigned mode;
        } specs[] = {{1, 0644}, {cluster + 1, 0444}, {cluster, 0600}, {3 * cluster - 1, 0640}};
        std::vector<std::string> paths;
        int seed = 0;
        for (const auto &s : specs) {
            std::string path = t / ("files/f" + std::to_string(seed));
            // The previous round left one of these files read-only, and an ordinary user could not
            // rewrite it. In the first round the file does not exist yet and the failed chmod is
            // ignored.
            chmod(path.c_str(), 0600);
            WriteFile(path, std::string(s.size, static_cast<char>('a' + seed)));
            chmod(path.c_str(), s.mode);
            // The times go last because writing the content sets the modification time.
            SetTimes(path, seed++);
            paths.push_back(path);
        }
        return paths;
    }

    TTempDir t;
    std::string cfg = t / "cfg/";
    size_t cluster = 0;
};

} // namespace

TEST_F(SlackJournal, KillAtEveryStepIsUndoneByTheNextStart) {
    bool sawGrown = false;
    // The loop normally ends through the break, at the first n beyond the child's last operation.
    // 500 is a cap in case the child never gets through.
    for (uint64_t n = 0; n < 500; ++n) {
        SCOPED_TRACE("killed at operation " + std::to_string(n));
        std::vector<std::string> files = MakeFiles();
        std::vector<TState> before;
        for (const std::string &f : files)
            before.push_back(StateOf(f));
        pid_t pid = fork();
        if (pid == 0) {
            // Set in the child after the fork, so the parent's own file operations and its later
            // recovery run without faults. Operations before index n get 0 and proceed.
            platform::SetFaultHook(
                [n](platform::TFaultOp, uint64_t index, uint64_t) { return index == n ? platform::FaultKill : 0; });
            {
                // The inner block ends the run before _exit, which would skip its destructor; the
                // steps of closing the run are thus part of what can be killed.
                TSlackRun run;
                for (const std::string &f : files)
                    if (!ClearFileSlack(f)) _exit(3);
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child may end in two ways: by SIGKILL at operation n, or with exit code 0 after the
        // whole run. Code 3, a clearing that reported failure, fails the test.
        bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        if (!killed) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        // Looked at before recovery shrinks the files. The original sizes include no multiple of
        // the cluster except one cluster exactly, so with 4096 a size of 8192 or 12288 must be a
        // grown file. The 1-byte file grown to 4096 is not counted, as it looks like the third
        // one.
        for (const std::string &f : files)
            if (std::filesystem::file_size(f) % cluster == 0 && std::filesystem::file_size(f) != cluster)
                sawGrown = true;

        RecoverSlackJournals(cfg);
        for (size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(StateOf(files[i]), before[i]) << files[i];
        EXPECT_EQ(JournalsIn(cfg), std::vector<std::string>());
        if (!killed) break; // the run got through every step
    }
    // Without this the test could pass with kills that all fell before or after the growth, where
    // there is nothing to undo.
    EXPECT_TRUE(sawGrown) << "no kill caught a file while it was longer";
}

TEST_F(SlackJournal, LiveRunIsLeftAloneAndAnOpenEntryWaitsForTheNextStart) {
    std::string f = t / "files/live";
    WriteFile(f, "live data");
    SetTimes(f, 7);
    TState before = StateOf(f);
    struct stat st {};
    lstat(f.c_str(), &st);
    TSlackEntry e;
    e.Device = st.st_dev;
    e.Inode = st.st_ino;
    e.Size = static_cast<uint64_t>(st.st_size);
    // The 9-byte file fits in one cluster, so one cluster is the length it grows to.
    e.Grown = cluster;
    e.Access = st.st_atim;
    e.Modify = st.st_mtim;
    e.Mode = st.st_mode & 07777;
    e.Path = f;
    std::string journal;
    {
        TSlackRun run;
        uint64_t number = 0;
        ASSERT_EQ(TSlackRun::Begin(e, number), TSlackRecord::Recorded);
        journal = TSlackRun::CurrentJournal();
        ASSERT_TRUE(Exists(journal));
        // Resizing also moves the modification time, so the final comparison shows that the times
        // come back from the entry, not just the length.
        std::filesystem::resize_file(f, cluster); // the run is in the middle of the file
        TSlackRecovery second = RecoverSlackJournals(cfg);
        EXPECT_EQ(second.Found, 0) << "a live run's journal is locked";
        EXPECT_EQ(std::filesystem::file_size(f), cluster);
        EXPECT_TRUE(Exists(journal));
    } // the entry never got its done mark: the journal stays, unlocked
    EXPECT_TRUE(Exists(journal));
    TSlackRecovery next = RecoverSlackJournals(cfg);
    EXPECT_EQ(next.Restored, 1);
    EXPECT_EQ(StateOf(f), before);
    EXPECT_FALSE(Exists(journal));
}

TEST_F(SlackJournal, FileIsLeftUntouchedWhenItCannotBeRecorded) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the clearing as nobody against a folder of root";
    chmod(t.Path().c_str(), 0755);
    chmod(cfg.c_str(), 0755); // nobody cannot create a journal here
    std::string f = t / "files/f";
    WriteFile(f, "abc");
    // Folder and file are open to everybody, which leaves the journal that cannot be created as
    // the obstacle being tested.
    chmod((t / "files").c_str(), 0777);
    chmod(f.c_str(), 0666);
    SetTimes(f, 0);
    TState before = StateOf(f);
    int r = testutil::RunUnprivileged([&] {
        TSlackRun run;
        return ClearFileSlack(f) ? 1 : 0;
    });
    EXPECT_EQ(r, 0) << "reported as failed";
    EXPECT_EQ(StateOf(f), before);
}

TEST_F(SlackJournal, JournalsThatAreNotFullyOursChangeNothing) {
    const std::string victim = t / "files/victim", link = victim + ".link", journal = cfg + "vltra-slack-x.journal";
    using TEntryChange = std::function<void(TSlackEntry &)>;
    using TTextChange = std::function<void(std::string &)>;
    using TFilesChange = std::function<void()>;
    // The three changes apply at different moments: entry before the line is formatted, so its CRC
    // still matches; text on the finished journal; files after the victim has grown. An entry that
    // does not fit its file is dropped with its journal, while a journal with damaged text or the
    // wrong owner or mode is kept.
    struct TCase {
        const char *name;
        TEntryChange entry;
        TTextChange text;
        TFilesChange files;
        bool restored, kept;
    } cases[] = {
        {"a sound entry (the control)", nullptr, nullptr, nullptr, true, false},
        {"a broken CRC", nullptr, [](std::string &text) { text[text.size() - 2] ^= 1; }, nullptr, false, true},
        {"a line that is not ours", nullptr, [](std::string &text) { text.insert(22, "hello\n"); }, nullptr, false,
         true},
        {"a done mark of nothing", nullptr, [](std::string &text) { text += SlackDoneLine(9); }, nullptr, false, true},
        {"a line the kill cut short", nullptr, [](std::string &text) { text.pop_back(); }, nullptr, false, false},
        {"another inode", [](TSlackEntry &e) { ++e.Inode; }, nullptr, nullptr, false, false},
        {"a file longer than it grew", [](TSlackEntry &e) { --e.Grown; }, nullptr, nullptr, false, false},
        {"a file shorter than recorded",
         [&](TSlackEntry &e) {
             // The victim is one cluster long on disk, one byte less than this entry claims as its
             // original size.
             e.Size = cluster + 1;
             e.Grown = 2 * cluster;
         },
         nullptr, nullptr, false, false},
        {"data past the recorded size", nullptr, nullptr,
         [&] {
             int fd = open(victim.c_str(), O_WRONLY);
             // The byte lies in the zeros that growing added: with 4096 it is offset 4095, far
             // past the recorded 6 bytes. Cutting the file back would lose it.
             ASSERT_EQ(pwrite(fd, "x", 1, static_cast<off_t>(cluster - 1)), 1);
             close(fd);
         },
         false, false},
        {"a link in the file's place", [&](TSlackEntry &e) { e.Path = link; }, nullptr,
         [&] { ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0); }, false, false},
        {"a journal others may write", nullptr, nullptr, [&] { chmod(journal.c_str(), 0620); }, false, true},
        {"another user's journal", nullptr, nullptr, [&] { ASSERT_EQ(chown(journal.c_str(), 65534, 65534), 0); }, false,
         true},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) == "another user's journal" && geteuid() != 0) continue;
        // A journal kept by the previous case would make the O_EXCL open below fail, and a
        // leftover link would make symlink fail.
        std::filesystem::remove(journal);
        std::filesystem::remove(link);
        WriteFile(victim, "victim");
        SetTimes(victim, 3);
        TState original = StateOf(victim);
        struct stat st {};
        lstat(victim.c_str(), &st);
        TSlackEntry e;
        e.Device = st.st_dev;
        e.Inode = st.st_ino;
        e.Size = 6;
        e.Grown = cluster;
        e.Access = st.st_atim;
        e.Modify = st.st_mtim;
        e.Mode = st.st_mode & 07777;
        e.Path = victim;
        if (c.entry) c.entry(e);
        std::string text = SlackJournalHeader() + SlackBeginLine(1, e);
        if (c.text) c.text(text);
        int fd = open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
        std::filesystem::resize_file(victim, cluster); // as a killed run leaves it
        if (c.files) c.files();
        // Taken after the case's own file changes, so an unrestored victim is compared with what
        // recovery actually found.
        TState grown = StateOf(victim);
        RecoverSlackJournals(cfg);
        EXPECT_EQ(StateOf(victim), c.restored ? original : grown);
        EXPECT_EQ(Exists(journal), c.kept);
    }
}
