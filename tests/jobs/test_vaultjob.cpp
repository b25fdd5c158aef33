// The job runner over real files and the real kestrel driver: setup results, report lines, retries and questions,
// error counting and stopping.
#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict inside std::string for "literal" + string (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <sys/file.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/keyhardening.h"
#include "jobfixtures.h"
#include "jobs/jobutil.h"
#include "platform/beneath.h"
#include "platform/faults.h"
#include "testutil.h"

using testutil::Exists;
using testutil::ReadFile;
using testutil::TTempDir;
using testutil::WriteFile;

namespace {

// Runs whole jobs on real files in a temporary folder and checks them from three sides: what is on
// disk, the job's report lines and counters, and the questions put to a scripted asker. A test
// writes its files, adjusts the settings, calls Setup and starts the run once that has returned
// Ready; fault hooks are set before the run and cleared after it. Settings, asker and callback
// belong to the fixture, so what one job of a test changes there carries over to the next. A
// second fixture swaps a folder for a link during the run to check that the job stays inside its
// selection.
class VaultJob : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(EnsureRandomPool()); }
    TSettings settings = DefaultTestSettings();
    TTestAsker asker;
    TTestCallback callback;
    TTempDir t;
};

// The data are random, so compression cannot shrink them, which the retry test relies on. The
// length is passed on as 32 bits, so n must stay below 4 GiB.
std::string RandomBytes(size_t n) {
    std::string s(n, '\0');
    FillRandom(s.data(), static_cast<uint32_t>(n));
    return s;
}

} // namespace

TEST_F(VaultJob, SetupResults) {
    WriteFile(t / "hidden/.a", "x");
    {
        TVaultJob job(asker);
        // The folder's single file is a dot file, which this attribute keeps out of the search, so
        // nothing is left to work on.
        settings.SearchAttribute = faHidden;
        EXPECT_EQ(job.Setup(TJobMode::Wipe, {}, "", "", &settings, {}, {t / "hidden"}), TSetupResult::NoFiles);
        EXPECT_EQ(asker.Asked.back(), std::make_pair(std::string("No files found."), AskErrorOk));
    }
    {
        TVaultJob job(asker);
        EXPECT_EQ(job.Setup(TJobMode::Encrypt, Pw(), t / "none.zph", "", &settings, {t / "hidden/.a"}, {}),
                  TSetupResult::DriverError);
        EXPECT_EQ(asker.Asked.back().first, "Error loading driver \"" + t / "none.zph" + "\" : cryptdriver not found");
        EXPECT_EQ(job.CryptEngine.Driver, nullptr);
    }
    {
        TVaultJob job(asker);
        // No to skipping an inaccessible file ends the setup; Yes goes on without it.
        EXPECT_EQ(
            job.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), "", &settings, {t / "missing", t / "hidden/.a"}, {}),
            TSetupResult::Stopped);
        EXPECT_EQ(asker.Asked.back(), std::make_pair(t / "missing" + " - file not accessible. Skip?", AskWarningYesNo));
        // A stopped setup leaves no driver loaded, and the same job object can be set up again, as
        // the call below does.
        EXPECT_EQ(job.CryptEngine.Driver, nullptr);
        asker.Rule = [](const std::string &, int) { return AnswerYes; };
        settings.SearchAttribute = 0;
        EXPECT_EQ(job.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), "", &settings, {t / "missing", t / "hidden/.a"},
                            {t / "hidden"}),
                  TSetupResult::Ready);
        // The missing file is skipped and the dot file counts twice: once as a named file and once
        // through its folder, now that the attribute no longer hides it.
        EXPECT_EQ(job.Container->FileCount(), 2);
        EXPECT_TRUE(job.JobSettings.OverwriteWarnings);
        job.Execute(callback); // releases the driver
        EXPECT_EQ(job.CryptEngine.Driver, nullptr);
    }
}

TEST_F(VaultJob, ReportOfQuietAndLogAllRuns) {
    WriteFile(t / "d/a", "aaa");
    WriteFile(t / "d/b", "bbbb");
    WriteFile(t / "e/empty", "");
    {
        TVaultJob job(asker);
        ASSERT_EQ(job.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), "", &settings, {}, {t / "d"}), TSetupResult::Ready);
        job.Execute(callback);
        // Without LogAll, files that succeed get no line: the report is the heading, an empty line
        // and the summary.
        EXPECT_EQ(job.Messages, (std::vector<std::string>{"Encrypting...", "", "No errors occured."}));
        EXPECT_TRUE(Exists(t / "d/a.vta"));
        EXPECT_FALSE(Exists(t / "d/a"));
    }
    {
        settings.LogAll = true;
        TVaultJob job(asker);
        ASSERT_EQ(job.Setup(TJobMode::Decrypt, Pw(), KestrelPath(), "", &settings, {t / "d/a.vta", t / "d/b.vta"}, {}),
                  TSetupResult::Ready);
        // Added to the container after Setup, so the run itself meets a file that is not
        // encrypted. It gets a line and is counted as skipped under the summary, but not as an
        // error.
        WriteFile(t / "d/plain", "p");
        job.Container->AddFile(t / "d/plain");
        job.Execute(callback);
        EXPECT_EQ(job.Messages,
                  (std::vector<std::string>{"Decrypting...", "", t / "d/a.vta (a, 3 bytes) - success",
                                            t / "d/b.vta (b, 4 bytes) - success", t / "d/plain - file is not encrypted",
                                            "", "No errors occured.", "1 file skipped: not encrypted"}));
        EXPECT_EQ(ReadFile(t / "d/b"), "bbbb");
    }
    {
        settings.CompressData = true;
        TVaultJob job(asker);
        ASSERT_EQ(job.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), "", &settings, {t / "e/empty"}, {}),
                  TSetupResult::Ready);
        job.Execute(callback);
        // Entries 0 and 1 are the heading and the empty line, so the first file's line is at 2. An
        // empty file has no size to divide by, and its ratio is given as 100%.
        EXPECT_EQ(job.Messages[2], t / "e/empty (100%) - success");
    }
    // The progress record: one announcing poll per file, sizes and totals from the container.
    ASSERT_FALSE(callback.Polls.empty());
    // The callback is shared by the three jobs, so the front entry is the very first poll of the
    // first job.
    EXPECT_TRUE(callback.Polls.front().FirstCall);
    EXPECT_TRUE(callback.Polls.front().NewFile);
}

TEST_F(VaultJob, AllAtTheFirstExistingTargetOverwritesTheRest) {
    for (const char *n : {"1", "2", "3"}) {
        // The slash operator binds before the plus, so the folder path is built first and the name
        // appended to it: for "1" the target below becomes out/1.vta inside the temporary folder.
        WriteFile(t / "src/" + n, std::string("new") + n);
        WriteFile(t / "out/" + n + ".vta", "old");
    }
    // All is given to the overwrite question, No to anything else, so an unexpected question would
    // not be waved through.
    asker.Rule = [](const std::string &, int style) { return style == AskYesNoAllCancel ? AnswerAll : AnswerNo; };
    TVaultJob job(asker);
    settings.LogAll = false;
    ASSERT_EQ(job.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), t / "out", &settings, {}, {t / "src"}),
              TSetupResult::Ready);
    job.Execute(callback);
    // Three targets exist but one question is asked: the answer to the first covers the other two.
    ASSERT_EQ(asker.Asked.size(), 1u);
    EXPECT_NE(asker.Asked[0].first.find(" already exists.\r\nOverwrite it?"), std::string::npos);
    EXPECT_EQ(job.Errors, 0);
    for (const char *n : {"1", "2", "3"})
        EXPECT_NE(ReadFile(t / "out/" + n + ".vta"), "old") << n;
    // The answer All is kept by turning the warnings off in the job's own settings, which is why a
    // job file saved after the run carries it too.
    EXPECT_FALSE(job.JobSettings.OverwriteWarnings);
    ASSERT_TRUE(job.CreateJobFile(t / "job.vtj", false));
    EXPECT_NE(ReadFile(t / "job.vtj").find("OverwriteWarnings=0"), std::string::npos);
}

TEST_F(VaultJob, NoToAnExistingTargetKeepsItAndCountsIt) {
    WriteFile(t / "a", "plain");
    WriteFile(t / "a.vta", "old");
    TVaultJob job(asker);
    ASSERT_EQ(job.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), "", &settings, {t / "a"}, {}), TSetupResult::Ready);
    job.Execute(callback);
    // No rule is set here, so the asker's default answer applies, and it leaves the target alone.
    EXPECT_EQ(asker.Asked[0], std::make_pair(t / "a.vta already exists.\r\nOverwrite it?", AskYesNoAllCancel));
    EXPECT_EQ(ReadFile(t / "a.vta"), "old");
    EXPECT_EQ(ReadFile(t / "a"), "plain");
    // A refused overwrite counts as an error even though the user chose it, and the source stays
    // as it was.
    EXPECT_EQ(job.Messages,
              (std::vector<std::string>{"Encrypting...", "", t / "a - file already exists", "", "1 ERRORS OCCURED."}));
}

TEST_F(VaultJob, AlreadyEncryptedIsReportedButNotCounted) {
    WriteFile(t / "a", "plain");
    {
        TVaultJob job(asker);
        settings.AddExtensions = false; // the encrypted file keeps the name
        // The output takes the source's own name, which exists already, so the overwrite question
        // is turned off to let the first job run through.
        settings.OverwriteWarnings = false;
        ASSERT_EQ(job.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), "", &settings, {t / "a"}, {}), TSetupResult::Ready);
        job.Execute(callback);
        ASSERT_EQ(job.Errors, 0);
    }
    TVaultJob job(asker);
    // The name is still plain "a", so the second job can tell that the file is encrypted only from
    // its content.
    ASSERT_EQ(job.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), "", &settings, {t / "a"}, {}), TSetupResult::Ready);
    job.Execute(callback);
    EXPECT_EQ(job.Messages, (std::vector<std::string>{"Encrypting...", "", t / "a - already encrypted", "",
                                                      "No errors occured.", "1 file skipped: already encrypted"}));
    EXPECT_EQ(job.Errors, 0);
}

// A source that cannot be removed once its encrypted file is written and named counts as encrypted, with the
// removal as its error; the report says that both files are kept.
TEST_F(VaultJob, SourceThatCannotBeRemovedCountsAsEncrypted) {
    WriteFile(t / "a", "only copy");
    WriteFile(t / "b", "second");
    TVaultJob job(asker);
    ASSERT_EQ(job.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), "", &settings, {t / "a", t / "b"}, {}),
              TSetupResult::Ready);
    // Only deletions fail. Writing the encrypted file and giving it its name go through, so the
    // fault hits after the result is complete.
    platform::SetFaultHook([](platform::TFaultOp op, uint64_t, uint64_t) {
        return op == platform::TFaultOp::Delete ? EPERM : 0; // as for an immutable file
    });
    job.Execute(callback);
    // This fixture has no TearDown that clears the hook; left in place it would act on the tests
    // that follow.
    platform::ClearFaults();
    // Each failed removal is an error, yet both files count as done and neither as failed: Errors
    // counts problems, while the tally counts what became of the files.
    EXPECT_EQ(job.Errors, 2);
    EXPECT_EQ(job.Tally.Files, 2);
    EXPECT_EQ(job.Tally.Done, 2);
    EXPECT_EQ(job.Tally.SourcesKept, 2);
    EXPECT_EQ(job.Tally.Failed, 0);
    EXPECT_EQ(job.Messages[2], t / "a - removing failed; encrypted to a.vta, the source is kept");
    EXPECT_EQ(ReadFile(t / "a"), "only copy");
    EXPECT_TRUE(Exists(t / "a.vta"));
    EXPECT_TRUE(Exists(t / "b.vta"));
}

// The decrypt line names the plain size, also of a file that was stored compressed.
TEST_F(VaultJob, DecryptLineShowsThePlainSize) {
    WriteFile(t / "z", std::string(10000, 'z'));
    settings.CompressData = true;
    settings.LogAll = true;
    TVaultJob job(asker);
    ASSERT_EQ(job.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), "", &settings, {t / "z"}, {}), TSetupResult::Ready);
    job.Execute(callback);
    ASSERT_EQ(job.Errors, 0);
    // The same job object is set up a second time. Its report starts afresh, so entry 2 is the
    // decrypt line and not one left from the encryption.
    ASSERT_EQ(job.Setup(TJobMode::Decrypt, Pw(), KestrelPath(), "", &settings, {t / "z.vta"}, {}), TSetupResult::Ready);
    job.Execute(callback);
    EXPECT_EQ(job.Messages[2], t / "z.vta (z, 10,000 bytes) - success");
}

TEST_F(VaultJob, IncompressibleFileIsRetriedWithoutTheBarGoingBack) {
    // Random bytes do not shrink, so the compressed attempt is given up and the file is encrypted
    // again from its start.
    WriteFile(t / "noise", RandomBytes(300000));
    settings.CompressData = true;
    settings.LogAll = true;
    TVaultJob job(asker);
    ASSERT_EQ(job.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), "", &settings, {t / "noise"}, {}), TSetupResult::Ready);
    job.Execute(callback);
    EXPECT_EQ(job.Errors, 0);
    // The last 10 characters are compared because " - success" is 10 long; whatever the line says
    // before that is left open.
    EXPECT_EQ(job.Messages[2].substr(job.Messages[2].size() - 10), " - success");
    int64_t last = 0;
    size_t enginePolls = 0;
    // Polls that announce a file are passed over; the rest come from the engine at work. Their
    // DoneSize may stand still during the second attempt but must not fall, and it ends at 300000,
    // not at the 600000 that two attempts would add up to.
    for (const auto &p : callback.Polls) {
        if (p.NewFile) continue;
        ++enginePolls;
        EXPECT_GE(p.DoneSize, last);
        last = p.DoneSize;
    }
    // With two polls or fewer, the check that progress never falls would prove little.
    EXPECT_GT(enginePolls, 2u);
    EXPECT_EQ(last, 300000);
    // Decrypting gives the data back.
    TVaultJob back(asker);
    ASSERT_EQ(back.Setup(TJobMode::Decrypt, Pw(), KestrelPath(), "", &settings, {t / "noise.vta"}, {}),
              TSetupResult::Ready);
    back.Execute(callback);
    EXPECT_EQ(back.Errors, 0);
    EXPECT_EQ(std::filesystem::file_size(t / "noise"), 300000u);
}

TEST_F(VaultJob, ElevenFailingWipesAskUntilIgnoredAndOnceAboutTheLimit) {
    std::vector<int> locks;
    // Twelve files are one more than it takes to pass the limit of 10, so a second question about
    // the limit would show up.
    for (int i = 0; i < 12; ++i) {
        std::string p = t / ("f" + std::to_string(i));
        WriteFile(p, "data");
        int fd = open(p.c_str(), O_RDONLY);
        // A flock lock belongs to the open file description, so the descriptors are collected and
        // closed only after the run. Closing one earlier would let its file be wiped.
        ASSERT_EQ(flock(fd, LOCK_EX), 0); // held elsewhere: the wipe cannot open it without sharing
        locks.push_back(fd);
    }
    settings.WipingMethod = 1;
    // Yes goes to the question about the limit alone. No to "Ignore further errors?" keeps that
    // question coming for each further failure without ending the run.
    asker.Rule = [](const std::string &text, int) {
        return text == "More than 10 errors occured.\r\nContinue anyway?" ? AnswerYes : AnswerNo;
    };
    TVaultJob job(asker);
    ASSERT_EQ(job.Setup(TJobMode::Wipe, {}, "", "", &settings, {}, {t.Path()}), TSetupResult::Ready);
    job.Execute(callback);
    for (int fd : locks)
        close(fd);
    EXPECT_EQ(job.Errors, 12);
    // Twelve failures bring twelve questions, and the limit adds one. It is asked after the
    // eleventh file's own question, since 11 is the first count above 10, which puts it at index
    // 11 and the twelfth file's question at index 12.
    ASSERT_EQ(asker.Asked.size(), 13u);
    for (int i = 0; i < 11; ++i) {
        EXPECT_NE(asker.Asked[i].first.find(" - wiping failed.\r\nIgnore further errors?"), std::string::npos);
        EXPECT_EQ(asker.Asked[i].second, AskWarningYesNoCancel);
    }
    EXPECT_EQ(asker.Asked[11],
              std::make_pair(std::string("More than 10 errors occured.\r\nContinue anyway?"), AskErrorYesNo));
    EXPECT_NE(asker.Asked[12].first.find("Ignore further errors?"), std::string::npos);
    EXPECT_EQ(job.Messages.back(), "12 ERRORS OCCURED.");
    EXPECT_EQ(job.Messages[2].substr(job.Messages[2].size() - 9), " - FAILED");
}

TEST_F(VaultJob, WipeAndDeslackLogAll) {
    WriteFile(t / "w/a", "12345");
    WriteFile(t / "w/b", "");
    settings.LogAll = true;
    settings.WipingMethod = 2;
    TVaultJob job(asker);
    ASSERT_EQ(job.Setup(TJobMode::Deslack, {}, "", "", &settings, {t / "w/a", t / "w/b"}, {}), TSetupResult::Ready);
    job.Execute(callback);
    // The empty file has no slack to clear and is still reported as ok.
    EXPECT_EQ(job.Messages, (std::vector<std::string>{"Deslacking...", "", t / "w/a - ok", t / "w/b - ok", "",
                                                      "No errors occured."}));
    EXPECT_EQ(ReadFile(t / "w/a"), "12345");
    // The same files and job object are used again, this time for wiping, so the content check
    // above has to come before this call.
    ASSERT_EQ(job.Setup(TJobMode::Wipe, {}, "", "", &settings, {t / "w/a", t / "w/b"}, {}), TSetupResult::Ready);
    job.Execute(callback);
    EXPECT_EQ(job.Messages[0], "Wiping...");
    EXPECT_EQ(job.Errors, 0);
    EXPECT_FALSE(Exists(t / "w/a"));
    EXPECT_FALSE(Exists(t / "w/b"));
}

TEST_F(VaultJob, StopInsideTheEngineEndsTheRunWithoutReportingTheFile) {
    // One MiB is enough for the engine to poll while the file is only partly done; a tiny file
    // might be finished before a stop could be asked for.
    WriteFile(t / "big", RandomBytes(1 << 20));
    WriteFile(t / "later", "x");
    settings.LogAll = true;
    // Waits for an engine poll with some progress, so the stop arrives in the middle of the
    // encryption and not at the file's announcement.
    callback.StopAt = [](const TCallBackInfo &info) { return !info.NewFile && info.DoneSize > 0; };
    asker.Rule = [](const std::string &text, int) {
        return text == "Do you really want to break?" ? AnswerYes : AnswerNo;
    };
    TVaultJob job(asker);
    ASSERT_EQ(job.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), "", &settings, {t / "big", t / "later"}, {}),
              TSetupResult::Ready);
    job.Execute(callback);
    EXPECT_EQ(asker.Count("Do you really want to break?"), 1);
    // A stop by the user is no error, and although LogAll is on the interrupted file gets no line
    // of its own.
    EXPECT_EQ(job.Errors, 0);
    EXPECT_EQ(job.Messages, (std::vector<std::string>{"Encrypting...", "", "\r\nOperation terminated by user.", "",
                                                      "No errors occured."}));
    EXPECT_EQ(std::filesystem::file_size(t / "big"), 1u << 20);
    EXPECT_FALSE(Exists(t / "big.vta"));
    // The temporary output of the interrupted file has been removed, while the source above still
    // has its full length of 1048576 bytes.
    EXPECT_FALSE(Exists(t / "~!temp!~.$$$"));
    EXPECT_TRUE(Exists(t / "later")) << "the run ends after the stopped file";
}

TEST_F(VaultJob, StopAtTheStartOfAFileStillHandlesThatFile) {
    WriteFile(t / "a", "a");
    WriteFile(t / "b", "b");
    // Asks for the stop at the poll that announces the first file; FileIndex counts from 1. The
    // request takes effect after that file, so a is encrypted and b is never started.
    callback.StopAt = [](const TCallBackInfo &info) { return info.NewFile && info.FileIndex == 1; };
    asker.Rule = [](const std::string &, int) { return AnswerYes; };
    TVaultJob job(asker);
    ASSERT_EQ(job.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), "", &settings, {t / "a", t / "b"}, {}),
              TSetupResult::Ready);
    // Run is called directly because its result is needed: false says that the run ended early.
    EXPECT_FALSE(job.Run(callback));
    EXPECT_TRUE(Exists(t / "a.vta"));
    EXPECT_TRUE(Exists(t / "b"));
}

TEST_F(VaultJob, FullDiskAsksWhetherToContinue) {
    // Yes retries the file once (the disk has room again); No stops the run with the source untouched.
    for (int answer : {AnswerYes, AnswerNo}) {
        // Each answer gets a folder of its own, so the second round does not meet the outputs of
        // the first.
        std::string dir = t / std::to_string(answer) + "/";
        WriteFile(dir + "a", "abc");
        WriteFile(dir + "b", "def");
        TTestAsker a;
        a.Rule = [answer](const std::string &, int) { return answer; };
        TVaultJob job(a);
        ASSERT_EQ(job.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), "", &settings, {dir + "a", dir + "b"}, {}),
                  TSetupResult::Ready);
        // The fault hits the first write alone. After Yes the second attempt therefore succeeds,
        // as if room had been made in the meantime.
        platform::FailNthWrite(1, ENOSPC);
        job.Execute(callback);
        platform::ClearFaults();
        // Exactly one question in both rounds: neither the retry nor the second file raises
        // another.
        ASSERT_EQ(a.Asked.size(), 1u) << ::testing::PrintToString(job.Messages);
        EXPECT_EQ(a.Asked[0],
                  std::make_pair(std::string("Out of disk space.\r\nDo you want to continue?"), AskWarningYesNo));
        if (answer == AnswerYes) {
            // A file that succeeds on its retry leaves no trace in the error count.
            EXPECT_EQ(job.Errors, 0);
            EXPECT_TRUE(Exists(dir + "a.vta"));
            EXPECT_TRUE(Exists(dir + "b.vta"));
        } else {
            // The file the disk stopped at is reported and counted, and the run says why it ended.
            EXPECT_EQ(job.Messages[2], dir + "a - disk full");
            EXPECT_EQ(job.Messages[3], "\r\nOperation stopped: disk full.");
            EXPECT_EQ(job.Errors, 1);
            EXPECT_TRUE(job.DiskFull);
            EXPECT_EQ(ReadFile(dir + "a"), "abc");
            EXPECT_EQ(ReadFile(dir + "b"), "def");
            // The partly written temporary file is gone, so a run ended by a full disk gives back
            // the room it had used.
            EXPECT_FALSE(Exists(dir + "~!temp!~.$$$"));
        }
    }
}

// A tree of hardened files costs one derivation to write and one to read, whatever the number of files; they read
// as tagged files, without the note of untagged ones, which an older file brings into the report once.
TEST_F(VaultJob, ATreeOfHardenedFilesCostsOneDerivationEachWay) {
    // The workers of a run share its one hardening.
    for (int workers : {1, 4}) {
        SCOPED_TRACE(workers);
        const std::filesystem::path base = t / ("on" + std::to_string(workers));
        settings.Workers = workers;
        settings.WriteIntegrityTags = true;
        // The last digit picks one of ten folders, twenty files in each: file 13 goes to
        // tree/3/f13, which is looked at below.
        for (int i = 0; i < 200; ++i)
            WriteFile(base / ("tree/" + std::to_string(i % 10) + "/f" + std::to_string(i)),
                      "file " + std::to_string(i));
        settings.HardenPasswords = true;
        settings.HardeningMemory = 1024;
        settings.HardeningPasses = 1;
        settings.HardeningLanes = 1;
        // The counter keeps running across jobs, so the tests compare differences and take a new
        // starting value before each run.
        uint64_t before = HardeningStats().Derivations;
        {
            TVaultJob job(asker);
            ASSERT_EQ(job.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), "", &settings, {}, {base / "tree"}),
                      TSetupResult::Ready);
            job.Execute(callback);
            EXPECT_EQ(job.Errors, 0);
            EXPECT_EQ(job.Tally.Done, 200);
        }
        EXPECT_EQ(HardeningStats().Derivations - before, 1u);
        // Bytes 4 and 5 hold the header size with the low byte first: 0x69, 0x00 is 105. The
        // length is passed to the string explicitly because the second byte is a NUL, which would
        // otherwise end the literal.
        EXPECT_EQ(ReadFile(base / "tree/3/f13.vta").substr(4, 2), std::string("\x69\0", 2))
            << "header size 105: hardened";

        // A file of an older program among them.
        TVaultJob classic(asker);
        // Both settings stay off for the decryption below as well, so hardening and tags must be
        // recognised from the files themselves. The next round turns them on again before
        // encrypting.
        settings.HardenPasswords = false;
        settings.WriteIntegrityTags = false;
        WriteFile(base / "old/f", "old");
        ASSERT_EQ(classic.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), "", &settings, {base / "old/f"}, {}),
                  TSetupResult::Ready);
        classic.Execute(callback);
        ASSERT_TRUE(Exists(base / "old/f.vta"));
        // Renaming changes just the outer name. Decryption restores the name stored inside, so the
        // result appears as tree/f and not as tree/old.
        std::filesystem::rename(base / "old/f.vta", base / "tree/old.vta");

        before = HardeningStats().Derivations;
        TVaultJob job(asker);
        ASSERT_EQ(job.Setup(TJobMode::Decrypt, Pw(), KestrelPath(), "", &settings, {}, {base / "tree"}),
                  TSetupResult::Ready);
        job.Execute(callback);
        // 201 files are read with a single derivation: the 200 hardened ones share it and the
        // older file adds none.
        EXPECT_EQ(HardeningStats().Derivations - before, 1u);
        EXPECT_EQ(job.Errors, 0);
        EXPECT_EQ(ReadFile(base / "tree/3/f13"), "file 13");
        EXPECT_EQ(ReadFile(base / "tree/f"), "old");
        // The tagged files are silent in a quiet run, so the one untagged file shows as a single
        // note, which is counted in Notes and not in Errors.
        EXPECT_EQ(job.Messages,
                  (std::vector<std::string>{"Decrypting...", "", UntaggedNote(1), "", "No errors occured."}));
        EXPECT_EQ(job.Notes, 1);
    }
}

TEST(ProgressPercent, BytesForCryptFilesForTheRestAndTheSourceWipeHolds) {
    // The column last is the percentage shown before the call, which the source wipe and key
    // derivation hand back unchanged. The third row separates files from bytes: file 1 of 4 gives
    // 25, where 190 of 200 bytes would give 95.
    const struct {
        TJobMode mode;
        int64_t done, total;
        int32_t index, count;
        int last;
        int percent;
    } rows[] = {
        {TJobMode::Encrypt, 50, 200, 2, 2, 0, 25},        // bytes, not files
        {TJobMode::Decrypt, 300, 200, 1, 1, 0, 100},      // clamped above
        {TJobMode::Wipe, 190, 200, 1, 4, 0, 25},          // files, not bytes
        {TJobMode::Deslack, 0, 0, 3, 3, 0, 100},          // slack clearing carries no bytes
        {TJobMode::WipingSource, 200, 200, 1, 2, 40, 40}, // the source wipe leaves the share
        {TJobMode::DerivingKey, 0, 200, 1, 2, 30, 30},    // so does a key derivation
        {TJobMode::Encrypt, 0, 0, 1, 1, 7, 0},            // an empty job
    };
    for (const auto &row : rows) {
        TCallBackInfo info;
        info.Mode = row.mode;
        info.DoneSize = row.done;
        info.TotalSize = row.total;
        info.FileIndex = row.index;
        info.FileCount = row.count;
        EXPECT_EQ(ProgressPercent(info, row.last), row.percent) << JobModeNumber(row.mode) << " " << row.done;
    }
}

namespace {

// The tree of a race: the selection sel holds a and d/{x,y}; out, outside it, holds files of the same names. During
// the run, at a chosen open, d is renamed away and a link to out put in its place.
class VaultJobSwap : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_TRUE(EnsureRandomPool());
        // The parameter chooses how paths are opened: true forces the fallback, false uses
        // openat2, and the test is skipped where the kernel does not offer it. The two ways have
        // to give the same results.
        platform::ForceBeneathFallback(GetParam());
        if (!GetParam() && !platform::BeneathUsesOpenat2()) GTEST_SKIP() << "the kernel refuses openat2";
    }
    void MakeTree() {
        WriteFile(t / "sel/a", "mine");
        WriteFile(t / "sel/d/x", "inside x");
        WriteFile(t / "sel/d/y", "inside y");
        WriteFile(t / "out/x", "outside x");
        WriteFile(t / "out/y", "outside y");
    }
    // The hook and the forced fallback are process-wide and would otherwise act on later tests.
    void TearDown() override {
        platform::SetBeneathHook(nullptr);
        platform::ForceBeneathFallback(false);
    }
    // Renaming keeps the folder's inode, so a handle opened on d before the swap still leads to
    // the real folder, now d.old, while the name d leads outside the selection.
    void Swap() {
        ASSERT_EQ(rename((t / "sel/d").c_str(), (t / "sel/d.old").c_str()), 0);
        ASSERT_EQ(symlink((t / "out").c_str(), (t / "sel/d").c_str()), 0);
    }
    // Swaps d for a link, once: at the opening of d itself ("d"), of the first file in it ("file"), or while that
    // file is worked on ("work"); the name of a file opened before the swap is kept in first.
    void SwapAt(const std::string &at) {
        first.clear();
        if (at == "work") {
            // StopAt serves here as a hook into the running work: it swaps once and answers false,
            // so the job is never asked to stop. Polls that announce a file are passed over, since
            // the swap must come while the file is being worked on.
            callback.StopAt = [this, done = false](const TCallBackInfo &info) mutable {
                const std::string inD = t / "sel/d/";
                if (done || info.NewFile || info.FileName.rfind(inD, 0) != 0) return false;
                done = true;
                first = info.FileName.substr(inD.size());
                Swap();
                return false;
            };
            return;
        }
        platform::SetBeneathHook([this, at, done = false](int, const std::string &path, uint64_t) mutable {
            const bool file = path == "x" || path == "y";
            // For "d" the hook waits for the folder itself, with or without a trailing slash;
            // otherwise for x or y, whichever the run opens first. Other opens, such as that of a,
            // pass by.
            if (done || (at == "d" ? path != "d" && path != "d/" : !file)) return;
            done = true;
            // When the swap happens at the folder, no file in it has been opened yet and first
            // stays empty; the test uses that to tell the two situations apart.
            if (file) first = path;
            Swap();
        });
    }
    // The change time is kept beside the content because it also moves when just the mode, the
    // times or the link count change, and a program cannot set it back with utimensat.
    struct TSeen {
        std::string content;
        struct timespec changed;
    };
    // Reading the content here may move the access time but not the change time, so taking the
    // first look does not disturb the second.
    TSeen Look(const std::string &path) {
        struct stat st {};
        EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
        return {ReadFile(path), st.st_ctim};
    }
    TSettings settings = DefaultTestSettings();
    TTestAsker asker;
    TTestCallback callback;
    TTempDir t;
    std::string first;
};

} // namespace

// A folder swapped for a link after the listing: before it is opened, as its first file is opened, or while that file
// is encrypted. The run never reaches outside its selection, not even to change a time.
TEST_P(VaultJobSwap, AFolderSwappedForALinkIsNeverFollowed) {
    const struct {
        TJobMode mode;
        const char *at;
    } rows[] = {{TJobMode::Wipe, "d"},       {TJobMode::Wipe, "file"},    {TJobMode::Encrypt, "d"},
                {TJobMode::Encrypt, "file"}, {TJobMode::Encrypt, "work"}, {TJobMode::Deslack, "d"},
                {TJobMode::Deslack, "file"}};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(JobModeNumber(row.mode)) + " swapped at " + row.at);
        MakeTree();
        // Taken before Setup, so touching the outside files at any stage, listing included, would
        // show.
        const TSeen x = Look(t / "out/x"), y = Look(t / "out/y");
        settings.WipingMethod = 1;
        asker.Rule = [](const std::string &, int) { return AnswerNo; };
        TVaultJob job(asker);
        const bool crypt = row.mode == TJobMode::Encrypt;
        ASSERT_EQ(job.Setup(row.mode, crypt ? Pw() : TSecureBytes{}, crypt ? KestrelPath() : "", "", &settings, {},
                            {t / "sel"}),
                  TSetupResult::Ready);
        ASSERT_EQ(job.Container->FileCount(), 3);
        // Armed after Setup: the listing must see the real folder and find its three files, and
        // the swap must fall into the run.
        SwapAt(row.at);
        job.Execute(callback);
        platform::SetBeneathHook(nullptr);
        // If the chosen open had never occurred, the outside files would be unchanged for the
        // wrong reason.
        ASSERT_TRUE(std::filesystem::is_symlink(t / "sel/d")) << "the swap happened";

        for (const auto &[path, seen] : {std::pair{t / "out/x", x}, std::pair{t / "out/y", y}}) {
            TSeen now = Look(path);
            EXPECT_EQ(now.content, seen.content) << path;
            EXPECT_EQ(now.changed.tv_sec, seen.changed.tv_sec) << path;
            EXPECT_EQ(now.changed.tv_nsec, seen.changed.tv_nsec) << path;
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t / "out"), {}), 2) << "nothing created outside";
        // What the run did to the selection itself.
        callback.StopAt = nullptr;
        const bool atFile = std::string(row.at) != "d";
        ASSERT_EQ(atFile, !first.empty());
        if (row.mode == TJobMode::Wipe) {
            EXPECT_FALSE(Exists(t / "sel/a"));
        } else if (row.mode == TJobMode::Encrypt) {
            EXPECT_TRUE(Exists(t / "sel/a.vta"));
        } else {
            EXPECT_EQ(ReadFile(t / "sel/a"), "mine");
        }
        // The file opened before the swap is handled in the folder it was listed in (a wipe wipes it, an encryption
        // refuses to put its output through the swapped path); the other one is refused.
        for (const std::string name : {"x", "y"}) {
            if (row.mode == TJobMode::Wipe && name == first)
                EXPECT_FALSE(Exists(t / "sel/d.old" + ("/" + name)));
            else
                EXPECT_EQ(ReadFile(t / "sel/d.old" + ("/" + name)), "inside " + name);
            EXPECT_FALSE(Exists(t / "sel/d.old" + ("/" + name + ".vta")));
        }
        // Swapped at the folder, both x and y are refused: 2. Swapped at a file, a wipe or deslack
        // finishes the opened one and fails on the other: 1. An encryption fails on both, as the
        // opened file cannot place its output: 2 again.
        EXPECT_EQ(job.Errors, atFile && row.mode != TJobMode::Encrypt ? 1 : 2);
        // With first empty this yields "x", which fits as well, since both files failed in that
        // case.
        const std::string other = first == "x" ? "y" : "x";
        bool reported = false;
        // FailedLines holds indices into Messages, so the search covers lines marked as failures
        // and not just lines that mention the path.
        for (size_t line : job.FailedLines)
            reported = reported || job.Messages[line].find(t / "sel/d/" + other) == 0;
        EXPECT_TRUE(reported) << "d/" << other << " is a failed line";

        // Both trees are removed because the next row builds them again, and symlinks and renamed
        // folders would get in its way.
        std::filesystem::remove_all(t / "sel");
        std::filesystem::remove_all(t / "out");
    }
}

// Runs the swap test twice, once with each way of opening, and names the runs after the way in
// use.
INSTANTIATE_TEST_SUITE_P(BothWays, VaultJobSwap, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Fallback" : "Openat2"; });

// Links the user named are reported and counted, never followed, and alone are still something to run on.
TEST_F(VaultJob, NamedLinksAreReportedAndLeftAlone) {
    WriteFile(t / "out/x", "outside");
    WriteFile(t / "sel/mine.txt", "mine");
    ASSERT_EQ(symlink((t / "out").c_str(), (t / "sel/lndir").c_str()), 0);
    // A link to its own folder: a run that followed it would reach mine.txt and could go round
    // without end.
    ASSERT_EQ(symlink(".", (t / "sel/self").c_str()), 0);
    ASSERT_EQ(symlink((t / "out/x").c_str(), (t / "sel/lnfile").c_str()), 0);
    settings.WipingMethod = 1;
    TVaultJob job(asker);
    // Nothing but links is selected, and Setup still returns Ready and not NoFiles, so that the
    // run can report them.
    ASSERT_EQ(job.Setup(TJobMode::Wipe, {}, "", "", &settings, {t / "sel/lnfile"}, {t / "sel/lndir", t / "sel/self"}),
              TSetupResult::Ready);
    job.Execute(callback);
    EXPECT_EQ(job.Errors, 3);
    // The links named as folders come before the one named as a file, though the file list is the
    // earlier argument of Setup.
    EXPECT_EQ(job.Messages,
              (std::vector<std::string>{"Wiping...", "", t / "sel/lndir is a symbolic link: not followed",
                                        t / "sel/self is a symbolic link: not followed",
                                        t / "sel/lnfile is a symbolic link: not followed", "", "3 ERRORS OCCURED."}));
    EXPECT_EQ(job.FailedLines, (std::vector<size_t>{2, 3, 4}));
    EXPECT_EQ(ReadFile(t / "out/x"), "outside");
    EXPECT_EQ(ReadFile(t / "sel/mine.txt"), "mine");
    EXPECT_TRUE(std::filesystem::is_symlink(t / "sel/lndir"));
    EXPECT_TRUE(std::filesystem::is_symlink(t / "sel/lnfile"));
}

// Hard links inside and outside the selection: a source whose other name is outside is encrypted and its name
// removed, with a counted note and no error; both names selected, the second is "same file as" the first and left
// (also when decrypting); a wipe of one name is a failure, the data stay with the other.
TEST_F(VaultJob, HardLinksInsideAndOutsideTheSelection) {
    settings.WipeOriginalData = true;
    settings.WipingMethod = 2;
    // Each call uses a job of its own and returns report, errors and notes together, so one
    // comparison covers all three. The driver and password are passed for wiping too.
    auto run = [&](TJobMode mode, const std::vector<std::string> &files) {
        TVaultJob job(asker);
        EXPECT_EQ(job.Setup(mode, Pw(), KestrelPath(), "", &settings, files, {}), TSetupResult::Ready);
        job.Execute(callback);
        return std::make_tuple(job.Messages, job.Errors, job.Notes);
    };
    // Builds the expected report around the given lines: title, empty line, the lines, empty line,
    // summary.
    auto lines = [](std::initializer_list<std::string> middle, const std::string &title, const std::string &summary) {
        std::vector<std::string> all{title, ""};
        all.insert(all.end(), middle);
        all.insert(all.end(), {"", summary});
        return all;
    };
    WriteFile(t / "a.bin", "data of a");
    WriteFile(t / "b.bin", "data of b");
    WriteFile(t / "c.bin", "data of c");
    testutil::MakeDir(t / "backup");
    for (const std::string n : {"a.bin", "b.bin", "c.bin"})
        ASSERT_EQ(link((t / n).c_str(), (t / ("backup/" + n)).c_str()), 0);

    // Overwriting the data would destroy them under the backup name as well, so the source just
    // loses its name although wiping is switched on. That is worth a note: 0 errors, 1 note.
    EXPECT_EQ(run(TJobMode::Encrypt, {t / "a.bin"}),
              std::make_tuple(lines({t / "a.bin - success; other names of this file keep its data: not wiped"},
                                    "Encrypting...", "No errors occured."),
                              0, 1));
    EXPECT_EQ(ReadFile(t / "backup/a.bin"), "data of a");
    EXPECT_FALSE(Exists(t / "a.bin"));

    // Two notes: one for b.bin, whose data live on under the other name, and one for that other
    // name, skipped as the same file. The second is not an error either.
    EXPECT_EQ(run(TJobMode::Encrypt, {t / "b.bin", t / "backup/b.bin"}),
              std::make_tuple(lines({t / "b.bin - success; other names of this file keep its data: not wiped",
                                     t / "backup/b.bin - same file as " + t / "b.bin: skipped"},
                                    "Encrypting...", "No errors occured."),
                              0, 2));
    EXPECT_EQ(ReadFile(t / "backup/b.bin"), "data of b");
    // Gives the encrypted file a second name, so decrypting meets the same situation. The first
    // name succeeds without a line in this quiet run, leaving one note for the second.
    ASSERT_EQ(link((t / "b.bin.vta").c_str(), (t / "b2.vta").c_str()), 0);
    EXPECT_EQ(run(TJobMode::Decrypt, {t / "b.bin.vta", t / "b2.vta"}),
              std::make_tuple(lines({t / "b2.vta - same file as " + t / "b.bin.vta: skipped"}, "Decrypting...",
                                    "No errors occured."),
                              0, 1));
    EXPECT_EQ(ReadFile(t / "b.bin"), "data of b");

    // Here destroying the data was the whole task, so the same situation is an error: 1 error, 0
    // notes.
    EXPECT_EQ(run(TJobMode::Wipe, {t / "c.bin"}),
              std::make_tuple(lines({t / "c.bin - other names of this file keep its data: not wiped"}, "Wiping...",
                                    "1 ERRORS OCCURED."),
                              1, 0));
    EXPECT_EQ(ReadFile(t / "backup/c.bin"), "data of c");
}

// A wipe that fails in a pass says where the partly wiped file is; memory that runs out for one file fails that file
// alone, and the run goes on.
TEST_F(VaultJob, WipeFailuresSayWhereTheFileIsAndOutOfMemoryFailsOneFile) {
    WriteFile(t / "w/a", std::string(100000, 'a'));
    settings.WipingMethod = 2;
    asker.Rule = [](const std::string &, int) { return AnswerNo; };
    // The hook is told the pass number and fails the second with EIO, so the file has been
    // overwritten once and is neither intact nor gone.
    platform::SetPointHook([](platform::TFaultPoint point, uint64_t pass) {
        return point == platform::TFaultPoint::WipePass && pass == 2 ? EIO : 0;
    });
    {
        TVaultJob job(asker);
        ASSERT_EQ(job.Setup(TJobMode::Wipe, {}, "", "", &settings, {t / "w/a"}, {}), TSetupResult::Ready);
        job.Execute(callback);
        platform::ClearFaults();
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(t / "w"))
            names.push_back(e.path());
        // The name is read from the folder and not assumed, because the message has to give the
        // name the file really bears after the failure.
        ASSERT_EQ(names.size(), 1u);
        EXPECT_EQ(job.Messages[2], t / "w/a - wiping failed: the partly wiped file is kept as " + names[0]);
        EXPECT_EQ(job.Errors, 1);
    }
    // The same failure while encrypting: the encrypted file stands, so the file counts as done with its source kept.
    WriteFile(t / "e/a", std::string(100000, 'e'));
    settings.WipeOriginalData = true;
    platform::SetPointHook([](platform::TFaultPoint point, uint64_t pass) {
        return point == platform::TFaultPoint::WipePass && pass == 2 ? EIO : 0;
    });
    {
        TVaultJob job(asker);
        ASSERT_EQ(job.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), "", &settings, {t / "e/a"}, {}),
                  TSetupResult::Ready);
        job.Execute(callback);
        platform::ClearFaults();
        EXPECT_TRUE(Exists(t / "e/a.vta"));
        EXPECT_EQ(job.Errors, 1);
        EXPECT_EQ(job.Tally.Done, 1);
        EXPECT_EQ(job.Tally.SourcesKept, 1);
        EXPECT_EQ(job.Tally.Failed, 0);
    }
    settings.WipeOriginalData = false;

    WriteFile(t / "m/a", "first");
    WriteFile(t / "m/b", "second");
    settings.WipeOriginalData = true;
    // The wipe's buffers of the first file cannot be had.
    int large = 0;
    platform::SetPointHook([&](platform::TFaultPoint point, uint64_t size) {
        // The counter rises only for allocations of at least 1 MiB, as the && stops before it for
        // smaller ones. The first large request fails and later ones succeed, so the second file
        // is not affected.
        return point == platform::TFaultPoint::Allocation && size >= (1u << 20) && ++large == 1 ? ENOMEM : 0;
    });
    TVaultJob job(asker);
    ASSERT_EQ(job.Setup(TJobMode::Encrypt, Pw(), KestrelPath(), "", &settings, {t / "m/a", t / "m/b"}, {}),
              TSetupResult::Ready);
    job.Execute(callback);
    platform::ClearFaults();
    EXPECT_EQ(job.Messages,
              (std::vector<std::string>{"Encrypting...", "", t / "m/a - out of memory", "", "1 ERRORS OCCURED."}));
    EXPECT_EQ(ReadFile(t / "m/a"), "first");
    // The encryption had already finished when memory ran out for wiping the source, so a keeps
    // its content and its encrypted file stands beside it. The run then goes on, and b is
    // encrypted and removed as usual.
    EXPECT_TRUE(Exists(t / "m/a.vta"));
    EXPECT_FALSE(Exists(t / "m/b"));
    EXPECT_TRUE(Exists(t / "m/b.vta"));
}
