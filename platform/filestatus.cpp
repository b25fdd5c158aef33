/*
 * Moves file metadata between the kernel and TFileStatus, and answers who this process is. Both
 * readers clear the caller's status first and share one conversion, so a failed call leaves
 * default values instead of those of an earlier file. The setters act on the open descriptor and
 * return EBADF for a closed handle before making a system call.
 */
#include "platform/filestatus.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

void FromStat(const struct stat &st, TFileStatus &status) {
    status.Device = static_cast<uint64_t>(st.st_dev);
    status.Inode = static_cast<uint64_t>(st.st_ino);
    status.Links = static_cast<uint64_t>(st.st_nlink);
    status.Owner = static_cast<uint32_t>(st.st_uid);
    status.Mode = static_cast<unsigned>(st.st_mode);
    status.Size = static_cast<uint64_t>(st.st_size);
    status.Access = st.st_atim;
    status.Modify = st.st_mtim;
}

} // namespace

bool TFileStatus::IsRegular() const {
    return S_ISREG(Mode);
}

TResult GetFileStatus(const TFile &file, TFileStatus &status) {
    status = TFileStatus();
    struct stat st;
    if (!file.IsOpen()) return ResultFromErrno(EBADF);
    if (fstat(file.Fd(), &st) != 0) return LastErrnoResult();
    FromStat(st, status);
    return Success();
}

TResult GetPathStatus(const std::string &path, TFileStatus &status) {
    status = TFileStatus();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return LastErrnoResult();
    FromStat(st, status);
    return Success();
}

TResult SetFileTimesExact(TFile &file, const struct timespec &access, const struct timespec &modify) {
    if (!file.IsOpen()) return ResultFromErrno(EBADF);
    const struct timespec times[2] = {access, modify};
    return futimens(file.Fd(), times) == 0 ? Success() : LastErrnoResult();
}

TResult SetFileMode(TFile &file, unsigned mode) {
    if (!file.IsOpen()) return ResultFromErrno(EBADF);
    // The mask drops the file type bits, so a Mode read into TFileStatus can be passed back as it
    // is: 0100644 becomes 0644.
    return fchmod(file.Fd(), static_cast<mode_t>(mode & 07777)) == 0 ? Success() : LastErrnoResult();
}

TResult KeepAccessTime(TFile &file) {
    if (!file.IsOpen()) return ResultFromErrno(EBADF);
    // F_SETFL replaces the whole set of changeable flags, so the current ones are read first;
    // without that, O_DIRECT or O_APPEND would be switched off here. The kernel refuses O_NOATIME
    // with EPERM unless the caller owns the file or is privileged.
    int fl = fcntl(file.Fd(), F_GETFL);
    if (fl < 0 || fcntl(file.Fd(), F_SETFL, fl | O_NOATIME) != 0) return LastErrnoResult();
    return Success();
}

uint32_t CurrentUserId() {
    return static_cast<uint32_t>(geteuid());
}

uint32_t CurrentProcessId() {
    return static_cast<uint32_t>(getpid());
}

} // namespace platform
