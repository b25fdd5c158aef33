// The popup menu's rules without a window: selections and folder states against the commands they allow.
#include <gtest/gtest.h>

#include <string>

#include "app/menurules.h"

namespace {

// The shown commands as one word each, in menu order, separators left out.
std::string Shown(const TMenuCommands &c) {
    std::string s;
    // The words of the result come in the order of this table, so the expected strings below must
    // name the commands in the same order. A flag missing from the table would go unchecked by the
    // rows.
    const std::pair<bool, const char *> items[] = {{c.Encrypt, "Encrypt"},     {c.Decrypt, "Decrypt"},
                                                   {c.Wipe, "Wipe"},           {c.View, "View"},
                                                   {c.Copy, "Copy"},           {c.Move, "Move"},
                                                   {c.Delete, "Delete"},       {c.Rename, "Rename"},
                                                   {c.ClearDisk, "ClearDisk"}, {c.ClearSlack, "ClearSlack"},
                                                   {c.Format, "Format"}};
    // A space goes before a word once s holds something: Encrypt and Decrypt give "Encrypt
    // Decrypt", and no flag set gives the empty string.
    for (const auto &[on, name] : items)
        if (on) s += std::string(s.empty() ? "" : " ") + name;
    return s;
}

} // namespace

TEST(MenuRules, SelectionsAndFolderStates) {
    struct TRow {
        const char *name;
        // Items counts drives and folders too: a folder with a file is 2 items and 1 folder, a
        // volume with a file 2 items and 1 drive.
        TMenuSelection selection; // Items, Drives, Folders, Parent, FolderWritable, DriveFormattable
        const char *shown;
    } rows[] = {
        {"nothing, writable", {0, 0, 0, false, true, false}, "ClearDisk"},
        {"nothing, read-only", {0, 0, 0, false, false, false}, ""},
        {"parent among files", {2, 0, 0, true, true, false}, "ClearDisk"},
        {"one file, writable",
         {1, 0, 0, false, true, false},
         "Encrypt Decrypt Wipe View Copy Move Delete Rename ClearDisk ClearSlack"},
        {"one file, read-only", {1, 0, 0, false, false, false}, "Encrypt Decrypt View Copy Move"},
        {"two files, writable",
         {2, 0, 0, false, true, false},
         "Encrypt Decrypt Wipe Copy Move Delete ClearDisk ClearSlack"},
        {"one folder, writable",
         {1, 0, 1, false, true, false},
         "Encrypt Decrypt Wipe Delete Rename ClearDisk ClearSlack"},
        {"one folder, read-only", {1, 0, 1, false, false, false}, "Encrypt Decrypt"},
        {"folder and file, writable",
         {2, 0, 1, false, true, false},
         "Encrypt Decrypt Wipe Delete ClearDisk ClearSlack"},
        {"removable volume", {1, 1, 0, false, true, true}, "ClearDisk Format"},
        {"removable volume, read-only folder", {1, 1, 0, false, false, true}, "Format"},
        {"fixed or current volume", {1, 1, 0, false, true, false}, "ClearDisk"},
        {"two volumes", {2, 2, 0, false, false, true}, ""},
        {"volume and file", {2, 1, 0, false, true, false}, "ClearDisk"},
    };
    // Whole strings are compared, so a command too many fails a row just as a missing one does.
    for (const TRow &row : rows)
        EXPECT_EQ(Shown(MenuRules(row.selection)), row.shown) << row.name;
}

TEST(MenuRules, SeparatorsFollowTheirGroups) {
    // A separator shows only with a command of the group it opens.
    const TMenuCommands none = MenuRules({0, 0, 0, false, false, false});
    // The row for this selection shows no command; comparing the whole struct covers the
    // separators as well.
    EXPECT_EQ(none, TMenuCommands{});
    const TMenuCommands file = MenuRules({1, 0, 0, false, false, false});
    EXPECT_TRUE(file.N1 && file.N5);
    // The table shows no Delete, Rename, ClearDisk, ClearSlack or Format for this selection, so
    // these two separators have nothing to open.
    EXPECT_FALSE(file.N6 || file.N7);
    const TMenuCommands folder = MenuRules({1, 0, 1, false, false, false});
    EXPECT_TRUE(folder.N1);
    // Encrypt and Decrypt are what a read-only folder leaves, enough for N1 but not for these two.
    EXPECT_FALSE(folder.N5 || folder.N6);
    const TMenuCommands drive = MenuRules({1, 1, 0, false, false, true});
    // Format is the one command here, so N7 shows without the others.
    EXPECT_TRUE(drive.N7);
    EXPECT_FALSE(drive.N1 || drive.N5 || drive.N6);
}
