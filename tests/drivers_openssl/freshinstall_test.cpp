// A fresh install: with no settings file the built command-line program lists the six default drivers from its
// program folder, and every one passes its self test (no "Startup Conflict" drops one).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/testfs.h"

namespace {

// Runs the program through a shell with its output read from a pipe and its error text sent to a
// file, then checks exit status, error text and the whole listing.
TEST(OpenSslDriverFreshInstall, DefaultDriverListPassesItsSelfTests) {
    const std::string cli = std::string(VLTRA_BIN_DIR) + "/vltra-cli";
    ASSERT_TRUE(std::filesystem::exists(cli)) << cli << " is not built";
    vtest::TTempDir temp("fresh");
    ASSERT_TRUE(temp.Valid());
    const std::string &dir = temp.Path();
    // The temporary folder is new, so VLTRA.INI does not exist in it. The quotes keep a path with
    // spaces in one piece, and popen delivers only standard output.
    const std::string command = "'" + cli + "' --settings '" + dir + "/VLTRA.INI' test-drivers 2>'" + dir + "/err'";
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[512];
    // Read up to the end before pclose, so the program is never cut off while still writing.
    while (std::fgets(buffer, sizeof buffer, p) != nullptr)
        out += buffer;
    const int status = pclose(p);
    std::string err;
    if (FILE *e = std::fopen((dir + "/err").c_str(), "r")) {
        while (std::fgets(buffer, sizeof buffer, e) != nullptr)
            err += buffer;
        std::fclose(e);
    }

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out << err;
    EXPECT_EQ(err.find("Startup Conflict"), std::string::npos) << err;
    // Compared as one string: a missing, extra, failed or reordered driver fails the test.
    const std::string expected = "heron.zph: AES-256/CBC ZEPH Driver: selftest succeeded\n"
                                 "osprey.zph: Camellia-256/CBC ZEPH Driver: selftest succeeded\n"
                                 "plover.zph: ARIA-256/CBC ZEPH Driver: selftest succeeded\n"
                                 "merlin.zph: ChaCha20 ZEPH Driver: selftest succeeded\n"
                                 "kestrel.zph: triple-DES/CBC Extended ZEPH Driver 2.1: selftest succeeded\n"
                                 "avocet.zph: AES-256/CTR ZEPH Driver: selftest succeeded\n";
    EXPECT_EQ(out, expected);
}

} // namespace
