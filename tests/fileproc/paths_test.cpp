// Path helpers and the mapping of stored names.
#include "fileproctest.h"

#include "fileproc/pathutil.h"
#include "fileproc/storedname.h"
#include "platform/volumes.h"

#include <optional>

using namespace fptest;

namespace {

TEST(FileprocPaths, PathWithoutDriveDropsTheVolumeRoot) {
    EXPECT_EQ(PathWithoutDrive("/a"), "/a"); // up to 2 characters unchanged
    EXPECT_EQ(PathWithoutDrive("ab"), "ab");
    EXPECT_EQ(PathWithoutDrive("rel/a.txt"), "rel/a.txt");

    // On whatever volume holds the test folder, the result is the path below that volume's mount point.
    TTempDir dir;
    const std::string file = dir / "sub/a.txt";
    platform::TVolume v;
    ASSERT_TRUE(platform::VolumeOfPath(file, v).Ok());
    std::string expected = v.MountPoint == "/" ? file.substr(1) : file.substr(v.MountPoint.size() + 1);
    EXPECT_EQ(PathWithoutDrive(file), expected);
    if (platform::VolumeOfPath("/dev/shm/x", v).Ok() && v.MountPoint == "/dev/shm") {
        EXPECT_EQ(PathWithoutDrive("/dev/shm/x/y.txt"), "x/y.txt");
    }
}

TEST(FileprocPaths, RandomNameIsLettersAndDigitsAndVaries) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        std::string n = RandomName(8);
        ASSERT_EQ(n.size(), 8u);
        EXPECT_TRUE(std::all_of(n.begin(), n.end(), [](char c) { return isalnum(c); })) << n;
        seen.insert(n);
    }
    EXPECT_GT(seen.size(), 15u);
    EXPECT_EQ(RandomName(0), "");
}

TEST(FileprocPaths, FolderExistsAndForceFolders) {
    TTempDir dir;
    WriteFile(dir / "file", "x");
    EXPECT_TRUE(FolderExists("/"));
    EXPECT_TRUE(FolderExists("  " + dir.Path() + " "));
    EXPECT_TRUE(FolderExists(dir.Path().substr(0, dir.Path().size() - 1)));
    EXPECT_FALSE(FolderExists(""));
    EXPECT_FALSE(FolderExists("   "));
    EXPECT_FALSE(FolderExists(dir / "file"));
    EXPECT_FALSE(FolderExists(dir / "missing"));

    EXPECT_TRUE(ForceFolders(""));
    EXPECT_TRUE(ForceFolders(dir / "a/b/c"));
    EXPECT_TRUE(FolderExists(dir / "a/b/c"));
    EXPECT_TRUE(ForceFolders(dir / "a/b/c/"));    // all there already
    EXPECT_FALSE(ForceFolders(dir / "file/sub")); // a file in the way
    EXPECT_FALSE(Exists(dir / "file/sub"));
}

// What a stored name restores to, with and without its path; nullopt means unusable (1104).
TEST(FileprocPaths, StoredNameRestoresToASafeRelativePath) {
    struct {
        std::u16string stored;
        bool keepPath;
        std::optional<std::string> expected;
    } cases[] = {
        {u"a.txt", false, "a.txt"},
        {u"docs\\sub\\a.txt", true, "docs/sub/a.txt"},
        {u"docs\\sub\\a.txt", false, "a.txt"},
        {u"docs/sub/a.txt", false, "a.txt"}, // either separator
        {u"\\lead\\a", true, "lead/a"},
        {u"C:\\x\\a", true, "x/a"},
        {u"c:a", true, "a"},
        {u"\\\\srv\\share\\x\\a", true, "x/a"},
        {u"\\\\srv", true, std::nullopt},
        {u"a\\.\\..\\..\\b", true, "a/b"},
        {u"\u00e9t\u00e9 \U0001F600.txt", false, "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80.txt"},
        {u"bad\xd800name", false, "bad\xef\xbf\xbdname"}, // an unpaired surrogate from elsewhere
        {u"..", false, std::nullopt},
        {u".", true, std::nullopt},
        {u"x\\", false, std::nullopt},
        {u"", false, std::nullopt},
        {std::u16string(u"a\0", 2), false, std::nullopt},
        {std::u16string(256, u'n'), false, std::nullopt},
        {std::u16string(255, u'n'), false, std::string(255, 'n')},
        // Control characters become "_" (C1 characters are printable text in a name, escaped only when printed).
        {u"\x1b]0;title\x07\r\n\x7f.txt", false, "_]0;title____.txt"},
        {u"d\x1b\\\x01"
         u"f",
         true, "d_/_f"},
        {u"\u0085c1", false,
         "\xc2\x85"
         "c1"},
        // So do the direction overrides and isolates; the marks right-to-left names need stay.
        {u"invoice\u202Etxt.exe", false, "invoice_txt.exe"},
        {u"\u2066a\u2069\u202A\u202B\u202C\u202D\u2067\u2068", false, "_a_______"},
        {u"rtl\u200Fmark\u200E\u061C", false, "rtl\u200Fmark\u200E\u061C"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        std::string rel;
        bool ok = SafeStoredName(c.stored, c.keepPath, rel);
        if (c.expected) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(rel, *c.expected);
        } else {
            EXPECT_FALSE(ok);
        }
    }
    std::string cleaned;
    bool replaced = false, turned = false;
    ASSERT_TRUE(SafeStoredName(u"bell\x07", false, cleaned, &replaced, &turned));
    EXPECT_TRUE(replaced);
    EXPECT_FALSE(turned);
    ASSERT_TRUE(SafeStoredName(u"photo\u202Egpj.exe", false, cleaned, &replaced, &turned));
    EXPECT_FALSE(replaced);
    EXPECT_TRUE(turned);
    ASSERT_TRUE(SafeStoredName(u"plain\u200F", false, cleaned, &replaced, &turned));
    EXPECT_FALSE(replaced || turned);
    std::u16string deep;
    for (int i = 0; i < 20; ++i)
        deep += std::u16string(250, u'd') + u"\\";
    std::string rel;
    EXPECT_FALSE(SafeStoredName(deep + u"f", true, rel)); // beyond the longest path
}

// Local names go in with '\' between folders and come back byte for byte, also when they are not UTF-8.
TEST(FileprocPaths, StoredNameEncodingRoundTrips) {
    EXPECT_EQ(EncodeStoredName("docs/a.txt"), u"docs\\a.txt");
    for (std::string name : {std::string("plain.txt"), std::string("d/\xc3\xa9.txt"), std::string("latin\xe9\xff.txt"),
                             std::string("\xed\xa0\x80surrogate"), std::string("cut\xe2\x82")}) {
        std::string back;
        ASSERT_TRUE(SafeStoredName(EncodeStoredName(name), true, back));
        EXPECT_EQ(back, name);
    }
}

} // namespace
