/*
 * Checks the driver list against driver files built for the tests and against the real kestrel
 * driver. The fixture points the driver folders at the fake drivers before each test, and List
 * builds settings in memory, so no settings file is read here. From there the tests go up in
 * layers: resolving a name, self-testing a single file, reading its title, then adding, removing
 * and reporting on list entries. Messages go to a TRecordingMessages, where the tests compare
 * wording, caption and icon exactly. The folders set by SetDriverFolders outlive the call and
 * steer the later lookups.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/loader.h"
#include "platform/utf.h"
#include "settings/driverlist.h"
#include "settings/settings.h"
#include "settings/testsupport.h"

namespace {

// Must end with a slash, because file names are appended to it directly.
const std::string FakeDir = SETTINGS_FAKE_DRIVER_DIR;

// Puts double quotes around a path as the expected messages show it; nothing inside the path is
// escaped.
std::string Quote(const std::string &s) {
    std::string q = "\"";
    q += s;
    q += '"';
    return q;
}

class DriverListTest : public ::testing::Test {
protected:
    // Runs before each test, which also undoes the temporary program folder that TitlesAndLookup
    // sets.
    void SetUp() override { SetDriverFolders(FakeDir, ""); }
    // Fills the slots directly, bypassing AddDriver, so a test can list files that are missing or
    // broken. The caller must not pass more entries than Driver has slots.
    TSettings List(std::vector<std::pair<std::string, std::string>> drivers) {
        TSettings s;
        SetDefaultSettings(s, 1024, 768, "/tmp/", "/");
        // Only the entries passed in may be in the list, whatever the defaults put there.
        for (auto &d : s.Driver)
            d.clear();
        s.NumOfDrivers = static_cast<int32_t>(drivers.size());
        for (size_t i = 0; i < drivers.size(); ++i) {
            s.Driver[i] = drivers[i].first;
            s.DriverTitle[i] = drivers[i].second;
        }
        return s;
    }
};

// Status 1 stands for a file that cannot be found, including an empty name, 2 for a driver that
// lacks what is needed and 3 for one whose own test fails. DriverStatusText must give a text for
// numbers outside 0 to 3 as well.
TEST_F(DriverListTest, TestDriverFileStatuses) {
    struct {
        std::string file;
        int status;
        const char *text;
    } cases[] = {
        {"good.zph", 0, "selftest succeeded"},         {FakeDir + "good.zph", 0, "selftest succeeded"},
        {"missing.zph", 1, "driver not found"},        {"", 1, "driver not found"},
        {"notest.zph", 2, "driver structure invalid"}, {"badinfo.zph", 2, "driver structure invalid"},
        {"badtest.zph", 3, "selftest failed"},
    };
    for (const auto &c : cases) {
        TDriverInfo info;
        EXPECT_EQ(TestDriverFile(c.file, info), c.status) << c.file;
        EXPECT_EQ(DriverStatusText(c.status), c.text);
        const char *description = info.Description; // packed: read by value
        // fakedriver.c hands out a pointer to a string within its own library, so the field has to
        // be cleared before the library is unloaded.
        EXPECT_EQ(description, nullptr) << "title pointer into an unloaded library";
        // An empty name stands for no file, so there is no library to ask about.
        if (!c.file.empty()) {
            EXPECT_FALSE(platform::IsLibraryLoaded(ResolveDriverFile(c.file))) << c.file;
        }
    }
    EXPECT_EQ(DriverStatusText(4), "unknown error");
    EXPECT_EQ(DriverStatusText(-1), "unknown error");
}

TEST_F(DriverListTest, TitlesAndLookup) {
    EXPECT_EQ(GetDriverTitle("good.zph"), "Fake Cipher");
    EXPECT_EQ(GetDriverTitle("untitled.zph"), "(DRIVER NAME UNKNOWN)");
    EXPECT_EQ(GetDriverTitle("badinfo.zph"), "");
    EXPECT_EQ(GetDriverTitle("missing.zph"), "");
    // Reading a title has to load the driver, and must leave nothing loaded behind.
    EXPECT_FALSE(platform::IsLibraryLoaded(FakeDir + "good.zph"));

    // A bare name is looked for in the program folder first, then in the install folder.
    TTempFolder prog;
    SetDriverFolders(prog.Path(), FakeDir);
    EXPECT_EQ(ResolveDriverFile("good.zph"), FakeDir + "good.zph");
    // The copy carries the name good.zph but the title "Other Cipher", so the title read below
    // proves which of the two folders was used.
    std::filesystem::copy_file(FakeDir + "other.zph", prog / "good.zph");
    EXPECT_EQ(ResolveDriverFile("good.zph"), prog / "good.zph");
    EXPECT_EQ(GetDriverTitle("good.zph"), "Other Cipher");
    EXPECT_EQ(ResolveDriverFile("/abs/x.zph"), "/abs/x.zph");
    // A name found in neither folder resolves to the program folder, so callers still get a full
    // path.
    EXPECT_EQ(ResolveDriverFile("nowhere.zph"), prog / "nowhere.zph");
}

TEST_F(DriverListTest, TestDriverListReportsOnlyFailuresNumberedInOrder) {
    TSettings s = List({{"good.zph", "Fake Cipher"},
                        {"badtest.zph", "Broken Cipher"},
                        {"other.zph", "Other Cipher"},
                        {"gone.zph", "Gone Cipher"}});
    TRecordingMessages messages;
    // The result is the number of failures. Numbering in the message counts failures too, not list
    // positions: the entries at index 1 and 3 appear as 1 and 2.
    EXPECT_EQ(TestDriverList(s, false, messages), 2);
    ASSERT_EQ(messages.Shown.size(), 1u);
    EXPECT_EQ(messages.Shown[0].Text, "The following drivers failed the selftest:\r\n"
                                      "\r\n1. \"Broken Cipher\" (badtest.zph) : selftest failed"
                                      "\r\n2. \"Gone Cipher\" (gone.zph) : driver not found"
                                      "\r\n\r\nIt's strongly recommended not to use such drivers anymore.");
    EXPECT_EQ(messages.Shown[0].Caption, "Test finished");
    EXPECT_EQ(messages.Shown[0].Icon, TMessageIcon::Warning);
    EXPECT_EQ(s.NumOfDrivers, 4) << "failed drivers stay listed";

    TSettings passing = List({{"good.zph", "Fake Cipher"}, {"other.zph", "Other Cipher"}});
    TRecordingMessages startup;
    EXPECT_EQ(TestDriverList(passing, false, startup), 0);
    EXPECT_TRUE(startup.Shown.empty());
    TRecordingMessages testAll;
    // With true, success is reported as well; with false, as above, a list without failures stays
    // silent.
    TestDriverList(passing, true, testAll);
    ASSERT_EQ(testAll.Shown.size(), 1u);
    EXPECT_EQ(testAll.Shown[0].Text, "All drivers passed the selftest successfully.");
    EXPECT_EQ(testAll.Shown[0].Icon, TMessageIcon::None);
}

TEST_F(DriverListTest, TestDriverShowsDetails) {
    TSettings s = List({{"good.zph", "Fake Cipher"}, {"badtest.zph", "Broken Cipher"}});
    TRecordingMessages messages;
    EXPECT_EQ(TestDriver(s, 0, messages), 0);
    EXPECT_EQ(TestDriver(s, 1, messages), 3);
    ASSERT_EQ(messages.Shown.size(), 2u);
    // The numbers come from the info block in fakedriver.c: 8, 24, 1, 0, 8 and 1234567, the last
    // shown with thousands separators. The block size is computed because it depends on the
    // pointer size.
    EXPECT_EQ(messages.Shown[0].Text, "\"Fake Cipher\" (good.zph) : selftest succeeded\r\n\r\nDriver Details:\r\n\r\n"
                                      "Infoblock size: " +
                                          std::to_string(sizeof(TDriverInfo)) +
                                          " bytes\r\n"
                                          "Block Size: 8 bytes\r\n"
                                          "Key Size: 24 bytes\r\n"
                                          "Blocks are linked: yes\r\n"
                                          "Driver hashes key: no\r\n"
                                          "Initialisation Data Size: 8 bytes\r\n"
                                          "Context Size: 1,234,567 bytes");
    EXPECT_EQ(messages.Shown[0].Caption, "Test Driver");
    EXPECT_EQ(messages.Shown[0].Icon, TMessageIcon::None);
    // A failed test gives the status line alone, without the details.
    EXPECT_EQ(messages.Shown[1].Text, "\"Broken Cipher\" (badtest.zph) : selftest failed");
    EXPECT_EQ(messages.Shown[1].Icon, TMessageIcon::Warning);
}

TEST_F(DriverListTest, AddDriver) {
    const std::string good = FakeDir + "good.zph";
    TTempFolder elsewhere;
    std::filesystem::copy_file(FakeDir + "other.zph", elsewhere / "other.zph");

    struct {
        const char *name;
        std::string chosen;
        std::deque<bool> answers;
        int wantIndex;
        std::string wantListed;
        std::vector<std::string> wantMessages;
    } cases[] = {
        {"from the program folder: bare name", FakeDir + "untitled.zph", {}, 1, "untitled.zph", {}},
        {"from elsewhere: full path", elsewhere / "other.zph", {}, 1, elsewhere / "other.zph", {}},
        {"not a driver",
         elsewhere / "nothing.zph",
         {},
         -1,
         "",
         {Quote(elsewhere / "nothing.zph") + " is not a valid ZEPH driver!"}},
        {"equal title, Yes",
         good,
         {true},
         1,
         "good.zph",
         {"A driver with the equal title is already in the list.\r\nAdd the new driver anyway?"}},
        {"equal title, No",
         good,
         {false},
         -1,
         "",
         {"A driver with the equal title is already in the list.\r\nAdd the new driver anyway?"}},
    };
    // Each case starts with one listed driver, so an added one lands at index 1 and the count
    // becomes 2, while a refusal leaves it at 1.
    for (const auto &c : cases) {
        TSettings s = List({{"good.zph", "Fake Cipher"}});
        TRecordingMessages messages;
        messages.Answers = c.answers;
        EXPECT_EQ(AddDriver(s, c.chosen, messages), c.wantIndex) << c.name;
        EXPECT_EQ(messages.Texts(), c.wantMessages) << c.name;
        EXPECT_EQ(s.NumOfDrivers, c.wantIndex < 0 ? 1 : 2) << c.name;
        if (c.wantIndex >= 0) {
            EXPECT_EQ(s.Driver[1], c.wantListed) << c.name;
            EXPECT_EQ(s.DriverTitle[1], GetDriverTitle(c.chosen)) << c.name;
        }
    }
    EXPECT_EQ(DriverListName(FakeDir + "x.zph"), "x.zph");
    // Only a file directly in the program folder is shortened to its bare name; one in a subfolder
    // keeps its path, since the bare name would not lead back to it.
    EXPECT_EQ(DriverListName(FakeDir + "sub/x.zph"), FakeDir + "sub/x.zph");
    // Linux folders that differ in letter case are different folders.
    const std::string otherCase = platform::AsciiUpper(FakeDir) + "x.zph";
    EXPECT_EQ(DriverListName(otherCase), otherCase);
}

TEST_F(DriverListTest, FullListRefusedBeforeTheFileDialog) {
    TSettings s = List({});
    for (int i = 0; i < MaxDrivers; ++i) {
        // From the second round on the title is already listed, so AddDriver asks its question; a
        // fresh recorder each round keeps those questions out of the final count.
        TRecordingMessages messages;
        ASSERT_TRUE(CanAddDriver(s, messages));
        ASSERT_EQ(AddDriver(s, FakeDir + "good.zph", messages), i);
    }
    TRecordingMessages messages;
    EXPECT_FALSE(CanAddDriver(s, messages));
    EXPECT_EQ(AddDriver(s, FakeDir + "other.zph", messages), -1);
    // CanAddDriver and AddDriver each report the full list, so the limit holds even when the first
    // check is skipped.
    ASSERT_EQ(messages.Shown.size(), 2u);
    EXPECT_EQ(messages.Shown[0].Text,
              "The list is full! Not more than 128 drivers can be in the list at the same time.");
    EXPECT_EQ(messages.Shown[0].Caption, "Error");
    EXPECT_EQ(s.NumOfDrivers, 128);
}

TEST_F(DriverListTest, RemoveDriverClosesUp) {
    TSettings s = List({{"a.zph", "A"}, {"b.zph", "B"}, {"c.zph", "C"}});
    RemoveDriver(s, 1);
    EXPECT_EQ(s.NumOfDrivers, 2);
    EXPECT_EQ(s.Driver[0], "a.zph");
    // Index 2 moved down to 1 along with its title, and the freed last slot must be empty.
    EXPECT_EQ(s.Driver[1], "c.zph");
    EXPECT_EQ(s.DriverTitle[1], "C");
    EXPECT_TRUE(s.Driver[2].empty());
    RemoveDriver(s, 5); // outside the list: nothing happens
    RemoveDriver(s, 0);
    // The same index again removes the entry that has just moved up.
    RemoveDriver(s, 0);
    EXPECT_EQ(s.NumOfDrivers, 0);
    EXPECT_TRUE(s.Driver[0].empty());
    // On an empty list the count must stay at 0 and not go negative.
    RemoveDriver(s, 0);
    EXPECT_EQ(s.NumOfDrivers, 0);
}

TEST_F(DriverListTest, KestrelPassesItsSelfTest) {
    const std::string kestrel = std::string(VLTRA_BIN_DIR) + "/kestrel.zph";
    ASSERT_TRUE(std::filesystem::exists(kestrel)) << "kestrel.zph is not built (" << kestrel << ")";
    TDriverInfo info;
    EXPECT_EQ(TestDriverFile(kestrel, info), 0);
    // EXPECT_EQ takes its arguments by reference, which cannot bind to a packed field, hence the
    // copy.
    const uint16_t blockSize = info.BlockSize;
    EXPECT_EQ(blockSize, 8);
    EXPECT_FALSE(GetDriverTitle(kestrel).empty());
}

// kestrel builds each DES key from the top bits of seven key bytes: its 21 key bytes give about 21 bits. It is known
// by its file name, bare or with a folder; Test Driver says what its key size gives and warns.
TEST_F(DriverListTest, KestrelIsMarkedWeak) {
    const std::string warning = "kestrel protects with about 21 bits of key: use it only to read old files";
    const struct {
        std::string file;
        bool weak;
    } cases[] = {{"kestrel.zph", true}, {"/usr/lib/vltra/kestrel.zph", true}, {"KESTREL.ZPH", true},
                 {"heron.zph", false},  {"kestrel.zph.bak", false},           {"/opt/kestrel/other.zph", false}};
    // The whole last path component decides, ignoring letter case: a longer name such as
    // kestrel.zph.bak or a folder called kestrel does not count.
    for (const auto &c : cases) {
        EXPECT_EQ(WeakDriverOf(c.file) != nullptr, c.weak) << c.file;
        EXPECT_EQ(WeakDriverWarning(c.file), c.weak ? warning : "") << c.file;
    }

    const std::string kestrel = std::string(VLTRA_BIN_DIR) + "/kestrel.zph";
    TSettings s = List({{kestrel, "triple-DES/CBC Extended ZEPH Driver 2.1"}});
    TRecordingMessages messages;
    // The self test succeeds all the same; weakness changes the message, not the status.
    EXPECT_EQ(TestDriver(s, 0, messages), 0);
    ASSERT_EQ(messages.Shown.size(), 1u);
    const std::string &text = messages.Shown[0].Text;
    EXPECT_NE(text.find("\r\nKey Size: 21 bytes, which give about 21 bits of key\r\n"), std::string::npos) << text;
    // The 4 covers the two line breaks before the warning, so this checks that the warning closes
    // the message after a blank line.
    EXPECT_EQ(text.substr(text.size() - warning.size() - 4), "\r\n\r\n" + warning) << text;
}

} // namespace
