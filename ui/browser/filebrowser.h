// TFileBrowser, the file browser: one folder at a time with its subfolders, the files that match a mask and the
// volumes, in four view styles, sorted by a column, kept live while another program changes the folder. The user
// selects there what the commands work on, renames in place and drags items onto folders and volumes.
//
// It knows no window around it. What the status bar shows, what an activated item opens, which menu pops up and
// where a drop goes, it tells by signals; the commands it does not run.
#pragma once

#include "ui/browser/browseritem.h"
#include "ui/browser/selection.h"

#include <QList>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QAbstractItemView;
class QItemSelectionModel;
class QListView;
class QMimeData;
class QStackedWidget;
class QTreeView;
class TBrowserModel;
class TFolderWatch;
class TSettingsStore;
struct TSettings;

// The selection commands' rules.
enum class TSelectRule {
    All,               // everything but volumes and ".."
    Files,             // the files only
    Folders,           // the folders but ".."
    EncryptedFiles,    // files ending in ".vta" (others deselected, folders and volumes left as they are)
    NonencryptedFiles, // files not ending in ".vta" (likewise)
    Containing,        // files whose name contains a text, letter case ignored
};

// What the status bar shows of the listing.
struct TBrowserCounts {
    uint64_t Folders = 0, Files = 0; // ".." not counted
    uint64_t Bytes = 0;              // the listed files' sizes
    QString Folder;                  // the listed folder; the bytes go with the free space of its volume
};

// A drop onto the browser that a command is to carry out.
struct TDropRequest {
    enum TKind {
        MoveSelection, // the browser's own selection dragged onto Target
        CopySelection, // the same with the copy modifier
        CopyUrls,      // files of another program dropped onto the folder Target
        Objects,       // files of another program dropped elsewhere: objects as from the command line
    };
    TKind Kind = Objects;
    QString Target; // the folder dropped on, with its trailing '/'
    QList<QUrl> Urls;
};

// A drag started in the browser.
struct TDragState {
    bool Copy = false;      // Alt or Ctrl was held when the button went down
    QStringList Names;      // the dragged captions, while the drag is valid
    bool HasFolder = false; // a folder is among them
    bool Valid = false;     // the drag may be dropped
};

class TFileBrowser : public QWidget {
    Q_OBJECT
public:
    // Reads its options from settings.ActiveSettings; LastWorkPath, the sort order, the view style and the column
    // widths go back into the records as the user changes them.
    explicit TFileBrowser(TSettingsStore &settings, QWidget *parent = nullptr);
    ~TFileBrowser() override;

    // Lists the folder of path with its mask; returns the listed path (folder + mask), "" when the folder cannot
    // be entered (then nothing changes). An empty path stands for LastWorkPath.
    QString ListFolder(const QString &path);
    // Sorts by a sort mask (the highest of the bits 0x01..0x10 picks the column, 0x80 descending) and marks the
    // sort column; the mask becomes SortMask of both records.
    void SortBrowser(int mask);
    // A click on a column: sorts by it ascending, or descending when it is the column sorted ascending.
    void FileBrowserColumnClick(int column);
    // 0 large icons, 1 small icons, 2 list, 3 report; the first call sets the stored column widths.
    void SetBrowserStyle(int style);
    int BrowserStyle() const { return Style_; }
    // The five column captions, without the sort mark the browser adds.
    void SetColumnCaptions(const QStringList &captions);
    // The browser font and the arrangement, hot tracking and grid lines of ActiveSettings.
    void ApplyBrowserFont();
    void ApplyBrowserLook();
    // The column widths into StoredSettings: the name column only while the report view is shown.
    void StoreColumnWidths();
    // The browser options OK or Apply changed since before: the look and the font; a changed SearchAttribute lists
    // the folder anew, otherwise a changed PlaceDrivesFirst sorts it again.
    void ApplyOptions(const TSettings &before);

    // Navigation. Each tells the path it listed by Navigated, or shows why it could not.
    // Opens the first selected item: a volume or folder is listed (the mask kept), a file is opened with its
    // program. The new listed path, or "" when no listing took place.
    QString OpenItem();
    // A typed path ("Invalid Path. Please check your input." when it cannot be entered).
    void GoTo(const QString &path);
    // The folder above, the mask kept; nothing at the root.
    void UpButtonClick();
    // A folder picked in the folder chooser, the mask kept.
    void FBM_BrowseClick();
    // The listed folder anew.
    void FBM_RefreshClick();

    TBrowserSelection Selection() const;
    int FirstSelectedRow() const;
    void SelectBy(TSelectRule rule, const QString &text = QString());
    // Asks for a text and selects the files whose names contain it.
    void FBM_Select_StringClick();
    // The last text given to it ("" at start).
    QString SearchText() const { return SearchText_; }
    bool IsSelected(int row) const;
    void SelectRow(int row, bool selected);
    QStringList SelectedCaptions() const;

    // Renaming in place: starts on the first selected item when FileBrowserEditing allows it.
    void FBM_RenameClick();
    // Whether row may be renamed (not "..", not a volume, not on a CD-ROM); EditingChanged(true) when it may.
    bool FileBrowserEditing(int row);
    // The edit of row ended with newName: renames the entry, never over an existing name.
    void FileBrowserEdited(int row, const QString &newName);
    // "": creates "New Folder" in the listed folder and starts renaming it. A path: shows its top folder below the
    // listed folder as a new item when it is missing.
    void AddFolderItem(const QString &path);
    void NewDirButtonClick() { AddFolderItem(QString()); }

    // Takes items a move or delete completed out of the list (by caption) and tells the counts left.
    void RemoveItems(const std::vector<TSelectedItem> &items);
    // Empties the status bar's counts until the next Listed, while a command takes items away.
    void HideCounts();
    void RepaintList();

    void FileBrowserMouseDown(Qt::KeyboardModifiers modifiers);
    // Sets the drag state from the selection; the drag cursor, or 0 when nothing is to be dragged.
    int FileBrowserStartDrag();
    // Whether the current drag may be dropped on row (-1: no item).
    bool FileBrowserDragOver(int row) const;
    // Asks for a copy or move of the selection onto row (queued, so that the drag ends first).
    void FileBrowserDragDrop(int row);
    // The folder a drop onto row goes to ("" when row is no folder or volume).
    QString DropFolderOf(int row) const;
    const TDragState &Drag() const { return Drag_; }
    // The data of a drag of the selection: the files' URLs and the browser's own mark.
    QMimeData *MakeDragData() const;

    const TBrowserModel *Model() const { return Model_; }
    QItemSelectionModel *SelectionModel() const { return Selection_; }
    QAbstractItemView *CurrentView() const;
    // The views in the order the keyboard reaches them.
    QList<QWidget *> FocusOrder() const;
    TFolderWatch *FolderWatch() const { return FolderWatch_; }

signals:
    // While a listing runs: the items added so far (the status bar is repainted on it).
    void Listing(int found);
    // After a listing, and after items were taken away.
    void Listed(const TBrowserCounts &counts);
    // A folder item was added: the counts changed, the bytes did not.
    void CountsChanged(const TBrowserCounts &counts);
    void CountsHidden();
    void SelectionChanged();
    // Double click or Enter on an item.
    void ItemActivated();
    void MenuRequested(const QPoint &globalPos);
    void DropRequested(const TDropRequest &request);
    // An in-place rename began (true) or ended (false).
    void EditingChanged(bool editing);
    void StyleChanged(int style);
    // A navigation listed path (the path box shows it).
    void Navigated(const QString &path);

private:
    friend class TBrowserDragFilter;
    void BuildViews();
    void InstallDragDrop();
    void AskForDrop(const TDropRequest &request);
    void EndEditing();
    void SelectWith(const std::function<int(const TBrowserItem &)> &rule); // 1 select, 0 deselect, -1 leave
    void Found(int added, bool force);
    void ShowSortCaptions();
    TBrowserCounts Counts() const;
    void EmitListed();
    // Default column widths sized to the font; kept apart from widths the user set.
    void FitDefaultColumns();
    void KeepDefaultColumnWidths();
    QString ListedFolder() const;

    TSettingsStore &Settings_;
    TBrowserModel *Model_;
    QItemSelectionModel *Selection_;
    QStackedWidget *Views_;
    QListView *ListView_;
    QTreeView *ReportView_;
    TFolderWatch *FolderWatch_;

    std::map<std::string, std::string> DrivePaths_; // volume root -> folder last listed on it
    QStringList Captions_;
    int SortColumn_ = 0;
    bool SortDescending_ = false; // the direction of SortColumn_
    bool Sorted_ = false;         // sorted once (the caption shows the direction)
    int Style_ = 2;
    bool FirstStylePending_ = true;
    int FittedWidths_[BrowserColumnCount] = {-1, -1, -1, -1, -1};
    QString SearchText_;
    QString EditOldName_;
    bool Editing_ = false;
    TDragState Drag_;
    uint64_t FolderCount_ = 0, FileCount_ = 0; // of the listed folder
    uint64_t ListedBytes_ = 0;                 // the listed files' sizes
    bool CountsShown_ = false;                 // Listed has told them and nothing has hidden them since
    qint64 LastStatusRepaint_ = 0;
};
