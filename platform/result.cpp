/*
 * Sorts errno values into the few classes callers act on, and turns a result back into a Windows
 * code or a text. The raw errno is kept beside the class because several answers need it: a held
 * lock, for one, shares its class with a plain refusal.
 */
#include "platform/result.h"

#include <cerrno>
#include <cstring>

namespace platform {

TErrorClass ClassifyErrno(int err) {
    switch (err) {
    case 0:
        return TErrorClass::None;
    case ENOENT:
    case ENOTDIR:
        return TErrorClass::NotFound;
    case EACCES:
    case EPERM:
    case EWOULDBLOCK:
        return TErrorClass::AccessDenied;
    case EROFS:
        return TErrorClass::WriteProtected;
    case ENOSPC:
    case EDQUOT:
        return TErrorClass::DiskFull;
    case ENOMEDIUM:
    case ENXIO:
        return TErrorClass::NotReady;
    default:
        return TErrorClass::Other;
    }
}

TResult ResultFromErrno(int err) {
    return TResult{ClassifyErrno(err), err};
}

TResult LastErrnoResult() {
    return ResultFromErrno(errno);
}

bool TResult::IsSharingViolation() const {
    return Class == TErrorClass::AccessDenied && Errno == EWOULDBLOCK;
}

// Both values fall into class Other, so only Errno can tell them apart from other failures.
bool TResult::IsDescriptorShortage() const {
    return Errno == EMFILE || Errno == ENFILE;
}

bool TResult::IsNameTooLong() const {
    return Errno == ENAMETOOLONG;
}

int WindowsErrorCode(const TResult &result) {
    switch (result.Class) {
    case TErrorClass::None:
        return 0;
    case TErrorClass::NotFound:
        // Both errnos share the class NotFound: ENOENT gives 2, ENOTDIR gives 3.
        return result.Errno == ENOTDIR ? 3 : 2;
    case TErrorClass::AccessDenied:
        return result.IsSharingViolation() ? 32 : 5;
    case TErrorClass::WriteProtected:
        return 19;
    case TErrorClass::NotReady:
        return 21;
    case TErrorClass::DiskFull:
        return 112;
    default:
        return result.Errno == EEXIST ? 80 : result.Errno == EXDEV ? 17 : 31;
    }
}

std::string ResultText(const TResult &result) {
    // Indexed by the class value, so the order must match TErrorClass.
    static const char *const names[] = {"success",   "not found", "access denied", "write-protected",
                                        "disk full", "not ready", "error"};
    std::string text = names[static_cast<int>(result.Class)];
    if (result.IsSharingViolation()) text = "in use by another program";
    if (result.Errno != 0 && !result.IsSharingViolation()) {
        char buffer[256];
        text += " (";
        // The returned pointer is what counts: the GNU strerror_r may return a fixed string and
        // leave buffer untouched.
        text += strerror_r(result.Errno, buffer, sizeof buffer);
        text += ")";
    }
    return text;
}

} // namespace platform
