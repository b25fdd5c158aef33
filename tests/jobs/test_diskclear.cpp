// Slack clearing (length, content, times and attributes kept; the fault seam shows what was written) and the
// free-space fill on a small tmpfs the test mounts.
#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict inside std::string for "literal" + string (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <sys/file.h>
#include <sys/statvfs.h>
#include <utime.h>

#include "engine/randompool.h"
#include "engine/textfuncs.h"
#include "jobs/diskclear.h"
#include "platform/faults.h"
#include "platform/volumes.h"
#include "common/unprivileged.h"
#include "testutil.h"

using testutil::Exists;
using testutil::ReadFile;
using testutil::TTempDir;
using testutil::WriteFile;

namespace {

// Counts the blocks open to ordinary users, in units of f_frsize. The cast makes the product
// 64-bit. path must exist, since the result of statvfs is not checked.
uint64_t FreeBytes(const std::string &path) {
    struct statvfs st;
    statvfs(path.c_str(), &st);
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

// What clearing must leave unchanged; the defaulted == compares all three members.
struct TFileState {
    std::string content;
    mode_t mode;
    time_t mtime;
    bool operator==(const TFileState &) const = default;
};

// lstat describes a link itself, while ReadFile reads by path. The file must exist, or st is left
// unfilled.
TFileState StateOf(const std::string &path) {
    struct stat st;
    lstat(path.c_str(), &st);
    return {ReadFile(path), st.st_mode, st.st_mtime};
}

// mtime is compared in whole seconds, so a file written just now could hide a changed time. A time
// far in the past makes any write that does not restore it visible.
void SetOldTime(const std::string &path) {
    struct utimbuf times = {1000000000, 1000000000};
    utime(path.c_str(), &times);
}

// Counts the calls and asks for a stop at exactly one of them. The counters are never reset, so a
// monitor used for a second fill goes on counting and does not stop at that number again.
class TCountingMonitor : public TDiskClearMonitor {
public:
    int StopAtPoll = 0; // 0 never
    int Polls = 0, Refreshes = 0;
    bool Poll(int64_t, bool refreshInfo) override {
        ++Polls;
        Refreshes += refreshInfo;
        return StopAtPoll != 0 && Polls == StopAtPoll;
    }
};

class DiskClear : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EnsureRandomPool());
        // Faults are global to the process, so they are cleared before each test as well as after
        // it.
        platform::ClearFaults();
    }
    void TearDown() override { platform::ClearFaults(); }
    TTempDir t;
};

} // namespace

TEST_F(DiskClear, SlackIsWrittenOnlyPastTheEndOfTheLastCluster) {
    vtest::TTmpfsMount disk(t / "disk"); // 4096-byte clusters
    if (!disk.Mounted()) GTEST_SKIP() << disk.Problem();
    platform::TFreeSpace space;
    ASSERT_TRUE(platform::GetFreeSpace(t / "disk/", space));
    // The cases below are worked out for this cluster size.
    ASSERT_EQ(space.ClusterSize(), 4096u);

    struct TCase {
        size_t size;
        uint64_t writes;
    } cases[] = {{4096, 0}, {0, 0}, {1, 1}, {4097, 1}};
    for (const TCase &c : cases) {
        std::string path = t / "disk/f";
        WriteFile(path, std::string(c.size, 'x'));
        SetOldTime(path);
        TFileState before = StateOf(path);
        // Returning 0 lets every operation go through. The count has to be read before
        // ClearFaults.
        platform::SetFaultHook([](platform::TFaultOp, uint64_t, uint64_t) { return 0; });
        EXPECT_TRUE(ClearFileSlack(path)) << c.size;
        EXPECT_EQ(platform::FaultWriteCount(), c.writes) << c.size;
        platform::ClearFaults();
        EXPECT_EQ(StateOf(path), before) << c.size;
    }
}

TEST_F(DiskClear, SlackOfReadOnlyLockedAndFailingFiles) {
    // The read-only file as a user whom its mode binds, in a folder of that user's, beside a writable file that shows
    // the folder is within reach.
    TTempDir own;
    std::string path = own / "f";
    WriteFile(path, "abc");
    WriteFile(own / "rw", "abc");
    chmod(path.c_str(), 0444);
    SetOldTime(path);
    SetOldTime(own / "rw");
    vtest::GiveToNobody(own.Path());
    TFileState before = StateOf(path), beforeWritable = StateOf(own / "rw");
    vtest::ExpectAsUser([&] {
        EXPECT_TRUE(ClearFileSlack(own / "rw")) << "the control";
        // Guards the next check: for a user whom the mode does not bind, such as root, it would
        // prove nothing.
        ASSERT_NE(access(path.c_str(), W_OK), 0) << "the mode must refuse this user";
        EXPECT_TRUE(ClearFileSlack(path)) << "a read-only file";
    });
    EXPECT_EQ(StateOf(path), before);
    EXPECT_EQ(StateOf(own / "rw"), beforeWritable);

    int fd = open(path.c_str(), O_RDONLY);
    // A shared lock, which other readers could hold as well, is already enough to make the
    // clearing refuse.
    ASSERT_EQ(flock(fd, LOCK_SH), 0);
    EXPECT_FALSE(ClearFileSlack(path)) << "a file another program holds";
    // Releases the lock; otherwise the next call would fail because of it and not because of the
    // write.
    close(fd);
    EXPECT_EQ(StateOf(path), before) << "attributes as they were";

    // A 3-byte file needs a single slack write, so failing the first one hits it. The state must
    // match even then, so the length is restored on the error path too.
    platform::FailNthWrite(1, EIO);
    EXPECT_FALSE(ClearFileSlack(path)) << "a failing write";
    platform::ClearFaults();
    EXPECT_EQ(StateOf(path), before);

    ASSERT_EQ(symlink(path.c_str(), (t / "link").c_str()), 0);
    EXPECT_FALSE(ClearFileSlack(t / "link")) << "a link is never followed";
    EXPECT_FALSE(ClearFileSlack(t / "missing"));
}

TEST_F(DiskClear, FillStopsAtTheFullDiskAndGivesTheSpaceBack) {
    vtest::TTmpfsMount disk(t / "disk");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Problem();
    WriteFile(t / "disk/keep", std::string(100000, 'k'));
    // A link planted under the temporary name is replaced, never written through.
    WriteFile(t / "outside", "untouched");
    ASSERT_EQ(symlink((t / "outside").c_str(), (t / "disk/VLTRA.CLR").c_str()), 0);
    uint64_t freeBefore = FreeBytes(t / "disk");

    TDiskClearInfo info;
    PrepareDiskClear(t / "disk", info);
    EXPECT_EQ(info.TempFile, t / "disk/VLTRA.CLR");
    EXPECT_EQ(info.FreeSpace, static_cast<int64_t>(freeBefore));
    EXPECT_EQ(info.Caption, "Clearing empty disk space (" + t / "disk" + ")");
    EXPECT_EQ(info.Suffix.substr(0, 4), " of ");
    TCountingMonitor monitor;
    EXPECT_EQ(FillEmptyDiskSpace(info, monitor), DiskClearFinished);
    EXPECT_FALSE(Exists(t / "disk/VLTRA.CLR"));
    EXPECT_EQ(ReadFile(t / "outside"), "untouched");
    EXPECT_EQ(ReadFile(t / "disk/keep"), std::string(100000, 'k'));
    EXPECT_LE(info.Written, static_cast<int64_t>(freeBefore));
    EXPECT_GT(info.Written, static_cast<int64_t>(freeBefore) - static_cast<int64_t>(DiskClearBlockSize));
    // The last partial block is filled too, to the last byte.
    EXPECT_EQ(info.Written, static_cast<int64_t>(freeBefore));
    EXPECT_EQ(info.Unreached, 0);
    EXPECT_EQ(DiskClearEndText(info), "Finished.");
    EXPECT_EQ(monitor.Polls, info.Written / DiskClearBlockSize + 1);
    EXPECT_EQ(monitor.Refreshes, (monitor.Polls + 2) / 3);
    EXPECT_EQ(FreeBytes(t / "disk"), freeBefore);
}

// Free space that no write could reach (every write after the second fails) is said, and the fill is incomplete.
TEST_F(DiskClear, FreeSpaceNoWriteReachedIsSaid) {
    vtest::TTmpfsMount disk(t / "disk");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Problem();
    const uint64_t freeBefore = FreeBytes(t / "disk");
    TDiskClearInfo info;
    PrepareDiskClear(t / "disk", info);
    platform::SetFaultHook([](platform::TFaultOp op, uint64_t, uint64_t write) {
        return op == platform::TFaultOp::Write && write >= 2 ? ENOSPC : 0;
    });
    TCountingMonitor monitor;
    EXPECT_EQ(FillEmptyDiskSpace(info, monitor), DiskClearIncomplete);
    platform::ClearFaults();
    EXPECT_EQ(info.Written, 2 * static_cast<int64_t>(DiskClearBlockSize));
    EXPECT_EQ(info.Unreached, static_cast<int64_t>(freeBefore) - info.Written);
    EXPECT_EQ(DiskClearEndText(info),
              "Finished. " + FormatThousands(SizeToFixed(info.Unreached)) + " bytes could not be reached.");
    EXPECT_FALSE(Exists(t / "disk/VLTRA.CLR"));
    EXPECT_EQ(FreeBytes(t / "disk"), freeBefore);
}

TEST_F(DiskClear, StoppedOrImpossibleFillsLeaveNothingBehind) {
    TTempDir other;
    TDiskClearInfo info;
    PrepareDiskClear(other.Path(), info);
    TCountingMonitor monitor;
    monitor.StopAtPoll = 3;
    EXPECT_EQ(FillEmptyDiskSpace(info, monitor), DiskClearStopped);
    // The poll comes before the block is written, so a stop at the third poll leaves two blocks
    // done.
    EXPECT_EQ(info.Written, 2 * static_cast<int64_t>(DiskClearBlockSize));
    EXPECT_FALSE(Exists(other / "VLTRA.CLR"));
    EXPECT_EQ(DiskClearProgressText(info).substr(0, 8), "524,288 ");

    // Uses the same info again: preparing it must replace the free space, suffix and caption of
    // the earlier folder. -1 stands for unknown free space, and the suffix then names no total.
    PrepareDiskClear(t / "missing/", info);
    EXPECT_EQ(info.FreeSpace, -1);
    EXPECT_EQ(info.Suffix, " bytes");
    EXPECT_EQ(info.Caption, "Clearing empty disk space");
    EXPECT_EQ(FillEmptyDiskSpace(info, monitor), DiskClearCreateFailed);
    EXPECT_EQ(DiskClearCreateFailedText(info), "Can't create the temporary file \"" + t / "missing/VLTRA.CLR\"");
}

// Without memory for its block the fill creates nothing and says why.
TEST_F(DiskClear, FillWithoutMemoryCreatesNothing) {
    platform::SetPointHook(
        [](platform::TFaultPoint point, uint64_t) { return point == platform::TFaultPoint::Allocation ? ENOMEM : 0; });
    TDiskClearInfo info;
    PrepareDiskClear(t.Path(), info);
    TCountingMonitor monitor;
    EXPECT_EQ(FillEmptyDiskSpace(info, monitor), DiskClearCreateFailed);
    platform::ClearFaults();
    EXPECT_EQ(DiskClearCreateFailedText(info), "Can't clear the free space: out of memory");
    EXPECT_TRUE(std::filesystem::is_empty(t.Path()));
}
