// The question before a wipe and the report of the run tell where overwriting cannot reach: on a file system that
// copies on write (btrfs, made and loop-mounted by the test) and not on one that overwrites in place (ext4).
#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict inside std::string for "literal" + string (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "app/work.h"
#include "engine/driverfile.h"
#include "jobs/jobfixtures.h"
#include "jobs/testutil.h"
#include "platform/volumes.h"

using testutil::Exists;
using testutil::TTempDir;
using testutil::WriteFile;
using vtest::TLoopMount;

namespace {

class TOkAsker : public TJobAsker {
public:
    TAnswer Ask(const TJobQuestion &) override { return AnswerYes; }
};

} // namespace

TEST(WipeReachNotes, CopyOnWriteVolumeIsNotedInTheQuestionAndTheReport) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to loop-mount file systems";
    if (std::system("command -v mkfs.btrfs >/dev/null 2>&1") != 0) GTEST_SKIP() << "btrfs-progs is not installed";
    ASSERT_TRUE(EnsureRandomPool());
    SetDriverFolders(VLTRA_BIN_DIR, "");
    TTempDir t;
    TLoopMount btrfs(t / "btrfs.img", t / "btrfs", "btrfs", "128M");
    TLoopMount ext4(t / "ext4.img", t / "ext4", "ext4", "16M");
    if (!btrfs.Mounted() || !ext4.Mounted()) GTEST_SKIP() << "loop devices cannot be mounted here";
    const std::string mountPoint = (t / "btrfs");
    const std::string cowNote =
        "Note: " + mountPoint + " copies data on write (btrfs): wiping cannot reach earlier copies of the wiped files.";

    struct TCase {
        const char *name;
        std::string folder;
        TJobMode mode;
        int32_t method;
        bool noted;
    } cases[] = {
        {"wipe on btrfs", t / "btrfs", TJobMode::Wipe, 2, true},
        {"encryption wiping its source on btrfs", t / "btrfs", TJobMode::Encrypt, 1, true},
        {"delete only on btrfs: nothing is overwritten", t / "btrfs", TJobMode::Wipe, 0, false},
        {"wipe on ext4", t / "ext4", TJobMode::Wipe, 2, false},
    };
    for (const TCase &c : cases) {
        WriteFile(c.folder + "/one", "secret one");
        WriteFile(c.folder + "/sub/two", "secret two");
        TWorkRequest request;
        request.Mode = c.mode;
        request.Settings = DefaultTestSettings();
        request.Settings.Confirmations = true;
        request.Settings.ConfirmWiping = true;
        request.Settings.WipingMethod = c.method;
        request.Settings.WipeOriginalData = c.method != 0;
        if (c.mode == TJobMode::Encrypt) {
            request.Password = Pw("pw");
            request.DriverFile = "kestrel.zph";
        }
        // Two items on the same volume: one note.
        request.AddPaths({c.folder + "/one", c.folder + "/sub"});
        TOkAsker asker;
        TWork work(asker);
        TWorkSummary summary;
        ASSERT_EQ(work.Prepare(request, summary).Kind, TOutcomeKind::Ready) << c.name;
        TTestCallback callback;
        EXPECT_EQ(work.Run(callback).Kind, TOutcomeKind::Completed) << c.name;
        const std::vector<std::string> &report = work.Job().Messages;
        EXPECT_EQ(summary.ConfirmText.find(cowNote) != std::string::npos, c.noted) << c.name << "\n"
                                                                                   << summary.ConfirmText;
        EXPECT_EQ(std::count(report.begin(), report.end(), cowNote), c.noted ? 1 : 0) << c.name;
        // Whatever else a volume is (a loop device may sit on a solid-state drive), ext4 does not copy on write.
        for (const std::string &line : report) {
            if (line.rfind("Note: ", 0) == 0 && !c.noted) {
                EXPECT_NE(line.find("solid-state"), std::string::npos) << c.name << ": " << line;
            }
        }
        EXPECT_FALSE(Exists(c.folder + "/one")) << c.name << ": the wipe still runs";
        EXPECT_FALSE(Exists(c.folder + "/sub/two")) << c.name;
        std::filesystem::remove_all(c.folder + "/sub");
        std::filesystem::remove(c.folder + "/one.vta");
    }

    // The drives behind both loop devices made solid-state in a fake sysfs: ext4 gets the solid-state note, btrfs
    // keeps its one line. Partitions are judged by their disk; here the loop devices are whole disks.
    const std::string sysfs = t / "sysfs";
    for (const std::string &folder : {t / "btrfs", t / "ext4"}) {
        platform::TVolume volume;
        ASSERT_TRUE(platform::VolumeOfPath(folder, volume));
        struct stat st;
        ASSERT_EQ(stat(volume.Device.c_str(), &st), 0) << volume.Device;
        const std::string number = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
        testutil::WriteFile(sysfs + "/devices/virtual/block/" + number + "/queue/rotational", "0\n");
        testutil::MakeDir(sysfs + "/dev/block");
        std::filesystem::create_symlink("../../devices/virtual/block/" + number, sysfs + "/dev/block/" + number);
    }
    EXPECT_EQ(WipeReachNotes({t / "ext4/f"}, {t / "btrfs"}, sysfs),
              (std::vector<std::string>{cowNote, "Note: " + (t / "ext4") +
                                                     " is on a solid-state drive: wiping cannot reach blocks the drive "
                                                     "has moved."}));
    EXPECT_EQ(WipeReachNotes({t / "ext4/f"}, {}, t / "no-sysfs"), std::vector<std::string>{});
}
