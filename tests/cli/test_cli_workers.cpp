// vltra-cli on several workers, killed at random moments while it encrypts and while it decrypts: every file's data
// stay whole under its own name or under its output's; and --jobs is taken as the command line says.
#include "clitest.h"

#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict inside std::string for "literal" + string (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <signal.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

using namespace clitest;

namespace {

class CliWorkers : public ::testing::Test {
protected:
    TTemp t;
    std::string settings = t / "VLTRA.INI";
    std::map<std::string, std::string> contents; // by path relative to the tree

    void SetUp() override {
        Write(t / "pw", "many files, one password\n");
        for (int i = 0; i < 48; ++i)
            contents["d" + std::to_string(i % 4) + "/f" + std::to_string(i)] =
                Noise(i % 12 == 0 ? 600000 : 1000 + 900 * i, unsigned(i));
    }
    void MakeTree(const std::string &root) const {
        for (const auto &[rel, content] : contents)
            Write(root + "/" + rel, content);
    }
    pid_t Start(const std::vector<std::string> &command, const std::string &tree) const {
        std::vector<std::string> args = {"--settings", settings};
        args.insert(args.end(), command.begin(), command.end());
        args.insert(args.end(), {"--password-file", t / "pw", "--driver", Kestrel, "--jobs", "4", tree});
        return Spawn({.args = args, .outFile = t / "log"});
    }
    // Where each file's data are: its own name with its bytes, or its encrypted file, which decrypts to them.
    void ExpectEveryFile(const std::string &tree) {
        TTemp out;
        for (const auto &[rel, content] : contents) {
            const std::string plain = tree + "/" + rel;
            if (Exists(plain) && Read(plain) == content) continue;
            ASSERT_TRUE(Exists(plain + ".vta")) << rel;
            const std::string into = out / rel;
            fs::create_directories(fs::path(into).parent_path());
            ASSERT_EQ(Wait(Spawn({.args = {"--settings", settings, "decrypt", "--password-file", t / "pw", "--driver",
                                            Kestrel, "--target", fs::path(into).parent_path(), plain + ".vta"},
                                  .outFile = t / "log2"})),
                      0)
                << Read(t / "log2");
            EXPECT_EQ(Read(into), content) << rel;
        }
    }
};

} // namespace

TEST_F(CliWorkers, RandomKillsLoseNoFile) {
    // How long a whole run takes, so that the kills fall inside one.
    const std::string whole = t / "whole";
    MakeTree(whole);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Wait(Start({"encrypt", "--wipe-method", "simple"}, whole)), 0) << Read(t / "log");
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    ExpectEveryFile(whole);

    std::mt19937 gen(29);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string tree = t / ("r" + std::to_string(round));
        MakeTree(tree);
        // Half the rounds decrypt: the tree is encrypted whole first.
        const bool decrypting = round % 2 == 1;
        if (decrypting) {
            ASSERT_EQ(Wait(Start({"encrypt", "--wipe-method", "delete"}, tree)), 0) << Read(t / "log");
        }
        const pid_t pid = Start(decrypting ? std::vector<std::string>{"decrypt"}
                                           : std::vector<std::string>{"encrypt", "--wipe-method", "simple"},
                                tree);
        std::this_thread::sleep_for(std::chrono::microseconds(gen() % static_cast<unsigned>(took.count() + 1)));
        kill(pid, SIGKILL);
        Wait(pid);
        ExpectEveryFile(tree);
        fs::remove_all(tree);
    }
}

TEST_F(CliWorkers, JobsTakesAFileCountOfOneToSixtyFour) {
    for (const char *bad : {"0", "65", "x", "-1", ""}) {
        const TRun run = clitest::Run({.args = {"encrypt", "--jobs", bad, t / "none"}, .outFile = t / "out"});
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_NE(run.out.find("--jobs takes a number of files from 1 to 64"), std::string::npos) << run.out;
    }
    Write(t / "tree/a", "a");
    for (const std::vector<std::string> &form : {std::vector<std::string>{"-j", "3"}, {"-j3"}, {"--jobs=3"}}) {
        std::vector<std::string> args = {"--settings", settings, "encrypt", "--password-file", t / "pw", "--driver",
                                         Kestrel};
        args.insert(args.end(), form.begin(), form.end());
        args.push_back(t / "tree");
        EXPECT_EQ(clitest::Run({.args = args, .outFile = t / "out"}).status, 0) << form[0] << Read(t / "out");
        EXPECT_EQ(clitest::Run({.args = {"--settings", settings, "decrypt", "--password-file", t / "pw", "--driver",
                                         Kestrel, "-j2", t / "tree"},
                                .outFile = t / "out"})
                      .status,
                  0)
            << Read(t / "out");
        EXPECT_EQ(Read(t / "tree/a"), "a");
    }
}
