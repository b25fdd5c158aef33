// Where overwriting a file cannot reach the blocks that held it before: volumes that copy on write and volumes on
// drives that move blocks by themselves (solid-state). A wipe still runs there; the user is told.
#pragma once

#include <string>

namespace platform {

struct TWipeReach {
    std::string MountPoint;   // the volume that holds the path ("" when none was found)
    std::string FsType;       // its file-system type
    bool CopyOnWrite = false; // btrfs, zfs, bcachefs
    bool SolidState = false;  // the drive behind the volume reports itself non-rotational
};

// What a wipe of path (absolute) cannot reach. Unknown facts give false: no note is better than a wrong one.
TWipeReach WipeReachOf(const std::string &path, const std::string &sysfsRoot = "/sys");

// 1 rotational, 0 solid-state, -1 unknown, for the block device major:minor as sysfs below sysfsRoot tells: a
// partition is judged by its disk; device-mapper and loop devices by their own queue.
int BlockDeviceRotational(unsigned major, unsigned minor, const std::string &sysfsRoot = "/sys");

} // namespace platform
