// vltra-cli: the job runner, job files, free-space clearing and the settings without windows, for terminals and
// scripts.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cliargs.h"
#include "cli/terminal.h"
#include "engine/engine.h"
#include "engine/randompool.h"
#include "engine/textfuncs.h"
#include "fileproc/pathutil.h"
#include "jobs/diskclear.h"
#include "jobs/printable.h"
#include "jobs/report.h"
#include "jobs/vaultjob.h"
#include "app/work.h"
#include "keys/keydisk.h"
#include "keys/passwordinput.h"
#include "platform/files.h"
#include "platform/fsops.h"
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

// Where passwords come from: a password file, a key file, or the terminal.
struct TPasswordSource {
    std::string PasswordFile;
    std::string KeyFile;
    bool FixConversionBug = true;
};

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
    const bool typed = source.KeyFile.empty() && source.PasswordFile.empty();
    TPasswordInput input(TPasswordDialogKind::Operation);
    input.Show(typed && encrypting ? TPasswordMode::Encrypt : TPasswordMode::Decrypt, TSettings{});
    TTerminalConfirmer confirmer;
    TCliMessages messages(false);
    auto accept = [&](const TSecureBytes &text) {
        std::string_view view(reinterpret_cast<const char *>(text.data()), text.size());
        return input.AcceptTyped(view, source.FixConversionBug, false, confirmer, messages);
    };
    if (!source.KeyFile.empty()) {
        if (!input.AcceptKeyDisk(source.KeyFile, messages)) return false;
        password = input.GetPassword();
        return !password.empty();
    }
    if (!source.PasswordFile.empty()) {
        platform::TFile file;
        platform::TResult r = platform::TFile::OpenRead(source.PasswordFile, file, platform::OpenNoFlags);
        if (!r) {
            Warn("can't read the password file " + source.PasswordFile + ": " + platform::ResultText(r));
            return false;
        }
        TSecureBytes text;
        uint8_t chunk[4096];
        for (;;) {
            size_t got = 0;
            if (!file.Read(chunk, sizeof chunk, got)) {
                explicit_bzero(chunk, sizeof chunk);
                Warn("can't read the password file " + source.PasswordFile);
                return false;
            }
            const void *nl = memchr(chunk, '\n', got);
            size_t take = nl ? static_cast<size_t>(static_cast<const uint8_t *>(nl) - chunk) : got;
            text.Append(chunk, take);
            if (nl || got < sizeof chunk) break;
        }
        explicit_bzero(chunk, sizeof chunk);
        if (!text.empty() && text[text.size() - 1] == '\r') text.Resize(text.size() - 1);
        if (accept(text) != TAcceptResult::Accepted) return false;
        password = input.GetPassword();
        return true;
    }
    if (!IsInteractive()) {
        Warn("no password: give --password-file or --key-file, or run on a terminal");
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
        if (source_.PasswordFile.empty() && source_.KeyFile.empty() && IsInteractive())
            std::cerr << (mode_ == 0 ? "Password for an encryption job:" : "Password for a decryption job:")
                      << std::endl;
        if (!::GetPassword(source_, mode_ == 0, held_)) held_.Burn();
    }

private:
    TPasswordSource source_;
    bool keep_;
    int mode_ = 0;
    TSecureBytes held_;
};

void LoadCliSettings(const TCliArgs &args, TSettings &settings, TCliMessages &messages) {
    TSettingsEnvironment env;
    env.TempFolder = platform::TempFolder();
    env.CurrentFolder = platform::GetCurrentFolder();
    std::string file = args.SettingsFile.empty() ? SettingsFileName() : AbsolutePath(args.SettingsFile);
    LoadSettings(settings, file, env, messages);
}

void PrintReport(const std::vector<std::string> &messages) {
    ClearProgressLine();
    std::string out;
    for (const std::string &line : messages)
        out += PrintableReportLine(line, "\n") + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

bool SaveReport(const std::string &file, const std::vector<std::string> &messages) {
    int r = SaveJobReport(AbsolutePath(file), PrintableReport(messages), true);
    if (r != 0) Warn("Can't open protcolo file for writing.");
    return r == 0;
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
    if (args.Overwrite) settings.OverwriteWarnings = false;
    if (args.IgnoreCrc) settings.IgnoreCRC32Errors = true;
    if (args.LogAll) settings.LogAll = true;
    if (args.Exclude) settings.SearchAttribute = *args.Exclude;

    TWorkRequest request;
    request.Mode = mode;
    std::vector<std::string> paths;
    for (const std::string &p : args.Paths)
        paths.push_back(AbsolutePath(p));
    request.AddPaths(paths);
    if (mode == JobEncrypt || mode == JobDecrypt) {
        // A bare name is the engine's to find (program folder, then the driver folder); one with a slash is a path.
        if (!args.Driver.empty())
            request.DriverFile = args.Driver.find('/') == std::string::npos ? args.Driver : AbsolutePath(args.Driver);
        else if (ActiveDriverFile(settings).empty()) {
            Warn("no cipher driver: the settings list none; give --driver");
            return ExitSetup;
        }
        TPasswordSource source{args.PasswordFile, args.KeyFile, settings.FixConversionBug};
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
    // A file named here that was not processed (not encrypted) is a failure of this command, though not of the job.
    std::vector<std::string> shown = job.Messages;
    if (outcome.NamedNotProcessed > 0 && !shown.empty())
        shown.back() = std::to_string(job.Errors + outcome.NamedNotProcessed) + " ERRORS OCCURED.";
    PrintReport(shown);
    int status =
        outcome.NamedNotProcessed > 0 && outcome.Kind == TOutcomeKind::Completed ? ExitErrors : ExitStatus(outcome);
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
    TPasswordSource source{args.PasswordFile, args.KeyFile, settings.FixConversionBug};
    // A password or key file serves every job; on the terminal the settings decide whether it is kept.
    bool keep = !args.PasswordFile.empty() || !args.KeyFile.empty() || settings.KeepPassw;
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
    PrintReport(job.Messages);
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
    std::cout << "Finished." << std::endl;
    return ExitOk;
}

int Info(const TCliArgs &args) {
    int status = ExitOk;
    for (const std::string &p : args.Paths) {
        std::string path = AbsolutePath(p);
        platform::TFile file;
        platform::TResult r = platform::TFile::OpenRead(path, file, platform::OpenNoFlags);
        TCryptFileHeader header{};
        size_t got = 0;
        if (r) r = file.Read(&header, sizeof header, got);
        if (!r) {
            std::cout << PrintableName(p) << ": can't be read (" << platform::ResultText(r) << ")" << std::endl;
            status = ExitErrors;
            continue;
        }
        if (got < sizeof header || header.Magic != CryptFileMagic) {
            std::cout << PrintableName(p) << ": not encrypted" << std::endl;
            continue;
        }
        char version[16];
        snprintf(version, sizeof version, "%u.%02u", header.Version & 0xFF, (header.Version >> 8) & 0xFF);
        std::cout << PrintableName(p) << ": encrypted, header version " << version << ", data size "
                  << FormatThousands(SizeToFixed(header.DataSize)) << " bytes, block size " << header.BlockSize
                  << ", IV size " << header.InitDataSize << std::endl;
    }
    return status;
}

int TestDrivers(const TCliArgs &args) {
    TCliMessages messages(false);
    TSettings settings;
    LoadCliSettings(args, settings, messages);
    int failures = 0;
    for (int i = 0; i < settings.NumOfDrivers; ++i) {
        TDriverInfo info{};
        int status = TestDriverFile(settings.Driver[i], info);
        if (status != DriverSelfTestSucceeded) ++failures;
        std::cout << PrintableName(settings.Driver[i]) << ": "
                  << (settings.DriverTitle[i].empty() ? "" : PrintableName(settings.DriverTitle[i]) + ": ")
                  << DriverStatusText(status) << std::endl;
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

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string> argList(argv + 1, argv + argc);
    TCliArgs args;
    std::string error;
    if (!ParseCliArgs(argList, args, error)) {
        std::cerr << "vltra-cli: " << PrintableName(error) << "\n" << CliUsage();
        return ExitSetup;
    }
    if (args.Help) {
        std::cout << CliUsage();
        return ExitOk;
    }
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
    case TCliCommand::TestDrivers:
        return TestDrivers(args);
    case TCliCommand::CreateKeyDisk:
        return CreateKeyDiskCommand(args);
    case TCliCommand::None:
        break;
    }
    return ExitSetup;
}
