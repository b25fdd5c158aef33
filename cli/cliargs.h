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
    CreateKeyDisk
};

// Options given on the command line; an empty optional means "take it from the settings".
struct TCliArgs {
    TCliCommand Command = TCliCommand::None;
    std::string SettingsFile;
    std::string PasswordFile;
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
    bool Overwrite = false;
    bool IgnoreCrc = false;
    bool LogAll = false;
    std::optional<int> Exclude; // attribute mask
    std::string SaveJob;
    std::string Report;
    bool Yes = false;
    bool Help = false;
    std::vector<std::string> Paths;
};

// Parses argv[1..]; false with a message in error for anything the interface does not allow.
bool ParseCliArgs(const std::vector<std::string> &args, TCliArgs &out, std::string &error);

// The usage text.
const char *CliUsage();
