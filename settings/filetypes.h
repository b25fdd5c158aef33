// The desktop's file-type association, the XDG way: a shared-mime-info package declaring the encrypted-file and
// job-file types, a desktop entry "vltra.desktop" that opens them with the window program, hicolor icons for the
// program and both types, and the desktop entry as the default handler of both types in mimeapps.list; with them the
// file managers' right-click actions (settings/filemanagers.h) of those present. Install and Remove touch nothing
// else; installing twice gives the same files as installing once. Every folder is opened as platform/ownfolder.h
// says: a link in place of one is followed only when it is trusted, else the association stops with the reason.
#pragma once

#include <string>
#include <vector>

constexpr const char *EncryptedMimeType = "application/x-vltra-encrypted";
constexpr const char *JobMimeType = "application/x-vltra-job";
constexpr const char *DesktopEntryName = "vltra.desktop";

// Where the association lives: the data home ($XDG_DATA_HOME, default ~/.local/share) and the configuration home
// ($XDG_CONFIG_HOME, default ~/.config), both absolute and without a trailing "/"; empty when no home is known.
struct TFileTypePlaces {
    std::string DataHome;
    std::string ConfigHome;
    // The file managers installed (found on PATH). One whose per-user folder exists already gets its actions too
    // (Nautilus: <data>/nautilus, Thunar: <config>/Thunar, Dolphin: <data>/kio/servicemenus).
    bool Nautilus = false, Thunar = false, Dolphin = false;
    // Where Thunar's own default actions are read when the user has no list yet ($XDG_CONFIG_DIRS, ":" between
    // folders, default /etc/xdg).
    std::string ConfigDirs;
};
TFileTypePlaces FileTypePlacesFromEnvironment();

// What Install or Remove did.
struct TFileTypeOutcome {
    bool Ok = false;
    std::string Error;               // why it failed (a sentence), when !Ok
    std::vector<std::string> Files;  // our files written (Install) or removed (Remove)
    std::vector<std::string> Edited; // shared files whose lines were set or taken out (mimeapps.list, uca.xml)
    std::vector<std::string> Kept;   // the user's own entries under our names, left as they were (a sentence each)
    std::vector<std::string> Tools;  // the cache tools that ran, with their folder
};

// Writes the association for the window program "vltra" of programFolder (with or without a trailing "/"), which
// must exist there. Every file is replaced by a rename; mimeapps.list and Thunar's list keep all their other lines,
// and a Nautilus script or service menu of the user's own under one of our names stays. Then runs
// update-mime-database and update-desktop-database on the two folders when they are installed.
TFileTypeOutcome InstallFileTypes(const std::string &programFolder, const TFileTypePlaces &places);
// Removes the files Install writes (of the right-click actions only those that carry our marker) and, from
// mimeapps.list, vltra.desktop wherever a line names it (a line left empty goes), and our actions from Thunar's
// list; then runs the cache tools again. Removing what is not there succeeds.
TFileTypeOutcome RemoveFileTypes(const TFileTypePlaces &places);

// The program path as one argument of a desktop entry's Exec key: in double quotes, with '"', '`', '$' and '\'
// escaped by a backslash, '%' doubled, and then the string escape of the key's value applied to each backslash.
// False for a path that cannot be written there (control characters, invalid UTF-8).
bool QuoteExecArgument(const std::string &path, std::string &quoted);

// The texts Install writes (for tests and the screenshots' help).
std::string MimePackageText();
std::string DesktopEntryText(const std::string &quotedProgram);
// Dolphin's service menu for the program (quoted as for DesktopEntryText), without our marker.
std::string ServiceMenuText(const std::string &quotedProgram);
