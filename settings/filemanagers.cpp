/*
 * Builds the texts that put the encrypt, decrypt and wipe commands into the right-click menus of
 * Nautilus and Thunar, and takes the Thunar ones out again. It works on strings only; file access
 * is left to the caller. The Thunar list is searched as text, not parsed as XML, so whatever lies
 * outside our own blocks is copied unchanged. Our entries are known by the marker line in a script
 * and by the unique-id in a Thunar block. Adding removes our old blocks first, so repeating it
 * does not double them.
 */
#include "settings/filemanagers.h"

// The first field also forms the Thunar unique-id ("vltra-encrypt"). Changing it would leave
// entries written earlier unrecognised by IsOurId, so they would no longer be removed or replaced.
const TRightClickAction RightClickActions[3] = {
    {"encrypt", "--encrypt", "Encrypt with Vaultara"},
    {"decrypt", "--decrypt", "Decrypt with Vaultara"},
    {"wipe", "--wipe", "Wipe with Vaultara"},
};

namespace {

std::string XmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Decodes in one pass and never rereads its output, so "&amp;lt;" becomes "&lt;" and not "<".
// Anything but the five named entities, such as a numeric reference, is copied as it stands.
std::string XmlUnescape(std::string_view text) {
    static const std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        for (const auto &[entity, c] : entities) {
            if (text.substr(i, entity.size()) == entity) {
                out += c;
                i += entity.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

// The text of the first <tag>...</tag> in block, unescaped and trimmed; empty when absent.
std::string ElementText(std::string_view block, const std::string &tag) {
    const std::string open = "<" + tag + ">", close = "</" + tag + ">";
    const size_t a = block.find(open);
    if (a == std::string::npos) return {};
    const size_t b = block.find(close, a + open.size());
    if (b == std::string::npos) return {};
    std::string_view inner = block.substr(a + open.size(), b - a - open.size());
    while (!inner.empty() && (inner.front() == ' ' || inner.front() == '\n' || inner.front() == '\t'))
        inner.remove_prefix(1);
    while (!inner.empty() && (inner.back() == ' ' || inner.back() == '\n' || inner.back() == '\t'))
        inner.remove_suffix(1);
    return XmlUnescape(inner);
}

// The prefix must match the one ThunarBlock writes, or our own entries would be taken for the
// user's.
bool IsOurId(const std::string &id) {
    for (const TRightClickAction &a : RightClickActions)
        if (id == std::string("vltra-") + a.Id) return true;
    return false;
}

// One <action> block of the list: where it starts (its line's start) and ends (after its line's end).
struct TBlock {
    // End is one past the last character. Begin is the "<action>" tag itself when other text
    // precedes it on its line.
    size_t Begin, End;
    std::string Id, Name;
};

// Finds the blocks in text order and without overlap, which ThunarWithoutOurActions relies on when
// it copies the gaps between them. An opening tag without a closing one ends the search, so the
// rest counts as ordinary text. The search for "<action>" does not hit the root "<actions>",
// because the ">" must follow at once.
std::vector<TBlock> Blocks(const std::string &text) {
    std::vector<TBlock> blocks;
    size_t from = 0;
    for (;;) {
        const size_t open = text.find("<action>", from);
        if (open == std::string::npos) break;
        const size_t close = text.find("</action>", open);
        if (close == std::string::npos) break;
        size_t begin = text.rfind('\n', open);
        begin = begin == std::string::npos ? 0 : begin + 1;
        if (text.find_first_not_of(" \t", begin) != open) begin = open; // something else before it on its line
        size_t end = close + std::string_view("</action>").size();
        // Taking the line end too means that removing a block leaves no blank line behind.
        if (end < text.size() && text[end] == '\n') ++end;
        const std::string_view block = std::string_view(text).substr(open, close - open);
        blocks.push_back({begin, end, ElementText(block, "unique-id"), ElementText(block, "name")});
        from = end;
    }
    return blocks;
}

std::string ThunarBlock(const std::string &program, const TRightClickAction &action) {
    // Two layers of quoting, in this order: first for the shell, then XmlEscape for the file,
    // which is undone when the XML is read. %F stays outside the quotes so that Thunar replaces it
    // with the selected files, and "--" keeps a file name starting with "-" from being read as a
    // switch.
    const std::string command = ShellQuote(program) + " " + action.Switch + " -- %F";
    return std::string("<action>\n"
                       "\t<icon>vltra</icon>\n"
                       "\t<name>") +
           XmlEscape(action.Name) +
           "</name>\n"
           "\t<submenu></submenu>\n"
           "\t<unique-id>vltra-" +
           action.Id +
           "</unique-id>\n"
           "\t<command>" +
           XmlEscape(command) +
           "</command>\n"
           "\t<description></description>\n"
           "\t<range></range>\n"
           "\t<patterns>*</patterns>\n"
           "\t<directories/>\n"
           "\t<audio-files/>\n"
           "\t<image-files/>\n"
           "\t<other-files/>\n"
           "\t<text-files/>\n"
           "\t<video-files/>\n"
           "</action>\n";
}

} // namespace

// The marker counts only as a whole line. A longer line that merely contains it is passed over and
// the search goes on one character later.
bool HasOurMarker(std::string_view text) {
    const std::string_view marker = OurEntryMarker;
    for (size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + 1)) {
        const bool lineStart = at == 0 || text[at - 1] == '\n';
        const size_t end = at + marker.size();
        if (lineStart && (end == text.size() || text[end] == '\n')) return true;
    }
    return false;
}

// Inside single quotes the shell takes everything literally except the single quote itself, so
// each one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string &path) {
    std::string quoted = "'";
    for (char c : path)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string NautilusScriptText(const std::string &program, const TRightClickAction &action) {
    // Nautilus runs the script in the folder shown, with the selected items as arguments.
    return std::string("#!/bin/sh\n") + OurEntryMarker + "\nexec " + ShellQuote(program) + " " + action.Switch +
           " -- \"$@\"\n";
}

std::string EmptyThunarActions() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<actions>\n</actions>\n";
}

// An empty text starts from EmptyThunarActions. Without both root tags it returns false and hands
// text back unchanged. userNames is appended to, not cleared.
bool ThunarWithOurActions(const std::string &text, const std::string &program, std::string &result,
                          std::vector<std::string> &userNames) {
    bool changed = false;
    std::string kept = ThunarWithoutOurActions(text.empty() ? EmptyThunarActions() : text, changed);
    const size_t end = kept.rfind("</actions>");
    if (end == std::string::npos || kept.find("<actions>") == std::string::npos) {
        result = text;
        return false;
    }
    std::vector<std::string> used;
    for (const TBlock &b : Blocks(kept))
        used.push_back(b.Name);
    std::string ours;
    for (const TRightClickAction &a : RightClickActions) {
        bool taken = false;
        // Our blocks are already gone from kept, so a match is the user's own entry of that name;
        // it stays, ours is left out and the name is reported.
        for (const std::string &name : used)
            taken = taken || name == a.Name;
        if (taken)
            userNames.push_back(a.Name);
        else
            ours += ThunarBlock(program, a);
    }
    size_t at = kept.rfind('\n', end);
    // Inserts at the start of the closing tag's line if only blanks precede the tag, which keeps
    // its indentation; otherwise directly before the tag.
    at = at == std::string::npos || kept.find_first_not_of(" \t", at + 1) != end ? end : at + 1;
    result = kept.substr(0, at) + ours + kept.substr(at);
    return true;
}

std::string ThunarWithoutOurActions(const std::string &text, bool &changed) {
    changed = false;
    std::string out;
    size_t copied = 0;
    for (const TBlock &b : Blocks(text)) {
        if (!IsOurId(b.Id)) continue;
        // Copies the stretch since the last removed block, then skips this one. Other blocks need
        // no handling, as they fall inside the next stretch or the tail.
        out += text.substr(copied, b.Begin - copied);
        copied = b.End;
        changed = true;
    }
    return out + text.substr(copied);
}
