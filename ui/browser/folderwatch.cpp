#include "ui/browser/folderwatch.h"

#include "ui/browser/browsermodel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSet>

TFolderWatch::TFolderWatch(QObject *parent) : QObject(parent) {
    Settle_.setSingleShot(true);
    Settle_.setInterval(SettleMs);
    connect(&Watcher_, &QFileSystemWatcher::directoryChanged, this, [this](const QString &) { Settle_.start(); });
    connect(&Settle_, &QTimer::timeout, this, &TFolderWatch::Changed);
}

void TFolderWatch::SetFolder(const QString &folder) {
    // The browser has just listed this folder: changes seen before now are already in the list.
    Settle_.stop();
    // Watched anew on every listing, even under the same name: a folder removed and made again is another folder
    // (the old watch may still hold the removed one, which stays alive while it is our current folder).
    if (!Watcher_.directories().isEmpty()) Watcher_.removePaths(Watcher_.directories());
    Folder_ = folder;
    if (!folder.isEmpty()) Watcher_.addPath(folder);
}

bool RelistKeepingView(QAbstractItemView *view, TBrowserModel *model, const std::function<void()> &relist) {
    // Not now while a name is being edited (its editor lives on the viewport; a relist would throw the edit away),
    // nor while a run or a dialog holds the window (a modal window, the main window disabled).
    const QWidget *focus = QApplication::focusWidget();
    if ((focus && view->viewport()->isAncestorOf(focus)) || QApplication::activeModalWidget() || !view->isEnabled())
        return false;
    QItemSelectionModel *selection = view->selectionModel();
    QSet<QString> selected;
    for (const QModelIndex &i : selection->selectedRows())
        selected.insert(model->Item(i.row()).Caption);
    const QModelIndex current = selection->currentIndex();
    const QString currentName = current.isValid() ? model->Item(current.row()).Caption : QString();
    const int currentColumn = current.isValid() ? current.column() : 0;
    const int v = view->verticalScrollBar()->value(), h = view->horizontalScrollBar()->value();

    relist();

    QItemSelection keep;
    QModelIndex newCurrent;
    const int columns = model->columnCount();
    for (int row = 0; row < model->Count(); ++row) {
        const QString &name = model->Item(row).Caption;
        if (selected.contains(name)) keep.select(model->index(row, 0), model->index(row, columns - 1));
        if (!newCurrent.isValid() && !currentName.isNull() && name == currentName)
            newCurrent = model->index(row, currentColumn);
    }
    if (newCurrent.isValid()) selection->setCurrentIndex(newCurrent, QItemSelectionModel::NoUpdate);
    selection->select(keep, QItemSelectionModel::ClearAndSelect);
    // The view lays its items out late; the ranges must be known before the old position can be set again.
    view->doItemsLayout();
    view->verticalScrollBar()->setValue(v);
    view->horizontalScrollBar()->setValue(h);
    return true;
}
