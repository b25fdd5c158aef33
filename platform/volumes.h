// Volumes (the program's drives): the mount table, drive types, the volume of a path, free space.
#pragma once

#include "platform/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Drive types, numbered as the Windows GetDriveType values.
enum TDriveType : uint32_t {
    DriveUnknown = 0,
    DriveNoRootDir = 1, // the path is not a volume root / does not exist
    DriveRemovable = 2, // the block device's removable flag, or a USB device
    DriveFixed = 3,
    DriveRemote = 4,  // nfs, cifs, smb3, sshfs and other network/fuse file systems
    DriveCdRom = 5,   // iso9660, udf, an sr device, and every read-only mount
    DriveRamDisk = 6, // tmpfs, ramfs
};

// One mounted file system.
struct TVolume {
    std::string MountPoint;  // decoded (\040 etc.), without trailing '/' except for "/" itself
    std::string Root;        // MountPoint with a trailing '/'
    std::string DisplayName; // "LABEL (mountpoint)" when /dev/disk/by-label names the device, else the mount point
    std::string Label;       // the label, or empty
    std::string FsType;      // e.g. "ext4", "tmpfs"
    std::string Device;      // the mount source, e.g. "/dev/sdb1"
    bool ReadOnly = false;   // mounted read-only (mount or super-block options)
    TDriveType Type = DriveUnknown;
};

// Parses the text of a mountinfo file into volumes, leaving out pseudo file systems (proc, sysfs, cgroup, cgroup2,
// devpts, mqueue, debugfs, tracefs, securityfs, pstore, bpf, configfs, fusectl, hugetlbfs, autofs, binfmt_misc,
// efivarfs, nsfs, rpc_pipefs, selinuxfs, devtmpfs...). Order is the file's. Labels and device flags are looked up
// on this machine. Malformed lines are skipped.
std::vector<TVolume> ParseMountInfo(const std::string &text);
// The volumes of /proc/self/mountinfo.
TResult ListVolumes(std::vector<TVolume> &volumes);

// What the browser's list needs to know of a mount point besides its line in the mount table (stat, links followed).
enum class TMountPointKind { Missing, Folder, Other };

// True when a user would look for the volume in a file browser: "/" always (even an overlay); otherwise the mount
// point must be a folder (a bind mount of a single file shows only here) and the volume not a kernel or system file
// system (proc, sysfs, cgroup, devtmpfs, devpts, debugfs, tracefs, securityfs, autofs and the other pseudo file
// systems; tmpfs and ramfs below /dev, /sys, /run and /proc). Local disks, removable media, network shares and
// user mounts (below /media, /mnt, /run/media and home) stay. home may be empty.
bool IsUserVolume(const TVolume &volume, TMountPointKind mountPoint, const std::string &home);
// The volumes of /proc/self/mountinfo that IsUserVolume keeps, for the browser's list (the home folder from $HOME).
// Which volume a path belongs to still comes from the whole table (VolumeOfPath).
TResult ListUserVolumes(std::vector<TVolume> &volumes);
// The volume whose mount point is the longest that contains path (made absolute against the current folder;
// not resolved through links). Fails with NotFound when none does.
TResult VolumeOfPath(const std::string &path, TVolume &volume);
// The type of the volume whose root is root (or that holds it); DriveNoRootDir when root does not exist.
TDriveType GetDriveType(const std::string &root);

// Free-space figures (statvfs) of the volume holding path.
struct TFreeSpace {
    uint32_t BytesPerSector = 512;
    uint32_t SectorsPerCluster = 0; // f_frsize / 512 (at least 1)
    uint64_t FreeClusters = 0;      // f_bavail
    uint64_t TotalClusters = 0;     // f_blocks
    uint64_t FreeBytes = 0;         // f_bavail * f_frsize: available to an unprivileged user
    uint64_t TotalBytes = 0;        // f_blocks * f_frsize
    uint32_t ClusterSize() const { return BytesPerSector * SectorsPerCluster; }
};
TResult GetFreeSpace(const std::string &path, TFreeSpace &space);

} // namespace platform
