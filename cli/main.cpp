// vltra-cli: the job runner, job files, free-space clearing and the settings without windows, for terminals and
// scripts.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <iostream>
#include <string>
#include <vector>

#include "cli/filetypescmd.h"
#include "cli/cliargs.h"
#include "cli/terminal.h"
#include "engine/engine.h"
#include "engine/randompool.h"
#include "engine/textfuncs.h"
#include "fileproc/pathutil.h"
#include "fileproc/wipejournal.h"
#include "jobs/diskclear.h"
#include "jobs/printable.h"
#include "jobs/report.h"
#include "jobs/slackjournal.h"
#include "jobs/vaultjob.h"
#include "app/storedfile.h"
#include "app/work.h"
#include "engine/cryptinfo.h"
#include "engine/driverfile.h"
#include "keys/keydisk.h"
#include "keys/passwordinput.h"
#include "keys/passwordsource.h"
#include "platform/files.h"
#include "platform/fsops.h"
#include "platform/hardening.h"
#ifdef VLTRA_FAULTS_FROM_ENVIRONMENT
#include "platform/faults.h"
#endif
#include "platform/sysinfo.h"
#include "settings/driverlist.h"
#include "settings/settings.h"

namespace {

constexpr int ExitOk = 0;
constexpr int ExitErrors = 1;
constexpr int ExitSetup = 2;
constexpr int ExitStopped = 130;

int ExitStatus(const TWorkOutcome &outcome) {
    switch (outcome.Kind) {
    case TOutcomeKind::Ready:
    case TOutcomeKind::Completed:
        return ExitOk;
    case TOutcomeKind::CompletedWithErrors:
    case TOutcomeKind::DiskFull:
    case TOutcomeKind::TooManyErrors:
        return ExitErrors;
    case TOutcomeKind::Stopped:
        return ExitStopped;
    case TOutcomeKind::SetupFailed:
        break;
    }
    return ExitSetup;
}

// "\r\n" inside a message becomes a plain line break on the terminal; the control characters and stray bytes of
// names in it are shown escaped.
std::string TerminalText(const std::string &text) {
    return PrintableMessage(text, "\n");
}

void Warn(const std::string &text) {
    ClearProgressLine();
    std::cerr << "vltra-cli: " << TerminalText(text) << std::endl;
}

// Messages of the settings and key-disk code.
class TCliMessages : public TMessageHandler {
public:
    explicit TCliMessages(bool yes, bool quiet = false) : yes_(yes), quiet_(quiet) {}
    void ShowMessage(const std::string &text, const std::string &, TMessageIcon) override {
        if (!quiet_) Warn(text);
    }
    bool Ask(const std::string &text, const std::string &, TMessageIcon) override {
        if (yes_) return true;
        if (!IsInteractive()) return false;
        return AskChoice(TerminalText(text), "yn") == 'y';
    }
    std::vector<std::string> Collected;

private:
    bool yes_;
    bool quiet_;
};

// Questions of the job runner: on a terminal they are asked there; without one every question gets the answer that
// touches no further data; --yes answers Yes (All where offered).
class TCliAsker : public TJobAsker {
public:
    explicit TCliAsker(bool yes) : yes_(yes) {}
    TAnswer Ask(const TJobQuestion &question) override {
        // The stop request comes from Ctrl-C or a signal; confirming it again would only get in the way.
        if (question.Kind == TQuestionKind::ConfirmStop) return AnswerYes;
        if (question.IsMessage()) {
            Warn(question.Text());
            return AnswerOk;
        }
        const int style = question.Style();
        if (question.Kind == TQuestionKind::SkipFile) {
            // A file named on the command line that cannot be read is skipped; the job reports and counts it.
            return yes_ || !IsInteractive() || StopRequested()             ? AnswerYes
                   : AskChoice(TerminalText(question.Text()), "yn") == 'n' ? AnswerNo
                                                                           : AnswerYes;
        }
        if (yes_) return style == AskYesNoAllCancel ? AnswerAll : AnswerYes;
        if (question.Kind == TQuestionKind::ConfirmRemoval && !IsInteractive())
            Warn(question.Text() + " - no terminal to answer: give --yes to run jobs that remove data");
        if (!IsInteractive() || StopRequested()) return Default(question.Kind);
        std::string choices = style == AskYesNoAllCancel ? "ynac" : style == AskWarningYesNoCancel ? "ync" : "yn";
        switch (AskChoice(TerminalText(question.Text()), choices)) {
        case 'y':
            return AnswerYes;
        case 'n':
            return AnswerNo;
        case 'a':
            return AnswerAll;
        case 'c':
            return AnswerCancel;
        default:
            return Default(question.Kind);
        }
    }

private:
    static TAnswer Default(TQuestionKind kind) {
        // Skipping an inaccessible file touches nothing; every other question is answered No (keep the existing
        // file, stop after a full disk or too many errors).
        return kind == TQuestionKind::SkipFile ? AnswerYes : AnswerNo;
    }
    bool yes_;
};

// Progress on the terminal and the stop request.
class TCliCallback : public TJobCallback {
public:
    bool Progress(const TCallBackInfo &info) override {
        // A signal stops the whole run: it stays pending, so that the file being worked on ends with "user break"
        // instead of being finished first.
        if (StopRequested()) return true;
        if (!StderrIsTerminal()) return false;
        uint64_t now = platform::MonotonicMs();
        if (info.NewFile && info.FirstCall) start_ = now;
        if (!info.NewFile && now - last_ < 100) return false;
        last_ = now;
        if (info.NewFile) name_ = info.FileName;
        const int percent = percent_ = ProgressPercent(info, percent_);
        char line[128];
        double seconds = static_cast<double>(now - start_) / 1000.0;
        std::string rate, left;
        if (seconds > 0.5 && info.DoneSize > 0) {
            double bytesPerSecond = static_cast<double>(info.DoneSize) / seconds;
            snprintf(line, sizeof line, " %.1f MB/s", bytesPerSecond / 1e6);
            rate = line;
            if (info.TotalSize > info.DoneSize) {
                auto remaining =
                    static_cast<long>(static_cast<double>(info.TotalSize - info.DoneSize) / bytesPerSecond);
                snprintf(line, sizeof line, " %ld:%02ld left", remaining / 60, remaining % 60);
                left = line;
            }
        }
        snprintf(line, sizeof line, "[%3d%%] %d/%d ", percent, info.FileIndex, info.FileCount);
        std::string name = name_;
        if (name.size() > 50) name = "..." + name.substr(name.size() - 47);
        ProgressLine(line + PrintableName(name) + rate + left +
                     (info.Mode == JobWipingSource ? " (wiping original file...)" : ""));
        return false;
    }

private:
    uint64_t start_ = 0, last_ = 0;
    int percent_ = 0;
    std::string name_;
};

// Where passwords come from: a password file ("-" = standard input), a descriptor, an environment variable, a key
// file, or the terminal.
TPasswordSource PasswordSourceOf(const TCliArgs &args, bool fixConversionBug) {
    TPasswordSource source{args.PasswordFile, args.PasswordFd, args.PasswordEnv, args.KeyFile, fixConversionBug};
    if (source.PasswordFile == "-") {
        source.PasswordFile.clear();
        source.PasswordFd = 0;
    }
    return source;
}

// The second entry of a new password, on the terminal; false at the end of input or a stop.
class TTerminalConfirmer : public TPasswordConfirmer {
public:
    bool AskConfirmation(std::string &text) override {
        TSecureBytes again;
        if (!ReadSecretLine("Enter the password a second time: ", again)) return false;
        text.assign(reinterpret_cast<const char *>(again.data()), again.size());
        return true;
    }
};

// Reads a password: returns false with a message when none can be had.
bool GetPassword(const TPasswordSource &source, bool encrypting, TSecureBytes &password) {
    password.Burn();
    // Every source is accepted as the password dialogs accept it; a key file or a password file is one entry, with
    // nothing to confirm.
    const bool typed = source.Typed();
    TPasswordInput input(TPasswordDialogKind::Operation);
    input.Show(typed && encrypting ? TPasswordMode::Encrypt : TPasswordMode::Decrypt, TSettings{});
    TTerminalConfirmer confirmer;
    TCliMessages messages(false);
    auto accept = [&](const TSecureBytes &text) {
        std::string_view view(reinterpret_cast<const char *>(text.data()), text.size());
        return input.AcceptTyped(view, source.FixConversionBug, false, confirmer, messages);
    };
    auto acceptLine = [&](const TSecureBytes &text) {
        if (accept(text) != TAcceptResult::Accepted) return false;
        password = input.GetPassword();
        return true;
    };
    if (!source.KeyFile.empty()) {
        if (!input.AcceptKeyDisk(source.KeyFile, messages)) return false;
        password = input.GetPassword();
        // An empty key file would be no key at all.
        if (password.empty()) Warn("the key file " + source.KeyFile + " is empty: a key file holds 1 to 32768 bytes");
        return !password.empty();
    }
    if (!typed) {
        TSecureBytes text;
        std::string problem;
        if (!ReadTypedPassword(source, text, problem, StopRequested)) {
            Warn(problem);
            return false;
        }
        return acceptLine(text);
    }
    if (!IsInteractive()) {
        Warn("no password: give --password-file, --password-fd, --password-env or --key-file, or run on a terminal");
        return false;
    }
    for (;;) {
        TSecureBytes text;
        if (!ReadSecretLine("Password: ", text)) return false;
        switch (accept(text)) {
        case TAcceptResult::Accepted:
            password = input.GetPassword();
            return true;
        case TAcceptResult::ConfirmCancelled:
            return false;
        case TAcceptResult::Rejected:
            break;
        }
    }
}

// The password dialog of job files on the terminal.
class TCliPasswordDialog : public TJobPasswordDialog {
public:
    TCliPasswordDialog(TPasswordSource source, bool keep) : source_(std::move(source)), keep_(keep) {}
    void ClearPassword() override { held_.Burn(); }
    TSecureBytes GetPassword() override { return held_; }
    bool KeepPassword() override { return keep_; }
    void SetWorkMode(int mode) override { mode_ = mode; }
    void ShowModal() override {
        held_.Burn();
        if (source_.Typed() && IsInteractive())
            std::cerr << (mode_ == 0 ? "Password for an encryption job:" : "Password for a decryption job:")
                      << std::endl;
        // A descriptor or standard input gives one line: read once, it serves every job.
        if (!source_.Typed() && read_) {
            held_ = kept_;
            return;
        }
        if (!::GetPassword(source_, mode_ == 0, held_)) held_.Burn();
        if (!source_.Typed()) {
            read_ = true;
            kept_ = held_;
        }
    }

private:
    TPasswordSource source_;
    bool keep_;
    int mode_ = 0;
    TSecureBytes held_;
    bool read_ = false;
    TSecureBytes kept_;
};

// Wipes a killed run left begun are settled before any work; a file that stays partly wiped is named.
void StartWipes(const std::string &settingsFile) {
    for (const std::string &line : WipeRecoveryReport(StartWipeJournals(settingsFile)))
        Warn(line);
}

void LoadCliSettings(const TCliArgs &args, TSettings &settings, TCliMessages &messages) {
    TSettingsEnvironment env;
    env.TempFolder = platform::TempFolder();
    env.CurrentFolder = platform::GetCurrentFolder();
    std::string file = args.SettingsFile.empty() ? SettingsFileName() : AbsolutePath(args.SettingsFile);
    StartSlackJournals(file);
    StartWipes(file);
    LoadSettings(settings, file, env, messages);
}

// The report on standard output, the lines of files that were not processed on standard error; with quiet only
// those.
void PrintReport(const TVaultJob &job, bool quiet) {
    ClearProgressLine();
    std::string out, err;
    size_t next = 0;
    for (size_t i = 0; i < job.Messages.size(); ++i) {
        const bool failed = next < job.FailedLines.size() && job.FailedLines[next] == i;
        if (failed) ++next;
        if (failed || !quiet) (failed ? err : out) += PrintableReportLine(job.Messages[i], "\n") + "\n";
    }
    std::fflush(stdout);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(err.data(), 1, err.size(), stderr);
    std::fflush(stderr);
}

// The command line's own last line: what happened to the files named, in plain words. Every file done and nothing
// else amiss: on standard output (left out with quiet); otherwise on standard error. True in the first case.
bool FinalLine(const TVaultJob &job, int32_t mode, int missing, bool stopped, bool quiet) {
    static const char *const done[] = {"encrypted", "decrypted", "wiped", "deslacked"};
    const char *verb = mode >= 1 && mode <= 4 ? done[mode - 1] : "processed";
    if (stopped) {
        Warn("stopped by the user; files not reached were left as they were");
        return false;
    }
    const TVaultJob::TTally &tally = job.Tally;
    const int64_t total = tally.Files + missing;
    // What a run stopped by a full disk or by its error limit did not come to.
    const int64_t notReached = std::max<int64_t>(0, tally.Files - tally.Done - tally.Failed - job.Unprocessed);
    const int64_t notDone = tally.Failed + job.Unprocessed + missing + notReached;
    auto files = [](int64_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); };
    // Done, but not wholly: sources kept beside their outputs, folders whose files were never seen.
    std::string amiss;
    if (tally.SourcesKept > 0)
        amiss += ", " + std::to_string(tally.SourcesKept) + (tally.SourcesKept == 1 ? " source" : " sources") +
                 " not removed";
    if (tally.FoldersUnread > 0)
        amiss += ", " + std::to_string(tally.FoldersUnread) + (tally.FoldersUnread == 1 ? " folder" : " folders") +
                 " could not be read";
    if (notDone == 0) {
        const std::string notes =
            job.Notes == 0 ? "" : " (" + std::to_string(job.Notes) + (job.Notes == 1 ? " note" : " notes") + " above)";
        // "All" only when no folder was left out: files never found were not done either.
        const std::string line =
            (total == 1 || tally.FoldersUnread > 0 ? "" : "All ") + files(total) + " " + verb + amiss + notes + ".";
        if (!amiss.empty()) {
            Warn(line);
            return false;
        }
        if (!quiet) std::cout << line << std::endl;
        return true;
    }
    std::string parts;
    auto part = [&](int64_t n, const std::string &what) {
        if (n == 0) return;
        parts += (parts.empty() ? "" : ", ") + std::to_string(n) + " " + what;
    };
    part(tally.Failed, "failed");
    part(job.Unprocessed, mode == JobEncrypt ? "already encrypted" : "not encrypted");
    part(missing, "not found or not readable");
    part(notReached, "not reached");
    Warn(std::to_string(notDone) + " of " + files(total) + " not " + verb + " (" + parts + ")" + amiss);
    return false;
}

bool SaveReport(const std::string &file, const std::vector<std::string> &messages) {
    int r = SaveJobReport(AbsolutePath(file), PrintableReport(messages), true);
    if (r != 0) Warn("Can't open protcolo file for writing.");
    return r == 0;
}

// A driver as the user names it: a name with a "/" is a path (relative to the working folder); a bare name, with or
// without ".zph", is the resolver's to find.
std::string CliDriverFile(const std::string &driver) {
    if (driver.find('/') != std::string::npos) return AbsolutePath(driver);
    const std::string ext = ".zph";
    if (driver.size() >= ext.size() && driver.compare(driver.size() - ext.size(), ext.size(), ext) == 0) return driver;
    return driver + ext;
}

int RunWork(const TCliArgs &args) {
    TCliMessages messages(args.Yes, true);
    TSettings settings;
    LoadCliSettings(args, settings, messages);

    int32_t mode = args.Command == TCliCommand::Encrypt   ? JobEncrypt
                   : args.Command == TCliCommand::Decrypt ? JobDecrypt
                   : args.Command == TCliCommand::Wipe    ? JobWipe
                                                          : JobDeslack;
    if (args.Compress) settings.CompressData = *args.Compress;
    if (args.WipeMethod) {
        settings.WipingMethod = *args.WipeMethod;
        settings.WipeOriginalData = *args.WipeMethod != 0;
    }
    if (args.RemoveSource) settings.RemoveSourceFiles = true;
    if (args.StorePaths) settings.StorePathNames = true;
    if (args.RestorePaths) settings.RestorePathNames = true;
    if (args.Rename) {
        settings.Rename = true;
        if (args.RandomRename) settings.RandomRename = *args.RandomRename;
        if (args.RandomRename && !*args.RandomRename) {
            settings.RenameFileName = args.RenameName;
            settings.RenameFileExt = args.RenameExt;
        }
    }
    if (args.NoExtension) settings.AddExtensions = false;
    if (args.WriteProtect) settings.WriteProtectEncryptedFiles = true;
    if (args.CopyUserAttributes) settings.CopyUserAttributesToEncrypted = true;
    if (args.Overwrite) settings.OverwriteWarnings = false;
    if (args.IgnoreCrc) settings.IgnoreCRC32Errors = true;
    if (args.LogAll || args.Verbose) settings.LogAll = true;
    if (args.Exclude) settings.SearchAttribute = *args.Exclude;

    TWorkRequest request;
    request.Mode = mode;
    std::vector<std::string> paths;
    int missing = 0;
    for (const std::string &p : args.Paths) {
        std::string path = AbsolutePath(p);
        if (!platform::EntryExists(path)) {
            Warn(path + ": no such file or folder");
            ++missing;
            continue;
        }
        paths.push_back(path);
    }
    if (paths.empty()) return ExitSetup;
    request.AddPaths(paths);
    if (mode == JobEncrypt || mode == JobDecrypt) {
        // A bare name is the engine's to find (program folder, then the driver folder); one with a slash is a path.
        if (!args.Driver.empty())
            request.DriverFile = CliDriverFile(args.Driver);
        else if (ActiveDriverFile(settings).empty()) {
            Warn("no cipher driver: the settings list none; give --driver");
            return ExitSetup;
        }
        if (const std::string weak = EncryptionWarning(mode, settings, request.DriverFile); !weak.empty()) Warn(weak);
        TPasswordSource source = PasswordSourceOf(args, settings.FixConversionBug);
        if (!GetPassword(source, mode == JobEncrypt, request.Password))
            return StopRequested() ? ExitStopped : ExitSetup;
    }
    request.TargetDir = args.Target ? AbsolutePath(*args.Target) : std::string();
    if (!request.TargetDir.empty() && !ForceFolders(request.TargetDir)) {
        Warn("the destination folder " + request.TargetDir + " cannot be created");
        return ExitSetup;
    }
    request.Settings = settings;

    TCliAsker asker(args.Yes);
    TWork work(asker);
    TWorkSummary summary;
    TWorkOutcome prepared = work.Prepare(request, summary);
    if (prepared.Kind == TOutcomeKind::Stopped) return ExitStopped;
    if (prepared.Kind != TOutcomeKind::Ready) return ExitSetup;
    // Wiping cannot be undone: on a terminal it is confirmed first, as the window program does.
    if (mode == JobWipe && summary.NeedsConfirmation && !args.Yes && IsInteractive() &&
        AskChoice(TerminalText(summary.ConfirmText), "yn") != 'y')
        return ExitStopped;
    TCliCallback callback;
    TWorkOutcome outcome = work.Run(callback);
    TVaultJob &job = work.Job();
    PrintReport(job, args.Quiet);
    int status = ExitStatus(outcome);
    const bool allDone = FinalLine(job, mode, missing, outcome.Kind == TOutcomeKind::Stopped, args.Quiet);
    if (!allDone && status == ExitOk) status = ExitErrors;
    if (!args.Report.empty() && !SaveReport(args.Report, job.Messages) && status == ExitOk) status = ExitErrors;
    if (!args.SaveJob.empty() && !job.CreateJobFile(AbsolutePath(args.SaveJob), true)) {
        Warn("Job file couldn't be created.");
        if (status == ExitOk) status = ExitErrors;
    }
    return status;
}

int PlayJobFile(const TCliArgs &args) {
    TCliMessages messages(args.Yes, true);
    TSettings settings;
    LoadCliSettings(args, settings, messages);
    TPasswordSource source = PasswordSourceOf(args, settings.FixConversionBug);
    // A password from a file, a descriptor or the environment serves every job; on the terminal the settings decide
    // whether it is kept.
    bool keep = !source.Typed() || settings.KeepPassw;
    TCliPasswordDialog dialog(source, keep);
    TCliAsker asker(args.Yes);
    TVaultJob job(asker);
    TCliCallback callback;
    std::string file = AbsolutePath(args.Paths[0]);
    if (!platform::FileExists(file)) {
        Warn("job file " + file + " not found");
        return ExitSetup;
    }
    // Without a terminal nobody can answer the question before a job that removes data: only --yes runs it.
    TSettings running = settings;
    if (!IsInteractive()) running.ConfirmWiping = true;
    TWorkOutcome outcome = ::RunJobFile(job, file, callback, dialog, running);
    PrintReport(job, args.Quiet);
    if (!args.Report.empty()) SaveReport(args.Report, job.Messages);
    return ExitStatus(outcome);
}

class TCliDiskMonitor : public TDiskClearMonitor {
public:
    explicit TCliDiskMonitor(TDiskClearInfo &info) : info_(info) {}
    bool Poll(int64_t, bool refreshInfo) override {
        if (StopRequested()) return true;
        if (refreshInfo) ProgressLine(DiskClearProgressText(info_));
        return false;
    }

private:
    TDiskClearInfo &info_;
};

int ClearFreeSpace(const TCliArgs &args) {
    // A slack clearing cut short is undone before the drive is filled, as every command that runs work does.
    const std::string settingsFile = args.SettingsFile.empty() ? SettingsFileName() : AbsolutePath(args.SettingsFile);
    StartSlackJournals(settingsFile);
    StartWipes(settingsFile);
    std::string folder = AbsolutePath(args.Paths[0]);
    if (!platform::FolderExists(folder)) {
        Warn(folder + " is not a folder");
        return ExitSetup;
    }
    TDiskClearInfo info;
    PrepareDiskClear(folder, info);
    // Asked on a terminal; a script without one has asked for the fill by running it, as with sfill.
    if (IsInteractive() && !args.Yes && AskChoice(TerminalText(DiskClearQuestion(info)), "yn") != 'y')
        return ExitStopped;
    if (StderrIsTerminal()) std::cerr << PrintableName(info.Caption) << std::endl;
    TCliDiskMonitor monitor(info);
    TDiskClearResult r = FillEmptyDiskSpace(info, monitor);
    ClearProgressLine();
    if (r == DiskClearCreateFailed) {
        Warn(DiskClearCreateFailedText(info));
        return ExitSetup;
    }
    std::cout << DiskClearProgressText(info) << " written." << std::endl;
    if (r == DiskClearStopped) {
        std::cout << StoppedText() << std::endl;
        return ExitStopped;
    }
    std::cout << DiskClearEndText(info) << std::endl;
    // Free space that no write reached still holds what was deleted there.
    return r == DiskClearIncomplete ? ExitErrors : ExitOk;
}

// A Windows file time as UTC date and time.
std::string FileTimeText(uint64_t fileTime) {
    const int64_t seconds = static_cast<int64_t>(fileTime / 10000000) - 11644473600LL;
    time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    char text[64];
    if (!gmtime_r(&t, &tm) || strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm) == 0) return "unknown time";
    return text;
}

// What verify says of a file that was read.
std::string VerifiedText(const TStoredFileFacts &facts) {
    return PrintableName(facts.Name) + ", " + FormatThousands(SizeToFixed(facts.FileSize)) + " bytes, " +
           FileTimeText(facts.LastWriteTime) + ", " + (facts.Compressed ? "compressed" : "not compressed") +
           ", driver " + PrintableName(facts.DriverFile.substr(facts.DriverFile.rfind('/') + 1));
}

// The driver, password and detector that verify, cat and info read files with.
class TReader {
public:
    ~TReader() {
        password_.Burn();
        if (engine_.Driver) CloseCryptEngine(engine_);
    }
    // Loads settings and driver and reads the password; false (a message given) when the files cannot be read.
    bool Open(const TCliArgs &args) {
        TCliMessages messages(args.Yes, true);
        LoadCliSettings(args, settings_, messages);
        const std::string driver = !args.Driver.empty() ? CliDriverFile(args.Driver) : ActiveDriverFile(settings_);
        if (driver.empty()) {
            Warn("no cipher driver: the settings list none; give --driver");
            return false;
        }
        driverFile_ = ResolveDriverFile(driver);
        std::string why;
        if (int code = OpenCryptEngine(driverFile_, engine_, &why); code != 0) {
            engine_.Driver = nullptr;
            Warn("Error loading driver \"" + driver + "\" : " + DriverLoadErrorText(code, why));
            return false;
        }
        detector_ = std::make_unique<TDriverDetector>(settings_, driverFile_);
        return GetPassword(PasswordSourceOf(args, settings_.FixConversionBug), false, password_);
    }
    int Read(const std::string &file, TStoredFileFacts &facts, const TDataSink &sink) {
        return ReadStoredFileFindingDriver(engine_, driverFile_, detector_.get(), file,
                                           std::span<const uint8_t>(password_.data(), password_.size()), facts, sink);
    }

private:
    TSettings settings_;
    std::string driverFile_;
    TCryptEngine engine_;
    std::unique_ptr<TDriverDetector> detector_;
    TSecureBytes password_;
};

int Verify(const TCliArgs &args) {
    TReader reader;
    if (!reader.Open(args)) return StopRequested() ? ExitStopped : ExitSetup;
    int status = ExitOk;
    for (const std::string &p : args.Paths) {
        TStoredFileFacts facts;
        const int r = reader.Read(AbsolutePath(p), facts, {});
        if (r != 0) {
            Warn(p + ": " + EngineErrorText(r));
            status = ExitErrors;
        } else if (!args.Quiet) {
            std::cout << PrintableName(p) << ": ok (" << VerifiedText(facts) << ")" << std::endl;
        }
    }
    return status;
}

int Cat(const TCliArgs &args) {
    if (StdoutIsTerminal() && !args.Force) {
        Warn("standard output is a terminal: redirect it, or give --force to show the data there");
        return ExitSetup;
    }
    TReader reader;
    if (!reader.Open(args)) return StopRequested() ? ExitStopped : ExitSetup;
    TStoredFileFacts facts;
    bool writeFailed = false;
    const int r = reader.Read(AbsolutePath(args.Paths[0]), facts, [&](const uint8_t *data, size_t size) {
        if (StopRequested()) return false;
        writeFailed = std::fwrite(data, 1, size, stdout) != size;
        return !writeFailed;
    });
    if (std::fflush(stdout) != 0) writeFailed = true;
    if (writeFailed) {
        Warn("can't write to standard output");
        return ExitErrors;
    }
    if (r == FileErrCrc32) {
        Warn(args.Paths[0] + ": CRC32 error: the data written is damaged");
        return ExitErrors;
    }
    if (r != 0) {
        if (StopRequested()) return ExitStopped;
        Warn(args.Paths[0] + ": " + EngineErrorText(r));
        return ExitErrors;
    }
    return ExitOk;
}

int Info(const TCliArgs &args) {
    const bool withPassword = !PasswordSourceOf(args, true).Typed();
    TReader reader;
    if (withPassword && !reader.Open(args)) return StopRequested() ? ExitStopped : ExitSetup;
    int status = ExitOk;
    for (const std::string &p : args.Paths) {
        const std::string path = AbsolutePath(p);
        TCryptFileFacts facts;
        const uint32_t code = CryptFileReadFacts(path, facts);
        if (code == CRYPTFILE_ERR_NOT_ENCRYPTED) {
            std::cout << PrintableName(p) << ": not encrypted" << std::endl;
            continue;
        }
        if (code != CRYPTFILE_IS_CRYPTFILE) {
            Warn(p + ": can't be read (" + EngineErrorText(static_cast<int>(code)) + ")");
            status = ExitErrors;
            continue;
        }
        char version[16];
        snprintf(version, sizeof version, "%u.%02u", facts.Version & 0xFF, (facts.Version >> 8) & 0xFF);
        std::string line = PrintableName(p) + ": encrypted, header version " + version + ", data size " +
                           FormatThousands(SizeToFixed(facts.DataSize)) + " bytes, block size " +
                           std::to_string(facts.BlockSize) + ", IV size " + std::to_string(facts.InitDataSize) +
                           ", file size " + FormatThousands(SizeToFixed(facts.FileSize)) + " bytes";
        if (withPassword) {
            TStoredFileFacts stored;
            const int r = reader.Read(path, stored, {});
            if (r == 0) {
                line += "; ok (" + VerifiedText(stored) + ")";
            } else {
                line += std::string("; ") + EngineErrorText(r);
                status = ExitErrors;
            }
        }
        std::cout << line << std::endl;
    }
    return status;
}

int Version() {
    const uint32_t engine = CryptFile_GetVersion();
    std::cout << "vltra-cli " << VLTRA_VERSION << "\n"
              << "crypt-file engine " << (engine >> 16) << "." << ((engine >> 8) & 0xFF) << "." << (engine & 0xFF)
              << "\n";
    char format[16];
    snprintf(format, sizeof format, "%u.%02u", EngineFileVersion & 0xFF, (EngineFileVersion >> 8) & 0xFF);
    std::cout << "file format: crypt-file header " << format << ", stored-file header 1" << std::endl;
    return ExitOk;
}

int TestDrivers(const TCliArgs &args) {
    TCliMessages messages(false);
    TSettings settings;
    LoadCliSettings(args, settings, messages);
    int failures = 0;
    for (int i = 0; i < settings.NumOfDrivers; ++i) {
        TDriverInfo info{};
        std::string why;
        int status = TestDriverFile(settings.Driver[i], info, &why);
        if (status != DriverSelfTestSucceeded) ++failures;
        std::cout << PrintableName(settings.Driver[i]) << ": "
                  << (settings.DriverTitle[i].empty() ? "" : PrintableName(settings.DriverTitle[i]) + ": ")
                  << PrintableName(DriverStatusText(status, why)) << std::endl;
    }
    if (settings.NumOfDrivers == 0) std::cout << "no drivers listed" << std::endl;
    return failures > 0 || settings.NumOfDrivers == 0 ? ExitErrors : ExitOk;
}

int CreateKeyDiskCommand(const TCliArgs &args) {
    if (!IsInteractive()) {
        Warn("create-keydisk needs a terminal for the keystrokes");
        return ExitSetup;
    }
    TCliMessages messages(args.Yes);
    std::string file = AbsolutePath(args.Paths[0]);
    bool ok = CreateKeyDisk(file, messages, [] {
        // Raw mode first: entering it flushes pending input, which must not take keys pressed after the prompt.
        SetRawMode(true);
        std::cerr << "Press " << KeyStrokesNeeded << " keys at random (they are not shown)..." << std::endl;
        ResetKeyStrokes();
        int count = 0;
        bool ok = ReadKeys(static_cast<int>(KeyStrokesNeeded), [&](uint8_t key) {
            AddKeyStroke(key);
            if (++count % 16 == 0) ProgressLine(std::to_string(count) + "/" + std::to_string(KeyStrokesNeeded));
        });
        ClearProgressLine();
        return ok && !StopRequested();
    });
    return ok ? ExitOk : StopRequested() ? ExitStopped : ExitSetup;
}

// The program without its last guard.
int Main(int argc, char **argv) {
    std::vector<std::string> argList(argv + 1, argv + argc);
    TCliArgs args;
    std::string error;
    if (!ParseCliArgs(argList, args, error)) {
        std::cerr << "vltra-cli: " << PrintableName(error) << "\n" << CliUsage(args.Command);
        return ExitSetup;
    }
    if (args.Help) {
        std::cout << CliUsage(args.Command);
        return ExitOk;
    }
    if (args.Version) return Version();
    if (args.Command == TCliCommand::FileTypes) return FileTypesCommand(args.Paths, args.Quiet);
    // A password on standard input leaves no terminal to answer questions on.
    if (args.PasswordFile == "-" || args.PasswordFd == 0) NoQuestions();
    InstallStopHandlers();
    if (!EnsureRandomPool()) {
        Warn("the kernel's random source cannot be read");
        return ExitSetup;
    }
    switch (args.Command) {
    case TCliCommand::Encrypt:
    case TCliCommand::Decrypt:
    case TCliCommand::Wipe:
    case TCliCommand::Deslack:
        return RunWork(args);
    case TCliCommand::RunJob:
        return PlayJobFile(args);
    case TCliCommand::ClearFreeSpace:
        return ClearFreeSpace(args);
    case TCliCommand::Info:
        return Info(args);
    case TCliCommand::Verify:
        return Verify(args);
    case TCliCommand::Cat:
        return Cat(args);
    case TCliCommand::TestDrivers:
        return TestDrivers(args);
    case TCliCommand::CreateKeyDisk:
        return CreateKeyDiskCommand(args);
    case TCliCommand::FileTypes: // dispatched above
    case TCliCommand::None:
        break;
    }
    return ExitSetup;
}

} // namespace

int main(int argc, char **argv) {
#ifdef VLTRA_FAULTS_FROM_ENVIRONMENT
    platform::ArmFaultsFromEnvironment(); // a copy built for the tests only; vltra-cli itself never arms the seam
#endif
    platform::DisableCoreDumps(); // passwords must not end up in a core file
    // The engine answers "out of memory" for a file; memory that runs out anywhere else ends the program with a
    // message instead of an abort.
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc &) {
        ClearProgressLine();
        std::fputs("vltra-cli: out of memory\n", stderr);
        return ExitErrors;
    }
}
