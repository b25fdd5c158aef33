// vltra-cli on links the user names: a link to a folder, to "." and to a file are reported, counted and left alone,
// and nothing they lead to is touched.
#include "clitest.h"

#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict inside std::string for "literal" + string (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <unistd.h>

#include <vector>

using namespace clitest;

TEST(CliLinks, NamedLinksAreReportedCountedAndNotFollowed) {
    TTemp t;
    Write(t / "out/a.txt", "outside a");
    Write(t / "out/b.txt", "outside b");
    Write(t / "sel/mine.txt", "mine");
    Write(t / "pw", "pw\n");
    ASSERT_EQ(symlink((t / "out").c_str(), (t / "sel/lndir").c_str()), 0);
    ASSERT_EQ(symlink(".", (t / "sel/self").c_str()), 0);
    ASSERT_EQ(symlink((t / "out/a.txt").c_str(), (t / "sel/lnfile").c_str()), 0);
    const std::vector<std::string> links = {t / "sel/lndir", t / "sel/self", t / "sel/lnfile"};
    const struct {
        const char *name;
        std::vector<std::string> args;
    } runs[] = {
        {"wipe", {"wipe", "--yes", "--wipe-method", "simple"}},
        {"encrypt", {"encrypt", "--password-file", t / "pw", "--driver", Kestrel, "--wipe-method", "simple"}},
        {"decrypt", {"decrypt", "--password-file", t / "pw", "--driver", Kestrel}},
        {"deslack", {"deslack"}},
    };
    for (const auto &run : runs) {
        SCOPED_TRACE(run.name);
        std::vector<std::string> args = {"--settings", t / "VLTRA.INI"};
        args.insert(args.end(), run.args.begin(), run.args.end());
        args.insert(args.end(), links.begin(), links.end());
        // Both outputs into one file.
        const int status = clitest::Run({.args = args, .outFile = t / "output"}).status;
        const std::string output = Read(t / "output");
        EXPECT_EQ(status, 1) << output;
        for (const std::string &link : links)
            EXPECT_NE(output.find(link + " is a symbolic link: not followed"), std::string::npos) << output;
        EXPECT_NE(output.find("3 ERRORS OCCURED."), std::string::npos) << output;
        EXPECT_EQ(Read(t / "out/a.txt"), "outside a");
        EXPECT_EQ(Read(t / "out/b.txt"), "outside b");
        EXPECT_EQ(Read(t / "sel/mine.txt"), "mine");
        for (const std::string &link : links)
            EXPECT_TRUE(fs::is_symlink(link)) << link;
        EXPECT_EQ(std::distance(fs::directory_iterator(t / "out"), {}), 2);
        EXPECT_EQ(std::distance(fs::directory_iterator(t / "sel"), {}), 4);
    }
}
