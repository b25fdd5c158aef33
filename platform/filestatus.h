// What identifies a file and what must be put back after working on it: device, inode, owner, mode, size and
// nanosecond times, read from an open handle or (without following a link) from a name, and set again on a handle.
#pragma once

#include "platform/files.h"
#include "platform/result.h"

#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

struct TFileStatus {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    uint64_t Links = 0; // 0: the file has no name any more
    uint32_t Owner = 0; // user id
    unsigned Mode = 0;  // st_mode (type and permission bits)
    uint64_t Size = 0;
    struct timespec Access = {0, 0};
    struct timespec Modify = {0, 0};
    bool IsRegular() const;
    // Same device and inode.
    bool SameFile(const TFileStatus &other) const { return Device == other.Device && Inode == other.Inode; }
};

// fstat of an open file.
TResult GetFileStatus(const TFile &file, TFileStatus &status);
// lstat of a name: a final link is described itself, never followed.
TResult GetPathStatus(const std::string &path, TFileStatus &status);
// Sets access and modification time exactly (futimens).
TResult SetFileTimesExact(TFile &file, const struct timespec &access, const struct timespec &modify);
// Sets the permission bits (mode & 07777) through the handle (fchmod), so no name is looked up again.
TResult SetFileMode(TFile &file, unsigned mode);
// Reads through the handle no longer update the access time (O_NOATIME), where this user may ask for it.
TResult KeepAccessTime(TFile &file);
// The effective user id of this process.
uint32_t CurrentUserId();
// The id of this process.
uint32_t CurrentProcessId();

} // namespace platform
