/*
 * Holds what all commands share: the start sequence, and the translation of a browser selection
 * into the facts the menu rules judge. MenuSelectionOf counts the items by kind and asks the
 * platform about their volumes; Allowed then reads the one flag a command names through its member
 * pointer.
 */
#include "ui/commands/command.h"

#include "gui/appstate.h"
#include "platform/volumes.h"

bool TCommand::Allowed(TRestriction restriction, const TBrowserSelection &selection) {
    return MenuRules(MenuSelectionOf(selection)).*restriction;
}

TCommand::TCommand(const TCommandContext &context) : Context(context) {}

void TCommand::start() {
    if (!Canceled_) doStart();
    emit finished();
}

bool WritableFolder(const QString &folder) {
    platform::TVolume volume;
    // A volume that cannot be determined counts as not writable.
    if (!platform::VolumeOfPath(S(folder), volume).Ok()) return false;
    return volume.Type != platform::DriveUnknown && volume.Type != platform::DriveNoRootDir &&
           volume.Type != platform::DriveCdRom;
}

TMenuSelection MenuSelectionOf(const TBrowserSelection &selection) {
    TMenuSelection s;
    s.FolderWritable = WritableFolder(selection.Folder);
    for (const TSelectedItem &item : selection.Items) {
        ++s.Items;
        if (item.Kind == DriveItem) ++s.Drives;
        if (item.Kind == FolderItem) ++s.Folders;
        if (item.Parent) s.Parent = true;
    }
    // Formatting needs one drive selected alone, removable, and not the volume that holds the
    // listed folder.
    if (s.Items == 1 && s.Drives == 1) {
        const QString root = selection.Items.front().DriveRoot;
        platform::TVolume current;
        const bool isCurrent = platform::VolumeOfPath(S(selection.Folder), current).Ok() && Q(current.Root) == root;
        s.DriveFormattable = !isCurrent && platform::GetDriveType(S(root)) == platform::DriveRemovable;
    }
    return s;
}
