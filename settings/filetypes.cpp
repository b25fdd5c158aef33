/*
 * Sets up and takes back the file associations by writing small files below the data home and
 * editing the user's mimeapps.list as text. Both directions walk the OurFiles table and record
 * their work in a TFileTypeOutcome; the first failure fills Error and returns, with the steps
 * already done left in place and listed. Installing checks the program, its path and the home
 * folders before the first write, then writes types, icons and desktop entry, then the defaults
 * that refer to them, and runs the cache tools last. The list passes through SplitLines, an edit
 * line by line and JoinLines.
 */
#include "settings/filetypes.h"

#include "icons/icons.h"
#include "platform/fsops.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/utf.h"
#include "settings/atomicfile.h"

#include <cstdlib>
#include <string_view>

namespace {

// One file that installing writes and removing deletes. Content is a function, so a row can build
// its text on demand, as MimePackage does.
struct TOurFile {
    const char *Folder; // below the data home
    const char *Name;
    std::string_view (*Content)();
};

// A string_view owns nothing, so the text is kept in a static string; a view of a temporary would
// dangle as soon as this returned.
std::string_view MimePackage() {
    static const std::string text = MimePackageText();
    return text;
}

// Read by InstallFileTypes and RemoveFileTypes alike, so a row added here is both written and
// removed. Renaming a row leaves the file already installed under the old name behind. The desktop
// entry is not a row because its text depends on the program path.
const TOurFile OurFiles[] = {
    {"mime/packages", "vltra.xml", MimePackage},
    {"icons/hicolor/scalable/apps", "vltra.svg", ProgramIconSvg},
    {"icons/hicolor/scalable/mimetypes", "application-x-vltra-encrypted.svg", EncryptedFileIconSvg},
    {"icons/hicolor/scalable/mimetypes", "application-x-vltra-job.svg", JobFileIconSvg},
};
constexpr const char *ApplicationsFolder = "applications";

// Turns an environment value into a folder without trailing slashes: "/home/u/" gives "/home/u",
// and "/" stays. Unset, empty and relative values give an empty string, which the callers take as
// "not set".
std::string Absolute(const char *value) {
    std::string s = value ? value : "";
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return !s.empty() && s[0] == '/' ? s : std::string();
}

// Works upwards by recursion until it meets a folder that exists, then creates the missing ones on
// the way back, parents first.
bool MakeFolders(const std::string &path) {
    if (platform::FolderExists(path)) return true;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
    // The second look accepts a folder that another process created between the first check and
    // this call.
    return platform::CreateFolder(path, 0755).Ok() || platform::FolderExists(path);
}

// The common write step: creates the folder, replaces the file and notes the path under Edited or
// Files. On failure it sets outcome.Error, so callers just return the outcome.
bool WriteOurFile(const std::string &folder, const std::string &name, std::string_view content,
                  TFileTypeOutcome &outcome, unsigned mode = 0644, bool edited = false) {
    const std::string path = folder + "/" + name;
    if (!MakeFolders(folder)) {
        outcome.Error = "The folder " + folder + " could not be created.";
        return false;
    }
    if (platform::TResult r = ReplaceFileContent(path, content.data(), content.size(), mode); !r) {
        outcome.Error = path + " could not be written (" + platform::ResultText(r) + ").";
        return false;
    }
    (edited ? outcome.Edited : outcome.Files).push_back(path);
    return true;
}

// A missing file counts as an empty text and succeeds, so a first install can start from nothing.
// False means that the file is there but could not be read; callers must then stop, or they would
// replace the user's list with a nearly empty one.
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
        // A short read marks the end. A file of exactly 8192 bytes fills the buffer once and ends
        // on a second read of 0 bytes.
        if (got < sizeof buffer) return true;
    }
}

// The '\r' of a CRLF line is cut at the end, so section names and keys still compare equal in such
// a file.
std::string Trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t'))
        ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r'))
        --b;
    return std::string(s.substr(a, b - a));
}

// A final newline does not produce an extra empty line: "a\nb\n" gives "a" and "b". JoinLines
// therefore restores the same text, adding the last newline if it was missing.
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

// Items are trimmed and empty ones dropped, so "a.desktop; ;b.desktop;" gives two handlers.
std::vector<std::string> SplitList(const std::string &value) {
    std::vector<std::string> items;
    size_t start = 0;
    while (start < value.size()) {
        size_t end = value.find(';', start);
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
    // The first '=' splits the line and later ones stay in the value. "key=" is accepted with an
    // empty value.
    const size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    key = Trim(std::string_view(t).substr(0, eq));
    value = Trim(std::string_view(t).substr(eq + 1));
    return true;
}

// The last item gets its ";" too. An empty list gives an empty string.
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
    long sectionEnd = -1; // one past the last line of [Default Applications]
    bool inDefaults = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (IsSection(lines[i])) {
            // Any other header switches this off again, so the same keys under another section are
            // neither reordered nor counted as seen.
            inDefaults = Trim(lines[i]) == "[Default Applications]";
            if (inDefaults) sectionEnd = long(i) + 1;
            continue;
        }
        if (!inDefaults) continue;
        std::string key, value;
        if (!KeyValue(lines[i], key, value)) continue;
        // Moves with each key line, so new lines land directly after the last key and before blank
        // lines or comments. With the header at index 3, keys at 4 and 5 and a blank at 6, the
        // insertion point is 6.
        sectionEnd = long(i) + 1;
        for (int t = 0; t < 2; ++t) {
            if (key != ours[t]) continue;
            // Starting with our entry and skipping it in the old value moves it to the front
            // without doubling it: "a.desktop;vltra.desktop;" becomes "vltra.desktop;a.desktop;".
            // This is why a second install changes nothing.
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
    // The section is missing, so it is appended, set off by a blank line unless the text is empty
    // or already ends with one.
    if (sectionEnd < 0) {
        if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
        lines.push_back("[Default Applications]");
        sectionEnd = long(lines.size());
    }
    lines.insert(lines.begin() + sectionEnd, added.begin(), added.end());
    return JoinLines(lines);
}

// Every mention of our entry taken out; a line left without a handler goes.
std::string WithoutOurEntry(const std::string &text, bool &changed) {
    changed = false;
    std::vector<std::string> kept;
    for (const std::string &line : SplitLines(text)) {
        std::string key, value;
        // Sections are not looked at here, so our entry also leaves lists outside the defaults,
        // such as added associations.
        if (KeyValue(line, key, value)) {
            std::vector<std::string> handlers = SplitList(value), others;
            for (const std::string &h : handlers)
                if (h != DesktopEntryName) others.push_back(h);
            // A difference in size means our entry was in the list. Other lines are kept as they
            // were read, without being split and joined again.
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

// The permission bits of an existing regular file, so that replacing mimeapps.list keeps the mode
// the user gave it; the fallback serves a file still to be created.
unsigned ModeOf(const std::string &path, unsigned fallback) {
    platform::TEntryInfo info;
    return platform::GetEntryInfo(path, info) && info.IsRegular ? (info.Mode & 07777) : fallback;
}

// Must run after the files are in place or gone, because the tools build their caches from the
// folder contents. Their result is not examined, so Ok speaks for the files and not for the
// caches.
void RunCacheTools(const TFileTypePlaces &places, TFileTypeOutcome &outcome) {
    const std::pair<const char *, std::string> tools[] = {
        {"update-mime-database", places.DataHome + "/mime"},
        {"update-desktop-database", places.DataHome + "/" + ApplicationsFolder},
    };
    for (const auto &[tool, folder] : tools) {
        const std::string program = platform::FindProgram(tool);
        if (program.empty() || !platform::FolderExists(folder)) continue;
        platform::RunProgram({program, folder});
        outcome.Tools.push_back(std::string(tool) + " " + folder);
    }
}

} // namespace

TFileTypePlaces FileTypePlacesFromEnvironment() {
    const std::string home = Absolute(std::getenv("HOME"));
    TFileTypePlaces places;
    // An XDG variable wins when it is absolute; HOME fills in for either one separately. Without
    // HOME both variables are needed, otherwise a place stays empty and the install and remove
    // functions refuse.
    places.DataHome = Absolute(std::getenv("XDG_DATA_HOME"));
    if (places.DataHome.empty() && !home.empty()) places.DataHome = home + "/.local/share";
    places.ConfigHome = Absolute(std::getenv("XDG_CONFIG_HOME"));
    if (places.ConfigHome.empty() && !home.empty()) places.ConfigHome = home + "/.config";
    return places;
}

bool QuoteExecArgument(const std::string &path, std::string &quoted) {
    quoted.clear();
    if (!platform::IsValidUtf8(path)) return false;
    std::string inner;
    for (char c : path) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
        // First of two escaping layers. A folder a$b becomes a\$b here and a\\$b in the loop
        // below; a backslash in the path ends up as four. Swapping the layers would give a
        // different text.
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

// The icon names must match the file names in OurFiles without ".svg", and the glob patterns
// decide which extensions get the types.
std::string MimePackageText() {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                       "  <mime-type type=\"") +
           EncryptedMimeType +
           "\">\n"
           "    <comment>Encrypted with VLTRA</comment>\n"
           "    <icon name=\"application-x-vltra-encrypted\"/>\n"
           "    <glob pattern=\"*.vta\"/>\n"
           "  </mime-type>\n"
           "  <mime-type type=\"" +
           JobMimeType +
           "\">\n"
           "    <comment>VLTRA Job</comment>\n"
           "    <icon name=\"application-x-vltra-job\"/>\n"
           "    <glob pattern=\"*.vtj\"/>\n"
           "  </mime-type>\n"
           "</mime-info>\n";
}

// quotedProgram must come from QuoteExecArgument, since it is inserted unchanged. %f stands
// outside the quotes because the desktop replaces it with one file path.
std::string DesktopEntryText(const std::string &quotedProgram) {
    return std::string("[Desktop Entry]\n"
                       "Type=Application\n"
                       "Version=1.4\n"
                       "Name=Vaultara\n"
                       "GenericName=File Encryption\n"
                       "Comment=Encrypt, decrypt and wipe files\n"
                       "Icon=vltra\n"
                       "Exec=") +
           quotedProgram +
           " %f\n"
           "Terminal=false\n"
           "MimeType=" +
           EncryptedMimeType + ";" + JobMimeType +
           ";\n"
           "Categories=Utility;FileTools;\n";
}

TFileTypeOutcome InstallFileTypes(const std::string &programFolder, const TFileTypePlaces &places) {
    TFileTypeOutcome outcome;
    std::string folder = programFolder;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::string program = folder + "/vltra";
    platform::TEntryInfo info;
    // One execute bit for owner, group or others is enough. Testing before the first write avoids
    // an entry that starts nothing.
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
    for (const TOurFile &f : OurFiles)
        if (!WriteOurFile(places.DataHome + "/" + f.Folder, f.Name, f.Content(), outcome)) return outcome;
    if (!WriteOurFile(places.DataHome + "/" + ApplicationsFolder, DesktopEntryName, DesktopEntryText(quoted), outcome))
        return outcome;
    const std::string list = places.ConfigHome + "/mimeapps.list";
    std::string text;
    if (!ReadText(list, text)) {
        outcome.Error = list + " could not be read.";
        return outcome;
    }
    // Comes after the desktop entry is written, so the defaults do not name an entry that does not
    // exist yet.
    if (!WriteOurFile(places.ConfigHome, "mimeapps.list", WithOurDefaults(text), outcome, ModeOf(list, 0644), true))
        return outcome;
    RunCacheTools(places, outcome);
    outcome.Ok = true;
    return outcome;
}

TFileTypeOutcome RemoveFileTypes(const TFileTypePlaces &places) {
    TFileTypeOutcome outcome;
    if (places.DataHome.empty() || places.ConfigHome.empty()) {
        outcome.Error = "No home folder is known: set HOME, or XDG_DATA_HOME and XDG_CONFIG_HOME.";
        return outcome;
    }
    std::vector<std::string> paths;
    for (const TOurFile &f : OurFiles)
        paths.push_back(places.DataHome + "/" + f.Folder + "/" + f.Name);
    paths.push_back(places.DataHome + "/" + ApplicationsFolder + "/" + DesktopEntryName);
    for (const std::string &path : paths) {
        // Skipping absent files lets a removal that stopped halfway be repeated.
        if (!platform::EntryExists(path)) continue;
        if (platform::TResult r = platform::DeleteFile(path); !r) {
            outcome.Error = path + " could not be removed (" + platform::ResultText(r) + ").";
            return outcome;
        }
        outcome.Files.push_back(path);
    }
    const std::string list = places.ConfigHome + "/mimeapps.list";
    std::string text;
    if (!ReadText(list, text)) {
        outcome.Error = list + " could not be read.";
        return outcome;
    }
    bool changed = false;
    const std::string kept = WithoutOurEntry(text, changed);
    // Without a mention of our entry the list is not rewritten, and a missing list is not created.
    if (changed && !WriteOurFile(places.ConfigHome, "mimeapps.list", kept, outcome, ModeOf(list, 0644), true))
        return outcome;
    RunCacheTools(places, outcome);
    outcome.Ok = true;
    return outcome;
}
