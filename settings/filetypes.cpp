/*
 * Installs or removes, for one user, what makes the desktop open two file types with a given
 * program, plus its right-click entries in three file managers. Install checks the program, its
 * path and the home folders before the first write, then writes the fixed files and the desktop
 * entry, edits mimeapps.list, adds the right-click entries and last runs the cache tools; removal
 * takes things out in a similar order. Both pass one TFolders and one TFileTypeOutcome through the
 * helpers. A helper returning false has put its reason in Error, and Ok is set only after the last
 * step, so an early return still lists what was already done.
 */
#include "settings/filetypes.h"

#include "desktop/desktopfiles.h"
#include "icons/icons.h"
#include "platform/files.h"
#include "platform/fsops.h"
#include "platform/ownfolder.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "settings/atomicfile.h"
#include "settings/filemanagers.h"

#include <cstdlib>
#include <map>
#include <string_view>

namespace {

// Content is a function, called when the file is installed; removal needs just Folder and Name.
struct TOurFile {
    const char *Folder; // below the data home
    const char *Name;
    std::string_view (*Content)();
};

// Install and remove both loop over this table, so a file added here is written by the one and
// deleted by the other without further code.
const TOurFile OurFiles[] = {
    {"mime/packages", "vltra.xml", MimePackageXml},
    {"icons/hicolor/scalable/apps", "vltra.svg", ProgramIconSvg},
    {"icons/hicolor/scalable/mimetypes", "application-x-vltra-encrypted.svg", EncryptedFileIconSvg},
    {"icons/hicolor/scalable/mimetypes", "application-x-vltra-job.svg", JobFileIconSvg},
};
constexpr const char *ApplicationsFolder = "applications";
constexpr const char *NautilusScripts = "nautilus/scripts"; // below the data home
constexpr const char *ServiceMenus = "kio/servicemenus";    // below the data home
constexpr const char *ThunarFolder = "Thunar";              // below the configuration home
constexpr const char *ThunarActions = "uca.xml";

// Gives a folder from the environment in the form the rest relies on: "/data//" becomes "/data",
// "/" stays "/", and an unset, empty or relative value becomes "". The callers append "/" and a
// name to it. The XDG rules likewise have relative paths ignored.
std::string Absolute(const char *value) {
    std::string s = value ? value : "";
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return !s.empty() && s[0] == '/' ? s : std::string();
}

// The folders of one install or remove, each opened once as platform/ownfolder.h says.
class TFolders {
public:
    // Install passes true, so missing folders are made; remove passes false, so that taking things
    // out does not leave new empty folders behind.
    explicit TFolders(bool create) : Create_(create) {}
    // The folder path, or nullptr: missing (only without create) or failed, with outcome.Error set.
    const platform::TOwnFolder *Get(const std::string &path, TFileTypeOutcome &outcome) {
        // A folder asked for again gives the same handle, so all steps of one run work on the
        // folder as it was first opened. Failures are not stored: the next call tries to open it
        // again.
        auto found = Open_.find(path);
        if (found != Open_.end()) return &found->second;
        platform::TOwnFolder folder;
        std::string why;
        if (platform::TResult r = platform::TOwnFolder::Open(path, Create_, 0755, folder, why); !r) {
            // With create off, a missing folder leaves Error as it was. Callers that remove things
            // therefore look at Error after a nullptr: empty means nothing is there to remove,
            // otherwise the run has to stop.
            if (Create_ || r.Class != platform::TErrorClass::NotFound) outcome.Error = why + ".";
            return nullptr;
        }
        // The pointer stays good while more folders are added, because a std::map does not move
        // its elements on insertion. With a std::vector here, callers holding one folder while
        // opening the next would be left with a dangling pointer.
        return &Open_.emplace(path, std::move(folder)).first->second;
    }

private:
    // Fixed for the whole run: it decides both whether a folder is made and whether a missing one
    // counts as an error.
    bool Create_;
    // Keyed by the path as the caller spells it, which is why the callers build their paths from
    // the same constants.
    std::map<std::string, platform::TOwnFolder> Open_;
};

// The last step of every write here. The flag edited picks the list the path is reported in: Files
// for a file that is wholly ours, Edited for one shared with the user's other settings. The path
// is reported only after the write has succeeded.
bool WriteOurFile(TFolders &folders, const std::string &folderPath, const std::string &name, std::string_view content,
                  TFileTypeOutcome &outcome, unsigned mode = 0644, bool edited = false) {
    const platform::TOwnFolder *folder = folders.Get(folderPath, outcome);
    if (folder == nullptr) return false;
    const std::string shown = folder->Path() + "/" + name;
    if (platform::TResult r = ReplaceFileContent(folder->Entry(name), content.data(), content.size(), mode); !r) {
        outcome.Error = shown + " could not be written (" + platform::ResultText(r) + ").";
        return false;
    }
    (edited ? outcome.Edited : outcome.Files).push_back(shown);
    return true;
}

// False means that something is there but could not be read. Callers must not take that for an
// empty file: they would then write a new list over content they have not seen.
bool ReadText(const std::string &path, std::string &text) {
    text.clear();
    platform::TEntryInfo info;
    if (!platform::GetEntryInfo(path, info)) return true; // missing: empty
    platform::TFile file;
    if (!platform::TFile::OpenRead(path, file)) return false;
    char buffer[8192];
    for (;;) {
        size_t got = 0;
        if (!file.Read(buffer, sizeof buffer, got)) return false;
        text.append(buffer, got);
        // A read that does not fill the buffer is taken as the end of the file. A file of exactly
        // 8192 bytes needs a second round, which gets 0 bytes and ends here.
        if (got < sizeof buffer) return true;
    }
}

// A "\r" is dropped at the end only, so that lines of a file with Windows line ends still compare
// equal to section names and keys.
std::string Trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r'))
        --b;
    return std::string(s.substr(a, b - a));
}

// "a\n\nb\n" gives "a", "" and "b": blank lines are kept, and the final newline does not make an
// extra line. JoinLines ends each line with "\n" again, so such a text comes back unchanged, while
// one without a final newline gains it.
std::vector<std::string> SplitLines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The non-empty items of a list ("a;b;", "/etc/xdg:/usr/etc/xdg"), trimmed.
std::vector<std::string> SplitList(const std::string &value, char separator = ';') {
    std::vector<std::string> items;
    size_t start = 0;
    while (start < value.size()) {
        size_t end = value.find(separator, start);
        if (end == std::string::npos) end = value.size();
        std::string item = Trim(std::string_view(value).substr(start, end - start));
        if (!item.empty()) items.push_back(item);
        start = end + 1;
    }
    return items;
}

bool IsSection(const std::string &line) {
    const std::string t = Trim(line);
    return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

// Splits "key=value"; false for comments, blank lines and section headers.
bool KeyValue(const std::string &line, std::string &key, std::string &value) {
    const std::string t = Trim(line);
    if (t.empty() || t[0] == '#' || IsSection(t)) return false;
    const size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    key = Trim(std::string_view(t).substr(0, eq));
    value = Trim(std::string_view(t).substr(eq + 1));
    return true;
}

// Each item is followed by ";", the last one too, so SplitList and JoinList turn "a;b" into
// "a;b;". An empty list gives an empty string.
std::string JoinList(const std::vector<std::string> &items) {
    std::string s;
    for (const std::string &i : items)
        s += i + ";";
    return s;
}

std::string JoinLines(const std::vector<std::string> &lines) {
    std::string s;
    for (const std::string &l : lines)
        s += l + "\n";
    return s;
}

// Our entry first for both types, the other handlers kept after it.
std::string WithOurDefaults(const std::string &text) {
    std::vector<std::string> lines = SplitLines(text);
    const std::string ours[] = {EncryptedMimeType, JobMimeType};
    bool seen[2] = {false, false};
    // It stays -1 while no such section has been seen, which is how the code below knows that it
    // must add one.
    long sectionEnd = -1; // one past the last line of [Default Applications]
    bool inDefaults = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (IsSection(lines[i])) {
            inDefaults = Trim(lines[i]) == "[Default Applications]";
            // Counts the header itself, so that a section without any keys still has a place for
            // our lines. If the section occurs twice, the later one wins.
            if (inDefaults) sectionEnd = long(i) + 1;
            continue;
        }
        if (!inDefaults) continue;
        std::string key, value;
        if (!KeyValue(lines[i], key, value)) continue;
        // Moves on at key lines only, so new lines go before the blank line that parts two
        // sections. With the header at index 0, one key at 1, a blank line at 2 and the next
        // section at 3, the new lines go in at 2.
        sectionEnd = long(i) + 1;
        for (int t = 0; t < 2; ++t) {
            if (key != ours[t]) continue;
            // Ours goes first and is skipped when the old list is copied, so it appears once
            // however often the install runs: "a.desktop;vltra.desktop;" becomes
            // "vltra.desktop;a.desktop;", and that stays the same the next time.
            std::vector<std::string> handlers{DesktopEntryName};
            for (const std::string &h : SplitList(value))
                if (h != DesktopEntryName) handlers.push_back(h);
            lines[i] = key + "=" + JoinList(handlers);
            seen[t] = true;
        }
    }
    std::vector<std::string> added;
    for (int t = 0; t < 2; ++t)
        if (!seen[t]) added.push_back(ours[t] + "=" + DesktopEntryName + ";");
    if (sectionEnd < 0) {
        // A blank line parts the new section from the text before it, unless that is empty or ends
        // with a blank line already. An empty text gives just the header and our two lines.
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
        lines.push_back("[Default Applications]");
        sectionEnd = long(lines.size());
    }
    // The insertion comes after the loop, because adding lines during it would shift the indexes
    // it works with.
    lines.insert(lines.begin() + sectionEnd, added.begin(), added.end());
    return JoinLines(lines);
}

// Every mention of our entry taken out; a line left without a handler goes.
std::string WithoutOurEntry(const std::string &text, bool &changed) {
    changed = false;
    std::vector<std::string> kept;
    for (const std::string &line : SplitLines(text)) {
        std::string key, value;
        if (KeyValue(line, key, value)) {
            std::vector<std::string> handlers = SplitList(value), others;
            for (const std::string &h : handlers)
                if (h != DesktopEntryName) others.push_back(h);
            // Comparing the counts shows whether our entry was in the list. A line without it is
            // kept exactly as written, spacing included; only a line that named us is put together
            // anew. The section is not looked at, so associations outside [Default Applications]
            // are covered as well.
            if (others.size() != handlers.size()) {
                changed = true;
                if (!others.empty()) kept.push_back(key + "=" + JoinList(others));
                continue;
            }
        }
        kept.push_back(line);
    }
    return JoinLines(kept);
}

// The permission bits to hand on when an existing file is replaced, so that a list the user has
// made private (0600) does not come back as 0644. The fallback serves for a missing file or
// something that is not a regular file.
unsigned ModeOf(const std::string &path, unsigned fallback) {
    platform::TEntryInfo info;
    return platform::GetEntryInfo(path, info) && info.IsRegular ? (info.Mode & 07777) : fallback;
}

void RunCacheTools(const TFileTypePlaces &places, TFolders &folders, TFileTypeOutcome &outcome) {
    const std::pair<const char *, std::string> tools[] = {
        {"update-mime-database", places.DataHome + "/mime"},
        {"update-desktop-database", places.DataHome + "/" + ApplicationsFolder},
    };
    for (const auto &[tool, path] : tools) {
        const std::string program = platform::FindProgram(tool);
        // The folder is looked for before TFolders is asked, because during an install Get would
        // create it. A tool that is not installed is skipped without an error.
        if (program.empty() || !platform::FolderExists(path)) continue;
        // Takes up an error from opening the folder, so that a cache which cannot be refreshed
        // does not turn finished work into a failure. The result of the program run is not looked
        // at for the same reason.
        TFileTypeOutcome unused;
        const platform::TOwnFolder *folder = folders.Get(path, unused);
        if (folder == nullptr) continue;
        platform::RunProgram({program, folder->Resolved()});
        outcome.Tools.push_back(std::string(tool) + " " + path);
    }
}

// A file of ours among the user's files (a Nautilus script, the per-user service menu): written unless one of the
// user's stands under its name, which is then named in Kept.
bool WriteUnlessTheirs(TFolders &folders, const std::string &folderPath, const std::string &name,
                       const std::string &content, unsigned mode, TFileTypeOutcome &outcome) {
    const platform::TOwnFolder *folder = folders.Get(folderPath, outcome);
    if (folder == nullptr) return false;
    platform::TEntryInfo info;
    std::string text;
    // The order matters: the entry is read only if it is a regular file. A folder, some other kind
    // of entry or a file that cannot be read counts as the user's, so in doubt nothing is
    // overwritten.
    if (platform::GetEntryInfo(folder->Entry(name), info) &&
        (!info.IsRegular || !ReadText(folder->Entry(name), text) || !HasOurMarker(text))) {
        outcome.Kept.push_back(folder->Path() + "/" + name + " is your own: left as it was");
        // Keeping the user's entry counts as success, so the caller goes on with the remaining
        // actions.
        return true;
    }
    return WriteOurFile(folders, folderPath, name, content, outcome, mode);
}

// Removes a file of ours written by WriteUnlessTheirs; the user's own under the name stays.
bool RemoveIfOurs(TFolders &folders, const std::string &folderPath, const std::string &name,
                  TFileTypeOutcome &outcome) {
    const platform::TOwnFolder *folder = folders.Get(folderPath, outcome);
    if (folder == nullptr) return outcome.Error.empty(); // a missing folder holds nothing of ours
    platform::TEntryInfo info;
    std::string text;
    // The same test as in WriteUnlessTheirs, turned round: what is missing, not a regular file,
    // unreadable or without the marker is left alone, and the removal goes on as a success.
    if (!platform::GetEntryInfo(folder->Entry(name), info) || !info.IsRegular) return true;
    if (!ReadText(folder->Entry(name), text) || !HasOurMarker(text)) return true;
    const std::string shown = folder->Path() + "/" + name;
    if (platform::TResult r = platform::DeleteFile(folder->Entry(name)); !r) {
        outcome.Error = shown + " could not be removed (" + platform::ResultText(r) + ").";
        return false;
    }
    outcome.Files.push_back(shown);
    return true;
}

// Thunar's list of custom actions as the user has it, else the system's default list, else an empty one.
std::string ThunarStartingList(const TFileTypePlaces &places) {
    // The first folder with a non-empty list wins, in the order given. Items that are not absolute
    // are passed over, and dir[0] exists because SplitList drops empty items. An unreadable list
    // is treated like a missing one, and the search goes on.
    for (const std::string &dir : SplitList(places.ConfigDirs.empty() ? "/etc/xdg" : places.ConfigDirs, ':')) {
        std::string text;
        if (dir[0] == '/' && ReadText(dir + "/" + ThunarFolder + "/" + ThunarActions, text) && !text.empty())
            return text;
    }
    return EmptyThunarActions();
}

bool InstallThunarActions(const TFileTypePlaces &places, const std::string &program, TFolders &folders,
                          TFileTypeOutcome &outcome) {
    const std::string folderPath = places.ConfigHome + "/" + ThunarFolder;
    const platform::TOwnFolder *folder = folders.Get(folderPath, outcome);
    if (folder == nullptr) return false;
    const std::string shown = folder->Path() + "/" + ThunarActions;
    std::string text;
    // Stops before anything is written: going on with an empty text would replace the user's
    // actions with the default list.
    if (!ReadText(folder->Entry(ThunarActions), text)) {
        outcome.Error = shown + " could not be read.";
        return false;
    }
    // A missing file and one of zero bytes both arrive here as an empty text. Starting from the
    // system's list carries its default actions over into the user's new file.
    if (text.empty()) text = ThunarStartingList(places);
    std::string updated;
    std::vector<std::string> userNames;
    if (!ThunarWithOurActions(text, program, updated, userNames)) {
        outcome.Kept.push_back(shown + " is not a list of custom actions: left as it was");
        return true;
    }
    for (const std::string &name : userNames)
        outcome.Kept.push_back("Thunar's action \"" + name + "\" in " + shown + " is your own: left as it was");
    // A second install finds nothing to change and leaves the file untouched. The file must exist
    // too: a system list could already equal the result, and the user's own copy would then still
    // have to be written.
    if (updated == text && platform::EntryExists(folder->Entry(ThunarActions))) return true;
    return WriteOurFile(folders, folderPath, ThunarActions, updated, outcome,
                        ModeOf(folder->Entry(ThunarActions), 0644), true);
}

// A missing file reads as an empty text with no blocks of ours in it, so it is not created here.
// The list is written back only when something was taken out.
bool RemoveThunarActions(const TFileTypePlaces &places, TFolders &folders, TFileTypeOutcome &outcome) {
    const std::string folderPath = places.ConfigHome + "/" + ThunarFolder;
    const platform::TOwnFolder *folder = folders.Get(folderPath, outcome);
    if (folder == nullptr) return outcome.Error.empty();
    std::string text;
    if (!ReadText(folder->Entry(ThunarActions), text)) {
        outcome.Error = folder->Path() + "/" + ThunarActions + " could not be read.";
        return false;
    }
    bool changed = false;
    const std::string kept = ThunarWithoutOurActions(text, changed);
    return !changed || WriteOurFile(folders, folderPath, ThunarActions, kept, outcome,
                                    ModeOf(folder->Entry(ThunarActions), 0644), true);
}

// The right-click actions of the file managers present.
bool InstallRightClickActions(const TFileTypePlaces &places, const std::string &program, const std::string &quoted,
                              TFolders &folders, TFileTypeOutcome &outcome) {
    // The folder test also covers a file manager that is not on PATH but has been used by this
    // user. The program path goes in plain here, while the service menu below needs the form
    // quoted for an Exec key.
    if (places.Nautilus || platform::EntryExists(places.DataHome + "/nautilus")) {
        for (const TRightClickAction &action : RightClickActions)
            if (!WriteUnlessTheirs(folders, places.DataHome + "/" + NautilusScripts, action.Name,
                                   NautilusScriptText(program, action), 0755, outcome))
                return false;
    }
    // A service menu in the user's own folder is shown only when it may be run, as a program would be.
    if ((places.Dolphin || platform::EntryExists(places.DataHome + "/" + ServiceMenus)) &&
        !WriteUnlessTheirs(folders, places.DataHome + "/" + ServiceMenus, DesktopEntryName,
                           std::string(OurEntryMarker) + "\n" + ServiceMenuText(quoted), 0755, outcome))
        return false;
    if ((places.Thunar || platform::EntryExists(places.ConfigHome + "/" + ThunarFolder)) &&
        !InstallThunarActions(places, program, folders, outcome))
        return false;
    return true;
}

// Goes through all three file managers without asking which are installed, so entries written
// earlier also go after a file manager has been uninstalled.
bool RemoveRightClickActions(const TFileTypePlaces &places, TFolders &folders, TFileTypeOutcome &outcome) {
    for (const TRightClickAction &action : RightClickActions)
        if (!RemoveIfOurs(folders, places.DataHome + "/" + NautilusScripts, action.Name, outcome)) return false;
    return RemoveIfOurs(folders, places.DataHome + "/" + ServiceMenus, DesktopEntryName, outcome) &&
           RemoveThunarActions(places, folders, outcome);
}

std::string WithProgram(std::string_view text, const std::string &quotedProgram) {
    std::string out(text);
    const std::string placeholder = "@VLTRA@";
    // The search goes on behind the inserted text. Starting again at the same place would find the
    // placeholder once more in a program path that contains it, and the loop would not end.
    for (size_t at = out.find(placeholder); at != std::string::npos;
         at = out.find(placeholder, at + quotedProgram.size()))
        out.replace(at, placeholder.size(), quotedProgram);
    return out;
}

} // namespace

// With HOME unset or relative, a home whose XDG variable gives nothing usable stays empty; install
// and remove then stop with an error instead of building paths that start at "/".
TFileTypePlaces FileTypePlacesFromEnvironment() {
    const std::string home = Absolute(std::getenv("HOME"));
    TFileTypePlaces places;
    places.DataHome = Absolute(std::getenv("XDG_DATA_HOME"));
    if (places.DataHome.empty() && !home.empty()) places.DataHome = home + "/.local/share";
    places.ConfigHome = Absolute(std::getenv("XDG_CONFIG_HOME"));
    if (places.ConfigHome.empty() && !home.empty()) places.ConfigHome = home + "/.config";
    const char *dirs = std::getenv("XDG_CONFIG_DIRS");
    places.ConfigDirs = dirs != nullptr ? dirs : "";
    places.Nautilus = !platform::FindProgram("nautilus").empty();
    places.Thunar = !platform::FindProgram("thunar").empty();
    places.Dolphin = !platform::FindProgram("dolphin").empty();
    return places;
}

// Works in two passes, one for each layer of escaping. "/opt/a$b/vltra" first becomes
// /opt/a\$b/vltra, then "/opt/a\\$b/vltra" with the double quotes around it. A backslash in the
// path ends up as four, and "50%" as "50%%". On false, quoted is empty.
bool QuoteExecArgument(const std::string &path, std::string &quoted) {
    quoted.clear();
    if (!platform::IsValidUtf8(path)) return false;
    std::string inner;
    for (char c : path) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Control characters are refused, a newline among them, since it would end the Exec line
        // and begin another one in the desktop entry.
        if (u < 0x20 || u == 0x7F) return false;
        if (c == '"' || c == '`' || c == '$' || c == '\\') inner += '\\';
        if (c == '%') inner += '%';
        inner += c;
    }
    // The value is a string as well: each backslash of the quoting is itself escaped.
    std::string value = "\"";
    for (char c : inner)
        value += c == '\\' ? std::string("\\\\") : std::string(1, c);
    quoted = value + "\"";
    return true;
}

std::string MimePackageText() {
    return std::string(MimePackageXml());
}

std::string DesktopEntryText(const std::string &quotedProgram) {
    return WithProgram(DesktopEntryTemplate(), quotedProgram);
}

std::string ServiceMenuText(const std::string &quotedProgram) {
    return WithProgram(ServiceMenuTemplate(), quotedProgram);
}

TFileTypeOutcome InstallFileTypes(const std::string &programFolder, const TFileTypePlaces &places) {
    TFileTypeOutcome outcome;
    std::string folder = programFolder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::string program = folder + "/vltra";
    platform::TEntryInfo info;
    // One execute bit, for owner, group or others, is enough. The test comes first, so that no
    // association is made with a program that is not there.
    if (folder.empty() || !platform::GetEntryInfo(program, info) || !info.IsRegular || !(info.Mode & 0111)) {
        outcome.Error = "The window program " + program + " is not there: file types can only be associated with it.";
        return outcome;
    }
    std::string quoted;
    if (!QuoteExecArgument(program, quoted)) {
        outcome.Error = "The path " + program +
                        " holds characters that a desktop entry cannot hold (control characters or invalid UTF-8); "
                        "nothing was associated.";
        return outcome;
    }
    if (places.DataHome.empty() || places.ConfigHome.empty()) {
        outcome.Error = "No home folder is known: set HOME, or XDG_DATA_HOME and XDG_CONFIG_HOME.";
        return outcome;
    }
    // From here on files are written. A failure ends the run without taking back earlier steps; as
    // each file is simply replaced, running the install again completes the set.
    TFolders folders(true);
    for (const TOurFile &f : OurFiles)
        if (!WriteOurFile(folders, places.DataHome + "/" + f.Folder, f.Name, f.Content(), outcome)) return outcome;
    if (!WriteOurFile(folders, places.DataHome + "/" + ApplicationsFolder, DesktopEntryName, DesktopEntryText(quoted),
                      outcome))
        return outcome;
    const platform::TOwnFolder *config = folders.Get(places.ConfigHome, outcome);
    if (config == nullptr) return outcome;
    const std::string list = config->Entry("mimeapps.list");
    std::string text;
    if (!ReadText(list, text)) {
        outcome.Error = config->Path() + "/mimeapps.list could not be read.";
        return outcome;
    }
    // Comes after the desktop entry has been written, so that the list does not name a handler
    // that does not exist yet. The mode is read from the old file before it is replaced.
    if (!WriteOurFile(folders, places.ConfigHome, "mimeapps.list", WithOurDefaults(text), outcome, ModeOf(list, 0644),
                      true))
        return outcome;
    if (!InstallRightClickActions(places, program, quoted, folders, outcome)) return outcome;
    // Last, so that the tools see all the files written above.
    RunCacheTools(places, folders, outcome);
    outcome.Ok = true;
    return outcome;
}

TFileTypeOutcome RemoveFileTypes(const TFileTypePlaces &places) {
    TFileTypeOutcome outcome;
    if (places.DataHome.empty() || places.ConfigHome.empty()) {
        outcome.Error = "No home folder is known: set HOME, or XDG_DATA_HOME and XDG_CONFIG_HOME.";
        return outcome;
    }
    TFolders folders(false);
    // Gathered as folder and name, because the desktop entry is not in the table: its content
    // depends on the program's path. These files are deleted by name; the marker is asked for only
    // with scripts and the service menu.
    std::vector<std::pair<std::string, std::string>> ours;
    for (const TOurFile &f : OurFiles)
        ours.emplace_back(places.DataHome + "/" + f.Folder, f.Name);
    ours.emplace_back(places.DataHome + "/" + ApplicationsFolder, DesktopEntryName);
    for (const auto &[folderPath, name] : ours) {
        const platform::TOwnFolder *folder = folders.Get(folderPath, outcome);
        if (folder == nullptr) {
            if (!outcome.Error.empty()) return outcome;
            continue;
        }
        // A file that is already gone is passed over, which lets a second removal, or one after a
        // half-finished install, succeed.
        if (!platform::EntryExists(folder->Entry(name))) continue;
        const std::string shown = folder->Path() + "/" + name;
        if (platform::TResult r = platform::DeleteFile(folder->Entry(name)); !r) {
            outcome.Error = shown + " could not be removed (" + platform::ResultText(r) + ").";
            return outcome;
        }
        outcome.Files.push_back(shown);
    }
    if (const platform::TOwnFolder *config = folders.Get(places.ConfigHome, outcome); config != nullptr) {
        const std::string list = config->Entry("mimeapps.list");
        std::string text;
        if (!ReadText(list, text)) {
            outcome.Error = config->Path() + "/mimeapps.list could not be read.";
            return outcome;
        }
        bool changed = false;
        const std::string kept = WithoutOurEntry(text, changed);
        // Rewritten only if our entry was found, so a list that does not mention us keeps its
        // exact bytes and is not reported as edited.
        if (changed &&
            !WriteOurFile(folders, places.ConfigHome, "mimeapps.list", kept, outcome, ModeOf(list, 0644), true))
            return outcome;
    } else if (!outcome.Error.empty()) {
        return outcome;
    }
    if (!RemoveRightClickActions(places, folders, outcome)) return outcome;
    // Run again after the removal, so that the caches drop the types and the entry just deleted.
    RunCacheTools(places, folders, outcome);
    outcome.Ok = true;
    return outcome;
}
