// Dragging items of the browser onto its folders and volumes (copy or move), out of it to other programs (as file
// URLs), and dropping files from other programs onto a folder item. The rules are plain functions of the dragged
// items and the target, so that they can be checked without a drag.
#pragma once

#include <QPixmap>
#include <QString>
#include <QStringList>

#include <vector>

// The format that marks a drag started in the browser itself.
inline constexpr const char *BrowserDragFormat = "application/x-vltra-browser-items";

// Drag cursors: 1 copy of one item, 2 copy of several, 3 move of one, 4 move of several; 0 none.
enum : int { CursorNone = 0, CursorCopyOne = 1, CursorCopyMulti = 2, CursorMoveOne = 3, CursorMoveMulti = 4 };

struct TDragItem {
    int Kind = 0; // TItemKind
    bool Parent = false;
    QString Caption;
};

struct TDragStart {
    bool Valid = false;
    bool HasFolder = false;
    int Cursor = CursorNone;
    QStringList Names; // empty unless Valid
};

// The state of a drag of the selected items (in list order) with or without the copy modifier.
TDragStart StartDragOf(const std::vector<TDragItem> &selected, bool copy);
// Whether a valid drag may be dropped on an item of targetKind: folders and ".." take every valid drag that is
// not onto a selected item, volumes only copies of files, files nothing.
bool DropAccepted(bool valid, bool copy, bool hasFolder, int targetKind, bool targetSelected);
// The cursor pictures, drawn here.
QPixmap DragCursorPixmap(int cursor);
