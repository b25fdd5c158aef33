// Opening beneath a folder without following links, on openat2 and on the component-by-component fallback; named
// paths whose last component is a link; folders checked against their listed identity.
#include "platform/beneath.h"
#include "testutil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform;
using testutil::ReadText;
using testutil::TTempDir;
using testutil::WriteText;

namespace {

enum class TWay { Openat2, Fallback };

std::string WayName(const testing::TestParamInfo<TWay> &info) {
    return info.param == TWay::Openat2 ? "Openat2" : "Fallback";
}

std::string ReadFd(int fd) {
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}

TFileId IdOf(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

// sel/ holds the selection; out/ is outside it and must never be reached from sel/.
//   sel/d/e/f.txt  sel/top.txt  sel/lnkdir -> ../out  sel/d/lnkfile -> ../../out/secret  sel/d/up -> ..
//   sel/self -> .  sel/dangling -> nowhere            out/secret  out/e/f.txt
class Beneath : public testing::TestWithParam<TWay> {
protected:
    void SetUp() override {
        ForceBeneathFallback(GetParam() == TWay::Fallback);
        if (GetParam() == TWay::Openat2 && !BeneathUsesOpenat2()) GTEST_SKIP() << "the kernel refuses openat2";
        for (const char *d : {"sel", "sel/d", "sel/d/e", "out", "out/e"})
            ASSERT_EQ(mkdir((t / d).c_str(), 0755), 0);
        WriteText(t / "sel/d/e/f.txt", "inside");
        WriteText(t / "sel/top.txt", "top");
        WriteText(t / "out/secret", "outside");
        WriteText(t / "out/e/f.txt", "outside");
        const std::pair<const char *, const char *> links[] = {{"../out", "sel/lnkdir"},
                                                               {"../../out/secret", "sel/d/lnkfile"},
                                                               {"..", "sel/d/up"},
                                                               {".", "sel/self"},
                                                               {"nowhere", "sel/dangling"}};
        for (auto [target, name] : links)
            ASSERT_EQ(symlink(target, (t / name).c_str()), 0);
        sel.Reset(open((t / "sel").c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_TRUE(sel.IsOpen());
    }
    void TearDown() override {
        SetBeneathHook(nullptr);
        ForceBeneathFallback(false);
    }

    TTempDir t;
    TFd sel;
};

TEST_P(Beneath, OpensPlainPathsAndRefusesLinksAndEscapes) {
    struct TCase {
        std::string Rel;
        int Flags;
        int Errno; // 0: opens
    } cases[] = {
        {"d/e/f.txt", O_RDONLY, 0},
        {"d/e", O_RDONLY | O_DIRECTORY, 0},
        {"lnkdir/secret", O_RDONLY, ELOOP}, // a link on the way
        {"lnkdir", O_RDONLY | O_DIRECTORY, ELOOP},
        {"d/lnkfile", O_RDONLY, ELOOP},    // a link at the end
        {"d/up/top.txt", O_RDONLY, ELOOP}, // a link that stays inside is still a link
        {"self/top.txt", O_RDONLY, ELOOP},
        {"dangling", O_RDONLY, ELOOP},
        {"../out/secret", O_RDONLY, EXDEV},
        {"d/../top.txt", O_RDONLY, EXDEV},
        {t / "out/secret", O_RDONLY, EXDEV},
        {"d/./e/f.txt", O_RDONLY, EINVAL},
        {"d//e/f.txt", O_RDONLY, EINVAL},
        {"", O_RDONLY, EINVAL},
        {"d/e/f.txt", O_RDWR | O_CREAT, EINVAL},
        {"d/e", O_RDWR | O_TMPFILE, EINVAL},
        {"missing/f.txt", O_RDONLY, ENOENT},
        {"d/e/f.txt/x", O_RDONLY, ENOTDIR},
        {"top.txt", O_RDONLY | O_DIRECTORY, ENOTDIR},
    };
    for (const auto &c : cases) {
        TFd fd;
        TResult r = OpenBeneath(sel.Get(), c.Rel, c.Flags, fd);
        EXPECT_EQ(r.Errno, c.Errno) << c.Rel;
        EXPECT_EQ(fd.IsOpen(), c.Errno == 0) << c.Rel;
        if (c.Errno == ELOOP) {
            EXPECT_EQ(r.Class, TErrorClass::AccessDenied) << c.Rel;
        }
    }
    TFd file;
    ASSERT_TRUE(OpenBeneath(sel.Get(), "d/e/f.txt", O_RDONLY, file));
    EXPECT_EQ(ReadFd(file.Get()), "inside");
    EXPECT_EQ(fcntl(file.Get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
    // O_PATH opens a final link as the link itself, on both ways alike.
    TFd link;
    ASSERT_TRUE(OpenBeneath(sel.Get(), "d/lnkfile", O_PATH, link));
    struct stat st {};
    ASSERT_EQ(fstat(link.Get(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_P(Beneath, FolderSwappedForALinkAtTheOpenIsRefused) {
    // Between the listing and the open, d becomes a link to a folder outside that holds the same names.
    SetBeneathHook([&](int, const std::string &, uint64_t index) {
        if (index != 0) return;
        ASSERT_EQ(rename((t / "sel/d").c_str(), (t / "sel/d.old").c_str()), 0);
        ASSERT_EQ(symlink("../out", (t / "sel/d").c_str()), 0);
    });
    TFd fd;
    EXPECT_EQ(OpenBeneath(sel.Get(), "d/e/f.txt", O_RDONLY, fd).Errno, ELOOP);
    EXPECT_FALSE(fd.IsOpen());
    EXPECT_EQ(OpenListedFolder(sel.Get(), "d/e/", IdOf(t / "sel/d.old/e"), fd).Errno, ELOOP);
    EXPECT_EQ(ReadText(t / "out/e/f.txt"), "outside");
}

TEST_P(Beneath, ListedFolderMustBeTheOneListed) {
    const TFileId listed = IdOf(t / "sel/d/e");
    TFd folder;
    ASSERT_TRUE(OpenListedFolder(sel.Get(), "d/e/", listed, folder));
    EXPECT_EQ(IdOf(t / "sel/d/e"), (IdOf("/proc/self/fd/" + std::to_string(folder.Get()))));
    ASSERT_TRUE(OpenListedFolder(sel.Get(), "", IdOf(t / "sel"), folder)) << "the root itself";

    // The same names, but another folder: moved in from outside after the listing.
    ASSERT_EQ(rename((t / "sel/d/e").c_str(), (t / "e.listed").c_str()), 0);
    ASSERT_EQ(rename((t / "out/e").c_str(), (t / "sel/d/e").c_str()), 0);
    TResult r = OpenListedFolder(sel.Get(), "d/e", listed, folder);
    EXPECT_EQ(r.Errno, ESTALE);
    EXPECT_EQ(r.Class, TErrorClass::Other);
    EXPECT_FALSE(folder.IsOpen());
}

TEST_P(Beneath, NamedPathsCountOnlyTheirLastComponent) {
    ASSERT_EQ(symlink((t / "sel").c_str(), (t / "home").c_str()), 0); // a folder reached through a link
    struct TCase {
        std::string Path;
        int Errno; // of OpenNamedFolder; ELOOP exactly for the links
    } cases[] = {
        {t / "sel/lnkdir", ELOOP},
        {t / "sel/lnkdir/", ELOOP},
        {t / "sel/lnkdir/./", ELOOP},
        {t / "sel/self", ELOOP},
        {t / "sel/d/lnkfile", ELOOP},
        {t / "sel/dangling", ELOOP},
        {t / "home/lnkdir", ELOOP},
        {t / "sel/d", 0},
        {t / "sel/d/", 0},
        {t / "sel/d/.", 0},
        {t / "home/d", 0},
        {t / "sel/self/d", 0},
        {t / "sel/d/..", 0},
        {"/", 0},
        {t / "sel/top.txt", ENOTDIR},
        {t / "sel/missing", ENOENT},
        {"", ENOENT},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(IsNamedLink(c.Path), c.Errno == ELOOP) << c.Path;
        TFd folder;
        EXPECT_EQ(OpenNamedFolder(c.Path, folder).Errno, c.Errno) << c.Path;
        EXPECT_EQ(folder.IsOpen(), c.Errno == 0) << c.Path;
    }
    // Follow: the folder part of a pattern, which the user did not name by itself.
    TFd folder;
    ASSERT_TRUE(OpenNamedFolder(t / "sel/lnkdir/", folder, TLastLink::Follow));
    EXPECT_EQ(IdOf("/proc/self/fd/" + std::to_string(folder.Get())), IdOf(t / "out"));
}

INSTANTIATE_TEST_SUITE_P(BothWays, Beneath, testing::Values(TWay::Openat2, TWay::Fallback), WayName);

TEST(BeneathSwitch, EnvironmentForcesTheFallback) {
    setenv("VLTRA_BENEATH_FALLBACK", "1", 1);
    ArmBeneathFromEnvironment();
    EXPECT_FALSE(BeneathUsesOpenat2());
    unsetenv("VLTRA_BENEATH_FALLBACK");
    ArmBeneathFromEnvironment();
}

} // namespace
