// File handles: sharing modes between processes, create-or-replace, links, unbuffered writes, disk full, faults.
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/fsops.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <vector>

using namespace platform;
using testutil::ReadText;
using testutil::TTempDir;
using testutil::WriteText;

namespace {

// Child mode for the environment fault tests: started as this executable with VLTRA_TEST_FAULT_CHILD=<file>,
// writes "0".."4" in five writes and exits with the number of the write that failed (0 if none did).
int RunFaultChild(const char *path) {
    // Has to come before the create, because the truncate inside CreateReplace already counts as
    // an operation for the kill setting.
    platform::ArmFaultsFromEnvironment();
    TFile file;
    if (!TFile::CreateReplace(path, file)) return 100;
    for (int i = 0; i < 5; ++i) {
        char c = static_cast<char>('0' + i);
        // The tens tell the kind of failure and the units the write, counted from 1: a full disk
        // at the second write (i = 1) gives 12, another error at the fourth (i = 3) gives 24.
        if (TResult r = file.Write(&c, 1); !r) return r.Class == TErrorClass::DiskFull ? 10 + i + 1 : 20 + i + 1;
    }
    return 0;
}
// Initialised before main runs, so a child started with the variable does its writes and leaves
// before any test starts. In an ordinary run the variable is absent and this is just false.
const bool FaultChildMode = [] {
    if (const char *path = getenv("VLTRA_TEST_FAULT_CHILD")) _exit(RunFaultChild(path));
    return false;
}();

// Holds path open in a child process (shared or exclusive) until Release().
class TLockHolder {
public:
    // Returns only after the child has reported its open, so the lock is already held when the
    // test goes on. One pipe carries that report, the other keeps the child waiting.
    TLockHolder(const std::string &path, bool exclusive) {
        int ready[2], release[2];
        EXPECT_EQ(pipe(ready), 0);
        EXPECT_EQ(pipe(release), 0);
        Pid_ = fork();
        if (Pid_ == 0) {
            close(ready[0]);
            // The child must drop its own copy of the write end; otherwise its read below would
            // never see the end of the pipe and Release would wait forever.
            close(release[1]);
            TFile file;
            TResult r = exclusive ? TFile::OpenReadWrite(path, file) : TFile::OpenRead(path, file);
            char ok = r ? 'y' : 'n';
            (void)!write(ready[1], &ok, 1);
            // Nothing is ever sent here. The read returns when the parent closes its end, and the
            // exit that follows closes the file and with it the lock.
            char c;
            (void)!read(release[0], &c, 1);
            _exit(0);
        }
        // With this end closed, a child that dies before reporting makes the read below return 0
        // and fail the check instead of hanging.
        close(ready[1]);
        close(release[0]);
        Release_ = release[1];
        char ok = 0;
        EXPECT_EQ(read(ready[0], &ok, 1), 1);
        EXPECT_EQ(ok, 'y');
        close(ready[0]);
    }
    // Ends the child also when a failed assertion leaves the test early.
    ~TLockHolder() { Release(); }
    void Release() {
        // Pid_ is reset after a release, so the destructor does nothing after an explicit call.
        if (Pid_ <= 0) return;
        // Must come before the wait, since the child exits only once this end is closed.
        close(Release_);
        waitpid(Pid_, nullptr, 0);
        Pid_ = -1;
    }

private:
    pid_t Pid_ = -1;
    int Release_ = -1;
};

} // namespace

TEST(PlatformFiles, ReadWriteSeekSizeAndEnd) {
    TTempDir dir;
    std::string path = dir / "data";
    TFile file;
    ASSERT_TRUE(TFile::CreateNew(path, file, OpenNoFlags, 0600));
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_TRUE(file.Write("hello world", 11));
    uint64_t size = 0, pos = 0;
    ASSERT_TRUE(file.Size(size));
    EXPECT_EQ(size, 11u);
    ASSERT_TRUE(file.Seek(6));
    char buf[16] = {};
    size_t got = 0;
    // Asks for 16 bytes with 5 left: a short read at the end of the file is a success, and got
    // tells the length.
    ASSERT_TRUE(file.Read(buf, sizeof buf, got));
    EXPECT_EQ(std::string(buf, got), "world");
    ASSERT_TRUE(file.Seek(5));
    // Cuts at the current position, leaving "hello"; Truncate below takes its length as an
    // argument instead and leaves "hel".
    ASSERT_TRUE(file.SetEnd());
    ASSERT_TRUE(file.Position(pos));
    EXPECT_EQ(pos, 5u);
    ASSERT_TRUE(file.Truncate(3));
    ASSERT_TRUE(file.Flush());
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadText(path), "hel");

    TFile again;
    TResult r = TFile::CreateNew(path, again);
    EXPECT_EQ(r.Errno, EEXIST);
    EXPECT_EQ(TFile::OpenRead(dir / "missing", again).Class, TErrorClass::NotFound);
}

TEST(PlatformFiles, SharingModesAgainstAnotherProcess) {
    struct TCase {
        bool HolderExclusive;
        int Open; // 0 OpenRead, 1 OpenReadWrite, 2 CreateReplace
        bool Refused;
    } cases[] = {
        {false, 0, false}, {false, 1, true}, {false, 2, true}, {true, 0, true}, {true, 1, true}, {true, 2, true},
    };
    TTempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "holder exclusive " << c.HolderExclusive << ", open " << c.Open);
        std::string path = dir / "held";
        WriteText(path, "precious");
        TLockHolder holder(path, c.HolderExclusive);
        TFile file;
        TResult r = c.Open == 0   ? TFile::OpenRead(path, file)
                    : c.Open == 1 ? TFile::OpenReadWrite(path, file)
                                  : TFile::CreateReplace(path, file);
        EXPECT_EQ(!r, c.Refused);
        if (c.Refused) {
            // A lock conflict has to be distinguishable from a plain permission error, although
            // both have the class AccessDenied.
            EXPECT_TRUE(r.IsSharingViolation());
            EXPECT_EQ(r.Class, TErrorClass::AccessDenied);
            EXPECT_FALSE(file.IsOpen());
        }
        file.Close();
        // A refused create-or-replace must not have cut the held file.
        EXPECT_EQ(ReadText(path), "precious");
        // Waits for the child to end, so the open below cannot race with the lock still being
        // held.
        holder.Release();
        // Once the other process is gone, the lock is free.
        EXPECT_TRUE(TFile::OpenReadWrite(path, file));
    }
}

TEST(PlatformFiles, CreateReplaceTruncatesOnlyAfterLocking) {
    TTempDir dir;
    std::string path = dir / "out";
    // Longer than the new content, so a missing truncate would show as leftover text after "new".
    // That a refused open leaves the old content whole is checked in the sharing test above.
    WriteText(path, "old content that is long");
    TFile file;
    ASSERT_TRUE(TFile::CreateReplace(path, file));
    ASSERT_TRUE(file.Write("new", 3));
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadText(path), "new");
}

TEST(PlatformFiles, NeverWritesThroughLinks) {
    TTempDir dir;
    std::string target = dir / "target", link = dir / "link", dangling = dir / "dangling";
    WriteText(target, "keep me");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(symlink((dir / "nowhere").c_str(), dangling.c_str()), 0);
    TFile file;

    // The dangling link matters as well: creating through it would bring "nowhere" into being
    // outside the name given.
    for (const std::string &name : {link, dangling}) {
        TResult r = TFile::CreateReplace(name, file);
        EXPECT_EQ(r.Class, TErrorClass::AccessDenied);
        EXPECT_EQ(r.Errno, ELOOP);
        // The link itself counts as an existing name, even when its target is missing.
        EXPECT_EQ(TFile::CreateNew(name, file).Errno, EEXIST);
        EXPECT_EQ(TFile::OpenReadWrite(name, file).Errno, ELOOP);
    }
    EXPECT_EQ(ReadText(target), "keep me");
    EXPECT_NE(access((dir / "nowhere").c_str(), F_OK), 0);

    // Allowed to replace: the link itself gives way to a new file.
    ASSERT_TRUE(TFile::CreateReplace(link, file, OpenReplaceLink));
    ASSERT_TRUE(file.Write("fresh", 5));
    ASSERT_TRUE(file.Close());
    struct stat st;
    // lstat looks at the name itself; stat would report a regular file even if the link were still
    // there.
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadText(link), "fresh");
    EXPECT_EQ(ReadText(target), "keep me");

    // Reading follows a link.
    ASSERT_EQ(symlink(target.c_str(), (dir / "readlink").c_str()), 0);
    EXPECT_TRUE(TFile::OpenRead(dir / "readlink", file));
}

TEST(PlatformFiles, RefusesWhatIsNotARegularFile) {
    TTempDir dir;
    std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    TFile file;
    // Must come back at once instead of waiting for a writer.
    EXPECT_EQ(TFile::OpenRead(fifo, file).Errno, EINVAL);
    EXPECT_EQ(TFile::OpenReadWrite(fifo, file).Errno, EINVAL);
    // A folder gets its own error, so callers can tell it from a pipe or another special file.
    EXPECT_EQ(TFile::OpenRead(dir.Path(), file).Errno, EISDIR);
}

// Unbuffered writes: aligned blocks go direct where the file system allows it; an unaligned tail and file systems
// that refuse O_DIRECT fall back to buffered writes. The content must be right in every case.
TEST(PlatformFiles, UnbufferedWritesWithFallback) {
    const char *fsTypes[] = {nullptr /* /tmp itself */, "tmpfs", "ramfs" /* refuses O_DIRECT */};
    for (const char *fsType : fsTypes) {
        SCOPED_TRACE(fsType != nullptr ? fsType : "/tmp");
        TTempDir plain;
        std::unique_ptr<testutil::TScratchMount> mount;
        std::string folder = plain.Path();
        if (fsType != nullptr) {
            mount = std::make_unique<testutil::TScratchMount>(fsType, "");
            if (!mount->Ok()) {
                std::cout << "[ skipped  ] " << fsType << ": needs root and mount\n";
                // Leaves out just this file system; the rest of the list still runs.
                continue;
            }
            folder = mount->Path();
        }
        std::string path = folder + "/wipe";
        TFile file;
        ASSERT_TRUE(TFile::CreateReplace(path, file, OpenUnbuffered | OpenWriteThrough));
        // Only ramfs has a fixed expectation. Elsewhere direct access depends on the system, so a
        // refusal is noted and the content checks still apply.
        if (fsType != nullptr && std::string(fsType) == "ramfs")
            EXPECT_FALSE(file.IsDirect());
        else if (!file.IsDirect())
            std::cout << "[   note   ] O_DIRECT refused here; buffered fallback in use\n";
        // Direct writes need memory, offset and length all aligned, which this block of two units
        // at offset 0 meets.
        TAlignedBuffer block(2 * DirectAlignment);
        memset(block.Data(), 'a', block.Size());
        ASSERT_TRUE(file.Write(block.Data(), block.Size()));
        // Starts at an aligned offset but has neither an aligned length nor aligned memory, so the
        // open handle has to switch to a buffered write by itself.
        ASSERT_TRUE(file.Write("tail", 4)); // unaligned
        ASSERT_TRUE(file.Flush());
        ASSERT_TRUE(file.Seek(0));
        // One unit larger than the block, so a single read can return the tail too and reach the
        // end of the file.
        TAlignedBuffer back(3 * DirectAlignment);
        size_t got = 0;
        ASSERT_TRUE(file.Read(back.Data(), back.Size(), got));
        EXPECT_EQ(got, block.Size() + 4);
        ASSERT_TRUE(file.Close());
        std::string content = ReadText(path);
        EXPECT_EQ(content, std::string(block.Size(), 'a') + "tail");
    }
}

TEST(PlatformFiles, FullDiskIsReportedAsDiskFull) {
    // A real full disk instead of an injected fault: the 256 KiB written below cannot fit into 64
    // KiB.
    testutil::TScratchMount small("tmpfs", "size=64k");
    if (!small.Ok()) GTEST_SKIP() << "needs root to mount a small tmpfs";
    TFile file;
    ASSERT_TRUE(TFile::CreateReplace(small / "big", file));
    std::vector<uint8_t> chunk(256 * 1024, 0x5a);
    // The system may store the first part and report a short count, so Write has to carry on until
    // it meets the error and not return that part as success.
    TResult r = file.Write(chunk.data(), chunk.size());
    EXPECT_EQ(r.Class, TErrorClass::DiskFull);
    EXPECT_EQ(r.Errno, ENOSPC);
}

TEST(PlatformFaultSeam, FailsTheChosenWriteOnly) {
    TTempDir dir;
    TFile file;
    ASSERT_TRUE(TFile::CreateReplace(dir / "f", file));
    // Counted from 1 and from this call on, so the third write in the loop, i = 2, is the one that
    // fails.
    FailNthWrite(3, ENOSPC);
    std::vector<TErrorClass> results;
    for (int i = 0; i < 4; ++i)
        results.push_back(file.Write("x", 1).Class);
    // The faults are shared by the whole process; left armed, they would reach later tests.
    ClearFaults();
    EXPECT_EQ(results, (std::vector<TErrorClass>{TErrorClass::None, TErrorClass::None, TErrorClass::DiskFull,
                                                 TErrorClass::None}));
    ASSERT_TRUE(file.Close());
    // Three characters from four writes: the failed one stored nothing and the one after it worked
    // normally.
    EXPECT_EQ(ReadText(dir / "f"), "xxx");
}

TEST(PlatformFaultSeam, HookSeesEveryModifyingOperation) {
    TTempDir dir;
    std::vector<TFaultOp> seen;
    // The hook's return value is the errno to fail with, and 0 lets the operation go ahead.
    SetFaultHook([&](TFaultOp op, uint64_t, uint64_t) {
        seen.push_back(op);
        return op == TFaultOp::Rename ? EIO : 0;
    });
    TFile file;
    // CreateNew has nothing to cut, so it adds no Truncate to the list; the one expected below
    // comes from SetEnd.
    ASSERT_TRUE(TFile::CreateNew(dir / "a", file));
    ASSERT_TRUE(file.Write("1", 1));
    ASSERT_TRUE(file.SetEnd());
    ASSERT_TRUE(file.Close());
    TResult renamed = RenameFile(dir / "a", dir / "b");
    // Succeeds only because the failed rename left the file under its old name.
    TResult deleted = DeleteFile(dir / "a");
    ClearFaults();
    EXPECT_EQ(renamed.Errno, EIO);
    EXPECT_TRUE(deleted);
    EXPECT_EQ(seen, (std::vector<TFaultOp>{TFaultOp::Write, TFaultOp::Truncate, TFaultOp::Rename, TFaultOp::Delete}));
}

TEST(PlatformFaultSeam, KillsTheProcessAtTheChosenWrite) {
    TTempDir dir;
    std::string path = dir / "k";
    // Runs in a child, since the kill ends the whole process; the exit codes 3 and 4 mark a failed
    // create and a kill that never came.
    int status = testutil::InChild([&] {
        TFile file;
        if (!TFile::CreateReplace(path, file)) _exit(3);
        KillAfterWrites(2);
        for (int i = 0; i < 5; ++i)
            file.Write("ab", 2);
        _exit(4);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    // The kill strikes after the second write is complete, so both pairs are in the file: what was
    // handed to the kernel outlives the process.
    EXPECT_EQ(ReadText(path), "abab");
}

// Points are not counted among the operations; an allocation point that fails leaves a buffer without memory,
// which says so, and ClearFaults removes the hook.
TEST(PlatformFaultSeam, PointsFailAllocationsWithoutCountingAsOperations) {
    std::vector<std::pair<TFaultPoint, uint64_t>> seen;
    SetFaultHook([](TFaultOp, uint64_t, uint64_t) { return 0; });
    SetPointHook([&](TFaultPoint point, uint64_t size) {
        seen.emplace_back(point, size);
        return size >= 4096 ? ENOMEM : 0;
    });
    TAlignedBuffer small(100), large(1 << 20);
    EXPECT_NE(small.Data(), nullptr);
    EXPECT_EQ(small.Size(), 100u);
    EXPECT_EQ(large.Data(), nullptr);
    EXPECT_EQ(large.Size(), 0u);
    EXPECT_EQ(FaultOpCount(), 0u);
    EXPECT_EQ(seen, (std::vector<std::pair<TFaultPoint, uint64_t>>{{TFaultPoint::Allocation, 100},
                                                                   {TFaultPoint::Allocation, 1 << 20}}));
    ClearFaults();
    TAlignedBuffer again(1 << 20);
    EXPECT_NE(again.Data(), nullptr);
    EXPECT_EQ(seen.size(), 2u);
}

// A write lease is granted only to the one descriptor of a file, breaks when another process opens it (even one
// that does not wait), and its signal does not end the holder; a file system without leases refuses them.
TEST(PlatformFiles, WriteLeaseBreaksAtAnOpenElsewhereAndItsSignalDoesNoHarm) {
    TTempDir dir;
    const std::string path = dir / "leased";
    WriteText(path, "data");
    {
        TFile file;
        ASSERT_TRUE(TFile::OpenReadWrite(path, file));
        const int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(other, 0);
        TResult r = file.TakeWriteLease();
        EXPECT_EQ(r.Errno, EAGAIN) << "another descriptor, of this very process, is open";
        close(other);
        EXPECT_TRUE(file.TakeWriteLease());
        EXPECT_TRUE(file.HoldsWriteLease());
        file.ReleaseLease();
        EXPECT_FALSE(file.HoldsWriteLease());
        ForceLeasesRefused(true);
        EXPECT_EQ(file.TakeWriteLease().Errno, EINVAL);
        ForceLeasesRefused(false);
    }
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    pid_t holder = fork();
    if (holder == 0) {
        TFile file;
        char c = TFile::OpenReadWrite(path, file) && file.TakeWriteLease() && file.HoldsWriteLease() ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        (void)!read(go[0], &c, 1); // the other process has tried to open the file
        usleep(100000);            // time for the break's signal to arrive
        _exit(file.HoldsWriteLease() ? 3 : 0);
    }
    char c = 'n';
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    const int err = errno;
    if (fd >= 0) close(fd);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(err, EWOULDBLOCK) << "held by the lease";
    (void)!write(go[1], "x", 1);
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the break is seen";
    for (int p : {ready[0], ready[1], go[0], go[1]})
        close(p);
}

TEST(PlatformFaultSeam, ArmedFromTheEnvironment) {
    struct TCase {
        const char *Variable, *Value;
        bool Killed;
        int Exit; // when not killed
        const char *Content;
    } cases[] = {
        {"VLTRA_FAULT_KILL_AFTER_WRITES", "2", true, 0, "01"},
        {"VLTRA_FAULT_KILL_AFTER_OPS", "1", true, 0, ""},       // op 0 is the truncate of the create
        {"VLTRA_FAULT_FAIL_WRITE", "2:ENOSPC", false, 12, "0"}, // the child stops at its first failure
        {"VLTRA_FAULT_FAIL_WRITE", "4", false, 24, "012"},      // EIO by default
        {"VLTRA_FAULT_KILL_AT", "write:3", true, 0, "01"},
        {"VLTRA_FAULT_KILL_AT", "sync:1", false, 0, "01234"},  // only syncs count, and the child makes none
        {"VLTRA_FAULT_KILL_AT", "write:0", false, 0, "01234"}, // not a count from 1: nothing armed
        {"VLTRA_FAULT_KILL_AT", "seek:1", false, 0, "01234"},
    };
    TTempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Variable << "=" << c.Value);
        std::string path = dir / "env";
        int status = testutil::InChild([&] {
            setenv("VLTRA_TEST_FAULT_CHILD", path.c_str(), 1);
            setenv(c.Variable, c.Value, 1);
            execl("/proc/self/exe", "child", static_cast<char *>(nullptr));
            _exit(99);
        });
        if (c.Killed) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), c.Exit);
        }
        EXPECT_EQ(ReadText(path), c.Content);
    }
}

namespace {

// Where the file system cannot hold an unnamed file (the fallback's way is forced here), and where it can: the
// working file has no visible name or only a unique one until Commit, Commit without replace never touches an
// existing name, with replace swaps it atomically without writing through a hard or symbolic link, and Discard
// leaves nothing behind.
TEST(PlatformWorkingFile, NamedOnlyWhenCommittedAndNeverThroughAnExistingName) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "named fallback" : "unnamed");
        ForceNamedWorkingFiles(named);
        TTempDir dir;
        // Sorted, because a directory listing comes in no particular order and the checks compare
        // whole lists.
        auto entries = [&] {
            std::vector<std::string> names;
            for (const auto &e : std::filesystem::directory_iterator(dir.Path()))
                names.push_back(e.path().filename().string());
            std::sort(names.begin(), names.end());
            return names;
        };
        TWorkingFile work;
        ASSERT_TRUE(TWorkingFile::Create(dir.Path(), work));
        EXPECT_EQ(work.Unnamed(), !named);
        struct stat st;
        ASSERT_EQ(fstat(work.File().Fd(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_TRUE(work.File().Write("new", 3));
        if (named) {
            ASSERT_EQ(entries().size(), 1u);
            EXPECT_TRUE(IsWorkingFileName(entries()[0])) << entries()[0];
        } else {
            EXPECT_TRUE(entries().empty());
        }

        WriteText(dir / "victim", "victim");
        ASSERT_EQ(link((dir / "victim").c_str(), (dir / "hard").c_str()), 0);
        ASSERT_EQ(symlink((dir / "victim").c_str(), (dir / "soft").c_str()), 0);
        // A refused commit must leave the working file usable: the next commit goes on with the
        // same one and its content.
        TResult refused = work.Commit(dir / "hard", false);
        EXPECT_EQ(refused.Errno, EEXIST);
        ASSERT_TRUE(work.Commit(dir / "soft", true));
        EXPECT_EQ(ReadText(dir / "victim"), "victim");
        EXPECT_EQ(ReadText(dir / "soft"), "new");
        ASSERT_EQ(lstat((dir / "soft").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        // After a successful commit, Discard may not take away the file that now has its final
        // name.
        work.Discard();
        EXPECT_EQ(entries(), (std::vector<std::string>{"hard", "soft", "victim"}));

        // Replacing a hard link: the other name keeps the old content.
        TWorkingFile second;
        ASSERT_TRUE(TWorkingFile::Create(dir.Path(), second));
        ASSERT_TRUE(second.File().Write("two", 3));
        ASSERT_TRUE(second.Commit(dir / "hard", true));
        EXPECT_EQ(ReadText(dir / "hard"), "two");
        EXPECT_EQ(ReadText(dir / "victim"), "victim");

        // Not committed: nothing stays.
        TWorkingFile dropped;
        ASSERT_TRUE(TWorkingFile::Create(dir.Path(), dropped));
        ASSERT_TRUE(dropped.File().Write("gone", 4));
        dropped.Discard();
        EXPECT_EQ(entries(), (std::vector<std::string>{"hard", "soft", "victim"}));
        // The switch holds for the whole process, so it is put back for the tests that follow.
        ForceNamedWorkingFiles(false);
    }
}

// The link that names an unnamed working file passes through the fault seam; a failed link names nothing. A file
// another open holds is not replaced under it.
TEST(PlatformWorkingFile, LinkIsInTheFaultSeamAndHeldFilesAreNotReplaced) {
    TTempDir dir;
    TWorkingFile work;
    ASSERT_TRUE(TWorkingFile::Create(dir.Path(), work));
    if (!work.Unnamed()) GTEST_SKIP() << "this file system cannot hold unnamed files";
    std::vector<TFaultOp> seen;
    SetFaultHook([&](TFaultOp op, uint64_t, uint64_t) {
        seen.push_back(op);
        return op == TFaultOp::Link ? EIO : 0;
    });
    TResult failed = work.Commit(dir / "out", false);
    ClearFaults();
    EXPECT_EQ(failed.Errno, EIO);
    // Just one operation: the content was written before the hook was set, and the failed link is
    // not followed by another attempt.
    EXPECT_EQ(seen, std::vector<TFaultOp>{TFaultOp::Link});
    EXPECT_FALSE(EntryExists(dir / "out"));

    WriteText(dir / "held", "held");
    TFile holder;
    // Opened for reading but locked exclusively. The holder is in this same process, so the
    // conflict has to arise between two opens and not only between processes.
    ASSERT_TRUE(TFile::OpenRead(dir / "held", holder, OpenLockExclusive));
    // Uses the working file whose link failed above, so this also relies on its content having
    // survived that failure.
    TResult refused = work.Commit(dir / "held", true);
    EXPECT_EQ(refused.Class, TErrorClass::AccessDenied);
    EXPECT_EQ(ReadText(dir / "held"), "held");
    EXPECT_TRUE(work.Commit(dir / "held", true, &holder)) << "the caller's own handle does not count";
}

} // namespace
