// Files: a move-only handle with the program's sharing modes (advisory flock locks), no writing through links,
// write-through (O_DSYNC) and unbuffered (O_DIRECT, with a buffered fallback) writes.
#pragma once

#include "platform/beneath.h"
#include "platform/result.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace platform {

// Options of an open; combine with |.
enum TOpenFlags : uint32_t {
    OpenNoFlags = 0,
    OpenWriteThrough = 0x01,  // O_DSYNC: each write reaches the disk before it returns
    OpenUnbuffered = 0x02,    // O_DIRECT where the file system allows it; else buffered and Flush does fdatasync.
                              // Writes whose buffer, length or position is not 4096-aligned go buffered for that call.
    OpenSequential = 0x04,    // posix_fadvise(SEQUENTIAL)
    OpenReplaceLink = 0x08,   // CreateReplace only: a symbolic link under the name is removed and a new file created
                              // in its place (without it the link is refused with AccessDenied, errno ELOOP)
    OpenLockExclusive = 0x10, // OpenRead only: LOCK_EX|LOCK_NB instead of LOCK_SH, for a file this run will remove
    OpenFollowLastLink = 0x20, // OpenReadAt only: a symbolic link under the name (one component) is followed, as
                               // OpenRead follows one, for a file named by a path rather than found in a selection
};

// What identifies a file and tells whether it changed: device and inode, size, modification and change time, mode.
struct TFileIdentity {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    uint64_t Size = 0;
    struct timespec Modified = {};
    struct timespec Changed = {};
    unsigned Mode = 0;  // st_mode
    uint64_t Links = 0; // names the file has (0: none left)
    bool SameFile(const TFileIdentity &other) const { return Device == other.Device && Inode == other.Inode; }
    // Same file, same size, same modification and change time.
    bool Unchanged(const TFileIdentity &other) const {
        return SameFile(other) && Size == other.Size && Modified.tv_sec == other.Modified.tv_sec &&
               Modified.tv_nsec == other.Modified.tv_nsec && Changed.tv_sec == other.Changed.tv_sec &&
               Changed.tv_nsec == other.Changed.tv_nsec;
    }
};

// Alignment of buffers and lengths for unbuffered transfers.
inline constexpr size_t DirectAlignment = 4096;

// An open file. Move-only; the destructor closes it (and releases its lock) without reporting.
class TFile {
public:
    TFile() = default;
    ~TFile();
    TFile(TFile &&other) noexcept;
    TFile &operator=(TFile &&other) noexcept;
    TFile(const TFile &) = delete;
    TFile &operator=(const TFile &) = delete;

    // Opens an existing file for reading, shared read (LOCK_SH|LOCK_NB): other readers are let in, a writer holding
    // "no sharing" is a sharing violation. OpenSequential is the usual flag. A link is followed (reading only).
    // Every open refuses what is not a regular file: a folder with EISDIR, a FIFO, socket or device with EINVAL
    // (class Other), so that nothing blocks on a FIFO or reads a device without end.
    static TResult OpenRead(const std::string &path, TFile &file, uint32_t flags = OpenSequential);
    // Opens an existing file for reading and writing without sharing (LOCK_EX|LOCK_NB). A symbolic link is not
    // followed: it is refused with AccessDenied, errno ELOOP.
    static TResult OpenReadWrite(const std::string &path, TFile &file, uint32_t flags = OpenNoFlags);
    // Creates a file or replaces the content of an existing one, without sharing: opens with O_CREAT|O_NOFOLLOW but
    // without O_TRUNC, takes LOCK_EX|LOCK_NB and only then truncates, so a file held by another process is never
    // cut. A link under the name is refused unless OpenReplaceLink. mode applies to a newly created file only.
    static TResult CreateReplace(const std::string &path, TFile &file, uint32_t flags = OpenNoFlags,
                                 unsigned mode = 0666);
    // Creates a new file that must not exist (O_EXCL|O_NOFOLLOW; an existing name or link fails with EEXIST, class
    // Other), locked without sharing.
    static TResult CreateNew(const std::string &path, TFile &file, uint32_t flags = OpenNoFlags, unsigned mode = 0600);
    // Success when an existing file under path may be replaced by a rename: missing, not a regular file, or a
    // regular file no other open holds a lock on (AccessDenied, a sharing violation, otherwise).
    static TResult CheckReplaceable(const std::string &path);
    // The same for name in the folder dirFd is open on.
    static TResult CheckReplaceableAt(int dirFd, const std::string &name);
    // Opens path for writing when it still names the file held open by held (same device and inode; otherwise
    // class Other, errno ESTALE). Takes no lock of its own: held carries it. A link is refused (ELOOP).
    static TResult OpenSameForWriting(const std::string &path, const TFile &held, TFile &file,
                                      uint32_t flags = OpenNoFlags);
    // The same for name beneath the folder dirFd is open on (OpenBeneath: no link followed).
    static TResult OpenSameForWritingAt(int dirFd, const std::string &name, const TFile &held, TFile &file,
                                        uint32_t flags = OpenNoFlags);
    // OpenRead and OpenReadWrite of name beneath the folder dirFd is open on (OpenBeneath: no link followed on the
    // way or at the end, a link refused with AccessDenied, errno ELOOP), for a run that must not leave its selection.
    static TResult OpenReadAt(int dirFd, const std::string &name, TFile &file, uint32_t flags = OpenSequential);
    static TResult OpenReadWriteAt(int dirFd, const std::string &name, TFile &file, uint32_t flags = OpenNoFlags);

    bool IsOpen() const { return Fd_ >= 0; }
    int Fd() const { return Fd_; }
    // True when the file is really open with O_DIRECT (false after the buffered fallback).
    bool IsDirect() const { return Direct_; }

    // A second descriptor of the same open file (shared position and lock).
    TResult Duplicate(TFile &copy) const;
    TResult Identity(TFileIdentity &identity) const;
    // True when path (not following a final link) names this open file.
    bool IsNamedBy(const std::string &path) const;
    // The same for name in the folder dirFd is open on.
    bool IsNamedByAt(int dirFd, const std::string &name) const;
    // Sets the permission bits (fchmod). A file system that keeps no modes (vfat) may refuse: callers that only
    // carry modes over ignore the result.
    TResult SetMode(unsigned mode);
    // Turns on unbuffered writes (O_DIRECT) on an open file where the file system allows it; else Flush syncs.
    void SetUnbuffered();
    // Takes the lock of "no sharing" (LOCK_EX|LOCK_NB) on a file opened without one (OpenSameForWriting) or with the
    // shared one (which it replaces); held elsewhere it is a sharing violation.
    TResult LockExclusive();
    // A write lease (F_SETLEASE F_WRLCK): granted only while no other descriptor of the file is open anywhere, this
    // process's own included (AccessDenied, EAGAIN, otherwise), and to the file's owner or a holder of CAP_LEASE;
    // some file systems have none (EINVAL). It breaks as soon as anyone opens or truncates the file. The kernel's
    // signal of a break (SIGIO) is made harmless here before the first lease is taken.
    TResult TakeWriteLease();
    // True while the write lease taken is held and no break of it is pending (asked of the kernel, F_GETLEASE, so
    // that no break is missed, however its signal fared).
    bool HoldsWriteLease() const;
    // Gives the lease up (at once after a break, so that the opener is not kept waiting); closing gives it up too.
    void ReleaseLease();

    // Reads up to len bytes at the current position; got is less than len only at the end of the file.
    TResult Read(void *buffer, size_t len, size_t &got);
    // Writes all len bytes at the current position (retrying partial writes). A write that cannot complete
    // because the disk is full reports DiskFull (ENOSPC).
    TResult Write(const void *buffer, size_t len);
    // Sets the position (from the start of the file).
    TResult Seek(uint64_t position);
    TResult Position(uint64_t &position) const;
    TResult Size(uint64_t &size) const;
    // Makes the current position the end of the file.
    TResult SetEnd();
    // Sets the file's length.
    TResult Truncate(uint64_t length);
    // Data sync (fdatasync), so written data survives a crash.
    TResult Flush();
    // Times as Windows FILETIMEs (100 ns since 1601 UTC). Creation time is the birth time where the file system
    // keeps one, else the modification time. A 0 argument to SetTimes leaves that time alone; creation is not
    // settable and is ignored.
    TResult GetTimes(uint64_t &creation, uint64_t &access, uint64_t &write) const;
    TResult SetTimes(uint64_t creation, uint64_t access, uint64_t write);
    // Closes the file and reports the close's result; the handle is closed afterwards in any case.
    TResult Close();

private:
    friend class TWorkingFile;
    static TResult AdoptSame(int fd, const TFile &held, TFile &file, uint32_t flags);
    int Fd_ = -1;
    bool Direct_ = false;
    bool NeedSync_ = false; // unbuffered requested but fell back: Flush must sync
};

// The identity of the entry path names (lstat: a final link is not followed).
TResult GetPathIdentity(const std::string &path, TFileIdentity &identity);
// The same for name in the folder dirFd is open on (fstatat, a final link not followed).
TResult GetPathIdentityAt(int dirFd, const std::string &name, TFileIdentity &identity);
// The identity of what name in the folder dirFd is open on leads to, a final link followed.
TResult GetTargetIdentityAt(int dirFd, const std::string &name, TFileIdentity &identity);

// Prefix of every working file name: the unnamed working file's fallback and the temporary names of a replace.
inline constexpr const char *WorkingFilePrefix = "~!temp!~.";
// True when name (a last component) is one of our working names.
bool IsWorkingFileName(std::string_view name);

// A file that is written under no name and named only when it is complete. Where the file system allows it, it is
// unnamed (O_TMPFILE in the target folder, mode 0600) and named by linkat through /proc/self/fd; elsewhere (vfat,
// exfat, network file systems, no /proc) it is a uniquely named file "~!temp!~.<random>.$$$" created with
// O_CREAT|O_EXCL|O_NOFOLLOW, mode 0600, renamed when complete. Locked without sharing. Move-only; the destructor
// discards a file that was not committed (the fallback's name is removed).
class TWorkingFile {
public:
    TWorkingFile() = default;
    ~TWorkingFile() { Discard(); }
    TWorkingFile(TWorkingFile &&other) noexcept;
    TWorkingFile &operator=(TWorkingFile &&other) noexcept;
    TWorkingFile(const TWorkingFile &) = delete;
    TWorkingFile &operator=(const TWorkingFile &) = delete;

    // Creates the working file in folder (a path ending in '/' or not; empty means the current folder). flags as for
    // TFile (write-through, unbuffered, sequential). fallbackName, when given, is the fallback's name instead of a
    // unique one (created exclusively: an existing entry of that name fails with EEXIST).
    static TResult Create(const std::string &folder, TWorkingFile &work, uint32_t flags = OpenNoFlags,
                          const std::string &fallbackName = std::string());
    // The same in the folder dirFd is open on, with a unique fallback name; the file keeps a descriptor of that
    // folder, where NameAt names it.
    static TResult CreateAt(int dirFd, TWorkingFile &work, uint32_t flags = OpenNoFlags);

    TFile &File() { return File_; }
    bool IsOpen() const { return File_.IsOpen(); }
    bool Unnamed() const { return TempPath_.empty(); }
    // The fallback's unique name (empty for an unnamed file).
    const std::string &TempPath() const { return TempPath_; }

    // Gives the complete file (the caller has flushed it) the name target and syncs the folder. Without replace an
    // existing target fails with EEXIST (class Other) and nothing changes. With replace an existing target is
    // replaced atomically by a rename (a link under the name is replaced, never written through), unless another
    // open holds a lock on it (AccessDenied: a run that is reading it and will remove it). The file stays
    // open; after success Discard no longer removes anything.
    // ours, when given, is a handle of this run's own on the file being replaced (its lock does not count).
    // A failure with Named() true is the folder sync's alone: the file has its name, which may not survive a crash.
    TResult Commit(const std::string &target, bool replace, const TFile *ours = nullptr);
    // For a file made by CreateAt: gives it the name name (one component) in its folder, as Commit does, but leaves
    // the folder's sync to the caller (SyncFolderFd), who may sync once for many files. Named() after success.
    TResult NameAt(const std::string &name, bool replace, const TFile *ours = nullptr);
    // Whether Commit has given the file its name (also when the folder sync that follows failed).
    bool Named() const { return Committed_; }
    // Closes the file; an uncommitted fallback name is removed.
    void Discard();

private:
    // Names the file target (relative to dirFd), a replaced target's temporary link made under tempPrefix + a
    // unique name.
    TResult Link(int dirFd, const std::string &tempPrefix, const std::string &target, bool replace, const TFile *ours);
    TFile File_;
    TFd Folder_;           // CreateAt: a descriptor of the folder; else none (names are paths)
    std::string TempPath_; // fallback: the unique name (relative to Folder_ when it is open) while not committed
    bool Committed_ = false;
};

// A zero-filled heap buffer aligned for unbuffered transfers (DirectAlignment), taken from and given back to the
// thread's kept blocks (platform/bufferpool.h), so that work over many files does not allocate afresh for each.
// Move-only. When memory runs out (or the fault seam's allocation point fails it), Data() is nullptr and Size() 0:
// every user checks Data().
class TAlignedBuffer {
public:
    TAlignedBuffer() = default;
    explicit TAlignedBuffer(size_t size);
    ~TAlignedBuffer();
    TAlignedBuffer(TAlignedBuffer &&other) noexcept;
    TAlignedBuffer &operator=(TAlignedBuffer &&other) noexcept;
    TAlignedBuffer(const TAlignedBuffer &) = delete;
    TAlignedBuffer &operator=(const TAlignedBuffer &) = delete;

    uint8_t *Data() { return Data_; }
    const uint8_t *Data() const { return Data_; }
    size_t Size() const { return Size_; }

private:
    uint8_t *Data_ = nullptr;
    size_t Size_ = 0;
};

// Rounds n up to a whole multiple of DirectAlignment.
inline constexpr size_t AlignUp(size_t n) {
    return (n + DirectAlignment - 1) / DirectAlignment * DirectAlignment;
}

} // namespace platform
