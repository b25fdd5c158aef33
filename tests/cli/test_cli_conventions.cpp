// End-to-end tests of vltra-cli's conventions for scripts: passwords from pipes, descriptors and the environment;
// drivers by bare name; finding the driver of a file; verify, cat, info; help, version and exit statuses.
#include "clitest.h"

#include <gtest/gtest.h>

// GCC 12 reports a false -Wrestrict inside std::string for "literal" + string (GCC bug 105329).
#pragma GCC diagnostic ignored "-Wrestrict"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

using namespace clitest;

namespace {

class CliConventions : public ::testing::Test {
protected:
    TTemp t;
    std::string settings = t / "VLTRA.INI";
    const std::string password = "pw\\41\\5cx"; // "\xx" escapes: the bytes p w A \ x

    static std::string Driver(const std::string &name) { return std::string(VLTRA_BIN_DIR) + "/" + name + ".zph"; }
    static bool HaveDrivers() { return Exists(Driver("osprey")) && Exists(Driver("heron")); }

    // Writes a settings file whose driver list is drivers, the first one active.
    void Settings(const std::vector<std::string> &drivers) {
        std::string ini =
            "[StaticOpts]\nActiveDriverIndex=0\n[ZEPH_Drivers]\nNumOfDrivers=" + std::to_string(drivers.size()) + "\n";
        for (size_t i = 0; i < drivers.size(); ++i)
            ini += "Driver#" + std::to_string(i + 1) + "=" + drivers[i] + "\n";
        Write(settings, ini);
    }

    TRun Run(TLaunch launch) {
        launch.args.insert(launch.args.begin(), {"--settings", settings});
        return RunRaw(std::move(launch));
    }
    TRun Run(std::vector<std::string> args, const std::string &stdinText = "") {
        return Run(TLaunch{.args = std::move(args), .stdinText = stdinText});
    }
    // Output and errors into files in the temporary folder.
    TRun RunRaw(TLaunch launch) {
        launch.outFile = t / "stdout";
        launch.errFile = t / "stderr";
        return clitest::Run(launch);
    }
    // Encrypts file in place with the driver and the password from standard input.
    void Encrypt(const std::string &file, const std::string &driver, std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"encrypt", "--password-file", "-", "--driver", driver, "--wipe-method", "delete"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(file);
        TRun r = Run(args, password + "\n");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
};

} // namespace

// The password from standard input, a descriptor and the environment is parsed as the password box parses it; a
// password on standard input leaves no terminal, and an empty key file is refused with a message.
TEST_F(CliConventions, PasswordsFromStandardInputADescriptorAndTheEnvironment) {
    Write(t / "f", "secret data");
    Encrypt(t / "f", Kestrel);
    struct TCase {
        const char *name;
        TLaunch launch;
    } cases[] = {
        {"stdin",
         {.args = {"verify", "--driver", Kestrel, "--password-file", "-", t / "f.vta"},
          .stdinText = password + "\nrest\n"}},
        {"stdin CRLF",
         {.args = {"verify", "--driver", Kestrel, "--password-file", "-", t / "f.vta"},
          .stdinText = password + "\r\n"}},
        {"fd 3",
         {.args = {"verify", "--driver", Kestrel, "--password-fd", "3", t / "f.vta"}, .fd3Text = password + "\n"}},
        {"env",
         {.args = {"verify", "--driver", Kestrel, "--password-env", "VLTRA_PW", t / "f.vta"},
          .env = {{"VLTRA_PW", password}}}},
        // The escapes are parsed: the same bytes written plainly are the same password.
        {"plain bytes",
         {.args = {"verify", "--driver", Kestrel, "--password-env", "VLTRA_PW", t / "f.vta"},
          .env = {{"VLTRA_PW", "pwA\\\\x"}}}},
    };
    for (TCase &c : cases) {
        TRun r = Run(c.launch);
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.out.find("ok (f, 11 bytes"), std::string::npos) << c.name << "\n" << r.out;
    }

    struct TRefused {
        const char *name;
        TLaunch launch;
        const char *message;
    } refused[] = {
        {"bad escape",
         {.args = {"verify", "--driver", Kestrel, "--password-file", "-", t / "f.vta"}, .stdinText = "pw\\g1\n"},
         "Invalid binary definition"},
        {"unset variable",
         {.args = {"verify", "--driver", Kestrel, "--password-env", "VLTRA_NONE", t / "f.vta"}},
         "VLTRA_NONE is not set"},
        {"closed descriptor",
         {.args = {"verify", "--driver", Kestrel, "--password-fd", "200", t / "f.vta"}},
         "descriptor 200"},
    };
    for (TRefused &c : refused) {
        TRun r = Run(c.launch);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
    }

    // With the password on standard input nobody can answer: an existing target is kept.
    Write(t / "f", "existing");
    TRun kept = Run({"decrypt", "--driver", Kestrel, "--password-file", "-", t / "f.vta"}, password + "\ny\n");
    EXPECT_EQ(kept.status, 1) << kept.out << kept.err;
    EXPECT_EQ(Read(t / "f"), "existing");

    Write(t / "empty.key", "");
    TRun empty = Run({"verify", "--driver", Kestrel, "--key-file", t / "empty.key", t / "f.vta"});
    EXPECT_EQ(empty.status, 2);
    EXPECT_NE(empty.err.find("is empty"), std::string::npos) << empty.err;
}

// Every typed-password source takes what the password box takes, 32,000 characters as the box counts them and a
// line end, and refuses more with a message after reading no more than that. Named pipes and process substitutions
// are password files like any other.
TEST_F(CliConventions, TypedPasswordSourcesShareTheBoxLimit) {
    Settings({"kestrel.zph"});
    const std::string longest(32000, 'a');
    std::string accents, emoji;
    for (int i = 0; i < 32000; ++i)
        accents += "\xc3\xa9"; // U+00E9: one character, two bytes
    for (int i = 0; i < 16000; ++i)
        emoji += "\xf0\x9f\x98\x80"; // U+1F600: two characters to the box, four bytes
    Write(t / "f", "secret data");
    Write(t / "longest", longest + "\n");
    {
        TRun r =
            Run({"encrypt", "--driver", Kestrel, "--wipe-method", "delete", "--password-file", t / "longest", t / "f"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    const std::string sealed = t / "f.vta";
    {
        // A gigabyte of zeros without a line end: only the cap and the byte after it are read.
        int fd = open((t / "zeros").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(ftruncate(fd, off_t(1) << 30), 0);
        close(fd);
    }
    const std::string bash = "/bin/bash";
    const std::string verify = "exec \"$CLI\" --settings \"$SETTINGS\" verify --driver \"$KESTREL\" --password-file ";
    std::map<std::string, std::string> env = {{"CLI", Cli},     {"SETTINGS", settings}, {"KESTREL", Kestrel},
                                              {"FILE", sealed}, {"FIFO", t / "fifo"},   {"PW", longest}};
    ASSERT_EQ(mkfifo((t / "fifo").c_str(), 0600), 0);
    enum TWant { Verified, Accepted, Refused }; // Accepted: read, though not this file's password
    struct TCase {
        const char *name;
        std::string content; // written to the file "source" first unless empty
        TLaunch launch;
        TWant want;
    } cases[] = {
        {"file, line feed", longest + "\n", {.args = {"--password-file", t / "source"}}, Verified},
        {"file, CR LF", longest + "\r\n", {.args = {"--password-file", t / "source"}}, Verified},
        {"file, no line end", longest, {.args = {"--password-file", t / "source"}}, Verified},
        {"file, two-byte characters", accents + "\n", {.args = {"--password-file", t / "source"}}, Accepted},
        {"file, four-byte characters", emoji + "\n", {.args = {"--password-file", t / "source"}}, Accepted},
        {"file, one character more", longest + "a\n", {.args = {"--password-file", t / "source"}}, Refused},
        {"file, four-byte characters and one more",
         emoji + "a\n",
         {.args = {"--password-file", t / "source"}},
         Refused},
        {"a gigabyte of zeros", "", {.args = {"--password-file", t / "zeros"}}, Refused},
        {"standard input", "", {.args = {"--password-file", "-"}, .stdinText = longest + "\nrest\n"}, Verified},
        {"standard input, one more", "", {.args = {"--password-file", "-"}, .stdinText = longest + "a\n"}, Refused},
        {"descriptor, over the old byte cap",
         "",
         {.args = {"--password-fd", "3"}, .fd3Text = longest + longest},
         Refused},
        {"environment", "", {.args = {"--password-env", "PW"}, .env = {{"PW", longest}}}, Verified},
        {"environment, one more", "", {.args = {"--password-env", "PW"}, .env = {{"PW", longest + "a"}}}, Refused},
        {"named pipe",
         "",
         {.args = {"-c",
                   "(timeout 10 sh -c 'printf \"%s\\n\" \"$PW\" > \"$FIFO\"' &) ; " + verify + "\"$FIFO\" \"$FILE\""},
          .program = bash,
          .env = env},
         Verified},
        {"process substitution",
         "",
         {.args = {"-c", verify + "<(printf \"%s\\n\" \"$PW\") \"$FILE\""}, .program = bash, .env = env},
         Verified},
        {"process substitution without end",
         "",
         {.args = {"-c", verify + "<(cat /dev/zero) \"$FILE\""}, .program = bash, .env = env},
         Refused},
    };
    for (TCase &c : cases) {
        if (!c.content.empty()) Write(t / "source", c.content);
        if (c.launch.program == Cli) {
            c.launch.args.insert(c.launch.args.begin(), {"verify", "--driver", Kestrel});
            c.launch.args.push_back(sealed);
        }
        TRun r = c.launch.program == Cli ? Run(c.launch) : RunRaw(c.launch);
        const std::string err = Read(t / "stderr");
        EXPECT_EQ(r.status, c.want == Verified ? 0 : c.want == Accepted ? 1 : 2) << c.name << "\n" << r.out << err;
        EXPECT_EQ(err.find("is longer than 32,000 characters") != std::string::npos, c.want == Refused)
            << c.name << "\n"
            << err;
        if (c.want == Accepted) {
            EXPECT_NE(err.find("wrong password"), std::string::npos) << c.name << "\n" << err;
        }
    }
}

// A bare name, with or without ".zph", is the program folder's driver, whatever the working folder.
TEST_F(CliConventions, BareDriverNameFromAnotherWorkingFolder) {
    ASSERT_TRUE(HaveDrivers()) << "the OpenSSL drivers are built with the tests";
    Settings({"kestrel.zph"});
    const std::string work = t / "elsewhere";
    Write(work + "/a", "alpha");
    Write(work + "/b", "beta");
    for (const char *name : {"osprey", "osprey.zph"}) {
        const std::string file = std::string(name) == "osprey" ? "a" : "b";
        TRun r = Run({.args = {"encrypt", "--password-file", "-", "--driver", name, "--wipe-method", "delete", file},
                      .workDir = work,
                      .stdinText = password + "\n"});
        EXPECT_EQ(r.status, 0) << name << "\n" << r.out << r.err;
        TRun info = Run({"info", work + "/" + file + ".vta"});
        EXPECT_NE(info.out.find("block size 16, IV size 16"), std::string::npos) << name << "\n" << info.out;
    }
}

// A bare name that no installed driver answers to is said to be one, with the names that are installed, before a
// password is asked for; the file stays as it was.
TEST_F(CliConventions, ADriverNameNotInstalledNamesTheInstalledOnes) {
    Settings({"kestrel.zph"});
    Write(t / "f", "plain");
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"encrypt", "--driver", "nosuch", "--password-file", "-", t / "f"},
                                               {"verify", "--driver=nosuch", "--password-file", "-", t / "f"}}) {
        TRun r = Run(args, password + "\n");
        EXPECT_EQ(r.status, 2) << args[0] << "\n" << r.err;
        EXPECT_NE(r.err.find("vltra-cli: no driver named \"nosuch\" is installed (installed: "), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("kestrel"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("kestrel.zph"), std::string::npos) << "names as --driver takes them: " << r.err;
        EXPECT_EQ(r.err.find("Error loading driver"), std::string::npos) << r.err;
    }
    EXPECT_EQ(Read(t / "f"), "plain");
    EXPECT_FALSE(Exists(t / "f.vta"));
}

// A file written with osprey is decrypted with heron chosen: heron passes the key check but does not read it, and
// the list's osprey does. A wrong password tries no driver: the counting library listed second is loaded no more
// often than reading the settings loads it.
TEST_F(CliConventions, DecryptionFindsTheDriverAfterTheKeyCheck) {
    ASSERT_TRUE(HaveDrivers()) << "the OpenSSL drivers are built with the tests";
    const std::string marker = t / "loads";
    auto loads = [&] {
        std::string text = Read(marker);
        fs::remove(marker);
        return std::count(text.begin(), text.end(), '\n');
    };
    Settings({"heron.zph", VLTRA_COUNTED, "kestrel.zph", "osprey.zph"});
    const std::string content = Noise(70000, 3);
    Write(t / "f", content);
    Encrypt(t / "f", "osprey", {"--compress"});
    // A decryption that reaches no key check: what loading the settings and the chosen driver costs.
    Write(t / "plain", "plain");
    TRun baseline = Run({.args = {"decrypt", "--password-env", "PW", t / "plain"},
                         .env = {{"PW", "wrong"}, {"VLTRA_COUNTED_MARKER", marker}}});
    ASSERT_EQ(baseline.status, 1) << baseline.err;
    const auto settingsLoads = loads();

    TRun wrong = Run({.args = {"decrypt", "--password-env", "PW", "--verbose", t / "f.vta"},
                      .env = {{"PW", "wrong"}, {"VLTRA_COUNTED_MARKER", marker}}});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("wrong password, keydisk or ZEPH driver"), std::string::npos) << wrong.err;
    EXPECT_EQ(loads(), settingsLoads) << "a driver was tried on a wrong password";
    EXPECT_TRUE(Exists(t / "f.vta"));

    TRun right = Run({.args = {"decrypt", "--password-file", "-", "--verbose", t / "f.vta"},
                      .env = {{"VLTRA_COUNTED_MARKER", marker}},
                      .stdinText = password + "\n"});
    EXPECT_EQ(right.status, 0) << right.out << right.err;
    EXPECT_EQ(Read(t / "f"), content);
    EXPECT_NE(right.out.find("read with the driver osprey.zph"), std::string::npos) << right.out;
    EXPECT_EQ(loads(), settingsLoads + 1) << "the listed drivers are tried in order";

    // The chosen driver reads its own files: nothing else is tried, the line names no other driver.
    Encrypt(t / "f", "heron");
    TRun own = Run({.args = {"decrypt", "--password-file", "-", "--verbose", t / "f.vta"},
                    .env = {{"VLTRA_COUNTED_MARKER", marker}},
                    .stdinText = password + "\n"});
    EXPECT_EQ(own.status, 0) << own.out << own.err;
    EXPECT_EQ(own.out.find("read with the driver"), std::string::npos) << own.out;
    EXPECT_EQ(loads(), settingsLoads);
}

// verify reads to nowhere and names what it found; cat writes the data to standard output; both fail on a truncated
// or damaged file, and verify writes nothing.
TEST_F(CliConventions, VerifyAndCatOnGoodTruncatedAndDamagedFiles) {
    Settings({"kestrel.zph"});
    const std::string content = Noise(5000, 7);
    Write(t / "good", content);
    Encrypt(t / "good", "kestrel");
    std::string sealed = Read(t / "good.vta");
    Write(t / "cut.vta", sealed.substr(0, sealed.size() - 100));
    std::string damaged = sealed;
    damaged[35 + 8 + 2000] ^= 0x01; // a data block: its plain bytes change, the header stays readable
    Write(t / "damaged.vta", damaged);
    fs::create_directories(t / "empty");

    struct TCase {
        const char *file;
        int status;
        const char *text; // on standard output for 0, on standard error otherwise
    } cases[] = {
        {"good.vta", 0, "good.vta: ok (good, 5,000 bytes, "},
        {"cut.vta", 1, "file truncated"},
        {"damaged.vta", 1, "file was changed after encryption"},
    };
    for (const TCase &c : cases) {
        TRun r = Run({"verify", "--password-file", "-", t / c.file}, password + "\n");
        EXPECT_EQ(r.status, c.status) << c.file << "\n" << r.out << r.err;
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.text), std::string::npos) << c.file << "\n" << r.out << r.err;
    }
    TRun all = Run({"verify", "--password-file", "-", t / "good.vta", t / "damaged.vta"}, password + "\n");
    EXPECT_EQ(all.status, 1);
    EXPECT_NE(all.out.find("not compressed, driver kestrel.zph"), std::string::npos) << all.out;
    EXPECT_EQ(fs::directory_iterator(t / "empty"), fs::directory_iterator());
    EXPECT_FALSE(Exists(t / "good")) << "verify wrote a file";

    // cat piped into sha256sum gives the sum of the original.
    Write(t / "pwfile", password + "\n");
    auto sum = [&](const std::string &command) {
        std::string out;
        FILE *p = popen(command.c_str(), "r");
        char buf[256];
        while (p && fgets(buf, sizeof buf, p))
            out += buf;
        if (p) pclose(p);
        return out.substr(0, 64);
    };
    Write(t / "original", content);
    EXPECT_EQ(sum(Cli + " --settings " + settings + " cat --password-file " + t / "pwfile" + " " + t / "good.vta" +
                  " | sha256sum"),
              sum("sha256sum " + t / "original"));
    TRun bad = Run({"cat", "--password-file", "-", t / "damaged.vta"}, password + "\n");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("file was changed after encryption"), std::string::npos) << bad.err;

    TRun info = Run({"info", "--password-file", "-", t / "good.vta", t / "original"}, password + "\n");
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("good.vta: encrypted, header version 1.01"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("; ok (good, 5,000 bytes"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("original: not encrypted"), std::string::npos) << info.out;
}

// Help per command shows that command's options only; --version names the three versions.
TEST_F(CliConventions, VersionAndHelpPerCommand) {
    TRun version = RunRaw({.args = {"--version"}});
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("vltra-cli 1."), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("crypt-file engine 5.1.1"), std::string::npos) << version.out;
    EXPECT_NE(version.out.find("crypt-file header 1.01"), std::string::npos) << version.out;
    EXPECT_EQ(RunRaw({.args = {"-V"}}).out, version.out);

    struct TCase {
        const char *command;
        const char *has;
        const char *hasNot;
    } cases[] = {
        {"encrypt", "--compress", "--ignore-crc"},    {"decrypt", "--ignore-crc", "--compress"},
        {"wipe", "--wipe-method", "--password-file"}, {"cat", "--force", "--log-all"},
        {"verify", "--password-env", "--target"},     {"run-job", "--password-fd", "--driver"},
    };
    for (const TCase &c : cases) {
        TRun r = RunRaw({.args = {c.command, "--help"}});
        EXPECT_EQ(r.status, 0) << c.command;
        EXPECT_EQ(r.out.rfind(std::string("usage: vltra-cli [--settings FILE] ") + c.command, 0), 0u) << r.out;
        EXPECT_NE(r.out.find(c.has), std::string::npos) << c.command;
        EXPECT_EQ(r.out.find(c.hasNot), std::string::npos) << c.command;
    }
}

// A usage error is one line on standard error and where the help is, never the whole help.
TEST_F(CliConventions, AUsageErrorIsOneLineAndWhereTheHelpIs) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } rows[] = {
        {{"encrypt", "--bogus", "x"}, "vltra-cli: unknown option --bogus\nTry 'vltra-cli encrypt --help'.\n"},
        {{"wipe", "--wipe-method=twice", "x"},
         "vltra-cli: unknown wipe method \"twice\" (delete, simple, dod or sfs)\nTry 'vltra-cli wipe --help'.\n"},
        {{"verify", "-qv", "x"},
         "vltra-cli: --quiet and --verbose exclude each other\nTry 'vltra-cli verify --help'.\n"},
        {{"frobnicate"}, "vltra-cli: unknown command \"frobnicate\"\nTry 'vltra-cli --help'.\n"},
        {{}, "vltra-cli: no command\nTry 'vltra-cli --help'.\n"},
        {{"file-types", "frob"}, "vltra-cli: file-types needs install or remove\nTry 'vltra-cli file-types --help'.\n"},
    };
    for (const auto &row : rows) {
        TRun r = RunRaw({.args = row.args});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.err, row.err);
        EXPECT_EQ(r.out, "");
    }
}

// Exit statuses: 0 only when every file named was processed; a missing path is named.
TEST_F(CliConventions, ExitStatusesOfTheNamedFiles) {
    Settings({"kestrel.zph"});
    Write(t / "a", "a");
    Write(t / "b", "b");
    Encrypt(t / "b", "kestrel");
    struct TCase {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::string err; // a text standard error must hold
    } cases[] = {
        {"all done", {"encrypt", "--password-file", "-", "--wipe-method", "delete", t / "a"}, 0, ""},
        {"already encrypted", {"encrypt", "--password-file", "-", t / "b.vta"}, 1, "1 of 1 file not encrypted"},
        {"one missing",
         {"decrypt", "--password-file", "-", t / "a.vta", t / "nothing"},
         1,
         t / "nothing: no such file or folder"},
        {"only missing", {"wipe", t / "nothing"}, 2, t / "nothing: no such file or folder"},
        {"not encrypted", {"decrypt", "--password-file", "-", t / "a"}, 1, "not decrypted (1 not encrypted)"},
        {"usage", {"verify"}, 2, "no path given"},
        {"quiet and verbose", {"verify", "-q", "-v", t / "a"}, 2, "exclude each other"},
    };
    for (const TCase &c : cases) {
        TRun r = Run(c.args, password + "\n");
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.out << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\n" << r.err;
    }
    // --quiet leaves standard output empty when all went well.
    Write(t / "c", "c");
    TRun quiet =
        Run({"encrypt", "--quiet", "--password-file", "-", "--wipe-method", "delete", t / "c"}, password + "\n");
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
}
