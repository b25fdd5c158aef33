// End-to-end tests of the built vltra-cli: a settings file in a temporary folder, the kestrel driver of the build,
// no terminal (standard input is /dev/null).
#include "clitest.h"
#include "workfiles.h"

#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict inside std::string for "literal" + string (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "common/testfs.h"
#include "engine/textfuncs.h"
#include "fileproc/pathutil.h"
#include "jobs/diskclear.h"

namespace fs = std::filesystem;
using namespace clitest;

namespace {

class CliEndToEnd : public ::testing::Test {
protected:
    TTemp t;
    std::string settings = t / "VLTRA.INI";

    void SetUp() override {
        Write(t / "pw", "sec\\41ret\n");
        Write(t / "other-pw", "wrong\n");
    }
    TRun Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"--settings", settings});
        return RunRaw(args);
    }
    // Standard input /dev/null, output and errors into files in the temporary folder.
    TLaunch Launch(std::vector<std::string> args) const {
        return {.args = std::move(args), .outFile = t / "stdout", .errFile = t / "stderr"};
    }
    TRun RunRaw(std::vector<std::string> args) { return clitest::Run(Launch(std::move(args))); }
    // Runs as a user whom file modes bind (root ignores them). The program and UserKestrel() are copies in the
    // temporary folder, which that user is given, so that all is within reach wherever the build is.
    TRun RunAsUser(std::vector<std::string> args) {
        if (!Exists(t / "bin/vltra-cli")) {
            fs::create_directories(t / "bin");
            fs::copy_file(Cli, t / "bin/vltra-cli");
            fs::copy_file(Kestrel, UserKestrel());
        }
        vtest::GiveToNobody(t.Path());
        args.insert(args.begin(), {"--settings", settings});
        TLaunch launch = Launch(std::move(args));
        launch.program = t / "bin/vltra-cli";
        launch.unprivileged = true;
        return clitest::Run(launch);
    }
    std::string UserKestrel() const { return t / "bin/kestrel.zph"; }
    // Waits until path exists with at least minSize bytes, or the child has ended (false).
    // Until pid's working file in folder has reached minSize.
    bool WaitForWorkingFile(pid_t pid, const std::string &folder, int64_t minSize) {
        for (int i = 0; i < 200000; ++i) {
            if (clitest::WorkingFileSize(pid, folder) >= minSize) return true;
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }
    bool WaitForFile(pid_t pid, const std::string &path, uintmax_t minSize) {
        for (int i = 0; i < 200000; ++i) {
            std::error_code ec;
            if (fs::exists(path, ec) && fs::file_size(path, ec) >= minSize && !ec) return true;
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        return false;
    }
    // Stops the child, sends sig while it cannot run, and lets it go on: the signal is handled mid-work.
    static void SignalMidway(pid_t pid, int sig) {
        kill(pid, SIGSTOP);
        kill(pid, sig);
        kill(pid, SIGCONT);
    }
};

struct TFileFacts {
    std::string content;
    int64_t mtime100ns;
    bool readOnly;
};

TFileFacts Facts(const std::string &path) {
    struct stat st;
    lstat(path.c_str(), &st);
    return {Read(path), static_cast<int64_t>(st.st_mtim.tv_sec) * 10000000 + st.st_mtim.tv_nsec / 100,
            (st.st_mode & 0222) == 0};
}

} // namespace

TEST_F(CliEndToEnd, TreeRoundTripKeepsContentTimesAndReadOnly) {
    const std::string tree = t / "tree";
    std::map<std::string, std::string> included = {
        {"Überweisung März.txt", "Grüße aus Köln\n"},
        {"日本/файл.dat", Noise(50000, 1)},
        {"empty", ""},
        {"ro.txt", "read only\n"},
        {".hiddendir/inner.txt", "a hidden folder is still searched\n"},
        {"big.txt", std::string(200000, 'z') + "end"},
    };
    int64_t stamp = 1234567890;
    for (const auto &[rel, content] : included) {
        Write(tree + "/" + rel, content);
        struct timespec times[2] = {{stamp, 0}, {stamp, 123456700}};
        utimensat(AT_FDCWD, (tree + "/" + rel).c_str(), times, 0);
        stamp += 1000;
    }
    chmod((tree + "/ro.txt").c_str(), 0444);
    Write(tree + "/.hidden", "left out by the default exclusion mask");
    ASSERT_EQ(symlink("ro.txt", (tree + "/link").c_str()), 0);
    std::map<std::string, TFileFacts> before;
    for (const auto &kv : included)
        before[kv.first] = Facts(tree + "/" + kv.first);

    // Both runs as a user whom the read-only mode binds; the writable files beside it are the control.
    vtest::GiveToNobody(t.Path());
    ASSERT_EQ(vtest::RunUnprivileged([&] { return access((tree + "/ro.txt").c_str(), W_OK) == 0 ? 1 : 0; }), 0)
        << "the mode must refuse this user";
    TRun enc =
        RunAsUser({"encrypt", "--password-file", t / "pw", "--driver", UserKestrel(), "--compress", "--wipe-method",
                   "simple", "--store-paths", "--target", t / "enc", "--remove-source", "--log-all", tree});
    ASSERT_EQ(enc.status, 0) << enc.out << enc.err;
    for (const auto &kv : included)
        EXPECT_FALSE(Exists(tree + "/" + kv.first)) << kv.first << " was wiped";
    EXPECT_EQ(Read(tree + "/.hidden"), "left out by the default exclusion mask");
    EXPECT_TRUE(fs::is_symlink(tree + "/link"));
    EXPECT_EQ(std::distance(fs::directory_iterator(t / "enc"), fs::directory_iterator()), 6);
    struct stat encFolder {};
    lstat((t / "enc").c_str(), &encFolder);
    if (geteuid() == 0) {
        EXPECT_EQ(encFolder.st_uid, vtest::NobodyUid) << "made by the unprivileged run";
    }

    TRun dec = RunAsUser({"decrypt", "--password-file", t / "pw", "--driver", UserKestrel(), "--restore-paths",
                          "--target", t / "out", t / "enc"});
    ASSERT_EQ(dec.status, 0) << dec.out << dec.err;
    for (const auto &kv : included) {
        std::string back = t / "out/" + PathWithoutDrive(tree + "/" + kv.first);
        TFileFacts now = Facts(back);
        EXPECT_EQ(now.content, before[kv.first].content) << back;
        EXPECT_EQ(now.mtime100ns, before[kv.first].mtime100ns) << back;
        EXPECT_EQ(now.readOnly, kv.first == "ro.txt") << back;
    }
    EXPECT_NE(dec.out.find("No errors occured."), std::string::npos);
}

TEST_F(CliEndToEnd, SavedJobReplaysWithAFileAddedSince) {
    Write(t / "d/a", "first");
    TRun first = Run({"encrypt", "--password-file", t / "pw", "--driver", Kestrel, "--wipe-method", "delete",
                      "--save-job", t / "job.vtj", t / "d"});
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    ASSERT_TRUE(Exists(t / "d/a.vta"));
    Write(t / "d/b", "added later");
    TRun replay = Run({"run-job", "--password-file", t / "pw", t / "job.vtj"});
    EXPECT_EQ(replay.status, 1) << replay.out << replay.err; // a.vta was not processed: already encrypted
    EXPECT_TRUE(Exists(t / "d/b.vta"));
    EXPECT_FALSE(Exists(t / "d/b"));
    EXPECT_NE(replay.err.find(t / "d/a.vta - already encrypted"), std::string::npos) << replay.err;

    TRun back = Run({"decrypt", "--password-file", t / "pw", "--driver", Kestrel, t / "d"});
    EXPECT_EQ(back.status, 0) << back.out << back.err;
    EXPECT_EQ(Read(t / "d/b"), "added later");
    EXPECT_EQ(Read(t / "d/a"), "first");
}

TEST_F(CliEndToEnd, JobThatWipesRunsWithoutATerminalOnlyWithYes) {
    // The file asks for no question at all; without a terminal nobody could answer one anyway.
    Write(t / "victim", "only copy");
    Write(t / "wipe.vtj", "[VTAJOB_HEADER]\nMagic=14111975\nNumOfJobs=1\n[VTAJOB_SETTINGS#1]\nMode=3\n"
                          "Confirmations=0\nConfirmWiping=0\nWipingMethod=1\nSearchAttribute=0\n"
                          "[VTAJOB_FILES#1]\nNumOfFiles=1\nFile#1=" +
                              t / "victim" + "\n");
    TRun refused = Run({"run-job", t / "wipe.vtj"});
    EXPECT_EQ(refused.status, 2) << refused.out << refused.err;
    EXPECT_EQ(Read(t / "victim"), "only copy");
    EXPECT_NE(refused.err.find("give --yes"), std::string::npos) << refused.err;
    EXPECT_NE(refused.out.find("JOB FILE EXECUTION ABORTED"), std::string::npos) << refused.out;

    TRun yes = Run({"run-job", "--yes", t / "wipe.vtj"});
    EXPECT_EQ(yes.status, 0) << yes.out << yes.err;
    EXPECT_FALSE(Exists(t / "victim"));
}

// Without a terminal every command answers a question alike: No before work that removes data (nothing is removed,
// and nothing could be started: 2), whether the command is wipe or a job of a job file; and a file that was not
// processed makes the status 1 whether one job ran it or a job file did.
TEST_F(CliEndToEnd, QuestionsAndStatusesWithoutATerminalAreOneRule) {
    const std::string wipeJob = "[VTAJOB_HEADER]\nMagic=14111975\nNumOfJobs=1\n[VTAJOB_SETTINGS#1]\nMode=3\n"
                                "WipingMethod=1\nSearchAttribute=0\n[VTAJOB_FILES#1]\nNumOfFiles=1\nFile#1=" +
                                t / "victim" + "\n";
    Write(t / "wipe.vtj", wipeJob);
    Write(t / "sealed", "already");
    ASSERT_EQ(
        Run({"encrypt", "--password-file", t / "pw", "--driver", Kestrel, "--wipe-method", "delete", t / "sealed"})
            .status,
        0);
    Write(t / "encrypt.vtj", "[VTAJOB_HEADER]\nMagic=14111975\nNumOfJobs=1\n[VTAJOB_SETTINGS#1]\nMode=1\n"
                             "SkipEncryptedFiles=1\nDriverName=kestrel.zph\nSearchAttribute=0\n[VTAJOB_FILES#1]\n"
                             "NumOfFiles=1\nFile#1=" +
                                 t / "sealed.vta" + "\n");
    const struct {
        const char *name;
        std::vector<std::string> args;
        int status;
        bool victimKept;
        std::string err; // standard error holds it
    } rows[] = {
        {"wipe",
         {"wipe", "--wipe-method", "simple", t / "victim"},
         2,
         true,
         "Wipe now? - no terminal to answer: give --yes"},
        {"wipe job", {"run-job", t / "wipe.vtj"}, 2, true, "Wipe now? - no terminal to answer: give --yes"},
        {"wipe --yes", {"wipe", "--yes", "--wipe-method", "simple", t / "victim"}, 0, false, ""},
        {"encrypt over an encrypted file",
         {"encrypt", "--yes", "--password-file", t / "pw", "--driver", Kestrel, t / "sealed.vta"},
         1,
         true,
         "1 of 1 file not encrypted (1 already encrypted)"},
        {"a job encrypting it",
         {"run-job", "--yes", "--password-file", t / "pw", t / "encrypt.vtj"},
         1,
         true,
         "1 of 1 file not processed (1 already encrypted)"},
    };
    for (const auto &row : rows) {
        Write(t / "victim", "only copy");
        TRun r = Run(row.args);
        EXPECT_EQ(r.status, row.status) << row.name << "\n" << r.out << r.err;
        EXPECT_EQ(Exists(t / "victim"), row.victimKept) << row.name;
        EXPECT_NE(r.err.find(row.err), std::string::npos) << row.name << "\n" << r.err;
    }
    EXPECT_TRUE(Exists(t / "sealed.vta"));
    EXPECT_FALSE(Exists(t / "sealed.vta.vta"));
}

TEST_F(CliEndToEnd, NamesWithControlCharactersAreNeverPrintedRaw) {
    // ESC ] ... BEL sets a terminal's title; a CR LF in the name would start a line of its own.
    // U+009B is CSI, a C1 control that terminals act on.
    const std::string hostile = "e\x1b]0;pwned\x07\r\nNo errors occured.\xc2\x9b";
    Write(t / ("d/" + hostile), "payload");
    const auto raw = [](const std::string &text) {
        return std::any_of(text.begin(), text.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return (b < 0x20 && b != '\n' && b != '\r') || b == 0x7F || b >= 0x80;
        });
    };
    TRun enc = Run({"encrypt", "--password-file", t / "pw", "--driver", Kestrel, "--wipe-method", "delete", "--log-all",
                    "--report", t / "enc.txt", t / "d"});
    ASSERT_EQ(enc.status, 0) << enc.out << enc.err;
    ASSERT_TRUE(Exists(t / ("d/" + hostile + ".vta")));
    EXPECT_FALSE(raw(enc.out)) << enc.out;
    EXPECT_FALSE(raw(Read(t / "enc.txt")));
    EXPECT_NE(enc.out.find("/e\\x1B]0;pwned\\x07\\x0D\\x0ANo errors occured.\\xC2\\x9B - success"), std::string::npos)
        << enc.out;
    // Only the summary stands on a line of its own; the name's text does not.
    EXPECT_EQ(enc.out.find("\nNo errors occured."), enc.out.rfind("\nNo errors occured.")) << enc.out;

    // Decrypted, the control characters of the stored name become "_", the file is still decrypted and the report
    // says so even without --log-all.
    TRun dec = Run({"decrypt", "--password-file", t / "pw", "--driver", Kestrel, t / "d"});
    EXPECT_EQ(dec.status, 0) << dec.out << dec.err;
    const std::string cleaned = "e_]0;pwned___No errors occured.\xc2\x9b";
    EXPECT_EQ(Read(t / ("d/" + cleaned)), "payload") << dec.out;
    EXPECT_NE(dec.out.find("control characters of the stored name replaced by \"_\""), std::string::npos) << dec.out;
    EXPECT_FALSE(raw(dec.out)) << dec.out;

    // Bytes that are not UTF-8 are shown escaped too.
    Write(t / "latin\xe9", "x");
    TRun info = RunRaw({"info", t / "latin\xe9"});
    EXPECT_NE(info.out.find("/latin\\xE9: not encrypted"), std::string::npos) << info.out;
    EXPECT_FALSE(raw(info.out)) << info.out;
}

// Characters that turn the text around them are shown as the windows show them in every line that names a file
// (encrypt, info, verify, decrypt); decryption replaces the overrides and isolates in the name it creates and says
// so, and keeps the marks that right-to-left names need.
TEST_F(CliEndToEnd, NamesThatTurnTheTextAroundArePrintedAsTheWindowsShowThem) {
    const std::string rlo = "\xe2\x80\xae", rlm = "\xe2\x80\x8f";
    Write(t / ("d/invoice" + rlo + "txt.exe"), "payload");
    Write(t / ("d/shalom" + rlm + ".txt"), "marked");
    const std::string turned = t / "d/invoice<U+202E>txt.exe";
    const auto raw = [&](const std::string &text) {
        return text.find(rlo) != std::string::npos || text.find(rlm) != std::string::npos;
    };
    TRun enc = Run(
        {"encrypt", "--password-file", t / "pw", "--driver", Kestrel, "--wipe-method", "delete", "--log-all", t / "d"});
    ASSERT_EQ(enc.status, 0) << enc.out << enc.err;
    EXPECT_NE(enc.out.find(turned + " - success"), std::string::npos) << enc.out;
    EXPECT_NE(enc.out.find(t / "d/shalom<U+200F>.txt - success"), std::string::npos) << enc.out;
    const std::string sealed = t / ("d/invoice" + rlo + "txt.exe.vta");
    TRun info = Run({"info", "--password-file", t / "pw", "--driver", Kestrel, sealed});
    EXPECT_NE(info.out.find(turned + ".vta: encrypted"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("ok (invoice<U+202E>txt.exe, 7 bytes"), std::string::npos) << info.out;
    TRun verify = Run({"verify", "--password-file", t / "pw", "--driver", Kestrel, sealed});
    EXPECT_NE(verify.out.find(turned + ".vta: ok (invoice<U+202E>txt.exe"), std::string::npos) << verify.out;

    TRun dec = Run({"decrypt", "--password-file", t / "pw", "--driver", Kestrel, t / "d"});
    EXPECT_EQ(dec.status, 0) << dec.out << dec.err;
    EXPECT_EQ(Read(t / "d/invoice_txt.exe"), "payload");
    EXPECT_EQ(Read(t / ("d/shalom" + rlm + ".txt")), "marked") << "a mark stays in the name";
    EXPECT_NE(dec.out.find(turned + ".vta (invoice_txt.exe, 7 bytes) - success; direction controls of the stored "
                                    "name replaced by \"_\""),
              std::string::npos)
        << dec.out;
    for (const TRun *r : {&enc, &info, &verify, &dec})
        EXPECT_FALSE(raw(r->out + r->err)) << r->out << r->err;
}

TEST_F(CliEndToEnd, SigintDuringALargeFileStopsCleanly) {
    std::string big = t / "w/big";
    fs::create_directories(t / "w");
    {
        std::ofstream out(big, std::ios::binary);
        std::string chunk = Noise(1 << 20, 7);
        for (int i = 0; i < 64; ++i)
            out << chunk;
    }
    Write(t / "w/next", "next");
    pid_t pid = Spawn(Launch({"--settings", settings, "encrypt", "--password-file", t / "pw", "--driver", Kestrel,
                              "--wipe-method", "delete", big, t / "w/next"}));
    ASSERT_TRUE(WaitForWorkingFile(pid, t / "w", 1 << 20)) << Read(t / "stderr");
    SignalMidway(pid, SIGINT);
    int status = Wait(pid);
    ExpectStoppedCleanly(status, Read(t / "stdout") + Read(t / "stderr"), big, 64u << 20, t / "w/next", "next");
}

TEST_F(CliEndToEnd, ExitStatusesAndAnswersWithoutATerminal) {
    Write(t / "f", "plain");
    fs::create_directories(t / "empty");
    struct TCase {
        const char *name;
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {"usage", {"encrypt"}, 2},
        {"no files", {"wipe", t / "empty"}, 2},
        {"driver not loadable", {"encrypt", "--password-file", t / "pw", "--driver", t / "none.zph", t / "f"}, 2},
        {"no password", {"encrypt", "--driver", Kestrel, t / "f"}, 2},
        {"missing job file", {"run-job", t / "none.vtj"}, 2},
    };
    for (const TCase &c : cases) {
        TRun r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
    }
    EXPECT_EQ(Read(t / "f"), "plain");

    ASSERT_EQ(
        Run({"encrypt", "--password-file", t / "pw", "--driver", Kestrel, "--wipe-method", "delete", t / "f"}).status,
        0);
    TRun wrong = Run({"decrypt", "--password-file", t / "other-pw", "--driver", Kestrel, t / "f.vta"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("wrong password, keydisk or ZEPH driver"), std::string::npos) << wrong.err;

    // An existing target is kept without a terminal, and replaced with --yes.
    Write(t / "f", "existing");
    TRun kept = Run({"decrypt", "--password-file", t / "pw", "--driver", Kestrel, t / "f.vta"});
    EXPECT_EQ(kept.status, 1) << kept.out;
    EXPECT_EQ(Read(t / "f"), "existing");
    EXPECT_TRUE(Exists(t / "f.vta"));
    TRun yes = Run({"decrypt", "--password-file", t / "pw", "--driver", Kestrel, "--yes", t / "f.vta"});
    EXPECT_EQ(yes.status, 0) << yes.out << yes.err;
    EXPECT_EQ(Read(t / "f"), "plain");

    TRun info = RunRaw({"info", t / "f", t / "pw"});
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find(t / "f: not encrypted"), std::string::npos) << info.out;
}

TEST_F(CliEndToEnd, InfoReportsTheHeader) {
    Write(t / "g", std::string(1000, 'g'));
    ASSERT_EQ(
        Run({"encrypt", "--password-file", t / "pw", "--driver", Kestrel, "--wipe-method", "delete", t / "g"}).status,
        0);
    TRun info = RunRaw({"info", t / "g.vta", t / "missing"});
    EXPECT_EQ(info.status, 1) << "a file that cannot be read";
    EXPECT_NE(info.out.find(t / "g.vta: encrypted, header version 1.01, data size "), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("block size 8, IV size 8"), std::string::npos) << info.out;
}

TEST_F(CliEndToEnd, StoppedFreeSpaceFillDeletesItsFile) {
    vtest::TTmpfsMount mounted(t / "disk", "size=256m");
    if (!mounted.Mounted()) GTEST_SKIP() << mounted.Problem();
    const std::string &disk = mounted.Path();
    struct statvfs before;
    statvfs(disk.c_str(), &before);
    for (int sig : {SIGTERM, SIGINT}) {
        pid_t pid = Spawn(Launch({"--settings", settings, "clear-free-space", disk}));
        bool midway = WaitForWorkingFile(pid, disk, 1 << 20);
        if (midway) SignalMidway(pid, sig);
        int status = Wait(pid);
        EXPECT_TRUE(midway) << "the fill ended before it could be stopped";
        EXPECT_EQ(status, 130) << Read(t / "stdout") << Read(t / "stderr");
        EXPECT_FALSE(Exists(disk + "/VLTRA.CLR"));
    }
    TRun full = Run({"clear-free-space", disk});
    EXPECT_EQ(full.status, 0) << full.out << full.err;
    EXPECT_NE(full.out.find("Finished."), std::string::npos);
    struct statvfs after;
    statvfs(disk.c_str(), &after);
    EXPECT_EQ(after.f_bavail, before.f_bavail);
}

// The fill reaches the last byte of a small disk, also when less than one block is free: the tail is written in
// smaller pieces, and the count says all of it.
TEST_F(CliEndToEnd, FreeSpaceFillReachesTheLastByte) {
    for (uint64_t leave : {uint64_t(0), uint64_t(4096)}) {
        vtest::TTmpfsMount mounted(t / "small", "size=4m");
        if (!mounted.Mounted()) GTEST_SKIP() << mounted.Problem();
        struct statvfs before;
        statvfs(mounted.Path().c_str(), &before);
        const uint64_t free = uint64_t(before.f_bavail) * before.f_frsize;
        // A file that leaves free either a part of a block (the size of a small file less) or just 4 KiB.
        Write(mounted / "kept", std::string(leave ? free - leave : 100000, 'k'));
        statvfs(mounted.Path().c_str(), &before);
        const uint64_t left = uint64_t(before.f_bavail) * before.f_frsize;
        ASSERT_NE(left % DiskClearBlockSize, 0u);
        const std::string count = FormatThousands(SizeToFixed(left));
        TRun full = Run({"clear-free-space", mounted.Path()});
        EXPECT_EQ(full.status, 0) << full.out << full.err;
        EXPECT_NE(full.out.find(count + " of " + count + " bytes written.\nFinished.\n"), std::string::npos)
            << full.out;
        EXPECT_EQ(full.out.find("could not be reached"), std::string::npos) << full.out;
        EXPECT_FALSE(Exists(mounted / "VLTRA.CLR"));
    }
}

// A bare driver name is found in the program folder, then the installed driver folder, never in the working folder:
// a library planted there under the name is never loaded. A name with a slash is a path.
TEST_F(CliEndToEnd, BareDriverNamesNeverLoadFromTheWorkingFolder) {
    const std::string work = t / "work";
    fs::create_directories(work);
    fs::copy_file(VLTRA_PLANTED, work + "/evil.zph");
    fs::copy_file(VLTRA_PLANTED, work + "/kestrel.zph");
    const std::string marker = t / "loaded";
    Write(work + "/f", "plain");
    auto runIn = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"--settings", settings});
        return clitest::Run({.args = std::move(args),
                             .workDir = work,
                             .env = {{"VLTRA_PLANTED_MARKER", marker}},
                             .outFile = t / "stdout"})
            .status;
    };
    struct TCase {
        const char *driver;
        int status;
    } cases[] = {
        {"evil.zph", 2},    // in neither folder: not found, and the working folder's file stays unloaded
        {"kestrel.zph", 0}, // the program folder's driver, not the planted one
    };
    for (const TCase &c : cases) {
        EXPECT_EQ(runIn({"encrypt", "--password-file", t / "pw", "--driver", c.driver, "--wipe-method", "delete", "f"}),
                  c.status)
            << c.driver << ": " << Read(t / "stdout");
        EXPECT_FALSE(Exists(marker)) << c.driver;
    }
    EXPECT_TRUE(Exists(work + "/f.vta"));
    // With a slash the user names the file: it is loaded (and, being no driver, refused).
    EXPECT_EQ(runIn({"decrypt", "--password-file", t / "pw", "--driver", "./evil.zph", "f.vta"}), 2);
    EXPECT_TRUE(Exists(marker));
}

// Encrypting with kestrel (about 21 bits of key) prints one warning line, however many files the run has; reading
// old files with it, what it is kept for, prints none, nor does encrypting with another driver.
TEST_F(CliEndToEnd, EncryptingWithKestrelWarnsOnce) {
    const std::string warning =
        "vltra-cli: kestrel protects with about 21 bits of key: use it only to read old files\n";
    const auto count = [&](const std::string &text) {
        size_t n = 0;
        for (size_t at = text.find(warning); at != std::string::npos; at = text.find(warning, at + 1))
            ++n;
        return n;
    };
    Write(t / "f", "first");
    Write(t / "g", "second");
    TRun enc = RunRaw({"encrypt", "--password-file", t / "pw", "--driver", "kestrel", t / "f", t / "g"});
    ASSERT_EQ(enc.status, 0) << Read(t / "stdout") << Read(t / "stderr");
    EXPECT_EQ(count(Read(t / "stderr")), 1u) << Read(t / "stderr");
    TRun dec = RunRaw({"decrypt", "--password-file", t / "pw", "--driver", "kestrel", t / "f.vta", t / "g.vta"});
    ASSERT_EQ(dec.status, 0) << Read(t / "stdout") << Read(t / "stderr");
    EXPECT_EQ(count(Read(t / "stderr")), 0u) << Read(t / "stderr");
    EXPECT_EQ(Read(t / "f"), "first");
    if (!Exists(std::string(VLTRA_BIN_DIR) + "/heron.zph")) return;
    TRun other = RunRaw({"encrypt", "--password-file", t / "pw", "--driver", "heron", t / "f"});
    ASSERT_EQ(other.status, 0) << Read(t / "stdout") << Read(t / "stderr");
    EXPECT_EQ(count(Read(t / "stderr")), 0u) << Read(t / "stderr");
}
