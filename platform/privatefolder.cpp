/*
 * Makes, verifies and removes per-process folders, and clears those whose process has ended.
 * Create makes a folder and takes a flock on its lock file; the kernel drops that lock when the
 * descriptor closes, even after a crash, and ClearAbandonedFolders uses this to tell dead folders
 * from live ones. Both sides may meet on a folder that is not locked yet, so Create verifies its
 * result after locking and starts again if the folder was taken. Checks compare the name with the
 * open descriptor by device and inode.
 */
#include "platform/privatefolder.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// "/tmp/x//" becomes "/tmp/x", while "/" stays. With a trailing slash, lstat and O_NOFOLLOW would
// follow a link in the last component.
std::string WithoutSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

void CloseFd(int &fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

int LockBlocking(int fd) {
    int rc;
    do {
        rc = flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

TResult Refused(int err) {
    return TResult{TErrorClass::AccessDenied, err};
}

} // namespace

TPrivateFolder::~TPrivateFolder() {
    Release();
}

TPrivateFolder::TPrivateFolder(TPrivateFolder &&other) noexcept
    : Path_(std::move(other.Path_)), DirFd_(other.DirFd_), LockFd_(other.LockFd_) {
    // The source gives up its descriptors, or its destructor would close them and drop the lock
    // now held here.
    other.Path_.clear();
    other.DirFd_ = other.LockFd_ = -1;
}

TPrivateFolder &TPrivateFolder::operator=(TPrivateFolder &&other) noexcept {
    if (this != &other) {
        Release();
        Path_ = std::move(other.Path_);
        DirFd_ = other.DirFd_;
        LockFd_ = other.LockFd_;
        other.Path_.clear();
        other.DirFd_ = other.LockFd_ = -1;
    }
    return *this;
}

void TPrivateFolder::Release() {
    CloseFd(LockFd_);
    CloseFd(DirFd_);
    Path_.clear();
}

TResult TPrivateFolder::Create(const std::string &base, const std::string &prefix, TPrivateFolder &folder) {
    folder.Release();
    std::string stem = WithoutSlash(base);
    if (stem.empty()) return ResultFromErrno(ENOENT);
    if (stem != "/") stem += '/';
    stem += prefix;
    // A cleaner of another run may take a folder away between its making and its locking; then make another.
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::vector<char> name(stem.begin(), stem.end());
        name.insert(name.end(), {'X', 'X', 'X', 'X', 'X', 'X', '\0'});
        if (mkdtemp(name.data()) == nullptr) return LastErrnoResult();
        // made owns the descriptors from here on, so an early return or a retry closes them
        // through its destructor.
        TPrivateFolder made;
        made.Path_ = std::string(name.data()) + "/";
        made.DirFd_ = open(name.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (made.DirFd_ < 0) {
            if (errno == ENOENT) continue;
            return LastErrnoResult();
        }
        // The umask can take bits from mkdtemp's mode, and Check accepts exactly 0700.
        if (fchmod(made.DirFd_, 0700) != 0) return LastErrnoResult();
        made.LockFd_ =
            openat(made.DirFd_, PrivateFolderLockName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made.LockFd_ < 0) {
            if (errno == ENOENT) continue;
            TResult r = LastErrnoResult();
            rmdir(name.data());
            return r;
        }
        if (LockBlocking(made.LockFd_) != 0) return LastErrnoResult();
        struct stat st;
        if (fstat(made.LockFd_, &st) != 0) return LastErrnoResult();
        // A link count of 0 means the lock file was unlinked before flock succeeded: the lock is
        // then on a file no later run can find, and the folder counts as lost.
        if (st.st_nlink == 0 || !made.Check()) continue; // a cleaner was faster
        folder = std::move(made);
        return Success();
    }
    return ResultFromErrno(EAGAIN);
}

TResult TPrivateFolder::Check() const {
    if (!IsOpen()) return ResultFromErrno(ENOENT);
    struct stat named, held;
    if (lstat(WithoutSlash(Path_).c_str(), &named) != 0) return LastErrnoResult();
    if (fstat(DirFd_, &held) != 0) return LastErrnoResult();
    // DirFd_ keeps the original inode in use, so a folder put under the same name later cannot
    // carry the same number.
    if (!S_ISDIR(named.st_mode) || named.st_dev != held.st_dev || named.st_ino != held.st_ino) return Refused(EPERM);
    if (held.st_uid != geteuid() || (held.st_mode & 07777) != 0700) return Refused(EPERM);
    return Success();
}

TResult TPrivateFolder::Remove(const std::function<void(const std::string &folder)> &clear) {
    if (TResult r = Check(); !r) return r;
    if (clear) clear(Path_);
    unlinkat(DirFd_, PrivateFolderLockName, 0);
    // clear is the caller's code and the removal below goes by name, so the name is verified again
    // first. If clear left entries, rmdir fails and the folder stays without a lock file, which
    // ClearAbandonedFolders accepts later.
    TResult r = Check();
    if (r && rmdir(WithoutSlash(Path_).c_str()) != 0) r = LastErrnoResult();
    Release();
    return r;
}

int ClearAbandonedFolders(const std::string &base, const std::string &prefix,
                          const std::function<void(const std::string &folder)> &clear) {
    std::string folder = WithoutSlash(base);
    int baseFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (baseFd < 0) return 0;
    if (folder != "/") folder += '/';
    // Names are collected first, so that removals do not disturb a listing in progress.
    std::vector<std::string> candidates;
    // The listing takes its own descriptor, closed with it or here when the listing cannot start.
    int listFd = fcntl(baseFd, F_DUPFD_CLOEXEC, 0);
    DIR *dir = listFd >= 0 ? fdopendir(listFd) : nullptr;
    if (dir == nullptr && listFd >= 0) close(listFd);
    if (dir != nullptr) {
        while (struct dirent *d = readdir(dir)) {
            std::string name = d->d_name;
            if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) candidates.push_back(name);
        }
        closedir(dir);
    }
    int removed = 0;
    for (const std::string &name : candidates) {
        int dirFd = openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dirFd < 0) continue;
        struct stat st;
        if (fstat(dirFd, &st) != 0 || st.st_uid != geteuid()) {
            close(dirFd);
            continue;
        }
        int lockFd = openat(dirFd, PrivateFolderLockName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // ENOENT passes: a run may have died before making its lock file or after unlinking it.
        // Create copes with losing a folder in that state.
        if (lockFd < 0 && errno != ENOENT) {
            close(dirFd);
            continue;
        }
        if (lockFd >= 0 && flock(lockFd, LOCK_EX | LOCK_NB) != 0) { // its program still runs
            close(lockFd);
            close(dirFd);
            continue;
        }
        // The name may have been swapped since it was opened; clear only what it still leads to.
        struct stat named;
        const std::string path = folder + name;
        if (fstatat(baseFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == st.st_dev &&
            named.st_ino == st.st_ino) {
            if (clear) clear(path + "/");
            if (lockFd >= 0) unlinkat(dirFd, PrivateFolderLockName, 0);
            if (unlinkat(baseFd, name.c_str(), AT_REMOVEDIR) == 0) ++removed;
        }
        if (lockFd >= 0) close(lockFd);
        close(dirFd);
    }
    close(baseFd);
    return removed;
}

TResult RestrictToOwner(const std::string &path) {
    // O_NONBLOCK keeps a FIFO from blocking the open before its type can be checked below.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP ? Refused(ELOOP) : LastErrnoResult();
    struct stat st;
    TResult r;
    // Type and mode are read from the descriptor that fchmod changes, so a rename in between has
    // no effect. 0644 becomes 0600, 0444 becomes 0400.
    if (fstat(fd, &st) != 0)
        r = LastErrnoResult();
    else if (!S_ISREG(st.st_mode))
        r = ResultFromErrno(EINVAL);
    else if (fchmod(fd, (st.st_mode & S_IWUSR) ? 0600 : 0400) != 0)
        r = LastErrnoResult();
    close(fd);
    return r;
}

} // namespace platform
