/*
 * Checks TIniFile from parsing to saving: text goes in through LoadFromText or WriteString, is
 * queried, and often goes out through ToText into a second object to show that nothing changed on
 * the way. The tests that save work in a temporary folder and look at the files left there as well
 * as at the result. Injected write errors are state of the whole process, so they are cleared
 * before the next write that should succeed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/faults.h"
#include "settings/inifile.h"
#include "settings/testsupport.h"

namespace {

TEST(IniFileTest, ReadsValuesAsWindowsProfilesDo) {
    using namespace std::string_literals;
    // The s suffix makes these pieces std::string with their full length. As a plain literal, the
    // piece with \0 would end at the zero byte and the parser would not get to see what follows
    // it.
    const std::string text = "\xEF\xBB\xBF"
                             "stray=outside any section\r\n"
                             "[Alpha]\r\n"
                             "  Name =  spaced value  \r\n"
                             "Empty=\r\n"
                             "name=second occurrence loses\r\n"
                             "Quoted=\"  kept blanks  \"\r\n"
                             "Half=\"only an opening quote\r\n"
                             "; a comment=ignored\r\n"
                             "no equals sign here\r\n"s +
                             "Zero=before\0after\r\n"s +
                             "[ beta ]\n"
                             "Key=b1\n"
                             "[ALPHA]\n"
                             "Late=merged into the first Alpha\n";
    TIniFile ini;
    ini.LoadFromText(text);
    // An optional tells a missing key (nullopt) from a key with an empty value. The table also
    // fixes that the first of two equal keys wins, that names ignore case, and that quotes are
    // removed just when they stand at both ends.
    struct {
        const char *section, *key;
        std::optional<std::string> want;
    } cases[] = {
        {"alpha", "NAME", "spaced value"},
        {"Alpha", "Empty", ""},
        {"Alpha", "Quoted", "  kept blanks  "},
        {"Alpha", "Half", "\"only an opening quote"},
        {"Alpha", "; a comment", std::nullopt},
        {"Alpha", "no equals sign here", std::nullopt},
        {"Alpha", "Zero", "before"},
        {"Alpha", "Late", "merged into the first Alpha"},
        {"BETA", "key", "b1"},
        {"Alpha", "stray", std::nullopt},
        {"Gamma", "Key", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ini.Find(c.section, c.key), c.want) << c.section << "/" << c.key;
    // A section keeps its first spelling without the blanks inside the brackets, and [ALPHA] joins
    // [Alpha] instead of being listed again.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Alpha", "beta"}));
    EXPECT_EQ(ini.ReadString("Alpha", "Missing", "def"), "def");
    // The default stands in for a missing key, not for one that is there with no text.
    EXPECT_EQ(ini.ReadString("Alpha", "Empty", "def"), "");
}

TEST(IniFileTest, IntegersAndSwitches) {
    // 99 is the default, so it marks text refused as a number. Hexadecimal fills 32 bits, so
    // $FFFFFFFF reads as -1, while $100000000 needs a 33rd bit and is refused; decimal 2147483648
    // is one above the largest value and is refused too.
    struct {
        const char *text;
        int32_t want;
    } cases[] = {
        {"12", 12},
        {"-5", -5},
        {"+7", 7},
        {"0x1F", 31},
        {"$ff", 255},
        {"$FFFFFFFF", -1},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", 99},
        {"$100000000", 99},
        {"12abc", 99},
        {"abc", 99},
        {"", 99},
        {"0x", 99},
        {"$", 99},
        {"1 2", 99},
        {"1.5", 99},
    };
    for (const auto &c : cases) {
        TIniFile ini;
        ini.LoadFromText(std::string("[S]\nV=") + c.text + "\n");
        EXPECT_EQ(ini.ReadInteger("S", "V", 99), c.want) << "'" << c.text << "'";
    }
    // A number other than 0 is true, even -1. "yes" is not a number and appears with both
    // defaults, to show that the default comes back and not a fixed value.
    struct {
        const char *text;
        bool def, want;
    } switches[] = {{"1", false, true},  {"0", true, false},  {"5", false, true},
                    {"-1", false, true}, {"yes", true, true}, {"yes", false, false}};
    for (const auto &c : switches) {
        TIniFile ini;
        ini.LoadFromText(std::string("[S]\nV=") + c.text + "\n");
        EXPECT_EQ(ini.ReadBool("S", "V", c.def), c.want) << c.text;
    }
    TIniFile missing;
    EXPECT_TRUE(missing.ReadBool("S", "V", true));
}

TEST(IniFileTest, LongValuesAreCutAt2047Bytes) {
    TIniFile ini;
    std::string longValue(3000, 'x');
    // A two-byte character straddling the cut is not split.
    std::string straddling = std::string(2046, 'y') + "\xC3\xA9" + "zz";
    // In the last value the two-byte character takes bytes 2047 and 2048. A cut after 2047 would
    // keep half of it, so the value ends at 2046.
    ini.LoadFromText("[S]\nLong=" + longValue + "\nExact=" + std::string(2047, 'e') + "\nUtf=" + straddling + "\n");
    EXPECT_EQ(ini.ReadString("S", "Long", ""), std::string(2047, 'x'));
    EXPECT_EQ(ini.ReadString("S", "Exact", "").size(), 2047u);
    EXPECT_EQ(ini.ReadString("S", "Utf", ""), std::string(2046, 'y'));
}

TEST(IniFileTest, WritesRefuseTextThatWouldChangeOtherLines) {
    // A line break would start a new line, and "=", "[" or ";" in a key would be read back as
    // something else. The explicit length 9 keeps the bytes after the zero in that value.
    struct {
        const char *section, *key;
        std::string value;
        bool ok;
    } cases[] = {
        {"S", "K", "plain", true},
        {"S", "K", "", true},
        {"S", "K", "line\nbreak", false},
        {"S", "K", "carriage\rreturn", false},
        {"S", "K", std::string("zero\0byte", 9), false},
        {"S", "K=V", "x", false},
        {"S", "[K", "x", false},
        {"S", ";K", "x", false},
        {"S", "", "x", false},
        {"S", " K", "x", false},
        {"S]", "K", "x", false},
        {"", "K", "x", false},
    };
    for (const auto &c : cases) {
        TIniFile ini;
        EXPECT_EQ(ini.WriteString(c.section, c.key, c.value), c.ok) << c.section << "/" << c.key;
        // A refused write must leave no trace, so the section must not exist either.
        EXPECT_EQ(ini.SectionExists(c.section), c.ok);
    }
}

std::string Key(size_t i) {
    std::string key = "K";
    key += std::to_string(i);
    return key;
}

TEST(IniFileTest, WrittenValuesReadBackUnchanged) {
    // Each value would come back changed if written bare or parsed carelessly: outer blanks,
    // quotes at one or both ends, and text that looks like a section, a comment or a key.
    const std::vector<std::string> values = {
        "",      " leading",        "trailing\t",      "\"quoted\"",         "\"",          "a\"b",
        "x=y=z", "[not a section]", "; not a comment", "C:\\path\\file.ext", "/home/anna/ü"};
    TIniFile ini;
    for (size_t i = 0; i < values.size(); ++i)
        ASSERT_TRUE(ini.WriteString("Values", Key(i), values[i]));
    ASSERT_TRUE(ini.WriteInteger("Values", "K0", -42)); // replacing keeps the key's place
    TIniFile back;
    back.LoadFromText(ini.ToText());
    EXPECT_EQ(back.ReadInteger("Values", "K0", 0), -42);
    // Starts at 1 because K0 was overwritten with -42 above.
    for (size_t i = 1; i < values.size(); ++i)
        EXPECT_EQ(back.ReadString("Values", Key(i), "?"), values[i]);
    EXPECT_EQ(back.ReadSection("Values").front(), "K0");
    EXPECT_EQ(back.ToText(), ini.ToText());
}

TEST(IniFileTest, EraseAndDeleteKeepTheRestInOrder) {
    TIniFile ini;
    ini.LoadFromText("[A]\nx=1\ny=2\nz=3\n[B]\nk=1\n[C]\nk=2\n");
    // The names are given in the other case on purpose; deleting ignores case as reading does.
    ini.DeleteKey("a", "Y");
    ini.EraseSection("b");
    // The blank line is put between sections by ToText; the loaded text had none.
    EXPECT_EQ(ini.ToText(), "[A]\nx=1\nz=3\n\n[C]\nk=2\n");
    EXPECT_EQ(ini.ReadInteger("C", "k", 0), 2);
    EXPECT_EQ(ini.ReadInteger("A", "z", 0), 3);
}

TEST(IniFileTest, SaveReplacesTheFileOnlyWhenComplete) {
    TTempFolder dir;
    const std::string name = dir / "jobs.ini";
    WriteWholeFile(name, "[Old]\nkept=1\n");
    TIniFile ini;
    // Writing accepts a value far above the reading limit; it comes back below as 2047 bytes.
    ASSERT_TRUE(ini.WriteString("New", "Value", std::string(100000, 'v')));

    // The first write fails as on a full disk. The old content must survive, and the single folder
    // entry counted below shows that the failed attempt was cleaned up.
    platform::FailNthWrite(1, ENOSPC);
    EXPECT_NE(ini.SaveToFile(name), 0);
    platform::ClearFaults();
    EXPECT_EQ(ReadWholeFile(name), "[Old]\nkept=1\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 1) << "temporary file left behind";

    EXPECT_EQ(ini.SaveToFile(name), 0);
    TIniFile back;
    ASSERT_TRUE(back.LoadFromFile(name));
    EXPECT_EQ(back.ReadString("New", "Value", "").size(), 2047u);
    EXPECT_FALSE(back.SectionExists("Old"));
}

TEST(IniFileTest, SaveReplacesALinkInsteadOfWritingThroughIt) {
    TTempFolder dir;
    const std::string target = dir / "victim";
    const std::string name = dir / "settings.ini";
    WriteWholeFile(target, "precious");
    // The settings name is now a link to another file, so a save that opened it for writing would
    // overwrite that file.
    ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
    TIniFile ini;
    ini.WriteString("S", "K", "v");
    EXPECT_EQ(ini.SaveToFile(name), 0);
    EXPECT_EQ(ReadWholeFile(target), "precious");
    struct stat st;
    // lstat looks at the name itself, where stat would follow a link; a regular file here means
    // the link was replaced.
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadWholeFile(name), "[S]\nK=v\n");
}

TEST(IniFileTest, MissingFileLoadsEmpty) {
    TIniFile ini;
    // The object holds a value first, so the checks show that a failed load also empties it.
    ini.WriteString("S", "K", "v");
    EXPECT_FALSE(ini.LoadFromFile("/nonexistent/folder/x.ini"));
    EXPECT_TRUE(ini.ReadSections().empty());
    // An endless source under the name is given up, not read until memory runs out.
    EXPECT_FALSE(ini.LoadFromFile("/dev/zero"));
}

} // namespace
