/*
 * Works out the type name and icon shown for a file, folder or volume, using Qt's MIME database
 * and icon theme. The AskShell functions build one answer each and fetch its icon through
 * TSysIcons, which keeps loaded icons in one list and returns a position in it. Entries are only
 * appended, so an index stays valid once handed out. TTextLookUp sits in front of AskShellForFile
 * and reuses its answer for files with the same extension.
 */
#include "ui/browser/shellinfo.h"

#include "platform/volumes.h"

#include <QApplication>
#include <QStyle>

TSysIcons &TSysIcons::Instance() {
    static TSysIcons icons;
    return icons;
}

// Tries the theme name, then the fallback theme name, then the style's standard pixmap. All three
// arguments form the key, so the same theme name with another fallback gets its own entry.
int TSysIcons::IndexOf(const QString &themeName, const QString &fallbackThemeName, int standardPixmap) {
    const QString key =
        themeName + QLatin1Char('|') + fallbackThemeName + QLatin1Char('|') + QString::number(standardPixmap);
    auto it = ByName_.constFind(key);
    if (it != ByName_.constEnd()) return *it;
    QIcon icon = QIcon::fromTheme(themeName);
    if (icon.isNull() && !fallbackThemeName.isEmpty()) icon = QIcon::fromTheme(fallbackThemeName);
    // Without an application object there is no style to ask; the icon then stays null but is
    // still stored, so the caller gets a usable index.
    if (icon.isNull() && qApp) icon = qApp->style()->standardIcon(QStyle::StandardPixmap(standardPixmap));
    Icons_.push_back(icon);
    const int index = Icons_.size() - 1;
    ByName_.insert(key, index);
    return index;
}

static QMimeDatabase &MimeDb() {
    static QMimeDatabase db;
    return db;
}

static QString CutTypeName(QString name) {
    if (name.size() > 80) name.truncate(80);
    return name;
}

TShellAnswer AskShellForFile(const QString &path) {
    // By name only: reading every file's content to guess its type would make large folders slow.
    const QMimeType mime = MimeDb().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    TShellAnswer answer;
    QString comment = mime.comment();
    // The default type means no pattern matched the name, so the type name is made from the
    // extension: "/a/data.xyz" has its dot at 7 and its last slash at 2, giving "XYZ File".
    if (mime.isDefault()) {
        const int dot = path.lastIndexOf(QLatin1Char('.'));
        const int slash = path.lastIndexOf(QLatin1Char('/'));
        // A dot before the last slash belongs to a folder: in "/my.dir/readme" the dot is at 3 and
        // the slash at 7, so the answer is plain "File".
        comment = dot > slash ? QCoreApplication::translate("ShellInfo", "%1 File").arg(path.mid(dot + 1).toUpper())
                              : QCoreApplication::translate("ShellInfo", "File");
    }
    answer.TypeName = CutTypeName(comment);
    answer.IconIndex = TSysIcons::Instance().IndexOf(mime.iconName(), mime.genericIconName(), QStyle::SP_FileIcon);
    return answer;
}

TShellAnswer AskShellForFolder(const QString &) {
    TShellAnswer answer;
    answer.TypeName = QCoreApplication::translate("ShellInfo", "File Folder");
    answer.IconIndex = TSysIcons::Instance().IndexOf(QStringLiteral("folder"), QString(), QStyle::SP_DirIcon);
    return answer;
}

TShellAnswer AskShellForVolume(int driveType) {
    TShellAnswer answer;
    switch (driveType) {
    case platform::DriveRemovable:
        answer.TypeName = QCoreApplication::translate("ShellInfo", "Removable Disk");
        answer.IconIndex =
            TSysIcons::Instance().IndexOf(QStringLiteral("drive-removable-media"), QString(), QStyle::SP_DriveFDIcon);
        break;
    case platform::DriveCdRom:
        answer.TypeName = QCoreApplication::translate("ShellInfo", "CD Drive");
        answer.IconIndex =
            TSysIcons::Instance().IndexOf(QStringLiteral("drive-optical"), QString(), QStyle::SP_DriveCDIcon);
        break;
    case platform::DriveRemote:
        answer.TypeName = QCoreApplication::translate("ShellInfo", "Network Drive");
        answer.IconIndex =
            TSysIcons::Instance().IndexOf(QStringLiteral("folder-remote"), QString(), QStyle::SP_DriveNetIcon);
        break;
    // Fixed disks and every type without a case above end here, so the answer always has a name
    // and an icon index.
    default:
        answer.TypeName = QCoreApplication::translate("ShellInfo", "Local Disk");
        answer.IconIndex =
            TSysIcons::Instance().IndexOf(QStringLiteral("drive-harddisk"), QString(), QStyle::SP_DriveHDIcon);
        break;
    }
    return answer;
}

TShellAnswer TTextLookUp::Lookup(const QString &path) {
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot >= 0 ? path.mid(dot + 1).toUpper() : QString();
    if (ext.isEmpty() || ext == QLatin1String("CUR") || ext == QLatin1String("LNK") || ext == QLatin1String("EXE") ||
        ext == QLatin1String("ICO"))
        return AskShellForFile(path);
    const int found = Extensions.indexOf(ext);
    if (found >= 0) return TypeNames[found];
    TShellAnswer answer = AskShellForFile(path);
    // Both lists grow together, because a position found in Extensions is used directly in
    // TypeNames.
    Extensions.append(ext);
    TypeNames.append(answer);
    return answer;
}
