// vltra-cli on links the user names: a link to a folder, to "." and to a file are reported, counted and left alone,
// and nothing they lead to is touched.
#include "clitest.h"

#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict inside std::string for "literal" + string (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

using namespace clitest;

namespace {

// Runs vltra-cli with args, standard input /dev/null and both outputs into out; the exit status.
int RunCli(const std::vector<std::string> &args, const std::string &outFile) {
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char *> argv{const_cast<char *>(Cli.c_str())};
        for (const auto &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(Cli.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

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
        const int status = RunCli(args, t / "output");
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
