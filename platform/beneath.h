// Opening entries of a selection without leaving it. A run names its items (folders and files the user chose) by
// path; everything below a named folder is opened relative to that folder, from it downwards, following no symbolic
// link on the way or at the end, and each folder is checked against the identity recorded when it was listed. So a
// folder that someone swaps for a link (or for another folder) between the listing and the opening is refused,
// never followed.
//
// Only the last component of a named path counts as the named item: links earlier in it (a home folder reached
// through a link) are followed as usual. Trailing "/" and "/." are not components: "sel/lnk/" and "sel/lnk/." name
// the link lnk.
//
// Results: a symbolic link where none may be followed is AccessDenied with errno ELOOP (as TFile refuses links); a
// relative path that would leave its folder (absolute, or with a ".." component) is Other with EXDEV; "." or empty
// components are Other with EINVAL; a folder that is not the one listed is Other with ESTALE.
#pragma once

#include "platform/result.h"

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// What identifies a file or folder while it exists: its device and inode.
struct TFileId {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    friend bool operator==(const TFileId &, const TFileId &) = default;
};

// An owned descriptor. Move-only; closed when destroyed.
class TFd {
public:
    TFd() = default;
    explicit TFd(int fd) : Fd_(fd) {}
    ~TFd() { Reset(); }
    TFd(TFd &&other) noexcept : Fd_(other.Release()) {}
    TFd &operator=(TFd &&other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;

    int Get() const { return Fd_; }
    bool IsOpen() const { return Fd_ >= 0; }
    // Gives the descriptor up to the caller, who then closes it.
    int Release() {
        int fd = Fd_;
        Fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1);

private:
    int Fd_ = -1;
};

// The identity of an open descriptor.
TResult IdentityOf(int fd, TFileId &id);

// True when the item a path names (its last component, see above) is a symbolic link, whatever it points to (a
// file, a folder, ".", nothing).
bool IsNamedLink(const std::string &path);

// Whether a link as the last component of a named path is followed.
enum class TLastLink { Refuse, Follow };

// Opens the folder a path names for listing (O_RDONLY | O_DIRECTORY), following links before its last component
// and refusing a link as the last one (ELOOP) unless last is Follow (for a folder the user did not name itself, such
// as the folder part of "sel/*.txt").
TResult OpenNamedFolder(const std::string &path, TFd &folder, TLastLink last = TLastLink::Refuse);

// Opens rel, a path relative to the folder dirFd is open on ("d/e/f.txt"), beneath that folder without following
// any link: openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS where the kernel offers it, else one
// openat(O_NOFOLLOW) per component. flags are open(2) flags (O_RDONLY, O_RDWR, O_DIRECTORY, O_PATH, ...; not
// O_CREAT or O_TMPFILE, which fail with EINVAL); O_NOFOLLOW and O_CLOEXEC are added. With O_PATH a final link is
// opened as the link itself, as open(2) does with O_PATH | O_NOFOLLOW.
TResult OpenBeneath(int dirFd, const std::string &rel, int flags, TFd &out);

// Opens the folder rel beneath rootFd ("" or "/" for rootFd's own folder; a trailing "/" is allowed) for a run:
// O_RDONLY | O_DIRECTORY, no link followed, and the folder must be the one listed (ESTALE otherwise).
TResult OpenListedFolder(int rootFd, const std::string &rel, const TFileId &listed, TFd &folder);

// Creates the folders of rel (a relative path, "a/b") beneath the folder dirFd is open on where they are missing
// (with mode, within the umask), following no link, and opens the last one (O_RDONLY | O_DIRECTORY): an existing
// component that is a link is refused (ELOOP), one that is not a folder fails with ENOTDIR.
TResult MakeFoldersBeneath(int dirFd, const std::string &rel, TFd &folder, unsigned mode = 0777);

// True when path (links followed, as by stat) leads to the folder folderFd is open on: a name given by a path still
// means the folder held open. An empty path is the current folder.
bool FolderIsNamedBy(int folderFd, const std::string &path);

// For tests and diagnostics: whether OpenBeneath resolves with openat2 (the kernel offers it and the fallback is not
// forced).
bool BeneathUsesOpenat2();

// For tests: resolve component by component even where openat2 exists. Process-wide.
void ForceBeneathFallback(bool force);

// For tests: called before every open that OpenNamedFolder and OpenBeneath (and so OpenListedFolder) make, with the
// folder descriptor it resolves from (AT_FDCWD for a named path), the path it is about to open and the number of
// such opens since the hook was set (from 0); it may change the tree, for example swap a folder for a link at a
// chosen open. Process-wide; an empty function removes it.
using TBeneathHook = std::function<void(int dirFd, const std::string &path, uint64_t index)>;
void SetBeneathHook(TBeneathHook hook);

// Arms from the environment (for test programs and the children they start; the product never calls it):
//   VLTRA_BENEATH_FALLBACK=1   the same as ForceBeneathFallback(true)
void ArmBeneathFromEnvironment();

} // namespace platform
