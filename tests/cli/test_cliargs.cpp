// The command line of vltra-cli: what each option sets, and what is refused.
#include <gtest/gtest.h>

#include "cli/cliargs.h"

namespace {

// A refused line does not stop the test here: the failure is recorded with the parser's message
// and out is returned as far as it was filled, so later checks on it may fail as well.
TCliArgs Parse(std::vector<std::string> args) {
    TCliArgs out;
    std::string error;
    EXPECT_TRUE(ParseCliArgs(args, out, error)) << error;
    return out;
}

} // namespace

TEST(CliArgs, OptionsOfTheWorkCommands) {
    // Values follow their options as separate words, except for --rename, whose name is attached
    // with "=" because a bare --rename is complete in itself. The closing "--" ends the options.
    TCliArgs a = Parse({"--settings",
                        "s.ini",
                        "encrypt",
                        "--password-file",
                        "pw",
                        "--driver",
                        "k.zph",
                        "--target",
                        "out",
                        "--compress",
                        "--wipe-method",
                        "dod",
                        "--remove-source",
                        "--store-paths",
                        "--rename=DOC.BIN",
                        "--no-extension",
                        "--write-protect",
                        "--overwrite",
                        "--log-all",
                        "--exclude",
                        "rhsa",
                        "--save-job",
                        "j.vtj",
                        "--report",
                        "r.txt",
                        "--yes",
                        "x",
                        "--",
                        "-y"});
    EXPECT_EQ(a.Command, TCliCommand::Encrypt);
    EXPECT_EQ(a.SettingsFile, "s.ini");
    EXPECT_EQ(a.PasswordFile, "pw");
    EXPECT_EQ(a.Driver, "k.zph");
    EXPECT_EQ(a.Target, "out");
    // Compared with true rather than just tested: an optional that was never set is unequal to
    // true, so this checks both that the option was seen and what it holds.
    EXPECT_EQ(a.Compress, true);
    // The method's word is kept as a number: dod gives 2 here and sfs gives 3 below.
    EXPECT_EQ(a.WipeMethod, 2);
    EXPECT_TRUE(a.RemoveSource && a.StorePaths && a.Rename && a.NoExtension && a.WriteProtect && a.Overwrite &&
                a.LogAll && a.Yes);
    // RandomRename has three states: false when a name is given, true for --rename=random, and
    // unset for a bare --rename, where only Rename is set.
    EXPECT_EQ(a.RandomRename, false);
    // The value is split at the dot, so DOC.BIN gives DOC and BIN. A value without a dot, such as
    // NOEXT, is refused.
    EXPECT_EQ(a.RenameName, "DOC");
    EXPECT_EQ(a.RenameExt, "BIN");
    // The letters add up to one mask: the four of "rhsa" give four bits, 0x20 + 0x04 + 0x02 + 0x01
    // = 0x27.
    EXPECT_EQ(a.Exclude, 0x27);
    EXPECT_EQ(a.SaveJob, "j.vtj");
    EXPECT_EQ(a.Report, "r.txt");
    // After "--" the word "-y" is a path and not a switch; Yes was set by --yes earlier in the
    // line.
    EXPECT_EQ(a.Paths, (std::vector<std::string>{"x", "-y"}));

    // Parse starts from a new TCliArgs, so nothing of the long line above is left in a.
    a = Parse({"decrypt", "--key-file", "k", "--restore-paths", "--ignore-crc", "f"});
    EXPECT_EQ(a.Command, TCliCommand::Decrypt);
    EXPECT_TRUE(a.RestorePaths && a.IgnoreCrc);
    EXPECT_FALSE(a.Compress.has_value()) << "not given: from the settings";
    EXPECT_FALSE(a.WipeMethod.has_value());

    a = Parse({"encrypt", "--rename", "f"});
    EXPECT_TRUE(a.Rename);
    EXPECT_FALSE(a.RandomRename.has_value());
    EXPECT_EQ(Parse({"encrypt", "--rename=random", "f"}).RandomRename, true);
    EXPECT_EQ(Parse({"wipe", "--wipe-method", "sfs", "f"}).WipeMethod, 3);
    // An empty list of letters is a value of its own: Exclude is set to 0, which differs from an
    // Exclude that was not given.
    EXPECT_EQ(Parse({"deslack", "--exclude", "", "f"}).Exclude, 0);
    EXPECT_EQ(Parse({"run-job", "--password-file", "p", "j.vtj"}).Command, TCliCommand::RunJob);
    EXPECT_EQ(Parse({"test-drivers"}).Command, TCliCommand::TestDrivers);
    EXPECT_EQ(Parse({"info", "a", "b"}).Paths.size(), 2u);
    // Help needs no command, while a line with no words at all is refused.
    EXPECT_TRUE(Parse({"--help"}).Help);
}

// Help after a command is that command's; --version and the output switches go anywhere.
TEST(CliArgs, HelpVersionAndOutputSwitches) {
    TCliArgs a = Parse({"verify", "--help"});
    EXPECT_TRUE(a.Help);
    EXPECT_EQ(a.Command, TCliCommand::Verify);
    EXPECT_EQ(CliUsage(a.Command).find("--compress"), std::string::npos);
    EXPECT_NE(CliUsage().find("file-types install|remove"), std::string::npos);
    EXPECT_TRUE(Parse({"--version"}).Version);
    EXPECT_TRUE(Parse({"-V"}).Version);
    TCliArgs q = Parse({"-q", "cat", "--password-fd", "0", "--force", "f.vta"});
    EXPECT_TRUE(q.Quiet && q.Force);
    // Descriptor 0 is a valid value, given as text and kept as a number. Text with anything after
    // the digits, such as "3x", is refused.
    EXPECT_EQ(q.PasswordFd, 0);
    // The "-" is taken as the value of --password-file, not as a switch or a path.
    EXPECT_TRUE(Parse({"decrypt", "--verbose", "--password-file", "-", "x"}).Verbose);
}

// file-types takes its own arguments as they are; the global options stand before it as before any command.
TEST(CliArgs, FileTypesAfterTheGlobalOptions) {
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{"file-types", "install"},
                                               {"--settings", "s.ini", "file-types", "install"},
                                               {"-q", "file-types", "install"}}) {
        const TCliArgs a = Parse(args);
        // The three lines have 2, 4 and 3 words, so the size alone tells which of them failed.
        EXPECT_EQ(a.Command, TCliCommand::FileTypes) << args.size();
        EXPECT_EQ(a.Paths, std::vector<std::string>{"install"}) << args.size();
    }
    // Once file-types is the command, the words after it are no longer read as options: even
    // --help lands in Paths.
    EXPECT_EQ(Parse({"file-types", "--help"}).Paths, std::vector<std::string>{"--help"});
    EXPECT_FALSE(Parse({"file-types", "--help"}).Help); // its own help, not the general one
    EXPECT_EQ(Parse({"encrypt", "file-types"}).Paths, std::vector<std::string>{"file-types"}); // a file of that name
}

TEST(CliArgs, RefusedCommandLines) {
    // Two rows combine password sources, a file with a key file and an environment variable with a
    // file. Each of these options is accepted alone; the pair is what gets refused.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate", "x"},
        {"encrypt"},                                // no path
        {"encrypt", "--password-file"},             // no value
        {"encrypt", "--bogus", "x"},                // unknown option
        {"--compress", "encrypt", "x"},             // option before the command
        {"encrypt", "--settings", "s", "x"},        // --settings after the command
        {"encrypt", "--wipe-method", "twice", "x"}, // unknown method
        {"encrypt", "--exclude", "rq", "x"},        // unknown letter
        {"encrypt", "--rename=NOEXT", "x"},         // NAME.EXT wanted
        {"encrypt", "--password-file", "p", "--key-file", "k", "x"},
        {"decrypt", "--compress", "x"},     // encryption only
        {"wipe", "--driver", "k.zph", "x"}, // no driver for wiping
        {"clear-free-space", "a", "b"},     // one folder
        {"run-job"},                        // one job file
        {"test-drivers", "x"},
        {"decrypt", "--password-fd", "3x", "x"}, // a descriptor number
        {"decrypt", "--password-env", "PW", "--password-file", "-", "x"},
        {"cat", "a.vta", "b.vta"},             // one file
        {"decrypt", "--force", "x"},           // cat only
        {"wipe", "--password-env", "PW", "x"}, // no password for wiping
    };
    for (const auto &args : bad) {
        TCliArgs out;
        // Made anew for each row, so that a message left by an earlier row cannot pass for this
        // one's.
        std::string error;
        std::string joined;
        for (const auto &a : args)
            joined += a + " ";
        EXPECT_FALSE(ParseCliArgs(args, out, error)) << joined;
        EXPECT_FALSE(error.empty()) << joined;
    }
}

namespace {

// What a command line says, as one text to compare.
std::string Said(const std::vector<std::string> &args) {
    TCliArgs a;
    std::string error;
    // The prefix marks a refusal, so the tests below can tell it from a parsed line and compare
    // the message after it.
    if (!ParseCliArgs(args, a, error)) return "refused: " + error;
    // Options not given show as "-" or -1, which keeps an empty target or a mask of 0 apart from
    // none. Only fields joined here are compared: Compress or StorePaths, for example, are not, so
    // a row that relies on such a field needs it added.
    std::string s = std::string(CliCommandName(a.Command)) + "|" + a.SettingsFile + "|" + a.PasswordFile + "|" +
                    std::to_string(a.PasswordFd) + "|" + a.PasswordEnv + "|" + a.KeyFile + "|" + a.Driver + "|" +
                    a.Target.value_or("-") + "|" + std::to_string(a.WipeMethod.value_or(-1)) + "|" +
                    std::to_string(a.Exclude.value_or(-1)) + "|" + a.SaveJob + "|" + a.Report + "|" +
                    (a.RandomRename ? (*a.RandomRename ? "random" : a.RenameName + "." + a.RenameExt) : "-") + "|";
    // One digit for each switch, in this order: -q with -V gives 1000100. Rename is among them
    // because a bare --rename shows "-" above, just as no --rename does.
    for (bool b : {a.Quiet, a.Verbose, a.Yes, a.Help, a.Version, a.Force, a.Rename})
        s += b ? "1" : "0";
    for (const std::string &p : a.Paths)
        s += "|" + p;
    return s;
}

} // namespace

// Every option with a value takes it after "=" as well, and single-letter switches bundle: each such line says
// exactly what its spelled-out form says.
TEST(CliArgs, GnuFormsSayWhatTheLongFormsSay) {
    // The left side is the short or "=" form, the right side the spelled-out one. An empty value
    // after "=" counts as given, and a value may itself start with "-".
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> rows = {
        {{"--settings=s.ini", "encrypt", "x"}, {"--settings", "s.ini", "encrypt", "x"}},
        {{"encrypt", "--wipe-method=dod", "--target=out dir", "--password-file=-", "--driver=k.zph", "--exclude=rh",
          "--save-job=j.vtj", "--report=r.txt", "--rename=DOC.BIN", "x"},
         {"encrypt", "--wipe-method", "dod", "--target", "out dir", "--password-file", "-", "--driver", "k.zph",
          "--exclude", "rh", "--save-job", "j.vtj", "--report", "r.txt", "--rename=DOC.BIN", "x"}},
        {{"decrypt", "--password-fd=3", "x"}, {"decrypt", "--password-fd", "3", "x"}},
        {{"verify", "--password-env=A=B", "x"}, {"verify", "--password-env", "A=B", "x"}}, // the first "=" splits
        {{"encrypt", "--target=", "x"}, {"encrypt", "--target", "", "x"}},
        {{"-qV"}, {"-q", "-V"}},
        {{"cat", "-qh"}, {"cat", "-q", "-h"}},
        {{"-q", "verify", "--key-file=-k", "x"}, {"-q", "verify", "--key-file", "-k", "x"}},
    };
    for (const auto &[gnu, spelled] : rows) {
        EXPECT_EQ(Said(gnu), Said(spelled)) << gnu.front() << " " << gnu.back();
        // Two lines refused with the same message would also compare equal, so this makes sure
        // that the line was accepted. Searching backwards from position 0 matches only at the
        // start of the text.
        EXPECT_EQ(Said(gnu).rfind("refused", 0), std::string::npos) << Said(gnu);
    }
}

// A refused line says in one message what is wrong with it.
TEST(CliArgs, WhatARefusedLineSays) {
    // The messages name the option without its value, and in a bundle only the letter at fault:
    // -qx complains of -x. An option known to another command gets a different message from an
    // unknown one.
    const std::vector<std::pair<std::vector<std::string>, std::string>> rows = {
        {{"encrypt", "--yes=1", "x"}, "--yes takes no value"},
        {{"encrypt", "-qx", "x"}, "unknown option -x"},
        {{"encrypt", "--bogus=1", "x"}, "unknown option --bogus"},
        {{"decrypt", "--compress", "x"}, "option --compress does not apply to this command"},
        {{"--compress", "encrypt", "x"}, "option --compress before the command"},
        {{"encrypt", "--settings=s", "x"}, "--settings goes before the command"},
        {{"encrypt", "-qv", "x"}, "--quiet and --verbose exclude each other"},
        {{"encrypt", "--wipe-method=twice", "x"}, "unknown wipe method \"twice\" (delete, simple, dod or sfs)"},
        {{"encrypt", "--target"}, "--target needs a value"},
    };
    // The second word labels a failing row, so each row needs at least two words.
    for (const auto &[args, message] : rows)
        EXPECT_EQ(Said(args), "refused: " + message) << args[1];
}
