#include "platform/fsops.h"

#include "platform/faults.h"
#include "platform/fileaccess.h"
#include "platform/files.h"
#include "platform/sysinfo.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr int64_t EpochDifference = 11644473600; // seconds from 1601-01-01 to 1970-01-01
constexpr uint64_t TicksPerSecond = 10000000;

// Trailing slashes are skipped before the cut, so "/a/b//" gives "b". A path of nothing but
// slashes gives "/", and an empty one stays empty.
std::string LastComponent(const std::string &path) {
    size_t end = path.find_last_not_of('/');
    if (end == std::string::npos) return path.empty() ? std::string() : std::string("/");
    size_t start = path.find_last_of('/', end);
    return path.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// Cuts at the last slash as text: "/a/b" gives "/a", "/a" gives "/", and "a" gives "." so that the
// result can be opened as a folder.
std::string FolderOf(const std::string &path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

TResult StatEntry(const std::string &path, TEntryInfo &info) {
    info = TEntryInfo();
    struct statx sx;
    // statx is used because stat carries no birth time. STATX_BTIME in stx_mask tells whether the
    // file system supplied one; if not, the write time stands in for it.
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        info.Mode = sx.stx_mode;
        info.Size = sx.stx_size;
        info.WriteTime = TimespecToFileTime({sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec});
        info.AccessTime = TimespecToFileTime({sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec});
        info.CreationTime = (sx.stx_mask & STATX_BTIME)
                                ? TimespecToFileTime({sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec})
                                : info.WriteTime;
    } else {
        // ENOSYS means the kernel has no statx, and lstat takes over. Other errors concern the
        // path itself and are returned at once.
        if (errno != ENOSYS) return LastErrnoResult();
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) return LastErrnoResult();
        info.Mode = st.st_mode;
        info.Size = static_cast<uint64_t>(st.st_size);
        info.WriteTime = info.CreationTime = TimespecToFileTime(st.st_mtim);
        info.AccessTime = TimespecToFileTime(st.st_atim);
    }
    info.IsFolder = S_ISDIR(info.Mode);
    info.IsLink = S_ISLNK(info.Mode);
    info.IsRegular = S_ISREG(info.Mode);
    if (info.IsFolder) info.Size = 0;
    info.Attributes = AttributesFromMode(LastComponent(path), info.Mode);
    return Success();
}

// Some file systems cannot sync a folder (EINVAL); their renames are as durable as they get.
TResult FsyncFolder(int fd) {
    return fsync(fd) == 0 || errno == EINVAL ? Success() : LastErrnoResult();
}

} // namespace

uint64_t TimespecToFileTime(const struct timespec &ts) {
    // The result is unsigned, so a time before 1601 is clamped to 0, the value SetFileTimes takes
    // as "leave alone".
    if (ts.tv_sec < -EpochDifference) return 0;
    // The epoch is shifted before scaling to 100 ns ticks: 1970-01-01 gives 11644473600 * 10000000
    // = 116444736000000000. Nanoseconds below 100 are cut off.
    return static_cast<uint64_t>(ts.tv_sec + EpochDifference) * TicksPerSecond +
           static_cast<uint64_t>(ts.tv_nsec) / 100;
}

struct timespec FileTimeToTimespec(uint64_t fileTime) {
    struct timespec ts;
    // The epoch is subtracted after the division, so the remainder, and with it tv_nsec, stays
    // non-negative for times before 1970 too, as the time calls require.
    ts.tv_sec = static_cast<time_t>(fileTime / TicksPerSecond) - EpochDifference;
    ts.tv_nsec = static_cast<long>(fileTime % TicksPerSecond) * 100;
    return ts;
}

uint64_t NowFileTime() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return TimespecToFileTime(ts);
}

// The name decides the hidden bit and the mode the others: ".profile" with mode 0100444 gives
// hidden, archive and read-only.
uint32_t AttributesFromMode(const std::string &name, unsigned mode) {
    uint32_t attributes = 0;
    std::string last = LastComponent(name);
    if (!last.empty() && last[0] == '.' && last != "." && last != "..") attributes |= AttrHidden;
    if (S_ISDIR(mode))
        attributes |= AttrDirectory;
    else if (S_ISREG(mode))
        attributes |= AttrArchive;
    else
        attributes |= AttrSystem;
    // The owner's write bit alone decides, matching what SetAttributes sets. Links, devices and
    // the like are not marked read-only.
    if ((S_ISDIR(mode) || S_ISREG(mode)) && !(mode & S_IWUSR)) attributes |= AttrReadOnly;
    return attributes;
}

TResult GetEntryInfo(const std::string &path, TEntryInfo &info) {
    return StatEntry(path, info);
}

bool FileExists(const std::string &path) {
    struct stat st;
    // lstat describes a link itself, so a dangling link counts as a file. FolderExists follows
    // links, so a link to a folder satisfies both tests.
    return lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool EntryExists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TResult DeleteFile(const std::string &path) {
    return DeleteAt(AT_FDCWD, path);
}

TResult DeleteAt(int dirFd, const std::string &name) {
    struct stat st;
    // A link is removed itself, not its target. This lookup comes before CheckFault, so a missing
    // name or a folder reports its own error first.
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return LastErrnoResult();
    if (S_ISDIR(st.st_mode)) return ResultFromErrno(EISDIR);
    if (int err = CheckFault(TFaultOp::Delete); err != 0) return ResultFromErrno(err);
    return unlinkat(dirFd, name.c_str(), 0) == 0 ? Success() : LastErrnoResult();
}

TResult RenameFile(const std::string &from, const std::string &to, bool replace) {
    return RenameFileAt(AT_FDCWD, from, to, replace);
}

TResult RenameFileAt(int dirFd, const std::string &from, const std::string &to, bool replace) {
    if (int err = CheckFault(TFaultOp::Rename); err != 0) return ResultFromErrno(err);
    const char *f = from.c_str(), *t = to.c_str();
    if (replace) return renameat(dirFd, f, dirFd, t) == 0 ? Success() : LastErrnoResult();
    // RENAME_NOREPLACE makes the test for an existing target and the rename one atomic step.
    if (renameat2(dirFd, f, dirFd, t, RENAME_NOREPLACE) == 0) return Success();
    // These two errors mean that the flag is not supported. Others are final; MoveFile relies on
    // getting EXDEV back from here.
    if (errno != EINVAL && errno != ENOSYS) return LastErrnoResult();
    // The file system cannot rename without replacing: a hard link fails on an existing name atomically.
    struct stat st;
    if (fstatat(dirFd, f, &st, AT_SYMLINK_NOFOLLOW) != 0) return LastErrnoResult();
    // Folders cannot be hard-linked and go on to the check below. For other entries, linking
    // before unlinking means that the content has a name at every moment, though briefly it has
    // both.
    if (!S_ISDIR(st.st_mode) && linkat(dirFd, f, dirFd, t, 0) == 0) {
        unlinkat(dirFd, f, 0);
        return Success();
    }
    if (errno == EEXIST) return ResultFromErrno(EEXIST);
    // No hard links either (FAT and the like): check, then rename; the window between is unavoidable there.
    if (fstatat(dirFd, t, &st, AT_SYMLINK_NOFOLLOW) == 0) return ResultFromErrno(EEXIST);
    return renameat(dirFd, f, dirFd, t) == 0 ? Success() : LastErrnoResult();
}

TResult RenameNoReplace(const std::string &from, const std::string &to) {
    return RenameNoReplaceAt(AT_FDCWD, from, to);
}

// Unlike RenameFileAt there is no fallback: where an atomic rename without replacing is
// unsupported, the caller gets EINVAL, with ENOSYS mapped to it so that one errno covers both
// cases.
TResult RenameNoReplaceAt(int dirFd, const std::string &from, const std::string &to) {
    if (int err = CheckFault(TFaultOp::Rename); err != 0) return ResultFromErrno(err);
    if (renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) return Success();
    return ResultFromErrno(errno == ENOSYS ? EINVAL : errno);
}

TResult MoveFile(const std::string &from, const std::string &to) {
    TResult r = RenameFile(from, to, false);
    if (r || r.Errno != EXDEV) return r;
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return LastErrnoResult();
    // Folders, links and special files are not copied; the caller gets the EXDEV of the rename.
    if (!S_ISREG(st.st_mode)) return r;
    // Passing true keeps the rename's rule: a target that has appeared since is refused with
    // EEXIST.
    if (r = CopyFile(from, to, true); !r) return r;
    if (r = DeleteFile(from); !r) {
        // The source stays; take the copy back so that the file exists once.
        unlink(to.c_str());
        return r;
    }
    return Success();
}

TResult CreateFolder(const std::string &path, unsigned mode) {
    return mkdir(path.c_str(), mode) == 0 ? Success() : LastErrnoResult();
}

TResult RemoveFolder(const std::string &path) {
    return rmdir(path.c_str()) == 0 ? Success() : LastErrnoResult();
}

bool SameEntry(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    // stat follows links, so a link and its target count as the same entry. If either path cannot
    // be resolved, the answer is false.
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

TResult SyncFolder(const std::string &path) {
    if (int err = CheckFault(TFaultOp::Sync); err != 0) return ResultFromErrno(err);
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastErrnoResult();
    // The result is taken before close, which may overwrite errno.
    TResult r = FsyncFolder(fd);
    close(fd);
    return r;
}

TResult SyncFolderFd(int fd) {
    if (int err = CheckFault(TFaultOp::Sync); err != 0) return ResultFromErrno(err);
    return FsyncFolder(fd);
}

TResult SyncFileSystemFd(int fd) {
    if (int err = CheckFault(TFaultOp::Sync); err != 0) return ResultFromErrno(err);
    return syncfs(fd) == 0 ? Success() : LastErrnoResult();
}

TResult ReopenFolder(int fd, TFd &folder) {
    int opened;
    do {
        opened = openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return LastErrnoResult();
    folder = TFd(opened);
    return Success();
}

bool SyncsPerFile(int fd) {
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return true; // unknown: the careful way
    static const uint64_t perFile[] = {
        0x6969,     // NFS
        0x517B,     // SMB
        0xFF534D42, // CIFS
        0xFE534D42, // SMB2
        0x65735546, // FUSE
        0x00C36400, // Ceph
        0x01021997, // 9P
        0x5346414F, // AFS
        0x6B414653, // kAFS
        0x73757245, // Coda
        0x564C,     // NCP
        0x7461636F, // OCFS2
        0x01161970, // GFS2
    };
    const auto type = static_cast<uint64_t>(static_cast<uint32_t>(fs.f_type));
    for (uint64_t magic : perFile)
        if (type == magic) return true;
    return false;
}

int64_t FreeBytesOf(int fd) {
    struct statvfs vfs;
    if (fstatvfs(fd, &vfs) != 0) return -1;
    return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

TResult SetModeAt(int dirFd, const std::string &name, unsigned mode) {
    return fchmodat(dirFd, name.c_str(), static_cast<mode_t>(mode & 07777), AT_SYMLINK_NOFOLLOW) == 0
               ? Success()
               : LastErrnoResult();
}

TResult SyncParentFolder(const std::string &path) {
    return SyncFolder(FolderOf(path));
}

// Normalizes the text without looking at the disk: "/a/./b/../c/" becomes "/a/c/", and ".." at the
// root is dropped. Links are not resolved, so "/a/link/.." becomes "/a/" wherever the link points.
std::string AbsolutePath(const std::string &path) {
    std::string absolute = !path.empty() && path[0] == '/' ? path : GetCurrentFolder() + path;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= absolute.size()) {
        size_t slash = absolute.find('/', start);
        if (slash == std::string::npos) slash = absolute.size();
        std::string part = absolute.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = slash + 1;
    }
    std::string out;
    for (const auto &p : parts)
        out += "/" + p;
    if (out.empty()) return "/";
    // A path spelled as a folder, ending in "/", "." or "..", keeps a trailing slash: "/a/b/.."
    // gives "/a/". The root has returned above, so it does not become "//".
    const bool folderPath = absolute.back() == '/' || path == "." || path == ".." ||
                            (absolute.size() >= 2 && absolute.compare(absolute.size() - 2, 2, "/.") == 0) ||
                            (absolute.size() >= 3 && absolute.compare(absolute.size() - 3, 3, "/..") == 0);
    if (folderPath) out += '/';
    return out;
}

std::string GetCurrentFolder() {
    std::vector<char> buffer(4096);
    // ERANGE means the buffer is too small, so it doubles from 4096 to 8192 and so on. Other
    // errors, such as a current folder that was removed, give an empty string.
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return std::string();
        buffer.resize(buffer.size() * 2);
    }
    std::string folder(buffer.data());
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

TResult SetCurrentFolder(const std::string &path) {
    return chdir(path.c_str()) == 0 ? Success() : LastErrnoResult();
}

std::string TempFolder() {
    const char *tmp = getenv("TMPDIR");
    // TMPDIR counts when it is an absolute path to an existing folder. The test for '/' also rules
    // out an empty value, so back() below has a character to read.
    std::string folder = tmp != nullptr && tmp[0] == '/' && FolderExists(tmp) ? std::string(tmp) : "/tmp";
    if (folder.back() != '/') folder += '/';
    return folder;
}

uint32_t GetAttributes(const std::string &path) {
    TEntryInfo info;
    return StatEntry(path, info) ? info.Attributes : InvalidAttributes;
}

namespace {

// The permission bits that attributes ask for, from the bits a file has.
mode_t ModeForAttributes(mode_t mode, uint32_t attributes) {
    mode &= 07777;
    return (attributes & AttrReadOnly) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
}

} // namespace

TResult SetAttributes(const std::string &path, uint32_t attributes) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return LastErrnoResult();
    if (S_ISLNK(st.st_mode)) return Success();
    const mode_t wanted = ModeForAttributes(st.st_mode, attributes);
    if (wanted == (st.st_mode & 07777)) return Success();
    return chmod(path.c_str(), wanted) == 0 ? Success() : LastErrnoResult();
}

TResult SetAttributesOf(int fd, uint32_t attributes) {
    struct stat st;
    if (fstat(fd, &st) != 0) return LastErrnoResult();
    const mode_t wanted = ModeForAttributes(st.st_mode, attributes);
    if (wanted == (st.st_mode & 07777)) return Success();
    return fchmod(fd, wanted) == 0 ? Success() : LastErrnoResult();
}

TResult GetFileTimes(const std::string &path, uint64_t &creation, uint64_t &access, uint64_t &write) {
    TEntryInfo info;
    TResult r = StatEntry(path, info);
    creation = info.CreationTime;
    access = info.AccessTime;
    write = info.WriteTime;
    return r;
}

TResult SetFileTimes(const std::string &path, uint64_t creation, uint64_t access, uint64_t write) {
    (void)creation;
    struct timespec ts[2];
    // UTIME_OMIT tells the kernel to leave that time unchanged; a zero timespec would set it to
    // 1970.
    ts[0] = access != 0 ? FileTimeToTimespec(access) : timespec{0, UTIME_OMIT};
    ts[1] = write != 0 ? FileTimeToTimespec(write) : timespec{0, UTIME_OMIT};
    return utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW) == 0 ? Success() : LastErrnoResult();
}

// Six random bytes become twelve hex digits after ".~" and kind. The suffix is filled in on
// failure too, so the caller must check the result before using it.
bool RandomNameSuffix(const char *kind, std::string &suffix) {
    static const char hex[] = "0123456789abcdef";
    uint8_t random[6] = {};
    const bool ok = GetRandomBytes(random, sizeof random).Ok();
    suffix = std::string(".~") + kind;
    for (uint8_t b : random) {
        suffix += hex[b >> 4];
        suffix += hex[b & 15];
    }
    return ok;
}

TResult CopyFile(const std::string &from, const std::string &to, bool failIfExists) {
    TFile source;
    if (TResult r = TFile::OpenRead(from, source); !r) return r;
    if (failIfExists && EntryExists(to)) return ResultFromErrno(EEXIST);
    struct stat st;
    if (fstat(source.Fd(), &st) != 0) return LastErrnoResult();

    // A fresh, unpredictable name beside the target; the copy only takes the target's name once complete.
    std::string temp;
    TFile target;
    TResult r;
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string suffix;
        if (!RandomNameSuffix("copy", suffix)) return ResultFromErrno(EIO);
        temp = to + suffix;
        r = TFile::CreateNew(temp, target, OpenNoFlags, 0600);
        if (r || r.Errno != EEXIST) break;
    }
    if (!r) return r;

    auto discard = [&](TResult failure) {
        target.Close();
        unlink(temp.c_str());
        return failure;
    };
    std::vector<uint8_t> buffer(1 << 20);
    for (;;) {
        size_t got = 0;
        if (r = source.Read(buffer.data(), buffer.size(), got); !r) return discard(r);
        if (got == 0) break;
        if (r = target.Write(buffer.data(), got); !r) return discard(r);
        if (got < buffer.size()) break;
    }
    // Mode, access ACL and user.* attributes go with the copy (the strict mode where the ACL cannot), so that a
    // copy or a move to another volume grants nobody more than the file did.
    TFileAccess access;
    ReadFileAccess(source.Fd(), access, true);
    if (r = ApplyFileAccess(target.Fd(), access); !r) return discard(r);
    struct timespec ts[2] = {st.st_atim, st.st_mtim};
    if (futimens(target.Fd(), ts) != 0) return discard(LastErrnoResult());
    if (r = target.Flush(); !r) return discard(r);
    if (r = target.Close(); !r) return discard(r);
    if (r = RenameFile(temp, to, !failIfExists); !r) {
        unlink(temp.c_str());
        return r;
    }
    // Until the folder is synced the new name may not survive a crash: a move must not remove its source then.
    return SyncParentFolder(to);
}

} // namespace platform
