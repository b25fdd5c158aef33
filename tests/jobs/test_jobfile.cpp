// Job files: the layout the writer produces, appending and replacing, and playing files good and bad.
#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict inside std::string for "literal" + string (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <sys/file.h>

#include "engine/engine.h"
#include "engine/keyhardening.h"
#include "jobfixtures.h"
#include "settings/inifile.h"
#include "testutil.h"

using testutil::Exists;
using testutil::ReadFile;
using testutil::TTempDir;
using testutil::WriteFile;

namespace {

class JobFile : public ::testing::Test {
protected:
    // The settings list a single driver. Job files may name only listed drivers, so this entry
    // decides which of them can be played in the tests below.
    void SetUp() override {
        ASSERT_TRUE(EnsureRandomPool());
        settings.NumOfDrivers = 1;
        settings.Driver[0] = KestrelPath();
    }
    TSettings settings = DefaultTestSettings();
    TTestAsker asker;
    TTestCallback callback;
    TTestPasswordDialog dialog;
    TTempDir t;

    // A job of the given mode over the selection, set up but not run, then stored.
    void Store(TJobMode mode, const std::vector<std::string> &files, const std::vector<std::string> &folders,
               bool append = true) {
        TVaultJob job(asker);
        job.Mode = mode;
        job.TakeSettings(settings);
        job.FileList = files;
        job.FolderList = folders;
        job.DriverName = KestrelPath();
        job.TargetDir = "";
        ASSERT_TRUE(job.CreateJobFile(t / "j.vtj", append));
    }
    TIniFile Load() {
        TIniFile ini;
        EXPECT_TRUE(ini.LoadFromFile(t / "j.vtj"));
        return ini;
    }
};

} // namespace

TEST_F(JobFile, KeysPerModeInTheirOrder) {
    Store(TJobMode::Encrypt, {"/f1", "/f2"}, {"/d1"});
    Store(TJobMode::Decrypt, {}, {});
    Store(TJobMode::Wipe, {}, {});
    Store(TJobMode::Deslack, {}, {});
    TIniFile ini = Load();
    EXPECT_EQ(ini.ReadSection("VTAJOB_HEADER"), (std::vector<std::string>{"Magic", "NumOfJobs"}));
    EXPECT_EQ(ini.ReadInteger("VTAJOB_HEADER", "Magic", 0), 14111975);
    EXPECT_EQ(ini.ReadInteger("VTAJOB_HEADER", "NumOfJobs", 0), 4);
    using V = std::vector<std::string>;
    EXPECT_EQ(ini.ReadSection("VTAJOB_SETTINGS#1"), (V{"Mode",
                                                       "StorePathNames",
                                                       "WipeOriginalData",
                                                       "CompressData",
                                                       "RemoveSourceFiles",
                                                       "LogAll",
                                                       "TargetDir",
                                                       "Rename",
                                                       "blRandomRename",
                                                       "sRenameFileName",
                                                       "sRenameFileExt",
                                                       "AddExtensions",
                                                       "WriteProtectEnc",
                                                       "OverwriteWarnings",
                                                       "SkipEncryptedFiles",
                                                       "Confirmations",
                                                       "ConfirmWiping",
                                                       "WipingMethod",
                                                       "SearchAttribute",
                                                       "DriverName",
                                                       "WriteIntegrityTags",
                                                       "HardenPasswords"}));
    EXPECT_EQ(ini.ReadSection("VTAJOB_SETTINGS#2"),
              (V{"Mode", "RestorePathNames", "RemoveSourceFiles", "LogAll", "TargetDir", "IgnoreCRC32Errors",
                 "OverwriteWarnings", "Confirmations", "ConfirmWiping", "SearchAttribute", "DriverName",
                 "RequireIntegrityTags"}));
    EXPECT_EQ(ini.ReadSection("VTAJOB_SETTINGS#3"),
              (V{"Mode", "LogAll", "Confirmations", "ConfirmWiping", "WipingMethod", "SearchAttribute"}));
    EXPECT_EQ(ini.ReadSection("VTAJOB_SETTINGS#4"), (V{"Mode", "LogAll", "Confirmations", "SearchAttribute"}));
    EXPECT_EQ(ini.ReadSection("VTAJOB_FOLDERS#1"), (V{"NumOfFolders", "Folder#1"}));
    EXPECT_EQ(ini.ReadSection("VTAJOB_FILES#1"), (V{"NumOfFiles", "File#1", "File#2"}));
    EXPECT_EQ(ini.ReadString("VTAJOB_FILES#1", "File#2", ""), "/f2");
    EXPECT_EQ(ini.ReadString("VTAJOB_SETTINGS#1", "AddExtensions", ""), "1");
    EXPECT_EQ(ini.ReadString("VTAJOB_SETTINGS#1", "sRenameFileName", ""), "FILE");
    EXPECT_EQ(ini.ReadSection("VTAJOB_FILES#4"), (V{"NumOfFiles"}));
}

TEST_F(JobFile, AppendingReplacingAndForeignFiles) {
    Store(TJobMode::Wipe, {"/a"}, {});
    Store(TJobMode::Wipe, {"/b"}, {});
    std::string before = ReadFile(t / "j.vtj");
    Store(TJobMode::Deslack, {"/c"}, {});
    TIniFile ini = Load();
    EXPECT_EQ(ini.ReadInteger("VTAJOB_HEADER", "NumOfJobs", 0), 3);
    EXPECT_EQ(ini.ReadString("VTAJOB_FILES#3", "File#1", ""), "/c");
    // The first two jobs are unchanged.
    std::string after = ReadFile(t / "j.vtj");
    auto cut = [](const std::string &s) { return s.substr(s.find("[VTAJOB_SETTINGS#1]")); };
    EXPECT_EQ(cut(after).compare(0, cut(before).size(), cut(before)), 0);

    // Replacing starts again at job 1.
    Store(TJobMode::Wipe, {"/d"}, {}, false);
    EXPECT_EQ(Load().ReadInteger("VTAJOB_HEADER", "NumOfJobs", 0), 1);

    // A file of another kind gets the header, then job 1, and keeps its own text.
    const std::string foreign = "notes without a section\n[Other]\nKey=1\nplain line";
    WriteFile(t / "j.vtj", foreign);
    Store(TJobMode::Wipe, {"/e"}, {});
    ini = Load();
    EXPECT_EQ(ini.ReadInteger("VTAJOB_HEADER", "Magic", 0), 14111975);
    EXPECT_EQ(ini.ReadInteger("VTAJOB_HEADER", "NumOfJobs", 0), 1);
    EXPECT_EQ(ini.ReadString("VTAJOB_FILES#1", "File#1", ""), "/e");
    EXPECT_EQ(ReadFile(t / "j.vtj").substr(0, foreign.size()), foreign);
    Store(TJobMode::Wipe, {"/f"}, {});
    EXPECT_EQ(Load().ReadInteger("VTAJOB_HEADER", "NumOfJobs", 0), 2);

    // A file that another program holds cannot be replaced, and nothing is written.
    std::string held = ReadFile(t / "j.vtj");
    int fd = open((t / "j.vtj").c_str(), O_RDONLY);
    ASSERT_EQ(flock(fd, LOCK_SH), 0);
    TVaultJob job(asker);
    job.Mode = TJobMode::Wipe;
    EXPECT_FALSE(job.CreateJobFile(t / "j.vtj", false));
    close(fd);
    EXPECT_EQ(ReadFile(t / "j.vtj"), held);
}

TEST_F(JobFile, PlaysJobsAndPicksUpFilesAddedSince) {
    WriteFile(t / "d/a", "aaa");
    settings.LogAll = true;
    Store(TJobMode::Encrypt, {}, {t / "d"});
    Store(TJobMode::Decrypt, {}, {t / "d"});
    WriteFile(t / "d/b", "bb"); // added after the job was stored
    // The second job meets the added file encrypted: only b.vta on the disk when its decryption starts.
    bool addedWasEncrypted = false;
    callback.StopAt = [&](const TCallBackInfo &info) {
        if (info.Mode == TJobMode::Decrypt && info.NewFile && info.FileName == t / "d/b.vta")
            addedWasEncrypted = Exists(t / "d/b.vta") && !Exists(t / "d/b");
        return false;
    };
    TVaultJob job(asker);
    dialog.Keep = true;
    ASSERT_TRUE(job.ExecuteJobFile(t / "j.vtj", callback, dialog, settings));
    EXPECT_TRUE(addedWasEncrypted);
    EXPECT_NE(std::find(job.Messages.begin(), job.Messages.end(), t / "d/b - " + EngineErrorText(0)),
              job.Messages.end())
        << "the encryption of the added file is in the report";
    EXPECT_EQ(dialog.Shown, 1) << "a kept password serves the second job";
    EXPECT_EQ(dialog.Modes, std::vector<int>{0});
    EXPECT_EQ(job.Errors, 0);
    EXPECT_EQ(ReadFile(t / "d/a"), "aaa");
    EXPECT_EQ(ReadFile(t / "d/b"), "bb");
    EXPECT_EQ(job.Messages.front(), "Encrypting...");
    EXPECT_EQ(job.Messages.back(), "No errors occured.");
    EXPECT_EQ(std::count(job.Messages.begin(), job.Messages.end(), "Decrypting..."), 1);
    EXPECT_TRUE(dialog.Held.empty()) << "the password is forgotten at the end";

    TVaultJob again(asker);
    dialog.Keep = false;
    dialog.Shown = 0;
    ASSERT_TRUE(again.ExecuteJobFile(t / "j.vtj", callback, dialog, settings));
    EXPECT_EQ(dialog.Shown, 2);
}

// The protection of encrypted files travels with a job: hardened, classic and tagged encryptions replay as stored,
// and a job of an older program (without the keys) encrypts tagged. A job file cannot make decryption accept
// untagged files that the running settings refuse.
TEST_F(JobFile, ProtectionTravelsWithTheJobAndCannotBeLowered) {
    settings.HardeningMemory = 256;
    settings.HardeningPasses = 1;
    settings.HardeningLanes = 1;
    WriteFile(t / "hard/a", "aaa");
    WriteFile(t / "classic/b", "bb");
    WriteFile(t / "older/c", "c");
    settings.HardenPasswords = true;
    Store(TJobMode::Encrypt, {}, {t / "hard"});
    settings.HardenPasswords = false;
    settings.WriteIntegrityTags = false;
    Store(TJobMode::Encrypt, {}, {t / "classic"});
    Store(TJobMode::Encrypt, {}, {t / "older"});
    Store(TJobMode::Decrypt, {}, {t / "hard", t / "classic", t / "older"});
    TIniFile ini = Load();
    EXPECT_EQ(ini.ReadString("VTAJOB_SETTINGS#1", "HardenPasswords", ""), "1");
    EXPECT_EQ(ini.ReadString("VTAJOB_SETTINGS#2", "WriteIntegrityTags", ""), "0");
    EXPECT_EQ(ini.ReadString("VTAJOB_SETTINGS#4", "RequireIntegrityTags", ""), "0");
    ini.DeleteKey("VTAJOB_SETTINGS#3", "WriteIntegrityTags");
    ini.DeleteKey("VTAJOB_SETTINGS#3", "HardenPasswords");
    ASSERT_EQ(ini.SaveToFile(t / "j.vtj"), 0);

    settings.WriteIntegrityTags = true;
    settings.RequireIntegrityTags = true;
    TVaultJob job(asker);
    const uint64_t derivations = HardeningStats().Derivations;
    ASSERT_TRUE(job.ExecuteJobFile(t / "j.vtj", callback, dialog, settings));
    EXPECT_EQ(HardeningStats().Derivations - derivations, 2u) << "the first job hardened, its file read";
    EXPECT_EQ(ReadFile(t / "classic/b.vta").substr(4, 2), std::string("\x23\0", 2)) << "a classic header";
    EXPECT_EQ(ReadFile(t / "hard/a"), "aaa");
    EXPECT_EQ(ReadFile(t / "older/c"), "c");
    EXPECT_FALSE(Exists(t / "classic/b"));
    EXPECT_NE(
        std::find(job.Messages.begin(), job.Messages.end(), t / "classic/b.vta - " + EngineErrorText(EngineUntagged)),
        job.Messages.end());
    EXPECT_EQ(job.Errors, 1);
}

TEST_F(JobFile, BadAndUnplayableFiles) {
    struct TCase {
        const char *name;
        std::string text;
        std::vector<std::string> report;
        bool result;
    };
    const std::string good =
        "[VTAJOB_SETTINGS#1]\nMode=4\nSearchAttribute=0\n[VTAJOB_FILES#1]\nNumOfFiles=1\nFile#1=" + t / "f" + "\n";
    std::vector<TCase> cases = {
        {"wrong mark", "[VTAJOB_HEADER]\nMagic=1\nNumOfJobs=1\n", {"INVALID JOBFILE"}, false},
        {"no jobs", "[VTAJOB_HEADER]\nMagic=14111975\nNumOfJobs=0\n", {"NO JOBS FOUND"}, false},
        {"bad mode in job 2",
         "[VTAJOB_HEADER]\nMagic=14111975\nNumOfJobs=2\n" + good + "[VTAJOB_SETTINGS#2]\nMode=7\n",
         {"Deslacking...", "", "", "INVALID JOBFILE"},
         false},
        {"folders that no longer exist",
         "[VTAJOB_HEADER]\nMagic=$D754E7\nNumOfJobs=2\n[VTAJOB_SETTINGS#1]\nMode=3\nSearchAttribute=0\n"
         "[VTAJOB_FOLDERS#1]\nNumOfFolders=1\nFolder#1=" +
             t / "gone" + "\n[VTAJOB_SETTINGS#2]\nMode=4\nSearchAttribute=0\n[VTAJOB_FILES#2]\nNumOfFiles=1\nFile#1=" +
             t / "f" + "\n",
         {"NO FILES FOUND", "", "Deslacking...", "", "", "", "No errors occured."},
         true},
        {"empty password",
         "[VTAJOB_HEADER]\nMagic=14111975\nNumOfJobs=1\n[VTAJOB_SETTINGS#1]\nMode=1\nDriverName=" + KestrelPath() +
             "\n",
         {"JOB FILE EXECUTION ABORTED"},
         false},
        {"rename mask that names no file",
         "[VTAJOB_HEADER]\nMagic=14111975\nNumOfJobs=1\n[VTAJOB_SETTINGS#1]\nMode=1\nRename=1\nblRandomRename=0\n"
         "sRenameFileName=../x\nsRenameFileExt=DAT\nSearchAttribute=0\nDriverName=" +
             KestrelPath() + "\n[VTAJOB_FILES#1]\nNumOfFiles=1\nFile#1=" + t / "f" + "\n",
         {"JOB SETUP FAILED"},
         false},
    };
    WriteFile(t / "f", "keep");
    for (const TCase &c : cases) {
        WriteFile(t / "bad.vtj", c.text);
        TTestAsker a;
        TVaultJob job(a);
        dialog.Password = "";
        const int shown = dialog.Shown;
        EXPECT_EQ(job.ExecuteJobFile(t / "bad.vtj", callback, dialog, settings), c.result) << c.name;
        EXPECT_EQ(job.Messages, c.report) << c.name;
        if (std::string(c.name) == "folders that no longer exist") {
            EXPECT_EQ(a.Count("No files found."), 1);
        }
        if (std::string(c.name) == "rename mask that names no file") {
            // Refused with one message, before a password is asked for.
            EXPECT_EQ(a.Count(RenameMaskProblem("../x", "DAT")), 1);
            EXPECT_EQ(dialog.Shown, shown);
        }
    }
    EXPECT_EQ(ReadFile(t / "f"), "keep");

    TVaultJob job(asker);
    EXPECT_FALSE(job.ExecuteJobFile(t / "missing.vtj", callback, dialog, settings));
    EXPECT_TRUE(job.Messages.empty());
}

TEST_F(JobFile, MissingListKeysSearchEmptyNames) {
    WriteFile(t / "f", "x");
    // Both lists claim 2 entries but hold only the first. The missing Folder#2 and File#2 read as
    // empty names, so they go through the search like other names instead of making the file
    // invalid.
    WriteFile(t / "j.vtj", "[VTAJOB_HEADER]\nMagic=14111975\nNumOfJobs=1\n[VTAJOB_SETTINGS#1]\nMode=4\n"
                           "SearchAttribute=0\n[VTAJOB_FOLDERS#1]\nNumOfFolders=2\nFolder#1=" +
                               t / "nothing-here" + "\n[VTAJOB_FILES#1]\nNumOfFiles=2\nFile#1=" + t / "f" + "\n");
    asker.Rule = [](const std::string &, int) { return AnswerYes; };
    TVaultJob job(asker);
    ASSERT_TRUE(job.ExecuteJobFile(t / "j.vtj", callback, dialog, settings));
    // Of the two folders and two files looked for, just one leads to this question. The Yes skips
    // it, and a skipped name is not counted as an error.
    EXPECT_EQ(asker.Count(" - file not accessible. Skip?"), 1);
    EXPECT_EQ(job.Errors, 0);
}

TEST_F(JobFile, HostileFilesLoadNothingAndAskBeforeRemovingData) {
    const std::string marker = t / "marker";
    // Tells the planted library where to leave its trace, so the existence of this file after a
    // case means that the library was loaded.
    setenv("VLTRA_PLANTED_MARKER", marker.c_str(), 1);
    const std::string header = "[VTAJOB_HEADER]\nMagic=14111975\nNumOfJobs=1\n";
    // The job file switches both confirmations off for itself. The cases below check that this
    // can't lower what the running settings ask for.
    const std::string wipe = header +
                             "[VTAJOB_SETTINGS#1]\nMode=3\nConfirmations=0\nConfirmWiping=0\nWipingMethod=1\n"
                             "SearchAttribute=0\n[VTAJOB_FILES#1]\nNumOfFiles=1\nFile#1=" +
                             t / "victim" + "\n";
    auto crypt = [&](const std::string &driver) {
        return header + "[VTAJOB_SETTINGS#1]\nMode=1\nSearchAttribute=0\nDriverName=" + driver +
               "\n[VTAJOB_FILES#1]\nNumOfFiles=1\nFile#1=" + t / "victim" + "\n";
    };
    // The victim holds "only", which is where the 4 bytes come from.
    const std::string wipeQuestion = "1 file(s) registered (4 bytes).\r\nWipe now?";
    struct TCase {
        const char *name;
        std::string text;
        bool confirmations, confirmWiping; // of the running settings
        int answer;                        // to a question before removing data
        std::vector<std::string> report;
        std::string asked; // the question asked with No as its default, or ""
        bool victimKept;
    };
    // A driver is matched by the file it leads to, so the "/./" spelling passes, while an unlisted
    // one is refused before any password is asked for. One running confirmation setting is enough
    // to bring up the question before data is removed, and also for an encryption that wipes its
    // originals; only with both off does the wipe start unasked. Counts are checked for the whole
    // file first: 99999 files in job 2 keep the wipe in job 1 from starting.
    const std::vector<TCase> cases = {
        {"driver outside the list",
         crypt(PLANTED_DRIVER),
         false,
         false,
         AnswerYes,
         {"ZEPH DRIVER NOT FOUND"},
         "",
         true},
        {"driver by a bare name not listed",
         crypt("planted.zph"),
         false,
         false,
         AnswerYes,
         {"ZEPH DRIVER NOT FOUND"},
         "",
         true},
        {"listed driver spelt another way",
         crypt(std::string(VLTRA_BIN_DIR) + "/./kestrel.zph"),
         false,
         false,
         AnswerYes,
         {"Encrypting...", "", "", "", "No errors occured."},
         "",
         false},
        {"wipe job lowering the questions",
         wipe,
         true,
         false,
         AnswerNo,
         {"JOB FILE EXECUTION ABORTED"},
         wipeQuestion,
         true},
        {"wipe job lowering ConfirmWiping",
         wipe,
         false,
         true,
         AnswerNo,
         {"JOB FILE EXECUTION ABORTED"},
         wipeQuestion,
         true},
        {"wipe job confirmed",
         wipe,
         false,
         true,
         AnswerYes,
         {"Wiping...", "", "", "", "No errors occured."},
         wipeQuestion,
         false},
        {"wipe job when nobody asks for questions",
         wipe,
         false,
         false,
         AnswerNo,
         {"Wiping...", "", "", "", "No errors occured."},
         "",
         false},
        {"encryption wiping its originals",
         header +
             "[VTAJOB_SETTINGS#1]\nMode=1\nWipeOriginalData=1\nWipingMethod=1\nConfirmations=0\n"
             "ConfirmWiping=0\nSearchAttribute=0\nDriverName=" +
             KestrelPath() + "\n[VTAJOB_FILES#1]\nNumOfFiles=1\nFile#1=" + t / "victim" + "\n",
         false,
         true,
         AnswerNo,
         {"JOB FILE EXECUTION ABORTED"},
         "1 file(s) registered (4 bytes).\r\nEncrypt now?",
         true},
        {"huge file count",
         header + "[VTAJOB_SETTINGS#1]\nMode=3\n[VTAJOB_FILES#1]\nNumOfFiles=2147483647\n",
         false,
         false,
         AnswerYes,
         {"INVALID JOBFILE"},
         "",
         true},
        {"huge folder count",
         header + "[VTAJOB_SETTINGS#1]\nMode=4\n[VTAJOB_FOLDERS#1]\nNumOfFolders=100000000\n",
         false,
         false,
         AnswerYes,
         {"INVALID JOBFILE"},
         "",
         true},
        {"huge job count",
         "[VTAJOB_HEADER]\nMagic=14111975\nNumOfJobs=0x7FFFFFFF\n",
         false,
         false,
         AnswerYes,
         {"INVALID JOBFILE"},
         "",
         true},
        {"huge count in a later job",
         "[VTAJOB_HEADER]\nMagic=14111975\nNumOfJobs=2\n" + wipe.substr(header.size()) +
             "[VTAJOB_FILES#2]\nNumOfFiles=99999\n",
         false,
         false,
         AnswerYes,
         {"INVALID JOBFILE"},
         "",
         true},
    };
    for (const TCase &c : cases) {
        // Written anew each time, because some of the cases wipe or encrypt it.
        WriteFile(t / "victim", "only");
        WriteFile(t / "hostile.vtj", c.text);
        settings.Confirmations = c.confirmations;
        settings.ConfirmWiping = c.confirmWiping;
        TTestAsker a;
        // Only the questions with No as their default get the answer of the case. Error boxes get
        // OK and everything else No, so an unexpected question can't let a job go ahead.
        a.Rule = [&](const std::string &, int style) {
            return style == AskQuestionYesNoDefaultNo ? c.answer : style == AskErrorOk ? AnswerOk : AnswerNo;
        };
        TVaultJob job(a);
        dialog.Shown = 0;
        job.ExecuteJobFile(t / "hostile.vtj", callback, dialog, settings);
        EXPECT_EQ(job.Messages, c.report) << c.name;
        if (c.report == std::vector<std::string>{"ZEPH DRIVER NOT FOUND"}) {
            EXPECT_EQ(dialog.Shown, 0) << c.name << ": a refused driver needs no password";
        }
        std::vector<std::string> asked;
        // Each record pairs the question's text with its style. Only the default-No questions are
        // kept, so other boxes don't disturb the comparison.
        for (const auto &q : a.Asked)
            if (q.second == AskQuestionYesNoDefaultNo) asked.push_back(q.first);
        EXPECT_EQ(asked, c.asked.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.asked}) << c.name;
        EXPECT_EQ(ReadFile(t / "victim") == "only", c.victimKept) << c.name;
        EXPECT_FALSE(Exists(marker)) << c.name << ": the planted library was loaded";
        // Clears away the result of a case that did encrypt, so the next one doesn't meet an
        // existing target. In the other cases there is nothing to remove and the failure is
        // ignored.
        std::remove((t / "victim.vta").c_str());
    }
    unsetenv("VLTRA_PLANTED_MARKER");
}

TEST_F(JobFile, PathsWithLineBreaksAreNeverWritten) {
    Store(TJobMode::Wipe, {"/kept"}, {});
    const std::string before = ReadFile(t / "j.vtj");
    for (bool append : {true, false}) {
        TVaultJob job(asker);
        job.Mode = TJobMode::Wipe;
        job.FileList = {"/a", "/b\n[VTAJOB_SETTINGS#2]\nMode=3"};
        EXPECT_FALSE(job.CreateJobFile(t / "j.vtj", append));
        job.FileList = {"/a"};
        job.FolderList = {"/d\r"};
        EXPECT_FALSE(job.CreateJobFile(t / "j.vtj", append));
        EXPECT_EQ(ReadFile(t / "j.vtj"), before) << "append " << append;
    }
}
