/*
 * Opens, locks, reads, writes and identifies regular files through descriptors, builds working
 * files that get their final name only when finished, and hands out aligned buffers. The opening
 * functions reset the target TFile first, then pass the new descriptor to Finish, which checks the
 * type, takes a flock and sets the caching mode, or to AdoptSame, which compares identities
 * instead of locking. A TWorkingFile goes from Create to Commit or from CreateAt to NameAt;
 * Discard removes a temporary name that was never committed. Direct_ and NeedSync_ follow each
 * TFile: the first says O_DIRECT is in force, the second that some data may have gone through the
 * page cache. Writes, truncations, flushes and links ask CheckFault before they touch the file.
 */
#include "platform/files.h"

#include "platform/beneath.h"
#include "platform/bufferpool.h"
#include "platform/faults.h"
#include "platform/fsops.h"
#include "platform/sysinfo.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <utility>

namespace platform {
namespace {

// Whether an unnamed file can be named through /proc/self/fd: asked once (a run makes a working file per file).
bool ProcFdUsable() {
    static const bool usable = access("/proc/self/fd", X_OK) == 0;
    return usable;
}

// The class is set here directly, so that a final link met under O_NOFOLLOW is told as access
// denied by OpenReadWrite, CreateReplace and OpenSameForWriting alike.
TResult LinkRefused() {
    return TResult{TErrorClass::AccessDenied, ELOOP};
}

int OpenRetry(const char *path, int oflags, unsigned mode) {
    int fd;
    do {
        fd = open(path, oflags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int OpenAtRetry(int dirFd, const char *name, int oflags, unsigned mode = 0) {
    int fd;
    do {
        fd = openat(dirFd, name, oflags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Checks the type, takes the lock and applies the flags on a freshly opened descriptor; closes it on failure.
TResult Finish(int fd, uint32_t flags, int lockOp, bool truncate, int &outFd, bool &direct, bool &needSync) {
    // The result is built from errno before this runs, as the argument of the call, so close
    // cannot overwrite the error being reported.
    auto fail = [fd](TResult r) {
        close(fd);
        return r;
    };
    struct stat st;
    if (fstat(fd, &st) != 0) return fail(LastErrnoResult());
    if (S_ISDIR(st.st_mode)) return fail(ResultFromErrno(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail(ResultFromErrno(EINVAL));
    // Opened with O_NONBLOCK so that a FIFO could not hang the open; regular files ignore it, but clear it anyway.
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return fail(LastErrnoResult());
    int rc;
    do {
        // LOCK_NB makes a held file fail at once instead of waiting. A flock belongs to the open
        // file description, so a second open in this same process conflicts too, and the lock
        // lasts until the last duplicate of the descriptor is closed.
        rc = flock(fd, lockOp | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return fail(LastErrnoResult()); // EWOULDBLOCK: held elsewhere, a sharing violation
    // Cut only once the lock is held, so a file another open has locked keeps its contents. For
    // this reason CreateReplace does not open with O_TRUNC, which would empty the file before the
    // lock is tried.
    if (truncate) {
        int err = CheckFault(TFaultOp::Truncate);
        if (err == 0 && ftruncate(fd, 0) != 0) err = errno;
        if (err != 0) return fail(ResultFromErrno(err));
    }
    direct = false;
    needSync = false;
    if (flags & OpenUnbuffered) {
        // Set after the open: a file system that refuses O_DIRECT then only refuses the fcntl, and the file
        // (perhaps just created) stays usable with buffered writes plus fdatasync.
        fl = fcntl(fd, F_GETFL);
        if (fl >= 0 && fcntl(fd, F_SETFL, fl | O_DIRECT) == 0)
            direct = true;
        else
            needSync = true;
    }
    // Only a hint for read-ahead, so its result is not looked at.
    if (flags & OpenSequential) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Set last: after a failure the caller's TFile still holds -1 and counts as closed.
    outFd = fd;
    return Success();
}

// O_DIRECT wants memory address, length and file offset all aligned. The last piece of a file
// usually has an odd length and fails this, which sends it through the buffered path of Transfer.
bool Aligned(const void *buffer, size_t len, uint64_t position) {
    return reinterpret_cast<uintptr_t>(buffer) % DirectAlignment == 0 && len % DirectAlignment == 0 &&
           position % DirectAlignment == 0;
}

} // namespace

TFile::~TFile() {
    if (Fd_ >= 0) close(Fd_);
}

// The source is left with -1, so its destructor closes nothing and the descriptor has one owner.
TFile::TFile(TFile &&other) noexcept
    : Fd_(std::exchange(other.Fd_, -1)), Direct_(other.Direct_), NeedSync_(other.NeedSync_) {}

// Without the self test, assigning a file to itself would close the descriptor and then keep its
// stale number.
TFile &TFile::operator=(TFile &&other) noexcept {
    if (this != &other) {
        if (Fd_ >= 0) close(Fd_);
        Fd_ = std::exchange(other.Fd_, -1);
        Direct_ = other.Direct_;
        NeedSync_ = other.NeedSync_;
    }
    return *this;
}

// O_NONBLOCK is for the open alone: Finish and AdoptSame clear it again. O_DSYNC makes a write
// return only when its data is on the device.
static int BaseFlags(uint32_t flags) {
    int o = O_CLOEXEC | O_NONBLOCK;
    if (flags & OpenWriteThrough) o |= O_DSYNC;
    return o;
}

TResult TFile::OpenRead(const std::string &path, TFile &file, uint32_t flags) {
    // Closes what file held before, and with it the lock; otherwise reopening the same path
    // through one object could be refused by its own earlier lock.
    file = TFile();
    // No O_NOFOLLOW: reading follows a final link. OpenWriteThrough is masked out as it means
    // nothing for a read-only descriptor.
    int fd = OpenRetry(path.c_str(), O_RDONLY | BaseFlags(flags & ~OpenWriteThrough), 0);
    if (fd < 0) return LastErrnoResult();
    return Finish(fd, flags, (flags & OpenLockExclusive) ? LOCK_EX : LOCK_SH, false, file.Fd_, file.Direct_,
                  file.NeedSync_);
}

TResult TFile::OpenReadAt(int dirFd, const std::string &name, TFile &file, uint32_t flags) {
    file = TFile();
    TFd fd;
    if (flags & OpenFollowLastLink) {
        // openat follows links in every component, so this branch takes a single plain name only;
        // with a slash in it, links in the middle of the path would be followed as well.
        if (name.empty() || name.find('/') != std::string::npos) return ResultFromErrno(EINVAL);
        fd.Reset(OpenAtRetry(dirFd, name.c_str(), O_RDONLY | BaseFlags(flags & ~OpenWriteThrough)));
        if (!fd.IsOpen()) return LastErrnoResult();
    } else if (TResult r = OpenBeneath(dirFd, name, O_RDONLY | BaseFlags(flags & ~OpenWriteThrough), fd); !r) {
        return r;
    }
    // Release gives the descriptor up because Finish closes it on failure; were fd still to own
    // it, it would be closed twice.
    return Finish(fd.Release(), flags, (flags & OpenLockExclusive) ? LOCK_EX : LOCK_SH, false, file.Fd_, file.Direct_,
                  file.NeedSync_);
}

TResult TFile::OpenReadWriteAt(int dirFd, const std::string &name, TFile &file, uint32_t flags) {
    file = TFile();
    TFd fd;
    if (TResult r = OpenBeneath(dirFd, name, O_RDWR | BaseFlags(flags), fd); !r) return r;
    return Finish(fd.Release(), flags, LOCK_EX, false, file.Fd_, file.Direct_, file.NeedSync_);
}

// Takes over fd, just opened for writing, when it is the file held is open on (ESTALE otherwise); no lock.
TResult TFile::AdoptSame(int fd, const TFile &held, TFile &file, uint32_t flags) {
    TFileIdentity want;
    if (TResult r = held.Identity(want); !r) {
        // Nothing owns fd yet, so it is closed by hand here. Once it is in opened, every failing
        // return closes it through the destructor.
        close(fd);
        return r;
    }
    TFile opened;
    opened.Fd_ = fd;
    TFileIdentity got;
    if (TResult r = opened.Identity(got); !r) return r;
    // The name may have been given to another file since held was opened; the new descriptor is
    // kept only if both are the same file. No flock is tried, since a lock held by the other open
    // would refuse this one even within one process.
    if (!got.SameFile(want)) return ResultFromErrno(ESTALE);
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return LastErrnoResult();
    if (flags & OpenUnbuffered) opened.SetUnbuffered();
    file = std::move(opened);
    return Success();
}

TResult TFile::OpenSameForWriting(const std::string &path, const TFile &held, TFile &file, uint32_t flags) {
    file = TFile();
    int fd = OpenRetry(path.c_str(), O_RDWR | O_NOFOLLOW | BaseFlags(flags), 0);
    if (fd < 0) return errno == ELOOP ? LinkRefused() : LastErrnoResult();
    return AdoptSame(fd, held, file, flags);
}

TResult TFile::OpenSameForWritingAt(int dirFd, const std::string &name, const TFile &held, TFile &file,
                                    uint32_t flags) {
    file = TFile();
    TFd fd;
    if (TResult r = OpenBeneath(dirFd, name, O_RDWR | BaseFlags(flags), fd); !r) return r;
    return AdoptSame(fd.Release(), held, file, flags);
}

TResult TFile::CheckReplaceable(const std::string &path) {
    return CheckReplaceableAt(AT_FDCWD, path);
}

TResult TFile::CheckReplaceableAt(int dirFd, const std::string &name) {
    struct stat st;
    // A missing entry, or one that is not a regular file, has no lock to respect here, and an
    // entry that cannot be looked up is left for the later rename to fail on.
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return Success();
    // The entry can change between the look-up and this open: O_NOFOLLOW refuses a link put there
    // meanwhile, and O_NONBLOCK keeps a FIFO from hanging the call.
    int fd = OpenAtRetry(dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Success(); // unreadable to us: the rename decides
    int rc;
    do {
        // The lock is only a probe. It goes with the close below, so the answer holds for this
        // moment and does not reserve the name.
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    TResult r = rc == 0 ? Success() : LastErrnoResult();
    close(fd);
    return r;
}

// The copy shares the open file description: reading or seeking through one moves the position of
// the other, and the flock stays until both are closed.
TResult TFile::Duplicate(TFile &copy) const {
    copy = TFile();
    if (Fd_ < 0) return ResultFromErrno(EBADF);
    int fd = fcntl(Fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return LastErrnoResult();
    copy.Fd_ = fd;
    copy.Direct_ = Direct_;
    copy.NeedSync_ = NeedSync_;
    return Success();
}

namespace {
// Identities taken from a descriptor and from a path are filled here alike, so the two can be
// compared field by field.
TFileIdentity IdentityOf(const struct stat &st) {
    TFileIdentity identity;
    identity.Device = st.st_dev;
    identity.Inode = st.st_ino;
    identity.Size = static_cast<uint64_t>(st.st_size);
    identity.Modified = st.st_mtim;
    identity.Changed = st.st_ctim;
    identity.Mode = st.st_mode;
    identity.Links = static_cast<uint64_t>(st.st_nlink);
    return identity;
}
} // namespace

TResult TFile::Identity(TFileIdentity &identity) const {
    identity = TFileIdentity();
    struct stat st;
    if (Fd_ < 0) return ResultFromErrno(EBADF);
    if (fstat(Fd_, &st) != 0) return LastErrnoResult();
    identity = IdentityOf(st);
    return Success();
}

bool TFile::IsNamedBy(const std::string &path) const {
    return IsNamedByAt(AT_FDCWD, path);
}

// Compares device and inode only, so a file still matches after being written to. A link that
// points to the file does not match, since the link's own inode is looked at, and a failed look-up
// counts as not named.
bool TFile::IsNamedByAt(int dirFd, const std::string &name) const {
    TFileIdentity mine;
    struct stat st;
    if (!Identity(mine) || fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return mine.Device == st.st_dev && mine.Inode == st.st_ino;
}

TResult TFile::SetMode(unsigned mode) {
    if (Fd_ < 0) return ResultFromErrno(EBADF);
    // The mask drops file type bits, so a whole st_mode can be passed: 0100644 becomes 0644. The
    // setuid, setgid and sticky bits get through.
    return fchmod(Fd_, mode & 07777) == 0 ? Success() : LastErrnoResult();
}

void TFile::SetUnbuffered() {
    if (Fd_ < 0 || Direct_) return;
    int fl = fcntl(Fd_, F_GETFL);
    // Same fallback as in Finish: where O_DIRECT is refused the file stays buffered and NeedSync_
    // records that its data needs a flush.
    if (fl >= 0 && fcntl(Fd_, F_SETFL, fl | O_DIRECT) == 0)
        Direct_ = true;
    else
        NeedSync_ = true;
}

TResult TFile::LockExclusive() {
    if (Fd_ < 0) return ResultFromErrno(EBADF);
    int rc;
    do {
        // Turning a shared lock into an exclusive one is not atomic with flock: the old lock is
        // dropped first. After a failure the caller must not count on still having the shared
        // lock.
        rc = flock(Fd_, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? Success() : LastErrnoResult();
}

namespace {

void IgnoreLeaseBreak(int) {}

// The kernel signals a lease break with SIGIO (no F_SETSIG is set), whose default action ends the process. Breaks
// are found by asking the kernel, so the signal only has to do no harm: unless the program handles or ignores SIGIO
// already, it gets a handler that does nothing (restarting what it interrupts). False when SIGIO would still kill.
bool LeaseSignalIsHarmless() {
    // Settled once per process; a change of the SIGIO action after the first lease is not noticed.
    static const bool harmless = [] {
        struct sigaction current {};
        if (sigaction(SIGIO, nullptr, &current) != 0) return false;
        // SA_SIGINFO is tested first because sa_handler may share storage with sa_sigaction and
        // means nothing when that flag is set. SIG_IGN also passes here, being other than the
        // default.
        if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return true;
        struct sigaction quiet {};
        quiet.sa_handler = IgnoreLeaseBreak;
        sigemptyset(&quiet.sa_mask);
        quiet.sa_flags = SA_RESTART;
        return sigaction(SIGIO, &quiet, nullptr) == 0;
    }();
    return harmless;
}

} // namespace

TResult TFile::TakeWriteLease() {
    if (Fd_ < 0) return ResultFromErrno(EBADF);
    if (LeasesRefusedForced() || !LeaseSignalIsHarmless()) return ResultFromErrno(EINVAL);
    // The kernel grants a write lease only while no other open of the file exists. A refusal
    // forced by a test gives EINVAL, the same answer as a file system without leases.
    return fcntl(Fd_, F_SETLEASE, F_WRLCK) == 0 ? Success() : LastErrnoResult();
}

bool TFile::HoldsWriteLease() const {
    // Once another open starts to break the lease, F_GETLEASE names the type it is to be reduced
    // to, so this turns false while the other side is still waiting.
    return Fd_ >= 0 && fcntl(Fd_, F_GETLEASE) == F_WRLCK;
}

void TFile::ReleaseLease() {
    if (Fd_ >= 0) fcntl(Fd_, F_SETLEASE, F_UNLCK);
}

TResult TFile::OpenReadWrite(const std::string &path, TFile &file, uint32_t flags) {
    file = TFile();
    // O_NOFOLLOW covers the last component only; links in the folders before it are followed as
    // usual.
    int fd = OpenRetry(path.c_str(), O_RDWR | O_NOFOLLOW | BaseFlags(flags), 0);
    if (fd < 0) return errno == ELOOP ? LinkRefused() : LastErrnoResult();
    return Finish(fd, flags, LOCK_EX, false, file.Fd_, file.Direct_, file.NeedSync_);
}

TResult TFile::CreateReplace(const std::string &path, TFile &file, uint32_t flags, unsigned mode) {
    file = TFile();
    // A round is repeated only when an entry reappears between deleting the link and creating the
    // file. After four such rounds the open is refused instead of going on for ever.
    for (int attempt = 0; attempt < 4; ++attempt) {
        int fd = OpenRetry(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | BaseFlags(flags), mode);
        // The file may have existed already, so Finish truncates it, after locking. The exclusive
        // create further down always makes a new, empty file and passes false.
        if (fd >= 0) return Finish(fd, flags, LOCK_EX, true, file.Fd_, file.Direct_, file.NeedSync_);
        if (errno != ELOOP) return LastErrnoResult();
        if (!(flags & OpenReplaceLink)) return LinkRefused();
        // Replace the link itself, then create exclusively so that a link planted again in between is not
        // followed either.
        TResult r = DeleteFile(path);
        // NotFound means that someone else removed the link first, which serves just as well.
        if (!r && r.Class != TErrorClass::NotFound) return r;
        fd = OpenRetry(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | BaseFlags(flags), mode);
        if (fd >= 0) return Finish(fd, flags, LOCK_EX, false, file.Fd_, file.Direct_, file.NeedSync_);
        if (errno != EEXIST) return LastErrnoResult();
    }
    return LinkRefused();
}

TResult TFile::CreateNew(const std::string &path, TFile &file, uint32_t flags, unsigned mode) {
    file = TFile();
    int fd = OpenRetry(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | BaseFlags(flags), mode);
    if (fd < 0) return LastErrnoResult();
    return Finish(fd, flags, LOCK_EX, false, file.Fd_, file.Direct_, file.NeedSync_);
}

// Runs one transfer with O_DIRECT cleared when the buffer, length or position does not suit it.
template <typename F> static ssize_t Transfer(int fd, bool direct, bool aligned, bool &needSync, F op) {
    if (!direct || aligned) return op();
    int fl = fcntl(fd, F_GETFL);
    if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_DIRECT) != 0) return -1;
    // This transfer goes through the page cache, so O_DIRECT alone no longer says that the data
    // reached the device.
    needSync = true;
    ssize_t n = op();
    // Putting the flag back may change errno, while Read and Write still need the one from the
    // transfer to tell EINTR and EINVAL apart.
    int saved = errno;
    fcntl(fd, F_SETFL, fl);
    errno = saved;
    return n;
}

// Loops over short reads until len bytes are there or the file ends. Success with got below len
// therefore means the end of the file, not an interrupted read.
TResult TFile::Read(void *buffer, size_t len, size_t &got) {
    got = 0;
    if (Fd_ < 0) return ResultFromErrno(EBADF);
    auto *p = static_cast<uint8_t *>(buffer);
    while (got < len) {
        // The offset matters only to the alignment test, so buffered files are spared the system
        // call.
        off_t pos = Direct_ ? lseek(Fd_, 0, SEEK_CUR) : 0;
        bool aligned = Aligned(p + got, len - got, static_cast<uint64_t>(pos));
        ssize_t n = Transfer(Fd_, Direct_, aligned, NeedSync_, [&] { return read(Fd_, p + got, len - got); });
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EINVAL && Direct_) {
                Direct_ = false; // the device wants another alignment: stay buffered
                NeedSync_ = true;
                int fl = fcntl(Fd_, F_GETFL);
                if (fl >= 0) fcntl(Fd_, F_SETFL, fl & ~O_DIRECT);
                continue;
            }
            return LastErrnoResult();
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return Success();
}

TResult TFile::Write(const void *buffer, size_t len) {
    if (Fd_ < 0) return ResultFromErrno(EBADF);
    // Asked once for each call, however many system calls the loop makes, so the Nth write of a
    // fault means the Nth call of Write. An injected error leaves the file untouched.
    if (int err = CheckFault(TFaultOp::Write); err != 0) return ResultFromErrno(err);
    const auto *p = static_cast<const uint8_t *>(buffer);
    size_t done = 0;
    while (done < len) {
        off_t pos = Direct_ ? lseek(Fd_, 0, SEEK_CUR) : 0;
        bool aligned = Aligned(p + done, len - done, static_cast<uint64_t>(pos));
        ssize_t n = Transfer(Fd_, Direct_, aligned, NeedSync_, [&] { return write(Fd_, p + done, len - done); });
        if (n < 0) {
            if (errno == EINTR) continue;
            // As in Read, an EINVAL under O_DIRECT switches this file to buffered transfers for
            // good and tries the same bytes again. With Direct_ now false a second EINVAL is
            // reported, so this cannot loop.
            if (errno == EINVAL && Direct_) {
                Direct_ = false;
                NeedSync_ = true;
                int fl = fcntl(Fd_, F_GETFL);
                if (fl >= 0) fcntl(Fd_, F_SETFL, fl & ~O_DIRECT);
                continue;
            }
            return LastErrnoResult();
        }
        // A write that takes nothing and reports no error would keep the loop running for ever, so
        // it is told as a full disk.
        if (n == 0) return ResultFromErrno(ENOSPC);
        done += static_cast<size_t>(n);
    }
    return Success();
}

TResult TFile::Seek(uint64_t position) {
    if (Fd_ < 0) return ResultFromErrno(EBADF);
    // off_t is signed: a larger value would turn negative in the cast. Seeking past the end is
    // allowed and does not grow the file by itself.
    if (position > static_cast<uint64_t>(INT64_MAX)) return ResultFromErrno(EINVAL);
    if (lseek(Fd_, static_cast<off_t>(position), SEEK_SET) < 0) return LastErrnoResult();
    return Success();
}

TResult TFile::Position(uint64_t &position) const {
    position = 0;
    off_t pos = Fd_ < 0 ? -1 : lseek(Fd_, 0, SEEK_CUR);
    if (pos < 0) return ResultFromErrno(Fd_ < 0 ? EBADF : errno);
    position = static_cast<uint64_t>(pos);
    return Success();
}

TResult TFile::Size(uint64_t &size) const {
    size = 0;
    struct stat st;
    if (Fd_ < 0) return ResultFromErrno(EBADF);
    if (fstat(Fd_, &st) != 0) return LastErrnoResult();
    size = static_cast<uint64_t>(st.st_size);
    return Success();
}

// Cuts or extends the file at the current position. The fault check is made in Truncate, so one
// SetEnd counts as one truncation.
TResult TFile::SetEnd() {
    uint64_t pos;
    if (TResult r = Position(pos); !r) return r;
    return Truncate(pos);
}

TResult TFile::Truncate(uint64_t length) {
    if (Fd_ < 0) return ResultFromErrno(EBADF);
    if (length > static_cast<uint64_t>(INT64_MAX)) return ResultFromErrno(EINVAL);
    if (int err = CheckFault(TFaultOp::Truncate); err != 0) return ResultFromErrno(err);
    int rc;
    do {
        // Growing the file fills the new part with zeros. The position does not move, so after a
        // cut below it the next write leaves a gap of zeros unless the caller seeks first.
        rc = ftruncate(Fd_, static_cast<off_t>(length));
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? Success() : LastErrnoResult();
}

TResult TFile::Flush() {
    if (Fd_ < 0) return ResultFromErrno(EBADF);
    if (int err = CheckFault(TFaultOp::Sync); err != 0) return ResultFromErrno(err);
    int rc;
    do {
        // fdatasync writes the data and what is needed to read it back, such as the size, but need
        // not write changed times.
        rc = fdatasync(Fd_);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? Success() : LastErrnoResult();
}

TResult TFile::GetTimes(uint64_t &creation, uint64_t &access, uint64_t &write) const {
    creation = access = write = 0;
    if (Fd_ < 0) return ResultFromErrno(EBADF);
    struct statx sx;
    // An empty path with AT_EMPTY_PATH asks about the descriptor itself. Not every file system
    // records a birth time, so stx_mask is checked and the write time stands in for a missing one.
    if (statx(Fd_, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        write = TimespecToFileTime({sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec});
        access = TimespecToFileTime({sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec});
        creation =
            (sx.stx_mask & STATX_BTIME) ? TimespecToFileTime({sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec}) : write;
        return Success();
    }
    struct stat st;
    if (fstat(Fd_, &st) != 0) return LastErrnoResult();
    write = creation = TimespecToFileTime(st.st_mtim);
    access = TimespecToFileTime(st.st_atim);
    return Success();
}

TResult TFile::SetTimes(uint64_t creation, uint64_t access, uint64_t write) {
    (void)creation;
    if (Fd_ < 0) return ResultFromErrno(EBADF);
    struct timespec ts[2];
    // A time of 0 means leave as it is, which UTIME_OMIT does. The creation time is ignored
    // because Linux has no call to set it.
    ts[0] = access != 0 ? FileTimeToTimespec(access) : timespec{0, UTIME_OMIT};
    ts[1] = write != 0 ? FileTimeToTimespec(write) : timespec{0, UTIME_OMIT};
    return futimens(Fd_, ts) == 0 ? Success() : LastErrnoResult();
}

TResult TFile::Close() {
    if (Fd_ < 0) return Success();
    // The field is cleared before the close, so that a second Close or the destructor cannot close
    // a number that another open has been given since.
    int fd = std::exchange(Fd_, -1);
    Direct_ = NeedSync_ = false;
    // close() must not be retried on EINTR on Linux: the descriptor is gone either way.
    return close(fd) == 0 || errno == EINTR ? Success() : LastErrnoResult();
}

TResult GetPathIdentity(const std::string &path, TFileIdentity &identity) {
    identity = TFileIdentity();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return LastErrnoResult();
    identity = IdentityOf(st);
    return Success();
}

TResult GetPathIdentityAt(int dirFd, const std::string &name, TFileIdentity &identity) {
    identity = TFileIdentity();
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return LastErrnoResult();
    identity = IdentityOf(st);
    return Success();
}

TResult GetTargetIdentityAt(int dirFd, const std::string &name, TFileIdentity &identity) {
    identity = TFileIdentity();
    struct stat st;
    // Flag 0 follows a final link, so this is the identity of what the link leads to, where
    // GetPathIdentityAt gives that of the link.
    if (fstatat(dirFd, name.c_str(), &st, 0) != 0) return LastErrnoResult();
    identity = IdentityOf(st);
    return Success();
}

bool IsWorkingFileName(std::string_view name) {
    // Only the beginning is compared; whatever follows the prefix is accepted, and a name shorter
    // than the prefix does not match.
    return name.compare(0, strlen(WorkingFilePrefix), WorkingFilePrefix) == 0;
}

namespace {

// "~!temp!~.<8 random letters and digits>.$$$": random from the kernel, so that runs started at the same moment
// do not race for one name.
std::string UniqueWorkingName() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint8_t bytes[8] = {};
    GetRandomBytes(bytes, sizeof bytes); // should it fail, the counter and the process id still tell runs apart
    static std::atomic<uint32_t> counter{0};
    // The multiplier spreads consecutive counter values over all 32 bits, so that names differ
    // from call to call even if the random bytes stay zero.
    uint32_t mix = counter++ * 2654435761u ^ static_cast<uint32_t>(getpid());
    std::string name = WorkingFilePrefix;
    // The shifts run from 0 to 28 and so stay within the 32 bits of mix. 62 is the number of
    // letters and digits: a value of 63 gives index 1, the letter b.
    for (size_t i = 0; i < sizeof bytes; ++i)
        name += letters[(bytes[i] ^ (mix >> (i * 4))) % 62];
    return name + ".$$$";
}

std::string FolderWithSlash(const std::string &folder) {
    if (folder.empty()) return "./";
    return folder.back() == '/' ? folder : folder + "/";
}

// The slash is kept, so a name can be appended directly: "a/b" gives "a/", "/b" gives "/", and a
// bare "b" gives "./".
std::string ParentOf(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

} // namespace

TWorkingFile::TWorkingFile(TWorkingFile &&other) noexcept
    : File_(std::move(other.File_)), Folder_(std::move(other.Folder_)), TempPath_(std::move(other.TempPath_)),
      Committed_(other.Committed_) {
    // A moved-from string has no promised contents. Left filled, it could make the old object's
    // Discard delete the file that now belongs to this one.
    other.TempPath_.clear();
}

TWorkingFile &TWorkingFile::operator=(TWorkingFile &&other) noexcept {
    if (this != &other) {
        // Whatever this object was working on is given up first, its temporary name included;
        // overwriting TempPath_ without that would leave the file behind.
        Discard();
        File_ = std::move(other.File_);
        Folder_ = std::move(other.Folder_);
        TempPath_ = std::move(other.TempPath_);
        Committed_ = other.Committed_;
        other.TempPath_.clear();
    }
    return *this;
}

TResult TWorkingFile::Create(const std::string &folder, TWorkingFile &work, uint32_t flags,
                             const std::string &fallbackName) {
    work = TWorkingFile();
    const std::string dir = FolderWithSlash(folder);
    if (!NamedWorkingFilesForced() && ProcFdUsable()) {
        // O_TMPFILE makes a file without a name in this folder, which the kernel frees when it is
        // closed unnamed. Mode 0600 keeps it to the owner until the caller gives it its final
        // rights.
        int fd = OpenRetry(dir.c_str(), O_TMPFILE | O_RDWR | BaseFlags(flags), 0600);
        if (fd >= 0) return Finish(fd, flags, LOCK_EX, false, work.File_.Fd_, work.File_.Direct_, work.File_.NeedSync_);
        // Refused by the file system (vfat, exfat, NFS, CIFS, an old kernel): take a unique name instead.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return LastErrnoResult();
    }
    if (!fallbackName.empty()) {
        TResult r = TFile::CreateNew(dir + fallbackName, work.File_, flags, 0600);
        // Recorded only on success: if the name was already taken, the file there is not ours and
        // Discard must not delete it.
        if (r) work.TempPath_ = dir + fallbackName;
        return r;
    }
    for (int attempt = 0; attempt < 32; ++attempt) {
        std::string path = dir + UniqueWorkingName();
        TResult r = TFile::CreateNew(path, work.File_, flags, 0600);
        if (r) {
            work.TempPath_ = path;
            return r;
        }
        if (r.Errno != EEXIST) return r;
    }
    return ResultFromErrno(EEXIST);
}

TResult TWorkingFile::CreateAt(int dirFd, TWorkingFile &work, uint32_t flags) {
    work = TWorkingFile();
    // A duplicate of its own lets the working file outlive the caller's dirFd. It moves into
    // Folder_ only when the file is ready, and an open Folder_ is what tells NameAt and Commit
    // which of them applies.
    TFd folder(fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (!folder.IsOpen()) return LastErrnoResult();
    TFile &file = work.File_;
    if (!NamedWorkingFilesForced() && ProcFdUsable()) {
        int fd = OpenAtRetry(dirFd, ".", O_TMPFILE | O_RDWR | BaseFlags(flags), 0600);
        if (fd >= 0) {
            TResult r = Finish(fd, flags, LOCK_EX, false, file.Fd_, file.Direct_, file.NeedSync_);
            if (r) work.Folder_ = std::move(folder);
            return r;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return LastErrnoResult();
    }
    for (int attempt = 0; attempt < 32; ++attempt) {
        const std::string name = UniqueWorkingName();
        int fd = OpenAtRetry(dirFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | BaseFlags(flags), 0600);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return LastErrnoResult();
        TResult r = Finish(fd, flags, LOCK_EX, false, file.Fd_, file.Direct_, file.NeedSync_);
        if (!r) {
            // Finish has closed the descriptor but the name was already created, so it is removed
            // here; TempPath_ is not set yet and Discard would not know of it.
            unlinkat(dirFd, name.c_str(), 0);
            return r;
        }
        work.Folder_ = std::move(folder);
        work.TempPath_ = name;
        return r;
    }
    return ResultFromErrno(EEXIST);
}

TResult TWorkingFile::Link(int dirFd, const std::string &tempPrefix, const std::string &target, bool replace,
                           const TFile *ours) {
    // A file that another open holds (a run reading it to remove it afterwards) is not replaced under it.
    auto replaceable = [&]() -> TResult {
        // The caller's own lock on the old file would make the check below fail. When ours is the
        // very file under the target name, that lock is no reason to refuse.
        if (ours != nullptr && ours->IsNamedByAt(dirFd, target)) return Success();
        return TFile::CheckReplaceableAt(dirFd, target);
    };
    if (!File_.IsOpen() || Committed_) return ResultFromErrno(EBADF);
    if (Unnamed()) {
        // linkat with AT_SYMLINK_FOLLOW goes through this /proc entry to the open file and gives
        // it a name. The other way, AT_EMPTY_PATH on the descriptor, commonly needs a privilege.
        const std::string self = "/proc/self/fd/" + std::to_string(File_.Fd());
        auto link = [&](const std::string &name) {
            if (int err = CheckFault(TFaultOp::Link); err != 0) return ResultFromErrno(err);
            return linkat(AT_FDCWD, self.c_str(), dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? Success()
                                                                                               : LastErrnoResult();
        };
        // linkat never replaces an existing entry, so a free target is named in one step, and
        // EEXIST leads to the replacing path only if replace is set.
        TResult r = link(target);
        if (!r && r.Errno == EEXIST && replace) {
            if (TResult held = replaceable(); !held) return held;
            // Linked under a free name beside the target first, then renamed over it: atomic, and an existing
            // file or link under the name is replaced, never written through.
            std::string temp;
            for (int attempt = 0; attempt < 32; ++attempt) {
                // The prefix puts the temporary name in the target's folder, as a rename cannot
                // cross file systems: Commit to "out/a" passes "out/", while NameAt passes nothing
                // because dirFd is already that folder.
                temp = tempPrefix + UniqueWorkingName();
                r = link(temp);
                if (r || r.Errno != EEXIST) break;
            }
            if (!r) return r;
            r = RenameFileAt(dirFd, temp, target, true);
            if (!r) {
                // The file has a name by now and would outlast its descriptor, so the temporary
                // name is taken away again before the error is returned.
                DeleteAt(dirFd, temp);
                return r;
            }
        }
        if (!r) return r;
    } else {
        if (replace) {
            if (TResult held = replaceable(); !held) return held;
        }
        TResult r = RenameFileAt(dirFd, TempPath_, target, replace);
        if (!r) return r;
        // The old name no longer exists after the rename and must not be deleted later, when it
        // might belong to another file.
        TempPath_.clear();
    }
    Committed_ = true;
    return Success();
}

TResult TWorkingFile::Commit(const std::string &target, bool replace, const TFile *ours) {
    if (Folder_.IsOpen()) return ResultFromErrno(EINVAL); // made by CreateAt: named by NameAt
    const std::string folder = ParentOf(target);
    if (TResult r = Link(AT_FDCWD, folder, target, replace, ours); !r) return r;
    // Makes the new name itself durable. If this fails the file is already committed under target
    // and Discard will not remove it. The contents are not flushed here; that is for the caller to
    // do before.
    return SyncFolder(folder);
}

TResult TWorkingFile::NameAt(const std::string &name, bool replace, const TFile *ours) {
    if (!Folder_.IsOpen() || name.empty() || name.find('/') != std::string::npos) return ResultFromErrno(EINVAL);
    // The folder is not synced here, unlike in Commit, so a caller who needs the name to survive a
    // crash syncs it separately.
    return Link(Folder_.Get(), std::string(), name, replace, ours);
}

void TWorkingFile::Discard() {
    File_.Close();
    // Runs before Folder_ is reset because a name made by CreateAt is relative to that folder. An
    // unnamed file needs no deletion: closing it was enough.
    if (!Committed_ && !TempPath_.empty()) DeleteAt(Folder_.IsOpen() ? Folder_.Get() : AT_FDCWD, TempPath_);
    TempPath_.clear();
    Folder_.Reset();
}

TAlignedBuffer::TAlignedBuffer(size_t size) : Size_(size) {
    // Rounding up wraps round for sizes near the top of size_t and then gives less than size,
    // which is how an impossible size is recognised.
    if (AlignUp(size) < size || CheckPoint(TFaultPoint::Allocation, size) != 0) { // too large, or failed by a test
        Size_ = 0;
        return;
    }
    // Taken from the thread's kept blocks where it can be: a run allocates the same buffers for every file.
    Data_ = static_cast<uint8_t *>(TakeBlock(AlignUp(size == 0 ? 1 : size), DirectAlignment));
    if (Data_ == nullptr) Size_ = 0;
}

TAlignedBuffer::~TAlignedBuffer() {
    // The block goes back with the length it was taken with, worked out again from Size_, so Size_
    // must not change while Data_ is held.
    if (Data_ != nullptr) GiveBlock(Data_, AlignUp(Size_ == 0 ? 1 : Size_), DirectAlignment);
}

TAlignedBuffer::TAlignedBuffer(TAlignedBuffer &&other) noexcept
    : Data_(std::exchange(other.Data_, nullptr)), Size_(std::exchange(other.Size_, 0)) {}

TAlignedBuffer &TAlignedBuffer::operator=(TAlignedBuffer &&other) noexcept {
    if (this != &other) {
        if (Data_ != nullptr) GiveBlock(Data_, AlignUp(Size_ == 0 ? 1 : Size_), DirectAlignment);
        Data_ = std::exchange(other.Data_, nullptr);
        Size_ = std::exchange(other.Size_, 0);
    }
    return *this;
}

} // namespace platform
