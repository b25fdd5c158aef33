// The browser's selection as a value: what a command works on, taken once when the command starts, so that nothing
// the command shows (a dialog, a relist) changes what it was given.
#pragma once

#include "ui/browser/browseritem.h"

#include <QString>

#include <string>
#include <vector>

// One selected item of the listed folder.
struct TSelectedItem {
    QString Caption;
    TItemKind Kind = FileItem;
    bool Parent = false; // the entry ".."
    QString DriveRoot;   // volumes: their root
    QString SizeText;    // files: the size column's text
};

struct TBrowserSelection {
    // The listed folder with its trailing '/' ("" before the first listing).
    QString Folder;
    // The selected items, in list order.
    std::vector<TSelectedItem> Items;
    // Full paths of the selected files and of the selected folders (".." among them as it is), in list order.
    std::vector<std::string> Files, Folders;

    bool Empty() const { return Items.empty(); }
    bool AnyFile() const { return !Files.empty(); }
};
