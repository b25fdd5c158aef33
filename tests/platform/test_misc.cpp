// Wildcards, UTF conversion, the error classes, the loader and the system facts.
#include "platform/loader.h"
#include "platform/result.h"
#include "platform/sysinfo.h"
#include "platform/utf.h"
#include "platform/wildcard.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>
#include <time.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

using namespace platform;

// Names and masks are matched without regard to ASCII letter case, and the mask has to cover the
// whole name: "report.vta.txt" fails "*.vta" because text follows the match.
TEST(PlatformWildcard, WindowsRules) {
    struct TCase {
        // The star rows need a matcher that can go back. For "abcbc" against "a*bc", stopping at
        // the first "bc" would leave "bc" over, so the star has to take "bc" and let the mask's
        // tail match the end.
        const char *Name, *Mask;
        bool Match;
    } cases[] = {
        {"report.txt", "*.*", true},
        {"README", "*.*", true}, // no dot, still every name
        {"README", "*", true},
        {"", "*", true},
        {".hidden", "*", true},
        {"report.txt", "*.TXT", true},
        {"Report.Txt", "report.txt", true},
        {"report.txt", "*.doc", false},
        {"report.txt.vta", "*.vta", true},
        {"report.vta.txt", "*.vta", false},
        {"a.b", "?.?", true},
        {"ab.b", "?.?", false},
        {"a", "??", false},
        {"abc", "a*c", true},
        {"abcbc", "a*bc", true},
        {"abcbd", "a*bc", false},
        {"mississippi", "m*iss*ppi", true},
        {"readme", "readme.*", true}, // a mask ending in .* takes names without an extension
        {"readme.md", "readme.*", true},
        {"readmex", "readme.*", false},
        {"x", "", false},
        {"\xC3\xA9t\xC3\xA9.txt", "?t?.txt", true}, // "été": ? takes a whole UTF-8 character
        {"\xC3\xA9", "??", false},
        {"a*b", "a*b", true},
    };
    // The pair is added to the message because every row fails on the same source line.
    for (const auto &c : cases)
        EXPECT_EQ(MatchesMask(c.Name, c.Mask), c.Match) << '"' << c.Name << "\" vs \"" << c.Mask << '"';
    EXPECT_TRUE(HasWildcards("a?"));
    EXPECT_FALSE(HasWildcards("plain.txt"));
}

// Valid text must survive both directions. Invalid text is checked only towards UTF-16, since
// U+FFFD no longer tells which bytes it replaced.
TEST(PlatformUtf, ConvertsAndReplacesInvalidInput) {
    struct TCase {
        // Full strings rather than char pointers, so that the row with an embedded NUL keeps its
        // three units instead of ending at "a".
        std::string Utf8;
        std::u16string Utf16;
    } valid[] = {
        {"", u""},
        {"plain", u"plain"},
        {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x94\x91", u"\U0001F511"}, // outside the BMP: a surrogate pair
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    // The surrogate pair row works out as 0x1F511 - 0x10000 = 0xF511, whose upper ten bits give
    // 0xD83D and lower ten 0xDD11.
    for (const auto &c : valid) {
        EXPECT_EQ(Utf8ToUtf16(c.Utf8), c.Utf16);
        EXPECT_EQ(Utf16ToUtf8(c.Utf16), c.Utf8);
        EXPECT_TRUE(IsValidUtf8(c.Utf8));
    }
    struct TBad {
        std::string Utf8;
        std::u16string Utf16;
    } invalid[] = {
        {"\xFF", u"\uFFFD"},
        {"a\xC3", u"a\uFFFD"},                             // truncated at the end
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong '/'
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // an encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\xE2\x82x", u"\uFFFD\uFFFDx"},
    };
    // Each byte that cannot be decoded yields its own U+FFFD, not one per broken sequence: E2 82
    // before "x" gives two, and the "x" itself is kept.
    for (const auto &c : invalid) {
        EXPECT_EQ(Utf8ToUtf16(c.Utf8), c.Utf16);
        EXPECT_FALSE(IsValidUtf8(c.Utf8));
    }
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD"); // unpaired surrogate
    // A low surrogate with no high one before it is replaced alone; the character after it must
    // not be swallowed.
    EXPECT_EQ(Utf16ToUtf8(u"\xDC00x"), "\xEF\xBF\xBDx");
    // The two bytes of the accented letter pass through unchanged, while the "z" behind them is
    // still converted.
    EXPECT_EQ(AsciiUpper("Abc\xC3\xA9z"), "ABC\xC3\xA9Z");
    EXPECT_EQ(AsciiLower("ABC.TXT"), "abc.txt");
}

// The class is coarser than errno, so the result has to carry both: ENOENT and ENOTDIR share
// NotFound, yet map to codes 2 and 3 further down.
TEST(PlatformResult, ErrnoClasses) {
    struct TCase {
        int Errno;
        TErrorClass Class;
    } cases[] = {
        {0, TErrorClass::None},
        {ENOENT, TErrorClass::NotFound},
        {ENOTDIR, TErrorClass::NotFound},
        {EACCES, TErrorClass::AccessDenied},
        {EPERM, TErrorClass::AccessDenied},
        {EWOULDBLOCK, TErrorClass::AccessDenied},
        {EROFS, TErrorClass::WriteProtected},
        {ENOSPC, TErrorClass::DiskFull},
        {EDQUOT, TErrorClass::DiskFull},
        {ENOMEDIUM, TErrorClass::NotReady},
        {ENXIO, TErrorClass::NotReady},
        {EIO, TErrorClass::Other},
        {EEXIST, TErrorClass::Other},
    };
    for (const auto &c : cases) {
        TResult r = ResultFromErrno(c.Errno);
        EXPECT_EQ(r.Class, c.Class) << c.Errno;
        EXPECT_EQ(r.Errno, c.Errno);
        EXPECT_EQ(r.Ok(), c.Errno == 0);
    }
    struct TCode {
        int Errno, Code;
    } codes[] = {{0, 0},      {ENOENT, 2},   {ENOTDIR, 3}, {EACCES, 5}, {EWOULDBLOCK, 32}, {EROFS, 19},
                 {ENXIO, 21}, {ENOSPC, 112}, {EEXIST, 80}, {EXDEV, 17}, {EIO, 31}};
    for (const auto &c : codes)
        EXPECT_EQ(WindowsErrorCode(ResultFromErrno(c.Errno)), c.Code) << c.Errno;
    // EWOULDBLOCK and EACCES are both AccessDenied; only the kept errno tells a sharing violation
    // from a plain refusal.
    EXPECT_TRUE(ResultFromErrno(EWOULDBLOCK).IsSharingViolation());
    EXPECT_FALSE(ResultFromErrno(EACCES).IsSharingViolation());
    EXPECT_NE(ResultText(ResultFromErrno(ENOSPC)).find("disk full"), std::string::npos);
}

TEST(PlatformLoader, BindsByOrdinalAndUnloads) {
    const std::string probe = VLTRA_LOADER_PROBE;
    // Precondition for the checks below: if the probe were already in the process, seeing it
    // loaded after Load would prove nothing.
    EXPECT_FALSE(IsLibraryLoaded(probe));
    {
        // The inner scope ends the object's life before the last IsLibraryLoaded check.
        TLibrary library;
        ASSERT_TRUE(library.Load(probe)) << library.ErrorText();
        EXPECT_TRUE(IsLibraryLoaded(probe));
        auto one = reinterpret_cast<int (*)()>(library.BindOrdinal(1));
        auto two = reinterpret_cast<int (*)()>(library.BindOrdinal(2));
        ASSERT_NE(one, nullptr);
        ASSERT_NE(two, nullptr);
        // Calling the functions shows that each ordinal reached its own function; a non-null
        // pointer alone would not reveal swapped ones.
        EXPECT_EQ(one(), 1);
        EXPECT_EQ(two(), 2);
        EXPECT_EQ(library.BindOrdinal(3), nullptr);
        EXPECT_EQ(reinterpret_cast<void *>(one), library.BindName("ProbeOne"));
        // From here on, one and two point into an unloaded library and must not be called.
        ASSERT_TRUE(library.Unload());
        EXPECT_FALSE(IsLibraryLoaded(probe));
        EXPECT_EQ(library.BindOrdinal(1), nullptr);
        // The same object can load again after Unload, and it is left loaded on purpose so that
        // the destructor has something to release.
        ASSERT_TRUE(library.Load(probe));
    } // the destructor unloads
    EXPECT_FALSE(IsLibraryLoaded(probe));

    TLibrary missing;
    EXPECT_EQ(missing.Load("/no/such/driver.zph").Class, TErrorClass::NotFound);
    EXPECT_FALSE(missing.ErrorText().empty());
    testutil::TTempDir dir;
    testutil::WriteText(dir / "bogus.zph", "not an ELF file");
    TLibrary bogus;
    // The file exists but cannot be loaded, so the class is Other; NotFound is kept for a missing
    // path.
    EXPECT_EQ(bogus.Load(dir / "bogus.zph").Class, TErrorClass::Other);
    EXPECT_FALSE(bogus.IsLoaded());
}

// The first row puts NAME before PRETTY_NAME, so a parser that accepts any key ending in NAME
// would return the wrong value. Quotes are stripped, escaped quotes are resolved, and a missing
// key gives an empty string.
TEST(PlatformSysInfo, OsReleasePrettyName) {
    struct TCase {
        const char *Text, *Pretty;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single quoted'\n", "Single quoted"},
        {"PRETTY_NAME=Bare\n", "Bare"},
        {"PRETTY_NAME=\"With \\\"escape\\\"\"\n", "With \"escape\""},
        {"NAME=x\n", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseOsReleasePrettyName(c.Text), c.Pretty);
    TSystemInfo info = GetSystemInfo();
    EXPECT_EQ(info.SysName, "Linux");
    // The release is compared with a direct uname call, as it differs from machine to machine.
    struct utsname uts {};
    ASSERT_EQ(uname(&uts), 0);
    EXPECT_EQ(info.Release, uts.release);
}

TEST(PlatformSysInfo, RandomBytesFillTheWholeBuffer) {
    // Large enough to need more than one getrandom call on some kernels.
    std::vector<uint8_t> a(1 << 20, 0), b(1 << 20, 0);
    ASSERT_TRUE(GetRandomBytes(a.data(), a.size()));
    ASSERT_TRUE(GetRandomBytes(b.data(), b.size()));
    // Both buffers start as zeros, so this also fails if neither call wrote anything.
    EXPECT_NE(a, b);
    // No zero-filled tail left behind.
    size_t zeros = 0;
    for (size_t i = a.size() - 4096; i < a.size(); ++i)
        zeros += a[i] == 0;
    // Random data holds about 4096 / 256 = 16 zero bytes in this tail; 100 is far beyond chance,
    // yet small enough to expose an unfilled stretch.
    EXPECT_LT(zeros, 100u);
}

TEST(PlatformSysInfo, FoldersAndClocks) {
    EXPECT_EQ(ProgramFolder(), std::string(VLTRA_TEST_DIR) + "/");
    EXPECT_EQ(DriverFolder().back(), '/');
    // Installed folders follow the program wherever the tree was put.
    EXPECT_EQ(InstalledDriverFolder("/opt/v/bin/"), "/opt/v/" VLTRA_DRIVER_INSTALL_DIR "/");
    // With or without the final slash, the last folder "bin" is dropped and the install folder
    // takes its place.
    EXPECT_EQ(InstalledDriverFolder("/opt/v/bin"), "/opt/v/" VLTRA_DRIVER_INSTALL_DIR "/");
    EXPECT_EQ(InstalledDataFolder("/srv/my apps/bin/"), "/srv/my apps/" VLTRA_DATA_INSTALL_DIR "/");
    EXPECT_EQ(DriverFolder(), InstalledDriverFolder(ProgramFolder()));
    EXPECT_EQ(InstalledDataFolder(""), "");

    const char *savedXdg = getenv("XDG_CONFIG_HOME");
    // Copied before the first setenv, which may invalidate the pointer getenv returned. Afterwards
    // savedXdg serves only as a null test.
    std::string saved = savedXdg != nullptr ? savedXdg : "";
    setenv("XDG_CONFIG_HOME", "/home/anna/.cfg", 1);
    EXPECT_EQ(ConfigFolder(), "/home/anna/.cfg/vltra/");
    // A relative value is ignored, so the result falls back to .config below HOME.
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    std::string home = getenv("HOME") != nullptr ? getenv("HOME") : "";
    if (!home.empty() && home[0] == '/') {
        EXPECT_EQ(ConfigFolder(), home + (home.back() == '/' ? "" : "/") + ".config/vltra/");
    }
    // The environment belongs to the whole process, so later tests would see the change. A
    // variable that was unset is removed again, because an empty value is not the same as none.
    if (savedXdg != nullptr)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");

    testutil::TTempDir dir;
    EXPECT_TRUE(IsFolderWritable(dir.Path()));
    EXPECT_FALSE(IsFolderWritable(dir / "missing"));

    // The clock counts milliseconds: a sleep of 30 ms moves it on by at least 30.
    uint64_t t0 = MonotonicMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    uint64_t t1 = MonotonicMs();
    EXPECT_GE(t1 - t0, 30u);
    // A microsecond clock would show at least 30000 here. The wide limit leaves room for a slow
    // machine, and a clock running backwards would wrap the unsigned difference and fail too.
    EXPECT_LT(t1 - t0, 10000u) << "milliseconds, not a finer unit";
    // The local date is the C library's (read before and after, in case midnight falls between).
    auto date = [] {
        // struct tm counts years from 1900 and months from 0, hence the two additions: 124 and 0
        // become 2024 and 1.
        time_t t = time(nullptr);
        struct tm tm {};
        localtime_r(&t, &tm);
        return std::array<int, 3>{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
    };
    // The three reads must stay in this order; the tested date then equals one of its neighbours
    // even when the day changes between them.
    const auto before = date();
    TLocalTime now = GetLocalTime();
    const auto after = date();
    const std::array<int, 3> got = {now.Year, now.Month, now.Day};
    EXPECT_TRUE(got == before || got == after) << now.Year << "-" << now.Month << "-" << now.Day;
}
