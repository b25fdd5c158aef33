// End-to-end tests of the built vltra-cli on a pseudo-terminal: the program runs as in a terminal window (standard
// input, output and error on the terminal, the program its session leader and foreground group), and the test reads
// what it prints and types the answers as a user would, Enter being a carriage return.
#include "clitest.h"
#include "workfiles.h"

#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict inside std::string for "literal" + string (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using namespace clitest;

namespace {

// Generous: a loaded two-core machine running the sanitizer build.
constexpr auto Timeout = std::chrono::seconds(120);

// Counts matches that do not overlap: each search resumes behind the last match, so "aa" is found
// once in "aaa". part must not be empty, or the search would stay at the same position forever.
size_t Count(const std::string &text, const std::string &part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// vltra-cli running on a new pseudo-terminal.
class TTerminalRun {
public:
    // stderrFile, when given, takes standard error instead of the terminal.
    explicit TTerminalRun(const std::vector<std::string> &args, const std::string &stderrFile = "") {
        // The -1 defaults of the members are in place before this body runs; the call receives
        // master_ to fill in, and Started() looks at both values afterwards.
        pid_ = SpawnOnTerminal({.args = args, .errFile = stderrFile}, master_);
    }
    // Cleans up after a test that left early through a failed ASSERT. SIGKILL also ends a program
    // that a test has left stopped, and the wait keeps it from staying behind as a zombie. After
    // Finish the pid is no longer ours and may belong to another process, hence the check of
    // reaped_.
    ~TTerminalRun() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    bool Started() const { return pid_ > 0 && master_ >= 0; }
    pid_t Pid() const { return pid_; }
    int Master() const { return master_; }

    // Waits until text appears after what earlier waits found; false when the output ended or the time ran out.
    bool Expect(const std::string &text) {
        // One deadline covers the whole call, so output that trickles in without the text does not
        // extend the wait.
        auto deadline = std::chrono::steady_clock::now() + Timeout;
        for (;;) {
            // Searches everything since the last match again, not just the newest bytes, because a
            // text may arrive split: "Pass" from one read and "word: " from the next still match.
            size_t at = output_.find(text, mark_);
            if (at != std::string::npos) {
                // Moving the mark behind the match makes a repeated prompt count once: a second
                // wait for "Password: " needs a second prompt, not the one already answered.
                mark_ = at + text.size();
                return true;
            }
            // Tested after the search, so a text that came with the last output before the end is
            // still found.
            if (ended_ || !ReadSome(deadline)) return false;
        }
    }
    // Types keys on the terminal.
    void Type(const std::string &keys) {
        size_t done = 0;
        while (done < keys.size()) {
            // A terminal may accept fewer bytes than offered, so the rest is sent in further
            // rounds. Any error but an interruption gives up silently; the caller notices it by a
            // later Expect or by the exit status.
            ssize_t n = write(master_, keys.data() + done, keys.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    // Reads the output to its end and waits for the program: its exit status, 128 + the signal when it was killed
    // (the time running out kills it).
    int Finish() {
        // The output is drained before the wait because a program blocked on a full terminal
        // buffer would never exit. Output() is complete only after this has seen the end.
        auto deadline = std::chrono::steady_clock::now() + Timeout;
        while (!ended_ && ReadSome(deadline)) {
        }
        // Without the kill, a program that hangs or still waits for an answer would block the Wait
        // below for good.
        if (!ended_) kill(pid_, SIGKILL);
        // From here on the destructor leaves the pid alone. Finish can therefore be called once
        // per run.
        reaped_ = true;
        return Wait(pid_);
    }
    // The terminal's modes as the program left them.
    bool EchoesLines() const {
        // Asked through the master side, which stays open after the program has ended, so the
        // modes can still be read after Finish. Both flags must be set: ECHO shows what is typed,
        // ICANON collects it into lines.
        struct termios mode;
        return tcgetattr(master_, &mode) == 0 && (mode.c_lflag & ECHO) && (mode.c_lflag & ICANON);
    }
    // Everything the terminal showed so far (the terminal turns each line end into "\r\n").
    const std::string &Output() const { return output_; }

private:
    // Makes one step of progress: true when output was added or the end was seen, false when the
    // time ran out or poll failed. As the end also gives true, callers have to look at ended_
    // themselves.
    bool ReadSome(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            // Computed anew in each round, so a poll interrupted by a signal resumes with the time
            // that remains. Fractions are cut off: less than one millisecond left counts as time
            // up.
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            struct pollfd p = {master_, POLLIN, 0};
            int r = poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) return false;
            char buf[4096];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            // The last end of the terminal closed (EIO): the program has ended.
            if (n <= 0)
                ended_ = true;
            else
                output_.append(buf, static_cast<size_t>(n));
            return true;
        }
    }

    pid_t pid_ = -1;
    int master_ = -1;
    // Two separate facts: ended_ says that the terminal delivered its last output, reaped_ that
    // Finish has taken over waiting for the process.
    bool reaped_ = false, ended_ = false;
    std::string output_;
    size_t mark_ = 0;
};

// One exchange with the program: wait for a text, then type keys (none when empty).
struct TStep {
    std::string expect, type;
};

class CliTerminal : public ::testing::Test {
protected:
    // Must stay declared before settings, whose initializer takes its path from this folder.
    TTemp t;
    std::string settings = t / "VLTRA.INI";

    // The same password as the one typed in PasswordsAreTypedWithoutEcho, so a file encrypted with
    // this password file can be decrypted there by typing.
    void SetUp() override { Write(t / "pw", "Tty-Secret-7\n"); }

    std::vector<std::string> Args(std::vector<std::string> args) const {
        args.insert(args.begin(), {"--settings", settings});
        return args;
    }
    // The settings option goes before the command and the driver after it; rest holds the
    // remaining options followed by the files.
    std::vector<std::string> Crypt(const std::string &command, std::vector<std::string> rest) const {
        std::vector<std::string> args = {"--settings", settings, command, "--driver", Kestrel};
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }
    // Runs without typing anything; the status, and the output in out.
    int RunQuiet(const std::vector<std::string> &args, std::string *out = nullptr) {
        // A program that asks something here gets no answer: it is killed when the time runs out,
        // and the status is then 137 (128 + 9).
        TTerminalRun run(args);
        int status = run.Finish();
        if (out) *out = run.Output();
        return status;
    }
    // Encrypts a file with the password file, leaving only the encrypted file.
    void EncryptWithPasswordFile(const std::string &file) {
        std::string out;
        // A failed ASSERT returns from this helper alone; the calling test goes on and fails at
        // its own checks.
        ASSERT_EQ(RunQuiet(Crypt("encrypt", {"--password-file", t / "pw", "--wipe-method", "delete", file}), &out), 0)
            << out;
        ASSERT_TRUE(Exists(file + ".vta")) << out;
    }
    // The content of an encrypted file decrypted with the password in passwordText into a fresh folder, or "(failed)".
    std::string DecryptedWith(const std::string &file, const std::string &passwordText, const std::string &into) {
        // Kept apart from the file pw, which later runs still need with its own content.
        Write(t / "check-pw", passwordText + "\n");
        std::string out;
        if (RunQuiet(Crypt("decrypt", {"--password-file", t / "check-pw", "--target", into, file}), &out) != 0)
            return "(failed)";
        // Only the last extension is dropped: the result of doc.txt.vta is read from doc.txt in
        // the target folder.
        return Read(into + "/" + fs::path(file).stem().string());
    }
};

TEST_F(CliTerminal, PasswordsAreTypedWithoutEcho) {
    const std::string secret = "Tty-Secret-7";
    // The escape case types Tty\41x first and TtyAx second: \41 is the hexadecimal code of A, so
    // both entries count as equal and the file opens with TtyAx. Status 130 is 128 + 2, the number
    // of SIGINT.
    struct TCase {
        const char *name;
        const char *command;
        std::vector<TStep> steps;
        int status;
        const char *key; // the password the output opens with; none when nothing may be written
    } cases[] = {
        {"encrypt: typed twice",
         "encrypt",
         {{"Password: ", secret + "\r"}, {"Enter the password a second time: ", secret + "\r"}},
         0,
         "Tty-Secret-7"},
        {"encrypt: the second entry differs, asked again",
         "encrypt",
         {{"Password: ", "first-try\r"},
          {"Enter the password a second time: ", "first-trx\r"},
          {"Passwords are not equal.", ""},
          {"Password: ", secret + "\r"},
          {"Enter the password a second time: ", secret + "\r"}},
         0,
         "Tty-Secret-7"},
        {"encrypt: an empty entry, then escapes parsed as in a password box",
         "encrypt",
         {{"Password: ", "\r"},
          {"No password is given.", ""},
          {"Password: ", "Tty\\41x\r"},
          {"Enter the password a second time: ", "TtyAx\r"}},
         0,
         "TtyAx"},
        {"encrypt: end of input at the prompt", "encrypt", {{"Password: ", "\x04"}}, 2, nullptr},
        {"encrypt: Ctrl-C at the prompt", "encrypt", {{"Password: ", "\x03"}}, 130, nullptr},
        {"encrypt: Ctrl-C at the second entry",
         "encrypt",
         {{"Password: ", secret + "\r"}, {"Enter the password a second time: ", "\x03"}},
         130,
         nullptr},
        {"decrypt: typed once", "decrypt", {{"Password: ", secret + "\r"}}, 0, nullptr},
    };
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = t / ("case" + std::to_string(n++));
        const std::string plain = dir + "/doc.txt";
        Write(plain, "the only copy\n");
        const bool decrypting = std::string(c.command) == "decrypt";
        if (decrypting) {
            EncryptWithPasswordFile(plain);
            // With the plain file gone, the content read at the end can only come from the
            // decryption, and no overwrite question gets in the way of the password prompt.
            ASSERT_FALSE(Exists(plain));
        }
        const std::string source = decrypting ? plain + ".vta" : plain;
        TTerminalRun run(decrypting ? Crypt("decrypt", {source})
                                    : Crypt("encrypt", {"--wipe-method", "delete", source}));
        ASSERT_TRUE(run.Started());
        for (const TStep &step : c.steps) {
            // Has to be an ASSERT: without the prompt, the following keys would answer the wrong
            // question. The destructor then ends the program.
            ASSERT_TRUE(run.Expect(step.expect)) << "waiting for \"" << step.expect << "\"\n" << run.Output();
            run.Type(step.type);
        }
        EXPECT_EQ(run.Finish(), c.status) << run.Output();
        EXPECT_TRUE(run.EchoesLines()) << "the terminal was left without echo";
        for (const TStep &step : c.steps) {
            // The part before Enter. Entries of one character or none are skipped below: "\r"
            // leaves an empty text, which would be found in any output, and "\x03" is a control
            // key and no password.
            std::string typed = step.type.substr(0, step.type.find('\r'));
            if (typed.size() > 1) {
                EXPECT_EQ(run.Output().find(typed), std::string::npos) << typed << " was shown";
            }
        }
        if (decrypting) {
            EXPECT_EQ(Count(run.Output(), "Password: "), 1u) << run.Output();
            EXPECT_EQ(run.Output().find("second time"), std::string::npos) << run.Output();
            EXPECT_EQ(Read(plain), "the only copy\n");
        } else if (c.key) {
            EXPECT_FALSE(Exists(plain));
            EXPECT_EQ(DecryptedWith(plain + ".vta", c.key, dir + "/check"), "the only copy\n");
        } else {
            // A run stopped at a prompt must not have changed anything: the source is intact, and
            // neither the encrypted file nor the other name checked here exists.
            EXPECT_EQ(Read(plain), "the only copy\n");
            EXPECT_FALSE(Exists(plain + ".vta"));
            EXPECT_FALSE(Exists(dir + "/~!temp!~.$$$"));
        }
    }
}

TEST_F(CliTerminal, AlreadyExistsQuestionTakesEachAnswer) {
    struct TCase {
        const char *name;
        int files;
        // The number of entries is also the number of questions expected. "x" is not an offered
        // key, so the same question comes again and "y" answers it; with two files, one "a" or "c"
        // has to do for both.
        std::vector<std::string> answers; // one per question asked
        int status;
        bool replaced; // the existing files now hold the decrypted content
        const char *reported;
    } cases[] = {
        {"no keeps the file", 1, {"n\r"}, 1, false, "file already exists"},
        {"yes after a key that is not offered", 1, {"x\r", "y\r"}, 0, true, "No errors occured."},
        {"all asks once for every file", 2, {"a\r"}, 0, true, "No errors occured."},
        {"cancel stops the run", 2, {"c\r"}, 130, false, "Operation terminated by user."},
        {"Ctrl-C at the question stops the run", 2, {"\x03"}, 130, false, "Operation terminated by user."},
    };
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = t / ("case" + std::to_string(n++));
        std::vector<std::string> args = {"--password-file", t / "pw"};
        for (int i = 0; i < c.files; ++i) {
            const std::string plain = dir + "/f" + std::to_string(i);
            // The two contents tell the outcome apart: "decrypted 0" goes into the encrypted file,
            // and "existing 0" then takes the place of the plain file that the encryption removed.
            Write(plain, "decrypted " + std::to_string(i));
            EncryptWithPasswordFile(plain);
            Write(plain, "existing " + std::to_string(i));
            args.push_back(plain + ".vta");
        }
        TTerminalRun run(Crypt("decrypt", args));
        ASSERT_TRUE(run.Started());
        for (const std::string &answer : c.answers) {
            // Always the first file: a case with two answers has one file asked about twice, and
            // the cases with two files end their questions at f0.
            ASSERT_TRUE(run.Expect(dir + "/f0 already exists.\r\nOverwrite it? [y/n/a/c] ")) << run.Output();
            run.Type(answer);
        }
        EXPECT_EQ(run.Finish(), c.status) << run.Output();
        EXPECT_EQ(Count(run.Output(), "Overwrite it?"), c.answers.size()) << run.Output();
        EXPECT_NE(run.Output().find(c.reported), std::string::npos) << run.Output();
        for (int i = 0; i < c.files; ++i) {
            const std::string plain = dir + "/f" + std::to_string(i);
            // For "all" this also covers f1, which must be replaced without a question of its own;
            // after a cancel both files keep their old content.
            EXPECT_EQ(Read(plain), (c.replaced ? "decrypted " : "existing ") + std::to_string(i));
            EXPECT_TRUE(c.replaced || Exists(plain + ".vta")) << "the encrypted file stays when nothing was replaced";
        }
    }
}

TEST_F(CliTerminal, WipeIsConfirmedFirst) {
    struct TCase {
        const char *name;
        std::vector<std::string> options;
        const char *answer; // none: no question
        int status;
        bool wiped;
    } cases[] = {
        {"no leaves the files", {}, "n\r", 130, false},
        {"yes wipes them", {}, "y\r", 0, true},
        {"--yes asks nothing", {"--yes"}, nullptr, 0, true},
    };
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = t / ("case" + std::to_string(n++));
        Write(dir + "/a", "12345");
        // A file in a subfolder shows that the folder is taken with everything below it: 5 + 5
        // bytes give the "2 file(s)" and "10 bytes" of the question.
        Write(dir + "/sub/b", "67890");
        std::vector<std::string> args = {"wipe", "--wipe-method", "simple"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(dir);
        TTerminalRun run(Args(args));
        ASSERT_TRUE(run.Started());
        if (c.answer) {
            ASSERT_TRUE(run.Expect("2 file(s) registered (10 bytes).\r\nWipe now? [y/n] ")) << run.Output();
            run.Type(c.answer);
        }
        EXPECT_EQ(run.Finish(), c.status) << run.Output();
        // Checked in the --yes case too, where a question would otherwise show up only as a run
        // that hangs until it is killed.
        EXPECT_EQ(Count(run.Output(), "Wipe now?"), c.answer ? 1u : 0u) << run.Output();
        EXPECT_EQ(Exists(dir + "/a"), !c.wiped);
        EXPECT_EQ(Exists(dir + "/sub/b"), !c.wiped);
        if (!c.wiped) {
            EXPECT_EQ(Read(dir + "/sub/b"), "67890");
        }
    }
}

// A job of a job file that removes data is asked about as the wipe command is, and No is a stop there too.
TEST_F(CliTerminal, AJobThatRemovesDataIsConfirmedLikeAWipe) {
    for (const auto &[answer, status] : {std::pair{"n\r", 130}, std::pair{"y\r", 0}}) {
        SCOPED_TRACE(answer);
        // Written anew in each round, so the rounds do not depend on each other's outcome.
        Write(t / "victim", "12345");
        Write(t / "wipe.vtj", "[VTAJOB_HEADER]\nMagic=14111975\nNumOfJobs=1\n[VTAJOB_SETTINGS#1]\nMode=3\n"
                              "WipingMethod=1\nSearchAttribute=0\n[VTAJOB_FILES#1]\nNumOfFiles=1\nFile#1=" +
                                  t / "victim" + "\n");
        TTerminalRun run(Args({"run-job", t / "wipe.vtj"}));
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(run.Expect("1 file(s) registered (5 bytes).\r\nWipe now? [y/n] ")) << run.Output();
        run.Type(answer);
        EXPECT_EQ(run.Finish(), status) << run.Output();
        // The status doubles as the answer: 130 means No and the file is still there, 0 means Yes
        // and it is gone.
        EXPECT_EQ(Exists(t / "victim"), status != 0);
    }
}

TEST_F(CliTerminal, FreeSpaceFillIsAskedFirst) {
    // Only No is typed here: Yes would fill the drive that holds the temporary folder.
    TTerminalRun run(Args({"clear-free-space", t.Path()}));
    ASSERT_TRUE(run.Started());
    // The number of free bytes is not known beforehand, so the wait is for the text behind it; the
    // beginning of the question is checked separately below.
    ASSERT_TRUE(run.Expect(" bytes) to clear it? Other programs may find the drive full until it ends. [y/n] "))
        << run.Output();
    EXPECT_NE(run.Output().find("Fill the free space of /"), std::string::npos) << run.Output();
    run.Type("n\r");
    EXPECT_EQ(run.Finish(), 130) << run.Output();
    EXPECT_FALSE(Exists(t / "VLTRA.CLR"));
    EXPECT_EQ(Count(run.Output(), "Clearing empty disk space"), 0u) << run.Output();
}

TEST_F(CliTerminal, ProgressLineOnlyWhileStandardErrorIsATerminal) {
    const std::string big = t / "p/big.bin";
    Write(big, Noise(4 << 20, 3));
    TTerminalRun run(Crypt("encrypt", {"--password-file", t / "pw", "--no-compress", big}));
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.Finish(), 0) << run.Output();
    const std::string &out = run.Output();
    // "\r" returns to the start of the line and "\033[K" erases it from there, so each progress
    // line replaces the one before.
    size_t line = out.find("\r\033[K[  0%] 1/1 " + big);
    EXPECT_NE(line, std::string::npos) << out;
    // The report starts on a cleared line after the last progress line.
    size_t report = out.find("Encrypting...");
    // An ASSERT because the position is used in arithmetic below, which would mean nothing with
    // npos.
    ASSERT_NE(report, std::string::npos) << out;
    EXPECT_LT(line, report);
    // The clearing sequence is four characters long (carriage return, escape, bracket, K), so its
    // last occurrence must start exactly four before the report, with nothing printed between
    // them.
    EXPECT_EQ(out.rfind("\r\033[K", report), report - 4) << out;
    EXPECT_NE(out.find("No errors occured.", report), std::string::npos) << out;

    // Standard error into a file: the same run shows no progress line there, only the report on the terminal.
    const std::string other = t / "q/big.bin";
    Write(other, Noise(1 << 20, 4));
    TTerminalRun quiet(Crypt("encrypt", {"--password-file", t / "pw", "--no-compress", other}), t / "stderr");
    ASSERT_TRUE(quiet.Started());
    EXPECT_EQ(quiet.Finish(), 0) << quiet.Output();
    // The escape character stands for the progress line: it must be missing from the file and, in
    // the next check, from the terminal.
    EXPECT_EQ(Read(t / "stderr").find('\033'), std::string::npos) << Read(t / "stderr");
    EXPECT_EQ(quiet.Output().find('\033'), std::string::npos) << quiet.Output();
    EXPECT_NE(quiet.Output().find("No errors occured."), std::string::npos) << quiet.Output();
}

// SIGINT pending for the process (the terminal signals the whole foreground group).
bool SigintPending(pid_t pid) {
    // When the process is gone the file cannot be opened, the loop reads nothing and the answer is
    // false.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // ShdPnd holds the signals pending for the whole process, SigPnd those of the main thread.
    // Both names are seven characters with the colon; the hexadecimal mask follows, where signal n
    // is bit n - 1, so SIGINT (2) is the value 2.
    while (std::getline(status, line))
        if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0)
            if (std::stoull(line.substr(7), nullptr, 16) & (1ull << (SIGINT - 1))) return true;
    return false;
}

TEST_F(CliTerminal, CtrlCDuringALargeFileStopsWithoutPartialOutput) {
    const std::string big = t / "w/big";
    const uintmax_t bigSize = 32u << 20;
    Write(big, Noise(bigSize, 7));
    // A second file shows whether Ctrl-C stops the whole run or just the file being worked on.
    Write(t / "w/next", "next");
    TTerminalRun run(
        Crypt("encrypt", {"--password-file", t / "pw", "--no-compress", "--wipe-method", "delete", big, t / "w/next"}));
    ASSERT_TRUE(run.Started());
    bool midway = false;
    for (auto end = std::chrono::steady_clock::now() + Timeout; std::chrono::steady_clock::now() < end;) {
        // One MiB of 32 written means the encryption is well under way, with enough left for the
        // stop to land before its end.
        if (clitest::WorkingFileSize(run.Pid(), t / "w") >= (1 << 20)) {
            midway = true;
            break;
        }
        int status;
        // Not zero means the program has already ended (or the wait failed), so midway stays false
        // and the test fails below instead of polling until the time runs out.
        if (waitpid(run.Pid(), &status, WNOHANG) != 0) break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(midway) << "the encryption ended before it could be stopped\n" << run.Output();
    // Held still while the terminal delivers Ctrl-C, so the key press surely lands in the middle of the file.
    kill(run.Pid(), SIGSTOP);
    int status = 0;
    // kill merely sends the signal; this wait returns once the program has really stopped, so the
    // size measured next no longer changes.
    ASSERT_EQ(waitpid(run.Pid(), &status, WUNTRACED), run.Pid());
    ASSERT_TRUE(WIFSTOPPED(status));
    ASSERT_LT(clitest::WorkingFileSize(run.Pid(), t / "w"), int64_t(bigSize));
    run.Type("\x03");
    // Resuming before the terminal has delivered the signal would let the program write on,
    // perhaps to the end of the file. A stopped process keeps SIGINT pending, so it takes effect
    // right after SIGCONT.
    for (auto end = std::chrono::steady_clock::now() + Timeout;
         !SigintPending(run.Pid()) && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(SigintPending(run.Pid()));
    kill(run.Pid(), SIGCONT);
    const int finished = run.Finish();
    ExpectStoppedCleanly(finished, run.Output(), big, bigSize, t / "w/next", "next");
}

// 128 key presses: letters and digits only (no terminal control keys such as Ctrl-C, Ctrl-S or Ctrl-Q).
std::string KeyPresses(unsigned seed) {
    const std::string keys = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The generator is fixed by the C++ standard, so a seed gives the same keys on each run and a
    // failure can be repeated.
    std::mt19937 gen(seed);
    std::string s;
    for (int i = 0; i < 128; ++i)
        s.push_back(keys[gen() % keys.size()]);
    return s;
}

TEST_F(CliTerminal, CreatedKeyDiskServesAsKeyFile) {
    const std::string disk = t / "key.dsk";
    const std::string keys = KeyPresses(1);
    TTerminalRun create(Args({"create-keydisk", disk}));
    ASSERT_TRUE(create.Started());
    ASSERT_TRUE(create.Expect("with 2048 bytes of random data.\r\nDo you want to continue? [y/n] ")) << create.Output();
    create.Type("y\r");
    ASSERT_TRUE(create.Expect("Press 128 keys")) << create.Output();
    // The 128 keys go out without an Enter, so they have to be taken one by one and not as a line.
    create.Type(keys);
    EXPECT_TRUE(create.Expect("ATTENTION! Keep this keydisk")) << create.Output();
    EXPECT_EQ(create.Finish(), 0) << create.Output();
    // A piece of 16 keys is enough to prove an echo, and is found even if other output broke up
    // the whole string.
    EXPECT_EQ(create.Output().find(keys.substr(0, 16)), std::string::npos) << "the key presses were shown";
    ASSERT_EQ(fs::file_size(disk), 2048u);

    Write(t / "d/doc", "kept with a key disk");
    std::string out;
    ASSERT_EQ(RunQuiet(Crypt("encrypt", {"--key-file", disk, "--wipe-method", "delete", t / "d/doc"}), &out), 0) << out;
    EXPECT_EQ(out.find("Password"), std::string::npos) << "a key file needs no typing\n" << out;
    // The counter-check: a different password has to fail, which shows that the key disk decides.
    // The encrypted file must survive this attempt, as the next line decrypts it.
    EXPECT_NE(RunQuiet(Crypt("decrypt", {"--password-file", t / "pw", t / "d/doc.vta"}), &out), 0) << out;
    ASSERT_EQ(RunQuiet(Crypt("decrypt", {"--key-file", disk, t / "d/doc.vta"}), &out), 0) << out;
    EXPECT_EQ(Read(t / "d/doc"), "kept with a key disk");
}

TEST_F(CliTerminal, KeyDiskCreationAnswersAndStop) {
    const std::string disk = t / "key.dsk";
    // At 15 bytes it cannot be mistaken for a new key disk, which has 2048.
    const std::string old = "an old key disk";
    struct TCase {
        const char *name;
        std::vector<TStep> steps;
        int status;
        bool replaced;
    } cases[] = {
        {"overwrite refused",
         {{"Do you want to continue? [y/n] ", "y\r"},
          {"Press 128 keys", KeyPresses(2)},
          {"You're going to overwrite an existing keydisk.\r\nContinue anyway? [y/n] ", "n\r"}},
         2,
         false},
        {"overwrite accepted",
         {{"Do you want to continue? [y/n] ", "y\r"},
          {"Press 128 keys", KeyPresses(3)},
          {"You're going to overwrite an existing keydisk.\r\nContinue anyway? [y/n] ", "y\r"},
          {"ATTENTION!", ""}},
         0,
         true},
        {"not started", {{"Do you want to continue? [y/n] ", "n\r"}}, 2, false},
        {"Ctrl-C among the key presses",
         {{"Do you want to continue? [y/n] ", "y\r"}, {"Press 128 keys", "abc\x03"}},
         130,
         false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the old disk for each case, since the accepted overwrite replaces it; it also
        // makes the overwrite question due in each case that gets that far.
        Write(disk, old);
        TTerminalRun run(Args({"create-keydisk", disk}));
        ASSERT_TRUE(run.Started());
        for (const TStep &step : c.steps) {
            ASSERT_TRUE(run.Expect(step.expect)) << "waiting for \"" << step.expect << "\"\n" << run.Output();
            run.Type(step.type);
        }
        EXPECT_EQ(run.Finish(), c.status) << run.Output();
        EXPECT_TRUE(run.EchoesLines()) << "the terminal was left in raw mode";
        if (c.replaced)
            EXPECT_EQ(fs::file_size(disk), 2048u);
        else
            EXPECT_EQ(Read(disk), old);
        // Nothing else may remain in the folder, such as a half-written key disk. pw comes from
        // SetUp, and the settings file is allowed but not required.
        for (const auto &entry : fs::directory_iterator(fs::path(disk).parent_path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "key.dsk" || name == "pw" || name == "VLTRA.INI") << name << " left behind";
        }
    }
}

} // namespace

// cat does not pour decrypted bytes onto a terminal unless told to.
TEST_F(CliTerminal, CatRefusesATerminalWithoutForce) {
    Write(t / "c", "shown with force");
    EncryptWithPasswordFile(t / "c");
    std::string out;
    // The password is right, so status 2 comes from the refusal and not from a failed decryption;
    // the same command with --force succeeds below.
    EXPECT_EQ(RunQuiet(Crypt("cat", {"--password-file", t / "pw", t / "c.vta"}), &out), 2) << out;
    EXPECT_NE(out.find("standard output is a terminal"), std::string::npos) << out;
    EXPECT_EQ(out.find("shown with force"), std::string::npos) << out;
    EXPECT_EQ(RunQuiet(Crypt("cat", {"--password-file", t / "pw", "--force", t / "c.vta"}), &out), 0) << out;
    EXPECT_NE(out.find("shown with force"), std::string::npos) << out;
}
