// The job runner: collects the files of a selection and runs them (jobs/filerun.cpp) through whole-file processing,
// wiping and slack clearing, asking the user where a decision is needed and writing one report line per file.
#include "jobs/vaultjob.h"

#include <algorithm>

#include "engine/driverfile.h"
#include "engine/engine.h"
#include "engine/textfuncs.h"
#include "fileproc/storedname.h"
#include "fileproc/wipe.h"
#include "jobs/diskclear.h"
#include "jobs/filerun.h"
#include "jobs/jobutil.h"
#include "jobs/slackjournal.h"
#include "platform/fsops.h"
#include "platform/wipereach.h"
#include "settings/settings.h"

TVaultJob::TVaultJob(TJobAsker &asker) : Container(std::make_unique<TDirSearchContainer>()), asker_(asker) {}

TVaultJob::~TVaultJob() {
    JobPassword.Burn();
    // A job set up but never run (the user declined to start it) still holds its driver.
    ReleaseDriver();
    // Comes after ReleaseDriver, which needs the driver pointer this assignment drops; the other
    // way round the driver would never be closed.
    CryptEngine = TCryptEngine{};
}

std::string TJobQuestion::Text() const {
    switch (Kind) {
    case TQuestionKind::DriverError:
        return "Error loading driver \"" + Path + "\" : " + Detail;
    case TQuestionKind::NoFiles:
        return "No files found.";
    case TQuestionKind::SkipFile:
        return Path + " - file not accessible. Skip?";
    case TQuestionKind::ConfirmStop:
        return "Do you really want to break?";
    case TQuestionKind::DiskFull:
        return "Out of disk space.\r\nDo you want to continue?";
    case TQuestionKind::Overwrite:
        return Path + " already exists.\r\nOverwrite it?";
    case TQuestionKind::TooManyErrors:
        return "More than 10 errors occured.\r\nContinue anyway?";
    case TQuestionKind::WipeFailed:
        return Path + " - wiping failed.\r\nIgnore further errors?";
    case TQuestionKind::DeslackFailed:
        return Path + " - deslacking failed.\r\nIgnore further errors?";
    case TQuestionKind::ConfirmRemoval:
    case TQuestionKind::BadRenameMask:
        return Detail;
    }
    return {};
}

int TJobQuestion::Style() const {
    switch (Kind) {
    case TQuestionKind::DriverError:
    case TQuestionKind::NoFiles:
    case TQuestionKind::BadRenameMask:
        return AskErrorOk;
    case TQuestionKind::SkipFile:
    case TQuestionKind::DiskFull:
        return AskWarningYesNo;
    case TQuestionKind::ConfirmStop:
        return AskQuestionYesNo;
    case TQuestionKind::Overwrite:
        return AskYesNoAllCancel;
    case TQuestionKind::TooManyErrors:
        return AskErrorYesNo;
    case TQuestionKind::WipeFailed:
    case TQuestionKind::DeslackFailed:
        return AskWarningYesNoCancel;
    case TQuestionKind::ConfirmRemoval:
        return AskQuestionYesNoDefaultNo;
    }
    return AskErrorOk;
}

TAnswer TVaultJob::Ask(const TJobQuestion &question) {
    return asker_.Ask(question);
}

// Shorthand for the kinds whose text needs at most a path; Detail stays empty, so DriverError and
// ConfirmRemoval have to use the other overload.
TAnswer TVaultJob::Ask(TQuestionKind kind, const std::string &path) {
    return asker_.Ask(TJobQuestion{kind, path, {}});
}

// Clearing the pointer makes a repeated call do nothing, which Setup, Execute and the destructor
// rely on, as each calls this without knowing whether a driver is bound.
void TVaultJob::ReleaseDriver() {
    if (CryptEngine.Driver) CloseCryptEngine(CryptEngine);
    CryptEngine.Driver = nullptr;
}

// Gives at most one note per mount point, folders considered before files. Files in /data/a/ and
// /data/b/ on one solid-state volume mounted at /data cause two lookups but a single note.
std::vector<std::string> WipeReachNotes(const std::vector<std::string> &files, const std::vector<std::string> &folders,
                                        const std::string &sysfsRoot) {
    std::vector<std::string> notes, seenVolumes, seenFolders;
    auto consider = [&](const std::string &folder) {
        // Many selected files share a folder; the mount table is read once per folder.
        if (std::find(seenFolders.begin(), seenFolders.end(), folder) != seenFolders.end()) return;
        // Recorded before the lookup, so that a folder that yields no note is not looked up again
        // either.
        seenFolders.push_back(folder);
        platform::TWipeReach reach = platform::WipeReachOf(folder, sysfsRoot);
        // An empty mount point means the volume is not known, and then nothing is claimed about
        // it.
        if (reach.MountPoint.empty() || (!reach.CopyOnWrite && !reach.SolidState)) return;
        if (std::find(seenVolumes.begin(), seenVolumes.end(), reach.MountPoint) != seenVolumes.end()) return;
        seenVolumes.push_back(reach.MountPoint);
        // A volume that both copies on write and is solid-state gets only the copy-on-write note.
        notes.push_back(reach.CopyOnWrite ? "Note: " + reach.MountPoint + " copies data on write (" + reach.FsType +
                                                "): wiping cannot reach earlier copies of the wiped files."
                                          : "Note: " + reach.MountPoint +
                                                " is on a solid-state drive: wiping cannot reach blocks the drive "
                                                "has moved.");
    };
    for (const std::string &folder : folders)
        consider(folder);
    for (const std::string &file : files) {
        // The slash stays with the folder, so "/a.txt" gives "/" and not an empty string. "/data"
        // and "/data/" therefore count as two folders, but the check by mount point still prevents
        // a second note.
        size_t slash = file.rfind('/');
        consider(slash == std::string::npos ? file : file.substr(0, slash + 1));
    }
    return notes;
}

TJobSettings JobSettingsFrom(const TSettings &s) {
    TJobSettings j;
    j.StorePathNames = s.StorePathNames;
    j.RestorePathNames = s.RestorePathNames;
    j.WipeOriginalData = s.WipeOriginalData;
    j.CompressData = s.CompressData;
    j.RemoveSourceFiles = s.RemoveSourceFiles;
    j.LogAll = s.LogAll;
    j.Rename = s.Rename;
    j.blRandomRename = s.RandomRename;
    j.sRenameFileName = s.RenameFileName;
    j.sRenameFileExt = s.RenameFileExt;
    j.AddExtensions = s.AddExtensions;
    j.WriteProtectEnc = s.WriteProtectEncryptedFiles;
    j.IgnoreCRC32Errors = s.IgnoreCRC32Errors;
    j.OverwriteWarnings = s.OverwriteWarnings;
    j.SkipEncryptedFiles = s.SkipEncryptedFiles;
    j.Confirmations = s.Confirmations;
    j.ConfirmWiping = s.ConfirmWiping;
    j.WipingMethod = s.WipingMethod;
    j.SearchAttribute = s.SearchAttribute;
    j.CopyUserAttributes = s.CopyUserAttributesToEncrypted;
    j.WriteIntegrityTags = s.WriteIntegrityTags;
    j.HardenPasswords = s.HardenPasswords;
    j.RequireIntegrityTags = s.RequireIntegrityTags;
    TakeHardeningParams(s, j);
    j.Workers = s.Workers;
    return j;
}

void TakeHardeningParams(const TSettings &s, TJobSettings &j) {
    j.HardeningMemory = s.HardeningMemory;
    j.HardeningPasses = s.HardeningPasses;
    j.HardeningLanes = s.HardeningLanes;
}

void TVaultJob::TakeSettings(const TSettings &settings) {
    JobSettings = JobSettingsFrom(settings);
}

TSetupResult TVaultJob::Setup(TJobMode mode, const TSecureBytes &password, const std::string &driverName,
                              const std::string &targetDir, const TSettings *settings,
                              const std::vector<std::string> &files, const std::vector<std::string> &folders) {
    bool bound = false;
    Stopped = false;
    DiskFull = false;
    ErrorLimit = false;
    unreadable_.clear();
    WipeNotes.clear();
    ReleaseDriver(); // left bound by an earlier setup that was never executed
    if (IsCryptMode(mode)) {
        std::string why;
        const TEngineCode code = OpenCryptEngine(driverName, CryptEngine, &why);
        if (code != 0) {
            CryptEngine.Driver = nullptr;
            Ask(TJobQuestion{TQuestionKind::DriverError, driverName, DriverLoadErrorText(code, why)});
            return TSetupResult::DriverError;
        }
        bound = true;
    }
    auto release = [&] {
        if (bound) ReleaseDriver();
    };
    FileList = files;
    FolderList = folders;
    DriverName = driverName;

    uint32_t mask = static_cast<uint32_t>(settings ? settings->SearchAttribute : JobSettings.SearchAttribute);
    // The folders are listed on as many threads as the run works on files, or the search's own default.
    TSearchOptions search;
    search.Threads = settings ? settings->Workers : JobSettings.Workers;
    Container = std::make_unique<TDirSearchContainer>();
    for (const std::string &folder : folders)
        Container->AddSearch(folder, mask, true, search);
    for (const std::string &file : files) {
        platform::TResult why;
        if (Container->AddFile(file, &why)) continue;
        if (Ask(TQuestionKind::SkipFile, file) != AnswerYes) {
            release();
            return TSetupResult::Stopped;
        }
        // The user named it: skipping it is a failure the report must show, not silence. (An empty name, a job
        // file's missing key, names nothing.)
        if (!file.empty())
            unreadable_.emplace_back(
                file, WholeFileError(why, platform::EntryExists(file) ? EngineAccessDenied : EngineFileNotFound));
    }
    // Links the user named, named files that could not be opened and folders that could not be read are reported by
    // the run: they are content, though not files to work on.
    if (Container->FileCount() == 0 && Container->NamedLinks().empty() && unreadable_.empty() &&
        Container->UnreadFolders().empty()) {
        Ask(TQuestionKind::NoFiles);
        release();
        return TSetupResult::NoFiles;
    }
    Mode = mode;
    if (&JobPassword != &password) JobPassword = password;
    TargetDir = targetDir;
    if (settings) TakeSettings(*settings);
    const bool wipes = JobSettings.WipingMethod != 0 &&
                       (mode == TJobMode::Wipe || (mode == TJobMode::Encrypt && JobSettings.WipeOriginalData));
    WipeNotes = wipes ? WipeReachNotes(files, folders) : std::vector<std::string>{};
    return TSetupResult::Ready;
}

void TVaultJob::ClearReport() {
    Messages.clear();
    FailedLines.clear();
    Unprocessed = 0;
    Notes = 0;
    Skipped.clear();
    Tally = TTally{};
    Errors = 0;
}

void TVaultJob::CountFailure() {
    ++Errors;
    ++Tally.Failed;
}

void TVaultJob::CountResult(TEngineCode result, TEngineCode skippedCode, bool sourceKept) {
    if (result == 0 || result == FileErrUserBreak) return;
    if (result == skippedCode) {
        CountSkipped(result);
    } else if (sourceKept) {
        ++Errors;
        ++Tally.SourcesKept;
    } else {
        CountFailure();
    }
}

void TVaultJob::CountSkipped(TEngineCode code) {
    ++Unprocessed;
    for (auto &[reason, count] : Skipped)
        if (reason == code) {
            ++count;
            return;
        }
    Skipped.emplace_back(code, 1);
}

bool TVaultJob::Execute(TJobCallback &callback) {
    ClearReport();
    TSlackRun slackRun; // the journal that lets a start undo a slack clearing cut short
    bool completed = Run(callback);
    if (Mode == TJobMode::Encrypt || Mode == TJobMode::Decrypt) ReleaseDriver();
    AppendSummary(Messages, Errors, Skipped);
    return completed;
}

bool TVaultJob::Run(TJobCallback &callback) {
    static const char *const titles[] = {"Encrypting...", "Decrypting...", "Wiping...", "Deslacking..."};
    Messages.push_back(IsJobKind(Mode) ? titles[JobModeNumber(Mode) - 1] : "");
    Messages.push_back("");
    Tally.Files += Container->FileCount() + static_cast<int32_t>(unreadable_.size() + Container->NamedLinks().size());
    for (const auto &[file, code] : unreadable_) {
        FailedLines.push_back(Messages.size());
        Messages.push_back(file + " - " + EngineErrorText(code));
        CountFailure();
    }

    for (const TNamedLink &link : Container->NamedLinks()) {
        FailedLines.push_back(Messages.size());
        Messages.push_back(link.Path + " is a symbolic link: not followed");
        CountFailure();
    }
    // The files of a folder that could not be read were not searched: the user must know they were left as they
    // were.
    for (const TUnreadFolder &folder : Container->UnreadFolders()) {
        FailedLines.push_back(Messages.size());
        Messages.push_back(folder.Path +
                           " - folder could not be read: " + EngineErrorText(FolderErrorCode(folder.Result)));
        ++Errors;
        ++Tally.FoldersUnread;
    }

    const int workers = JobSettings.Workers > 0 ? JobSettings.Workers : DefaultRunWorkers(*this);
    RunJobFiles(*this, callback, workers);
    if (Untagged > 0 || !WipeNotes.empty()) {
        if (!Messages.back().empty()) Messages.push_back("");
        // One note for the run, not a line per file.
        if (Untagged > 0) {
            Messages.push_back(UntaggedNote(Untagged));
            ++Notes;
        }
        Messages.insert(Messages.end(), WipeNotes.begin(), WipeNotes.end());
    }
    if (Stopped) {
        // A stop the run made itself says why; only the user's own stop is the user's.
        Messages.push_back(DiskFull     ? "\r\nOperation stopped: disk full."
                           : ErrorLimit ? "\r\nOperation stopped: too many errors."
                                        : "\r\nOperation terminated by user.");
        return false;
    }
    return true;
}

TEngineCode FolderErrorCode(const platform::TResult &result) {
    return WholeFileError(result, result.Class == platform::TErrorClass::NotFound       ? EngineFileNotFound
                                  : result.Class == platform::TErrorClass::AccessDenied ? EngineAccessDenied
                                                                                        : EngineIoError);
}

std::string RunConfirmText(TJobMode mode, int32_t count, int64_t total, const std::vector<std::string> &notes) {
    const std::string files = std::to_string(count) + " file(s) registered";
    if (mode == TJobMode::Deslack) return files + ".\r\nDeslack now?";
    const char *verb = mode == TJobMode::Encrypt ? "Encrypt" : mode == TJobMode::Decrypt ? "Decrypt" : "Wipe";
    std::string text = files + " (" + FormatThousands(SizeToFixed(static_cast<uint64_t>(total))) + " bytes).\r\n";
    for (const std::string &note : notes)
        text += note + "\r\n";
    return text + verb + " now?";
}
