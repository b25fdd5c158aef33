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

std::string ResultText(const TResult &result) {
    static const char *const names[] = {"success",   "not found", "access denied", "write-protected",
                                        "disk full", "not ready", "error"};
    std::string text = names[static_cast<int>(result.Class)];
    if (result.IsSharingViolation()) text = "in use by another program";
    if (result.Errno != 0 && !result.IsSharingViolation()) {
        char buffer[256];
        text += " (";
        text += strerror_r(result.Errno, buffer, sizeof buffer);
        text += ")";
    }
    return text;
}

} // namespace platform
