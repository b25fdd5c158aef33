// Where a wipe cannot reach: the rotational flag of the drive behind a block device, over a fake sysfs tree laid
// out as the kernel lays it out (/sys/dev/block/MAJ:MIN links into /sys/devices, partitions below their disk), and
// the copy-on-write and solid-state facts of the volumes of this machine; and the default number of threads that
// follows from the flag.
#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/volumes.h"
#include "platform/wipereach.h"
#include "platform/workers.h"

namespace fs = std::filesystem;

namespace {

class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/vltra-sysfs-XXXXXX";
        root = mkdtemp(name);
        fs::create_directories(root + "/dev/block");
    }
    void TearDown() override { fs::remove_all(root); }
    // A device folder below /sys/devices, linked from /sys/dev/block/number; rotational "" leaves out the queue.
    void Device(const std::string &number, const std::string &folder, const std::string &rotational,
                bool partition = false) {
        const std::string dir = root + "/devices/" + folder;
        fs::create_directories(dir);
        if (partition) std::ofstream(dir + "/partition") << "1\n";
        if (!rotational.empty()) {
            fs::create_directories(dir + "/queue");
            std::ofstream(dir + "/queue/rotational") << rotational;
        }
        fs::create_symlink("../../devices/" + folder, root + "/dev/block/" + number);
    }
    std::string root;
};

} // namespace

TEST_F(FakeSysfs, RotationalFlagOfTheDriveBehindADevice) {
    Device("8:0", "pci0/ata1/block/sda", "1\n");
    Device("8:1", "pci0/ata1/block/sda/sda1", "", true);
    Device("259:0", "pci0/nvme/block/nvme0n1", "0\n");
    Device("259:1", "pci0/nvme/block/nvme0n1/nvme0n1p2", "", true);
    // A partition's own queue (some kernels show one) is not what decides: its disk does.
    Device("259:2", "pci0/nvme/block/nvme0n1/nvme0n1p3", "1\n", true);
    Device("253:0", "virtual/block/dm-0", "0\n");
    Device("7:0", "virtual/block/loop0", "1\n");
    Device("7:1", "virtual/block/loop0/loop0p1", "", true);
    Device("8:16", "pci0/ata2/block/sdb", "");
    Device("8:17", "pci0/ata2/block/sdb/sdb1", "", true);
    Device("8:32", "pci0/ata3/block/sdc", "yes\n");

    struct TCase {
        const char *name;
        unsigned major, minor;
        int rotational;
    } cases[] = {
        {"rotating disk", 8, 0, 1},
        {"partition of a rotating disk", 8, 1, 1},
        {"solid-state disk", 259, 0, 0},
        {"partition of a solid-state disk", 259, 1, 0},
        {"partition with a queue of its own", 259, 2, 0},
        {"device-mapper device", 253, 0, 0},
        {"loop device", 7, 0, 1},
        {"partition of a loop device", 7, 1, 1},
        {"disk without a queue", 8, 16, -1},
        {"partition of a disk without a queue", 8, 17, -1},
        {"flag that is not 0 or 1", 8, 32, -1},
        {"device sysfs does not list", 9, 9, -1},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(platform::BlockDeviceRotational(c.major, c.minor, root), c.rotational) << c.name;
}

// The volume of a path on this machine: its mount point and type as the mount table has them, copy on write
// exactly for the file systems that copy.
TEST(WipeReach, VolumeFactsComeFromTheMountTable) {
    platform::TVolume volume;
    ASSERT_TRUE(platform::VolumeOfPath("/tmp/", volume));
    platform::TWipeReach reach = platform::WipeReachOf("/tmp/");
    EXPECT_EQ(reach.MountPoint, volume.MountPoint);
    EXPECT_EQ(reach.FsType, volume.FsType);
    EXPECT_EQ(reach.CopyOnWrite, volume.FsType == "btrfs" || volume.FsType == "zfs" || volume.FsType == "bcachefs");
    // An empty sysfs knows no drive: no solid-state note.
    char name[] = "/tmp/vltra-sysfs-XXXXXX";
    const std::string empty = mkdtemp(name);
    EXPECT_FALSE(platform::WipeReachOf("/tmp/", empty).SolidState);
    fs::remove_all(empty);
}

// Threads for work on a drive: the processors up to 8, one where the drive reports itself rotational.
TEST_F(FakeSysfs, DefaultWorkersAreOneOnARotatingDrive) {
    Device("8:0", "pci0/ata1/block/sda", "1\n");
    Device("8:1", "pci0/ata1/block/sda/sda1", "", true);
    Device("259:0", "pci0/nvme/block/nvme0n1", "0\n");
    const int many = std::min(platform::ProcessorCount(), 8);
    EXPECT_GE(platform::ProcessorCount(), 1);
    EXPECT_EQ(platform::DefaultWorkers(makedev(8, 1), root), 1) << "a partition of a rotating disk";
    EXPECT_EQ(platform::DefaultWorkers(makedev(259, 0), root), many);
    EXPECT_EQ(platform::DefaultWorkers(makedev(0, 42), root), many) << "tmpfs and other devices without a drive";
    EXPECT_EQ(platform::DefaultWorkers(makedev(8, 16), root), many) << "a device sysfs does not know";
}
