// The command line of vltra-cli, parsed into one record without touching the disk.
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class TCliCommand {
    None,
    Encrypt,
    Decrypt,
    Wipe,
    Deslack,
    ClearFreeSpace,
    RunJob,
    Info,
    TestDrivers,
    CreateKeyDisk,
    Verify,
    Cat,
    DerivePassword,
    FileTypes // its own arguments, unparsed, in Paths
};

// Options given on the command line; an empty optional means "take it from the settings".
struct TCliArgs {
    TCliCommand Command = TCliCommand::None;
    std::string SettingsFile;
    std::string PasswordFile; // "-" = the first line of standard input
    int PasswordFd = -1;      // --password-fd: the first line read from this open descriptor
    std::string PasswordEnv;  // --password-env: the name of an environment variable
    std::string KeyFile;
    std::string Driver;
    std::optional<std::string> Target;
    std::optional<bool> Compress;
    std::optional<int> WipeMethod; // 0 delete, 1 simple, 2 dod, 3 sfs
    bool RemoveSource = false;
    bool StorePaths = false;
    bool RestorePaths = false;
    bool Rename = false;
    std::optional<bool> RandomRename;
    std::string RenameName, RenameExt; // with RandomRename false
    bool NoExtension = false;
    bool WriteProtect = false;
    bool CopyUserAttributes = false;
    bool Overwrite = false;
    bool IgnoreCrc = false;
    std::optional<bool> Tag;    // encryption: an integrity tag (--tag, --no-tag)
    std::optional<bool> Harden; // encryption: password hardening (--harden, --no-harden)
    bool RequireTag = false;    // reading: files without an integrity tag are refused
    bool LogAll = false;
    std::optional<int> Exclude; // attribute mask
    std::optional<int> Jobs;    // files worked on at once
    std::string SaveJob;
    std::string Report;
    bool Yes = false;
    bool Force = false;   // cat: write to a terminal too; derive-password: write elsewhere than to a terminal
    bool Quiet = false;   // only errors
    bool Verbose = false; // one line per file (as --log-all)
    bool Help = false;    // with Command set: that command's help
    bool Version = false;
    std::vector<std::string> Paths;
};

// Parses argv[1..] by the commands' argument tables (cli/command.h); false with a message in error for anything the
// interface does not allow.
bool ParseCliArgs(const std::vector<std::string> &args, TCliArgs &out, std::string &error);

// The usage text: every command, or with a command that command's options only.
std::string CliUsage(TCliCommand command = TCliCommand::None);
// What follows the one line of a usage error: "Try 'vltra-cli COMMAND --help'." (without a command, the general
// help), with its line end.
std::string CliTryHelp(TCliCommand command);

// The command's name as typed ("encrypt", "run-job", ...).
const char *CliCommandName(TCliCommand command);
