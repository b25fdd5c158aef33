// The programs installed with cmake --install under a prefix the build was not configured for: they find their
// drivers and guide from their own place, keep their settings in the user's configuration folder, answer --help
// and --version without a display, and no program carries the configure-time prefix.
#include "cli/clitest.h"

#include <fstream>
#include <iterator>

using namespace clitest;

namespace {

std::string Quote(const std::string &s) {
    return "'" + s + "'";
}

std::vector<std::string> Entries(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(InstalledPrograms, WorkUnderAnyPrefix) {
    TTemp t;
    const std::string prefix = t / "opt/my vaultara";
    const std::string log = t / "install.log";
    ASSERT_EQ(std::system(("cmake --install " + Quote(VLTRA_BUILD_DIR) + " --prefix " + Quote(prefix) + " >" +
                           Quote(log) + " 2>&1")
                              .c_str()),
              0)
        << Read(log);
    const std::string home = t / "home";
    fs::create_directories(home);
    const std::map<std::string, std::string> env = {{"HOME", home}, {"XDG_CONFIG_HOME", ""}};
    const std::string cli = prefix + "/bin/vltra-cli";

    TRun drivers = clitest::Run(
        {.args = {"test-drivers"}, .program = cli, .env = env, .outFile = t / "out", .errFile = t / "err"});
    EXPECT_EQ(drivers.status, 0) << drivers.out << drivers.err;
    EXPECT_EQ(drivers.out, "heron.zph: AES-256/CBC ZEPH Driver: selftest succeeded\n"
                           "osprey.zph: Camellia-256/CBC ZEPH Driver: selftest succeeded\n"
                           "plover.zph: ARIA-256/CBC ZEPH Driver: selftest succeeded\n"
                           "merlin.zph: ChaCha20 ZEPH Driver: selftest succeeded\n"
                           "kestrel.zph: triple-DES/CBC Extended ZEPH Driver 2.1: selftest succeeded\n"
                           "avocet.zph: AES-256/CTR ZEPH Driver: selftest succeeded\n");

    Write(t / "doc.txt", "installed anywhere\n");
    auto withPassword = env;
    withPassword["PW"] = "secret";
    TRun enc = clitest::Run({.args = {"encrypt", "--password-env", "PW", "--wipe-method", "delete", t / "doc.txt"},
                             .program = cli,
                             .env = withPassword,
                             .outFile = t / "out"});
    EXPECT_EQ(enc.status, 0) << enc.out;
    TRun dec = clitest::Run({.args = {"decrypt", "--password-env", "PW", t / "doc.txt.vta"},
                             .program = cli,
                             .env = withPassword,
                             .outFile = t / "out"});
    EXPECT_EQ(dec.status, 0) << dec.out;
    EXPECT_EQ(Read(t / "doc.txt"), "installed anywhere\n");

    // The run journals live in the settings' folder, the user's: slack clearing works there and leaves none behind.
    Write(t / "slack.bin", Noise(1000, 7));
    TRun slack = clitest::Run({.args = {"deslack", t / "slack.bin"}, .program = cli, .env = env, .outFile = t / "out"});
    EXPECT_EQ(slack.status, 0) << slack.out;
    EXPECT_EQ(Entries(home + "/.config/vltra"), std::vector<std::string>{});

    // Nothing lands beside the programs; the settings' folder is the user's.
    std::vector<std::string> programs = {"vltra-cli"};
    if (VLTRA_GUI_BUILT) programs = {"vltra", "vltra-cli"};
    EXPECT_EQ(Entries(prefix + "/bin"), programs);
    EXPECT_TRUE(fs::is_directory(home + "/.config/vltra"));

    if (VLTRA_GUI_BUILT) {
        EXPECT_TRUE(fs::exists(prefix + "/share/vltra/docs/index.html"));
        // Help and version need no display; an unknown option is one line and status 2.
        const std::vector<std::string> headless = {
            "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", prefix + "/bin/vltra"};
        auto args = headless;
        args.push_back("--version");
        TRun version = clitest::Run({.args = args, .program = "/usr/bin/env", .env = env, .outFile = t / "out"});
        EXPECT_EQ(version.status, 0) << version.out;
        EXPECT_EQ(version.out.rfind("vltra " VLTRA_VERSION "\n", 0), 0u) << version.out;
        args = headless;
        args.push_back("--help");
        TRun help = clitest::Run({.args = args, .program = "/usr/bin/env", .env = env, .outFile = t / "out"});
        EXPECT_EQ(help.status, 0);
        EXPECT_NE(help.out.find("--encrypt"), std::string::npos) << help.out;
        // The window library's own options stay its own: they are neither objects nor refused.
        args = headless;
        args.insert(args.end(), {"-platform", "offscreen", "--version"});
        TRun library = clitest::Run(
            {.args = args, .program = "/usr/bin/env", .env = env, .outFile = t / "out", .errFile = t / "err"});
        EXPECT_EQ(library.status, 0) << library.out;
        EXPECT_EQ(library.out.rfind("vltra " VLTRA_VERSION "\n", 0), 0u) << library.out;
        args = headless;
        args.push_back("--frobnicate");
        TRun bad = clitest::Run(
            {.args = args, .program = "/usr/bin/env", .env = env, .outFile = t / "out", .errFile = t / "err"});
        EXPECT_EQ(bad.status, 2);
        EXPECT_EQ(bad.out, "");
        EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
        EXPECT_EQ(bad.err.rfind("vltra: unknown option \"--frobnicate\"", 0), 0u) << bad.err;
    }
}

// The configure-time prefix (by default /usr/local) is in no program, library or driver: every folder the programs
// use is found from their own place.
TEST(InstalledPrograms, NoProgramHoldsTheInstallPrefix) {
    int checked = 0;
    for (const auto &e : fs::directory_iterator(VLTRA_BIN_DIR)) {
        const std::string name = e.path().filename().string();
        const bool ours = name == "vltra" || name == "vltra-cli" || name.rfind("libcryptfile.so", 0) == 0 ||
                          e.path().extension() == ".zph";
        if (!ours || !e.is_regular_file()) continue;
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find("/usr/local"), std::string::npos) << e.path();
        ++checked;
    }
    EXPECT_GE(checked, 7); // vltra-cli, the library and the six drivers at least
}

} // namespace
