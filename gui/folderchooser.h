// The program's one folder chooser, used by the windows of every folder.
#pragma once

#include <QString>

#include <functional>

class QWidget;

// The folder chooser: the platform's folder dialog with a start folder and a title.
class TBrowseForFolder {
public:
    void Prepare(const QString &path, const QString &title) {
        Path = path;
        Title = title;
    }
    bool Choose(QWidget *owner);

    QString Path;
    QString Title;

    // Stands in for the dialog in tests: gets the start folder and title, returns the chosen folder or "".
    static std::function<QString(const QString &, const QString &)> ChooserOverride;
};

// The one folder chooser of the program.
TBrowseForFolder &FolderChooser();
