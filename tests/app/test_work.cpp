// The application layer over real files and the real kestrel driver: prepare and run of every kind of work, with
// an asker that answers by the kind of question, and the outcome each run ends with.
#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict inside std::string for "literal" + string (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "app/work.h"
#include "engine/driverfile.h"
#include "jobs/jobfixtures.h"
#include "jobs/testutil.h"
#include "platform/faults.h"

using testutil::Exists;
using testutil::ReadFile;
using testutil::TTempDir;
using testutil::WriteFile;

namespace {

// Answers by kind (messages with Ok, unlisted kinds with No) and records the kinds asked, in order.
class TKindAsker : public TJobAsker {
public:
    // Fill this before Prepare(), not just before Run(): setup asks questions of its own, such as
    // SkipFile for a missing path.
    std::map<TQuestionKind, TAnswer> Answers;
    std::vector<TJobQuestion> Asked;
    // The question is recorded before the answer is chosen, so plain messages show up in Asked
    // too. An entry in Answers for a kind that is a message has no effect, because IsMessage() is
    // tested first.
    TAnswer Ask(const TJobQuestion &question) override {
        Asked.push_back(question);
        if (question.IsMessage()) return AnswerOk;
        auto it = Answers.find(question.Kind);
        return it == Answers.end() ? AnswerNo : it->second;
    }
    // Keeps order and duplicates, so comparing the result with a vector checks at once which
    // questions came, in what order and how often. A question asked twice fails a test that
    // expects it once.
    std::vector<TQuestionKind> Kinds() const {
        std::vector<TQuestionKind> kinds;
        for (const TJobQuestion &q : Asked)
            kinds.push_back(q.Kind);
        return kinds;
    }
};

// GoogleTest builds a new fixture for each test, so settings, recorded questions and the temporary
// folder start fresh. Within a test the order matters: Request() copies settings, so a change made
// afterwards does not reach a request already built.
class AppWork : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EnsureRandomPool());
        // Drivers by bare name, as the settings list them, from the build's program folder.
        SetDriverFolders(VLTRA_BIN_DIR, "");
    }
    // Faults are set through free functions and belong to no TWork. A test that leaves early
    // through a failed ASSERT would otherwise hand its armed fault to the next test.
    void TearDown() override { platform::ClearFaults(); }

    // Builds a request from the settings as they are at this moment. Password and driver are
    // filled in only for encryption and decryption; wiping and slack clearing go without them.
    // Tests that need another driver overwrite DriverFile on the result.
    TWorkRequest Request(TJobMode mode, std::vector<std::string> paths, const char *password = "pw") {
        TWorkRequest r;
        r.Mode = mode;
        r.Settings = settings;
        if (mode == TJobMode::Encrypt || mode == TJobMode::Decrypt) {
            r.Password = Pw(password);
            r.DriverFile = "kestrel.zph";
        }
        r.AddPaths(paths);
        return r;
    }
    // Prepares and, when that succeeded, runs; the summary of the prepare step is kept.
    TWorkOutcome PrepareAndRun(TWork &work, TWorkRequest request) {
        // The request came by value, so Prepare() empties the password of this copy. The check
        // below looks at that copy, not at an object the caller may still hold.
        TWorkOutcome prepared = work.Prepare(request, summary);
        EXPECT_TRUE(request.Password.empty()) << "the request's password is burned once the job holds it";
        // Run() is called only after a Ready outcome. Any other outcome of the setup goes back to
        // the test unchanged.
        if (prepared.Kind != TOutcomeKind::Ready) return prepared;
        return work.Run(callback);
    }

    TSettings settings = DefaultTestSettings();
    TKindAsker asker;
    TTestCallback callback;
    // Shared by the rounds of a loop and by the blocks of a test, so look at it before the next
    // Prepare() call writes to it.
    TWorkSummary summary;
    TTempDir t;
};

} // namespace

TEST_F(AppWork, EncryptAndDecryptAFolderAndAFile) {
    // The three contents have 3, 4 and 2 bytes, which gives the 3 files and 9 bytes expected in
    // the summary below. Changing a text here means changing those numbers.
    WriteFile(t / "d/a", "aaa");
    WriteFile(t / "d/sub/b", "bbbb");
    WriteFile(t / "c", "cc");
    settings.Confirmations = true;
    settings.Log = false; // the report then shows only for errors
    {
        TWork work(asker);
        TWorkOutcome o = PrepareAndRun(work, Request(TJobMode::Encrypt, {t / "d", t / "c"}));
        EXPECT_EQ(o.Kind, TOutcomeKind::Completed);
        EXPECT_EQ(summary.FileCount, 3);
        EXPECT_EQ(summary.TotalSize, 9);
        EXPECT_TRUE(summary.NeedsConfirmation);
        EXPECT_EQ(summary.ConfirmText, "3 file(s) registered (9 bytes).\r\nEncrypt now?");
        // The confirmation is only offered as text in the summary. TWork does not put it to the
        // asker, so asking it is left to the caller, between Prepare() and Run().
        EXPECT_TRUE(asker.Asked.empty());
        EXPECT_FALSE(work.WantsReport(settings));
        EXPECT_FALSE(Exists(t / "c"));
        EXPECT_TRUE(Exists(t / "d/sub/b.vta"));
    }
    {
        // A wrong password fails every file: the run completes with their count as errors.
        TWork work(asker);
        // All three encrypted files must survive this failed run, because the next block decrypts
        // the same paths with the right password.
        TWorkOutcome o = PrepareAndRun(work, Request(TJobMode::Decrypt, {t / "d", t / "c.vta"}, "other"));
        EXPECT_EQ(o.Kind, TOutcomeKind::CompletedWithErrors);
        EXPECT_EQ(o.Errors, 3);
        EXPECT_TRUE(work.WantsReport(settings));
        // Only the ending is compared, since the line before it depends on the sizes of the
        // encrypted files. "Decrypt now?" has 12 characters; a text shorter than that would make
        // substr throw.
        EXPECT_EQ(summary.ConfirmText.substr(summary.ConfirmText.size() - 12), "Decrypt now?");
    }
    {
        TWork work(asker);
        EXPECT_EQ(PrepareAndRun(work, Request(TJobMode::Decrypt, {t / "d", t / "c.vta"})).Kind,
                  TOutcomeKind::Completed);
        EXPECT_EQ(ReadFile(t / "d/sub/b"), "bbbb");
        EXPECT_EQ(ReadFile(t / "c"), "cc");
    }
}

TEST_F(AppWork, SetupOutcomes) {
    WriteFile(t / "f", "x");
    testutil::MakeDir(t / "empty");
    // One row per way the setup can end. The asked list is the full sequence of questions, so an
    // extra question fails the row as surely as a missing one.
    struct TCase {
        const char *name;
        TJobMode mode;
        std::vector<std::string> paths;
        std::string driver;
        TAnswer skip;
        TOutcomeKind kind;
        TSetupResult setup;
        std::vector<TQuestionKind> asked;
    } cases[] = {
        {"nothing found",
         TJobMode::Wipe,
         {t / "empty"},
         "",
         AnswerNo,
         TOutcomeKind::SetupFailed,
         TSetupResult::NoFiles,
         {TQuestionKind::NoFiles}},
        {"driver missing",
         TJobMode::Encrypt,
         {t / "f"},
         "none.zph",
         AnswerNo,
         TOutcomeKind::SetupFailed,
         TSetupResult::DriverError,
         {TQuestionKind::DriverError}},
        {"not skipped",
         TJobMode::Wipe,
         {t / "missing", t / "f"},
         "",
         AnswerNo,
         TOutcomeKind::Stopped,
         TSetupResult::Stopped,
         {TQuestionKind::SkipFile}},
        {"skipped",
         TJobMode::Deslack,
         {t / "missing", t / "f"},
         "",
         AnswerYes,
         TOutcomeKind::Ready,
         TSetupResult::Ready,
         {TQuestionKind::SkipFile}},
    };
    for (const TCase &c : cases) {
        TKindAsker a;
        // Set for every row, but it matters only where a path is missing: No ends the setup as
        // Stopped, Yes drops that path and leaves f to work on.
        a.Answers[TQuestionKind::SkipFile] = c.skip;
        TWork work(a);
        TWorkRequest request = Request(c.mode, c.paths);
        // An empty driver in the row keeps what Request() chose, which for wiping and slack
        // clearing is no driver at all.
        if (!c.driver.empty()) request.DriverFile = c.driver;
        TWorkOutcome o = work.Prepare(request, summary);
        EXPECT_EQ(o.Kind, c.kind) << c.name;
        EXPECT_EQ(o.SetupResult, c.setup) << c.name;
        EXPECT_EQ(a.Kinds(), c.asked) << c.name;
        // Only the "skipped" row gets past this line. The others must not be run, as their setup
        // did not end Ready.
        if (o.Kind != TOutcomeKind::Ready) continue;
        // A skipped file was named by the user: the run reports it and counts it.
        TWorkOutcome run = work.Run(callback);
        EXPECT_EQ(run.Kind, TOutcomeKind::CompletedWithErrors) << c.name;
        // The one error is the missing path. The other path, f, goes through slack clearing
        // without adding to the count.
        EXPECT_EQ(run.Errors, 1) << c.name;
        const std::vector<std::string> &report = work.Job().Messages;
        // The path operator joins the folder and the whole text, so this gives the full report
        // line: the path of "missing" followed by " - file not found". std::find needs an exact
        // match of the line.
        EXPECT_NE(std::find(report.begin(), report.end(), t / "missing - file not found"), report.end())
            << c.name << "\n"
            << ::testing::PrintToString(report);
    }
    // The driver question names the file the resolver chose: a bare name is looked for in the program folder.
    TKindAsker a;
    TWork work(a);
    TWorkRequest request = Request(TJobMode::Encrypt, {t / "f"});
    request.DriverFile = "none.zph";
    // The outcome is not looked at here, since the "driver missing" row has already covered it.
    // This call is made for the wording of its question.
    work.Prepare(request, summary);
    ASSERT_EQ(a.Asked.size(), 1u);
    EXPECT_EQ(a.Asked[0].Text(),
              "Error loading driver \"" + std::string(VLTRA_BIN_DIR) + "/none.zph\" : " + "cryptdriver not found");
    // All the rows above share this file, among them a wipe that stopped in its setup, so its
    // content also shows that neither the refused requests nor the slack clearing changed it.
    EXPECT_EQ(ReadFile(t / "f"), "x");
}

// A user rename mask that names no file would fail every file with an open error: the request is refused once,
// with the mask's message, and nothing is touched. Random names do not use the mask.
TEST_F(AppWork, RenameMaskThatNamesNoFileIsRefused) {
    WriteFile(t / "f", "x");
    const struct {
        // These are std::string because one extension contains a NUL character. It is built with
        // an explicit length of 3; from a plain C string it would end after "D", and the case
        // would test an ordinary extension.
        std::string name, ext;
        bool random, refused;
    } cases[] = {{"dir/FILE", "DAT", false, true}, {"FILE", std::string("D\0T", 3), false, true},
                 {"dir/FILE", "DAT", true, false}};
    for (const auto &c : cases) {
        // The settings have to be changed before Request() below copies them. All four fields are
        // written in each round, so nothing is left over from the case before.
        settings.Rename = true;
        settings.RandomRename = c.random;
        settings.RenameFileName = c.name;
        settings.RenameFileExt = c.ext;
        TKindAsker a;
        TWork work(a);
        TWorkRequest request = Request(TJobMode::Encrypt, {t / "f"});
        const TWorkOutcome o = work.Prepare(request, summary);
        // Checked ahead of the branch on the outcome: the password must be gone from the request
        // whether the mask is refused or accepted.
        EXPECT_TRUE(request.Password.empty());
        if (!c.refused) {
            EXPECT_EQ(o.Kind, TOutcomeKind::Ready) << c.name;
            continue;
        }
        EXPECT_EQ(o.Kind, TOutcomeKind::SetupFailed) << c.name;
        // An ASSERT, because the next line reads Asked[0], which does not exist if no question
        // came.
        ASSERT_EQ(a.Kinds(), std::vector<TQuestionKind>{TQuestionKind::BadRenameMask}) << c.name;
        // The expected text comes from RenameMaskProblem() itself. This ties the question to that
        // function's message but does not pin the wording.
        EXPECT_EQ(a.Asked[0].Text(), RenameMaskProblem(c.name, c.ext));
        EXPECT_EQ(ReadFile(t / "f"), "x");
    }
}

TEST_F(AppWork, StopAtTheConfirmQuestion) {
    // The user asks to stop at the second file; Yes to the confirmation stops the run, No lets it finish.
    for (TAnswer answer : {AnswerYes, AnswerNo}) {
        // Each answer works in a folder of its own, so the files of the first round cannot affect
        // the second. The division binds tighter than the plus, so the slash is added to the
        // finished path.
        const std::string dir = t / std::to_string(answer) + "/";
        for (const char *name : {"a", "b", "c"})
            WriteFile(dir + name, name);
        TKindAsker a;
        a.Answers[TQuestionKind::ConfirmStop] = answer;
        TTestCallback cb;
        // The flag lives inside the lambda, hence mutable, and lets the stop be requested once
        // only. With No as the answer the run goes on, and a second request would bring a second
        // ConfirmStop and break the check of the kinds. File index 2 is "b", since the count
        // starts at 1.
        cb.StopAt = [asked = false](const TCallBackInfo &info) mutable {
            if (asked || !info.NewFile || info.FileIndex != 2) return false;
            asked = true;
            return true;
        };
        TWork work(a);
        TWorkRequest request = Request(TJobMode::Encrypt, {dir + "a", dir + "b", dir + "c"});
        ASSERT_EQ(work.Prepare(request, summary).Kind, TOutcomeKind::Ready);
        TWorkOutcome o = work.Run(cb);
        EXPECT_EQ(a.Kinds(), std::vector<TQuestionKind>{TQuestionKind::ConfirmStop});
        if (answer == AnswerYes) {
            EXPECT_EQ(o.Kind, TOutcomeKind::Stopped);
            EXPECT_TRUE(Exists(dir + "b.vta")) << "a stop confirmed at the start of a file takes effect after it";
            // The stop was confirmed at "b", so "c" is never started and keeps its plain content.
            EXPECT_EQ(ReadFile(dir + "c"), "c");
        } else {
            EXPECT_EQ(o.Kind, TOutcomeKind::Completed);
            EXPECT_TRUE(Exists(dir + "c.vta"));
        }
    }
}

TEST_F(AppWork, FullDiskThroughTheFaultSeam) {
    // Yes tries the file again (the disk has room again); No stops the run and leaves the sources: the run ended
    // because of the disk, not because the user stopped it.
    for (TAnswer answer : {AnswerYes, AnswerNo}) {
        const std::string dir = t / std::to_string(answer) + "/";
        WriteFile(dir + "a", "abc");
        WriteFile(dir + "b", "def");
        TKindAsker a;
        a.Answers[TQuestionKind::DiskFull] = answer;
        TWork work(a);
        TWorkRequest request = Request(TJobMode::Encrypt, {dir + "a", dir + "b"});
        ASSERT_EQ(work.Prepare(request, summary).Kind, TOutcomeKind::Ready);
        // Armed after Prepare(), so that the setup cannot use it up and the first write of the run
        // is the one to fail.
        platform::FailNthWrite(1, ENOSPC);
        TWorkOutcome o = work.Run(callback);
        platform::ClearFaults();
        // One question in both rounds. After Yes the second attempt at the file succeeds, because
        // the fault hits a single write and is then spent.
        EXPECT_EQ(a.Kinds(), std::vector<TQuestionKind>{TQuestionKind::DiskFull});
        if (answer == AnswerYes) {
            EXPECT_EQ(o.Kind, TOutcomeKind::Completed);
            EXPECT_TRUE(Exists(dir + "b.vta"));
        } else {
            EXPECT_EQ(o.Kind, TOutcomeKind::DiskFull);
            // Only the file that met the full disk is counted. The second source is never tried,
            // which is why its content is checked as well.
            EXPECT_EQ(o.Errors, 1);
            EXPECT_EQ(ReadFile(dir + "a"), "abc");
            EXPECT_EQ(ReadFile(dir + "b"), "def");
        }
    }
}

// A run that stops at its own limit of errors ends as a failure of its own, not as the user's stop, and says so.
TEST_F(AppWork, StopAtTheErrorLimitIsTheRunsOwn) {
    // The question comes once there are more than 10 errors, that is at the 11th. With No the run
    // ends there with 11 counted and the twelfth file untried; with Yes it goes on to the twelfth,
    // which is locked too, and ends with 12.
    const struct {
        TAnswer answer; // to "More than 10 errors occured. Continue anyway?"
        TOutcomeKind kind;
        int errors;
        const char *last;
    } cases[] = {
        {AnswerNo, TOutcomeKind::TooManyErrors, 11, "\r\nOperation stopped: too many errors."},
        {AnswerYes, TOutcomeKind::CompletedWithErrors, 12, "12 ERRORS OCCURED."},
    };
    for (const auto &c : cases) {
        const std::string dir = t / std::to_string(c.answer) + "/";
        std::vector<std::string> files;
        std::vector<int> locks; // held as another run holds the sources it works on
        for (int i = 0; i < 12; ++i) {
            files.push_back(dir + "f" + std::to_string(i));
            WriteFile(files.back(), "data");
            // flock() ties a lock to the open file description, not to the process. A lock held
            // here therefore conflicts with a descriptor the job opens itself, although both are
            // in the same process.
            locks.push_back(open(files.back().c_str(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(flock(locks.back(), LOCK_EX), 0);
        }
        TKindAsker a;
        // Should a locked file lead to this question, Yes keeps it from ending the work early, so
        // that the errors can add up to the limit.
        a.Answers[TQuestionKind::SkipFile] = AnswerYes;
        a.Answers[TQuestionKind::TooManyErrors] = c.answer;
        TWork work(a);
        TWorkRequest request = Request(TJobMode::Encrypt, {dir});
        ASSERT_EQ(work.Prepare(request, summary).Kind, TOutcomeKind::Ready);
        TWorkOutcome o = work.Run(callback);
        // The locks are held through both Prepare() and Run(). Closing the descriptors releases
        // them, as each was opened once and not duplicated.
        for (int fd : locks)
            close(fd);
        EXPECT_EQ(o.Kind, c.kind);
        EXPECT_EQ(o.Errors, c.errors);
        const std::vector<std::string> &report = work.Job().Messages;
        // The line must occur exactly once as a complete entry of the report. Its position is not
        // checked.
        EXPECT_EQ(std::count(report.begin(), report.end(), c.last), 1) << c.last;
        EXPECT_EQ(std::count(report.begin(), report.end(), "\r\nOperation terminated by user."), 0);
        // Successful encryption removes its source, so an intact file shows that the run neither
        // replaced nor damaged it.
        for (const std::string &f : files)
            EXPECT_EQ(ReadFile(f), "data") << f;
    }
}

TEST_F(AppWork, WipeAndItsFailures) {
    settings.ConfirmWiping = true;
    settings.Confirmations = false;
    // The fault below needs a write to hit, so the method has to be one that overwrites; with 0
    // files are merely deleted.
    settings.WipingMethod = 1;
    struct TCase {
        const char *name;
        bool fail;
        TAnswer answer; // to "wiping failed, ignore further errors?"
        TOutcomeKind kind;
        int errors;
        bool secondGone;
    } cases[] = {
        {"clean", false, AnswerNo, TOutcomeKind::Completed, 0, true},
        {"failure ignored", true, AnswerYes, TOutcomeKind::CompletedWithErrors, 1, true},
        {"failure cancels", true, AnswerCancel, TOutcomeKind::Stopped, 1, false},
    };
    for (const TCase &c : cases) {
        // The row's name serves as the folder name, so the names in the table must differ and must
        // not contain a slash.
        const std::string dir = t / c.name + "/";
        WriteFile(dir + "a", std::string(3000, 'a'));
        WriteFile(dir + "b", std::string(5000, 'b'));
        TKindAsker a;
        a.Answers[TQuestionKind::WipeFailed] = c.answer;
        TWork work(a);
        TWorkRequest request = Request(TJobMode::Wipe, {dir + "a", dir + "b"});
        ASSERT_EQ(work.Prepare(request, summary).Kind, TOutcomeKind::Ready) << c.name;
        EXPECT_TRUE(summary.NeedsConfirmation) << "ConfirmWiping alone asks before a wipe";
        // 3000 and 5000 bytes add up to 8000, shown with a comma between the thousands.
        EXPECT_EQ(summary.ConfirmText, "2 file(s) registered (8,000 bytes).\r\nWipe now?");
        // The first write belongs to "a", so "b" shows how the run went on: wiped after Yes, left
        // in place after Cancel. The failure counts as one error in both cases, even though Cancel
        // makes the outcome Stopped.
        if (c.fail) platform::FailNthWrite(1, EIO);
        TWorkOutcome o = work.Run(callback);
        platform::ClearFaults();
        EXPECT_EQ(o.Kind, c.kind) << c.name;
        EXPECT_EQ(o.Errors, c.errors) << c.name;
        EXPECT_EQ(!Exists(dir + "b"), c.secondGone) << c.name;
        // A clean run must ask nothing at all, so the expected list is empty unless the fault was
        // armed.
        const std::vector<TQuestionKind> asked =
            c.fail ? std::vector<TQuestionKind>{TQuestionKind::WipeFailed} : std::vector<TQuestionKind>{};
        EXPECT_EQ(a.Kinds(), asked) << c.name;
    }
}

TEST_F(AppWork, SlackClearingKeepsTheFilesAndAlwaysReports) {
    // Neither 5000 bytes nor 1 byte fills a whole number of 512-byte sectors, so both files have
    // unused space after their end. The contents are compared in full below, as clearing that
    // space must not touch the data or the length.
    WriteFile(t / "s/a", std::string(5000, 'a'));
    WriteFile(t / "s/b", "b");
    settings.Confirmations = true;
    TWork work(asker);
    TWorkOutcome o = PrepareAndRun(work, Request(TJobMode::Deslack, {t / "s"}));
    EXPECT_EQ(o.Kind, TOutcomeKind::Completed);
    // Unlike the question before wiping or encryption, this one names no total size, even with
    // files of 5001 bytes together.
    EXPECT_EQ(summary.ConfirmText, "2 file(s) registered.\r\nDeslack now?");
    EXPECT_TRUE(work.WantsReport(settings));
    EXPECT_EQ(ReadFile(t / "s/a"), std::string(5000, 'a'));
    EXPECT_EQ(ReadFile(t / "s/b"), "b");
}

TEST_F(AppWork, QuestionTextsAreTheRunnersWords) {
    // Each row pairs a question with its exact text and its style of buttons and icon. Lines are
    // separated by "\r\n", and questions that use no path or detail leave those fields empty.
    const struct {
        TJobQuestion question;
        const char *text;
        int style;
    } rows[] = {
        {{TQuestionKind::DriverError, "k.zph", "cryptdriver not found"},
         "Error loading driver \"k.zph\" : cryptdriver not found",
         AskErrorOk},
        {{TQuestionKind::NoFiles, "", ""}, "No files found.", AskErrorOk},
        {{TQuestionKind::SkipFile, "/x", ""}, "/x - file not accessible. Skip?", AskWarningYesNo},
        {{TQuestionKind::ConfirmStop, "", ""}, "Do you really want to break?", AskQuestionYesNo},
        {{TQuestionKind::DiskFull, "", ""}, "Out of disk space.\r\nDo you want to continue?", AskWarningYesNo},
        {{TQuestionKind::Overwrite, "/x.vta", ""}, "/x.vta already exists.\r\nOverwrite it?", AskYesNoAllCancel},
        {{TQuestionKind::TooManyErrors, "", ""}, "More than 10 errors occured.\r\nContinue anyway?", AskErrorYesNo},
        {{TQuestionKind::WipeFailed, "/x", ""}, "/x - wiping failed.\r\nIgnore further errors?", AskWarningYesNoCancel},
        {{TQuestionKind::DeslackFailed, "/x", ""},
         "/x - deslacking failed.\r\nIgnore further errors?",
         AskWarningYesNoCancel},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(row.question.Text(), row.text);
        EXPECT_EQ(row.question.Style(), row.style) << row.text;
    }
}

// Decryption finds the driver of each file among the settings' list, whatever its sizes, and only there: a file of
// a driver outside the list stays "unrecognized". The window program runs the same work.
TEST_F(AppWork, DecryptionFindsEachFilesDriverInTheList) {
    // Checked first, so that a driver that was not built is reported by name and not as a puzzling
    // failure further down.
    for (const char *d : {"heron", "osprey", "merlin", "plover"})
        ASSERT_TRUE(Exists(std::string(VLTRA_BIN_DIR) + "/" + d + ".zph")) << d << ".zph is built with the tests";
    // The list holds three of the four drivers used. Plover is left out on purpose: its file is
    // the one that must fail.
    settings.NumOfDrivers = 3;
    settings.Driver[0] = "heron.zph";
    settings.Driver[1] = "osprey.zph";
    settings.Driver[2] = "merlin.zph"; // a stream cipher: other block size
    settings.ActiveDriverIndex = 0;
    // The report is searched below for lines about files that were read successfully, so it must
    // not be limited to the errors.
    settings.LogAll = true;
    // Each file is named after the driver that encrypts it, so the loops further down can derive
    // both path and content from one name. Encryption takes the request's driver directly, which
    // is why plover works here without being in the list.
    for (const char *d : {"osprey", "merlin", "plover", "heron"}) {
        WriteFile(t / std::string("d/") + d, std::string("written with ") + d);
        TWork work(asker);
        TWorkRequest request = Request(TJobMode::Encrypt, {t / std::string("d/") + d});
        request.DriverFile = std::string(d) + ".zph";
        ASSERT_EQ(PrepareAndRun(work, std::move(request)).Kind, TOutcomeKind::Completed) << d;
    }
    TWork work(asker);
    TWorkRequest request = Request(TJobMode::Decrypt, {t / "d"});
    // Heron is the chosen driver, so its file needs no search. Osprey and merlin can be read only
    // through the list, and plover by neither way, which leaves exactly one error.
    request.DriverFile = "heron.zph";
    TWorkOutcome o = PrepareAndRun(work, std::move(request));
    EXPECT_EQ(o.Kind, TOutcomeKind::CompletedWithErrors);
    EXPECT_EQ(o.Errors, 1);
    for (const char *d : {"osprey", "merlin", "heron"})
        EXPECT_EQ(ReadFile(t / std::string("d/") + d), std::string("written with ") + d);
    // A file that cannot be read stays where it is, in its encrypted form.
    EXPECT_TRUE(Exists(t / "d/plover.vta"));
    std::string report;
    // Joined into one text so that a search finds a phrase in any line, and a failed check prints
    // the whole report.
    for (const std::string &line : work.Job().Messages)
        report += line + "\n";
    EXPECT_NE(report.find("read with the driver osprey.zph"), std::string::npos) << report;
    EXPECT_NE(report.find("read with the driver merlin.zph"), std::string::npos) << report;
    EXPECT_NE(report.find("plover.vta - unrecognized format (wrong cryptdriver?)"), std::string::npos) << report;
    EXPECT_EQ(work.Job().FailedLines.size(), 1u);
}
