#include "platform/wipereach.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "platform/volumes.h"

namespace platform {

namespace fs = std::filesystem;

int BlockDeviceRotational(unsigned major, unsigned minor, const std::string &sysfsRoot) {
    std::error_code ec;
    fs::path dev = fs::canonical(
        fs::path(sysfsRoot) / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor)), ec);
    if (ec) return -1;
    // A partition has no queue of its own: its disk is the folder above.
    if (fs::exists(dev / "partition", ec)) dev = dev.parent_path();
    // Read without a stream: this is also asked where descriptors are short, with too few left for a stream's
    // diagnostics.
    int fd = open((dev / "queue" / "rotational").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[8] = {};
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got < 1 || (text[0] != '0' && text[0] != '1') || (got > 1 && text[1] != '\n')) return -1;
    return text[0] - '0';
}

TWipeReach WipeReachOf(const std::string &path, const std::string &sysfsRoot) {
    TWipeReach reach;
    TVolume volume;
    if (!VolumeOfPath(path, volume)) return reach;
    reach.MountPoint = volume.MountPoint;
    reach.FsType = volume.FsType;
    reach.CopyOnWrite = volume.FsType == "btrfs" || volume.FsType == "zfs" || volume.FsType == "bcachefs";
    // The block device: the mount source when it is one (btrfs and others give files an anonymous device number),
    // else the device number of the path itself.
    struct stat st;
    dev_t device = 0;
    if (volume.Device.rfind("/dev/", 0) == 0 && stat(volume.Device.c_str(), &st) == 0 && S_ISBLK(st.st_mode))
        device = st.st_rdev;
    else if (stat(path.c_str(), &st) == 0)
        device = st.st_dev;
    if (device != 0 && major(device) != 0)
        reach.SolidState = BlockDeviceRotational(major(device), minor(device), sysfsRoot) == 0;
    return reach;
}

} // namespace platform
