/*
 * Turns the mouse, key and drop events of the browser's two views into drags of the selection and
 * into drop requests. A press notes the modifiers and the row, a move past the start distance
 * copies the selection's names and state into Drag_ and runs a QDrag, and each drag move tests
 * that snapshot against the row under the pointer. A drop becomes a TDropRequest that is emitted
 * later from the event loop; no file is copied or moved here. Drag_ holds from
 * FileBrowserStartDrag until the drop or the end of the drag. Files from other programs bypass
 * Drag_ and are judged by their URLs and the target row alone.
 */
#include "ui/browser/dragdrop.h"

#include "ui/browser/browsermodel.h"
#include "ui/browser/browsertext.h"
#include "ui/browser/filebrowser.h"

#include "gui/appstate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

// Builds the result step by step, so a refused drag returns with whatever was set before the
// refusal: Valid is false and Names is empty in each such case, while Cursor and HasFolder may be
// filled.
TDragStart StartDragOf(const std::vector<TDragItem> &selected, bool copy) {
    TDragStart s;
    QStringList names;
    for (const TDragItem &item : selected) {
        // One volume or ".." refuses the whole selection, not just that item. The names gathered
        // so far are in a local list and are dropped with it.
        if (item.Kind == DriveItem || item.Parent) return s; // such a drag is never valid
        names << item.Caption;
        if (item.Kind == FolderItem) s.HasFolder = true;
    }
    if (names.isEmpty()) return s;
    const bool one = names.size() == 1;
    // Set before the folder rule below, so a refused copy still has a picture: such a drag can go
    // out to other programs as URLs. Two files with copy give 2, one file without it gives 3.
    s.Cursor = copy ? (one ? CursorCopyOne : CursorCopyMulti) : (one ? CursorMoveOne : CursorMoveMulti);
    // Folders are never copied, so a copy that holds one is refused as a whole.
    if (copy && s.HasFolder) return s;
    s.Valid = true;
    s.Names = names;
    return s;
}

bool DropAccepted(bool valid, bool copy, bool hasFolder, int targetKind, bool targetSelected) {
    if (!valid || targetKind == FileItem || targetSelected) return false;
    // A drag of files without the copy modifier is refused on a volume but accepted on a folder.
    if (targetKind == DriveItem && (hasFolder || !copy)) return false;
    return true;
}

QPixmap DragCursorPixmap(int cursor) {
    // A null pixmap stands for "no picture"; StartDrag tests for it and then leaves the drag's own
    // look. The range test relies on the four cursors being numbered in sequence.
    if (cursor < CursorCopyOne || cursor > CursorMoveMulti) return QPixmap();
    const bool copy = cursor == CursorCopyOne || cursor == CursorCopyMulti;
    const bool multi = cursor == CursorCopyMulti || cursor == CursorMoveMulti;
    QPixmap pixmap(32, 32);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Draws a sheet 15 wide and 20 high with its top right corner folded by 5. The callers' half
    // coordinates centre the thin outline on pixels, which keeps it sharp under antialiasing.
    const auto page = [&p](qreal x, qreal y) {
        QPainterPath path;
        path.moveTo(x, y);
        path.lineTo(x + 10, y);
        path.lineTo(x + 15, y + 5);
        path.lineTo(x + 15, y + 20);
        path.lineTo(x, y + 20);
        path.closeSubpath();
        p.setPen(QPen(QColor(40, 40, 40), 1.2));
        p.setBrush(QColor(250, 250, 250));
        p.drawPath(path);
        p.drawLine(QPointF(x + 10, y), QPointF(x + 10, y + 5));
        p.drawLine(QPointF(x + 10, y + 5), QPointF(x + 15, y + 5));
    };
    // The rear sheet comes first so that the front one covers it; the front sheet then sits 2
    // lower than a single one to leave the rear one visible.
    if (multi) page(9.5, 2.5);
    page(4.5, multi ? 6.5 : 4.5);
    // The badge: "+" for a copy, an arrow for a move.
    const QRectF badge(18.5, 18.5, 12, 12);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(copy ? QColor(60, 150, 60) : QColor(50, 100, 190));
    p.drawRoundedRect(badge, 2, 2);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    // The centre is (24.5, 24.5), so the strokes run from 21 to 28 and stay inside the badge,
    // which spans 18.5 to 30.5.
    const QPointF c = badge.center();
    if (copy) {
        p.drawLine(QPointF(c.x() - 3.5, c.y()), QPointF(c.x() + 3.5, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - 3.5), QPointF(c.x(), c.y() + 3.5));
    } else {
        p.drawLine(QPointF(c.x() - 3.5, c.y()), QPointF(c.x() + 3.5, c.y()));
        p.drawLine(QPointF(c.x() + 3.5, c.y()), QPointF(c.x() + 0.5, c.y() - 3));
        p.drawLine(QPointF(c.x() + 3.5, c.y()), QPointF(c.x() + 0.5, c.y() + 3));
    }
    return pixmap;
}

// ---------------------------------------------------------------------------------------------------------------
// The drag state of the browser

void TFileBrowser::FileBrowserMouseDown(Qt::KeyboardModifiers modifiers) {
    // Alt as the program always had it; Ctrl as Linux file managers copy.
    Drag_.Copy = modifiers & (Qt::AltModifier | Qt::ControlModifier);
}

// Takes the snapshot that drag-over, drop and MakeDragData work from. Drag_.Copy was fixed by the
// press, so changing the modifier during the drag has no effect. The cursor is returned even when
// the drag is not valid.
int TFileBrowser::FileBrowserStartDrag() {
    std::vector<TDragItem> selected;
    for (int i = 0; i < Model_->Count(); ++i)
        if (IsSelected(i)) {
            const TBrowserItem &item = Model_->Item(i);
            selected.push_back({item.Kind, item.IsParent(), item.Caption});
        }
    const TDragStart s = StartDragOf(selected, Drag_.Copy);
    Drag_.Valid = s.Valid;
    Drag_.HasFolder = s.HasFolder;
    Drag_.Names = s.Names;
    return s.Cursor;
}

// Row -1, the empty area of a view, is no target. IsSelected keeps the selection from being
// dropped onto one of its own items.
bool TFileBrowser::FileBrowserDragOver(int row) const {
    if (row < 0 || row >= Model_->Count()) return false;
    return DropAccepted(Drag_.Valid, Drag_.Copy, Drag_.HasFolder, Model_->Item(row).Kind, IsSelected(row));
}

// Gives the target as a path ending in '/' for a folder item. An empty result means that the row
// takes no drop: it is out of range or a file.
QString TFileBrowser::DropFolderOf(int row) const {
    if (row < 0 || row >= Model_->Count()) return QString();
    const TBrowserItem &item = Model_->Item(row);
    if (item.Kind == DriveItem) return item.DriveRoot;
    if (item.Kind != FolderItem) return QString();
    const QString folder = ListedFolder();
    if (!item.IsParent()) return folder + item.Caption + QLatin1Char('/');
    // The parent folder itself, so that the commands compare real paths.
    const int cut = folder.lastIndexOf(QLatin1Char('/'), folder.size() - 2);
    // For ".." in "/home/a/" the search starts before the final '/', finds the one at index 5 and
    // gives "/home/".
    return cut >= 0 ? folder.left(cut + 1) : folder;
}

// Uses up the drag: the names are copied and the state is cleared before the target is checked, so
// a second call without a new drag does nothing, even if this one was refused.
void TFileBrowser::FileBrowserDragDrop(int row) {
    if (!Drag_.Valid) return;
    const QStringList names = Drag_.Names;
    Drag_.Names.clear();
    Drag_.Valid = false;
    if (row < 0 || row >= Model_->Count()) return;
    // Compares captions and not the selection, so an item is refused as its own target even if the
    // selection has changed since the drag began.
    if (names.contains(Model_->Item(row).Caption)) return;
    const QString target = DropFolderOf(row);
    if (target.isEmpty()) return;
    AskForDrop({Drag_.Copy ? TDropRequest::CopySelection : TDropRequest::MoveSelection, target, {}});
}

// The request is captured by value, as the caller's object is gone when the timer fires. With this
// as the timer's context, nothing is emitted if the browser has been destroyed meanwhile.
void TFileBrowser::AskForDrop(const TDropRequest &request) {
    // Once the drag has ended.
    QTimer::singleShot(0, this, [this, request] { emit DropRequested(request); });
}

// The caller owns the result. Call it after FileBrowserStartDrag, whose Drag_.Names go into the
// browser's own format. The URLs come from the selection instead, so a drag that is refused inside
// the browser can still carry files for other programs.
QMimeData *TFileBrowser::MakeDragData() const {
    auto *data = new QMimeData;
    const QString folder = ListedFolder();
    QList<QUrl> urls;
    for (int i = 0; i < Model_->Count(); ++i) {
        if (!IsSelected(i)) continue;
        const TBrowserItem &item = Model_->Item(i);
        if (item.Kind == DriveItem || item.IsParent()) continue;
        urls << QUrl::fromLocalFile(folder + item.Caption);
    }
    data->setUrls(urls);
    data->setData(QLatin1String(BrowserDragFormat), Drag_.Names.join(QLatin1Char('\n')).toUtf8());
    return data;
}

// ---------------------------------------------------------------------------------------------------------------
// The views' events

// The mouse, key and drop handling of one of the browser's views.
class TBrowserDragFilter : public QObject {
public:
    // The view is the parent and deletes the filter with itself. Both widgets are watched because
    // keys arrive at the view and the mouse at its viewport, while drops may reach either.
    TBrowserDragFilter(TFileBrowser *browser, QAbstractItemView *view) : QObject(view), Browser_(browser), View_(view) {
        setObjectName(QStringLiteral("BrowserDragFilter"));
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
        view->setAcceptDrops(true);
        view->viewport()->setAcceptDrops(true);
    }

protected:
    // Returning true keeps the event from the view, false lets the view handle it as usual.
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The list view takes drops away from its viewport whenever its mode changes; drops then reach the view
        // itself, in its own coordinates.
        const QPointF offset = watched == View_ ? QPointF(View_->viewport()->pos()) : QPointF();
        switch (event->type()) {
        case QEvent::DragEnter: {
            // Entering is accepted without looking at the row, since a refused enter would end the
            // move events; DragMove then decides row by row.
            auto *e = static_cast<QDragEnterEvent *>(event);
            if (Internal(e->mimeData()) || e->mimeData()->hasUrls())
                e->acceptProposedAction();
            else
                e->ignore();
            return true;
        }
        case QEvent::DragMove:
            DragMove(static_cast<QDragMoveEvent *>(event), offset);
            return true;
        case QEvent::Drop:
            Drop(static_cast<QDropEvent *>(event), offset);
            return true;
        default:
            break;
        }
        // Past this point mouse events come from the viewport, so their positions need no offset
        // for indexAt.
        if (watched == View_) return event->type() == QEvent::KeyPress && Key(static_cast<QKeyEvent *>(event));
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            return Press(static_cast<QMouseEvent *>(event));
        case QEvent::MouseMove:
            return Move(static_cast<QMouseEvent *>(event));
        case QEvent::MouseButtonRelease:
            return Release(static_cast<QMouseEvent *>(event));
        case QEvent::MouseButtonDblClick: {
            const QModelIndex index = View_->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            if (!index.isValid()) return false;
            // The release that follows must not act as a deferred click. As the event is consumed,
            // the view does not emit its own doubleClicked, which is also connected to
            // ItemActivated, and the item opens once.
            Armed_ = Deferred_ = false;
            emit Browser_->ItemActivated();
            return true;
        }
        default:
            return false;
        }
    }

private:
    // The mere presence of the format marks the browser's own drag; the names inside it are not
    // read back here, Drag_ has them.
    static bool Internal(const QMimeData *data) { return data->hasFormat(QLatin1String(BrowserDragFormat)); }
    int RowAt(const QPointF &pos) const {
        const QModelIndex index = View_->indexAt(pos.toPoint());
        return index.isValid() ? index.row() : -1;
    }

    bool Key(QKeyEvent *e) {
        // While a name is edited in place the keys are the edit box's. Its Enter reaches the list as well; the
        // delegate commits the name later, so opening the item now would open it under its old name.
        const bool editing = Browser_->Editing_;
        switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (!editing) emit Browser_->ItemActivated();
            return true;
        case Qt::Key_Backspace:
            // Passed on while editing, where Backspace belongs to the text, and with any modifier
            // held.
            if (editing || e->modifiers() != Qt::NoModifier) return false;
            Browser_->UpButtonClick();
            return true;
        case Qt::Key_Up:
            if (editing || e->modifiers() != Qt::AltModifier) return false;
            Browser_->UpButtonClick();
            return true;
        default:
            return false;
        }
    }

    // Decides whether the view sees the press. On an unselected item it does and selects the item
    // at once, so that a following move can drag it. On a selected item the press is held back, or
    // the view would reduce a multiple selection to this item. Shift presses go to the view, which
    // extends the range.
    bool Press(QMouseEvent *e) {
        if (e->button() != Qt::LeftButton) return false;
        Browser_->FileBrowserMouseDown(e->modifiers());
        PressPos_ = e->position().toPoint();
        PressRow_ = RowAt(e->position());
        Armed_ = PressRow_ >= 0;
        // A press on a selected item may start a drag of the whole selection; what it selects waits for the
        // release.
        Deferred_ = Armed_ && Browser_->IsSelected(PressRow_) && !(e->modifiers() & Qt::ShiftModifier);
        // Kept for Release, since the key may be let go before the button.
        Modifiers_ = e->modifiers();
        return Deferred_;
    }

    bool Move(QMouseEvent *e) {
        if (!Armed_ || !(e->buttons() & Qt::LeftButton)) return false;
        // Below the start distance a move is hidden from the view if the press was, so the view
        // does not get a move without its press.
        if ((e->position().toPoint() - PressPos_).manhattanLength() < QApplication::startDragDistance())
            return Deferred_;
        // Cleared before the drag runs, so that further moves of the same press cannot start a
        // second one.
        Armed_ = false;
        const bool deferred = Deferred_;
        Deferred_ = false;
        // The view may have left the pressed row unselected; then there is nothing to drag and the
        // view gets the move.
        if (!Browser_->IsSelected(PressRow_)) return false;
        StartDrag();
        if (!deferred) {
            // The view saw the press; end its selecting as a release would.
            QMouseEvent release(QEvent::MouseButtonRelease, e->position(), e->globalPosition(), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
            QCoreApplication::sendEvent(View_->viewport(), &release);
        }
        return true;
    }

    // A press the view saw needs its release too, so only a deferred one is consumed here.
    bool Release(QMouseEvent *e) {
        if (e->button() != Qt::LeftButton) return false;
        Armed_ = false;
        if (!Deferred_) return false;
        Deferred_ = false;
        // The click the press stood for: Ctrl toggles the item, otherwise it becomes the selection.
        const QModelIndex index = Browser_->Model_->index(PressRow_, 0);
        if (Modifiers_ & Qt::ControlModifier) {
            // A deferred press was on a selected row, so toggling it can only mean deselecting.
            Browser_->SelectRow(PressRow_, false);
        } else {
            Browser_->Selection_->clearSelection();
            Browser_->SelectRow(PressRow_, true);
        }
        // NoUpdate moves the current item without touching the selection just set.
        Browser_->Selection_->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        return true;
    }

    // FileBrowserStartDrag must come first, as MakeDragData reads the names it stores.
    void StartDrag() {
        const int cursor = Browser_->FileBrowserStartDrag();
        QMimeData *data = Browser_->MakeDragData();
        // A copy holding a folder is not valid inside the browser but has URLs and still goes out.
        // With only ".." or volumes selected there are neither, and the data is deleted here
        // because no QDrag has taken it over.
        if (data->urls().isEmpty() && !Browser_->Drag_.Valid) {
            delete data;
            return;
        }
        auto *drag = new QDrag(View_->viewport());
        drag->setMimeData(data);
        const QPixmap picture = DragCursorPixmap(cursor);
        if (!picture.isNull()) {
            drag->setPixmap(picture);
            drag->setHotSpot(QPoint(2, 2));
        }
        // Blocks until the drop or the cancel. The state is cleared afterwards because a cancelled
        // drag never reaches FileBrowserDragDrop.
        drag->exec(Qt::CopyAction | Qt::MoveAction, Browser_->Drag_.Copy ? Qt::CopyAction : Qt::MoveAction);
        Browser_->Drag_.Names.clear();
        Browser_->Drag_.Valid = false;
    }

    void DragMove(QDragMoveEvent *e, QPointF offset) {
        const int row = RowAt(e->position() - offset);
        if (Internal(e->mimeData())) {
            if (Browser_->FileBrowserDragOver(row)) {
                // Set from the modifier held at the press instead of the proposed action, which
                // follows the keys held now.
                e->setDropAction(Browser_->Drag_.Copy ? Qt::CopyAction : Qt::MoveAction);
                e->accept();
            } else {
                e->ignore();
            }
            return;
        }
        if (!e->mimeData()->hasUrls()) return e->ignore();
        if (row >= 0 && Browser_->Model_->Item(row).Kind == FolderItem) {
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->acceptProposedAction(); // the objects go to the program as from the command line
        }
    }

    void Drop(QDropEvent *e, QPointF offset) {
        const int row = RowAt(e->position() - offset);
        if (Internal(e->mimeData())) {
            e->setDropAction(Browser_->Drag_.Copy ? Qt::CopyAction : Qt::MoveAction);
            e->accept();
            Browser_->FileBrowserDragDrop(row);
            return;
        }
        // Files of another program are always answered with a copy, so that the source does not
        // take them as moved and delete its originals.
        const QList<QUrl> urls = e->mimeData()->urls();
        e->setDropAction(Qt::CopyAction);
        e->accept();
        // ".." counts as a folder too; DropFolderOf then gives the parent's real path.
        if (row >= 0 && Browser_->Model_->Item(row).Kind == FolderItem)
            Browser_->AskForDrop({TDropRequest::CopyUrls, Browser_->DropFolderOf(row), urls});
        else
            Browser_->AskForDrop({TDropRequest::Objects, QString(), urls});
    }

    TFileBrowser *Browser_;
    QAbstractItemView *View_;
    QPoint PressPos_;
    int PressRow_ = -1;
    // Armed_ means that the press hit an item and may still become a drag; Deferred_ that the view
    // has not seen this press and Release must do its selecting.
    bool Armed_ = false, Deferred_ = false;
    Qt::KeyboardModifiers Modifiers_;
};

// Needs both views to exist, so BuildViews calls it last. The pointers are not kept, as each
// filter belongs to its view.
void TFileBrowser::InstallDragDrop() {
    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(ListView_), static_cast<QAbstractItemView *>(ReportView_)})
        new TBrowserDragFilter(this, view);
}
