/*
 * Exercises loading, defaulting and saving of the settings record against real files in temporary
 * folders. The usual path is: write an INI text, point SetDriverFolders at a folder of drivers,
 * call LoadSettings, then compare the record and the messages that TRecordingMessages collected;
 * the save tests go on through SaveSettings and read the file back. The driver folders and
 * XDG_RUNTIME_DIR lie outside the record and last from one test to the next, so a test that
 * depends on one sets it before loading or asking for defaults.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "platform/faults.h"
#include "settings/driverlist.h"
#include "settings/inifile.h"
#include "settings/settings.h"
#include "settings/testsupport.h"

namespace {

// The screen size and folders are fixed so that defaults derived from them can be written as plain
// numbers: with a width of 1024 and a default window width of 620, the expected left edge is (1024
// - 620) / 2 = 202. The current folder varies because the default LastWorkPath is built from it.
TSettingsEnvironment Env(const std::string &currentFolder = "/home/anna/") {
    return TSettingsEnvironment{1024, 768, "/tmp/", currentFolder};
}

// Loads text as a settings file with the stand-in drivers as the program folder.
TSettings LoadText(const std::string &text, TRecordingMessages &messages) {
    // The folder goes away when this function returns. That is fine because the record is handed
    // back by value and the callers look only at it and at the messages, not at the file.
    TTempFolder dir;
    WriteWholeFile(dir / "VLTRA.INI", text);
    // Must come before LoadSettings, which checks the listed drivers while loading; the folder
    // left by an earlier test would otherwise decide which drivers survive.
    SetDriverFolders(SETTINGS_FAKE_DRIVER_DIR, "");
    TSettings s;
    LoadSettings(s, dir / "VLTRA.INI", Env(), messages);
    return s;
}

// No INI is written into the folder, so every value checked here is a default. The same empty
// folder serves as the program folder, which makes each default driver fail its check.
TEST(SettingsStoreTest, MissingFileGivesDefaultsAndDropsMissingDrivers) {
    TTempFolder dir;
    unsetenv("XDG_RUNTIME_DIR"); // the view folder's default then is the temporary folder
    SetDriverFolders(dir.Path(), "");
    TRecordingMessages messages;
    TSettings s;
    LoadSettings(s, dir / "VLTRA.INI", Env(), messages);
    // Switches and numbers share one int32_t table, so a switch that is on is expected as 1. The
    // name is printed on failure, since the loop gives the same source line for every row.
    struct {
        const char *name;
        int32_t got, want;
    } ints[] = {
        {"MainWinLastLeft", s.MainWinLastLeft, 202},
        {"MainWinLastTop", s.MainWinLastTop, 154},
        {"OptionsDialogLastLeft", s.OptionsDialogLastLeft, 266},
        {"OptionsDialogLastTop", s.OptionsDialogLastTop, 186},
        {"GotoWorkDialogLastLeft", s.GotoWorkDialogLastLeft, 266},
        {"MainWinLastWidth", s.MainWinLastWidth, 620},
        {"ShowStyle", s.ShowStyle, 2},
        {"SortMask", s.SortMask, 1},
        {"WipingMethod", s.WipingMethod, 1},
        {"SearchAttribute", s.SearchAttribute, 6},
        {"FontSize", s.FontSize, 8},
        {"NumOfPasswords", s.NumOfPasswords, 0},
        {"AutoConfirmation", s.AutoConfirmation, 1},
        {"WipeOriginalData", s.WipeOriginalData, 1},
        {"FixConversionBug", s.FixConversionBug, 1},
        {"UseKeydisk", s.UseKeydisk, 0},
        {"SaveSensitiveSettings", s.SaveSensitiveSettings, 1},
    };
    for (const auto &c : ints)
        EXPECT_EQ(c.got, c.want) << c.name;
    EXPECT_EQ(s.TempViewPath, "/tmp/");
    // The default work path is the environment's current folder with the mask "*.*" added.
    EXPECT_EQ(s.LastWorkPath, "/home/anna/*.*");
    EXPECT_EQ(s.KeyFile, "A:\\VLTRA.DSK");
    EXPECT_EQ(s.FontName, "MS Sans Serif");
    EXPECT_EQ(s.RenameFileName, "FILE");
    EXPECT_EQ(s.RenameFileExt, "DAT");
    // None of the six default drivers lies in the empty program folder.
    EXPECT_EQ(s.NumOfDrivers, 0);
    // Comparing the whole vector fixes the number of messages and their order, which is the order
    // of the default driver list.
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{"heron.zph - driver loading error.", "osprey.zph - driver loading error.",
                                        "plover.zph - driver loading error.", "merlin.zph - driver loading error.",
                                        "kestrel.zph - driver loading error.", "avocet.zph - driver loading error."}));
    for (const auto &m : messages.Shown) {
        EXPECT_EQ(m.Caption, "Startup Conflict");
        EXPECT_EQ(m.Icon, TMessageIcon::Warning);
    }
}

TEST(SettingsStoreTest, ViewFolderDefaultsToTheSessionsRuntimeFolder) {
    TTempFolder runtime;
    // Path() ends in "/", so cutting the last character gives the form without a slash. The "set"
    // case then expects the slash to be put back, as TempViewPath has to end in one.
    const std::string folder = runtime.Path().substr(0, runtime.Path().size() - 1); // as sessions set it, no "/"
    struct {
        const char *name;
        // A null pointer and "" are kept apart on purpose: the first removes the variable, the
        // second sets it to an empty value. Both must fall back to the temporary folder.
        const char *value; // nullptr: unset
        std::string want;
    } cases[] = {
        {"set", folder.c_str(), runtime.Path()},
        {"set with a trailing slash", runtime.Path().c_str(), runtime.Path()},
        {"unset", nullptr, "/tmp/"},
        {"empty", "", "/tmp/"},
        {"relative", "run/user", "/tmp/"},
        {"missing folder", "/no/such/runtime", "/tmp/"},
    };
    // The variable is changed before SetDefaultSettings runs and a fresh record is used each time,
    // so no result can be left over from the case before. A relative path or a folder that doesn't
    // exist is refused just like a missing variable.
    for (const auto &c : cases) {
        if (c.value != nullptr)
            setenv("XDG_RUNTIME_DIR", c.value, 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        TSettings s;
        SetDefaultSettings(s, Env());
        EXPECT_EQ(s.TempViewPath, c.want) << c.name;
    }
    // The environment belongs to the whole process, so the value of the last case would otherwise
    // reach later tests and change their TempViewPath default.
    unsetenv("XDG_RUNTIME_DIR");
}

TEST(SettingsStoreTest, WorkPathOfFolderAddsTheMask) {
    EXPECT_EQ(WorkPathOfFolder("/home/anna"), "/home/anna/*.*");
    EXPECT_EQ(WorkPathOfFolder("/home/anna/"), "/home/anna/*.*");
    EXPECT_EQ(WorkPathOfFolder("/"), "/*.*");
}

TEST(SettingsStoreTest, FolderWithOnlyKestrelKeepsOneDriver) {
    const std::string kestrel = std::string(VLTRA_BIN_DIR) + "/kestrel.zph";
    // Stops here with a readable reason; copy_file would otherwise throw on the missing source.
    ASSERT_TRUE(std::filesystem::exists(kestrel)) << "kestrel.zph is not built (" << kestrel << ")";
    TTempFolder dir;
    std::filesystem::copy_file(kestrel, dir / "kestrel.zph");
    SetDriverFolders(dir.Path(), "");
    TRecordingMessages messages;
    TSettings s;
    LoadSettings(s, dir / "VLTRA.INI", Env(), messages);
    EXPECT_EQ(messages.Shown.size(), 5u);
    ASSERT_EQ(s.NumOfDrivers, 1);
    EXPECT_EQ(s.Driver[0], "kestrel.zph");
    EXPECT_FALSE(s.DriverTitle[0].empty());
    EXPECT_EQ(s.ActiveDriverIndex, 0);
    // The slot after the last kept driver must be blank, so nothing of the longer list remains
    // once the survivors have moved up.
    EXPECT_TRUE(s.Driver[1].empty());
}

// Covers the pass that removes drivers which fail to load, closes the gaps and corrects the active
// index. In the first case index 3 means Driver#4, other.zph; missing.zph and badinfo.zph before
// it are dropped, so it ends at index 1 with two messages. A driver that loads but gives no title
// is kept under a placeholder title.
TEST(SettingsStoreTest, DriverCheckDropsFailuresAndKeepsOrder) {
    // Joined without a separator, so SETTINGS_FAKE_DRIVER_DIR has to end in "/". The case using it
    // shows that an entry may be a full path and that it is kept in the list as written.
    const std::string fullPath = std::string(SETTINGS_FAKE_DRIVER_DIR) + "other.zph";
    struct {
        const char *name;
        std::string drivers; // the ZEPH_Drivers section's lines
        // Counts from 0, while the Driver# keys in the file count from 1. If the driver it points
        // to is dropped, or it lies outside the list like 9 with one driver, the result is 0.
        int32_t activeIn;
        std::vector<std::string> wantDrivers;
        std::vector<std::string> wantTitles;
        int32_t wantActive;
        // One message is expected per dropped entry, and a blank entry counts as dropped.
        // Correcting an active index that is out of range shows none.
        size_t wantMessages;
    } cases[] = {
        {"neighbours fail, active follows its driver",
         "NumOfDrivers=5\nDriver#1=good.zph\nDriver#2=missing.zph\nDriver#3=badinfo.zph\nDriver#4=other.zph\n"
         "Driver#5=untitled.zph\n",
         3,
         {"good.zph", "other.zph", "untitled.zph"},
         {"Fake Cipher", "Other Cipher", "(DRIVER NAME UNKNOWN)"},
         1,
         2},
        {"active driver dropped",
         "NumOfDrivers=2\nDriver#1=good.zph\nDriver#2=missing.zph\n",
         1,
         {"good.zph"},
         {"Fake Cipher"},
         0,
         1},
        {"active index outside the list",
         "NumOfDrivers=1\nDriver#1=" + fullPath + "\n",
         9,
         {fullPath},
         {"Other Cipher"},
         0,
         0},
        {"empty list", "NumOfDrivers=0\nDriver#1=good.zph\n", 0, {}, {}, 0, 0},
        {"empty entry", "NumOfDrivers=2\nDriver#1=\nDriver#2=good.zph\n", 1, {"good.zph"}, {"Fake Cipher"}, 0, 1},
    };
    for (const auto &c : cases) {
        TRecordingMessages messages;
        TSettings s =
            LoadText("[StaticOpts]\nActiveDriverIndex=" + std::to_string(c.activeIn) + "\n[ZEPH_Drivers]\n" + c.drivers,
                     messages);
        // An ASSERT, because the loop below compares slot by slot and would only add confusing
        // failures if the count were already wrong.
        ASSERT_EQ(s.NumOfDrivers, static_cast<int32_t>(c.wantDrivers.size())) << c.name;
        for (size_t i = 0; i < c.wantDrivers.size(); ++i) {
            EXPECT_EQ(s.Driver[i], c.wantDrivers[i]) << c.name;
            EXPECT_EQ(s.DriverTitle[i], c.wantTitles[i]) << c.name;
        }
        // Title and file name lie in separate arrays, so both must be cleared past the end; a
        // title left behind would no longer belong to a driver.
        EXPECT_TRUE(s.Driver[c.wantDrivers.size()].empty()) << c.name;
        EXPECT_TRUE(s.DriverTitle[c.wantDrivers.size()].empty()) << c.name;
        EXPECT_EQ(s.ActiveDriverIndex, c.wantActive) << c.name;
        EXPECT_EQ(messages.Shown.size(), c.wantMessages) << c.name;
    }
}

// The record kept for the save at exit: the loaded one, but a program that finds none of the listed drivers keeps the
// user's list instead of writing it empty.
TEST(SettingsStoreTest, ListOfDriversNoneOfWhichLoadsIsKeptForTheSave) {
    const struct {
        const char *name;
        std::string drivers;
        std::vector<std::string> wantStored;
        // The file asks for index 1 in all three cases. It survives only where the untouched
        // two-entry list is kept; with good.zph alone, or with no drivers, 1 is out of range and
        // becomes 0.
        int32_t wantStoredActive;
    } cases[] = {
        {"none loads", "NumOfDrivers=2\nDriver#1=missing.zph\nDriver#2=gone.zph\n", {"missing.zph", "gone.zph"}, 1},
        {"one of two loads", "NumOfDrivers=2\nDriver#1=missing.zph\nDriver#2=good.zph\n", {"good.zph"}, 0},
        {"an empty list stays empty", "NumOfDrivers=0\n", {}, 0},
    };
    for (const auto &c : cases) {
        TTempFolder dir;
        WriteWholeFile(dir / "VLTRA.INI", "[StaticOpts]\nActiveDriverIndex=1\n[ZEPH_Drivers]\n" + c.drivers);
        SetDriverFolders(SETTINGS_FAKE_DRIVER_DIR, "");
        TRecordingMessages messages;
        TSettings active, stored;
        // The optional last argument receives the record meant for saving, while the first
        // receives the one the run works with. They can differ in the driver list and its active
        // index.
        LoadSettings(active, dir / "VLTRA.INI", Env(), messages, &stored);
        ASSERT_EQ(stored.NumOfDrivers, int32_t(c.wantStored.size())) << c.name;
        // Builds the expected section text alongside the checks, with keys numbered from 1, so
        // that index 0 becomes Driver#1.
        std::string lines = "NumOfDrivers=" + std::to_string(c.wantStored.size()) + "\n";
        for (size_t i = 0; i < c.wantStored.size(); ++i) {
            EXPECT_EQ(stored.Driver[i], c.wantStored[i]) << c.name;
            lines += "Driver#" + std::to_string(i + 1) + "=" + c.wantStored[i] + "\n";
        }
        EXPECT_EQ(stored.ActiveDriverIndex, c.wantStoredActive) << c.name;
        // The run itself works with what loaded; everything but the list is the loaded record's.
        EXPECT_LE(active.NumOfDrivers, 1) << c.name;
        EXPECT_EQ(stored.LastWorkPath, active.LastWorkPath) << c.name;
        ASSERT_TRUE(SaveSettings(stored, dir / "VLTRA.INI", "/cwd/", messages)) << c.name;
        // Searching for the header and its lines as one string also proves that they follow each
        // other directly and in this order.
        EXPECT_NE(ReadWholeFile(dir / "VLTRA.INI").find("[ZEPH_Drivers]\n" + lines), std::string::npos) << c.name;
    }
}

// Each row loads a small file and tests the record with its own condition. The rows show that a
// missing or unreadable value leaves the default, while a key that is present but blank gives an
// empty text. For lists the count decides: entries past it are ignored, and a count outside the
// range is cut, so -3 becomes 0 and 9999 becomes MaxDestPaths.
TEST(SettingsStoreTest, ValuesReadFromTheFile) {
    struct {
        const char *name;
        std::string text;
        std::function<bool(const TSettings &)> holds;
    } cases[] = {
        {"switch 5 is true", "[DynOpts]\nUseKeydisk=5\n", [](auto &s) { return s.UseKeydisk; }},
        {"switch 0 is false", "[StaticOpts]\nAddExtensions=0\n", [](auto &s) { return !s.AddExtensions; }},
        {"bad number keeps default", "[StaticOpts]\nFontSize=big\n", [](auto &s) { return s.FontSize == 8; }},
        {"hexadecimal number", "[StaticOpts]\nFontColor=$FF\n", [](auto &s) { return s.FontColor == 255; }},
        {"missing FixConversionBug is on", "[StaticOpts]\nLog=0\n",
         [](auto &s) { return s.FixConversionBug && !s.Log; }},
        {"keys and sections ignore case", "[staticopts]\nfixconversionbug=0\n",
         [](auto &s) { return !s.FixConversionBug; }},
        {"present empty text is empty", "[StaticOpts]\nTempViewPath=\n",
         [](auto &s) { return s.TempViewPath.empty(); }},
        {"text value", "[Paths]\nKeyFile=/media/usb/key.dsk\nLastWorkPath=/data/*.vta\n",
         [](auto &s) { return s.KeyFile == "/media/usb/key.dsk" && s.LastWorkPath == "/data/*.vta"; }},
        {"no NumOfPasswords, no entries", "[PasswChecks]\nPassword#1=0123456789ABCDEF\n[DestPaths]\nNumOfDestPaths=1\n",
         [](auto &s) { return s.NumOfPasswords == 0 && s.PasswordCheck[0].empty() && s.NumOfDestPaths == 1; }},
        {"entries past the count stay empty", "[DestPaths]\nNumOfDestPaths=1\nDestPath#1=/a/\nDestPath#2=/b/\n",
         [](auto &s) { return s.DestPath[0] == "/a/" && s.DestPath[1].empty(); }},
        {"counts cut to capacity", "[DestPaths]\nNumOfDestPaths=9999\n[FavPaths]\nNumOfFavoritePaths=-3\n",
         [](auto &s) { return s.NumOfDestPaths == MaxDestPaths && s.NumOfFavoritePaths == 0; }},
        {"list entry missing keeps its default", "[FavPaths]\nNumOfFavoritePaths=2\nFavoritePath#2=/x/\n",
         [](auto &s) { return s.FavoritePath[0].empty() && s.FavoritePath[1] == "/x/"; }},
    };
    for (const auto &c : cases) {
        TRecordingMessages messages;
        TSettings s = LoadText(c.text, messages);
        EXPECT_TRUE(c.holds(s)) << c.name;
    }
}

TSettings Customised() {
    TSettings s;
    SetDefaultSettings(s, Env());
    s.UseKeydisk = s.QuickUseKeydisk = s.CompressData = s.UseTargetPath = true;
    s.LastTargetPath = "/target/";
    s.NumOfDrivers = 2;
    s.Driver[0] = "good.zph";
    s.Driver[1] = "other.zph";
    // Titles are read from the drivers at load time and have no place in the file; the layout test
    // searches the text for this string to prove it.
    s.DriverTitle[0] = "must not be written";
    s.ActiveDriverIndex = 1;
    s.KeyFile = "/media/usb/key.dsk";
    s.LastWorkPath = "/old/place/*.*";
    // Count and entries have to be set together, since saving writes only as many entries as the
    // count says.
    s.NumOfDestPaths = 1;
    s.DestPath[0] = "/dest/";
    s.NumOfFavoritePaths = 2;
    s.FavoritePath[0] = "/fav1/";
    s.FavoritePath[1] = "/fav2/";
    s.NumOfPasswords = 1;
    s.PasswordCheck[0] = "0123456789ABCDEF";
    s.FontName = "DejaVu Sans";
    s.WipingMethod = 3;
    return s;
}

TEST(SettingsStoreTest, SensitiveValuesWithheldWhenAsked) {
    TTempFolder dir;
    SetDriverFolders(SETTINGS_FAKE_DRIVER_DIR, "");
    TRecordingMessages messages;
    TSettings s = Customised();
    s.SaveSensitiveSettings = false;
    // Saving without the sensitive values must blank them in the output only. This copy allows the
    // check that the caller's record, still in use by the running program, keeps its own.
    const TSettings before = s;
    ASSERT_TRUE(SaveSettings(s, dir / "VLTRA.INI", "/work/now/", messages));
    EXPECT_EQ(s.LastTargetPath, before.LastTargetPath) << "the caller's record changed";
    TSettings back;
    LoadSettings(back, dir / "VLTRA.INI", Env("/elsewhere/"), messages);
    EXPECT_TRUE(messages.Shown.empty());
    EXPECT_FALSE(back.UseKeydisk);
    EXPECT_FALSE(back.QuickUseKeydisk);
    EXPECT_FALSE(back.CompressData);
    EXPECT_FALSE(back.UseTargetPath);
    EXPECT_EQ(back.LastTargetPath, "");
    // Customised() chose index 1 and both drivers load again, so 0 can only come from the withheld
    // value and not from a dropped driver.
    EXPECT_EQ(back.ActiveDriverIndex, 0);
    EXPECT_EQ(back.KeyFile, "A:\\VLTRA.DSK");
    EXPECT_EQ(back.LastWorkPath, "/work/now/*.*");
    EXPECT_EQ(back.NumOfDestPaths, 0);
    EXPECT_EQ(back.NumOfFavoritePaths, 0);
    // The entries have to be gone as well as the count.
    EXPECT_TRUE(back.FavoritePath[1].empty());
    // Not sensitive: kept.
    EXPECT_EQ(back.NumOfPasswords, 1);
    EXPECT_EQ(back.PasswordCheck[0], "0123456789ABCDEF");
    EXPECT_EQ(back.NumOfDrivers, 2);
    EXPECT_EQ(back.FontName, "DejaVu Sans");
    EXPECT_EQ(back.WipingMethod, 3);
    // The switch itself is stored, so a program that loads this file goes on withholding at its
    // next save.
    EXPECT_FALSE(back.SaveSensitiveSettings);
}

// Fixes the names and order of sections and keys, since comparing vectors is sensitive to order. A
// setting added to the writer, renamed or moved needs the same change in these lists.
TEST(SettingsStoreTest, FileLayoutSectionsKeysAndCounts) {
    TSettings s = Customised();
    // Leaves a filled slot beyond a count of 0. The DestPaths section must then hold its count key
    // alone, which shows that the count decides what is written, not whether a slot has text.
    s.NumOfDestPaths = 0;
    s.DestPath[0] = "/past the count/";
    std::string text;
    ASSERT_TRUE(SettingsToText(s, "/cwd/", text));
    TIniFile ini;
    ini.LoadFromText(text);
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Positions", "DynOpts", "StaticOpts", "ZEPH_Drivers",
                                                            "Paths", "DestPaths", "FavPaths", "PasswChecks"}));
    using V = std::vector<std::string>;
    EXPECT_EQ(ini.ReadSection("Positions"),
              (V{"MainWinWindowState", "MainWinLastLeft", "MainWinLastTop", "MainWinLastWidth", "MainWinLastHeight",
                 "ShowStyle", "ColumnWidthName", "ColumnWidthSize", "ColumnWidthType", "ColumnWidthModified",
                 "ColumnWidthAttribute", "SortMask", "OptionsDialogLastLeft", "OptionsDialogLastTop",
                 "GotoWorkDialogLastLeft", "GotoWorkDialogLastTop"}));
    EXPECT_EQ(ini.ReadSection("DynOpts"),
              (V{"ShowPassword", "AutoConfirmation", "UseKeydisk", "StorePathNames", "RestorePathNames",
                 "WipeOriginalData", "CompressData", "RemoveSourceFiles", "Rename", "UseTargetPath", "LastTargetPath",
                 "QuickShowPassword", "QuickAutoConfirmation", "QuickUseKeydisk"}));
    EXPECT_EQ(ini.ReadSection("StaticOpts"), (V{"ActiveDriverIndex",
                                                "TestDriversDuringStartup",
                                                "AddExtensions",
                                                "WriteProtectEncryptedFiles",
                                                "IgnoreCRC32Errors",
                                                "OverwriteWarnings",
                                                "SkipEncryptedFiles",
                                                "Confirmations",
                                                "ConfirmWiping",
                                                "WipingMethod",
                                                "SearchAttribute",
                                                "PlaceDrivesFirst",
                                                "AutoArrange",
                                                "HotTrack",
                                                "Grid",
                                                "FontName",
                                                "FontSize",
                                                "FontStyle",
                                                "FontColor",
                                                "TempViewPath",
                                                "KeepPassw",
                                                "SaveSensitiveSettings",
                                                "ShowHints",
                                                "Log",
                                                "LogAll",
                                                "Flash",
                                                "FlatButtons",
                                                "FixConversionBug",
                                                "ShowButtons",
                                                "ShowBrowserTools",
                                                "RandomRename",
                                                "RenameFileName",
                                                "RenameFileExt",
                                                "LastDecision",
                                                "CloseAfterExec",
                                                "CopyUserAttributesToEncrypted",
                                                "WriteIntegrityTags",
                                                "RequireIntegrityTags",
                                                "HardenPasswords",
                                                "HardeningMemory",
                                                "HardeningPasses",
                                                "HardeningLanes",
                                                "Workers"}));
    EXPECT_EQ(ini.ReadSection("ZEPH_Drivers"), (V{"NumOfDrivers", "Driver#1", "Driver#2"}));
    EXPECT_EQ(ini.ReadSection("Paths"), (V{"KeyFile", "LastWorkPath"}));
    EXPECT_EQ(ini.ReadSection("DestPaths"), (V{"NumOfDestPaths"}));
    EXPECT_EQ(ini.ReadSection("FavPaths"), (V{"NumOfFavoritePaths", "FavoritePath#1", "FavoritePath#2"}));
    EXPECT_EQ(ini.ReadSection("PasswChecks"), (V{"NumOfPasswords", "Password#1"}));
    // A count of zero is written out and not left away, and switches are stored as 1 or 0.
    EXPECT_NE(text.find("NumOfDestPaths=0\n"), std::string::npos);
    EXPECT_NE(text.find("UseKeydisk=1\n"), std::string::npos);
    EXPECT_NE(text.find("Grid=0\n"), std::string::npos);
    EXPECT_EQ(text.find("must not be written"), std::string::npos);
}

// The file is written from the record and not edited in place, so keys the record doesn't know
// vanish at the first save. From then on, loading and saving must change nothing.
TEST(SettingsStoreTest, SaveLoadSaveGivesTheSameBytesAndDropsUnknownKeys) {
    TTempFolder dir;
    SetDriverFolders(SETTINGS_FAKE_DRIVER_DIR, "");
    const std::string name = dir / "VLTRA.INI";
    // The spaces around the font name are there to be trimmed: the value must load as "Courier
    // New".
    WriteWholeFile(name, "[Unknown]\nWhatever=1\n[StaticOpts]\nNoSuchKey=3\nFontName=  Courier New \n"
                         "[ZEPH_Drivers]\nNumOfDrivers=2\nDriver#1=good.zph\nDriver#2=other.zph\n");
    TRecordingMessages messages;
    TSettings s;
    LoadSettings(s, name, Env(), messages);
    EXPECT_EQ(s.FontName, "Courier New");
    ASSERT_TRUE(SaveSettings(s, name, "/cwd/", messages));
    const std::string first = ReadWholeFile(name);
    EXPECT_EQ(first.find("Unknown"), std::string::npos);
    EXPECT_EQ(first.find("NoSuchKey"), std::string::npos);
    TSettings again;
    // The second round uses another current folder on purpose. The first save stored LastWorkPath,
    // so the new folder must not show up in the bytes.
    LoadSettings(again, name, Env("/other/"), messages);
    ASSERT_TRUE(SaveSettings(again, name, "/other/", messages));
    EXPECT_EQ(ReadWholeFile(name), first);
    EXPECT_TRUE(messages.Shown.empty());
}

// A save either replaces the file completely or leaves it alone, whether writing fails or a value
// can't be stored. The second case holds a line break that, written as it is, would read back as a
// new [Paths] section with its own KeyFile.
TEST(SettingsStoreTest, FailingSaveKeepsTheOldFileAndSaysSo) {
    TTempFolder dir;
    const std::string name = dir / "VLTRA.INI";
    const std::string old = "[StaticOpts]\nFontSize=12\n";
    struct {
        const char *name;
        bool failWrite;
        std::string targetPath;
    } cases[] = {
        {"disk full", true, "/target/"},
        {"value with a line break", false, "/evil\n[Paths]\nKeyFile=/x"},
    };
    for (const auto &c : cases) {
        // Restores the known content for every case, and does so before the fault is armed, so
        // that the fault is left for the save.
        WriteWholeFile(name, old);
        TSettings s = Customised();
        s.LastTargetPath = c.targetPath;
        TRecordingMessages messages;
        if (c.failWrite) platform::FailNthWrite(1, ENOSPC);
        EXPECT_FALSE(SaveSettings(s, name, "/cwd/", messages)) << c.name;
        // Faults stay armed outside the record and the file, so they are cleared before anything
        // else is read or written.
        platform::ClearFaults();
        EXPECT_EQ(ReadWholeFile(name), old) << c.name;
        ASSERT_EQ(messages.Shown.size(), 1u) << c.name;
        EXPECT_EQ(messages.Shown[0].Text, "Unable to write to " + name);
        // Counts the folder's entries: only the settings file may remain, with no half-written
        // helper file beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << c.name;
    }
}

TEST(SettingsStoreTest, SettingsFilePlace) {
    TTempFolder dir;
    // Only the program folder is created. Neither "config" nor "config/vltra" exists yet, so the
    // first call has to make both levels.
    std::filesystem::create_directory(dir / "prog");
    // A writable program folder without a settings file is no reason to put one there (root writes /usr/bin): the
    // file goes to the configuration folder, which is created.
    EXPECT_EQ(SettingsFileNameIn(dir / "prog/", dir / "config/vltra/"), dir / "config/vltra/VLTRA.INI");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "config/vltra"));
    EXPECT_FALSE(std::filesystem::exists(dir / "prog/VLTRA.INI"));
    // One that stands there already is the portable installation's, and is used.
    WriteWholeFile(dir / "prog/VLTRA.INI", "");
    // The configuration folder exists by now too, so this also shows that a settings file in the
    // program folder wins. An empty one is enough, as its presence decides and not its content.
    EXPECT_EQ(SettingsFileNameIn(dir / "prog/", dir / "config/vltra/"), dir / "prog/VLTRA.INI");
    EXPECT_EQ(SettingsFileNameIn(dir / "missing/", dir / "config/vltra/"), dir / "config/vltra/VLTRA.INI");
}

// The user rename mask becomes part of file names: "/" and NUL are the characters no Linux name can hold; the
// Windows characters the mask box filters are names here.
TEST(SettingsStoreTest, RenameMaskThatNamesNoFileIsRefused) {
    const struct {
        // These are std::string because one mask holds a zero character. Its length of 5 is given
        // explicitly; built from the bare literal, the string would end after "FI" and the case
        // would pass as a valid name.
        std::string name, ext;
        bool refused;
    } cases[] = {
        {"FILE", "DAT", false},          {"a:b*?", "<x>", false},        {"", "", false},
        {"dir/FILE", "DAT", true},       {"FILE", "D/T", true},          {std::string("FI\0LE", 5), "DAT", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(!RenameMaskProblem(c.name, c.ext).empty(), c.refused) << c.name << "(number)." << c.ext;
    // The text shows the mask in the form the names take, with "(number)" between name and
    // extension.
    EXPECT_EQ(RenameMaskProblem("a/b", "DAT"),
              "The rename mask \"a/b(number).DAT\" holds a \"/\" or a zero character, which no file name can hold.\r\n"
              "Please choose another one in the options (sheet \"Wiping\").");
    // A raw zero in the message would cut it short wherever it is handled as a C string.
    EXPECT_EQ(RenameMaskProblem(std::string("a\0", 2), "x").find('\0'), std::string::npos); // shown as "\0"
}

} // namespace
