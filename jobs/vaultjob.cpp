// The job runner: collects the files of a selection and handles them one by one through whole-file processing,
// wiping and slack clearing, asking the user where a decision is needed and writing one report line per file.
#include "jobs/vaultjob.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <new>
#include <span>
#include <fcntl.h>
#include <sys/stat.h>

#include "engine/driverfile.h"
#include "engine/engine.h"
#include "engine/textfuncs.h"
#include "fileproc/runhardening.h"
#include "fileproc/storedname.h"
#include "fileproc/wipe.h"
#include "jobs/diskclear.h"
#include "jobs/jobutil.h"
#include "jobs/runfiles.h"
#include "jobs/slackjournal.h"
#include "platform/beneath.h"
#include "platform/files.h"
#include "platform/fsops.h"
#include "platform/wipereach.h"
#include "settings/settings.h"

struct TVaultJob::TRunState {
    TJobCallback *callback = nullptr;
    TCallBackInfo info;    // the record of the run
    TCallBackInfo copy;    // the record as the engine callback reports it
    int64_t fileSize = 0;  // size of the current file
    uint64_t recorded = 0; // last engine position (kept across files)
    bool hold = false;     // a compression retry: the position must not go back
    bool stop = false;
    bool ignoreFailures = false;
    bool limitAcknowledged = false;
    bool diskFull = false; // a full disk ended the run
    bool errorLimit = false; // the run stopped at its own limit of errors
    TRunFiles files;       // inputs and outputs of the run: never replaced by an output
    std::map<std::pair<uint64_t, uint64_t>, std::string> handled; // files by device and inode, and the name used
    // What the run's files get and must carry, and the run's one hardening (burnt when the run ends).
    std::unique_ptr<TRunHardening> hardening;
    TCryptProtection protection;
    int32_t untagged = 0; // files decrypted that carried no integrity tag
};

namespace {

// What the files of a run of mode get and must carry. A run that hardens or decrypts has one hardening, so that
// all its files share one derivation each way; parameters the readers would refuse are not written.
TCryptProtection RunProtection(TJobMode mode, const TJobSettings &js, std::unique_ptr<TRunHardening> &hardening) {
    TCryptProtection protection;
    protection.Tag = js.WriteIntegrityTags;
    protection.Harden = mode == TJobMode::Encrypt && js.HardenPasswords;
    protection.RequireTag = mode == TJobMode::Decrypt && js.RequireIntegrityTags;
    if (protection.Harden || mode == TJobMode::Decrypt) {
        // Without one (no memory), a hardened encryption fails per file and reading derives per file.
        TRunHardening::Create(HardeningParamsOr(js.HardeningMemory, js.HardeningPasses, js.HardeningLanes), hardening);
        protection.Hardening = hardening.get();
    }
    return protection;
}

} // namespace

TVaultJob::TVaultJob(TJobAsker &asker) : Container(std::make_unique<TDirSearchContainer>()), asker_(asker) {}

TVaultJob::~TVaultJob() {
    JobPassword.Burn();
    // A job set up but never run (the user declined to start it) still holds its driver.
    ReleaseDriver();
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

TAnswer TVaultJob::Ask(TQuestionKind kind, const std::string &path) {
    return asker_.Ask(TJobQuestion{kind, path, {}});
}

void TVaultJob::ReleaseDriver() {
    if (CryptEngine.Driver) CloseCryptEngine(CryptEngine);
    CryptEngine.Driver = nullptr;
}

std::vector<std::string> WipeReachNotes(const std::vector<std::string> &files, const std::vector<std::string> &folders,
                                        const std::string &sysfsRoot) {
    std::vector<std::string> notes, seenVolumes, seenFolders;
    auto consider = [&](const std::string &folder) {
        // Many selected files share a folder; the mount table is read once per folder.
        if (std::find(seenFolders.begin(), seenFolders.end(), folder) != seenFolders.end()) return;
        seenFolders.push_back(folder);
        platform::TWipeReach reach = platform::WipeReachOf(folder, sysfsRoot);
        if (reach.MountPoint.empty() || (!reach.CopyOnWrite && !reach.SolidState)) return;
        if (std::find(seenVolumes.begin(), seenVolumes.end(), reach.MountPoint) != seenVolumes.end()) return;
        seenVolumes.push_back(reach.MountPoint);
        notes.push_back(reach.CopyOnWrite ? "Note: " + reach.MountPoint + " copies data on write (" + reach.FsType +
                                                "): wiping cannot reach earlier copies of the wiped files."
                                          : "Note: " + reach.MountPoint +
                                                " is on a solid-state drive: wiping cannot reach blocks the drive "
                                                "has moved.");
    };
    for (const std::string &folder : folders)
        consider(folder);
    for (const std::string &file : files) {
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
    Container = std::make_unique<TDirSearchContainer>();
    for (const std::string &folder : folders)
        Container->AddSearch(folder, mask, true);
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
            unreadable_.emplace_back(file,
                                     WholeFileError(why, platform::EntryExists(file) ? EngineAccessDenied
                                                                                     : EngineFileNotFound));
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

    TRunState state;
    state.callback = &callback;
    state.info.Mode = Mode;
    state.info.FileCount = Container->FileCount();
    state.info.TotalSize = Container->TotalSize();
    state.info.DoneSize = 0;
    state.info.FirstCall = true;
    CryptEngine.MessagePump = [&callback] { callback.ProcessEvents(); };
    if (Mode == TJobMode::Encrypt || Mode == TJobMode::Decrypt) state.files.AddSources(*Container);
    if (IsCryptMode(Mode)) state.protection = RunProtection(Mode, JobSettings, state.hardening);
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

    int32_t count = Container->FileCount();
    for (int32_t i = 1; i <= count && !state.stop; ++i) {
        std::string path = i == 1 ? Container->FirstFile() : Container->NextFile();
        try {
            RunFile(callback, state, i, path);
        } catch (const std::bad_alloc &) {
            // Memory ran out outside the engine (which answers 4 itself): this file fails, the run goes on.
            FailedLines.push_back(Messages.size());
            Messages.push_back(path + " - " + EngineErrorText(EngineOutOfMemory));
            ++Errors;
        }
        state.info.FirstCall = false;
        if (!state.limitAcknowledged && Errors > 10) {
            if (Ask(TQuestionKind::TooManyErrors) == AnswerYes)
                state.limitAcknowledged = true;
            else
                state.stop = state.errorLimit = true;
        }
    }
    CryptEngine.MessagePump = nullptr;
    state.protection.Hardening = nullptr;
    state.hardening.reset();
    if (state.untagged > 0 || !WipeNotes.empty()) {
        if (!Messages.back().empty()) Messages.push_back("");
        // One note for the run, not a line per file.
        if (state.untagged > 0) {
            Messages.push_back(UntaggedNote(state.untagged));
            ++Notes;
        }
        Messages.insert(Messages.end(), WipeNotes.begin(), WipeNotes.end());
    }
    Stopped = state.stop;
    DiskFull = state.diskFull;
    ErrorLimit = state.errorLimit;
    if (state.stop) {
        // A stop the run made itself says why; only the user's own stop is the user's.
        Messages.push_back(state.diskFull     ? "\r\nOperation stopped: disk full."
                           : state.errorLimit ? "\r\nOperation stopped: too many errors."
                                              : "\r\nOperation terminated by user.");
        return false;
    }
    return true;
}

bool TVaultJob::StartOfFilePoll(TJobCallback &callback, TRunState &state, int32_t index, const std::string &path) {
    state.info.FileName = path;
    state.info.FileIndex = index;
    state.info.NewFile = true;
    if (Mode != TJobMode::Deslack) state.info.FileSize = Container->CurrentSize();
    if (callback.Progress(state.info) && Ask(TQuestionKind::ConfirmStop) == AnswerYes) state.stop = true;
    return state.stop;
}

TProgressFunc TVaultJob::MakeProgress(TJobCallback &callback, TRunState &state) {
    return [this, &callback, &state](uint64_t position, uint64_t total, uint16_t phase) {
        uint64_t used = position;
        if (state.hold && position < state.recorded)
            used = state.recorded;
        else
            state.recorded = position;
        double done = total != 0
                          ? static_cast<double>(state.fileSize) * static_cast<double>(used) / static_cast<double>(total)
                          : 0.0;
        const TJobMode savedMode = state.copy.Mode;
        int64_t savedDone = state.copy.DoneSize;
        state.copy.DoneSize += static_cast<int64_t>(done);
        state.copy.NewFile = false;
        if (phase == ProgressWiping) state.copy.Mode = TJobMode::WipingSource;
        if (phase == ProgressDeriving) state.copy.Mode = TJobMode::DerivingKey;
        bool result = callback.Progress(state.copy);
        if (result) result = Ask(TQuestionKind::ConfirmStop) == AnswerYes;
        state.copy.Mode = savedMode;
        state.copy.DoneSize = savedDone;
        return result;
    };
}

namespace {

// p% of the compressed size against the file size, rounded to nearest (ties to even) and clamped to 0..100.
int CompressionPercent(uint64_t compressed, int64_t fileSize) {
    if (fileSize <= 0) return 100;
    double p = std::nearbyint(static_cast<double>(compressed) / (static_cast<double>(fileSize) / 100.0));
    return static_cast<int>(std::clamp(p, 0.0, 100.0));
}

std::string NamePart(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

TEngineCode FolderErrorCode(const platform::TResult &result) {
    return WholeFileError(result, result.Class == platform::TErrorClass::NotFound       ? EngineFileNotFound
                                  : result.Class == platform::TErrorClass::AccessDenied ? EngineAccessDenied
                                                                                        : EngineIoError);
}

bool TVaultJob::RunFile(TJobCallback &callback, TRunState &state, int32_t index, const std::string &path) {
    TJobSettings &js = JobSettings;
    auto password = std::span<const uint8_t>(JobPassword.data(), JobPassword.size());
    auto afterFile = [&](bool pollWhenStopped) {
        state.info.DoneSize += Container->CurrentSize();
        state.info.NewFile = false;
        if ((pollWhenStopped || !state.stop) && callback.Progress(state.info) &&
            Ask(TQuestionKind::ConfirmStop) == AnswerYes)
            state.stop = true;
    };

    // The file is opened beneath the folder it was listed in, never through a link: a folder swapped for a link (or
    // another folder) since the listing is refused, and only a wipe removes a link found there (the link itself).
    platform::TFd folder;
    std::string name;
    platform::TResult opened = Container->OpenCurrentFolder(folder, name);
    struct stat st;
    bool isLink = opened.Errno == ELOOP;
    if (opened.Ok() && Mode != TJobMode::Wipe)
        isLink = fstatat(folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
    if (!opened.Ok() || isLink) {
        state.fileSize = Container->CurrentSize();
        if (StartOfFilePoll(callback, state, index, path)) return true;
        FailedLines.push_back(Messages.size());
        // A folder on the way that is no longer the one listed is a plain failure; running out of descriptors or a
        // path grown too long says so.
        const TEngineCode code = WholeFileError(opened, EngineOk);
        Messages.push_back(path + (isLink      ? " is a symbolic link: not followed"
                                   : code != 0 ? std::string(" - ") + EngineErrorText(code)
                                               : " - FAILED"));
        CountFailure();
        afterFile(false);
        return true;
    }
    // A file reached under a second name (a hard link, or the same name twice) is handled once.
    platform::TFileIdentity id;
    if (platform::GetPathIdentityAt(folder.Get(), name, id).Ok() && S_ISREG(id.Mode)) {
        auto [first, isNew] = state.handled.try_emplace({id.Device, id.Inode}, path);
        if (!isNew) {
            state.fileSize = Container->CurrentSize();
            if (StartOfFilePoll(callback, state, index, path)) return true;
            Messages.push_back(path + " - same file as " + first->second + ": skipped");
            ++Notes;
            afterFile(false);
            return true;
        }
    }

    if (Mode == TJobMode::Encrypt) {
        state.fileSize = Container->CurrentSize();
        StartOfFilePoll(callback, state, index, path);
        state.copy = state.info;
        TVTFileEncryptCtx ctx;
        ctx.Password = password;
        ctx.SourceFile = path;
        ctx.SourceFolder = folder.Get();
        ctx.SourceName = name;
        ctx.TargetPath = TargetDir;
        ctx.RemoveSource = js.RemoveSourceFiles;
        ctx.WipeMethod = static_cast<uint8_t>(js.WipeOriginalData ? js.WipingMethod : 0);
        ctx.Rename = js.Rename;
        ctx.RandomRename = js.blRandomRename;
        ctx.RenameFileName = js.sRenameFileName;
        ctx.RenameFileExt = js.sRenameFileExt;
        ctx.StorePathNames = js.StorePathNames;
        ctx.CompressData = js.CompressData;
        ctx.Overwrite = !js.OverwriteWarnings;
        ctx.SkipEncrypted = js.SkipEncryptedFiles;
        ctx.AddExtension = js.AddExtensions;
        ctx.WriteProtect = js.WriteProtectEnc;
        ctx.CopyUserAttributes = js.CopyUserAttributes;
        ctx.Protection = state.protection;
        ctx.KeepExisting = state.files.Guard();
        TProgressFunc progress = MakeProgress(callback, state);
        TEngineCode r = EncryptFile(CryptEngine, ctx, progress);
        switch (r) {
        case EngineDiskFull:
            if (Ask(TQuestionKind::DiskFull) == AnswerYes)
                r = EncryptFile(CryptEngine, ctx, progress);
            else
                state.stop = state.diskFull = true;
            break;
        case EngineWeakKey:
            r = EncryptFile(CryptEngine, ctx, progress);
            break;
        case FileErrExists: {
            if (ctx.ExistingKept) break; // a file of this run: refused without asking
            TAnswer answer = Ask(TQuestionKind::Overwrite, ctx.TargetFile);
            if (answer == AnswerCancel) {
                state.stop = true;
            } else if (answer == AnswerYes || answer == AnswerAll) {
                if (answer == AnswerAll) js.OverwriteWarnings = false;
                ctx.Overwrite = true;
                r = EncryptFile(CryptEngine, ctx, progress);
                ctx.Overwrite = !js.OverwriteWarnings;
            }
            break;
        }
        case FileErrNotCompressible:
            ctx.CompressData = false;
            state.hold = true;
            r = EncryptFile(CryptEngine, ctx, progress);
            state.hold = false;
            ctx.CompressData = true;
            break;
        default:
            break;
        }
        // Written and kept although its source could not be removed: encrypted, with the removal as its error.
        // A wipe that failed after the output was named keeps the source too (under its working name).
        const bool sourceKept = ctx.OutputKept && (r == FileErrRemoveFailed || r == FileErrWipeFailed ||
                                                   r == FileErrWrittenDuringWipe || r == FileErrNoWipeJournal);
        if (r == 0 || sourceKept) {
            state.files.Add(ctx.TargetFile);
            ++Tally.Done;
        }
        if (r == FileErrUserBreak) state.stop = true;
        afterFile(false);
        // The file a full disk stopped at is reported: the run ends because of it.
        if ((js.LogAll || r != 0 || ctx.LinksKept) && (!state.stop || state.diskFull)) {
            std::string line = path;
            if (js.CompressData)
                line += " (" + std::to_string(CompressionPercent(ctx.CompressedSize, state.fileSize)) + "%)";
            if (js.Rename && r == 0) line += " , renamed to " + NamePart(ctx.TargetFile);
            line += " - " + WipeResultText(r, ctx.KeptAs);
            if (sourceKept) line += "; encrypted to " + NamePart(ctx.TargetFile) + ", the source is kept";
            if (ctx.LinksKept) line += std::string("; ") + EngineErrorText(FileErrLinksKeepData);
            if (r != 0) FailedLines.push_back(Messages.size());
            Messages.push_back(line);
        }
        if (r == 0 && ctx.LinksKept) ++Notes;
        CountResult(r, FileErrAlreadyEncrypted, sourceKept);
        return true;
    }

    if (Mode == TJobMode::Decrypt) {
        state.fileSize = Container->CurrentSize();
        StartOfFilePoll(callback, state, index, path);
        state.copy = state.info;
        TVTFileDecryptCtx ctx;
        ctx.Password = password;
        ctx.SourceFile = path;
        ctx.SourceFolder = folder.Get();
        ctx.SourceName = name;
        ctx.TargetPath = TargetDir;
        ctx.RemoveSource = js.RemoveSourceFiles;
        ctx.IgnoreCRC32Errors = js.IgnoreCRC32Errors;
        ctx.RestorePathNames = js.RestorePathNames;
        ctx.Overwrite = !js.OverwriteWarnings;
        ctx.Protection = state.protection;
        ctx.KeepExisting = state.files.Guard();
        TProgressFunc progress = MakeProgress(callback, state);
        // The password matched but the driver does not read the file: another driver of the list may, and then
        // serves the retries too.
        TCryptEngine *engine = &CryptEngine;
        std::string detected;
        TEngineCode r = WithFittingDriver(
            CryptEngine, DriverFinder, path, ctx.Password, ctx.Protection,
            [&](TCryptEngine &with) {
                ctx.SourceFile = path;
                return DecryptFile(with, ctx, progress);
            },
            &engine, &detected);
        if (r == EngineDiskFull) {
            if (Ask(TQuestionKind::DiskFull) == AnswerYes) {
                ctx.SourceFile = path;
                r = DecryptFile(*engine, ctx, progress);
            } else {
                state.stop = state.diskFull = true;
            }
        } else if (r == FileErrExists && !ctx.ExistingKept) {
            TAnswer answer = Ask(TQuestionKind::Overwrite, ctx.StoredName);
            if (answer == AnswerCancel) {
                state.stop = true;
            } else if (answer == AnswerYes || answer == AnswerAll) {
                if (answer == AnswerAll) js.OverwriteWarnings = false;
                ctx.SourceFile = path;
                ctx.Overwrite = true;
                r = DecryptFile(*engine, ctx, progress);
                ctx.Overwrite = !js.OverwriteWarnings;
            }
        }
        // Decrypted and named although the encrypted file could not be removed: done, with the removal as its error.
        const bool sourceKept = r == FileErrRemoveFailed && !ctx.OutputFile.empty();
        if (r == 0 || sourceKept) {
            state.files.Add(ctx.OutputFile);
            ++Tally.Done;
            if (!ctx.Tagged) ++state.untagged;
        }
        if (r == FileErrUserBreak) state.stop = true;
        afterFile(true);
        // A name whose control characters or direction controls were replaced is reported, so that the user knows
        // why it differs.
        const bool nameCleaned = r == 0 && (ctx.NameCleaned || ctx.DirectionCleaned);
        if ((js.LogAll || r != 0 || nameCleaned) && (!state.stop || state.diskFull)) {
            // The plain size, which for a compressed file is not the stored length.
            std::string detail;
            if (ctx.PlainSize != -1)
                detail = FormatThousands(SizeToFixed(static_cast<uint64_t>(ctx.PlainSize))) + " bytes";
            if (!ctx.StoredName.empty() && r == 0) detail = ctx.StoredName + (detail.empty() ? "" : ", ") + detail;
            std::string line = path + (detail.empty() ? " - " : " (" + detail + ") - ") + EngineErrorText(r);
            if (nameCleaned)
                line += std::string("; ") +
                        (!ctx.DirectionCleaned ? "control characters"
                         : ctx.NameCleaned     ? "control characters and direction controls"
                                               : "direction controls") +
                        " of the stored name replaced by \"_\"";
            if (r == 0 && !detected.empty()) line += "; read with the driver " + NamePart(detected);
            if (r != 0) FailedLines.push_back(Messages.size());
            Messages.push_back(line);
        }
        CountResult(r, EngineNotEncrypted, sourceKept);
        return true;
    }

    // Wipe and deslack.
    StartOfFilePoll(callback, state, index, path);
    if (state.stop) return true;
    bool ok = false;
    std::string failure = "FAILED";
    TSlackFailure slackFailure = TSlackFailure::None;
    auto pump = [&callback] { callback.ProcessEvents(); };
    if (Mode == TJobMode::Wipe) {
        // A wipe that went wrong in a way of its own says so, and where the file is.
        TWipeOutcome wiped = WipeEntry(folder.Get(), name, path, js.WipingMethod, pump);
        ok = wiped.Ok();
        if (!ok && wiped.Result != TWipeResult::NotWiped)
            failure = WipeResultText(WipeOutcomeCode(wiped), wiped.KeptAs);
    } else if (Mode == TJobMode::Deslack) {
        ok = ClearFileSlackAt(folder.Get(), name, path, &slackFailure);
        // Without its journal a file is not grown at all: the user has to give the run a place to write.
        if (!ok && slackFailure == TSlackFailure::Journal)
            failure = "not cleared: the slack journal cannot be written in " + SlackJournalFolder();
    }
    if (!ok) {
        FailedLines.push_back(Messages.size());
        Messages.push_back(path + " - " + failure);
        CountFailure();
        if (!state.ignoreFailures) {
            TAnswer answer =
                Ask(Mode == TJobMode::Wipe ? TQuestionKind::WipeFailed : TQuestionKind::DeslackFailed, path);
            if (answer == AnswerCancel)
                state.stop = true;
            else if (answer == AnswerYes)
                state.ignoreFailures = true;
        }
    } else {
        ++Tally.Done;
        if (js.LogAll) Messages.push_back(path + " - ok");
    }
    return true;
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
