// vltra-cli and what files grant: a driver refused for its ACL is reported with the reason, and the sources' user.*
// attributes go onto encrypted files when the option or the setting asks for it.
#include "clitest.h"

#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict inside std::string for "literal" + string (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <sys/stat.h>

#include "common/acltools.h"

using namespace clitest;

TEST(CliAccess, ADriverOthersMayWriteThroughItsAclIsReportedWithTheReason) {
    TTemp t;
    const std::string driver = t / "kestrel.zph";
    fs::copy_file(Kestrel, driver);
    ASSERT_EQ(chmod(driver.c_str(), 0644), 0);
    ASSERT_TRUE(vtest::SetAcl(driver, "u:nobody:rw"));
    Write(t / "pw", "pw\n");
    Write(t / "doc.txt", "plain");
    const std::string expected = "Error loading driver \"" + driver + "\" : refused to load " + driver + ": " + driver +
                                 " is writable by user nobody through its ACL";
    // The job runner's binding (encrypt) and the reader's (verify).
    for (const char *command : {"encrypt", "verify"}) {
        SCOPED_TRACE(command);
        const TRun r = clitest::Run({.args = {"--settings", t / "VLTRA.INI", command, "--password-file", t / "pw",
                                              "--driver", driver, t / "doc.txt"},
                                     .outFile = t / "output"});
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(expected), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("cryptdriver not found"), std::string::npos) << r.out;
        EXPECT_EQ(Read(t / "doc.txt"), "plain");
    }
}

TEST(CliAccess, UserAttributesGoOntoEncryptedFilesByOptionOrSetting) {
    const struct {
        const char *name;
        const char *settings; // VLTRA.INI
        std::vector<std::string> options;
        bool copied;
    } cases[] = {
        {"by default", "", {}, false},
        {"with the option", "", {"--copy-user-attributes"}, true},
        {"with the setting", "[StaticOpts]\nCopyUserAttributesToEncrypted=1\n", {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TTemp t;
        Write(t / "pw", "pw\n");
        Write(t / "VLTRA.INI", c.settings);
        Write(t / "doc.txt", "plain");
        ASSERT_TRUE(vtest::SetUserAttribute(t / "doc.txt", "user.origin", "https://example.org/"));
        std::vector<std::string> args = {"--settings", t / "VLTRA.INI", "encrypt",       "--password-file", t / "pw",
                                         "--driver",   Kestrel,         "--wipe-method", "delete"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(t / "doc.txt");
        const TRun r = clitest::Run({.args = args, .outFile = t / "output"});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(vtest::UserAttributesOf(t / "doc.txt.vta"), c.copied ? "user.origin=\"https://example.org/\"" : "");
    }
}
