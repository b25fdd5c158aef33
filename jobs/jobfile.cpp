// Job files: finished jobs stored in the INI layout ("VTAJOB_HEADER", "VTAJOB_SETTINGS#k", "VTAJOB_FOLDERS#k",
// "VTAJOB_FILES#k") and played back. Passwords are never stored; they are asked per job when a file is played.
#include "jobs/vaultjob.h"

#include <type_traits>

#include "engine/textfuncs.h"
#include "jobs/jobutil.h"
#include "platform/files.h"
#include "platform/fsops.h"
#include "platform/utf.h"
#include "settings/atomicfile.h"
#include "settings/driverlist.h"
#include "settings/inifile.h"
#include "settings/settings.h"

namespace {

constexpr const char *HeaderSection = "VTAJOB_HEADER";

constexpr unsigned M1 = 1, M2 = 2, M3 = 4, M4 = 8, AllModes = M1 | M2 | M3 | M4;
constexpr int Current = 0x7FFFFFFF; // the default is the value the job already holds

unsigned ModeBit(TJobMode mode) {
    return 1u << (JobModeNumber(mode) - 1);
}

// Defaults of one key per mode (1..4).
struct TDefaults {
    int Mode1, Mode2, Mode3, Mode4;
    int For(TJobMode mode) const {
        const int all[] = {Mode1, Mode2, Mode3, Mode4};
        return all[JobModeNumber(mode) - 1];
    }
};

// Visits the keys of "VTAJOB_SETTINGS#k" in the order the writer writes them. f(key, modes, field, defaults) with
// field a bool&, int32_t& or std::string& (string defaults: 0 = "", Current = the value held).
template <typename F> void VisitJobKeys(TVaultJob &job, F &&f) {
    TJobSettings &s = job.JobSettings;
    f("StorePathNames", M1, s.StorePathNames, TDefaults{0, 0, 0, 0});
    f("RestorePathNames", M2, s.RestorePathNames, TDefaults{0, 1, 0, 0});
    f("WipeOriginalData", M1, s.WipeOriginalData, TDefaults{0, 0, 0, 0});
    f("CompressData", M1, s.CompressData, TDefaults{0, 0, 0, 0});
    f("RemoveSourceFiles", M1 | M2, s.RemoveSourceFiles, TDefaults{0, 0, 0, 0});
    f("LogAll", AllModes, s.LogAll, TDefaults{0, 0, 0, 0});
    f("TargetDir", M1 | M2, job.TargetDir, TDefaults{0, 0, 0, 0});
    f("Rename", M1, s.Rename, TDefaults{0, 0, 0, 0});
    f("blRandomRename", M1, s.blRandomRename, TDefaults{Current, 0, 0, 0});
    f("sRenameFileName", M1, s.sRenameFileName, TDefaults{Current, 0, 0, 0});
    f("sRenameFileExt", M1, s.sRenameFileExt, TDefaults{Current, 0, 0, 0});
    f("AddExtensions", M1, s.AddExtensions, TDefaults{1, 0, 0, 0});
    f("WriteProtectEnc", M1, s.WriteProtectEnc, TDefaults{1, 0, 0, 0});
    f("IgnoreCRC32Errors", M2, s.IgnoreCRC32Errors, TDefaults{0, 0, 0, 0});
    f("OverwriteWarnings", M1 | M2, s.OverwriteWarnings, TDefaults{1, 1, 0, 0});
    f("SkipEncryptedFiles", M1, s.SkipEncryptedFiles, TDefaults{1, 0, 0, 0});
    f("Confirmations", AllModes, s.Confirmations, TDefaults{1, 1, 1, 1});
    f("ConfirmWiping", M1 | M2 | M3, s.ConfirmWiping, TDefaults{1, 1, 1, 0});
    f("WipingMethod", M1 | M3, s.WipingMethod, TDefaults{0, 0, 0, 0});
    f("SearchAttribute", AllModes, s.SearchAttribute, TDefaults{-1, -1, -1, -1});
    f("DriverName", M1 | M2, job.DriverName, TDefaults{0, 0, 0, 0});
    // Files of older programs have none of these: tagged, not hardened, untagged files accepted.
    f("WriteIntegrityTags", M1, s.WriteIntegrityTags, TDefaults{1, 0, 0, 0});
    f("HardenPasswords", M1, s.HardenPasswords, TDefaults{0, 0, 0, 0});
    f("RequireIntegrityTags", M2, s.RequireIntegrityTags, TDefaults{0, 0, 0, 0});
}

std::string Numbered(const char *name, int32_t k) {
    return std::string(name) + "#" + std::to_string(k);
}

bool ReadWholeFile(const std::string &fileName, std::string &text) {
    platform::TFile file;
    if (!platform::TFile::OpenRead(fileName, file)) return false;
    char buffer[65536];
    for (;;) {
        size_t got = 0;
        if (!file.Read(buffer, sizeof buffer, got)) return false;
        text.append(buffer, got);
        if (got < sizeof buffer) return true;
    }
}

bool HoldsLineBreak(const std::string &s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

// The shortest key line a count can stand for ("File#1="): a count above file size / this cannot be meant.
constexpr size_t ShortestKeyLine = 7;

bool CountFits(int32_t count, size_t fileSize) {
    return count <= 0 || static_cast<size_t>(count) <= fileSize / ShortestKeyLine;
}

// The resolved file of the entry of the driver list that is the same file as driverName, or "" when none is. A job
// file names any path it likes; only a driver the user has listed is ever loaded, and then by its listed name.
std::string ListedDriverFile(const TSettings &running, const std::string &driverName) {
    if (driverName.empty()) return "";
    const std::string wanted = ResolveDriverFile(driverName);
    for (int32_t i = 0; i < running.NumOfDrivers && i < MaxDrivers; ++i) {
        if (running.Driver[i].empty()) continue;
        const std::string listed = ResolveDriverFile(running.Driver[i]);
        if (listed == wanted || platform::SameEntry(listed, wanted)) return listed;
    }
    return "";
}

// Jobs whose run removes files beyond the in-place replacement of each source.
bool RemovesData(TJobMode mode, const TJobSettings &s) {
    return mode == TJobMode::Wipe || (mode == TJobMode::Encrypt && s.WipeOriginalData) ||
           (IsCryptMode(mode) && s.RemoveSourceFiles);
}

} // namespace

bool TVaultJob::CreateJobFile(const std::string &fileName, bool append) {
    // A line break in a value would add lines (keys, sections) of its own: refused before anything is touched.
    for (const std::vector<std::string> *list : {&FolderList, &FileList})
        for (const std::string &path : *list)
            if (HoldsLineBreak(path)) return false;
    if (HoldsLineBreak(TargetDir) || HoldsLineBreak(DriverName) || HoldsLineBreak(JobSettings.sRenameFileName) ||
        HoldsLineBreak(JobSettings.sRenameFileExt))
        return false;
    if (!append && platform::EntryExists(fileName)) {
        // A file that another program holds open is left alone, as a file that cannot be deleted is.
        {
            platform::TFile probe;
            platform::TResult held = platform::TFile::OpenReadWrite(fileName, probe, platform::OpenNoFlags);
            if (!held && held.IsSharingViolation()) return false;
        }
        if (!platform::DeleteFile(fileName)) return false;
    }
    TIniFile ini;
    // A file of another kind that is appended to keeps its own text in front of the new header and job (the INI
    // layer would drop every line it does not understand).
    std::string foreignText;
    if (append && ini.LoadFromFile(fileName) && ini.ReadInteger(HeaderSection, "Magic", 0) != JobFileMagic &&
        ReadWholeFile(fileName, foreignText) && platform::AsciiUpper(foreignText).find("[VTAJOB_") == std::string::npos)
        ini.Clear();
    else
        foreignText.clear();
    if (ini.ReadInteger(HeaderSection, "Magic", 0) != JobFileMagic) {
        ini.WriteInteger(HeaderSection, "Magic", JobFileMagic);
        ini.WriteInteger(HeaderSection, "NumOfJobs", 0);
    }
    int32_t n = ini.ReadInteger(HeaderSection, "NumOfJobs", 0) + 1;
    if (n < 1) n = 1;
    ini.WriteInteger(HeaderSection, "NumOfJobs", n);
    std::string settings = Numbered("VTAJOB_SETTINGS", n);
    std::string folders = Numbered("VTAJOB_FOLDERS", n);
    std::string files = Numbered("VTAJOB_FILES", n);
    ini.EraseSection(settings);
    ini.EraseSection(folders);
    ini.EraseSection(files);

    bool ok = ini.WriteInteger(settings, "Mode", JobModeNumber(Mode));
    if (IsJobKind(Mode)) {
        unsigned bit = ModeBit(Mode);
        auto write = [&](const char *key, unsigned modes, auto &field, const TDefaults &) {
            if (!(modes & bit)) return;
            using T = std::remove_reference_t<decltype(field)>;
            if constexpr (std::is_same_v<T, bool>)
                ok = ini.WriteBool(settings, key, field) && ok;
            else if constexpr (std::is_same_v<T, int32_t>)
                ok = ini.WriteInteger(settings, key, field) && ok;
            else
                ok = ini.WriteString(settings, key, field) && ok;
        };
        VisitJobKeys(*this, write);
    }
    ok = ini.WriteInteger(folders, "NumOfFolders", static_cast<int32_t>(FolderList.size())) && ok;
    for (size_t i = 0; i < FolderList.size(); ++i)
        ok = ini.WriteString(folders, Numbered("Folder", static_cast<int32_t>(i + 1)), FolderList[i]) && ok;
    ok = ini.WriteInteger(files, "NumOfFiles", static_cast<int32_t>(FileList.size())) && ok;
    for (size_t i = 0; i < FileList.size(); ++i)
        ok = ini.WriteString(files, Numbered("File", static_cast<int32_t>(i + 1)), FileList[i]) && ok;
    // A value the layout cannot hold (a line break in a path) is refused rather than written half.
    if (!ok) return false;
    if (foreignText.empty()) return ini.SaveToFile(fileName) == 0;
    if (foreignText.back() != '\n') foreignText.push_back('\n');
    foreignText += ini.ToText();
    return ReplaceFileContent(fileName, foreignText.data(), foreignText.size()).Ok();
}

bool TVaultJob::ExecuteJobFile(const std::string &fileName, TJobCallback &callback, TJobPasswordDialog &dialog,
                               const TSettings &running) {
    ClearReport();
    Stopped = false;
    Declined = false;
    if (!platform::FileExists(fileName)) return false;
    TIniFile ini;
    std::string text;
    if (!ini.LoadFromFile(fileName) || !ReadWholeFile(fileName, text)) return false;
    const size_t fileSize = text.size();
    text.clear();
    if (ini.ReadInteger(HeaderSection, "Magic", 0) != JobFileMagic) {
        Messages.push_back("INVALID JOBFILE");
        return false;
    }
    int32_t jobs = ini.ReadInteger(HeaderSection, "NumOfJobs", 0);
    if (jobs <= 0) {
        Messages.push_back("NO JOBS FOUND");
        return false;
    }
    // Counts no file of this size could hold are refused before any job runs (they would only loop or allocate).
    bool countsFit = CountFits(jobs, fileSize);
    for (int32_t k = 1; countsFit && k <= jobs; ++k)
        countsFit = CountFits(ini.ReadInteger(Numbered("VTAJOB_FOLDERS", k), "NumOfFolders", 0), fileSize) &&
                    CountFits(ini.ReadInteger(Numbered("VTAJOB_FILES", k), "NumOfFiles", 0), fileSize);
    if (!countsFit) {
        Messages.push_back("INVALID JOBFILE");
        return false;
    }
    dialog.ClearPassword();
    bool firstCryptJob = true;
    TSecureBytes password;
    auto finish = [&](bool result) {
        password.Burn();
        JobPassword.Burn();
        dialog.ClearPassword();
        return result;
    };

    for (int32_t k = 1; k <= jobs; ++k) {
        std::string settings = Numbered("VTAJOB_SETTINGS", k);
        // The kind is a number in the file: anything but 1 to 4 is no job.
        if (!JobModeFromNumber(ini.ReadInteger(settings, "Mode", -1), Mode)) {
            Messages.push_back("INVALID JOBFILE");
            return finish(false);
        }
        unsigned bit = ModeBit(Mode);
        const TJobMode mode = Mode;
        auto read = [&](const char *key, unsigned modes, auto &field, const TDefaults &defaults) {
            if (!(modes & bit)) return;
            int def = defaults.For(mode);
            using T = std::remove_reference_t<decltype(field)>;
            if constexpr (std::is_same_v<T, bool>)
                field = ini.ReadBool(settings, key, def == Current ? field : def != 0);
            else if constexpr (std::is_same_v<T, int32_t>)
                field = ini.ReadInteger(settings, key, def == Current ? field : def);
            else
                field = ini.ReadString(settings, key, def == Current ? field : std::string());
        };
        VisitJobKeys(*this, read);
        // The file cannot lower the questions the user has asked for.
        JobSettings.Confirmations = JobSettings.Confirmations || running.Confirmations;
        JobSettings.ConfirmWiping = JobSettings.ConfirmWiping || running.ConfirmWiping;
        JobSettings.CopyUserAttributes = running.CopyUserAttributesToEncrypted;
        // Nor can it make decryption accept what the user refuses; the cost of hardening is the running settings'.
        JobSettings.RequireIntegrityTags = JobSettings.RequireIntegrityTags || running.RequireIntegrityTags;
        TakeHardeningParams(running, JobSettings);
        JobSettings.Workers = running.Workers;

        std::string foldersSection = Numbered("VTAJOB_FOLDERS", k);
        std::string filesSection = Numbered("VTAJOB_FILES", k);
        std::vector<std::string> folders, files;
        int32_t folderCount = ini.ReadInteger(foldersSection, "NumOfFolders", 0);
        for (int32_t i = 1; i <= folderCount; ++i)
            folders.push_back(ini.ReadString(foldersSection, Numbered("Folder", i), ""));
        int32_t fileCount = ini.ReadInteger(filesSection, "NumOfFiles", 0);
        for (int32_t i = 1; i <= fileCount; ++i)
            files.push_back(ini.ReadString(filesSection, Numbered("File", i), ""));

        bool crypt = IsCryptMode(Mode);
        // A driver outside the list is refused before anyone is asked for a password.
        std::string driver;
        if (crypt) {
            driver = ListedDriverFile(running, DriverName);
            if (driver.empty()) {
                Ask(TJobQuestion{TQuestionKind::DriverError, DriverName, "the driver is not in the driver list"});
                Messages.push_back("ZEPH DRIVER NOT FOUND");
                return finish(false);
            }
        }
        // A mask that names no file would fail every file of the job; refused before a password is asked for.
        if (Mode == TJobMode::Encrypt && JobSettings.Rename && !JobSettings.blRandomRename) {
            const std::string problem = RenameMaskProblem(JobSettings.sRenameFileName, JobSettings.sRenameFileExt);
            if (!problem.empty()) {
                Ask(TJobQuestion{TQuestionKind::BadRenameMask, {}, problem});
                Messages.push_back("JOB SETUP FAILED");
                return finish(false);
            }
        }
        if (crypt) {
            password = dialog.GetPassword();
            if (!dialog.KeepPassword() || password.empty() || firstCryptJob) {
                password.Burn();
                dialog.SetWorkMode(Mode == TJobMode::Encrypt ? 0 : 1);
                dialog.ShowModal();
                password = dialog.GetPassword();
            }
            if (password.empty()) {
                Messages.push_back("JOB FILE EXECUTION ABORTED");
                return finish(false);
            }
            firstCryptJob = false;
        }
        const TSetupResult r = Setup(Mode, password, driver, TargetDir, nullptr, files, folders);
        if (r == TSetupResult::Ready && RemovesData(Mode, JobSettings) &&
            (JobSettings.Confirmations || JobSettings.ConfirmWiping)) {
            const std::string text = RunConfirmText(Mode, Container->FileCount(), Container->TotalSize());
            if (Ask(TJobQuestion{TQuestionKind::ConfirmRemoval, {}, text}) != AnswerYes) {
                Declined = true;
                if (crypt) ReleaseDriver();
                Messages.push_back("JOB FILE EXECUTION ABORTED");
                return finish(false);
            }
        }
        bool stopped = false;
        if (r == TSetupResult::NoFiles) {
            Messages.push_back("NO FILES FOUND");
        } else if (r == TSetupResult::DriverError) {
            Messages.push_back("ZEPH DRIVER NOT FOUND");
            return finish(false);
        } else if (r == TSetupResult::Stopped) {
            Messages.push_back("JOB SETUP FAILED");
            return finish(false);
        } else {
            stopped = !Run(callback);
        }
        Messages.push_back("");
        if (crypt && r == TSetupResult::Ready) ReleaseDriver();
        if (stopped) return finish(true);
    }
    AppendSummary(Messages, Errors, Skipped);
    return finish(true);
}
