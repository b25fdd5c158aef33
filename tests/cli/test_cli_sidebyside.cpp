// End-to-end tests of vltra-cli where runs meet other runs and other users: two programs over one folder, outputs
// that would replace the run's own files, an in-place round trip without root's capabilities, and a fill file name
// prepared by someone else.
#include "clitest.h"
#include "workfiles.h"

#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict inside std::string for "literal" + string (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <vector>

using namespace clitest;

namespace {

class CliSideBySide : public ::testing::Test {
protected:
    TTemp t;
    void SetUp() override { Write(t / "pw", "side by side\n"); }

    // vltra-cli with its own settings file (name) and the kestrel driver.
    TLaunch Cli(const std::string &settingsName, const std::string &command, std::vector<std::string> args) const {
        TLaunch launch{
            .args = {"--settings", t / settingsName, command, "--password-file", t / "pw", "--driver", Kestrel}};
        launch.args.insert(launch.args.end(), args.begin(), args.end());
        return launch;
    }
    // Standard input /dev/null, output and errors into output.
    static pid_t Start(TLaunch launch, const std::string &output) {
        launch.outFile = output;
        return Spawn(launch);
    }
    int Run(const TLaunch &launch, std::string *output = nullptr) {
        int status = Wait(Start(launch, t / "out.txt"));
        if (output) *output = Read(t / "out.txt");
        return status;
    }
};

// Two programs encrypt one folder at once, then two decrypt it at once (a file either run met locked or gone is
// the other run's: reported, left alone). Afterwards every file decrypts back to its own content and nothing else is
// left: no data lost, none mixed up, no working file taken for a source.
TEST_F(CliSideBySide, TwoProgramsOverOneFolderNeverLoseOrMixData) {
    const std::string dir = t / "shared";
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        std::map<std::string, std::string> files;
        for (int i = 0; i < 10; ++i) {
            std::string name = "f" + std::to_string(i) + ".bin";
            files[name] = Noise(150000 + 1000 * i, static_cast<unsigned>(round * 100 + i));
            Write(dir + "/" + name, files[name]);
        }
        // Working files of some other run (named fallback, and the leftover name of older versions) are not sources.
        for (const char *name : {"~!temp!~.Ab3dE6gH.$$$", "~!temp!~.$$$.Xy9zW8vU.vta"}) {
            files[name] = "someone else's working file";
            Write(dir + "/" + name, files[name]);
        }
        for (const char *command : {"encrypt", "decrypt"}) {
            const bool encrypting = std::string(command) == "encrypt";
            pid_t a = Start(Cli("a.ini", command,
                                encrypting ? std::vector<std::string>{"--wipe-method", "simple", "--no-compress", dir}
                                           : std::vector<std::string>{dir}),
                            t / "a.txt");
            pid_t b = Start(Cli("b.ini", command,
                                encrypting ? std::vector<std::string>{"--wipe-method", "delete", dir}
                                           : std::vector<std::string>{dir}),
                            t / "b.txt");
            int sa = Wait(a), sb = Wait(b);
            EXPECT_LE(sa, 1) << Read(t / "a.txt");
            EXPECT_LE(sb, 1) << Read(t / "b.txt");
        }
        // Whatever is still encrypted (once or, from the other run's output, twice) is decrypted now.
        for (int pass = 0; pass < 3; ++pass) {
            bool any = false;
            for (const auto &e : fs::directory_iterator(dir))
                any = any || (e.path().extension() == ".vta" &&
                              e.path().filename().string().rfind("~!temp!~.", 0) == std::string::npos);
            if (!any) break;
            std::string out;
            EXPECT_EQ(Run(Cli("c.ini", "decrypt", {dir}), &out), 0) << out;
        }
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names.size(), files.size());
        for (const auto &[name, content] : files)
            EXPECT_TRUE(Read(dir + "/" + name) == content) << name;
        fs::remove_all(dir);
    }
}

// With Overwrite All an output still never replaces a file of the same run: an encrypted file whose stored name is
// the run's next input, and the second of two sources of one name going to one target folder. Both fail with "file
// already exists" without a question, counted, their sources kept.
TEST_F(CliSideBySide, OutputsNeverReplaceTheRunsOwnFiles) {
    // a.vta holds a file stored as "b.vta"; b.vta is the encryption of b.
    Write(t / "make/b.vta", "A's data");
    ASSERT_EQ(Run(Cli("s.ini", "encrypt", {"--target", t / "made", "--wipe-method", "delete", t / "make/b.vta"})), 0);
    fs::create_directories(t / "w");
    fs::rename(t / "made/b.vta.vta", t / "w/a.vta");
    Write(t / "w/b", "B's data");
    ASSERT_EQ(Run(Cli("s.ini", "encrypt", {"--wipe-method", "delete", t / "w/b"})), 0);
    std::string out;
    EXPECT_EQ(Run(Cli("s.ini", "decrypt", {"--yes", "--overwrite", t / "w/a.vta", t / "w/b.vta"}), &out), 1);
    EXPECT_NE(out.find(t / "w/a.vta"), std::string::npos) << out;
    EXPECT_NE(out.find("file already exists"), std::string::npos) << out;
    EXPECT_EQ(Read(t / "w/b"), "B's data");
    EXPECT_TRUE(Exists(t / "w/a.vta"));

    Write(t / "one/a.txt", "first");
    Write(t / "two/a.txt", "second");
    EXPECT_EQ(Run(Cli("s.ini", "encrypt",
                      {"--target", t / "dest", "--yes", "--overwrite", "--remove-source", "--wipe-method", "delete",
                       t / "one", t / "two"}),
                  &out),
              1)
        << out;
    EXPECT_NE(out.find("file already exists"), std::string::npos) << out;
    ASSERT_EQ(Run(Cli("s.ini", "decrypt", {"--target", t / "back", t / "dest/a.txt.vta"})), 0);
    const std::string back = Read(t / "back/a.txt");
    EXPECT_TRUE(back == "first" || back == "second") << back;
    // The one whose output was refused is still there.
    EXPECT_EQ(Exists(t / "one/a.txt") + Exists(t / "two/a.txt"), 1);
    EXPECT_EQ(Read(Exists(t / "one/a.txt") ? t / "one/a.txt" : t / "two/a.txt"), back == "first" ? "second" : "first");
}

// An in-place round trip as a user without root's capabilities (naming the unnamed working file must work for
// everyone), with private and group-readable files: each comes back with its content and its mode.
TEST_F(CliSideBySide, InPlaceRoundTripUnprivilegedKeepsModes) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a child as nobody";
    ASSERT_EQ(chmod(t.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod((t / "pw").c_str(), 0644), 0);
    const std::string home = t / "home";
    fs::create_directories(home + "/w");
    const std::map<std::string, unsigned> modes = {{"private", 0600}, {"group", 0640}};
    for (const auto &[name, mode] : modes) {
        Write(home + "/w/" + name, "content of " + name);
        ASSERT_EQ(chmod((home + "/w/" + name).c_str(), mode), 0);
        ASSERT_EQ(chown((home + "/w/" + name).c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chown(home.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chown((home + "/w").c_str(), 65534, 65534), 0);
    auto asNobody = [&](const std::string &command) {
        TLaunch launch{.args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all",
                                "--bounding-set=-all", clitest::Cli, "--settings", home + "/VLTRA.INI", command,
                                "--password-file", t / "pw", "--driver", Kestrel},
                       .program = "/usr/bin/setpriv"};
        if (command == "encrypt") launch.args.insert(launch.args.end(), {"--wipe-method", "dod"});
        launch.args.push_back(home + "/w");
        std::string out;
        int status = Run(launch, &out);
        EXPECT_EQ(status, 0) << command << ": " << out;
    };
    asNobody("encrypt");
    for (const auto &[name, mode] : modes) {
        struct stat st;
        ASSERT_EQ(stat((home + "/w/" + name + ".vta").c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, mode) << name;
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_FALSE(Exists(home + "/w/" + name));
    }
    asNobody("decrypt");
    for (const auto &[name, mode] : modes) {
        struct stat st;
        ASSERT_EQ(stat((home + "/w/" + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, mode) << name;
        EXPECT_EQ(Read(home + "/w/" + name), "content of " + name);
    }
    EXPECT_FALSE(HoldsWorkingName(home + "/w"));
}

// "VLTRA.CLR" prepared by another user in a folder anyone may write to (not sticky), as a hard link and as a
// symbolic link to their file: free-space clearing removes the name and fills a file of its own; the victim is
// unchanged and nothing is left filling the drive.
TEST_F(CliSideBySide, PreparedFillFileNameIsNeverWrittenThrough) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a tmpfs and act as a second user";
    ASSERT_EQ(chmod(t.Path().c_str(), 0755), 0);
    const std::string disk = t / "disk";
    fs::create_directories(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=8m,mode=0777") != 0) GTEST_SKIP() << "no tmpfs here";
    const std::string victim = disk + "/victim";
    Write(victim, "the other user's file");
    ASSERT_EQ(chown(victim.c_str(), 65534, 65534), 0);
    for (bool hardLink : {true, false}) {
        SCOPED_TRACE(hardLink ? "hard link" : "symbolic link");
        const std::string planted = disk + "/VLTRA.CLR";
        if (vtest::RunUnprivileged([&] {
                return (hardLink ? link(victim.c_str(), planted.c_str()) : symlink(victim.c_str(), planted.c_str()))
                           ? 1
                           : 0;
            }) != 0) {
            ADD_FAILURE() << "could not plant the name";
            continue;
        }
        std::string out;
        EXPECT_EQ(Run({.args = {"--settings", t / "d.ini", "clear-free-space", disk}}, &out), 0) << out;
        EXPECT_EQ(Read(victim), "the other user's file");
        EXPECT_FALSE(Exists(disk + "/VLTRA.CLR"));
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(disk))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"victim"});
    }
    umount2(disk.c_str(), MNT_DETACH);
}

} // namespace
