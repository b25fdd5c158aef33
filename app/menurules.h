// Which commands of the browser's popup menu a selection allows: a pure function of the selection and the listed
// folder's state, so that the rules can be checked without a window. The main window gathers the input and shows
// the result.
#pragma once

struct TMenuSelection {
    int Items = 0;                 // selected items
    int Drives = 0;                // of them, volumes
    int Folders = 0;               // of them, folders (the rest are files)
    bool Parent = false;           // ".." is among them
    bool FolderWritable = false;   // the listed folder lies on a volume that takes writes
    bool DriveFormattable = false; // the one selected volume is removable and not the listed folder's volume
};

// Each command and separator of the popup menu: shown and enabled when true.
struct TMenuCommands {
    bool Encrypt = false, Decrypt = false, Wipe = false, View = false;
    bool Copy = false, Move = false, Delete = false, Rename = false;
    bool ClearDisk = false, ClearSlack = false, Format = false;
    bool N1 = false, N5 = false, N6 = false, N7 = false; // separators
    bool operator==(const TMenuCommands &) const = default;
};

TMenuCommands MenuRules(const TMenuSelection &selection);
