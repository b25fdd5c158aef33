// The items of the file browser and the order they are sorted in; free of widgets so that tests reach it directly.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

enum TItemKind : int { DriveItem = 0, FolderItem = 1, FileItem = 2 };

// Column indexes of the browser.
enum TBrowserColumn : int { ColName = 0, ColSize = 1, ColType = 2, ColModified = 3, ColAttribute = 4 };
constexpr int BrowserColumnCount = 5;

struct TBrowserItem {
    QString Caption;
    TItemKind Kind = FileItem;
    int IconIndex = -1;
    QString SubItems[4]; // size, type, modified, attribute
    QString DriveRoot;   // volumes: their root ("/media/anna/USB/")
    bool IsParent() const { return Kind == FolderItem && Caption == QLatin1String(".."); }
};

// The sort column a sort mask selects: the highest of the bits 0x01..0x10 wins; -1 when none is set.
int SortColumnOfMask(int mask);
// The key "YYYYMMDDxhhmm" of a time text "MM/DD/YYYY hh:mmx". The hour is compared as written, so 12:30a sorts
// after 11:00a of the same day; stored sort orders of users depend on this, so it stays.
QString TimeKey(const QString &timeText);
// The attribute column's letters in the order a, r, h, s.
QString AttributeLetters(uint32_t attributes);

// The browser's order: ".." first (after the volumes when they come first), folders before files, volumes first or
// last by drivesFirst and always in the order of their roots whatever the direction; dir is +1 or -1.
int CompareItems(const TBrowserItem &a, const TBrowserItem &b, int sortColumn, int dir, bool drivesFirst);
