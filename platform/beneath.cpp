#include "platform/beneath.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {
namespace {

TResult LinkRefused() {
    return TResult{TErrorClass::AccessDenied, ELOOP};
}

std::atomic<bool> gForceFallback{false};
std::atomic<int> gHaveOpenat2{-1}; // -1 not probed yet, 0 no, 1 yes
std::atomic<bool> gHooked{false};
std::atomic<uint64_t> gOpens{0};
std::mutex gMutex;
std::shared_ptr<TBeneathHook> gHook; // guarded by gMutex

void CallHook(int dirFd, const std::string &path) {
    if (!gHooked.load(std::memory_order_relaxed)) return;
    std::shared_ptr<TBeneathHook> hook;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        hook = gHook;
    }
    if (hook) (*hook)(dirFd, path, gOpens.fetch_add(1));
}

long Openat2(int dirFd, const char *path, open_how &how) {
    return syscall(SYS_openat2, dirFd, path, &how, sizeof how);
}

// glibc has no wrapper and a kernel or a seccomp filter may refuse the call (ENOSYS, EPERM): probe once.
bool HaveOpenat2() {
    int known = gHaveOpenat2.load(std::memory_order_relaxed);
    if (known >= 0) return known == 1;
    open_how how{};
    how.flags = O_PATH | O_CLOEXEC;
    long fd = Openat2(AT_FDCWD, "/", how);
    if (fd >= 0) close(static_cast<int>(fd));
    gHaveOpenat2.store(fd >= 0 ? 1 : 0, std::memory_order_relaxed);
    return fd >= 0;
}

int OpenatRetry(int dirFd, const char *name, int flags) {
    int fd;
    do {
        fd = openat(dirFd, name, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// The result of a failed openat of name under dirFd with O_NOFOLLOW: a link is refused as a link, also where the
// kernel says ENOTDIR (O_DIRECTORY on a link).
TResult OpenFailure(int err, int dirFd, const char *name) {
    if (err == ELOOP) return LinkRefused();
    if (err == ENOTDIR) {
        struct stat st;
        if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return LinkRefused();
    }
    return ResultFromErrno(err);
}

// Every component of rel must be a plain name: nothing that leaves the folder, nothing that names it again.
TResult CheckRelative(const std::string &rel) {
    if (rel.empty()) return ResultFromErrno(EINVAL);
    if (rel.front() == '/') return ResultFromErrno(EXDEV);
    size_t start = 0;
    for (;;) {
        size_t end = rel.find('/', start);
        std::string_view part(rel.data() + start, (end == std::string::npos ? rel.size() : end) - start);
        if (part == "..") return ResultFromErrno(EXDEV);
        if (part.empty() || part == ".") return ResultFromErrno(EINVAL);
        if (end == std::string::npos) return Success();
        start = end + 1;
    }
}

TResult OpenByComponents(int dirFd, const std::string &rel, int flags, TFd &out) {
    TFd held;
    int current = dirFd;
    size_t start = 0;
    for (;;) {
        size_t end = rel.find('/', start);
        bool last = end == std::string::npos;
        std::string part = rel.substr(start, last ? std::string::npos : end - start);
        // Folders on the way are only looked up, as path resolution does: search permission, no read permission.
        int fd = OpenatRetry(current, part.c_str(),
                             last ? flags | O_NOFOLLOW | O_CLOEXEC : O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return OpenFailure(errno, current, part.c_str());
        if (last) {
            out.Reset(fd);
            return Success();
        }
        held.Reset(fd);
        current = fd;
        start = end + 1;
    }
}

// The named path without trailing "/" and "/." (which do not name another item).
std::string NamedItem(const std::string &path) {
    size_t n = path.size();
    for (;;) {
        while (n > 1 && path[n - 1] == '/')
            --n;
        if (n >= 2 && path[n - 1] == '.' && path[n - 2] == '/') {
            n = n == 2 ? 1 : n - 2; // "/." is "/"
            continue;
        }
        return path.substr(0, n);
    }
}

// Splits a named item into the folder it is in and its own name; false when the name cannot be a link ("/", ".",
// "..").
bool SplitNamed(const std::string &item, std::string &folder, std::string &name) {
    size_t slash = item.rfind('/');
    name = slash == std::string::npos ? item : item.substr(slash + 1);
    folder = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : item.substr(0, slash);
    return !(name.empty() || name == "." || name == "..");
}

} // namespace

void TFd::Reset(int fd) {
    if (Fd_ >= 0) close(Fd_);
    Fd_ = fd;
}

TResult IdentityOf(int fd, TFileId &id) {
    struct stat st;
    if (fstat(fd, &st) != 0) return LastErrnoResult();
    id.Device = static_cast<uint64_t>(st.st_dev);
    id.Inode = static_cast<uint64_t>(st.st_ino);
    return Success();
}

bool IsNamedLink(const std::string &path) {
    std::string item = NamedItem(path);
    std::string folder, name;
    if (item.empty() || !SplitNamed(item, folder, name)) return false;
    struct stat st;
    return lstat(item.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TResult OpenNamedFolder(const std::string &path, TFd &folder, TLastLink last) {
    folder.Reset();
    if (path.empty()) return ResultFromErrno(ENOENT);
    CallHook(AT_FDCWD, path);
    std::string item = NamedItem(path);
    std::string parentPath, name;
    int fd;
    if (last == TLastLink::Follow || !SplitNamed(item, parentPath, name)) {
        fd = OpenatRetry(AT_FDCWD, item.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return LastErrnoResult();
    } else {
        TFd parent(OpenatRetry(AT_FDCWD, parentPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!parent.IsOpen()) return LastErrnoResult();
        fd = OpenatRetry(parent.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return OpenFailure(errno, parent.Get(), name.c_str());
    }
    folder.Reset(fd);
    return Success();
}

TResult OpenBeneath(int dirFd, const std::string &rel, int flags, TFd &out) {
    out.Reset();
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE)
        return ResultFromErrno(EINVAL); // O_TMPFILE holds O_DIRECTORY
    if (TResult r = CheckRelative(rel); !r) return r;
    CallHook(dirFd, rel);
    if (BeneathUsesOpenat2()) {
        open_how how{};
        // RESOLVE_NO_SYMLINKS refuses a final link with ELOOP; O_NOFOLLOW is added only for O_PATH, which then opens
        // the link itself (with O_DIRECTORY it would turn ELOOP into ENOTDIR).
        how.flags = static_cast<uint64_t>(flags | O_CLOEXEC | ((flags & O_PATH) ? O_NOFOLLOW : 0));
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        // EAGAIN: a rename elsewhere raced the lookup; try again a few times, then resolve by components.
        for (int attempt = 0; attempt < 16; ++attempt) {
            long fd = Openat2(dirFd, rel.c_str(), how);
            if (fd >= 0) {
                out.Reset(static_cast<int>(fd));
                return Success();
            }
            int err = errno;
            if (err == EINTR || err == EAGAIN) continue;
            if (err == ENOSYS) gHaveOpenat2.store(0, std::memory_order_relaxed);
            // EPERM may be a filter refusing the call or the file's real answer: the fallback tells them apart.
            if (err == ENOSYS || err == EPERM) break;
            return err == ELOOP ? LinkRefused() : ResultFromErrno(err);
        }
    }
    return OpenByComponents(dirFd, rel, flags, out);
}

TResult MakeFoldersBeneath(int dirFd, const std::string &rel, TFd &folder, unsigned mode) {
    folder.Reset();
    if (TResult r = CheckRelative(rel); !r) return r;
    TFd held;
    int current = dirFd;
    size_t start = 0;
    for (;;) {
        const size_t end = rel.find('/', start);
        const bool last = end == std::string::npos;
        const std::string part = rel.substr(start, last ? std::string::npos : end - start);
        if (mkdirat(current, part.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) return LastErrnoResult();
        CallHook(current, part);
        const int fd = OpenatRetry(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return OpenFailure(errno, current, part.c_str());
        held.Reset(fd);
        current = fd;
        if (last) {
            folder = std::move(held);
            return Success();
        }
        start = end + 1;
    }
}

bool FolderIsNamedBy(int folderFd, const std::string &path) {
    struct stat held, named;
    return fstat(folderFd, &held) == 0 && stat(path.empty() ? "." : path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

TResult OpenListedFolder(int rootFd, const std::string &rel, const TFileId &listed, TFd &folder) {
    folder.Reset();
    std::string path = rel;
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    TFd fd;
    if (path.empty()) {
        CallHook(rootFd, ".");
        fd.Reset(OpenatRetry(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!fd.IsOpen()) return LastErrnoResult();
    } else if (TResult r = OpenBeneath(rootFd, path, O_RDONLY | O_DIRECTORY, fd); !r) {
        return r;
    }
    TFileId id;
    if (TResult r = IdentityOf(fd.Get(), id); !r) return r;
    if (!(id == listed)) return ResultFromErrno(ESTALE);
    folder = std::move(fd);
    return Success();
}

bool BeneathUsesOpenat2() {
    return !gForceFallback.load(std::memory_order_relaxed) && HaveOpenat2();
}

void ForceBeneathFallback(bool force) {
    gForceFallback.store(force, std::memory_order_relaxed);
}

void SetBeneathHook(TBeneathHook hook) {
    std::lock_guard<std::mutex> lock(gMutex);
    gHook = hook ? std::make_shared<TBeneathHook>(std::move(hook)) : nullptr;
    gOpens = 0;
    gHooked = static_cast<bool>(gHook);
}

void ArmBeneathFromEnvironment() {
    const char *fallback = getenv("VLTRA_BENEATH_FALLBACK");
    ForceBeneathFallback(fallback != nullptr && strcmp(fallback, "1") == 0);
}

} // namespace platform
