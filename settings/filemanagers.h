// The file managers' right-click actions "Encrypt with Vaultara", "Decrypt with Vaultara" and "Wipe with Vaultara",
// as the per-user association writes them among the user's own entries: Nautilus scripts (one executable file per
// action), Thunar custom actions (blocks of its one file uca.xml) and a Dolphin service menu. An entry of ours is
// told from the user's own by a marker (a comment line in a file, the unique-id in Thunar's list); the user's own
// entries are never changed, also when they carry one of our names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct TRightClickAction {
    const char *Id;     // "encrypt": Thunar's unique-id is "vltra-" + Id
    const char *Switch; // the window program's switch: "--encrypt"
    const char *Name;   // the menu text, also the Nautilus script's file name
};
extern const TRightClickAction RightClickActions[3];

// The first line after "#!" of every file of ours that stands among the user's files.
constexpr const char *OurEntryMarker =
    "# Vaultara right-click action: written by \"vltra-cli file-types install\", removed by \"file-types remove\".";

// True when text (a file's content) carries the marker as a line of its own.
bool HasOurMarker(std::string_view text);

// path as one word of a POSIX shell command line (and of Thunar's, which is parsed the same way): in single quotes.
std::string ShellQuote(const std::string &path);

// The Nautilus script of one action for the window program at program (an absolute path).
std::string NautilusScriptText(const std::string &program, const TRightClickAction &action);

// Thunar's custom actions (uca.xml text; empty for none yet) with ours for program: our earlier blocks are replaced,
// the user's own stay as they are, and an action of ours whose name the user uses already is left out, its name
// added to userNames. False, text unchanged, when text is not a list of custom actions.
bool ThunarWithOurActions(const std::string &text, const std::string &program, std::string &result,
                          std::vector<std::string> &userNames);
// text without our blocks; changed tells whether there were any.
std::string ThunarWithoutOurActions(const std::string &text, bool &changed);
// The list Thunar starts from when the user has none: an empty one.
std::string EmptyThunarActions();
