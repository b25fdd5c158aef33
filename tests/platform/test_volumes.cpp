// Volumes: parsing the mount table, drive types, the volume of a path and free space on real mounts.
#include "platform/files.h"
#include "platform/fsops.h"
#include "platform/volumes.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>

using namespace platform;
using testutil::TScratchMount;
using testutil::TTempDir;

// The text goes straight to ParseMountInfo, so no real mount is needed. Thirteen lines go in and
// eight volumes come out: proc, sysfs and cgroup2 are dropped as pseudo file systems, the line
// that does not parse is skipped, and the tmpfs on /run/user/1000 gives way to the ramfs.
TEST(PlatformMountInfo, ParsesTypesEscapesAndLeavesOutPseudoFileSystems) {
    // The number of tags before the lone dash varies: the root line has one, the "my disk" line
    // two and the proc line none. The file system type therefore has to be found from the dash,
    // not from a fixed column. \040 is the octal escape of a space inside a mount point.
    const std::string text = "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
                             "23 1 0:22 / /sys rw - sysfs sysfs rw\n"
                             "24 1 8:1 / / rw,relatime shared:1 - ext4 /dev/vltra-none rw\n"
                             "25 24 0:30 / /mnt/my\\040disk rw master:2 shared:3 - ext4 /dev/vltra-none2 rw\n"
                             "26 24 0:31 / /run/user/1000 rw - tmpfs tmpfs rw,size=100k\n"
                             "27 24 0:32 / /srv/share rw - nfs4 server:/export rw\n"
                             "28 24 0:33 / /media/cd ro - iso9660 /dev/sr0 ro\n"
                             "29 24 0:34 /sub /mnt/bind ro,relatime - ext4 /dev/vltra-none rw\n"
                             "30 24 0:35 / /mnt/fuse rw - fuse.sshfs host: rw\n"
                             "31 24 0:36 / /dev/cg rw - cgroup2 cgroup2 rw\n"
                             "32 24 0:37 / /mnt/sb rw - ext4 /dev/vltra-none3 ro,errors=remount-ro\n"
                             "garbage line\n"
                             "33 24 0:38 / /run/user/1000 rw - ramfs ramfs rw\n";
    auto volumes = ParseMountInfo(text);
    struct TExpect {
        // Root is the mount point with a closing slash. "/" already ends in one and must not
        // become "//".
        const char *MountPoint, *Root, *FsType;
        TDriveType Type;
        // Either option list can make a volume read-only. /mnt/bind says ro before the dash and rw
        // after it, /mnt/sb the other way round, and both come out as DriveCdRom although they are
        // ext4.
        bool ReadOnly;
    } expected[] = {
        {"/", "/", "ext4", DriveFixed, false},
        {"/mnt/my disk", "/mnt/my disk/", "ext4", DriveFixed, false},
        {"/srv/share", "/srv/share/", "nfs4", DriveRemote, false},
        {"/media/cd", "/media/cd/", "iso9660", DriveCdRom, true},
        {"/mnt/bind", "/mnt/bind/", "ext4", DriveCdRom, true}, // read-only bind mount
        {"/mnt/fuse", "/mnt/fuse/", "fuse.sshfs", DriveRemote, false},
        {"/mnt/sb", "/mnt/sb/", "ext4", DriveCdRom, true},                   // read-only super block
        {"/run/user/1000", "/run/user/1000/", "ramfs", DriveRamDisk, false}, // the later mount hides the tmpfs
    };
    // Has to stop the test on a mismatch, because the loop below uses the index of one list to
    // read the other.
    ASSERT_EQ(volumes.size(), std::size(expected));
    for (size_t i = 0; i < volumes.size(); ++i) {
        SCOPED_TRACE(expected[i].MountPoint);
        EXPECT_EQ(volumes[i].MountPoint, expected[i].MountPoint);
        EXPECT_EQ(volumes[i].Root, expected[i].Root);
        EXPECT_EQ(volumes[i].FsType, expected[i].FsType);
        EXPECT_EQ(volumes[i].Type, expected[i].Type);
        EXPECT_EQ(volumes[i].ReadOnly, expected[i].ReadOnly);
        EXPECT_EQ(volumes[i].DisplayName, expected[i].MountPoint); // no labels for made-up devices
    }
    // Index 2 is /srv/share, as the dropped proc and sysfs lines take up no place. The device is
    // the field after the type.
    EXPECT_EQ(volumes[2].Device, "server:/export");
}

// Each line passes two stages: ParseMountInfo may drop it, and IsUserVolume then judges what is
// left from the mount point, the kind found there and the home folder.
TEST(PlatformMountInfo, TheBrowserListsTheVolumesAUserHas) {
    using K = TMountPointKind;
    // The type alone does not decide: a tmpfs is listed on /tmp and /mnt/ram but not on /run,
    // /dev/shm or below /sys and /proc.
    struct TCase {
        const char *Line;
        // Stands for what a stat of the mount point would find. It is passed in by hand, so none
        // of these folders has to exist on the test machine.
        K MountPoint;
        bool Listed;
    } cases[] = {
        {"1 0 0:40 / / rw - overlay overlay rw,lowerdir=/l,upperdir=/u", K::Folder, true}, // a container's root
        {"2 1 8:2 / /boot rw - ext4 /dev/vltra-none1 rw", K::Folder, true},
        {"3 1 8:17 / /media/anna/STICK rw - vfat /dev/vltra-none2 rw", K::Folder, true},
        {"4 1 8:18 / /run/media/anna/DISK rw - exfat /dev/vltra-none3 rw", K::Folder, true},
        {"5 1 0:50 / /mnt/ram rw - tmpfs tmpfs rw", K::Folder, true},
        {"6 1 0:51 / /home/anna/remote rw - fuse.sshfs host: rw", K::Folder, true},
        {"7 1 0:52 / /srv/share rw - nfs4 server:/export rw", K::Folder, true},
        {"8 1 0:53 / /tmp rw - tmpfs tmpfs rw", K::Folder, true},
        {"9 1 0:21 / /proc rw - proc proc rw", K::Folder, false},
        {"10 1 0:22 / /sys rw - sysfs sysfs rw", K::Folder, false},
        {"11 10 0:23 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw", K::Folder, false},
        {"12 10 0:24 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755", K::Folder, false},
        {"13 1 0:5 / /dev rw - devtmpfs udev rw", K::Folder, false},
        {"14 13 0:25 / /dev/pts rw - devpts devpts rw", K::Folder, false},
        {"15 13 0:26 / /dev/shm rw - tmpfs tmpfs rw", K::Folder, false},
        {"16 1 0:27 / /run rw - tmpfs tmpfs rw", K::Folder, false},
        {"17 16 0:28 / /run/user/1000 rw - tmpfs tmpfs rw", K::Folder, false},
        {"18 9 0:29 / /proc/acpi ro - tmpfs tmpfs ro", K::Folder, false},
        {"19 10 0:7 / /sys/kernel/debug rw - debugfs debugfs rw", K::Folder, false},
        {"20 10 0:12 / /sys/kernel/tracing rw - tracefs tracefs rw", K::Folder, false},
        {"21 10 0:8 / /sys/kernel/security rw - securityfs securityfs rw", K::Folder, false},
        {"22 1 0:30 / /misc rw - autofs systemd-1 rw", K::Folder, false},
        // Bind mounts of single files (a container's /etc/hosts, /proc/kcore over /dev/null) show only in the stat.
        {"23 1 254:0 /etc/hosts /etc/hosts rw - ext4 /dev/vltra-none4 rw", K::Other, false},
        {"24 9 0:5 /null /proc/kcore rw - devtmpfs udev rw", K::Other, false},
        {"25 1 254:0 /data /srv/data rw - ext4 /dev/vltra-none4 rw", K::Folder, true}, // a bind mount of a folder
        {"26 1 8:33 / /media/gone rw - ext4 /dev/vltra-none5 rw", K::Missing, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Line);
        std::vector<TVolume> volumes = ParseMountInfo(std::string(c.Line) + "\n");
        // The table keeps every mount that is not a pseudo file system, so a path still finds its volume.
        bool parsed = volumes.size() == 1;
        // The && keeps volumes[0] from being read when the parser dropped the line. Such a line
        // counts as not listed, so a false Listed does not tell which of the two stages refused
        // it.
        EXPECT_EQ(parsed && IsUserVolume(volumes[0], c.MountPoint, "/home/anna/"), c.Listed);
    }
    // "/" stays whatever the stat says.
    std::vector<TVolume> root = ParseMountInfo("1 0 0:40 / / rw - overlay overlay rw\n");
    ASSERT_EQ(root.size(), 1u);
    // The root is accepted even with the kind that hides /media/gone above, and without a home
    // folder to compare with.
    EXPECT_TRUE(IsUserVolume(root[0], K::Missing, ""));
}

// Runs on the real mount table, whose content differs between machines, so it checks rules that
// hold everywhere instead of an exact list.
TEST(PlatformVolumes, UserVolumesAreAPartOfTheWholeTable) {
    std::vector<TVolume> all, user;
    ASSERT_TRUE(ListVolumes(all));
    ASSERT_TRUE(ListUserVolumes(user));
    ASSERT_FALSE(user.empty());
    bool hasRoot = false;
    for (const TVolume &v : user) {
        hasRoot = hasRoot || v.MountPoint == "/";
        EXPECT_NE(v.MountPoint, "/dev/shm");
        // rfind with position 0 can match at the very start and nowhere else, so it returns 0
        // exactly for paths that begin with /sys/.
        EXPECT_NE(v.MountPoint.rfind("/sys/", 0), 0u) << v.MountPoint;
    }
    EXPECT_TRUE(hasRoot);
    EXPECT_LE(user.size(), all.size());
}

// Checks the live mount table, then asks for the drive type and free space of a path that exists
// and of one that does not.
TEST(PlatformVolumes, TheMachineHasARootVolume) {
    std::vector<TVolume> volumes;
    ASSERT_TRUE(ListVolumes(volumes));
    // This process's /proc is a pseudo file system: listed in the mount table, left out of the volumes.
    bool listsRoot = false;
    for (const TVolume &v : volumes) {
        listsRoot |= v.MountPoint == "/";
        EXPECT_NE(v.MountPoint, "/proc");
        EXPECT_NE(v.FsType, "proc");
        EXPECT_EQ(v.Root, v.MountPoint == "/" ? "/" : v.MountPoint + "/");
    }
    EXPECT_TRUE(listsRoot);
    TVolume root;
    ASSERT_TRUE(VolumeOfPath("/", root));
    EXPECT_EQ(root.Root, "/");
    // A missing folder has an answer of its own and does not take the type of the root volume
    // above it, whereas VolumeOfPath also accepts paths that do not exist yet.
    EXPECT_EQ(GetDriveType("/no/such/folder/"), DriveNoRootDir);
    TFreeSpace space;
    ASSERT_TRUE(GetFreeSpace("/", space));
    EXPECT_EQ(space.BytesPerSector, 512u);
    EXPECT_GE(space.SectorsPerCluster, 1u);
    // The free bytes must be a whole number of clusters, so both ways of stating the free space
    // agree.
    EXPECT_EQ(space.FreeBytes, space.FreeClusters * space.ClusterSize());
    EXPECT_EQ(GetFreeSpace("/no/such/folder", space).Class, TErrorClass::NotFound);
}

// A fresh tmpfs of known size gives exact figures to compare with, which the machine's own volumes
// cannot. The scratch mount goes away when ram leaves the scope, also after a failed ASSERT.
TEST(PlatformVolumes, MountedTmpfsIsARamDiskWithItsOwnFigures) {
    TScratchMount ram("tmpfs", "size=4m");
    if (!ram.Ok()) GTEST_SKIP() << "needs root to mount a tmpfs";
    TVolume volume;
    std::string inside = ram / "deep/not/yet/there.txt"; // the volume of a path that does not exist yet
    ASSERT_TRUE(VolumeOfPath(inside, volume));
    EXPECT_EQ(volume.MountPoint, ram.Path());
    EXPECT_EQ(volume.Root, ram.Path() + "/");
    EXPECT_EQ(volume.Type, DriveRamDisk);
    EXPECT_EQ(volume.FsType, "tmpfs");
    EXPECT_FALSE(volume.ReadOnly);
    EXPECT_EQ(GetDriveType(volume.Root), DriveRamDisk);
    // A sibling whose name only starts like the mount point is not on it.
    TVolume sibling;
    // The path shares all characters of the mount point but goes on with "x" instead of a slash,
    // so a plain prefix comparison would wrongly match it.
    ASSERT_TRUE(VolumeOfPath(ram.Path() + "x/file", sibling));
    EXPECT_NE(sibling.MountPoint, ram.Path());

    TFreeSpace space;
    ASSERT_TRUE(GetFreeSpace(volume.Root, space));
    // 4 MiB are 4194304 bytes. With clusters of 4096 bytes, that is 8 sectors of 512, this makes
    // 1024 clusters. The cluster is the tmpfs block, so the figures hold where memory pages are
    // 4096 bytes.
    EXPECT_EQ(space.TotalBytes, 4u * 1024 * 1024);
    EXPECT_EQ(space.BytesPerSector * space.SectorsPerCluster, 4096u);
    EXPECT_EQ(space.TotalClusters, 1024u);
    // Taken before the file exists. The megabyte written below fills 256 whole clusters, so the
    // free space must fall by exactly its size.
    uint64_t before = space.FreeBytes;
    TFile file;
    ASSERT_TRUE(TFile::CreateNew(ram / "fill", file));
    std::string megabyte(1024 * 1024, 'x');
    ASSERT_TRUE(file.Write(megabyte.data(), megabyte.size()));
    ASSERT_TRUE(GetFreeSpace(volume.Root, space));
    EXPECT_EQ(space.FreeBytes, before - megabyte.size());
}

TEST(PlatformVolumes, ReadOnlyBindMountCountsAsCdRom) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to bind-mount";
    TTempDir source, target;
    if (mount(source.Path().c_str(), target.Path().c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mount refused here";
    // Linux does not apply MS_RDONLY while making a plain bind mount. A second call that remounts
    // the bind sets the flag for this mount alone, and the source folder stays writable.
    bool remounted = mount(nullptr, target.Path().c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    TVolume volume;
    // Both results are collected while the mount is in place and judged after the unmount, because
    // an ASSERT or a skip returns at once and would leave the folder mounted.
    TResult r = VolumeOfPath(target.Path() + "/file", volume);
    TFile file;
    TResult write = TFile::CreateNew(target.Path() + "/file", file);
    // MNT_DETACH succeeds even while file is still open, which happens if the remount was refused
    // and the file could be created. It must come before the temporary folders are removed.
    umount2(target.Path().c_str(), MNT_DETACH);
    if (!remounted) GTEST_SKIP() << "read-only remount refused here";
    ASSERT_TRUE(r);
    EXPECT_EQ(volume.MountPoint, target.Path());
    EXPECT_TRUE(volume.ReadOnly);
    EXPECT_EQ(volume.Type, DriveCdRom);
    // Creating the file fails even for root, since a read-only mount is not a matter of
    // permissions.
    EXPECT_EQ(write.Class, TErrorClass::WriteProtected);
}
