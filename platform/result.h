// Results of platform operations: the error classes the program tells apart, plus the raw errno.
#pragma once

#include <string>

namespace platform {

// The classes of failure the rest of the program distinguishes (mapped from errno).
enum class TErrorClass : int {
    None = 0,       // success
    NotFound,       // ENOENT, ENOTDIR
    AccessDenied,   // EACCES, EPERM, and a lock held elsewhere (sharing violation, errno EWOULDBLOCK)
    WriteProtected, // EROFS
    DiskFull,       // ENOSPC, EDQUOT, and a write that stopped short
    NotReady,       // ENOMEDIUM, ENXIO
    Other,          // anything else (loader failures carry errno 0)
};

// The outcome of one operation. Every platform operation returns one; none throws.
struct TResult {
    TErrorClass Class = TErrorClass::None;
    int Errno = 0; // the errno behind Class; 0 on success or when no errno applies

    bool Ok() const { return Class == TErrorClass::None; }
    explicit operator bool() const { return Ok(); }
    // True when the failure is a lock held by another open (flock refused).
    bool IsSharingViolation() const;
    // True when descriptors ran out, the process's (EMFILE) or the system's (ENFILE).
    bool IsDescriptorShortage() const;
    // True when a name or a whole path is longer than the system takes (ENAMETOOLONG).
    bool IsNameTooLong() const;
};

// The class an errno value belongs to (0 gives None).
TErrorClass ClassifyErrno(int err);
// A result for errno value err (0 gives success).
TResult ResultFromErrno(int err);
// A result for the current errno.
TResult LastErrnoResult();
inline TResult Success() {
    return {};
}
// The Windows system error code a result stands for, for messages that name them: 0 success, 2 file not found
// (ENOENT), 3 path not found (ENOTDIR), 5 access denied, 32 sharing violation, 19 write-protected, 21 not ready,
// 112 disk full, 80 file exists (EEXIST), 17 not same device (EXDEV), 31 any other failure.
int WindowsErrorCode(const TResult &result);
// A short English text for a result (strerror plus the class), for logs and messages.
std::string ResultText(const TResult &result);

} // namespace platform
