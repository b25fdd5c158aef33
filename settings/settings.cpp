#include "settings/settings.h"

#include <algorithm>
#include <cstdlib>
#include <variant>
#include <vector>

#include "engine/keyhardening.h"
#include "platform/fsops.h"
#include "platform/sysinfo.h"
#include "platform/trust.h"
#include "settings/atomicfile.h"
#include "settings/driverlist.h"
#include "settings/inifile.h"

// The defaults of the settings' hardening (settings.h) are the engine's.
static_assert(DefaultHardening == THardeningParams{262144, 8, 4});

namespace {

using TField = std::variant<int32_t TSettings::*, bool TSettings::*, std::string TSettings::*>;

// One scalar setting: where it stands in the file and which TSettings member holds it. The
// member's type picks the variant alternative, and with it the reader and writer used.
struct TKey {
    const char *Section;
    const char *Name;
    TField Field;
};

// The key in the file is the member's own name turned into text, so renaming a member also renames
// its key, and values stored under the old name are no longer found. Despite its name the macro
// also takes bool and string members.
#define INT_KEY(sec, name)                                                                                             \
    TKey {                                                                                                             \
        sec, #name, &TSettings::name                                                                                   \
    }

// The scalar keys in file order: section by section, key by key.
const std::vector<TKey> &ScalarKeys() {
    static const std::vector<TKey> keys = {
        INT_KEY("Positions", MainWinWindowState),
        INT_KEY("Positions", MainWinLastLeft),
        INT_KEY("Positions", MainWinLastTop),
        INT_KEY("Positions", MainWinLastWidth),
        INT_KEY("Positions", MainWinLastHeight),
        INT_KEY("Positions", ShowStyle),
        INT_KEY("Positions", ColumnWidthName),
        INT_KEY("Positions", ColumnWidthSize),
        INT_KEY("Positions", ColumnWidthType),
        INT_KEY("Positions", ColumnWidthModified),
        INT_KEY("Positions", ColumnWidthAttribute),
        INT_KEY("Positions", SortMask),
        INT_KEY("Positions", OptionsDialogLastLeft),
        INT_KEY("Positions", OptionsDialogLastTop),
        INT_KEY("Positions", GotoWorkDialogLastLeft),
        INT_KEY("Positions", GotoWorkDialogLastTop),
        INT_KEY("DynOpts", ShowPassword),
        INT_KEY("DynOpts", AutoConfirmation),
        INT_KEY("DynOpts", UseKeydisk),
        INT_KEY("DynOpts", StorePathNames),
        INT_KEY("DynOpts", RestorePathNames),
        INT_KEY("DynOpts", WipeOriginalData),
        INT_KEY("DynOpts", CompressData),
        INT_KEY("DynOpts", RemoveSourceFiles),
        INT_KEY("DynOpts", Rename),
        INT_KEY("DynOpts", UseTargetPath),
        INT_KEY("DynOpts", LastTargetPath),
        INT_KEY("DynOpts", QuickShowPassword),
        INT_KEY("DynOpts", QuickAutoConfirmation),
        INT_KEY("DynOpts", QuickUseKeydisk),
        INT_KEY("StaticOpts", ActiveDriverIndex),
        INT_KEY("StaticOpts", TestDriversDuringStartup),
        INT_KEY("StaticOpts", AddExtensions),
        INT_KEY("StaticOpts", WriteProtectEncryptedFiles),
        INT_KEY("StaticOpts", IgnoreCRC32Errors),
        INT_KEY("StaticOpts", OverwriteWarnings),
        INT_KEY("StaticOpts", SkipEncryptedFiles),
        INT_KEY("StaticOpts", Confirmations),
        INT_KEY("StaticOpts", ConfirmWiping),
        INT_KEY("StaticOpts", WipingMethod),
        INT_KEY("StaticOpts", SearchAttribute),
        INT_KEY("StaticOpts", PlaceDrivesFirst),
        INT_KEY("StaticOpts", AutoArrange),
        INT_KEY("StaticOpts", HotTrack),
        INT_KEY("StaticOpts", Grid),
        INT_KEY("StaticOpts", FontName),
        INT_KEY("StaticOpts", FontSize),
        INT_KEY("StaticOpts", FontStyle),
        INT_KEY("StaticOpts", FontColor),
        INT_KEY("StaticOpts", TempViewPath),
        INT_KEY("StaticOpts", KeepPassw),
        INT_KEY("StaticOpts", SaveSensitiveSettings),
        INT_KEY("StaticOpts", ShowHints),
        INT_KEY("StaticOpts", Log),
        INT_KEY("StaticOpts", LogAll),
        INT_KEY("StaticOpts", Flash),
        INT_KEY("StaticOpts", FlatButtons),
        INT_KEY("StaticOpts", FixConversionBug),
        INT_KEY("StaticOpts", ShowButtons),
        INT_KEY("StaticOpts", ShowBrowserTools),
        INT_KEY("StaticOpts", RandomRename),
        INT_KEY("StaticOpts", RenameFileName),
        INT_KEY("StaticOpts", RenameFileExt),
        INT_KEY("StaticOpts", LastDecision),
        INT_KEY("StaticOpts", CloseAfterExec),
        INT_KEY("StaticOpts", CopyUserAttributesToEncrypted),
        INT_KEY("StaticOpts", WriteIntegrityTags),
        INT_KEY("StaticOpts", RequireIntegrityTags),
        INT_KEY("StaticOpts", HardenPasswords),
        INT_KEY("StaticOpts", HardeningMemory),
        INT_KEY("StaticOpts", HardeningPasses),
        INT_KEY("StaticOpts", HardeningLanes),
        INT_KEY("StaticOpts", Workers),
    };
    return keys;
}
#undef INT_KEY

// Describes a list stored as a count key plus numbered entries. N ties the description to the
// array's capacity, so a description cannot be paired with an array of another size.
template <size_t N> struct TList {
    const char *Section;
    const char *CountKey;
    const char *EntryKey; // followed by the entry number
    int32_t TSettings::*Count;
    std::array<std::string, N> TSettings::*Entries;
};

const TList<MaxDrivers> DriverList{"ZEPH_Drivers", "NumOfDrivers", "Driver#", &TSettings::NumOfDrivers,
                                   &TSettings::Driver};
const TList<MaxDestPaths> DestPathList{"DestPaths", "NumOfDestPaths", "DestPath#", &TSettings::NumOfDestPaths,
                                       &TSettings::DestPath};
const TList<MaxFavoritePaths> FavPathList{"FavPaths", "NumOfFavoritePaths", "FavoritePath#",
                                          &TSettings::NumOfFavoritePaths, &TSettings::FavoritePath};
const TList<MaxPasswords> PasswordList{"PasswChecks", "NumOfPasswords", "Password#", &TSettings::NumOfPasswords,
                                       &TSettings::PasswordCheck};

// Brings a count from the file or the record into 0..capacity before it is used as an array bound:
// with capacity 128, -3 becomes 0 and 500 becomes 128.
int32_t ClampCount(int32_t count, size_t capacity) {
    return std::clamp<int32_t>(count, 0, static_cast<int32_t>(capacity));
}

// Reads the count, then that many entries. What is already in s serves as the default, so a file
// without the driver section keeps the built-in list. If the count is 8 and only "Driver#1" is
// present, entries 2 to 6 keep their built-in names and 7 and 8 are empty.
template <size_t N> void ReadList(const TIniFile &ini, TSettings &s, const TList<N> &list) {
    int32_t count = ClampCount(ini.ReadInteger(list.Section, list.CountKey, s.*list.Count), N);
    s.*list.Count = count;
    auto &entries = s.*list.Entries;
    // Keys count from 1 and the array from 0: entries[0] is "Driver#1".
    for (int32_t i = 0; i < count; ++i)
        entries[i] = ini.ReadString(list.Section, list.EntryKey + std::to_string(i + 1), entries[i]);
    // Clears defaults beyond the count; with a count of 2 the built-in drivers 3 to 6 must not
    // linger in the array.
    for (size_t i = static_cast<size_t>(count); i < N; ++i)
        entries[i].clear();
}

// Writes the clamped count and the used entries, and stops at the first value TIniFile refuses.
// ini is then only partly filled, so the caller must discard it.
template <size_t N> bool WriteList(TIniFile &ini, const TSettings &s, const TList<N> &list) {
    int32_t count = ClampCount(s.*list.Count, N);
    bool ok = ini.WriteInteger(list.Section, list.CountKey, count);
    const auto &entries = s.*list.Entries;
    for (int32_t i = 0; ok && i < count; ++i)
        ok = ini.WriteString(list.Section, list.EntryKey + std::to_string(i + 1), entries[i]);
    return ok;
}

// Withholds the sensitive values when the user asked not to keep them.
void WithholdSensitive(TSettings &s, const std::string &currentFolder) {
    // Changes s in place, so it must be given a copy that is about to be written, not the live
    // settings.
    if (s.SaveSensitiveSettings) return;
    s.UseKeydisk = false;
    s.QuickUseKeydisk = false;
    s.CompressData = false;
    s.UseTargetPath = false;
    s.LastTargetPath.clear();
    s.ActiveDriverIndex = 0;
    s.KeyFile = DefaultKeyFile;
    s.LastWorkPath = WorkPathOfFolder(currentFolder);
    // The zero count alone keeps the entries out of the file, as WriteList goes no further than
    // the count; clearing them also removes the texts from the copy.
    s.NumOfDestPaths = 0;
    for (auto &p : s.DestPath)
        p.clear();
    s.NumOfFavoritePaths = 0;
    for (auto &p : s.FavoritePath)
        p.clear();
}

// Every listed driver whose title cannot be read is reported and dropped; the survivors close up in order, and
// the active index keeps pointing at the driver it named.
void CheckDrivers(TSettings &s, TMessageHandler &messages) {
    // kept is the next free slot and never exceeds i, so the list can be compacted in place. With
    // A, B, C, active index 2 and B unreadable, C moves to slot 1 and newActive becomes 1.
    // newActive starts at 0, which is the result when the active driver is dropped or the index
    // matches no entry.
    int32_t kept = 0;
    int32_t active = s.ActiveDriverIndex;
    int32_t newActive = 0;
    for (int32_t i = 0; i < s.NumOfDrivers; ++i) {
        std::string title = GetDriverTitle(s.Driver[i]);
        if (title.empty()) {
            // A driver refused for its file's owner or modes says so: moving or fixing the file makes it load.
            std::string real, why;
            // Asked only after the title has failed, to find out whether the reason should be
            // added to the message.
            const bool refused = platform::CheckTrustedFile(ResolveDriverFile(s.Driver[i]), real, why).Class ==
                                 platform::TErrorClass::AccessDenied;
            messages.ShowMessage(s.Driver[i] + " - driver loading error." + (refused ? "\r\n" + why + "." : ""),
                                 "Startup Conflict", TMessageIcon::Warning);
            continue;
        }
        if (i == active) newActive = kept;
        s.Driver[kept] = s.Driver[i];
        s.DriverTitle[kept] = std::move(title);
        ++kept;
    }
    // The slots after the survivors still hold old names, moved down or dropped, and are emptied
    // so that names and titles end at the same place.
    for (int32_t i = kept; i < MaxDrivers; ++i) {
        s.Driver[i].clear();
        s.DriverTitle[i].clear();
    }
    s.NumOfDrivers = kept;
    s.ActiveDriverIndex = newActive;
}

} // namespace

// Decrypted copies for viewing go where the session keeps its runtime files: memory-backed, private to the user, so
// the plain text never reaches a disk. Without one, the temporary folder.
static std::string DefaultViewFolder(const std::string &tempFolder) {
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    // An unset, relative or nonexistent folder is passed over in favour of the temporary folder.
    if (runtime == nullptr || runtime[0] != '/' || !platform::FolderExists(runtime)) return tempFolder;
    std::string folder = runtime;
    // Gives the path the same trailing "/" that the temporary folder carries.
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string WorkPathOfFolder(const std::string &folder) {
    if (!folder.empty() && folder.back() == '/') return folder + "*.*";
    return folder + "/*.*";
}

void SetDefaultSettings(TSettings &s, int32_t screenWidth, int32_t screenHeight, const std::string &tempFolder,
                        const std::string &currentFolder) {
    // Resets everything, lists and titles included, to the member initialisers; the lines below
    // add only what depends on the environment or is not set there.
    s = TSettings{};
    // Centres a 620 by 460 window, the default size in TSettings. A 1024 by 768 screen gives left
    // 202 and top 154, and the dialogs then start at 266 and 186.
    s.MainWinLastLeft = (screenWidth - 620) / 2;
    s.MainWinLastTop = (screenHeight - 460) / 2;
    s.OptionsDialogLastLeft = s.MainWinLastLeft + 64;
    s.OptionsDialogLastTop = s.MainWinLastTop + 32;
    s.GotoWorkDialogLastLeft = s.MainWinLastLeft + 64;
    s.GotoWorkDialogLastTop = s.MainWinLastTop + 32;
    s.TempViewPath = DefaultViewFolder(tempFolder);
    static const char *const defaultDrivers[] = {"heron.zph",  "osprey.zph",  "plover.zph",
                                                 "merlin.zph", "kestrel.zph", "avocet.zph"};
    // The count and the loop bound must both match the number of names in the array above.
    s.NumOfDrivers = 6;
    for (int i = 0; i < 6; ++i)
        s.Driver[i] = defaultDrivers[i];
    s.KeyFile = DefaultKeyFile;
    s.LastWorkPath = WorkPathOfFolder(currentFolder);
}

void LoadSettings(TSettings &s, const std::string &fileName, const TSettingsEnvironment &env, TMessageHandler &messages,
                  TSettings *toStore) {
    SetDefaultSettings(s, env);
    TIniFile ini;
    ini.LoadFromFile(fileName); // a missing or unreadable file leaves the defaults
    for (const TKey &k : ScalarKeys()) {
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(s.*member)>;
                if constexpr (std::is_same_v<T, int32_t>)
                    s.*member = ini.ReadInteger(k.Section, k.Name, s.*member);
                else if constexpr (std::is_same_v<T, bool>)
                    s.*member = ini.ReadBool(k.Section, k.Name, s.*member);
                else
                    s.*member = ini.ReadString(k.Section, k.Name, s.*member);
            },
            k.Field);
    }
    ReadList(ini, s, DriverList);
    s.KeyFile = ini.ReadString("Paths", "KeyFile", s.KeyFile);
    s.LastWorkPath = ini.ReadString("Paths", "LastWorkPath", s.LastWorkPath);
    ReadList(ini, s, DestPathList);
    ReadList(ini, s, FavPathList);
    ReadList(ini, s, PasswordList);
    for (auto &t : s.DriverTitle)
        t.clear();
    const int32_t listed = s.NumOfDrivers;
    const std::array<std::string, MaxDrivers> files = s.Driver;
    const int32_t active = s.ActiveDriverIndex;
    CheckDrivers(s, messages);
    if (toStore == nullptr) return;
    *toStore = s;
    // Not one listed driver loads: the program stands where its drivers are not (moved, or installed without them).
    // The user's list is kept for the save rather than emptied; the drivers are back once the program finds them.
    if (listed > 0 && s.NumOfDrivers == 0) {
        toStore->NumOfDrivers = listed;
        toStore->Driver = files;
        toStore->ActiveDriverIndex = active;
    }
}

bool SettingsToText(const TSettings &settings, const std::string &currentFolder, std::string &text) {
    // The copy keeps the caller's settings intact when values are withheld.
    TSettings s = settings;
    WithholdSensitive(s, currentFolder);
    TIniFile ini;
    bool ok = true;
    // Scalar keys of the first three sections, then the lists and paths in file order.
    for (const TKey &k : ScalarKeys()) {
        // A return inside the lambda would not leave the loop, so a refused value is carried out
        // through ok and stops the loop here.
        if (!ok) break;
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(s.*member)>;
                if constexpr (std::is_same_v<T, int32_t>)
                    ok = ini.WriteInteger(k.Section, k.Name, s.*member);
                else if constexpr (std::is_same_v<T, bool>)
                    ok = ini.WriteBool(k.Section, k.Name, s.*member);
                else
                    ok = ini.WriteString(k.Section, k.Name, s.*member);
            },
            k.Field);
    }
    // Each step runs only if the ones before it succeeded. The order of these calls is the order
    // of the remaining sections in the file.
    ok = ok && WriteList(ini, s, DriverList);
    ok = ok && ini.WriteString("Paths", "KeyFile", s.KeyFile);
    ok = ok && ini.WriteString("Paths", "LastWorkPath", s.LastWorkPath);
    ok = ok && WriteList(ini, s, DestPathList);
    ok = ok && WriteList(ini, s, FavPathList);
    ok = ok && WriteList(ini, s, PasswordList);
    // On failure text is left as the caller passed it; no partial text is handed out.
    if (!ok) return false;
    text = ini.ToText();
    return true;
}

bool SaveSettings(TSettings settings, const std::string &fileName, const std::string &currentFolder,
                  TMessageHandler &messages) {
    std::string text;
    bool ok = SettingsToText(settings, currentFolder, text);
    // The disk is touched only once the complete text exists. A refused value and a failed write
    // both end in the same message.
    if (ok) ok = ReplaceFileContent(fileName, text.data(), text.size()).Ok();
    if (!ok) messages.ShowMessage("Unable to write to " + fileName, "Error", TMessageIcon::Error);
    return ok;
}

std::string ActiveDriverFile(const TSettings &s) {
    // The count is an ordinary field that may hold more than the capacity, so the index is checked
    // against the array size as well.
    if (s.ActiveDriverIndex < 0 || s.ActiveDriverIndex >= s.NumOfDrivers || s.ActiveDriverIndex >= MaxDrivers)
        return "";
    return s.Driver[s.ActiveDriverIndex];
}

bool UsesDesktopFont(const TSettings &s) {
    return s.FontName == DefaultFontName && s.FontSize == DefaultFontSize;
}

bool RenameMaskCharRefused(char32_t c) {
    return c == U'/' || c == 0;
}

std::string RenameMaskProblem(const std::string &name, const std::string &ext) {
    const std::string mask = name + "(number)." + ext;
    if (mask.find_first_of(std::string("/\0", 2)) == std::string::npos) return {};
    std::string shown;
    for (char c : mask)
        shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    return "The rename mask \"" + shown + "\" holds a \"/\" or a zero character, which no file name can hold.\r\n" +
           "Please choose another one in the options (sheet \"Wiping\").";
}

namespace {

// Creates folder and any missing parents.
bool ForceFolder(const std::string &folder) {
    // An empty path counts as present.
    if (folder.empty() || platform::FolderExists(folder)) return true;
    std::string trimmed = folder;
    // Without this, "/a/b/" would yield "/a/b" as its own parent. The size check keeps "/" from
    // becoming empty.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    size_t slash = trimmed.rfind('/');
    // For "/a/b" the parent "/a" is made first. For "/a" the slash is at position 0, so the
    // recursion ends below the root; a relative name without a slash has no parent to create.
    if (slash != std::string::npos && slash > 0 && !ForceFolder(trimmed.substr(0, slash))) return false;
    // Mode 0700 gives access to the owner alone. The second check accepts a folder that something
    // else created in the meantime.
    return platform::CreateFolder(trimmed, 0700).Ok() || platform::FolderExists(trimmed);
}

} // namespace

std::string SettingsFileNameIn(const std::string &programFolder, const std::string &configHome) {
    if (!programFolder.empty()) {
        const std::string inProgramFolder = programFolder + SettingsFileBaseName;
        // Only a file the user put there makes the program portable: an installed program's folder is the system's.
        if (platform::EntryExists(inProgramFolder)) return inProgramFolder;
    }
    ForceFolder(configHome);
    return configHome + SettingsFileBaseName;
}

std::string SettingsFileName() {
    return SettingsFileNameIn(platform::ProgramFolder(), platform::ConfigFolder());
}
