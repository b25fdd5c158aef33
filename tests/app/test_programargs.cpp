// The window program's command line: switches, "--" and the objects.
#include <gtest/gtest.h>

#include "app/programargs.h"

namespace {

TEST(ProgramArgs, SwitchesAndObjects) {
    using V = std::vector<std::string>;
    const struct {
        V args;
        TProgramStart start;
        int decision;
        V objects;
    } cases[] = {
        {{}, TProgramStart::Window, -1, {}},
        {{"a.vta", "dir"}, TProgramStart::Window, -1, {"a.vta", "dir"}},
        {{"--encrypt", "--", "-x", "--help", "a"}, TProgramStart::Window, 0, {"-x", "--help", "a"}},
        {{"--decrypt", "a.vta"}, TProgramStart::Window, 1, {"a.vta"}},
        {{"x", "--wipe", "--wipe", "y"}, TProgramStart::Window, 2, {"x", "y"}},
        {{"--wipe", "--"}, TProgramStart::Window, 2, {}},
        {{"-", "--", "--"}, TProgramStart::Window, -1, {"-", "--"}}, // "-" is a name; only the first "--" ends
        {{"--help", "--bogus"}, TProgramStart::Help, -1, {}},
        {{"a", "-V"}, TProgramStart::Version, -1, {"a"}},
        {{"--version"}, TProgramStart::Version, -1, {}},
        {{"-h"}, TProgramStart::Help, -1, {}},
        {{"--bogus", "--help"}, TProgramStart::UsageError, -1, {}},
        {{"-x.txt"}, TProgramStart::UsageError, -1, {}},
        {{"--encrypt", "--wipe", "a"}, TProgramStart::UsageError, 0, {}},
    };
    for (const auto &c : cases) {
        std::string joined;
        for (const auto &a : c.args)
            joined += a + " ";
        const TProgramArgs p = ParseProgramArgs(c.args);
        EXPECT_EQ(p.Start, c.start) << joined;
        EXPECT_EQ(p.Decision, c.decision) << joined;
        EXPECT_EQ(p.Objects, c.objects) << joined;
        // A usage error is one line that names the argument.
        EXPECT_EQ(p.Error.empty(), c.start != TProgramStart::UsageError) << joined;
        EXPECT_EQ(p.Error.find('\n'), std::string::npos) << joined;
        EXPECT_EQ(p.Offending.empty(), c.start != TProgramStart::UsageError) << joined;
    }
    EXPECT_NE(ParseProgramArgs({"-x.txt"}).Error.find("\"-x.txt\""), std::string::npos);
    EXPECT_NE(ProgramUsage().find("--encrypt"), std::string::npos);
}

} // namespace
