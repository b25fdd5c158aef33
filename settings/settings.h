// TSettings: every option, remembered path, window position, the driver list and the auto-confirmation entries,
// copied by value; and the settings file "VLTRA.INI" that holds them between runs.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "settings/messages.h"

constexpr int MaxDrivers = 128;
constexpr int MaxDestPaths = 512;
constexpr int MaxFavoritePaths = 256;
constexpr int MaxPasswords = 128;

constexpr const char *SettingsFileBaseName = "VLTRA.INI";
constexpr const char *DefaultKeyFile = "A:\\VLTRA.DSK";
// The browser font of the defaults, a font of the old system; where a record holds it, the desktop's own font is
// used (UsesDesktopFont).
constexpr const char *DefaultFontName = "MS Sans Serif";
constexpr int32_t DefaultFontSize = 8;
constexpr const char *UnknownDriverTitle = "(DRIVER NAME UNKNOWN)";

// Fields in the order of the file; integers 32-bit signed, switches bool, texts UTF-8. The comments give the
// built-in defaults that SetDefaultSettings fills in.
struct TSettings {
    // [Positions]
    int32_t MainWinWindowState = 0; // 0 normal, 1 minimised, 2 maximised
    int32_t MainWinLastLeft = 0;    // (screen width - 620) / 2
    int32_t MainWinLastTop = 0;     // (screen height - 460) / 2
    int32_t MainWinLastWidth = 620;
    int32_t MainWinLastHeight = 460;
    int32_t ShowStyle = 2; // 0 large icons, 1 small icons, 2 list, 3 report
    int32_t ColumnWidthName = 200;
    int32_t ColumnWidthSize = 80;
    int32_t ColumnWidthType = 100;
    int32_t ColumnWidthModified = 110;
    int32_t ColumnWidthAttribute = 80;
    int32_t SortMask = 1;
    int32_t OptionsDialogLastLeft = 0;  // default MainWinLastLeft + 64
    int32_t OptionsDialogLastTop = 0;   // default MainWinLastTop + 32
    int32_t GotoWorkDialogLastLeft = 0; // default MainWinLastLeft + 64
    int32_t GotoWorkDialogLastTop = 0;  // default MainWinLastTop + 32
    // [DynOpts]
    bool ShowPassword = false;
    bool AutoConfirmation = true;
    bool UseKeydisk = false;
    bool StorePathNames = false;
    bool RestorePathNames = false;
    bool WipeOriginalData = true;
    bool CompressData = false;
    bool RemoveSourceFiles = false;
    bool Rename = false;
    bool UseTargetPath = false;
    std::string LastTargetPath;
    bool QuickShowPassword = false;
    bool QuickAutoConfirmation = true;
    bool QuickUseKeydisk = false;
    // [StaticOpts]
    int32_t ActiveDriverIndex = 0;
    bool TestDriversDuringStartup = false;
    bool AddExtensions = true;
    bool WriteProtectEncryptedFiles = false;
    bool IgnoreCRC32Errors = false;
    bool OverwriteWarnings = true;
    bool SkipEncryptedFiles = true;
    bool Confirmations = true;
    bool ConfirmWiping = true;
    int32_t WipingMethod = 1;    // 0 delete only, 1 one pass, 2 DoD, 3 SFS
    int32_t SearchAttribute = 6; // attributes of files that searches leave out
    bool PlaceDrivesFirst = false;
    bool AutoArrange = true;
    bool HotTrack = true;
    bool Grid = false;
    std::string FontName = DefaultFontName;
    int32_t FontSize = DefaultFontSize;
    int32_t FontStyle = 0; // 1 bold, 2 italic, 4 underline, 8 strike-out
    int32_t FontColor = 0;
    std::string TempViewPath; // $XDG_RUNTIME_DIR/ where set, else the system's temporary folder
    bool KeepPassw = true;
    bool SaveSensitiveSettings = true;
    bool ShowHints = true;
    bool Log = true;
    bool LogAll = false;
    bool Flash = true;
    bool FixConversionBug = true;
    bool FlatButtons = true;
    bool ShowButtons = true;
    bool ShowBrowserTools = true;
    bool RandomRename = true;
    std::string RenameFileName = "FILE";
    std::string RenameFileExt = "DAT";
    int32_t LastDecision = 0; // 0 encrypt, 1 decrypt, 2 wipe
    bool CloseAfterExec = false;
    bool CopyUserAttributesToEncrypted = false; // encrypted files get the sources' user.* attributes, unencrypted
    bool WriteIntegrityTags = true;             // encrypted files get an integrity tag (off: the classic bytes)
    bool RequireIntegrityTags = false;          // decryption, viewing and checking refuse files without one
    bool HardenPasswords = false;               // encryption hardens the password with Argon2id
    // The Argon2id parameters of hardened files written (about half a second here); a reader takes a file's own.
    int32_t HardeningMemory = 262144; // KiB
    int32_t HardeningPasses = 8;
    int32_t HardeningLanes = 4;
    int32_t Workers = 0; // files worked on at once; 0: the processors up to 8, one on a rotational disk
    // [ZEPH_Drivers]
    int32_t NumOfDrivers = 6;
    std::array<std::string, MaxDrivers> Driver;      // heron, osprey, plover, merlin, kestrel, avocet (".zph")
    std::array<std::string, MaxDrivers> DriverTitle; // filled while loading, never written
    // [Paths]
    std::string KeyFile = DefaultKeyFile;
    std::string LastWorkPath; // current folder + "/*.*"
    // [DestPaths]
    int32_t NumOfDestPaths = 0;
    std::array<std::string, MaxDestPaths> DestPath;
    // [FavPaths]
    int32_t NumOfFavoritePaths = 0;
    std::array<std::string, MaxFavoritePaths> FavoritePath;
    // [PasswChecks]
    int32_t NumOfPasswords = 0;
    std::array<std::string, MaxPasswords> PasswordCheck; // 16 hex digits each; never a password
};

// What the defaults depend on outside the core.
struct TSettingsEnvironment {
    int32_t ScreenWidth = 1024;
    int32_t ScreenHeight = 768;
    std::string TempFolder;    // the system's temporary folder, with its trailing "/"
    std::string CurrentFolder; // the current folder at start
};

// Fills every field with its built-in default.
void SetDefaultSettings(TSettings &settings, int32_t screenWidth, int32_t screenHeight, const std::string &tempFolder,
                        const std::string &currentFolder);
inline void SetDefaultSettings(TSettings &settings, const TSettingsEnvironment &env) {
    SetDefaultSettings(settings, env.ScreenWidth, env.ScreenHeight, env.TempFolder, env.CurrentFolder);
}

// A folder with the mask "*.*": "/a/b" gives "/a/b/*.*", "/" gives "/*.*".
std::string WorkPathOfFolder(const std::string &folder);

// Defaults, then every key of the file, then the driver check: every driver whose title cannot be read gets one
// "Startup Conflict" warning and is dropped, the others close up in order. ActiveDriverIndex follows its driver;
// when that driver was dropped or the index is outside the list it becomes 0. Counts beyond a list's capacity are
// cut to it. A missing or unreadable file gives the defaults without a message. Never fails as a whole.
// toStore, when given, receives the record to save at the end of the run: a copy of settings, except that when the
// file listed drivers and not one of them loaded, it keeps the file's list and active index, so that a program that
// finds no driver does not empty the user's list.
void LoadSettings(TSettings &settings, const std::string &fileName, const TSettingsEnvironment &env,
                  TMessageHandler &messages, TSettings *toStore = nullptr);

// Writes all eight sections anew from a copy of settings; when SaveSensitiveSettings is off the copy withholds the
// sensitive values (LastWorkPath then becomes currentFolder + "/*.*"). The new file replaces the old one only when
// it was written completely; on failure "Unable to write to <fileName>" is shown, the old file stays, and the
// result is false.
bool SaveSettings(TSettings settings, const std::string &fileName, const std::string &currentFolder,
                  TMessageHandler &messages);

// The settings as the file holds them, without touching the disk (SaveSettings writes exactly this text). False
// when a value cannot be written (a line break or zero byte in it).
bool SettingsToText(const TSettings &settings, const std::string &currentFolder, std::string &text);

// The title a driver file reports through its information call (ordinal 1), "(DRIVER NAME UNKNOWN)" for an empty
// one, "" when the file does not load, lacks the entry point or reports an error. Bare names are looked up as
// ResolveDriverFile (engine/driverfile.h) says. Nothing stays loaded.
std::string GetDriverTitle(const std::string &driverFile);

// Where VLTRA.INI lives: in the program folder when one already stands there (portable use), otherwise in
// $XDG_CONFIG_HOME/vltra/ (default ~/.config/vltra/), which is created when missing. Never a new file in the program
// folder, which for an installed program is a system folder.
std::string SettingsFileName();
// The same choice for a given program folder and configuration home (for tests).
std::string SettingsFileNameIn(const std::string &programFolder, const std::string &configHome);

// Whether the browser font of settings is the defaults' (DefaultFontName, DefaultFontSize), which stands for the
// desktop's own font; its style bits and colour still apply.
bool UsesDesktopFont(const TSettings &settings);

// Driver[ActiveDriverIndex] when the index names a used entry, else "".
std::string ActiveDriverFile(const TSettings &settings);

// The user rename mask (RenameFileName "(number)." RenameFileExt) is part of every name it gives: a character no
// file name can hold ("/" and NUL) is refused where the mask is typed, and a mask that holds one is refused before
// it is used.
bool RenameMaskCharRefused(char32_t c);
// "" when the mask can name files; else the message that refuses it.
std::string RenameMaskProblem(const std::string &name, const std::string &ext);
