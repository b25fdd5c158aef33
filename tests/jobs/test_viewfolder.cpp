// The viewer's private folders on real folders: where they are made, their checks, the copies' modes, and the
// clearing at start of folders left by runs that were killed.
#include "engine/engine.h"
#include "jobs/viewfolder.h"
#include "platform/faults.h"
#include "platform/fsops.h"
#include "settings/settings.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using testutil::Exists;
using testutil::TTempDir;
using testutil::WriteFile;

namespace {

// XDG_RUNTIME_DIR and TMPDIR pointed at folders of the test's own; the view folder is the settings' default.
class ViewFolderTest : public ::testing::Test {
protected:
    TTempDir Runtime, Temp;
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", Runtime.Path().c_str(), 1);
        setenv("TMPDIR", Temp.Path().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("TMPDIR");
    }
    static std::string DefaultViewPath() {
        TSettings s;
        TSettingsEnvironment env;
        env.TempFolder = platform::TempFolder();
        SetDefaultSettings(s, env);
        return s.TempViewPath;
    }
    static unsigned ModeOf(const std::string &path) {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
    }
};

// A child process that makes its view folder below base with one copy in it, reports the folder and then waits.
struct TViewingChild {
    pid_t Pid = -1;
    std::string Folder;
    explicit TViewingChild(const std::string &base) {
        int fds[2];
        if (pipe(fds) != 0) return;
        Pid = fork();
        if (Pid == 0) {
            close(fds[0]);
            TViewFolder view;
            std::string folder;
            if (view.Prepare(base, folder)) WriteFile(folder + "secret.txt", "plain text");
            folder += '\n';
            if (write(fds[1], folder.data(), folder.size()) < 0) _exit(1);
            pause();
            _exit(0);
        }
        close(fds[1]);
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            Folder += c;
        close(fds[0]);
    }
    void Kill() {
        if (Pid <= 0) return;
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
        Pid = -1;
    }
    ~TViewingChild() { Kill(); }
};

} // namespace

TEST_F(ViewFolderTest, CopiesGoToAPrivateFolderBelowTheRuntimeFolderElseTheTemporaryFolder) {
    struct {
        const char *name;
        bool runtimeSet;
        std::string base;
    } cases[] = {{"runtime folder", true, Runtime.Path()}, {"temporary folder", false, Temp.Path()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.runtimeSet) unsetenv("XDG_RUNTIME_DIR");
        const std::string base = DefaultViewPath();
        EXPECT_EQ(base, c.base);
        TViewFolder view;
        std::string folder, again;
        ASSERT_TRUE(view.Prepare(base, folder));
        EXPECT_EQ(folder.rfind(c.base + ViewFolderPrefix, 0), 0u) << folder;
        EXPECT_EQ(ModeOf(folder), 0700u);
        EXPECT_EQ(ModeOf(folder + platform::PrivateFolderLockName), 0600u);
        ASSERT_TRUE(view.Prepare(base, again));
        EXPECT_EQ(again, folder);

        // The copy is named by the stored name's last component only, which can never be the lock file's name.
        EXPECT_EQ(TViewFolder::CopyPath(folder, "C:\\Users\\anna/notes.txt"), folder + "notes.txt");
        EXPECT_EQ(TViewFolder::CopyPath(folder, "../../.bashrc"), folder + ".bashrc");
        EXPECT_EQ(TViewFolder::CopyPath(folder, "a/.."), "");
        EXPECT_EQ(TViewFolder::CopyPath(folder, platform::PrivateFolderLockName), folder + "lock");

        const std::string copy = TViewFolder::CopyPath(folder, "notes.txt");
        WriteFile(copy, "plain");
        chmod(copy.c_str(), 0644);
        ASSERT_TRUE(TViewFolder::SealCopy(copy));
        EXPECT_EQ(ModeOf(copy), 0600u);
        // A link in the folder is refused and its target left as it was.
        WriteFile(Temp / "outside", "x");
        chmod((Temp / "outside").c_str(), 0644);
        ASSERT_EQ(symlink((Temp / "outside").c_str(), (folder + "link").c_str()), 0);
        EXPECT_FALSE(TViewFolder::SealCopy(folder + "link"));
        EXPECT_EQ(ModeOf(Temp / "outside"), 0644u);

        EXPECT_TRUE(view.Remove(1));
        EXPECT_FALSE(Exists(folder));
        EXPECT_TRUE(Exists(Temp / "outside"));
        EXPECT_EQ(view.FolderCount(), 0u);
    }
}

TEST_F(ViewFolderTest, AFolderThatFailsItsCheckIsRefusedAndLeftAloneAGoneOneIsMadeAgain) {
    const std::string base = Temp.Path(); // a shared folder: anyone may have replaced the private folder there
    TViewFolder view;
    std::string folder, next;
    ASSERT_TRUE(view.Prepare(base, folder));
    const std::string name = folder.substr(0, folder.size() - 1);

    chmod(name.c_str(), 0755);
    EXPECT_EQ(view.Prepare(base, next).Class, platform::TErrorClass::AccessDenied);
    chmod(name.c_str(), 0700);

    // The name swapped for a link to another 0700 folder of ours.
    TTempDir other;
    chmod(other.Path().c_str(), 0700);
    ASSERT_EQ(rename(name.c_str(), (name + ".moved").c_str()), 0);
    ASSERT_EQ(symlink(other.Path().c_str(), name.c_str()), 0);
    EXPECT_EQ(view.Prepare(base, next).Class, platform::TErrorClass::AccessDenied);
    EXPECT_TRUE(next.empty());
    unlink(name.c_str());

    // Taken away: a new folder.
    ASSERT_TRUE(view.Prepare(base, next));
    EXPECT_NE(next, folder);
    EXPECT_TRUE(view.Remove(0));
    EXPECT_FALSE(Exists(next));
    EXPECT_TRUE(Exists(name + ".moved")); // never ours to remove any more
}

TEST_F(ViewFolderTest, AtStartTheFolderOfAKilledRunIsClearedAndARunningOnesKept) {
    const std::string base = DefaultViewPath();
    TViewingChild killed(base), running(base);
    ASSERT_FALSE(killed.Folder.empty());
    ASSERT_FALSE(running.Folder.empty());
    ASSERT_TRUE(Exists(killed.Folder + "secret.txt"));
    killed.Kill();
    WriteFile(base + "vltra-view-notes.txt", "not a view folder"); // other names below the view folder stay

    EXPECT_EQ(ClearAbandonedViewFolders(base, 1), 1);
    EXPECT_FALSE(Exists(killed.Folder));
    EXPECT_TRUE(Exists(running.Folder + "secret.txt"));
    EXPECT_TRUE(Exists(base + "vltra-view-notes.txt"));

    running.Kill();
    EXPECT_EQ(ClearAbandonedViewFolders(base, 2), 1);
    EXPECT_FALSE(Exists(running.Folder));
}

// The view folder may be shared (/tmp): a folder of the name left by another user's killed run is theirs, and only
// theirs to clear.
TEST_F(ViewFolderTest, AnAbandonedFolderOfAnotherUserIsLeftAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    const std::string base = Temp.Path();
    TViewingChild killed(base);
    ASSERT_FALSE(killed.Folder.empty());
    killed.Kill();
    const std::string folder = killed.Folder.substr(0, killed.Folder.size() - 1);
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);

    EXPECT_EQ(ClearAbandonedViewFolders(base, 1), 0);
    EXPECT_TRUE(Exists(killed.Folder + "secret.txt"));
    EXPECT_TRUE(Exists(killed.Folder + platform::PrivateFolderLockName));

    ASSERT_EQ(chown(folder.c_str(), 0, 0), 0); // ours again: now it goes
    EXPECT_EQ(ClearAbandonedViewFolders(base, 1), 1);
    EXPECT_FALSE(Exists(killed.Folder));
}

// Copies go by the settings' wiping method: overwritten once, 3 or 35 times before they are removed, only deleted
// for 0, and left for a method that does not exist.
TEST_F(ViewFolderTest, CopiesAreRemovedByTheWipingMethod) {
    const struct {
        int method;
        uint64_t passes; // 0: deleted without a write
        bool removed;
    } cases[] = {{0, 0, true}, {1, 1, true}, {2, 3, true}, {3, 35, true}, {7, 0, false}};
    uint64_t perPass = 0;
    for (const auto &c : cases) {
        TViewFolder view;
        std::string folder;
        ASSERT_TRUE(view.Prepare(DefaultViewPath(), folder));
        WriteFile(folder + "copy.txt", std::string(100000, 'p'));
        platform::SetFaultHook([](platform::TFaultOp, uint64_t, uint64_t) { return 0; });
        EXPECT_EQ(view.Remove(c.method), c.removed) << "method " << c.method;
        const uint64_t writes = platform::FaultWriteCount();
        platform::ClearFaults();
        if (c.method == 1) {
            perPass = writes;
            EXPECT_GT(perPass, 0u);
        }
        EXPECT_EQ(writes, c.passes * perPass) << "method " << c.method;
        EXPECT_EQ(Exists(folder + "copy.txt"), !c.removed) << "method " << c.method;
        if (!c.removed) view.Remove(0);
    }
}

TEST_F(ViewFolderTest, AViewDecryptsASealedCopyNamedByTheStoredNameOnly) {
    TCryptEngine engine;
    ASSERT_EQ(OpenCryptEngine(std::string(VLTRA_BIN_DIR) + "/kestrel.zph", engine), 0);
    const std::string plain = Temp / "docs/report.txt";
    WriteFile(plain, "quarterly figures");
    const std::string pw = "secret";
    const std::span<const uint8_t> password(reinterpret_cast<const uint8_t *>(pw.data()), pw.size());
    TVTFileEncryptCtx e;
    e.Password = password;
    e.SourceFile = plain;
    e.StorePathNames = true; // the stored path must not come back in the view folder
    e.AddExtension = true;
    ASSERT_EQ(EncryptFile(engine, e, {}), 0);

    const std::string base = DefaultViewPath();
    TViewFolder view;
    std::string copy, again;
    ASSERT_EQ(DecryptForView(engine, password, e.TargetFile, base, view, copy), 0);
    std::string folder;
    ASSERT_TRUE(view.Prepare(base, folder));
    EXPECT_EQ(copy, folder + "report.txt");
    EXPECT_EQ(testutil::ReadFile(copy), "quarterly figures");
    EXPECT_EQ(ModeOf(copy), 0600u);
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_TRUE(Exists(e.TargetFile));
    // The same file again replaces the copy without asking.
    ASSERT_EQ(DecryptForView(engine, password, e.TargetFile, base, view, again), 0);
    EXPECT_EQ(again, copy);

    const std::string wrong = "wrong";
    EXPECT_EQ(DecryptForView(engine, std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(wrong.data()), 5),
                             e.TargetFile, base, view, again),
              CRYPTFILE_ERR_WRONG_PASSWORD);
    EXPECT_TRUE(again.empty());

    EXPECT_TRUE(view.Remove(2));
    EXPECT_FALSE(Exists(folder));
    CloseCryptEngine(engine);
}
