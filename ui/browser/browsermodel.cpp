/*
 * Holds the browser's items as a flat Qt table and tells the attached views about each change.
 * Between BeginUpdate and EndUpdate the whole change counts as one model reset, so the methods
 * that add, remove or replace items leave out their own signals. A rename typed in a view is only
 * passed on as a signal, and sorting moves the items while keeping persistent indexes on the item
 * they pointed to.
 */
#include "ui/browser/browsermodel.h"

#include "gui/shownname.h"

#include "ui/browser/shellinfo.h"

#include <algorithm>
#include <functional>
#include <numeric>

TBrowserModel::TBrowserModel(QObject *parent) : QAbstractTableModel(parent) {}

// Items have no children, so a valid parent has no rows; only the invisible root has them.
int TBrowserModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : Count();
}

int TBrowserModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : BrowserColumnCount;
}

QVariant TBrowserModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || index.row() >= Count()) return {};
    const TBrowserItem &item = Items_[size_t(index.row())];
    const int column = index.column();
    switch (role) {
    // SubItems starts at the size column, hence column - 1.
    case Qt::DisplayRole:
        // Shown with its display-acting characters visible; editing, sorting and commands keep the real name.
        return column == ColName ? ShownName(item.Caption) : item.SubItems[column - 1];
    case Qt::EditRole:
        return column == ColName ? item.Caption : item.SubItems[column - 1];
    case Qt::DecorationRole:
        return column == ColName ? QVariant(TSysIcons::Instance().Icon(item.IconIndex)) : QVariant();
    case Qt::TextAlignmentRole:
        return column == ColSize ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case Qt::UserRole:
        return int(item.Kind);
    default:
        return {};
    }
}

QVariant TBrowserModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= BrowserColumnCount) return {};
    if (role == Qt::DisplayRole) return Captions_[section];
    if (role == Qt::TextAlignmentRole && section == ColSize) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TBrowserModel::flags(const QModelIndex &index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    const TBrowserItem &item = Items_[size_t(index.row())];
    // Only the name can be edited, and neither a volume nor ".." can be renamed.
    if (index.column() == ColName && item.Kind != DriveItem && !item.IsParent()) f |= Qt::ItemIsEditable;
    return f;
}

// Leaves the item untouched: whoever handles RenameRequested has to do the rename and update the
// model. True means only that the request was passed on.
bool TBrowserModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != ColName) return false;
    emit RenameRequested(index.row(), value.toString());
    return true;
}

// Calls do not nest: a second BeginUpdate does nothing, and the first EndUpdate ends the update.
// Each beginResetModel thus gets exactly one endResetModel.
void TBrowserModel::BeginUpdate() {
    if (Updating_) return;
    Updating_ = true;
    beginResetModel();
}

void TBrowserModel::EndUpdate() {
    if (!Updating_) return;
    Updating_ = false;
    endResetModel();
}

void TBrowserModel::Clear() {
    if (Updating_) {
        Items_.clear();
        return;
    }
    beginResetModel();
    Items_.clear();
    endResetModel();
}

void TBrowserModel::Append(TBrowserItem item) {
    if (Updating_) {
        Items_.push_back(std::move(item));
        return;
    }
    beginInsertRows(QModelIndex(), Count(), Count());
    Items_.push_back(std::move(item));
    endInsertRows();
}

void TBrowserModel::Insert(int row, TBrowserItem item) {
    // A row out of range is moved to the nearest end: -1 inserts at the front, a row past Count()
    // appends.
    row = std::clamp(row, 0, Count());
    if (!Updating_) beginInsertRows(QModelIndex(), row, row);
    Items_.insert(Items_.begin() + row, std::move(item));
    if (!Updating_) endInsertRows();
}

void TBrowserModel::Remove(std::vector<int> rows) {
    // Highest row first, so that an erase does not shift rows still to be removed: for 1 and 3,
    // erasing 1 first would move the item of row 3 to row 2.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    for (int row : rows) {
        if (row < 0 || row >= Count()) continue;
        if (!Updating_) beginRemoveRows(QModelIndex(), row, row);
        Items_.erase(Items_.begin() + row);
        if (!Updating_) endRemoveRows();
    }
}

// The row must exist; it is not checked here.
void TBrowserModel::SetItem(int row, const TBrowserItem &item) {
    Items_[size_t(row)] = item;
    if (!Updating_) emit dataChanged(index(row, 0), index(row, BrowserColumnCount - 1));
}

int TBrowserModel::FindCaption(const QString &caption, Qt::CaseSensitivity cs) const {
    for (int i = 0; i < Count(); ++i)
        if (QString::compare(Items_[size_t(i)].Caption, caption, cs) == 0) return i;
    return -1;
}

// Sorts row numbers first, then moves the items, so that old and new rows are both known for the
// persistent indexes. Qt requires layoutAboutToBeChanged before any item moves and layoutChanged
// after the indexes are updated.
void TBrowserModel::Sort(int sortColumn, int dir, bool drivesFirst) {
    emit layoutAboutToBeChanged();
    std::vector<int> order(Items_.size());
    std::iota(order.begin(), order.end(), 0);
    // Stable, so items that compare equal keep their present order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return CompareItems(Items_[size_t(a)], Items_[size_t(b)], sortColumn, dir, drivesFirst) < 0;
    });
    std::vector<TBrowserItem> sorted;
    sorted.reserve(Items_.size());
    // The inverse of order: if order is 2, 0, 1, old row 2 is now row 0 and newRowOf is 1, 2, 0.
    std::vector<int> newRowOf(Items_.size());
    for (size_t i = 0; i < order.size(); ++i) {
        newRowOf[size_t(order[i])] = int(i);
        sorted.push_back(std::move(Items_[size_t(order[i])]));
    }
    Items_ = std::move(sorted);
    // Views keep selection and current item in persistent indexes; without this step they would
    // stay on the row number and point to another item.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &i : before)
        after.append(index(newRowOf[size_t(i.row())], i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

void TBrowserModel::SetColumnCaption(int column, const QString &caption) {
    Captions_[column] = caption;
    emit headerDataChanged(Qt::Horizontal, column, column);
}
