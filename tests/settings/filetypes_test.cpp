// The desktop's file-type association against the real XDG tools, in a temporary data and configuration home.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sys/stat.h>

#include "settings/filetypes.h"
#include "settings/testsupport.h"

namespace fs = std::filesystem;

namespace {

// Output of a shell command (its standard output, trailing line break removed).
std::string Shell(const std::string &command, int *status = nullptr) {
    // An array-free use of popen: the command runs through the system shell, so redirections and
    // several words work, while paths put into it are not quoted and must hold no blanks.
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    // Without a pipe the caller's status keeps the value it had, which is why callers start it at
    // -1 and not at 0.
    if (!p) return out;
    std::array<char, 4096> buffer;
    size_t got;
    // Appending by count keeps zero bytes in the output; a count of 0 means end of data or a read
    // error, and either ends the loop.
    while ((got = fread(buffer.data(), 1, buffer.size(), p)) > 0)
        out.append(buffer.data(), got);
    // pclose waits for the command and returns its wait status, not its exit code: 0 still means
    // success, but any other code has to be taken out with WEXITSTATUS.
    const int rc = pclose(p);
    if (status) *status = rc;
    // Several line breaks at the end go, not just one, as with the shell's own command
    // substitution.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// "command -v" prints where a tool was found and nothing when it is missing, so empty output is
// the answer no.
bool Have(const char *tool) {
    return !Shell(std::string("command -v ") + tool).empty();
}

// Every file below folder with its content.
std::map<std::string, std::string> Tree(const std::string &folder) {
    std::map<std::string, std::string> tree;
    // Folders get a marker in place of content, so a folder added or left behind also makes two
    // trees differ. The map sorts by path, which makes the comparison independent of the order in
    // which the disk lists entries.
    for (const auto &e : fs::recursive_directory_iterator(folder))
        tree[e.path().string()] = e.is_regular_file() ? ReadWholeFile(e.path().string()) : "<folder>";
    return tree;
}

// Gives a test its own XDG home. The tools started by Shell inherit this process's environment, so
// the variables set here steer them to the same folders that Places hands to the functions under
// test.
struct TXdgHome {
    TTempFolder Home;
    TFileTypePlaces Places;
    TXdgHome() {
        // The two folders are named but not created, so a test can check that a refused
        // installation did not create them.
        Places = {Home / "data", Home / "config"};
        setenv("XDG_DATA_HOME", Places.DataHome.c_str(), 1);
        setenv("XDG_CONFIG_HOME", Places.ConfigHome.c_str(), 1);
        // With these two unset, neither a desktop-specific list nor extra data folders of the
        // session running the tests can change what xdg-mime answers.
        unsetenv("XDG_CURRENT_DESKTOP");
        unsetenv("XDG_DATA_DIRS");
        WriteWholeFile(Home / "x.vta", "not really encrypted");
        WriteWholeFile(Home / "y.vtj", "[VTAJOB_HEADER]\n");
    }
    // The variables must not outlive the temporary folder they point to, or later commands of this
    // process would look there.
    ~TXdgHome() {
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }
    // The tool's complaints are dropped, so a query without an answer is an empty string.
    std::string Query(const std::string &what) const { return Shell("xdg-mime query " + what + " 2>/dev/null"); }
    // Nothing under the home names our types or our entry, by file name or content.
    std::vector<std::string> Ours(const std::string &except = "") const {
        // Collects what an installation left behind; an empty result is the pass. The argument
        // names one file that may mention the program, such as a list holding a user's own line
        // for the job type.
        std::vector<std::string> found;
        for (const auto &[path, content] : Tree(Home.Path())) {
            if (path == Home / "x.vta" || path == Home / "y.vtj" || path == except) continue;
            const std::string below = path.substr(Home.Path().size()); // the temporary folder's name has it too
            if (below.find("vltra") != std::string::npos || content.find("vltra") != std::string::npos)
                found.push_back(path);
        }
        return found;
    }
};

} // namespace

// Two layers of escaping meet in an Exec line. Inside the double quotes a backslash goes before ",
// `, $ and \, and then the desktop file's string rule doubles each backslash. So a"b becomes a\"b
// and then a\\"b, and one backslash ends up as four. A percent sign is doubled because a single
// one starts a field code.
TEST(FileTypes, ExecArgumentQuoting) {
    const struct {
        const char *path;
        bool ok;
        const char *quoted;
    } cases[] = {
        {"/usr/bin/vltra", true, "\"/usr/bin/vltra\""},
        {"/opt/my apps/vltra", true, "\"/opt/my apps/vltra\""},
        {"/opt/a\"b/vltra", true, "\"/opt/a\\\\\"b/vltra\""},
        {"/opt/$HOME`x`/vltra", true, "\"/opt/\\\\$HOME\\\\`x\\\\`/vltra\""},
        {"/opt/back\\slash/vltra", true, "\"/opt/back\\\\\\\\slash/vltra\""},
        {"/opt/100%/vltra", true, "\"/opt/100%%/vltra\""},
        {"/opt/caf\xc3\xa9/vltra", true, "\"/opt/caf\xc3\xa9/vltra\""},
        {"/opt/line\nbreak/vltra", false, ""},
        {"/opt/tab\t/vltra", false, ""},
        {"/opt/bad\xff/vltra", false, ""},
    };
    for (const auto &c : cases) {
        std::string quoted;
        EXPECT_EQ(QuoteExecArgument(c.path, quoted), c.ok) << c.path;
        // A refused path must also leave the result empty: control characters and bytes that are
        // not UTF-8 are refused, while valid UTF-8 passes unchanged.
        EXPECT_EQ(quoted, c.quoted) << c.path;
    }
}

TEST(FileTypes, InstallAndRemoveWithTheRealTools) {
    if (!VLTRA_GUI_BUILT) GTEST_SKIP() << "built without the window program the files name";
    for (const char *tool : {"xdg-mime", "update-mime-database", "update-desktop-database", "desktop-file-validate"})
        if (!Have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";
    TXdgHome xdg;
    // The user's own lines and another program's default for one of our types stay.
    fs::create_directories(xdg.Places.ConfigHome);
    // The job type starts with another program as its default and the encrypted type with none, so
    // installing has to extend one line and add another.
    WriteWholeFile(xdg.Places.ConfigHome + "/mimeapps.list",
                   "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
                   "image/png=eog.desktop;\napplication/x-vltra-job=other.desktop;\n");
    const TFileTypeOutcome first = InstallFileTypes(VLTRA_BIN_DIR, xdg.Places);
    ASSERT_TRUE(first.Ok) << first.Error;
    // The five match the desktop entry, the MIME package and the three icons checked or named
    // below; mimeapps.list is edited, not counted here.
    EXPECT_EQ(first.Files.size(), 5u);
    EXPECT_EQ(first.Tools.size(), 2u);
    // The / binds tighter than the +, so the sample's full path is built first and then joined to
    // the query.
    EXPECT_EQ(xdg.Query("filetype " + xdg.Home / "x.vta"), "application/x-vltra-encrypted");
    EXPECT_EQ(xdg.Query("filetype " + xdg.Home / "y.vtj"), "application/x-vltra-job");
    EXPECT_EQ(xdg.Query("default application/x-vltra-encrypted"), "vltra.desktop");
    EXPECT_EQ(xdg.Query("default application/x-vltra-job"), "vltra.desktop");
    const std::string entry = xdg.Places.DataHome + "/applications/vltra.desktop";
    int status = -1;
    // Both output streams are captured, so even a warning from the validator fails the test, not
    // just a bad exit status.
    EXPECT_EQ(Shell("desktop-file-validate " + entry + " 2>&1", &status), "");
    EXPECT_EQ(status, 0);
    // The leading line break ties the match to the start of a line, and the closing one shows that
    // nothing follows %f.
    EXPECT_NE(ReadWholeFile(entry).find("\nExec=\"" + std::string(VLTRA_BIN_DIR) + "/vltra\" %f\n"), std::string::npos);
    // Our entry goes in front of the earlier default, which stays as second choice; the type
    // without a line gets a new one at the end of the section.
    EXPECT_EQ(ReadWholeFile(xdg.Places.ConfigHome + "/mimeapps.list"),
              "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
              "image/png=eog.desktop;\napplication/x-vltra-job=vltra.desktop;other.desktop;\n"
              "application/x-vltra-encrypted=vltra.desktop;\n");
    for (const char *icon :
         {"apps/vltra.svg", "mimetypes/application-x-vltra-encrypted.svg", "mimetypes/application-x-vltra-job.svg"}) {
        const std::string svg = ReadWholeFile(xdg.Places.DataHome + "/icons/hicolor/scalable/" + icon);
        // Searching backwards from position 0 can match just the very start, so this is a "begins
        // with" test; the closing tag below shows the icon was not cut short.
        EXPECT_EQ(svg.rfind("<?xml", 0), 0u) << icon;
        EXPECT_NE(svg.find("</svg>"), std::string::npos) << icon;
    }

    // Installing twice gives the same files as installing once.
    const auto once = Tree(xdg.Home.Path());
    // The folder now ends in a slash. Because the trees are compared with their content, a doubled
    // slash in the Exec line would show as a difference.
    ASSERT_TRUE(InstallFileTypes(std::string(VLTRA_BIN_DIR) + "/", xdg.Places).Ok);
    EXPECT_TRUE(Tree(xdg.Home.Path()) == once);

    // Remove takes away our files and our entry; the rest of mimeapps.list stays.
    const TFileTypeOutcome removed = RemoveFileTypes(xdg.Places);
    ASSERT_TRUE(removed.Ok) << removed.Error;
    EXPECT_EQ(removed.Files.size(), 5u);
    // What the tools answer now depends on the machine's own type database, so the test states
    // just what the answer must no longer be.
    EXPECT_NE(xdg.Query("filetype " + xdg.Home / "x.vta"), "application/x-vltra-encrypted");
    EXPECT_NE(xdg.Query("default application/x-vltra-encrypted"), "vltra.desktop");
    // The list names other.desktop again, but the test never created such an entry, and the query
    // comes back empty.
    EXPECT_EQ(xdg.Query("default application/x-vltra-job"), "");
    EXPECT_EQ(ReadWholeFile(xdg.Places.ConfigHome + "/mimeapps.list"),
              "[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
              "image/png=eog.desktop;\napplication/x-vltra-job=other.desktop;\n");
    // (That list keeps the user's own line for the job type, checked just above.)
    EXPECT_EQ(xdg.Ours(xdg.Places.ConfigHome + "/mimeapps.list"), std::vector<std::string>{});
    // Removing again finds nothing to do.
    const TFileTypeOutcome again = RemoveFileTypes(xdg.Places);
    EXPECT_TRUE(again.Ok);
    // Nothing to remove counts as success, and an empty Edited shows that the user's list was not
    // reported as touched.
    EXPECT_TRUE(again.Files.empty() && again.Edited.empty());
}

// This needs neither the window program nor the XDG tools, so it runs without a skip. Both folders
// must still be absent afterwards: the check for the program has to come before the first write.
TEST(FileTypes, RefusedWithoutTheWindowProgram) {
    TXdgHome xdg;
    TTempFolder empty;
    const TFileTypeOutcome outcome = InstallFileTypes(empty.Path(), xdg.Places);
    EXPECT_FALSE(outcome.Ok);
    EXPECT_NE(outcome.Error.find(empty / "vltra is not there"), std::string::npos) << outcome.Error;
    EXPECT_FALSE(fs::exists(xdg.Places.DataHome));
    EXPECT_FALSE(fs::exists(xdg.Places.ConfigHome));
}

TEST(FileTypes, CommandLineInstallsAndRemoves) {
    if (!VLTRA_GUI_BUILT) GTEST_SKIP() << "built without the window program the files name";
    if (!Have("xdg-mime") || !Have("update-mime-database")) GTEST_SKIP() << "the XDG tools are not installed";
    TXdgHome xdg;
    // The trailing blank lets each call below append its subcommand.
    const std::string cli = std::string(VLTRA_BIN_DIR) + "/vltra-cli file-types ";
    int status = -1;
    const std::string out = Shell(cli + "install", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("wrote " + xdg.Places.DataHome + "/applications/vltra.desktop"), std::string::npos) << out;
    EXPECT_NE(out.find("updated " + xdg.Places.ConfigHome + "/mimeapps.list"), std::string::npos) << out;
    EXPECT_EQ(xdg.Query("default application/x-vltra-encrypted"), "vltra.desktop");
    const std::string gone = Shell(cli + "remove", &status);
    EXPECT_EQ(status, 0) << gone;
    EXPECT_NE(gone.find("removed " + xdg.Places.DataHome + "/mime/packages/vltra.xml"), std::string::npos) << gone;
    // No mimeapps.list existed before the installation, so unlike in the test above no file is
    // excepted here.
    EXPECT_EQ(xdg.Ours(), std::vector<std::string>{});
    Shell(cli + "frobnicate 2>/dev/null", &status);
    // An unknown subcommand exits with 2; the raw wait status would be a different number.
    EXPECT_EQ(WEXITSTATUS(status), 2);
}
