// vltra-cli wiping what it encrypted, where that goes wrong: killed in the middle of the passes and run again, a
// file written to while it is wiped, hard links, too little memory. The built programs, no terminal.
#include "clitest.h"

#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict inside std::string for "literal" + string (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using namespace clitest;

namespace {

class CliWipes : public ::testing::Test {
protected:
    TTemp t;
    std::string settings = t / "VLTRA.INI";
    std::string data = t / "data/";
    std::string doc = data + "doc.bin";

    void SetUp() override {
        Write(t / "pw", "secret\n");
        fs::create_directories(data);
    }
    std::vector<std::string> Args(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--settings", settings});
        args.insert(args.begin() + 3, {"--password-file", t / "pw", "--driver", Kestrel});
        return args;
    }
    TLaunch Launch(std::vector<std::string> args) const {
        return {.args = Args(std::move(args)), .outFile = t / "stdout", .errFile = t / "stderr"};
    }
    TRun RunCli(std::vector<std::string> args) const { return clitest::Run(Launch(std::move(args))); }
    // The names in the data folder.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(data))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string WorkingName() const {
        for (const std::string &n : Names())
            if (n.rfind("~!temp!~.wipe", 0) == 0) return n;
        return "";
    }
    // True once pid's wipe journal (named after its process id) says the passes have begun; false when pid ended
    // first.
    bool WaitForThePasses(pid_t pid) const {
        char prefix[64];
        snprintf(prefix, sizeof prefix, "vltra-wipe-%x-", static_cast<unsigned>(pid));
        for (int i = 0; i < 100000; ++i) {
            for (const auto &e : fs::directory_iterator(t.Path()))
                if (e.path().filename().string().rfind(prefix, 0) == 0 && Contains(Read(e.path()), "\npass "))
                    return true;
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return false;
    }
    // What an encrypted file decrypts to, through the program.
    std::string Decrypted(const std::string &vta) const {
        const std::string out = t / "decrypted/";
        fs::remove_all(out);
        fs::create_directories(out);
        if (RunCli({"decrypt", "--target", out, vta}).status != 0) return "<not decrypted>";
        return Read(out + fs::path(vta).stem().string());
    }
};

// Killed in the middle of the passes (SFS), the source is under its working name beside a good encrypted file. The
// next start finishes the wipe, so that encrypting the same name again finds nothing and leaves the encrypted file
// alone: before, the half-wiped source stood under its own name and the run again encrypted the wipe pattern over
// the only good copy.
TEST_F(CliWipes, KilledInTheMiddleOfTheWipeAndRunAgainKeepsTheEncryptedFile) {
    const std::string content = Noise(4 << 20, 5);
    Write(doc, content);
    pid_t pid = Spawn(Launch({"encrypt", "--wipe-method", "sfs", doc}));
    ASSERT_TRUE(WaitForThePasses(pid)) << Read(t / "stdout") << Read(t / "stderr");
    kill(pid, SIGSTOP);
    EXPECT_FALSE(Exists(doc)) << "no partly wiped data under the user's name";
    EXPECT_FALSE(WorkingName().empty());
    kill(pid, SIGKILL);
    Wait(pid);

    TRun again = RunCli({"encrypt", "--yes", doc});
    EXPECT_EQ(again.status, 2) << again.out << again.err;
    EXPECT_TRUE(Contains(again.err, "no such file")) << again.err;
    EXPECT_EQ(Names(), std::vector<std::string>{"doc.bin.vta"});
    EXPECT_TRUE(Decrypted(doc + ".vta") == content);
}

// The window program's start finishes a begun wipe too.
TEST_F(CliWipes, WindowProgramStartFinishesABegunWipe) {
    if (!VLTRA_GUI_BUILT) GTEST_SKIP() << "built without the window program";
    // A copy of vltra in the test folder uses the settings file there, as vltra-cli --settings does.
    const std::string vltra = t / "vltra";
    fs::copy_file(std::string(VLTRA_BIN_DIR) + "/vltra", vltra);
    Write(settings, "");
    Write(doc, Noise(4 << 20, 6));
    pid_t pid = Spawn({.args = {"--settings", settings, "wipe", "--yes", "--wipe-method", "sfs", doc},
                       .outFile = t / "stdout",
                       .errFile = t / "stderr"});
    ASSERT_TRUE(WaitForThePasses(pid)) << Read(t / "stdout") << Read(t / "stderr");
    kill(pid, SIGKILL);
    Wait(pid);
    ASSERT_FALSE(WorkingName().empty());

    pid_t window = Spawn({.program = vltra, .env = {{"QT_QPA_PLATFORM", "offscreen"}}, .outFile = t / "log"});
    for (int i = 0; i < 1000 && !Names().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(window, SIGKILL);
    Wait(window);
    EXPECT_TRUE(Names().empty());
}

// A second process writes the file while it is wiped, through a descriptor it held from the start (no lease can be
// had then) or by opening it under its working name (which breaks the lease). The file is kept with the lines
// written, the report says where, and the run ends with errors: before, "1 file encrypted" and the lines were gone.
TEST_F(CliWipes, WritesDuringTheWipeAreKeptAndReported) {
    for (bool heldFromTheStart : {true, false}) {
        SCOPED_TRACE(heldFromTheStart ? "held from the start" : "opened under the working name");
        Write(doc, Noise(4 << 20, 7));
        int held = heldFromTheStart ? open(doc.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC) : -1;
        pid_t pid = Spawn(Launch({"encrypt", "--wipe-method", "sfs", doc}));
        ASSERT_TRUE(WaitForThePasses(pid)) << Read(t / "stdout") << Read(t / "stderr");
        if (!heldFromTheStart) held = open((data + WorkingName()).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(held, 0);
        const std::string lines = "a line of the log\nanother line\n";
        EXPECT_EQ(write(held, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
        close(held);
        EXPECT_EQ(Wait(pid), 1);
        const std::string err = Read(t / "stderr");
        const std::string kept = WorkingName();
        ASSERT_FALSE(kept.empty()) << err;
        EXPECT_TRUE(Contains(err, doc + " - written to during the wipe: the file is kept as " + data + kept)) << err;
        const std::string content = Read(data + kept);
        EXPECT_EQ(content.substr(content.size() - lines.size()), lines);
        fs::remove(data + kept);
        fs::remove(doc + ".vta");
    }
}

// A source with another name outside the selection is encrypted with a note, and exit status 0; wiping it is a
// failure (exit 1). The other name keeps the data either way.
TEST_F(CliWipes, HardLinksKeepTheirData) {
    fs::create_directories(t / "backup");
    Write(data + "a.bin", "data of a");
    fs::create_hard_link(data + "a.bin", t / "backup/a.bin");
    TRun r = RunCli({"encrypt", "--wipe-method", "dod", data + "a.bin"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, data + "a.bin - success; other names of this file keep its data: not wiped")) << r.out;
    EXPECT_TRUE(Contains(r.out, "1 file encrypted (1 note above).")) << r.out;
    EXPECT_EQ(Read(t / "backup/a.bin"), "data of a");

    Write(data + "c.bin", "data of c");
    fs::create_hard_link(data + "c.bin", t / "backup/c.bin");
    r = clitest::Run({.args = {"--settings", settings, "wipe", "--yes", "--wipe-method", "simple", data + "c.bin"},
                      .outFile = t / "stdout",
                      .errFile = t / "stderr"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(Contains(r.err, data + "c.bin - other names of this file keep its data: not wiped")) << r.err;
    EXPECT_EQ(Read(t / "backup/c.bin"), "data of c");
}

// Under limits of address space from where the program cannot even be loaded up to where it runs through, it never
// dies of a signal or an uncaught bad_alloc: each file is encrypted or reported ("out of memory"), and a source is
// gone only when its encrypted file is whole. Before, a wipe's buffer that could not be had was written into
// (SIGSEGV), and a little more memory let a bad_alloc abort the program.
TEST_F(CliWipes, TooLittleMemoryNeverCrashesNorLosesData) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own memory does not fit a limit of address space";
#else
    const std::string r = Noise(1 << 20, 8), z(1 << 20, '\0');
    int outOfMemory = 0, clean = 0;
    for (int limit = 4000; limit <= 64000 && clean < 2; limit += 500) {
        SCOPED_TRACE(testing::Message() << "ulimit -v " << limit);
        Write(data + "r.bin", r);
        Write(data + "z.bin", z);
        std::vector<std::string> args =
            Args({"encrypt", "--compress", "--wipe-method", "simple", data + "r.bin", data + "z.bin"});
        const std::vector<std::string> shell = {"-c", "ulimit -v " + std::to_string(limit) + "; exec \"$0\" \"$@\"",
                                                clitest::Cli};
        args.insert(args.begin(), shell.begin(), shell.end());
        TRun run = clitest::Run({.args = args, .program = "/bin/sh", .outFile = t / "stdout", .errFile = t / "stderr"});
        if (run.status == 127) continue; // the program itself could not be loaded in so little
        const bool reported = Contains(run.out + run.err, "out of memory");
        outOfMemory += reported;
        clean += run.status == 0 && !reported;
        EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << run.out << run.err;
        for (const std::string name : {"r.bin", "z.bin"}) {
            const std::string &content = name == "r.bin" ? r : z;
            if (!Exists(data + name)) {
                EXPECT_TRUE(Decrypted(data + name + ".vta") == content) << name;
            } else {
                EXPECT_TRUE(Read(data + name) == content) << name;
            }
            fs::remove(data + name);
            fs::remove(data + name + ".vta");
        }
    }
    EXPECT_GT(outOfMemory, 0) << "no limit of the sweep made memory run out";
    EXPECT_EQ(clean, 2);
#endif
}

} // namespace
