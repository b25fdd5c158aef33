// The desktop's file-type association against the real XDG tools, in a temporary data and configuration home.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "settings/filemanagers.h"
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

struct TXdgHome {
    TTempFolder Home;
    TFileTypePlaces Places;
    TXdgHome() {
        Places.DataHome = Home / "data";
        Places.ConfigHome = Home / "config";
        setenv("XDG_DATA_HOME", Places.DataHome.c_str(), 1);
        setenv("XDG_CONFIG_HOME", Places.ConfigHome.c_str(), 1);
        unsetenv("XDG_CURRENT_DESKTOP");
        unsetenv("XDG_DATA_DIRS");
        WriteWholeFile(Home / "x.vta", "not really encrypted");
        WriteWholeFile(Home / "y.vtj", "[VTAJOB_HEADER]\n");
    }
    ~TXdgHome() {
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_CONFIG_HOME");
    }
    std::string Query(const std::string &what) const { return Shell("xdg-mime query " + what + " 2>/dev/null"); }
    // Nothing under the home names our types or our entry, by file name or content.
    std::vector<std::string> Ours(const std::string &except = "") const {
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
    EXPECT_EQ(xdg.Ours(), std::vector<std::string>{});
    Shell(cli + "frobnicate 2>/dev/null", &status);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    // The global options may stand before it, as before every other command.
    const std::string settings = xdg.Home / "VLTRA.INI";
    const std::string again =
        Shell(std::string(VLTRA_BIN_DIR) + "/vltra-cli --settings '" + settings + "' file-types install 2>&1", &status);
    EXPECT_EQ(status, 0) << again;
    EXPECT_NE(again.find("wrote " + xdg.Places.DataHome + "/applications/vltra.desktop"), std::string::npos) << again;
    EXPECT_EQ(Shell(std::string(VLTRA_BIN_DIR) + "/vltra-cli -q file-types remove 2>&1", &status), "");
    EXPECT_EQ(status, 0);
}

namespace {

// What desktop-file-validate says about a file; empty when it is valid.
std::string Validate(const std::string &path) {
    int status = -1;
    const std::string out = Shell("desktop-file-validate '" + path + "' 2>&1", &status);
    return status == 0 && out.empty() ? std::string() : out + " (status " + std::to_string(status) + ")";
}

// A stand-in window program that writes the arguments it was started with, one per line, beside itself.
std::string FakeProgram(const std::string &folder) {
    fs::create_directories(folder);
    WriteWholeFile(folder + "/vltra",
                   "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"${0%/*}/args\"\n");
    fs::permissions(folder + "/vltra", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    return folder + "/vltra";
}

std::string Between(const std::string &text, const std::string &from, const std::string &to, size_t after = 0) {
    const size_t a = text.find(from, after);
    if (a == std::string::npos) return {};
    const size_t b = text.find(to, a + from.size());
    return b == std::string::npos ? std::string() : text.substr(a + from.size(), b - a - from.size());
}

} // namespace

TEST(FileTypes, SystemWideDesktopFilesAreValid) {
    if (!VLTRA_GUI_BUILT) GTEST_SKIP() << "built without the window program the files name";
    if (!Have("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate is not installed";
    for (const char *file : {"applications/vltra.desktop", "servicemenus/vltra.desktop"}) {
        const std::string path = std::string(VLTRA_DESKTOP_BUILD_DIR) + "/" + file;
        ASSERT_TRUE(fs::exists(path)) << path;
        EXPECT_EQ(Validate(path), "") << path;
        // Installed, they name the program found on PATH; every action keeps file names that look like switches
        // for objects.
        const std::string text = ReadWholeFile(path);
        for (const TRightClickAction &a : RightClickActions) {
            EXPECT_NE(text.find(std::string("\nName=") + a.Name + "\n"), std::string::npos) << path;
            EXPECT_NE(text.find(std::string("\nExec=vltra ") + a.Switch + " -- %F\n"), std::string::npos) << path;
        }
    }
    EXPECT_NE(ReadWholeFile(std::string(VLTRA_DESKTOP_BUILD_DIR) + "/servicemenus/vltra.desktop")
                  .find("\nX-KDE-ServiceTypes=KonqPopupMenu/Plugin,all/all\n"),
              std::string::npos);
}

// Nautilus scripts, Thunar's custom actions and Dolphin's service menu: written among the user's own entries, which
// stay exactly as they were through install, a second install and remove; the written actions start the program
// with the selection as objects, also names that look like switches.
TEST(FileTypes, RightClickActionsLeaveTheUsersOwnEntries) {
    for (const char *tool : {"update-mime-database", "desktop-file-validate"})
        if (!Have(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";
    TXdgHome xdg;
    const std::string scripts = xdg.Places.DataHome + "/nautilus/scripts";
    const std::string menus = xdg.Places.DataHome + "/kio/servicemenus";
    const std::string thunar = xdg.Places.ConfigHome + "/Thunar";
    fs::create_directories(scripts);
    fs::create_directories(menus);
    fs::create_directories(thunar);
    WriteWholeFile(scripts + "/Encrypt with Vaultara", "#!/bin/sh\n# my own, better one\nexec gpg -c \"$@\"\n");
    WriteWholeFile(scripts + "/Count lines", "#!/bin/sh\nwc -l \"$@\"\n");
    WriteWholeFile(menus + "/other.desktop", "[Desktop Entry]\nType=Service\n");
    const std::string userActions = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n"
                                    "\t<icon>utilities-terminal</icon>\n\t<name>Open Terminal Here</name>\n"
                                    "\t<unique-id>1700000000000000-1</unique-id>\n"
                                    "\t<command>exo-open --working-directory %f --launch TerminalEmulator</command>\n"
                                    "\t<directories/>\n</action>\n<action>\n\t<name>Wipe with Vaultara</name>\n"
                                    "\t<unique-id>1700000000000000-2</unique-id>\n\t<command>shred -u %F</command>\n"
                                    "\t<other-files/>\n</action>\n</actions>\n";
    WriteWholeFile(thunar + "/uca.xml", userActions);
    const auto before = Tree(xdg.Home.Path());

    const std::string program = FakeProgram(xdg.Home / "my 'apps'");
    const std::string folder = program.substr(0, program.rfind('/'));
    const TFileTypeOutcome first = InstallFileTypes(folder, xdg.Places);
    ASSERT_TRUE(first.Ok) << first.Error;
    EXPECT_EQ(first.Kept, (std::vector<std::string>{scripts + "/Encrypt with Vaultara is your own: left as it was",
                                                    "Thunar's action \"Wipe with Vaultara\" in " + thunar +
                                                        "/uca.xml is your own: left as it was"}));
    for (const auto &[path, content] : before) {
        if (content == "<folder>" || path == thunar + "/uca.xml") continue;
        EXPECT_EQ(ReadWholeFile(path), content) << path << " changed";
    }

    // Nautilus: a script per action the user has no script for, run in the folder shown with the selection.
    for (const char *name : {"Decrypt with Vaultara", "Wipe with Vaultara"}) {
        const std::string script = scripts + "/" + name;
        ASSERT_TRUE(fs::exists(script)) << script;
        EXPECT_EQ(fs::status(script).permissions() & fs::perms::owner_exec, fs::perms::owner_exec) << script;
    }
    int status = -1;
    Shell("cd '" + xdg.Home.Path() + "' && '" + scripts + "/Decrypt with Vaultara' -x 'a b' 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadWholeFile(folder + "/args"), "--decrypt\n--\n-x\na b\n");

    // Thunar: our two actions are added to the list, whose command Thunar runs as a shell would.
    const std::string list = ReadWholeFile(thunar + "/uca.xml");
    EXPECT_EQ(list.rfind(userActions.substr(0, userActions.rfind("</actions>")), 0), 0u) << list;
    EXPECT_EQ(list.find("<unique-id>vltra-wipe</unique-id>"), std::string::npos) << list;
    const std::string command = Between(list, "<command>", "</command>", list.find("<unique-id>vltra-encrypt"));
    ASSERT_FALSE(command.empty()) << list;
    std::string shellCommand;
    for (size_t i = 0; i < command.size();) {
        if (command.compare(i, 6, "&apos;") == 0) {
            shellCommand += '\'';
            i += 6;
        } else if (command.compare(i, 2, "%F") == 0) {
            shellCommand += "'--help' 'c d'";
            i += 2;
        } else {
            shellCommand += command[i++];
        }
    }
    Shell("sh -c \"" + shellCommand + "\"", &status);
    EXPECT_EQ(status, 0) << shellCommand;
    EXPECT_EQ(ReadWholeFile(folder + "/args"), "--encrypt\n--\n--help\nc d\n");

    // Dolphin: a valid service menu that may be run from the user's folder, naming the program by its path.
    const std::string menu = menus + "/vltra.desktop";
    EXPECT_EQ(Validate(menu), "");
    EXPECT_EQ(fs::status(menu).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    std::string quoted;
    ASSERT_TRUE(QuoteExecArgument(program, quoted));
    EXPECT_NE(ReadWholeFile(menu).find("\nExec=" + quoted + " --wipe -- %F\n"), std::string::npos);
    EXPECT_EQ(Validate(xdg.Places.DataHome + "/applications/vltra.desktop"), "");

    // A second install gives the same files; remove leaves the user's entries, and nothing else, as they were.
    const auto once = Tree(xdg.Home.Path());
    ASSERT_TRUE(InstallFileTypes(folder, xdg.Places).Ok);
    EXPECT_TRUE(Tree(xdg.Home.Path()) == once);
    const TFileTypeOutcome removed = RemoveFileTypes(xdg.Places);
    ASSERT_TRUE(removed.Ok) << removed.Error;
    auto after = Tree(xdg.Home.Path());
    for (auto it = after.begin(); it != after.end();) {
        const bool ours = it->first.rfind(folder, 0) == 0 || it->first.find("/mime") != std::string::npos ||
                          it->first.find("/icons") != std::string::npos ||
                          it->first.find("/applications") != std::string::npos;
        it = ours ? after.erase(it) : std::next(it);
    }
    after.erase(xdg.Places.ConfigHome + "/mimeapps.list");
    auto expected = before;
    expected.erase(xdg.Places.ConfigHome + "/mimeapps.list");
    EXPECT_TRUE(after == expected);
    EXPECT_EQ(ReadWholeFile(thunar + "/uca.xml"), userActions);
}

// Without a list of its own, Thunar's default actions come first, so that writing ours does not hide them.
TEST(FileTypes, ThunarListStartsFromTheSystemDefault) {
    TXdgHome xdg;
    TTempFolder system;
    fs::create_directories(system / "Thunar");
    const std::string defaults = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n<action>\n"
                                 "\t<name>Open Terminal Here</name>\n\t<unique-id>1-1</unique-id>\n</action>\n"
                                 "</actions>\n";
    WriteWholeFile(system / "Thunar/uca.xml", defaults);
    xdg.Places.ConfigDirs = "/nonexistent:" + system.Path();
    xdg.Places.Thunar = true; // installed, never started: no folder of its own yet
    const std::string folder = FakeProgram(xdg.Home / "bin");
    ASSERT_TRUE(InstallFileTypes(folder.substr(0, folder.rfind('/')), xdg.Places).Ok);
    const std::string list = ReadWholeFile(xdg.Places.ConfigHome + "/Thunar/uca.xml");
    EXPECT_EQ(list.rfind(defaults.substr(0, defaults.size() - std::string("</actions>\n").size()), 0), 0u) << list;
    for (const TRightClickAction &a : RightClickActions)
        EXPECT_NE(list.find(std::string("<name>") + a.Name + "</name>"), std::string::npos) << list;
    ASSERT_TRUE(RemoveFileTypes(xdg.Places).Ok);
    EXPECT_EQ(ReadWholeFile(xdg.Places.ConfigHome + "/Thunar/uca.xml"), defaults);
}

// A link in place of one of the folders is followed only when it and every folder it leads through belong to the
// user or root and nobody else may write them; otherwise nothing is written through it and the reason is given.
TEST(FileTypes, LinksInPlaceOfFoldersAreFollowedOnlyWhenTrusted) {
    if (!VLTRA_GUI_BUILT) GTEST_SKIP() << "built without the window program the files name";
    const struct passwd *nobody = getpwnam("nobody");
    const struct {
        const char *name;
        const char *link;    // below the home: the folder replaced by a link
        unsigned targetMode; // of the folder the link leads to
        bool linkByNobody;   // the link (or the link it leads to) belongs to another user
        bool chain;          // the link leads to a second link, which leads to the folder
        const char *refusal; // empty: followed
    } cases[] = {
        {"own link to an own folder", "data/applications", 0755, false, false, ""},
        {"the data home itself", "data", 0700, false, false, ""},
        {"folder writable by everyone", "data/applications", 0777, false, false, "is writable by everyone"},
        {"link of another user", "data/applications", 0755, true, false, "belongs to another user"},
        {"second link of another user", "data/applications", 0755, true, true, "belongs to another user"},
        {"configuration home", "config", 0777, false, false, "is writable by everyone"},
    };
    for (const auto &c : cases) {
        if (c.linkByNobody && (geteuid() != 0 || nobody == nullptr)) continue; // only root can give a link away
        TXdgHome xdg;
        const std::string target = xdg.Home / "elsewhere";
        fs::create_directories(target);
        fs::permissions(target, static_cast<fs::perms>(c.targetMode));
        const std::string link = xdg.Home / c.link;
        fs::create_directories(fs::path(link).parent_path());
        std::string first = target;
        if (c.chain) {
            first = xdg.Home / "hop";
            fs::create_directory_symlink(target, first);
        }
        fs::create_directory_symlink(first, link);
        if (c.linkByNobody) {
            ASSERT_EQ(lchown((c.chain ? first : link).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        }

        const TFileTypeOutcome outcome = InstallFileTypes(VLTRA_BIN_DIR, xdg.Places);
        if (*c.refusal == '\0') {
            EXPECT_TRUE(outcome.Ok) << c.name << ": " << outcome.Error;
            EXPECT_FALSE(fs::is_empty(target)) << c.name;
            // The report names the places as the user knows them.
            bool named = false;
            for (const std::string &f : outcome.Files)
                named = named || f.rfind(link + "/", 0) == 0;
            EXPECT_TRUE(named) << c.name;
            EXPECT_TRUE(RemoveFileTypes(xdg.Places).Ok) << c.name;
        } else {
            EXPECT_FALSE(outcome.Ok) << c.name;
            EXPECT_NE(outcome.Error.find(link), std::string::npos) << c.name << ": " << outcome.Error;
            EXPECT_NE(outcome.Error.find(c.refusal), std::string::npos) << c.name << ": " << outcome.Error;
            EXPECT_TRUE(fs::is_empty(target)) << c.name;
            // Remove does not reach through it either.
            WriteWholeFile(target + "/vltra.desktop", "theirs");
            WriteWholeFile(target + "/mimeapps.list", "[Default Applications]\nx/y=vltra.desktop;\n");
            const TFileTypeOutcome removed = RemoveFileTypes(xdg.Places);
            EXPECT_FALSE(removed.Ok) << c.name;
            EXPECT_NE(removed.Error.find(c.refusal), std::string::npos) << c.name << ": " << removed.Error;
            EXPECT_EQ(ReadWholeFile(target + "/vltra.desktop"), "theirs") << c.name;
        }
    }
}
