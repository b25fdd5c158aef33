// encrypt, decrypt, wipe and deslack: one run of the job runner over the paths named, with the settings the options
// change for this run only.
#include <map>
#include <vector>

#include "app/work.h"
#include "cli/asker.h"
#include "cli/commands/commands.h"
#include "cli/driver.h"
#include "cli/exitstatus.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/password.h"
#include "cli/settingsload.h"
#include "cli/terminal.h"
#include "fileproc/pathutil.h"
#include "platform/fsops.h"
#include "settings/driverlist.h"

namespace {

bool SetTarget(TCliArgs &args, const std::string &value, std::string &) {
    args.Target = value;
    return true;
}

// Compress has three states: unset leaves the choice to the settings, and the two switches store
// true or false. They write the same field, so the one handled last decides.
template <bool On> bool SetCompress(TCliArgs &args, const std::string &, std::string &) {
    args.Compress = On;
    return true;
}

// Turns the word into the number that ApplyOptions stores as WipingMethod. The numbers are method
// codes, not pass counts: dod is 2, although its help text speaks of 3 passes. An unknown word
// leaves args unchanged and puts the accepted words into error.
bool SetWipeMethod(TCliArgs &args, const std::string &value, std::string &error) {
    static const std::map<std::string, int> methods = {{"delete", 0}, {"simple", 1}, {"dod", 2}, {"sfs", 3}};
    const auto it = methods.find(value);
    if (it == methods.end()) {
        error = "unknown wipe method \"" + value + "\" (delete, simple, dod or sfs)";
        return false;
    }
    args.WipeMethod = it->second;
    return true;
}

// --rename, --rename=random or --rename=NAME.EXT.
bool SetRename(TCliArgs &args, const std::string &how, std::string &error) {
    // Plain --rename stops after this, leaving RandomRename unset, so the settings decide how the
    // new name is made.
    args.Rename = true;
    if (how.empty()) return true;
    if (how == "random") {
        args.RandomRename = true;
        return true;
    }
    // The last dot splits the name: "archive.tar.gz" gives the name "archive.tar" and the
    // extension "gz". Both parts must be non-empty, so ".vta" and "name." are refused, as is a
    // value with a slash, which would be a path.
    const size_t dot = how.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == how.size() || how.find('/') != std::string::npos) {
        error = "--rename takes random or NAME.EXT";
        return false;
    }
    // False is not the same as unset here: ApplyOptions copies RenameName and RenameExt only when
    // RandomRename holds false. It also replaces a true left by an earlier --rename=random.
    args.RandomRename = false;
    args.RenameName = how.substr(0, dot);
    args.RenameExt = how.substr(dot + 1);
    return true;
}

const TCliOption TargetOption{"--target", 0, TOptionValue::Required, SetTarget,
                              "  --target DIR           destination folder (default: beside each source)\n"};
const TCliOption CompressOption{"--compress", 0, TOptionValue::None, SetCompress<true>,
                                "  --compress | --no-compress\n"};
// The help text is empty because the line of --compress already names both switches; --no-tag and
// --no-harden do the same.
const TCliOption NoCompressOption{"--no-compress", 0, TOptionValue::None, SetCompress<false>, ""};
// Encrypt and wipe share the switch and SetWipeMethod and differ only in the help text: for
// encrypt the method concerns the source, for wipe the files named.
const TCliOption EncryptWipeMethodOption{
    "--wipe-method", 0, TOptionValue::Required, SetWipeMethod,
    "  --wipe-method delete|simple|dod|sfs   how the source goes: deleted, or wiped 1, 3 or 35 times\n"};
const TCliOption WipeMethodOption{"--wipe-method", 0, TOptionValue::Required, SetWipeMethod,
                                  "  --wipe-method delete|simple|dod|sfs   deleted, or overwritten 1, 3 or 35 times\n"};
const TCliOption EncryptRemoveSourceOption{"--remove-source", 0, TOptionValue::None, SetSwitch<&TCliArgs::RemoveSource>,
                                           "  --remove-source        with --target, remove the sources too\n"};
const TCliOption DecryptRemoveSourceOption{"--remove-source", 0, TOptionValue::None, SetSwitch<&TCliArgs::RemoveSource>,
                                           "  --remove-source        with --target, remove the encrypted files too\n"};
const TCliOption StorePathsOption{"--store-paths", 0, TOptionValue::None, SetSwitch<&TCliArgs::StorePaths>,
                                  "  --store-paths          store each source's path, not only its name\n"};
const TCliOption RestorePathsOption{"--restore-paths", 0, TOptionValue::None, SetSwitch<&TCliArgs::RestorePaths>,
                                    "  --restore-paths        recreate stored paths below the destination\n"};
// The value is part of the same argument, after an equals sign, so SetRename has to accept an
// empty one for plain --rename.
const TCliOption RenameOption{"--rename", 0, TOptionValue::Inline, SetRename, "  --rename[=random|NAME.EXT]\n"};
const TCliOption NoExtensionOption{"--no-extension", 0, TOptionValue::None, SetSwitch<&TCliArgs::NoExtension>,
                                   "  --no-extension         do not append .vta\n"};
const TCliOption WriteProtectOption{"--write-protect", 0, TOptionValue::None, SetSwitch<&TCliArgs::WriteProtect>,
                                    "  --write-protect        make the encrypted files read-only\n"};
const TCliOption CopyUserAttributesOption{
    "--copy-user-attributes", 0, TOptionValue::None, SetSwitch<&TCliArgs::CopyUserAttributes>,
    "  --copy-user-attributes give the encrypted files the sources' user.* attributes (unencrypted)\n"};
const TCliOption EncryptOverwriteOption{"--overwrite", 0, TOptionValue::None, SetSwitch<&TCliArgs::Overwrite>,
                                        "  --overwrite            replace existing targets without asking\n"};
const TCliOption DecryptOverwriteOption{"--overwrite", 0, TOptionValue::None, SetSwitch<&TCliArgs::Overwrite>,
                                        "  --overwrite            replace existing files without asking\n"};
// Sets one optional field from two switches, as SetCompress does, so that "not given" stays apart
// from --no-tag.
template <bool On> bool SetTag(TCliArgs &args, const std::string &, std::string &) {
    args.Tag = On;
    return true;
}

template <bool On> bool SetHarden(TCliArgs &args, const std::string &, std::string &) {
    args.Harden = On;
    return true;
}

const TCliOption TagOption{"--tag", 0, TOptionValue::None, SetTag<true>,
                           "  --tag | --no-tag       an integrity tag in each file (default), or the classic\n"
                           "                         bytes, whose changes cannot be detected\n"};
const TCliOption NoTagOption{"--no-tag", 0, TOptionValue::None, SetTag<false>, ""};
const TCliOption HardenOption{"--harden", 0, TOptionValue::None, SetHarden<true>,
                              "  --harden | --no-harden\n"
                              "                         harden the password (Argon2id): a hardened file no longer\n"
                              "                         opens in an older program with the typed password\n"};
const TCliOption NoHardenOption{"--no-harden", 0, TOptionValue::None, SetHarden<false>, ""};
const TCliOption IgnoreCrcOption{"--ignore-crc", 0, TOptionValue::None, SetSwitch<&TCliArgs::IgnoreCrc>,
                                 "  --ignore-crc           accept files whose CRC-32 does not match\n"};

constexpr const TCliOption *EncryptOptions[] = {
    &PasswordFileOption,
    &PasswordFdOption,
    &PasswordEnvOption,
    &KeyFileOption,
    &DriverOption,
    &TargetOption,
    &CompressOption,
    &NoCompressOption,
    &EncryptWipeMethodOption,
    &EncryptRemoveSourceOption,
    &StorePathsOption,
    &RenameOption,
    &NoExtensionOption,
    &WriteProtectOption,
    &CopyUserAttributesOption,
    &TagOption,
    &NoTagOption,
    &HardenOption,
    &NoHardenOption,
    &EncryptOverwriteOption,
    &ExcludeOption,
    &LogAllOption,
    &SaveJobOption,
    &ReportOption,
    &JobsOption,
    &QuietOption,
    &VerboseOption,
    &YesOption,
};
constexpr const TCliOption *DecryptOptions[] = {
    &PasswordFileOption,
    &PasswordFdOption,
    &PasswordEnvOption,
    &KeyFileOption,
    &DriverOption,
    &TargetOption,
    &DecryptRemoveSourceOption,
    &RestorePathsOption,
    &DecryptOverwriteOption,
    &IgnoreCrcOption,
    &RequireTagOption,
    &ExcludeOption,
    &LogAllOption,
    &SaveJobOption,
    &ReportOption,
    &JobsOption,
    &QuietOption,
    &VerboseOption,
    &YesOption,
};
// Wipe and deslack offer no password, key file or driver switches, as they do not work with a key.
constexpr const TCliOption *WipeOptions[] = {&WipeMethodOption, &ExcludeOption, &LogAllOption, &SaveJobOption,
                                             &ReportOption,     &JobsOption,    &QuietOption,  &VerboseOption,
                                             &YesOption};
constexpr const TCliOption *DeslackOptions[] = {&ExcludeOption, &LogAllOption, &SaveJobOption, &ReportOption,
                                                &JobsOption,    &QuietOption,  &VerboseOption, &YesOption};

// Deslack is the default branch, so another command that is bound to RunWork needs a case of its
// own here, or it would run as Deslack.
TJobMode ModeOf(TCliCommand command) {
    switch (command) {
    case TCliCommand::Encrypt:
        return TJobMode::Encrypt;
    case TCliCommand::Decrypt:
        return TJobMode::Decrypt;
    case TCliCommand::Wipe:
        return TJobMode::Wipe;
    default:
        return TJobMode::Deslack;
    }
}

// The options change the settings of this run only.
void ApplyOptions(const TCliArgs &args, TSettings &settings) {
    // The test is whether the option was given, not what it says: --no-compress holds false,
    // passes the test and turns compression off. WipeMethod, Tag, Harden, Exclude and Jobs follow
    // the same pattern.
    if (args.Compress) settings.CompressData = *args.Compress;
    // The method sets two settings together: dod gives method 2 with WipeOriginalData true, while
    // delete gives method 0 with it false. Setting only the first would leave the flag at whatever
    // the settings file says.
    if (args.WipeMethod) {
        settings.WipingMethod = *args.WipeMethod;
        settings.WipeOriginalData = *args.WipeMethod != 0;
    }
    // A plain switch works in one direction only: given, it sets the value; left out, it keeps
    // what the settings say. There is no switch here to turn such a setting off for one run.
    if (args.RemoveSource) settings.RemoveSourceFiles = true;
    if (args.StorePaths) settings.StorePathNames = true;
    if (args.RestorePaths) settings.RestorePathNames = true;
    // The three forms of --rename end differently. Plain, it only turns renaming on; with random,
    // RandomRename becomes true; with a name such as "a.bin", RandomRename becomes false and "a"
    // and "bin" replace the name and extension of the settings.
    if (args.Rename) {
        settings.Rename = true;
        if (args.RandomRename) settings.RandomRename = *args.RandomRename;
        if (args.RandomRename && !*args.RandomRename) {
            settings.RenameFileName = args.RenameName;
            settings.RenameFileExt = args.RenameExt;
        }
    }
    // This setting, like OverwriteWarnings below, has the opposite sense of its switch, so giving
    // the switch stores false.
    if (args.NoExtension) settings.AddExtensions = false;
    if (args.WriteProtect) settings.WriteProtectEncryptedFiles = true;
    if (args.CopyUserAttributes) settings.CopyUserAttributesToEncrypted = true;
    if (args.Overwrite) settings.OverwriteWarnings = false;
    if (args.IgnoreCrc) settings.IgnoreCRC32Errors = true;
    if (args.Tag) settings.WriteIntegrityTags = *args.Tag;
    if (args.Harden) settings.HardenPasswords = *args.Harden;
    if (args.RequireTag) settings.RequireIntegrityTags = true;
    // --verbose implies --log-all: either one makes the job log everything.
    if (args.LogAll || args.Verbose) settings.LogAll = true;
    if (args.Exclude) settings.SearchAttribute = *args.Exclude;
    if (args.Jobs) settings.Workers = *args.Jobs;
}

// The driver and the password of encryption and decryption; false (a message given) when either cannot be had.
bool TakeKey(const TCliArgs &args, const TSettings &settings, TWorkRequest &request) {
    // A bare name is the engine's to find (program folder, then the driver folder); one with a slash is a path.
    if (!args.Driver.empty()) {
        // A named driver is checked before the password is asked for, so a mistyped name ends the
        // command without a prompt.
        if (!DriverNameInstalled(args.Driver)) return false;
        request.DriverFile = CliDriverFile(args.Driver);
    } else if (ActiveDriverFile(settings).empty()) {
        Warn("no cipher driver: the settings list none; give --driver");
        return false;
    }
    // A warning only: the text is shown and the work goes on. It is asked for after DriverFile is
    // set, since it depends on the driver chosen as well as on the mode and the settings.
    if (const std::string weak = EncryptionWarning(request.Mode, settings, request.DriverFile); !weak.empty())
        Warn(weak);
    // The flag in the middle is true for encryption only; decryption passes false, as
    // TReader::Open does for reading.
    return GetPassword(PasswordSourceOf(args, settings.FixConversionBug), request.Mode == TJobMode::Encrypt,
                       request.Password);
}

// Runs one job in a fixed order: settings, options, paths, key, destination folder, Prepare,
// confirmation, Run and then the reports. The steps up to Prepare that fail end with ExitSetup, or
// ExitStopped when the user stopped them, before Run is reached. After Run the outcome gives the
// status, and the later steps can only turn ExitOk into ExitErrors.
int RunWork(const TCliArgs &args) {
    TCliMessages messages(args.Yes, true);
    TSettings settings;
    LoadCliSettings(args, settings, messages);
    // This has to come before the settings are used below: TakeKey looks at them and request gets
    // a copy of them. The changes are made to a local object and are not written back here.
    ApplyOptions(args, settings);

    TWorkRequest request;
    request.Mode = ModeOf(args.Command);
    const TJobMode mode = request.Mode;
    std::vector<std::string> paths;
    // A path that does not exist is warned about and counted, and the others are still worked on.
    // The count goes to FinalLine, since the job itself knows nothing of these paths.
    int missing = 0;
    for (const std::string &p : args.Paths) {
        std::string path = AgainstCurrentFolder(p);
        if (!platform::EntryExists(path)) {
            Warn(path + ": no such file or folder");
            ++missing;
            continue;
        }
        paths.push_back(path);
    }
    // With nothing left to work on the command ends here, before a password is asked for or a
    // destination folder is created.
    if (paths.empty()) return ExitSetup;
    request.AddPaths(paths);
    // TakeKey returns false both for a failure and for a stop during the password prompt;
    // StopRequested tells the two apart for the exit status.
    if (IsCryptMode(mode) && !TakeKey(args, settings, request)) return StopRequested() ? ExitStopped : ExitSetup;
    // An empty TargetDir stands for no destination, in which case the results go beside their
    // sources. A given one is created, if need be, before the job is prepared.
    request.TargetDir = args.Target ? AgainstCurrentFolder(*args.Target) : std::string();
    if (!request.TargetDir.empty() && !ForceFolders(request.TargetDir)) {
        Warn("the destination folder " + request.TargetDir + " cannot be created");
        return ExitSetup;
    }
    // Copied only now, when the options have been applied; later changes to the local settings
    // would not reach the job.
    request.Settings = settings;

    TCliAsker asker(args.Yes);
    TWork work(asker);
    TWorkSummary summary;
    // Prepare fills in summary, which the confirmation below reads, and only the outcome Ready may
    // go on to Run.
    TWorkOutcome prepared = work.Prepare(request, summary);
    if (prepared.Kind == TOutcomeKind::Stopped) return ExitStopped;
    if (prepared.Kind != TOutcomeKind::Ready) return ExitSetup;
    // Work that removes data is confirmed first, as the window program does (the command itself asks for the rest):
    // the same question, with the same answers, as before a job of a job file.
    if (summary.NeedsConfirmation && summary.ConfirmDefaultNo &&
        asker.Ask(TJobQuestion{TQuestionKind::ConfirmRemoval, {}, summary.ConfirmText}) != AnswerYes)
        return ExitStatus(TWorkOutcome{TOutcomeKind::Declined});
    // Reached when no confirmation was due or the answer was Yes. Any other answer has already
    // returned the status for Declined, with nothing run.
    TCliCallback callback;
    TWorkOutcome outcome = work.Run(callback);
    TVaultJob &job = work.Job();
    PrintReport(job, args.Quiet);
    int status = ExitStatus(outcome);
    // FinalLine is called whatever the status is, because it also prints. Its result raises only
    // ExitOk to ExitErrors, so a more telling status from the outcome, such as a stop, is kept.
    const bool allDone = FinalLine(job, mode, missing, outcome.Kind == TOutcomeKind::Stopped, args.Quiet);
    if (!allDone && status == ExitOk) status = ExitErrors;
    // The order of the conditions matters: SaveReport stands before the status test, so the report
    // is written after a failed run too. With the status tested first, a run with errors would
    // leave no report.
    if (!args.Report.empty() && !SaveReport(args.Report, job.Messages) && status == ExitOk) status = ExitErrors;
    // The job file is written after the run and from the same job, also when the run had errors. A
    // failure to write it is warned about and changes only a status that was still ExitOk.
    if (!args.SaveJob.empty() && !job.CreateJobFile(AgainstCurrentFolder(args.SaveJob), true)) {
        Warn("Job file couldn't be created.");
        if (status == ExitOk) status = ExitErrors;
    }
    return status;
}

} // namespace

// The four commands below share RunWork and differ in their options and texts; the first field is
// the command value that ModeOf turns into the job mode.
const TCliCommandInfo EncryptCommand{
    TCliCommand::Encrypt,
    "encrypt",
    "  encrypt PATH...           encrypt files and folders\n",
    "usage: vltra-cli [--settings FILE] encrypt [OPTIONS] PATH...\n"
    "Encrypts files and every file of folders; each FILE becomes FILE.vta.\n",
    EncryptOptions,
    1,
    -1,
    RunWork,
};
const TCliCommandInfo DecryptCommand{
    TCliCommand::Decrypt,
    "decrypt",
    "  decrypt PATH...           decrypt files and folders\n",
    "usage: vltra-cli [--settings FILE] decrypt [OPTIONS] PATH...\n"
    "Decrypts encrypted files and every encrypted file of folders; a file written with\n"
    "another driver of the settings' list is decrypted with that driver.\n",
    DecryptOptions,
    1,
    -1,
    RunWork,
};
const TCliCommandInfo WipeCommand{
    TCliCommand::Wipe,
    "wipe",
    "  wipe PATH...              wipe files and folders\n",
    "usage: vltra-cli [--settings FILE] wipe [OPTIONS] PATH...\n"
    "Wipes files and every file of folders.\n",
    WipeOptions,
    1,
    -1,
    RunWork,
};
const TCliCommandInfo DeslackCommand{
    TCliCommand::Deslack,
    "deslack",
    "  deslack PATH...           clear the slack space at the end of files\n",
    "usage: vltra-cli [--settings FILE] deslack [OPTIONS] PATH...\n"
    "Clears the slack space at the end of files.\n",
    DeslackOptions,
    1,
    -1,
    RunWork,
};
