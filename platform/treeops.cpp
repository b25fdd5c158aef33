/*
 * Removes and copies folder trees by walking down through open descriptors: a level lists its
 * names, examines an entry without following links, opens it and checks that the open object is
 * the one examined. Copying builds the tree under a working name and renames it once complete,
 * noting the identity of the source entries as it goes. A move runs CopyTree first and, only after
 * it succeeded, RemoveTree with that same record, which then spares whatever is new or changed.
 * Copying stops at the first error; removal counts errors and goes on.
 */
#include "platform/treeops.h"

#include "platform/beneath.h"
#include "platform/faults.h"
#include "platform/fileaccess.h"
#include "platform/fsops.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr unsigned StatxWanted = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_INO | STATX_SIZE | STATX_ATIME |
                                 STATX_MTIME | STATX_CTIME | STATX_MNT_ID;

// Returns 0 or the errno value. An empty name means dirFd itself, which lets callers examine an
// object they already hold open.
int StatAt(int dirFd, const char *name, struct statx &sx) {
    int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name[0] == '\0' ? AT_EMPTY_PATH : 0);
    return statx(dirFd, name, flags, StatxWanted, &sx) == 0 ? 0 : errno;
}

// Where the device number has to serve, a bind mount of the same file system looks like the same
// mount.
uint64_t MountIdOf(const struct statx &sx) {
    if (sx.stx_mask & STATX_MNT_ID) return sx.stx_mnt_id;
    return makedev(sx.stx_dev_major, sx.stx_dev_minor);
}

// False also when the kernel cannot tell, so GetMountPlace looks at the attribute mask before it
// believes a false.
bool IsMountRoot(const struct statx &sx) {
    return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// Tells whether the object opened is the one examined before: between the two calls the name may
// have come to mean something else.
bool SameEntry(const struct statx &sx, int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_ino == sx.stx_ino && st.st_dev == makedev(sx.stx_dev_major, sx.stx_dev_minor);
}

struct timespec Ts(const struct statx_timestamp &t) {
    return {t.tv_sec, static_cast<long>(t.tv_nsec)};
}

TFileIdentity IdentityOf(const struct statx &sx) {
    TFileIdentity id;
    id.Device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    id.Inode = sx.stx_ino;
    id.Size = sx.stx_size;
    id.Modified = Ts(sx.stx_mtime);
    id.Changed = Ts(sx.stx_ctime);
    id.Mode = sx.stx_mode;
    id.Links = sx.stx_nlink;
    return id;
}

void Record(TTreeCopy *copied, const struct statx &sx) {
    if (copied != nullptr) copied->Add(IdentityOf(sx));
}

// path without trailing '/', split into its folder and its last component.
bool SplitPath(const std::string &path, std::string &parent, std::string &name) {
    std::string p = AbsolutePath(path);
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    size_t slash = p.find_last_of('/');
    if (p == "/" || slash == std::string::npos) return false;
    parent = slash == 0 ? "/" : p.substr(0, slash);
    name = p.substr(slash + 1);
    return !name.empty() && name != "." && name != "..";
}

// The names in an open folder, read through a listing of its own.
int ListNames(int dirFd, std::vector<std::string> &names) {
    // A second open has a read position of its own, which a duplicate of dirFd would share. After
    // fdopendir succeeds the descriptor belongs to dir, so closedir closes it too.
    int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR *dir = fdopendir(fd);
    if (dir == nullptr) {
        int err = errno;
        close(fd);
        return err;
    }
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (struct dirent *d = readdir(dir)) {
        if (strcmp(d->d_name, ".") != 0 && strcmp(d->d_name, "..") != 0) names.emplace_back(d->d_name);
        errno = 0;
    }
    int err = errno;
    closedir(dir);
    return err;
}

int RemoveAt(int dirFd, const char *name, int flags) {
    if (int err = CheckFault(TFaultOp::Delete); err != 0) return err;
    return unlinkat(dirFd, name, flags) == 0 ? 0 : errno;
}

void Fail(TTreeRemoval &out, int err) {
    if (out.FirstError.Ok()) out.FirstError = ResultFromErrno(err);
    ++out.Failed;
}

// Empties the open folder depth first; the caller removes the folder itself. Each level keeps its
// descriptor open while it works below, and mount is that of the starting folder all the way down.
void RemoveContents(int dirFd, uint64_t mount, TTreeRemoval &out, const TTreePump &pump, TTreeCopy *only) {
    // A folder the owner may not write keeps its entries; its read-only attribute is cleared first.
    struct stat self;
    // Removing entries takes write and search permission on the folder: 0555 becomes 0755. A
    // failing fchmod shows up later as failed removals.
    if (fstat(dirFd, &self) == 0 && (self.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR))
        fchmod(dirFd, (self.st_mode & 07777) | S_IWUSR | S_IXUSR);
    std::vector<std::string> names;
    if (int err = ListNames(dirFd, names); err != 0) Fail(out, err);
    for (const std::string &name : names) {
        if (pump) pump();
        struct statx sx;
        if (int err = StatAt(dirFd, name.c_str(), sx); err != 0) {
            if (err != ENOENT) Fail(out, err); // an entry gone meanwhile is no failure
            continue;
        }
        // The check comes before the folder is opened, so a folder that was never copied is left
        // with its whole contents.
        if (only != nullptr && !only->Covers(IdentityOf(sx))) {
            Fail(out, EBUSY);
            continue;
        }
        int flags = 0;
        if (S_ISDIR(sx.stx_mode)) {
            // The test comes before the open, so nothing on a volume mounted inside the tree is
            // touched. A bind mount is told apart by its mount id even when it shows the same
            // device number.
            if (MountIdOf(sx) != mount || IsMountRoot(sx)) {
                ++out.MountsLeft;
                Fail(out, EBUSY);
                continue;
            }
            TFd child(openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child.IsOpen() || !SameEntry(sx, child.Get())) {
                Fail(out, child.IsOpen() ? EAGAIN : errno);
                continue;
            }
            // If anything stayed inside, removing the folder below fails as well and is counted:
            // one file kept in a subfolder makes three failures, the file, the subfolder and the
            // starting folder.
            RemoveContents(child.Get(), mount, out, pump, only);
            flags = AT_REMOVEDIR;
        }
        // Removing one of several links changes the file's change time: its record follows for the other names.
        TFd linked(only != nullptr && flags == 0 && sx.stx_nlink > 1
                       ? openat(dirFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)
                       : -1);
        if (int err = RemoveAt(dirFd, name.c_str(), flags); err != 0) {
            Fail(out, err);
            continue;
        }
        ++out.Removed;
        struct statx after;
        // The comparison keeps a file that took the name meanwhile out of the record; otherwise it
        // would pass as copied.
        if (linked.IsOpen() && SameEntry(sx, linked.Get()) && StatAt(linked.Get(), "", after) == 0)
            only->Add(IdentityOf(after));
    }
}

// The mode bits, access ACL and user.* attributes of from onto to (the strict mode where the ACL cannot go).
TResult CarryAccess(int from, int to) {
    TFileAccess access;
    ReadFileAccess(from, access, true);
    return ApplyFileAccess(to, access);
}

// A working name's suffix. A failed random source gives zeros: the same name each attempt, so they run out.
std::string RandomSuffix(const char *kind) {
    std::string suffix;
    RandomNameSuffix(kind, suffix);
    return suffix;
}

int CopyFileAt(int srcDir, const char *name, int dstDir, const struct statx &sx, TTreeCopy *copied) {
    // O_NONBLOCK keeps the open from hanging if a named pipe has taken the place of the regular
    // file; SameEntry then refuses it.
    TFd in(openat(srcDir, name, O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!in.IsOpen()) return errno;
    if (!SameEntry(sx, in.Get())) return EAGAIN;
    // The file as it is before the first read: a change from here on makes it differ when the move removes it.
    struct statx asRead;
    if (int err = StatAt(in.Get(), "", asRead); err != 0) return err;
    // Recorded before the data is copied, so the record is of use only when the whole CopyTree
    // succeeds.
    Record(copied, asRead);
    // O_EXCL accepts only a new file, and 0600 keeps the data private until CarryAccess gives the
    // final rights.
    TFd out(openat(dstDir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.IsOpen()) return errno;
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t got = read(in.Get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        for (ssize_t done = 0; done < got;) {
            if (int err = CheckFault(TFaultOp::Write); err != 0) return err;
            ssize_t put = write(out.Get(), buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return errno;
            // Without this a write of nothing would repeat for ever.
            if (put == 0) return ENOSPC;
            done += put;
        }
    }
    if (TResult r = CarryAccess(in.Get(), out.Get()); !r) return r.Errno;
    // Set after the last write, which would move the modification time again, and taken from
    // before the reading.
    struct timespec times[2] = {Ts(sx.stx_atime), Ts(sx.stx_mtime)};
    if (futimens(out.Get(), times) != 0) return errno;
    if (int err = CheckFault(TFaultOp::Sync); err != 0) return err;
    if (fdatasync(out.Get()) != 0) return errno;
    // Some file systems report a failed write only on close. Release hands over the descriptor, so
    // it is not closed a second time.
    return close(out.Release()) == 0 ? 0 : errno;
}

// Unlike RemoveContents, gives up at the first error, even for an entry that vanished after the
// listing: an incomplete copy must not count as a success. CopyTree clears away what was made.
int CopyContents(int srcDir, int dstDir, uint64_t mount, const TTreePump &pump, TTreeCopy *copied) {
    std::vector<std::string> names;
    if (int err = ListNames(srcDir, names); err != 0) return err;
    for (const std::string &name : names) {
        if (pump) pump();
        struct statx sx;
        if (int err = StatAt(srcDir, name.c_str(), sx); err != 0) return err;
        const struct timespec times[2] = {Ts(sx.stx_atime), Ts(sx.stx_mtime)};
        if (S_ISREG(sx.stx_mode)) {
            if (int err = CopyFileAt(srcDir, name.c_str(), dstDir, sx, copied); err != 0) return err;
        } else if (S_ISLNK(sx.stx_mode)) {
            std::vector<char> target(4097);
            ssize_t len = readlinkat(srcDir, name.c_str(), target.data(), target.size() - 1);
            if (len < 0) return errno;
            target[static_cast<size_t>(len)] = '\0';
            // A link is never rewritten in place: another link under the name is another inode.
            Record(copied, sx);
            if (symlinkat(target.data(), dstDir, name.c_str()) != 0) return errno;
            utimensat(dstDir, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
        } else if (S_ISDIR(sx.stx_mode)) {
            if (MountIdOf(sx) != mount || IsMountRoot(sx)) return EBUSY;
            TFd from(openat(srcDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!from.IsOpen()) return errno;
            if (!SameEntry(sx, from.Get())) return EAGAIN;
            Record(copied, sx);
            // The owner's full rights let the folder be filled even when the source is read-only,
            // 0555 for example.
            if (mkdirat(dstDir, name.c_str(), 0700) != 0) return errno;
            TFd to(openat(dstDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!to.IsOpen()) return errno;
            if (int err = CopyContents(from.Get(), to.Get(), mount, pump, copied); err != 0) return err;
            // Rights and time last: the entries made inside changed the time, and a read-only folder takes none.
            if (TResult r = CarryAccess(from.Get(), to.Get()); !r) return r.Errno;
            if (futimens(to.Get(), times) != 0) return errno;
            // EINVAL means that the file system cannot sync a folder, which is not held against
            // the copy.
            if (fsync(to.Get()) != 0 && errno != EINVAL) return errno;
        } else {
            return EINVAL; // FIFOs, sockets and devices are not copied
        }
    }
    return 0;
}

} // namespace

bool TTreeCopy::Covers(const TFileIdentity &now) const {
    auto it = Entries.find({now.Device, now.Inode});
    if (it == Entries.end()) return false;
    // The recorded entry must have been a folder too: an inode number freed by a file can come
    // back as a new folder.
    return S_ISDIR(now.Mode) ? S_ISDIR(it->second.Mode) : it->second.Unchanged(now);
}

std::string ResolvedPath(const std::string &path) {
    std::string out;
    if (char *real = realpath(path.c_str(), nullptr)) {
        out = real;
        free(real);
    } else {
        out = AbsolutePath(path);
    }
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

TResult GetMountPlace(const std::string &path, TMountPlace &place) {
    place = TMountPlace();
    struct statx sx;
    if (int err = StatAt(AT_FDCWD, path.c_str(), sx); err != 0) return ResultFromErrno(err);
    place.MountId = MountIdOf(sx);
    place.IsMountRoot = IsMountRoot(sx);
    if (!(sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && S_ISDIR(sx.stx_mode)) {
        // Older kernels: a folder whose parent lies on another mount is a mount's root; so is "/".
        struct statx up;
        std::string parent = path + "/..";
        // The parent of "/" is "/" itself, so comparing mounts would never show it as a root; it
        // is tested by path.
        place.IsMountRoot = AbsolutePath(path) == "/" || (statx(AT_FDCWD, parent.c_str(), 0, StatxWanted, &up) == 0 &&
                                                          MountIdOf(up) != place.MountId);
    }
    return Success();
}

TTreeRemoval RemoveTree(const std::string &folder, const TTreePump &pump, TTreeCopy *only) {
    TTreeRemoval out;
    std::string parent, name;
    if (!SplitPath(folder, parent, name)) {
        Fail(out, EINVAL);
        return out;
    }
    TFd parentFd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct statx sx;
    int err = parentFd.IsOpen() ? StatAt(parentFd.Get(), name.c_str(), sx) : errno;
    if (err == 0 && !S_ISDIR(sx.stx_mode)) err = S_ISLNK(sx.stx_mode) ? ELOOP : ENOTDIR;
    if (err != 0) {
        Fail(out, err);
        return out;
    }
    TFd top(openat(parentFd.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!top.IsOpen() || !SameEntry(sx, top.Get())) {
        Fail(out, top.IsOpen() ? EAGAIN : errno);
        return out;
    }
    // CopyTree records its starting folder too; if folder is not in the record, nothing below it
    // is touched.
    if (only != nullptr && !only->Covers(IdentityOf(sx))) {
        Fail(out, EBUSY);
        return out;
    }
    RemoveContents(top.Get(), MountIdOf(sx), out, pump, only);
    if (int e = RemoveAt(parentFd.Get(), name.c_str(), AT_REMOVEDIR); e != 0)
        Fail(out, e);
    else
        ++out.Removed;
    return out;
}

TResult CopyLink(const std::string &from, const std::string &to, bool replace) {
    struct statx sx;
    if (int err = StatAt(AT_FDCWD, from.c_str(), sx); err != 0) return ResultFromErrno(err);
    if (!S_ISLNK(sx.stx_mode)) return ResultFromErrno(EINVAL);
    std::vector<char> target(4097);
    ssize_t len = readlink(from.c_str(), target.data(), target.size() - 1);
    if (len < 0) return LastErrnoResult();
    target[static_cast<size_t>(len)] = '\0';
    std::string temp;
    // Another name is tried only when the working name is taken, sixteen tries in all (0 to 15);
    // any other error ends it at once.
    for (int attempt = 0;; ++attempt) {
        temp = to + RandomSuffix("link");
        if (symlink(target.data(), temp.c_str()) == 0) break;
        if (errno != EEXIST || attempt == 15) return LastErrnoResult();
    }
    const struct timespec times[2] = {Ts(sx.stx_atime), Ts(sx.stx_mtime)};
    utimensat(AT_FDCWD, temp.c_str(), times, AT_SYMLINK_NOFOLLOW);
    TResult r = RenameFile(temp, to, replace);
    if (!r) unlink(temp.c_str());
    return r;
}

TResult CopyTree(const std::string &from, const std::string &to, const TTreePump &pump, TTreeCopy *copied) {
    std::string parent, name;
    if (!SplitPath(to, parent, name)) return ResultFromErrno(EINVAL);
    TFd parentFd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parentFd.IsOpen()) return LastErrnoResult();
    struct stat existing;
    if (fstatat(parentFd.Get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return ResultFromErrno(EEXIST);
    std::string source = AbsolutePath(from);
    // With a trailing '/' the kernel would follow a link in spite of O_NOFOLLOW.
    while (source.size() > 1 && source.back() == '/')
        source.pop_back();
    TFd src(open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!src.IsOpen()) return LastErrnoResult();
    struct statx sx;
    if (int err = StatAt(src.Get(), "", sx); err != 0) return ResultFromErrno(err);
    Record(copied, sx);

    std::string work;
    for (int attempt = 0;; ++attempt) {
        work = name + RandomSuffix("copy");
        if (mkdirat(parentFd.Get(), work.c_str(), 0700) == 0) break;
        if (errno != EEXIST || attempt == 15) return LastErrnoResult();
    }
    int err = 0;
    {
        TFd dst(openat(parentFd.Get(), work.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        err = dst.IsOpen() ? CopyContents(src.Get(), dst.Get(), MountIdOf(sx), pump, copied) : errno;
        const struct timespec times[2] = {Ts(sx.stx_atime), Ts(sx.stx_mtime)};
        if (err == 0) err = CarryAccess(src.Get(), dst.Get()).Errno;
        if (err == 0 && futimens(dst.Get(), times) != 0) err = errno;
        if (err == 0 && fsync(dst.Get()) != 0 && errno != EINVAL) err = errno;
    }
    if (err == 0) err = RenameFileAt(parentFd.Get(), work, name, false).Errno;
    if (err != 0) {
        // With "/" as parent the empty string avoids a doubled slash. The result is ignored: the
        // copy's own error is what the caller needs.
        RemoveTree((parent == "/" ? "" : parent) + "/" + work);
        return ResultFromErrno(err);
    }
    // Until the folder is synced the new name may not survive a crash, so a move must not remove its source yet.
    err = SyncFolderFd(parentFd.Get()).Errno;
    if (err != 0) {
        // The copy already bears its final name here, so that is what has to go; the source is
        // still whole.
        RemoveTree((parent == "/" ? "" : parent) + "/" + name);
        return ResultFromErrno(err);
    }
    return Success();
}

} // namespace platform
