// vltra-cli tells what happened: a full disk without a terminal, a named file that cannot be read, a named file
// that is not encrypted, a source too large for the format. The built program, no terminal (standard input is
// /dev/null).
#include "clitest.h"
#include "common/testfs.h"

#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict inside std::string for "literal" + string (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>

namespace fs = std::filesystem;
using namespace clitest;

namespace {

// The last non-empty line of text.
std::string LastLine(const std::string &text) {
    size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos) return "";
    size_t start = text.rfind('\n', end);
    return text.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}

// A sparse file of size bytes: costs no disk.
void Sparse(const std::string &path, uint64_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    close(fd);
}

class CliHonest : public ::testing::Test {
protected:
    TTemp t;
    void SetUp() override { Write(t / "pw", "secret\n"); }
    // Standard input /dev/null; output and errors are collected through files.
    TRun Execute(TLaunch launch) {
        launch.outFile = t / "stdout";
        launch.errFile = t / "stderr";
        return clitest::Run(launch);
    }
    TRun Cli(const std::vector<std::string> &args) {
        std::vector<std::string> all = {"--settings", t / "VLTRA.INI"};
        all.insert(all.end(), args.begin(), args.end());
        return Execute({.args = all});
    }
    std::vector<std::string> Encrypt() { return {"encrypt", "--password-file", t / "pw", "--driver", Kestrel}; }
    std::vector<std::string> Decrypt() { return {"decrypt", "--password-file", t / "pw", "--driver", Kestrel}; }
};

} // namespace

// A full disk without a terminal: nobody can answer "Do you want to continue?", so the run stops there, and says
// why; it is a failure (1), not a stop by the user (130). A source too large for the format is refused before a byte
// is written: onto the same small disk it would otherwise end as "disk full".
TEST_F(CliHonest, FullDiskWithoutATerminalStopsTheRunAndSaysSo) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs";
    const std::string disk = t / "disk";
    fs::create_directories(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "tmpfs cannot be mounted here";
    struct TUnmount {
        std::string path;
        ~TUnmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};

    const std::string big = Noise(3 << 20, 1);
    Write(t / "big", big);
    Write(t / "small", "fits easily");
    std::vector<std::string> args = Encrypt();
    args.insert(args.end(), {"--no-compress", "--target", disk, t / "big", t / "small"});
    TRun r = Cli(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, t / "big - disk full")) << r.err;
    EXPECT_TRUE(Contains(r.out, "Operation stopped: disk full.")) << r.out;
    EXPECT_FALSE(Contains(r.out, "terminated by user")) << r.out;
    EXPECT_FALSE(Exists(disk + "/small.vta")) << "the run stops at the full disk";
    EXPECT_EQ(Read(t / "big"), big);
    EXPECT_TRUE(fs::is_empty(disk)) << "nothing partial is left on the full disk";

    Sparse(t / "huge", (uint64_t(1) << 32) - 1);
    std::vector<std::string> huge = Encrypt();
    huge.insert(huge.end(), {"--no-compress", "--target", disk, t / "huge"});
    TRun refused = Cli(huge);
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_TRUE(Contains(refused.err, t / "huge - no 64bit files supported")) << refused.err;
    EXPECT_TRUE(fs::is_empty(disk));
}

// Results that must not say the opposite of what happened.
TEST_F(CliHonest, NamedFilesThatAreNotProcessedAreFailures) {
    Write(t / "plain.vta", "not an encrypted file at all, only text that happens to be long enough");
    Write(t / "folder/also-plain.vta", "found by the search, not named");
    Write(t / "real", std::string(5000, 'r'));
    {
        std::vector<std::string> args = Encrypt();
        args.insert(args.end(), {"--wipe-method", "delete", t / "real"});
        ASSERT_EQ(Cli(args).status, 0);
        std::string whole = Read(t / "real.vta");
        Write(t / "cut.vta", whole.substr(0, 20));
        fs::rename(t / "real.vta", t / "real.keep");
    }
    const uint64_t limit = uint64_t(1) << 32;
    Sparse(t / "huge", limit - 1);
    // One byte more than the format holds under the name "edge": 29 + 2 x 4 + size + 4 = 2^32.
    Sparse(t / "edge", limit - 29 - 8 - 4);

    struct TCase {
        const char *name;
        bool decrypt;
        std::vector<std::string> args;
        int status;
        std::string line;     // a report line (a failed file's line goes to standard error)
        std::string lastLine; // the last line of the report on standard output: the job's own count
    } cases[] = {
        {"named file not encrypted",
         true,
         {t / "plain.vta"},
         1,
         t / "plain.vta - file is not encrypted",
         "1 file skipped: not encrypted"},
        {"named file truncated",
         true,
         {t / "cut.vta"},
         1,
         t / "cut.vta - file is not encrypted",
         "1 file skipped: not encrypted"},
        // Not named, but not processed either: the command says so (the job's count stays 0).
        {"not encrypted, found in a folder", true, {t / "folder"}, 1, "", "1 file skipped: not encrypted"},
        {"4 GiB - 1, stored",
         false,
         {"--no-compress", t / "huge"},
         1,
         t / "huge - no 64bit files supported",
         "1 ERRORS OCCURED."},
        {"4 GiB - 1, compressed",
         false,
         {"--compress", t / "huge"},
         1,
         t / "huge (0%) - no 64bit files supported",
         "1 ERRORS OCCURED."},
        {"one byte past the limit with its name and CRC",
         false,
         {"--no-compress", t / "edge"},
         1,
         t / "edge - no 64bit files supported",
         "1 ERRORS OCCURED."},
    };
    for (const TCase &c : cases) {
        std::vector<std::string> args = c.decrypt ? Decrypt() : Encrypt();
        args.insert(args.end(), c.args.begin(), c.args.end());
        TRun r = Cli(args);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
        if (!c.line.empty()) {
            EXPECT_TRUE(Contains(r.out + r.err, c.line)) << c.name << "\n" << r.out << r.err;
        }
        EXPECT_EQ(LastLine(r.out), c.lastLine) << c.name << "\n" << r.out;
        // The command's own last line says plainly that a named file was not processed.
        EXPECT_EQ(Contains(r.err, " not "), c.status != 0) << c.name << "\n" << r.err;
    }
    EXPECT_EQ(fs::file_size(t / "huge"), limit - 1);
    EXPECT_FALSE(Exists(t / "huge.vta"));
    EXPECT_FALSE(Exists(t / "edge.vta"));

    // The job's own report keeps its count: only the command's status and last line count the named file.
    std::vector<std::string> args = Decrypt();
    args.insert(args.end(), {"--report", t / "report.txt", t / "plain.vta"});
    ASSERT_EQ(Cli(args).status, 1);
    EXPECT_EQ(LastLine(Read(t / "report.txt")), "1 file skipped: not encrypted");
    EXPECT_TRUE(Contains(Read(t / "report.txt"), "\r\nNo errors occured.\r\n1 file skipped: not encrypted\r\n"));
}

// A file named beside a readable one that the user may not read is reported and counted, not skipped in silence.
TEST_F(CliHonest, NamedUnreadableFileIsAnAccessDeniedError) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as nobody";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    ASSERT_EQ(chmod(t.Path().c_str(), 0777), 0);
    ASSERT_EQ(chmod((t / "pw").c_str(), 0644), 0);
    Write(t / "mine", "readable");
    Write(t / "secret", "root's");
    ASSERT_EQ(chown((t / "mine").c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod((t / "secret").c_str(), 0600), 0);
    TRun r = Execute({.args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all", clitest::Cli,
                               "--settings", t / "VLTRA.INI", "encrypt", "--password-file", t / "pw", "--driver",
                               Kestrel, "--wipe-method", "delete", t / "mine", t / "secret"},
                      .program = "/usr/bin/setpriv"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, t / "secret - access denied")) << r.err;
    EXPECT_EQ(LastLine(r.out), "1 ERRORS OCCURED.") << r.out;
    EXPECT_TRUE(Exists(t / "mine.vta"));
    EXPECT_EQ(Read(t / "secret"), "root's");
}

// A file that is not processed says why in the words of its cause: descriptors that ran out, another run's lock, a
// name that cannot take ".vta". Each is a counted failure and leaves the file as it was.
TEST_F(CliHonest, FailuresNameTheirCause) {
    Write(t / "few/a", "a");
    Write(t / "few/b", "b");
    Write(t / "locked", "locked");
    const std::string longName = t / std::string(252, 'n');
    Write(longName, "long");
    struct TCase {
        const char *name;
        std::string program; // runs vltra-cli, or "" for vltra-cli itself
        std::vector<std::string> before;
        std::string path;
        std::string line;
    } cases[] = {
        {"descriptors run out", "/usr/bin/prlimit", {"--nofile=6"}, t / "few", t / "few/a - too many open files"},
        {"locked by another run",
         "/usr/bin/flock",
         {"-o", t / "locked"},
         t / "locked",
         t / "locked - in use by another run"},
        {"no room for the extension", "", {}, longName, longName + " - file name too long"},
    };
    for (const TCase &c : cases) {
        if (!c.program.empty() && access(c.program.c_str(), X_OK) != 0) {
            ADD_FAILURE() << c.program << " is missing (util-linux)";
            continue;
        }
#ifdef __SANITIZE_ADDRESS__
        // The sanitizers' own checks need descriptors: out of them, they report errors of their own.
        if (c.program == "/usr/bin/prlimit") {
            std::cout << "[   NOTE   ] " << c.name << ": left out in a sanitizer build" << std::endl;
            continue;
        }
#endif
        std::vector<std::string> args = c.before;
        if (!c.program.empty()) args.push_back(clitest::Cli);
        args.insert(args.end(), {"--settings", t / "VLTRA.INI"});
        std::vector<std::string> encrypt = Encrypt();
        args.insert(args.end(), encrypt.begin(), encrypt.end());
        args.insert(args.end(), {"--wipe-method", "delete", c.path});
        TRun r = Execute({.args = args, .program = c.program.empty() ? clitest::Cli : c.program});
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out << r.err;
        EXPECT_TRUE(Contains(r.err, c.line)) << c.name << "\n" << r.err;
        EXPECT_TRUE(Contains(r.out, " ERRORS OCCURED.")) << c.name << "\n" << r.out;
    }
    EXPECT_EQ(Read(t / "few/a"), "a");
    EXPECT_EQ(Read(t / "locked"), "locked");
    EXPECT_EQ(Read(longName), "long");
    EXPECT_FALSE(Exists(t / "locked.vta"));
}

// One folder the user may not read no longer makes the whole selection "No files found": the rest is encrypted, the
// folder is a report line and an error.
TEST_F(CliHonest, UnreadableFolderIsReportedAndTheRestProcessed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as nobody";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
    Write(t / "tree/top.txt", "top");
    Write(t / "tree/ok/b.txt", "b");
    Write(t / "tree/locked/c.txt", "c");
    vtest::GiveToNobody(t.Path());
    ASSERT_EQ(chmod(t.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod((t / "tree/locked").c_str(), 0), 0);
    TRun r = Execute({.args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=-all", clitest::Cli,
                               "--settings", t / "VLTRA.INI", "encrypt", "--password-file", t / "pw", "--driver",
                               Kestrel, "--wipe-method", "delete", t / "tree"},
                      .program = "/usr/bin/setpriv"});
    chmod((t / "tree/locked").c_str(), 0755);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, t / "tree/locked/ - folder could not be read: access denied")) << r.err;
    EXPECT_TRUE(Contains(r.out, "1 ERRORS OCCURED.")) << r.out;
    EXPECT_TRUE(Contains(r.err, "vltra-cli: 2 files encrypted, 1 folder could not be read.")) << r.err;
    EXPECT_TRUE(Exists(t / "tree/top.txt.vta"));
    EXPECT_TRUE(Exists(t / "tree/ok/b.txt.vta"));
    EXPECT_EQ(Read(t / "tree/locked/c.txt"), "c");
}

// A file system that turned read-only fails every file: after ten errors nobody is there to answer "Continue
// anyway?", and the run stops on its own, says so and fails (1), rather than being reported as the user's stop (130).
TEST_F(CliHonest, ErrorLimitStopsTheRunAndSaysSo) {
    vtest::TTmpfsMount disk(t / "disk", "size=1m");
    if (!disk.Mounted()) GTEST_SKIP() << disk.Problem();
    for (int i = 0; i < 12; ++i)
        Write(disk / ("f" + std::to_string(i)), "data");
    ASSERT_TRUE(disk.Remount(MS_RDONLY));
    std::vector<std::string> args = Encrypt();
    args.insert(args.end(), {"--wipe-method", "delete", disk.Path()});
    TRun r = Cli(args);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "Operation stopped: too many errors.")) << r.out;
    EXPECT_FALSE(Contains(r.out, "terminated by user")) << r.out;
    EXPECT_FALSE(Contains(r.err, "stopped by the user")) << r.err;
    EXPECT_TRUE(Contains(r.out, "11 ERRORS OCCURED.")) << r.out;
    EXPECT_TRUE(Contains(r.err, "vltra-cli: 12 of 12 files not encrypted (11 failed, 1 not reached)")) << r.err;
}

// An immutable or append-only source cannot be removed after its ".vta" was written: the file counts as encrypted,
// with the removal as its error, and the last line says so; both files are kept and the ".vta" reads back.
TEST_F(CliHonest, SourceThatCannotBeRemovedCountsAsEncryptedAndIsKept) {
    vtest::TLoopMount ext4(t / "ext4.img", t / "ext4", "ext4", "16M");
    if (!ext4.Mounted()) GTEST_SKIP() << "needs root and a loop device to mount ext4";
    if (access("/usr/bin/chattr", X_OK) != 0) GTEST_SKIP() << "chattr is not installed (e2fsprogs)";
    for (const char *flag : {"+i", "+a"}) {
        const std::string file = ext4 / (std::string("kept") + flag[1]);
        Write(file, "only copy");
        ASSERT_EQ(std::system(("chattr " + std::string(flag) + " '" + file + "'").c_str()), 0);
        std::vector<std::string> args = Encrypt();
        args.insert(args.end(), {"--wipe-method", "delete", file});
        TRun r = Cli(args);
        EXPECT_EQ(std::system(("chattr -ia '" + file + "'").c_str()), 0);
        EXPECT_EQ(r.status, 1) << flag << "\n" << r.out << r.err;
        EXPECT_TRUE(Contains(r.err, file + " - removing failed; encrypted to " + fs::path(file).filename().string() +
                                        ".vta, the source is kept"))
            << flag << "\n"
            << r.err;
        EXPECT_TRUE(Contains(r.err, "vltra-cli: 1 file encrypted, 1 source not removed.")) << flag << "\n" << r.err;
        EXPECT_FALSE(Contains(r.err, "not encrypted")) << flag << "\n" << r.err;
        EXPECT_EQ(Read(file), "only copy");
        std::vector<std::string> verify = {"verify", "--password-file", t / "pw", "--driver", Kestrel, file + ".vta"};
        EXPECT_EQ(Cli(verify).status, 0) << flag;
    }
}
