/*
 * Reads the kernel's mount table and answers from it which volumes exist, what kind each is, which
 * one holds a path and which a user would want to see. ListVolumes hands the table's text to
 * ParseMountInfo, which decodes each line, looks up the label and classifies the volume.
 * VolumeOfPath and ListUserVolumes select from that result, and GetDriveType goes through
 * VolumeOfPath. The table is read afresh on each call, so mounts that come and go are noticed.
 * Free space comes from statvfs and does not use the table.
 */
#include "platform/volumes.h"

#include "platform/fsops.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {
namespace {

// Mount-table escapes: \040 space, \011 tab, \012 newline, \134 backslash.
std::string DecodeOctal(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // All three digits must lie inside the string; a backslash without them is kept as an
        // ordinary character.
        if (s[i] == '\\' && i + 3 < s.size()) {
            const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                // \040 gives 0 * 64 + 4 * 8 + 0 = 32, a space. The first digit ends at 3 because
                // \377 is 255, the largest byte.
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// udev's escapes in /dev/disk/by-label names: \x20 and the like.
std::string DecodeHex(const std::string &s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            char hex[3] = {s[i + 2], s[i + 3], 0};
            char *end = nullptr;
            long v = strtol(hex, &end, 16);
            // Both characters must have been used up: for \x2g strtol stops after the 2, and the
            // text is kept as it stands.
            if (end == hex + 2) {
                out += static_cast<char>(v);
                i += 3;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

// Names are compared whole, so fuse.portal is dropped here while a type such as fuse.sshfs passes
// and is later judged by IsNetwork.
bool IsPseudo(const std::string &fs) {
    static const std::set<std::string> pseudo = {
        "proc",       "sysfs",  "cgroup",       "cgroup2",   "devpts",   "mqueue",    "debugfs",         "tracefs",
        "securityfs", "pstore", "bpf",          "configfs",  "fusectl",  "hugetlbfs", "autofs",          "binfmt_misc",
        "efivarfs",   "nsfs",   "rpc_pipefs",   "selinuxfs", "devtmpfs", "nfsd",      "fuse.gvfsd-fuse", "fuse.portal",
        "sockfs",     "pipefs", "anon_inodefs", "devfs",     "usbfs",    "cpuset",    "xenfs",           "rootfs"};
    return pseudo.count(fs) != 0;
}

bool IsNetwork(const std::string &fs) {
    static const std::set<std::string> network = {"nfs",  "nfs4",  "cifs", "smb3",      "smbfs", "ncpfs",
                                                  "afs",  "9p",    "ceph", "glusterfs", "davfs", "lustre",
                                                  "coda", "ocfs2", "gfs2", "fuse",      "sshfs", "beegfs"};
    if (network.count(fs) != 0) return true;
    // fuse.<name> file systems (sshfs, rclone, s3fs ...) live outside the machine as far as we can tell; fuseblk
    // sits on a local block device.
    return fs.rfind("fuse.", 0) == 0;
}

// Compares whole items between commas, so "ro" is found in "ro,relatime" but not in
// "errors=remount-ro".
bool HasOption(const std::string &options, const char *option) {
    std::istringstream in(options);
    std::string item;
    while (std::getline(in, item, ','))
        if (item == option) return true;
    return false;
}

// Empty when the path does not exist or cannot be resolved. realpath allocates the buffer when
// given null, hence the free.
std::string RealPath(const std::string &path) {
    char *resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::string();
    std::string out(resolved);
    free(resolved);
    return out;
}

// Empty when the file cannot be opened, which IsRemovableDevice takes to mean that the attribute
// is absent.
std::string ReadLine(const std::string &path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Removable: the block device's (or, for a partition, its disk's) removable flag, or a device on a USB bus.
bool IsRemovableDevice(const std::string &device) {
    std::string real = RealPath(device);
    if (real.rfind("/dev/", 0) != 0) return false;
    std::string name = real.substr(5);
    if (name.find('/') != std::string::npos) return false;
    // The class entry is a link; resolved, it shows the device's place in the device tree, where a
    // USB bus appears as part of the path.
    std::string sys = RealPath("/sys/class/block/" + name);
    if (sys.empty()) return false;
    if (sys.find("/usb") != std::string::npos) return true;
    if (ReadLine(sys + "/removable") == "1") return true;
    // A whole disk has no partition file, so its own flag has already decided. A partition's
    // folder lies inside its disk's (sdb/sdb1), so for a partition the flag is read one level up.
    if (ReadLine(sys + "/partition").empty()) return false;
    size_t slash = sys.find_last_of('/');
    return slash != std::string::npos && ReadLine(sys.substr(0, slash) + "/removable") == "1";
}

bool IsOpticalDevice(const std::string &device) {
    std::string real = RealPath(device);
    // A device that does not resolve is judged by its name as given.
    std::string base = real.empty() ? device : real;
    return base.rfind("/dev/sr", 0) == 0 || base.rfind("/dev/scd", 0) == 0;
}

// Labels of block devices: real device path -> label.
std::map<std::string, std::string> ReadLabels() {
    std::map<std::string, std::string> labels;
    DIR *dir = opendir("/dev/disk/by-label");
    if (dir == nullptr) return labels;
    while (struct dirent *d = readdir(dir)) {
        std::string name = d->d_name;
        if (name == "." || name == "..") continue;
        std::string real = RealPath("/dev/disk/by-label/" + name);
        // Keyed by the resolved path because a mount source may name the device through a
        // different link; ParseMountInfo resolves the source too before it looks here.
        if (!real.empty()) labels[real] = DecodeHex(name);
    }
    closedir(dir);
    return labels;
}

// The order of the tests decides: a read-only NFS share is DriveCdRom, not DriveRemote, because
// ReadOnly is asked first. Whatever no test claims is DriveFixed.
TDriveType ClassifyVolume(const TVolume &v) {
    if (v.ReadOnly) return DriveCdRom;
    if (v.FsType == "iso9660" || v.FsType == "udf" || IsOpticalDevice(v.Device)) return DriveCdRom;
    if (v.FsType == "tmpfs" || v.FsType == "ramfs") return DriveRamDisk;
    if (IsNetwork(v.FsType)) return DriveRemote;
    if (v.Device.rfind("/dev/", 0) == 0 && IsRemovableDevice(v.Device)) return DriveRemovable;
    return DriveFixed;
}

// Absolute, cleaned, without a trailing '/' (except for "/" itself).
std::string Normalise(const std::string &path) {
    std::string out = AbsolutePath(path);
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// The real location of path: its longest existing ancestor resolved through links, plus the rest.
std::string Resolve(const std::string &path) {
    std::string normal = Normalise(path);
    std::string head = normal, tail;
    // Moves one component at a time from head to tail until head resolves. If /mnt/a exists but
    // /mnt/a/b does not, /mnt/a/b/c ends with head /mnt/a and tail /b/c.
    for (;;) {
        std::string real = RealPath(head);
        // tail begins with a slash, so a head that resolves to "/" is dropped to keep the result
        // from starting with two.
        if (!real.empty()) return tail.empty() ? real : (real == "/" ? "" : real) + tail;
        size_t slash = head.find_last_of('/');
        if (slash == std::string::npos || head == "/") return normal;
        tail = head.substr(slash) + tail;
        // A slash at position 0 means the parent is "/" itself, where substr would give an empty
        // string.
        head = slash == 0 ? "/" : head.substr(0, slash);
    }
}

// The character after the prefix must be a slash, so /mnt/a contains /mnt/a/b but not /mnt/ab. "/"
// is handled apart because it already ends in that slash.
bool Contains(const std::string &mountPoint, const std::string &path) {
    if (mountPoint == "/") return true;
    return path == mountPoint ||
           (path.size() > mountPoint.size() && path.compare(0, mountPoint.size(), mountPoint) == 0 &&
            path[mountPoint.size()] == '/');
}

} // namespace

std::vector<TVolume> ParseMountInfo(const std::string &text) {
    std::vector<TVolume> volumes;
    std::map<std::string, std::string> labels;
    bool labelsRead = false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        std::string field;
        while (fields >> field)
            f.push_back(field);
        // id parent major:minor root mount-point options [optional...] - fstype source super-options
        size_t dash = 6;
        // The number of optional fields varies, so the lone "-" that ends them is searched for
        // from index 6, the first place it can stand.
        while (dash < f.size() && f[dash] != "-")
            ++dash;
        // Type and source must follow the dash; the super-block options may be absent.
        if (f.size() < 7 || dash + 2 >= f.size()) continue;
        TVolume v;
        v.FsType = f[dash + 1];
        if (IsPseudo(v.FsType)) continue;
        // Decoded only after the line was split at blanks, so a mount point with \040 in it stays
        // one field.
        v.MountPoint = DecodeOctal(f[4]);
        if (v.MountPoint.empty() || v.MountPoint[0] != '/') continue;
        v.Root = v.MountPoint == "/" ? "/" : v.MountPoint + "/";
        v.Device = DecodeOctal(f[dash + 2]);
        std::string superOptions = dash + 3 < f.size() ? f[dash + 3] : std::string();
        v.ReadOnly = HasOption(f[5], "ro") || HasOption(superOptions, "ro");
        if (v.Device.rfind("/dev/", 0) == 0) {
            // The label folder is read at most once per call, and not at all when no source lies
            // below /dev/.
            if (!labelsRead) {
                labels = ReadLabels();
                labelsRead = true;
            }
            auto it = labels.find(RealPath(v.Device));
            if (it != labels.end()) v.Label = it->second;
        }
        v.DisplayName = v.Label.empty() ? v.MountPoint : v.Label + " (" + v.MountPoint + ")";
        // Relies on FsType, Device and ReadOnly, so it must come after they are set.
        v.Type = ClassifyVolume(v);
        // A later mount on the same point hides the earlier one.
        for (auto it = volumes.begin(); it != volumes.end(); ++it)
            if (it->MountPoint == v.MountPoint) {
                // The erase invalidates the iterator, so the loop has to end here. One match is
                // all there can be, since each added volume first removed its predecessor.
                volumes.erase(it);
                break;
            }
        volumes.push_back(std::move(v));
    }
    return volumes;
}

TResult ListVolumes(std::vector<TVolume> &volumes) {
    volumes.clear();
    std::ifstream in("/proc/self/mountinfo");
    if (!in) return ResultFromErrno(errno != 0 ? errno : ENOENT);
    std::ostringstream text;
    text << in.rdbuf();
    volumes = ParseMountInfo(text.str());
    return Success();
}

bool IsUserVolume(const TVolume &volume, TMountPointKind mountPoint, const std::string &home) {
    const std::string &point = volume.MountPoint;
    if (point == "/") return true;
    if (mountPoint != TMountPointKind::Folder) return false;
    if (IsPseudo(volume.FsType)) return false;
    auto below = [&point](const std::string &folder) { return !folder.empty() && Contains(folder, point); };
    std::string homeFolder = home;
    // Contains expects a folder without a trailing slash. A home of "/" is left out of the test
    // below, as it would make every mount count as lying in the home folder.
    while (homeFolder.size() > 1 && homeFolder.back() == '/')
        homeFolder.pop_back();
    // Asked before the memory file systems because /run/media lies below /run: a tmpfs at
    // /run/media/x is kept, one at /run/lock is not.
    if (below("/media") || below("/mnt") || below("/run/media") || (homeFolder != "/" && below(homeFolder)))
        return true;
    const bool memory = volume.FsType == "tmpfs" || volume.FsType == "ramfs";
    if (memory && (below("/dev") || below("/sys") || below("/run") || below("/proc"))) return false;
    return true;
}

TResult ListUserVolumes(std::vector<TVolume> &volumes) {
    std::vector<TVolume> all;
    if (TResult r = ListVolumes(all); !r) {
        volumes.clear();
        return r;
    }
    const char *home = getenv("HOME");
    volumes.clear();
    for (TVolume &v : all) {
        struct stat st;
        // A mount point that stat cannot reach counts as Missing, which IsUserVolume turns down
        // unless it is "/".
        TMountPointKind kind = stat(v.MountPoint.c_str(), &st) != 0 ? TMountPointKind::Missing
                               : S_ISDIR(st.st_mode)                ? TMountPointKind::Folder
                                                                    : TMountPointKind::Other;
        if (IsUserVolume(v, kind, home != nullptr ? home : "")) volumes.push_back(std::move(v));
    }
    return Success();
}

TResult VolumeOfPath(const std::string &path, TVolume &volume) {
    std::vector<TVolume> volumes;
    if (TResult r = ListVolumes(volumes); !r) return r;
    // Links are followed before mount points are compared, so a link in the home folder that leads
    // to /mnt/usb gives the volume mounted there. The path itself need not exist.
    std::string real = Resolve(path);
    const TVolume *best = nullptr;
    // The longest mount point wins: /home/u/x lies in both "/" and "/home", and "/home" is taken.
    for (const auto &v : volumes)
        if (Contains(v.MountPoint, real) && (best == nullptr || v.MountPoint.size() > best->MountPoint.size()))
            best = &v;
    if (best == nullptr) return ResultFromErrno(ENOENT);
    // best points into the local list, so the volume is copied out before that list goes.
    volume = *best;
    return Success();
}

TDriveType GetDriveType(const std::string &root) {
    if (root.empty() || !FolderExists(root)) return DriveNoRootDir;
    TVolume volume;
    // DriveUnknown stands both for a mount table that could not be read and for a path that no
    // volume holds.
    return VolumeOfPath(root, volume) ? volume.Type : DriveUnknown;
}

TResult GetFreeSpace(const std::string &path, TFreeSpace &space) {
    // Reset first, so a failure leaves the default figures and not those of an earlier call.
    space = TFreeSpace();
    struct statvfs st;
    int rc;
    do {
        rc = statvfs(path.c_str(), &st);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return LastErrnoResult();
    // statvfs counts blocks in units of f_frsize; f_bsize and then 512 step in only when the value
    // before is zero.
    uint64_t unit = st.f_frsize != 0 ? st.f_frsize : st.f_bsize;
    if (unit == 0) unit = 512;
    // A unit of 4096 is reported as 8 sectors of 512 bytes, a unit below 512 as a single sector of
    // that size.
    if (unit >= 512) {
        space.BytesPerSector = 512;
        space.SectorsPerCluster = static_cast<uint32_t>(unit / 512);
    } else {
        space.BytesPerSector = static_cast<uint32_t>(unit);
        space.SectorsPerCluster = 1;
    }
    space.FreeClusters = st.f_bavail;
    space.TotalClusters = st.f_blocks;
    // Multiplied by unit in 64 bits, not by the rounded sector figures, so a unit that is no
    // multiple of 512 still gives the exact total.
    space.FreeBytes = static_cast<uint64_t>(st.f_bavail) * unit;
    space.TotalBytes = static_cast<uint64_t>(st.f_blocks) * unit;
    return Success();
}

} // namespace platform
