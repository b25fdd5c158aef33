// Copying, moving and deleting browser items on real folders: the overwrite question, refusals, replacing that never
// loses the old file, moves across file systems, links kept as links, trees with mounts and links inside.
#include "common/acltools.h"
#include "jobs/filemanage.h"
#include "platform/faults.h"
#include "platform/fsops.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <deque>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using testutil::Exists;
using testutil::MakeDir;
using testutil::ReadFile;
using testutil::TTempDir;
using testutil::WriteFile;

namespace {

// Answers the overwrite question from a script (Yes when it runs out) and records every call.
class TScriptedUI : public TFileManageUI {
public:
    std::deque<TAnswer> Answers;
    std::vector<std::string> Asked, Shown;
    int StopAt = 0; // Progress asks to stop at this count (0: never)
    TAnswer AskOverwrite(const std::string &text) override {
        Asked.push_back(text);
        if (Answers.empty()) return AnswerYes;
        TAnswer answer = Answers.front();
        Answers.pop_front();
        return answer;
    }
    bool Progress(const std::string &name, int done, int total) override {
        Shown.push_back(name + " " + std::to_string(done) + "/" + std::to_string(total));
        return done == StopAt;
    }
};

// Each entry is marked as not a folder; tests that need folders write their item lists out by
// hand.
std::vector<TManageItem> Files(std::initializer_list<const char *> names) {
    std::vector<TManageItem> items;
    for (const char *n : names)
        items.push_back({n, false});
    return items;
}

// lstat reports on a link itself rather than on what it names. The mask 07777 keeps the permission
// bits with setuid, setgid and sticky, and since 0xFFFF lies above that range, a missing path
// can't compare equal to an expected mode.
unsigned ModeOf(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

// readlink writes no terminating zero, so the string is built from the returned length. A path
// that is missing or is not a link gives an empty string.
std::string LinkTarget(const std::string &path) {
    char buffer[256];
    ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
    return n < 0 ? std::string() : std::string(buffer, static_cast<size_t>(n));
}

// Names in a folder, sorted.
std::vector<std::string> Names(const std::string &folder) {
    // directory_iterator leaves out "." and ".." but lists hidden names, so a working file left
    // behind by a command shows up here. Its order is unspecified, hence the sort before lists are
    // compared.
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A tmpfs mounted on a fresh folder (root only).
class TRamMount {
public:
    // A failed mount is not an error here: Mounted_ stays false, and each test asks Ok() first and
    // skips itself.
    TRamMount() {
        if (geteuid() == 0) Mounted_ = mount("tmpfs", Dir_.Path().c_str(), "tmpfs", 0, "size=16m") == 0;
    }
    ~TRamMount() {
        // MNT_DETACH takes the mount out of the tree even while something still uses it. The
        // destructor body runs before Dir_ is destroyed, so the temporary folder is cleaned up as
        // a plain folder again.
        if (Mounted_) umount2(Dir_.Path().c_str(), MNT_DETACH);
    }
    bool Ok() const { return Mounted_; }
    std::string operator/(const std::string &rel) const { return Dir_ / rel; }
    const std::string &Path() const { return Dir_.Path(); }

private:
    TTempDir Dir_;
    bool Mounted_ = false;
};

// src/ with three files, the second also in dst/ with other content.
struct TCopyFixture {
    // Root has to stay declared before Src and Dst: members are initialised in the order of
    // declaration, and both paths are built from it.
    TTempDir Root;
    std::string Src = Root / "src/", Dst = Root / "dst/";
    TCopyFixture() {
        WriteFile(Src + "a.txt", "new a");
        WriteFile(Src + "b.txt", "new b");
        WriteFile(Src + "c.txt", "new c");
        WriteFile(Dst + "b.txt", "old b");
    }
};

} // namespace

TEST(FileManage, CopyAsksBeforeReplacingAndAllOrCancelDecideTheRest) {
    struct {
        const char *name;
        TAnswer answer;
        std::vector<std::string> copied; // the names that hold the new content afterwards
        bool stopped;
    } cases[] = {
        {"All", AnswerAll, {"a.txt", "b.txt", "c.txt"}, false},
        {"Yes", AnswerYes, {"a.txt", "b.txt", "c.txt"}, false},
        {"No", AnswerNo, {"a.txt", "c.txt"}, false},
        {"Cancel", AnswerCancel, {"a.txt"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TCopyFixture f;
        TScriptedUI ui;
        ui.Answers = {c.answer};
        TManageOutcome out = CopyItems(f.Src, f.Dst, Files({"a.txt", "b.txt", "c.txt"}), ui);
        EXPECT_EQ(ui.Asked, std::vector<std::string>{f.Dst + "b.txt exists.\r\nOverwrite it?"});
        EXPECT_EQ(out.Stopped, c.stopped);
        EXPECT_EQ(out.Failures, 0);
        EXPECT_EQ(out.Message, "");
        EXPECT_EQ(out.Completed.size(), c.copied.size());
        for (const char *name : {"a.txt", "b.txt", "c.txt"}) {
            const bool copied = std::find(c.copied.begin(), c.copied.end(), name) != c.copied.end();
            const std::string want = copied ? "new " + std::string(1, name[0]) : name[0] == 'b' ? "old b" : "";
            EXPECT_EQ(ReadFile(f.Dst + name), want) << name;
        }
        EXPECT_EQ(Names(f.Dst).size(), c.stopped ? 2u : 3u); // and no working files
    }
}

// Two existing targets tell All from Yes: All answers for the rest of the command, and only for that command.
TEST(FileManage, AllAnswersForTheRestOfTheCommandOnly) {
    using TCommand =
        TManageOutcome (*)(const std::string &, const std::string &, const std::vector<TManageItem> &, TFileManageUI &);
    const struct {
        const char *name;
        TCommand command;
    } commands[] = {{"copy", CopyItems}, {"move", MoveItems}};
    const struct {
        const char *name;
        std::deque<TAnswer> answers;
        std::vector<std::string> asked;    // the targets asked about
        std::vector<std::string> replaced; // the existing targets that hold the new content afterwards
    } cases[] = {
        {"All", {AnswerAll}, {"b.txt"}, {"b.txt", "c.txt"}},
        {"Yes, then No", {AnswerYes, AnswerNo}, {"b.txt", "c.txt"}, {"b.txt"}},
        {"No, then All", {AnswerNo, AnswerAll}, {"b.txt", "c.txt"}, {"c.txt"}},
    };
    for (const auto &command : commands) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(command.name) + ", " + c.name);
            TCopyFixture f;
            WriteFile(f.Dst + "c.txt", "old c");
            TScriptedUI ui;
            ui.Answers = c.answers;
            const TManageOutcome out = command.command(f.Src, f.Dst, Files({"a.txt", "b.txt", "c.txt"}), ui);
            std::vector<std::string> asked;
            for (const std::string &name : c.asked)
                asked.push_back(f.Dst + name + " exists.\r\nOverwrite it?");
            EXPECT_EQ(ui.Asked, asked);
            EXPECT_FALSE(out.Stopped);
            EXPECT_EQ(out.Failures, 0);
            EXPECT_EQ(ReadFile(f.Dst + "a.txt"), "new a");
            for (const char *name : {"b.txt", "c.txt"}) {
                const bool replaced = std::find(c.replaced.begin(), c.replaced.end(), name) != c.replaced.end();
                EXPECT_EQ(ReadFile(f.Dst + name), (replaced ? "new " : "old ") + std::string(1, name[0])) << name;
            }

            // The next command asks again.
            if (std::string(c.name) != "All") continue;
            WriteFile(f.Src + "a.txt", "newer a");
            TScriptedUI next;
            next.Answers = {AnswerNo};
            command.command(f.Src, f.Dst, Files({"a.txt"}), next);
            EXPECT_EQ(next.Asked, std::vector<std::string>{f.Dst + "a.txt exists.\r\nOverwrite it?"});
            EXPECT_EQ(ReadFile(f.Dst + "a.txt"), "new a");
        }
    }
}

TEST(FileManage, CopyKeepsModeTimeAndLinksAndSkipsFolders) {
    TTempDir root;
    const std::string src = root / "src/", dst = root / "dst/";
    WriteFile(src + "script.sh", "#!/bin/sh\n");
    // An unusual mode on purpose: a file created under the common umask 022 gets 0644 or 0755, so
    // 0751 on the target can only have been carried over.
    chmod((src + "script.sh").c_str(), 0751);
    // One billion seconds after the Unix epoch falls in 2001, far from the time of the test run,
    // so a copy stamped with the current time can't match by chance.
    const uint64_t old = platform::TimespecToFileTime({1000000000, 0});
    ASSERT_TRUE(platform::SetFileTimes(src + "script.sh", 0, old, old));
    ASSERT_EQ(symlink("/etc/passwd", (src + "link").c_str()), 0);
    MakeDir(src + "folder");
    WriteFile(src + "folder/inside", "x");
    MakeDir(dst);

    TScriptedUI ui;
    // The folder stands first so that the two ways of counting differ: Total and the progress text
    // count only the two files, while Completed holds indexes into the list as passed, here 1 and
    // 2.
    TManageOutcome out = CopyItems(src, dst, {{"folder", true}, {"script.sh", false}, {"link", false}}, ui);
    EXPECT_EQ(out.Total, 2);
    EXPECT_EQ(out.Completed, (std::vector<size_t>{1, 2}));
    EXPECT_EQ(ui.Shown, (std::vector<std::string>{"script.sh 1/2", "link 2/2"}));
    EXPECT_EQ(ModeOf(dst + "script.sh"), 0751u);
    uint64_t creation, access, write;
    ASSERT_TRUE(platform::GetFileTimes(dst + "script.sh", creation, access, write));
    EXPECT_EQ(write, old);
    EXPECT_EQ(LinkTarget(dst + "link"), "/etc/passwd"); // the link itself, not the file it names
    EXPECT_FALSE(Exists(dst + "folder"));
    EXPECT_EQ(Names(dst), (std::vector<std::string>{"link", "script.sh"})); // no working files left

    // Folders only: nothing to do, nothing shown.
    TScriptedUI none;
    out = CopyItems(src, dst, {{"folder", true}}, none);
    EXPECT_EQ(out.Total, 0);
    EXPECT_TRUE(none.Shown.empty());
    EXPECT_FALSE(Exists(dst + "folder"));
}

// Refusal depends on which folders the paths lead to, not on their spelling, and it covers copying
// and moving alike.
TEST(FileManage, IdenticalFoldersAndFoldersIntoThemselvesAreRefused) {
    TTempDir root;
    MakeDir(root / "data/sub");
    // This relies on a file system that tells letter case apart; otherwise "Data" and "data" would
    // be one folder.
    MakeDir(root / "Data");
    MakeDir(root / "data2");
    WriteFile(root / "data/f.txt", "f");
    ASSERT_EQ(symlink((root / "data").c_str(), (root / "alias").c_str()), 0);
    // A plain text comparison would miss the rows that go through "sub/.." or the link. A bare
    // prefix test would wrongly refuse the sibling, because "data2" begins with "data".
    struct {
        const char *name;
        std::string source, target;
        std::vector<TManageItem> items;
        bool refused;
    } cases[] = {
        {"same folder", root / "data/", root / "data/", Files({"f.txt"}), true},
        {"same folder spelled otherwise", root / "data/", root / "data/sub/../", Files({"f.txt"}), true},
        {"same folder through a link", root / "alias/", root / "data", Files({"f.txt"}), true},
        {"other letter case is another folder", root / "data/", root / "Data/", Files({"f.txt"}), false},
        {"a folder into itself", root.Path(), root / "data/", {{"data", true}}, true},
        {"a folder below itself", root.Path(), root / "data/sub/", {{"data", true}}, true},
        {"a sibling whose name starts alike", root.Path(), root / "data2/", {{"data", true}}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool move : {false, true}) {
            if (move && !c.refused) continue; // the allowed ones would move the fixture away
            TScriptedUI ui;
            TManageOutcome out =
                move ? MoveItems(c.source, c.target, c.items, ui) : CopyItems(c.source, c.target, c.items, ui);
            EXPECT_EQ(out.Refused, c.refused);
            EXPECT_EQ(out.Message, c.refused ? IdenticalPathsText : "");
            // A refused command shows no progress at all: the check comes before the first item,
            // so nothing has been touched by then.
            EXPECT_TRUE(!c.refused || ui.Shown.empty());
        }
    }
    // The copy from data/ to Data/ was allowed and put the file there, while the original is still
    // in place after all the refused moves.
    EXPECT_EQ(ReadFile(root / "Data/f.txt"), "f");
    EXPECT_EQ(ReadFile(root / "data/f.txt"), "f");
}

TEST(FileManage, MoveRenamesOverAReadOnlyTargetAndSummarisesSilentFailures) {
    TTempDir root;
    const std::string src = root / "src/", dst = root / "dst/";
    for (const char *n : {"1", "2", "4", "5"})
        WriteFile(src + n, std::string("new ") + n);
    MakeDir(src + "3");
    WriteFile(src + "3/x", "x");
    WriteFile(dst + "2", "old 2");
    // Renaming over a file needs write permission on the folder, not on the file being replaced,
    // so mode 0444 does not stand in the way once the question is answered.
    chmod((dst + "2").c_str(), 0444);
    WriteFile(dst + "3/other", "a folder of the same name, not empty"); // not detected as existing; rename fails

    TScriptedUI ui;
    TManageOutcome out = MoveItems(src, dst, {{"1", false}, {"2", false}, {"3", true}, {"4", false}, {"5", false}}, ui);
    // The single question is for "2". The folder "3" exists on the target as well but raises none;
    // its rename simply fails because the target folder is not empty.
    EXPECT_EQ(ui.Asked.size(), 1u);
    EXPECT_EQ(out.Failures, 1);
    EXPECT_FALSE(out.Stopped);
    EXPECT_EQ(out.Message, "1 of 5 object(s) couldn't be moved.");
    // Index 2, the folder that failed, is missing, while 3 and 4 are present: a failure of this
    // kind is counted and the later items are still moved. The summary comes at the end and counts
    // against all 5 items.
    EXPECT_EQ(out.Completed, (std::vector<size_t>{0, 1, 3, 4}));
    EXPECT_EQ(ReadFile(dst + "2"), "new 2");
    EXPECT_EQ(Names(src), std::vector<std::string>{"3"});
    EXPECT_EQ(ReadFile(src + "3/x"), "x");
    EXPECT_EQ(Names(dst + "3"), std::vector<std::string>{"other"});

    // Stopped by the progress window at the second item: the first stays moved, no summary.
    WriteFile(src + "6", "6");
    WriteFile(src + "7", "7");
    TScriptedUI stopping;
    // Progress is called before its item is moved, so answering true at count 2 leaves "7" in the
    // source.
    stopping.StopAt = 2;
    out = MoveItems(src, dst, Files({"6", "7"}), stopping);
    EXPECT_TRUE(out.Stopped);
    // The braces make a list with one element, index 0, and not an empty vector.
    EXPECT_EQ(out.Completed, std::vector<size_t>{0});
    EXPECT_TRUE(Exists(src + "7"));
}

// A replace must not touch the old target until the new content is complete. The two errors differ
// only in what follows: EIO is counted and the next file is copied, ENOSPC ends the command.
TEST(FileManage, AReplaceWhoseCopyFailsInTheMiddleLeavesTheOldTarget) {
    struct {
        int err;
        std::string message;
        bool stopped;
    } cases[] = {
        {EIO, "1 of 2 file(s) couldn't be copied.", false}, // counted, the command goes on
        {ENOSPC, "Disk is full - please free some space on it.", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.err);
        TTempDir root;
        const std::string src = root / "src/", dst = root / "dst/";
        // 3 << 20 bytes are 3 MiB, so with writes of 1 MiB the second one fails when part of the
        // new content has already been written.
        WriteFile(src + "big", std::string(3 << 20, 'n'));
        WriteFile(src + "small", "s");
        WriteFile(dst + "big", "the only copy of the old text");
        TScriptedUI ui;
        platform::FailNthWrite(2, c.err); // the second MiB
        TManageOutcome out = CopyItems(src, dst, Files({"big", "small"}), ui);
        // The fault is armed after the sample files are made and cleared before the results are
        // read, so it falls on the copy alone.
        platform::ClearFaults();
        EXPECT_EQ(out.Message, c.message);
        EXPECT_EQ(out.Stopped, c.stopped);
        EXPECT_EQ(ReadFile(dst + "big"), "the only copy of the old text");
        // When the command stops, "small" is never reached. In both cases the list also shows that
        // the half-written copy is gone from the target folder.
        const std::vector<std::string> left =
            c.stopped ? std::vector<std::string>{"big"} : std::vector<std::string>{"big", "small"};
        EXPECT_EQ(Names(dst), left);
    }
}

TEST(FileManage, KnownErrorsEndTheCommandWithTheirMessage) {
    TTempDir root;
    const std::string src = root / "src/", dst = root / "dst/";
    WriteFile(src + "a", "a");
    WriteFile(src + "b", "b");
    MakeDir(dst);
    // The unprivileged user needs search permission on the folder above to get as far as src/ and
    // dst/.
    chmod(root.Path().c_str(), 0755);
    chmod(src.c_str(), 0555); // the unprivileged user (or, without root, the owner) may write in neither
    chmod(dst.c_str(), 0555);
    // Root passes over permission bits, so the refusals can be seen only with the privileges
    // dropped. The checks are folded into one number because that is what comes back from the
    // call.
    int status = testutil::RunUnprivileged([&] {
        TScriptedUI ui;
        TManageOutcome copy = CopyItems(src, dst, Files({"a", "b"}), ui);
        TManageOutcome del = DeleteItems(src, Files({"a"}), ui);
        // Done and Failures are both 1 although two files were listed: a known error ends the
        // command at the first file and its own text replaces the "n of m" summary.
        return copy.Message == "Access denied." && copy.Stopped && copy.Done == 1 && copy.Failures == 1 &&
                       del.Message == "Access denied." && del.Error == TManageError::AccessDenied
                   ? 0
                   : 1;
    });
    EXPECT_EQ(status, 0);
    // Folders come first, files second, and a count of zero drops its half of the sentence
    // together with the "and".
    EXPECT_EQ(DeleteQuestion(2, 3), "You selected 2 folder(s) and 3 file(s).\r\nDelete now?");
    EXPECT_EQ(DeleteQuestion(1, 0), "You selected 1 folder(s).\r\nDelete now?");
    EXPECT_EQ(DeleteQuestion(0, 4), "You selected 4 file(s).\r\nDelete now?");
}

// rename can't cross file systems, so the move becomes a copy followed by removing the source. The
// result must look like a rename: same modes, links still links, nothing left behind.
TEST(FileManage, MoveAcrossFileSystemsCopiesThenRemovesTheSource) {
    TRamMount ram;
    if (!ram.Ok()) GTEST_SKIP() << "needs root to mount a tmpfs for a second file system";
    TTempDir root;
    const std::string src = root / "src/";
    WriteFile(src + "file", "file content");
    chmod((src + "file").c_str(), 0640);
    WriteFile(src + "tree/deep/inner.txt", "inner");
    chmod((src + "tree/deep").c_str(), 0750);
    // A relative target, which has to arrive letter for letter; resolving it during the copy would
    // tie the new tree to the old place.
    ASSERT_EQ(symlink("deep/inner.txt", (src + "tree/link").c_str()), 0);
    // Removing one of two hard links changes the inode's change time, and the other name shares
    // that inode. The removal of the source must not take this for an edit made during the copy,
    // or one of the two names would stay behind.
    ASSERT_EQ(link((src + "tree/deep/inner.txt").c_str(), (src + "tree/hard").c_str()), 0); // its change time moves
    ASSERT_EQ(symlink("/etc", (src + "dirlink").c_str()), 0);
    // The one name that already exists on the target, and so the source of the single question
    // counted below.
    WriteFile(ram / "file", "old target");

    TScriptedUI ui;
    TManageOutcome out = MoveItems(src, ram.Path(), {{"file", false}, {"tree", true}, {"dirlink", false}}, ui);
    EXPECT_EQ(out.Failures, 0) << out.Message;
    EXPECT_EQ(out.Completed.size(), 3u);
    EXPECT_EQ(ui.Asked.size(), 1u);
    EXPECT_TRUE(Names(src).empty());
    EXPECT_EQ(ReadFile(ram / "file"), "file content");
    EXPECT_EQ(ModeOf(ram / "file"), 0640u);
    EXPECT_EQ(ReadFile(ram / "tree/deep/inner.txt"), "inner");
    EXPECT_EQ(ModeOf(ram / "tree/deep"), 0750u);
    EXPECT_EQ(LinkTarget(ram / "tree/link"), "deep/inner.txt");
    EXPECT_EQ(ReadFile(ram / "tree/hard"), "inner");
    EXPECT_EQ(LinkTarget(ram / "dirlink"), "/etc");
    EXPECT_EQ(Names(ram.Path()), (std::vector<std::string>{"dirlink", "file", "tree"}));

    // A copy that fails half way keeps the source whole and leaves nothing on the target.
    WriteFile(src + "tree2/a", std::string(2 << 20, 'a'));
    WriteFile(src + "tree2/b", std::string(2 << 20, 'b'));
    WriteFile(src + "big", std::string(3 << 20, 'x'));
    for (const char *name : {"tree2", "big"}) {
        SCOPED_TRACE(name);
        // With writes of 1 MiB, the third write falls in the second 2 MiB file of tree2, after one
        // file has been copied whole. For "big" it is the last of three.
        platform::FailNthWrite(3, EIO);
        // The comparison sets the folder flag: true for "tree2", false for "big".
        out = MoveItems(src, ram.Path(), {{name, name[0] == 't'}}, ui);
        platform::ClearFaults();
        EXPECT_EQ(out.Failures, 1);
        // The same three names as before the failed moves, so neither a partial item nor a
        // temporary name remains.
        EXPECT_EQ(Names(ram.Path()), (std::vector<std::string>{"dirlink", "file", "tree"}));
    }
    EXPECT_EQ(ReadFile(src + "tree2/b"), std::string(2 << 20, 'b'));
    EXPECT_EQ(ReadFile(src + "big").size(), 3u << 20);
}

// A move to another file system is a copy: the copy must grant what the original granted and carry its user.*
// attributes, for a file, a folder and the files inside it.
TEST(FileManage, MoveAcrossFileSystemsKeepsAclsAndUserAttributes) {
    TRamMount ram;
    if (!ram.Ok()) GTEST_SKIP() << "needs root to mount a tmpfs for a second file system";
    TTempDir root;
    const std::string src = root / "src/";
    WriteFile(src + "file", "file content");
    WriteFile(src + "tree/inner.txt", "inner");
    const std::vector<std::string> entries = {"file", "tree", "tree/inner.txt"};
    std::vector<std::string> acls, attributes;
    for (const std::string &e : entries) {
        ASSERT_TRUE(vtest::SetAcl(src + e, "u:nobody:r,g::-,o::-"));
        ASSERT_TRUE(vtest::SetUserAttribute(src + e, "user.tag", e));
        acls.push_back(vtest::AclOf(src + e));
        attributes.push_back(vtest::UserAttributesOf(src + e));
    }
    TScriptedUI ui;
    TManageOutcome out = MoveItems(src, ram.Path(), {{"file", false}, {"tree", true}}, ui);
    EXPECT_EQ(out.Failures, 0) << out.Message;
    EXPECT_TRUE(Names(src).empty());
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i]);
        EXPECT_EQ(vtest::AclOf(ram / entries[i]), acls[i]);
        EXPECT_EQ(vtest::UserAttributesOf(ram / entries[i]), attributes[i]);
    }
}

TEST(FileManage, DeleteRemovesTreesWithoutFollowingLinks) {
    TTempDir root, outside;
    WriteFile(outside / "keep/me.txt", "outside");
    const std::string dir = root / "list/";
    WriteFile(dir + "tree/ro.txt", "r");
    // Removing a name depends on the permissions of its folder, so a read-only file alone is no
    // obstacle.
    chmod((dir + "tree/ro.txt").c_str(), 0444);
    WriteFile(dir + "tree/.hidden", "h");
    WriteFile(dir + "tree/locked/inner", "i");
    // Without root, "inner" can't be unlinked while its folder is 0555, so the delete has to get
    // past the folder's mode as well.
    chmod((dir + "tree/locked").c_str(), 0555);
    ASSERT_EQ(symlink((outside / "keep").c_str(), (dir + "tree/to-outside").c_str()), 0);
    // Opening a FIFO for reading blocks until a writer appears, so a delete that opened each entry
    // would hang here.
    ASSERT_EQ(mkfifo((dir + "tree/fifo").c_str(), 0600), 0);
    WriteFile(dir + "file.txt", "f");
    ASSERT_EQ(symlink((outside / "keep").c_str(), (dir + "folderlink").c_str()), 0);

    TScriptedUI ui;
    // "folderlink" is listed as a folder, as a browser shows it, yet only the link may go.
    // Following it, or the link inside the tree, would empty the outside folder checked below.
    TManageOutcome out = DeleteItems(dir, {{"tree", true}, {"file.txt", false}, {"folderlink", true}}, ui);
    EXPECT_EQ(out.Failures, 0);
    EXPECT_EQ(out.Completed, (std::vector<size_t>{0, 1, 2}));
    EXPECT_TRUE(Names(dir).empty());
    EXPECT_EQ(ReadFile(outside / "keep/me.txt"), "outside");

    // Refused: "/", the home folder itself, and a link given as the folder.
    TTempDir home;
    // The value is copied into a string before setenv, which may invalidate the pointer from
    // getenv. HOME belongs to the whole process, so it is put back at the end for the tests that
    // follow.
    const std::string oldHome = getenv("HOME") != nullptr ? getenv("HOME") : "";
    setenv("HOME", home.Path().c_str(), 1);
    ASSERT_EQ(symlink(home.Path().c_str(), (root / "homelink").c_str()), 0);
    // These calls really ask for the deletion, so the refusal has to come before the first entry
    // is removed.
    EXPECT_FALSE(DeleteFolderTree("/"));
    EXPECT_FALSE(DeleteFolderTree(home.Path()));
    // Unlike the link listed as an item above, a link handed straight to DeleteFolderTree is
    // refused, and neither the link nor its target may be touched.
    EXPECT_FALSE(DeleteFolderTree(root / "homelink"));
    EXPECT_FALSE(DeleteFolderTree(""));
    EXPECT_TRUE(Exists(home.Path()));
    EXPECT_TRUE(Exists(root / "homelink"));
    setenv("HOME", oldHome.c_str(), 1);
}

TEST(FileManage, DeleteLeavesMountsAloneAndRefusesAVolumeRoot) {
    TRamMount ram;
    if (!ram.Ok()) GTEST_SKIP() << "needs root to mount a tmpfs inside a tree";
    WriteFile(ram / "volume.txt", "on the volume");
    // The path is itself the root of a mounted volume, so the whole call is refused and its
    // content stays.
    EXPECT_FALSE(DeleteFolderTree(ram.Path()));
    EXPECT_EQ(ReadFile(ram / "volume.txt"), "on the volume");

    TTempDir root;
    const std::string tree = root / "tree/";
    WriteFile(tree + "a.txt", "a");
    MakeDir(tree + "sub/mnt");
    WriteFile(tree + "sub/b.txt", "b");
    // The same file system bound inside the tree: its device number is the tree's, its mount is not.
    ASSERT_EQ(mount(ram.Path().c_str(), (tree + "sub/mnt").c_str(), nullptr, MS_BIND, nullptr), 0);
    // Both temporary folders normally lie on one file system, so comparing device numbers would
    // not reveal this second mount, whereas the tmpfs above has a number of its own.
    TTempDir sameFs;
    WriteFile(sameFs / "c.txt", "c");
    MakeDir(tree + "bound");
    ASSERT_EQ(mount(sameFs.Path().c_str(), (tree + "bound").c_str(), nullptr, MS_BIND, nullptr), 0);

    TScriptedUI ui;
    TManageOutcome out = DeleteItems(root.Path(), {{"tree", true}}, ui);
    // Looked up before the unmounts, because afterwards these paths lead to the bare mount points.
    // The unmounts come before the checks and before the temporary folders are cleaned up, so the
    // cleanup can't reach into the mounted folders.
    const bool mountedStill = Exists(tree + "sub/mnt/volume.txt") && Exists(tree + "bound/c.txt");
    umount2((tree + "sub/mnt").c_str(), MNT_DETACH);
    umount2((tree + "bound").c_str(), MNT_DETACH);
    // The tree counts as one failed item, although everything in it outside the two mounts has
    // been deleted.
    EXPECT_EQ(out.Failures, 1);
    EXPECT_EQ(out.Message, "1 of 1 selected items couldn't be deleted.");
    EXPECT_TRUE(mountedStill);
    EXPECT_EQ(ReadFile(ram / "volume.txt"), "on the volume");
    EXPECT_EQ(ReadFile(sameFs / "c.txt"), "c");
    EXPECT_FALSE(Exists(tree + "a.txt"));
    EXPECT_FALSE(Exists(tree + "sub/b.txt"));
}

// Here the copy-and-remove fallback would be fatal: source and target are the same inode, so
// removing the source after the "copy" would remove the only one.
TEST(FileManage, MovingAnItemOntoItselfThroughABindMountKeepsIt) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a bind mount";
    TTempDir root, alias;
    const std::string src = root / "src/";
    WriteFile(src + "file", "the only copy");
    ASSERT_EQ(symlink("file", (src + "link").c_str()), 0);
    if (mount(src.c_str(), alias.Path().c_str(), nullptr, MS_BIND, nullptr) != 0) GTEST_SKIP() << "bind mount refused";
    // The same folder under another mount: a rename between them fails with EXDEV, and "the target" is the source.
    TScriptedUI ui;
    TManageOutcome out = MoveItems(src, alias.Path(), Files({"file", "link"}), ui);
    umount2(alias.Path().c_str(), MNT_DETACH);
    // Both names are seen as existing on the target, so both are asked about, and the answer is
    // Yes. What saves them is the later finding that the two paths are one item.
    EXPECT_EQ(ui.Asked.size(), 2u);
    EXPECT_EQ(out.Failures, 2);
    EXPECT_EQ(ReadFile(src + "file"), "the only copy");
    EXPECT_EQ(LinkTarget(src + "link"), "file");
    EXPECT_EQ(Names(src), (std::vector<std::string>{"file", "link"}));
}

TEST(FileManage, AMoveAcrossFileSystemsKeepsItsSourceWhenTheCopysNameIsNotSynced) {
    TRamMount ram;
    if (!ram.Ok()) GTEST_SKIP() << "needs root to mount a tmpfs for a second file system";
    TTempDir root;
    const std::string src = root / "src/";
    WriteFile(src + "file", "file content");
    WriteFile(src + "tree/inner", "inner");
    for (const TManageItem &item : std::vector<TManageItem>{{"file", false}, {"tree", true}}) {
        SCOPED_TRACE(item.Name);
        // The first rename is the one that gives EXDEV; the folder sync after the copy's rename fails.
        int renames = 0;
        bool failed = false;
        // The hook sees each operation: returning 0 lets it run, another value makes it fail with
        // that errno. Renames count 1 for the attempt between file systems and 2 for giving the
        // copy its final name, so syncs of the copied data pass and only the first one after
        // rename 2 fails.
        platform::SetFaultHook([&](platform::TFaultOp op, uint64_t, uint64_t) {
            if (op == platform::TFaultOp::Rename) ++renames;
            if (op != platform::TFaultOp::Sync || renames < 2 || failed) return 0;
            failed = true;
            return EIO;
        });
        TScriptedUI ui;
        TManageOutcome out = MoveItems(src, ram.Path(), {item}, ui);
        platform::ClearFaults();
        // Proves that a sync did follow the second rename; without that call the fault would never
        // have fired.
        EXPECT_TRUE(failed);
        EXPECT_EQ(out.Failures, 1);
        EXPECT_TRUE(out.Completed.empty());
    }
    EXPECT_EQ(ReadFile(src + "file"), "file content");
    EXPECT_EQ(ReadFile(src + "tree/inner"), "inner");
    EXPECT_FALSE(Exists(ram / "tree")); // a tree copy that failed leaves nothing
}

TEST(FileManage, AMountPointsFolderIsNotMovedToAnotherFileSystem) {
    TRamMount ram;
    if (!ram.Ok()) GTEST_SKIP() << "needs root to mount a tmpfs for a second file system";
    TTempDir root;
    const std::string src = root / "src/";
    MakeDir(src + "vol");
    ASSERT_EQ(mount("tmpfs", (src + "vol").c_str(), "tmpfs", 0, "size=1m"), 0);
    WriteFile(src + "vol/data", "on the mounted volume");
    TScriptedUI ui;
    TManageOutcome out = MoveItems(src, ram.Path(), {{"vol", true}}, ui);
    // Read while the tmpfs is still mounted, since its content vanishes with the unmount. The
    // checks wait until the mount is gone.
    const std::string left = ReadFile(src + "vol/data");
    umount2((src + "vol").c_str(), MNT_DETACH);
    EXPECT_EQ(out.Failures, 1);
    EXPECT_EQ(left, "on the mounted volume");
    EXPECT_FALSE(Exists(ram / "vol"));
}

TEST(FileManage, AMoveAcrossFileSystemsKeepsWhatChangedInTheSourceDuringTheCopy) {
    TRamMount ram;
    if (!ram.Ok()) GTEST_SKIP() << "needs root to mount a tmpfs for a second file system";
    TTempDir root;
    const std::string src = root / "src/";
    // With equal sizes the rewrite can't be noticed from the length. At 64 KiB the file also fits
    // into one 1 MiB step, so all of the old content has been read when the first write is
    // reported.
    const std::string before(64 << 10, 'o'), after(64 << 10, 'n'); // a rewrite of the same size
    struct {
        const char *name;
        const char *item;
        bool folder;
        std::string rewritten, created; // changed once the copy has started writing
        const char *copyLeft;           // what stays on the target ("" for nothing)
    } cases[] = {
        {"a file", "file", false, src + "file", "", ""},
        {"a file in a tree", "tree", true, src + "tree/sub/file", "", "tree/sub/file"},
        {"a file made in a tree", "made", true, "", src + "made/new", "made/old"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string item = src + c.item;
        // A tree holds one file only, so that the first write is of that file, read before the change.
        WriteFile(c.folder ? (c.created.empty() ? item + "/sub/file" : item + "/old") : item, before);
        bool changed = false;
        platform::SetFaultHook([&](platform::TFaultOp op, uint64_t, uint64_t) {
            if (op != platform::TFaultOp::Write || changed) return 0;
            // Set before the changes are made, so a write that reached the hook again from here
            // would return at once.
            changed = true;
            if (!c.rewritten.empty()) {
                // "r+" overwrites in place: the file keeps its inode and is not cut to zero length
                // first.
                FILE *f = fopen(c.rewritten.c_str(), "r+");
                if (f != nullptr) {
                    fwrite(after.data(), 1, after.size(), f);
                    fclose(f);
                }
            }
            if (!c.created.empty()) WriteFile(c.created, "made during the copy");
            return 0;
        });
        TScriptedUI ui;
        TManageOutcome out = MoveItems(src, ram.Path(), {{c.item, c.folder}}, ui);
        platform::ClearFaults();
        EXPECT_TRUE(changed);
        EXPECT_EQ(out.Failures, 1);
        EXPECT_TRUE(out.Completed.empty());
        if (!c.rewritten.empty()) {
            EXPECT_EQ(ReadFile(c.rewritten), after);
        }
        if (!c.created.empty()) {
            EXPECT_EQ(ReadFile(c.created), "made during the copy");
            EXPECT_FALSE(Exists(item + "/old")); // what was copied unchanged still goes
        }
        // In a tree the copied file stays on the target with the old content while the rewritten
        // one stays in the source, so neither version is lost. A single file's outdated copy is
        // taken away again.
        if (c.copyLeft[0] != '\0') {
            EXPECT_EQ(ReadFile(ram / c.copyLeft), before);
        } else {
            EXPECT_FALSE(Exists(ram / c.item)); // a file's stale copy does not stay beside it
        }
    }
}

TEST(FileManage, AFolderIntoItsOwnSubfolderThroughABindMountIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a bind mount";
    TTempDir root, alias;
    WriteFile(root / "data/sub/f.txt", "the only copy");
    if (mount((root / "data").c_str(), alias.Path().c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mount refused";
    // alias is data itself: alias/sub is below data though no path of it starts with data's.
    std::vector<std::string> messages;
    // A bind mount is not a link, so resolving the paths does not lead from alias back to data.
    // The refusal has to come from comparing the folders themselves, up through the target's
    // parents.
    for (const std::string &target : {alias.Path(), alias / "sub"}) {
        for (bool move : {false, true}) {
            TScriptedUI ui;
            TManageOutcome out = move ? MoveItems(root.Path(), target, {{"data", true}}, ui)
                                      : CopyItems(root.Path(), target, {{"data", true}}, ui);
            EXPECT_TRUE(out.Refused) << target << (move ? " move" : " copy");
            // Collected here and compared after the unmount: two targets, each copied to and moved
            // to, give the 4 messages expected below.
            messages.push_back(out.Message);
        }
    }
    umount2(alias.Path().c_str(), MNT_DETACH);
    EXPECT_EQ(messages, std::vector<std::string>(4, IdenticalPathsText));
    EXPECT_EQ(ReadFile(root / "data/sub/f.txt"), "the only copy");
    EXPECT_EQ(Names(root / "data/sub"), std::vector<std::string>{"f.txt"});
}
