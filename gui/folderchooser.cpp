/*
 * Asks for a folder, through the override if one is set, and keeps the answer in Path, where the
 * next dialog starts unless Prepare changes it.
 */
#include "gui/folderchooser.h"

#include <QFileDialog>

std::function<QString(const QString &, const QString &)> TBrowseForFolder::ChooserOverride;

bool TBrowseForFolder::Choose(QWidget *owner) {
    QString chosen;
    if (ChooserOverride) {
        chosen = ChooserOverride(Path, Title);
        if (chosen.isNull()) return false;
    } else {
        chosen = QFileDialog::getExistingDirectory(owner, Title, Path, QFileDialog::ShowDirsOnly);
        if (chosen.isNull()) return false; // cancelled: Path keeps its value
    }
    // Unlike a cancel, an empty or overlong answer clears Path; 4096 units still pass.
    if (chosen.isEmpty() || chosen.size() > 4096) {
        Path.clear();
        return false;
    }
    Path = chosen;
    return true;
}

TBrowseForFolder &FolderChooser() {
    static TBrowseForFolder chooser;
    return chooser;
}
