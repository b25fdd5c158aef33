// The item model behind the file browser: a flat list of items with five columns, fit for very large folders
// (items are plain values; the views ask only for what they show).
#pragma once

#include "ui/browser/browseritem.h"

#include <QAbstractTableModel>

#include <vector>

class TBrowserModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TBrowserModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    // A batch of changes: the views learn of it once, at EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    void Clear();
    void Reserve(size_t capacity) { Items_.reserve(capacity); }
    size_t Capacity() const { return Items_.capacity(); }
    void ShrinkToFit() { Items_.shrink_to_fit(); }
    void Append(TBrowserItem item);
    void Insert(int row, TBrowserItem item);
    void SetItem(int row, const TBrowserItem &item);
    // Removes the given rows (any order; each once).
    void Remove(std::vector<int> rows);

    const TBrowserItem &Item(int row) const { return Items_[size_t(row)]; }
    int Count() const { return int(Items_.size()); }
    int FindCaption(const QString &caption, Qt::CaseSensitivity cs) const;

    // Sorts with CompareItems; persistent indexes (the selection, the current item) follow their items.
    void Sort(int sortColumn, int dir, bool drivesFirst);

    QString ColumnCaption(int column) const { return Captions_[column]; }
    void SetColumnCaption(int column, const QString &caption);

signals:
    // An in-place edit ended with a new text; the owner decides whether the item takes it.
    void RenameRequested(int row, const QString &newName);

private:
    std::vector<TBrowserItem> Items_;
    QString Captions_[BrowserColumnCount];
    bool Updating_ = false;
};
