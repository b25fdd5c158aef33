// Type names and icons of files, folders and volumes: the desktop's MIME database and icon theme stand in for the
// shell. Icons live in one shared list for the whole program; items refer to them by index.
#pragma once

#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

struct TShellAnswer {
    QString TypeName; // at most 80 characters
    int IconIndex = -1;
};

// The program's shared image list.
class TSysIcons {
public:
    static TSysIcons &Instance();
    int IndexOf(const QString &themeName, const QString &fallbackThemeName, int standardPixmap);
    QIcon Icon(int index) const { return index >= 0 && index < Icons_.size() ? Icons_[index] : QIcon(); }

private:
    QVector<QIcon> Icons_;
    QHash<QString, int> ByName_;
};

// What the shell answers for one path.
TShellAnswer AskShellForFile(const QString &path);
TShellAnswer AskShellForFolder(const QString &path);
TShellAnswer AskShellForVolume(int driveType);

// The type-name cache of one listing: extensions asked once each, except those whose icons differ from file to file
// and files without an extension, which are asked every time.
class TTextLookUp {
public:
    TShellAnswer Lookup(const QString &path);
    int Count() const { return Extensions.size(); }

    QStringList Extensions; // upper case, without the dot
    QVector<TShellAnswer> TypeNames;
};
