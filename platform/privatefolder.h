// Private folders: made fresh below a base folder (which may be shared, such as /tmp), mode 0700, owned by the
// process that made them and marked as in use by a lock file it holds under flock while it runs. A later run tells a
// folder left by a dead process (its lock free) from one still in use.
#pragma once

#include "platform/result.h"

#include <functional>
#include <string>

namespace platform {

// The lock file inside every private folder. Its name holds a backslash, which no file decrypted into the folder can
// be named with (stored names put it between folders), so that a copy can never replace the lock.
inline constexpr const char *PrivateFolderLockName = "\\lock";

// One private folder of this process. Move-only; the destructor releases the lock and leaves the folder.
class TPrivateFolder {
public:
    TPrivateFolder() = default;
    ~TPrivateFolder();
    TPrivateFolder(TPrivateFolder &&other) noexcept;
    TPrivateFolder &operator=(TPrivateFolder &&other) noexcept;
    TPrivateFolder(const TPrivateFolder &) = delete;
    TPrivateFolder &operator=(const TPrivateFolder &) = delete;

    // Makes base + prefix + six random characters (mkdtemp, 0700) and its lock file (0600, exclusive, no link
    // followed, close-on-exec so that programs we start never hold it), locked LOCK_EX. base must be an existing
    // folder; a trailing '/' is optional.
    static TResult Create(const std::string &base, const std::string &prefix, TPrivateFolder &folder);

    bool IsOpen() const { return DirFd_ >= 0; }
    // The folder with a trailing '/'.
    const std::string &Path() const { return Path_; }
    // Before each use: the name still leads to the folder we made (same device and inode, not through a link in its
    // last component), owned by us, mode 0700. NotFound (ENOENT) when it is gone; AccessDenied (EPERM) when anything
    // else is wrong with it.
    TResult Check() const;
    // Calls clear (Path()) with the lock held, then removes the lock file and the folder (the folder only when
    // clear left it empty) and releases the lock. Success when the folder is gone.
    TResult Remove(const std::function<void(const std::string &folder)> &clear);
    // Releases the lock and forgets the folder, which stays.
    void Release();

private:
    std::string Path_;
    int DirFd_ = -1;
    int LockFd_ = -1;
};

// For every folder directly below base whose name starts with prefix, that is a real folder (not a link) owned by
// us and whose lock file nobody holds (or that has none): takes its lock, calls clear (folder path with a trailing
// '/'), then removes the lock file and the folder when clear left it empty. A folder whose lock another process
// holds is left alone. Returns the number of folders removed.
int ClearAbandonedFolders(const std::string &base, const std::string &prefix,
                          const std::function<void(const std::string &folder)> &clear);

// Restricts a regular file to its owner: mode 0600, or 0400 when the owner may not write. The name's last component
// is not followed; a link or anything but a regular file is refused (AccessDenied, ELOOP / Other, EINVAL).
TResult RestrictToOwner(const std::string &path);

} // namespace platform
