#include "app/menurules.h"

TMenuCommands MenuRules(const TMenuSelection &s) {
    TMenuCommands c;
    const bool writable = s.FolderWritable;
    // Free space can be cleared wherever the listed folder is writable, whatever is selected.
    c.N6 = c.ClearDisk = writable;
    if (s.Items == 0 || s.Parent) return c;
    if (s.Drives > 0) {
        // A volume: only formatting, of one removable volume other than the listed folder's.
        if (s.Items == 1 && s.DriveFormattable) c.N7 = c.Format = true;
        return c;
    }
    c.Encrypt = c.Decrypt = c.N1 = true;
    if (writable) c.Wipe = c.N6 = c.ClearSlack = c.N5 = c.Delete = true;
    if (s.Folders > 0) {
        if (s.Items == 1 && writable) c.N5 = c.Rename = true;
        return c;
    }
    // Files only.
    c.N5 = c.Copy = c.Move = true;
    if (s.Items == 1) {
        c.View = true;
        if (writable) c.Rename = true;
    }
    return c;
}
