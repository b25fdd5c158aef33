/*
 * Turns the column texts of browser items into comparable keys and orders two items by them.
 * CompareItems settles the kind of item first and looks at the sort column only within folders or
 * within files. Sizes and times are compared as text, so both are first rewritten to make text
 * order follow the intended order.
 */
#include "ui/browser/browseritem.h"

#include "platform/fsops.h"

// The loop runs upwards and keeps the last hit: mask 0x05 has bits 0 and 2 and gives column 2.
int SortColumnOfMask(int mask) {
    int column = -1;
    for (int i = 0; i < BrowserColumnCount; ++i)
        if (mask & (1 << i)) column = i;
    return column;
}

// "03/09/2026 11:05p" becomes "20260309p1105".
QString TimeKey(const QString &t) {
    // Positions counted from 0 in "MM/DD/YYYY hh:mmx".
    return t.mid(6, 4) + t.mid(0, 2) + t.mid(3, 2) + t.mid(16, 1) + t.mid(11, 2) + t.mid(14, 2);
}

QString AttributeLetters(uint32_t attributes) {
    QString s;
    if (attributes & platform::AttrArchive) s += QLatin1Char('a');
    if (attributes & platform::AttrReadOnly) s += QLatin1Char('r');
    if (attributes & platform::AttrHidden) s += QLatin1Char('h');
    if (attributes & platform::AttrSystem) s += QLatin1Char('s');
    return s;
}

static int NoCase(const QString &a, const QString &b) {
    return QString::compare(a, b, Qt::CaseInsensitive);
}

static int CompareTimes(const TBrowserItem &a, const TBrowserItem &b) {
    return NoCase(TimeKey(a.SubItems[ColModified - 1]), TimeKey(b.SubItems[ColModified - 1]));
}

// Leading zeros make text order numeric: unpadded, "10" would sort before "9". Texts of 16 or more
// characters stay as they are.
static QString PaddedSize(const QString &s) {
    return s.rightJustified(16, QLatin1Char('0'));
}

int CompareItems(const TBrowserItem &a, const TBrowserItem &b, int sortColumn, int dir, bool drivesFirst) {
    if (a.IsParent()) return (b.Kind == DriveItem && drivesFirst) ? 1 : -1;
    if (b.IsParent()) return (a.Kind == DriveItem && drivesFirst) ? -1 : 1;
    const int d = drivesFirst ? -1 : 1;
    if (a.Kind == DriveItem) return b.Kind == DriveItem ? NoCase(a.DriveRoot, b.DriveRoot) : d;
    if (b.Kind == DriveItem) return -d;
    if (a.Kind == FolderItem) {
        if (b.Kind != FolderItem) return -1;
        if (sortColumn == ColModified) return CompareTimes(a, b) * dir;
        return NoCase(a.Caption, b.Caption) * dir;
    }
    if (b.Kind == FolderItem) return 1;
    switch (sortColumn) {
    case ColName:
        return NoCase(a.Caption, b.Caption) * dir;
    case ColSize:
        return NoCase(PaddedSize(a.SubItems[0]), PaddedSize(b.SubItems[0])) * dir;
    case ColType:
        return NoCase(a.SubItems[1], b.SubItems[1]) * dir;
    case ColModified:
        return CompareTimes(a, b) * dir;
    case ColAttribute:
        return NoCase(a.SubItems[3], b.SubItems[3]) * dir;
    // Without a known column files compare equal, and the stable sort in TBrowserModel::Sort keeps
    // their order.
    default:
        return 0;
    }
}
