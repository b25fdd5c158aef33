// The main window: button bar, browser tool bar, the file browser with its popup menu, the status bar; program
// start-up work at the first paint and the state written back when it closes.
#pragma once

#include "ui/browsermodel.h"

#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAbstractItemView;
class QAction;
class QComboBox;
class QFrame;
class QItemSelectionModel;
class TFolderWatch;
class QLabel;
class QListView;
class QMenu;
class QStackedWidget;
class QToolButton;
class QTreeView;
class QUrl;
class TAboutBox;
class TCopyMoveDestForm;
class TDecideDialog;
class TFavoritesForm;
class TOptionsDialog;
class TProgressForm;
class TViewer;
class TYNACDialog;
class TJobPasswordDialog;
class TRunWindows;
class TVaultJob;
struct TManageItem;
struct TMenuSelection;
struct TWorkRequest;
enum class TJobMode : int32_t;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Runs FormCreate: loads the settings file settingsFile into ActiveSettings and copies it to StoredSettings.
    TMainForm(const QString &programFolder, const QString &settingsFile, QWidget *parent = nullptr);
    ~TMainForm() override;

    // The windows created after the main window; the main window uses them from its first paint on.
    void AttachWindows(TAboutBox *about, TCopyMoveDestForm *dest, TFavoritesForm *favorites, TDecideDialog *decide);

    // The start-up work of the first paint; does nothing after the first call.
    void FormPaint();
    void InitCaptions();
    void SetHints(bool on);
    void SetFlatButtons(bool flat);
    void RefreshBars(bool showButtons, bool showBrowserTools);

    // Lists the folder of path with its mask; returns the listed path (folder + mask), "" when the folder cannot
    // be entered (then nothing changes). An empty path stands for LastWorkPath.
    QString ListFolder(const QString &path);
    void SortBrowser(int mask);
    void SetBrowserStyle(int style);
    int BrowserStyle() const { return Style_; }

    QString OpenItem();
    void AddFolderItem(const QString &path);

    // Commands.
    void FileBrowserColumnClick(int column);
    void FileBrowserDblClick();
    void UpButtonClick();
    void NewDirButtonClick() { AddFolderItem(QString()); }
    void PathInputBoxEnter();
    void PIM_AddClick();
    void PIM_OrganizeClick();
    void FBM_BrowseClick();
    void FBM_RefreshClick();
    void FBM_RenameClick();
    void FBM_Select_AllClick();
    void FBM_Select_FilesClick();
    void FBM_Select_FoldersClick();
    void FBM_Select_EncryptedFilesClick();
    void FBM_Select_NonencryptedFilesClick();
    void FBM_Select_StringClick();
    void HelpButtonClick();
    // Opens the user guide at the anchor of a help context (0: its contents); F1 uses the focused control's.
    void OpenHelp(int context);
    void HelpForFocus();
    void AboutButtonClick();
    // The options dialog (created after the main window): the Options button opens it, the browser menu's Options
    // on its browser sheet; the browser options that changed are applied when it closes.
    void AttachOptionsDialog(TOptionsDialog *dialog);
    void OptionsButtonClick();
    void FBM_OptionsClick();
    TOptionsDialog *OptionsDialog = nullptr;

    // Renaming in place (the model reports the edited text).
    bool FileBrowserEditing(int row);
    void FileBrowserEdited(int row, const QString &newName);

    // The folder part of LastWorkPath (up to and including its last "/") and its mask.
    static QString FolderPart(const QString &path);
    static QString FilePart(const QString &path);

    bool IsSelected(int row) const;
    int FirstSelectedRow() const;
    QStringList SelectedCaptions() const;
    void SelectRow(int row, bool selected);

    // Viewing encrypted files (the viewer fills it in).
    std::function<void(const QString &)> ViewFile;

    // File management and viewing (ui/mainmanage.cpp): the progress window, the overwrite question and the view
    // password dialog come from the program's windows; the viewer is created here.
    void AttachManageWindows(TProgressForm *progress, TYNACDialog *question, TJobPasswordDialog *viewPassword);
    // Without a target the destination dialog asks for one.
    void CopySelection(const QString &target);
    void MoveSelection(const QString &target);
    void DeleteSelection();
    // Copies the local files of dropped URLs into target.
    void CopyDroppedUrls(const QList<QUrl> &urls, const QString &target);
    void FBM_CopyClick();
    void FBM_MoveClick();
    void FBM_DeleteClick();
    std::unique_ptr<TViewer> Viewer;
    TProgressForm *ProgressForm = nullptr;
    TYNACDialog *YNACDialog = nullptr;

    // Dragging inside the list (ui/dragdrop.cpp).
    bool DragCopy = false;
    QStringList DragNames;
    bool DragHasFolder = false;
    bool DragValid = false;
    void FileBrowserMouseDown(Qt::KeyboardModifiers modifiers);
    // Sets the drag state from the selection; the drag cursor, or 0 when nothing is to be dragged.
    int FileBrowserStartDrag();
    // Whether the current drag may be dropped on row (-1: no item).
    bool FileBrowserDragOver(int row) const;
    // Copies or moves the selection onto row (queued, so that the drag ends first).
    void FileBrowserDragDrop(int row);
    // The folder a drop onto row goes to ("" when row is no folder or volume).
    QString DropFolderOf(int row) const;

    // Runs over the user's objects. The windows that show a run come from runWindows, which outlives the form.
    void SetRunWindows(TRunWindows *runWindows) { RunWindows = runWindows; }
    // Shows the popup menu's commands that MenuRules allows for the selection and the listed folder.
    void ApplyMenuRules();
    bool WritableFolder() const;
    void EncryptButtonClick();
    void DecryptButtonClick();
    void WipeButtonClick();
    void DoEncrypt(std::vector<std::string> files, std::vector<std::string> folders, bool relist);
    void DoDecrypt(std::vector<std::string> files, std::vector<std::string> folders, bool relist);
    void DoWipe(std::vector<std::string> files, std::vector<std::string> folders, bool relist);
    void DoExecuteJobFile(const QString &path);
    void FBM_ClearSlackClick();
    void FBM_ClearDiskClick();
    void FBM_FormatClick();
    // Objects from the command line or a drop; true when the program is to close afterwards.
    bool HandleDroppedObjects(const QStringList &names);
    // Objects from the command line with an operation (numbered as the decision dialog's choices): its dialog comes
    // at once; without objects the user chooses files first. True when the program is to close afterwards (the
    // decision dialog's close switch as last set).
    bool HandleDirectCommand(int decision, const QStringList &names);
    // Runs the decision's operation (0 encrypt, 1 decrypt, 2 wipe) on the existing files and folders among names.
    void RunDecision(int decision, const QStringList &names);
    // Files dropped from a file manager (their URLs); true when the program is to close afterwards.
    bool FilesDropped(const QList<QUrl> &urls);
    // A command-line object as an absolute path (relative ones are taken against the current folder).
    static QString ExpandToLongName(const QString &path);
    // How Format reaches the desktop's disk utility (tests replace it): program and arguments.
    std::function<bool(const QString &, const QStringList &)> StartDetached;
    TRunWindows *RunWindows = nullptr;
    // Opening the guide in the desktop's browser (tests replace it).
    std::function<void(const QString &)> OpenHelpUrl;

    QString ProgramFolder, SettingsFile;
    // The objects given on the command line, handled at the first paint, and the operation a switch asked for
    // (-1 none, else as the decision dialog numbers it: 0 encrypt, 1 decrypt, 2 wipe).
    QStringList CommandLine;
    int CommandLineDecision = -1;
    std::map<std::string, std::string> DrivePaths; // volume root -> folder last listed on it
    QString SearchText;
    QString EditOldName;
    int SortColumn = 0;

    TBrowserModel *Model;
    QItemSelectionModel *Selection;
    QStackedWidget *FileBrowser;
    QListView *ListView;
    QTreeView *ReportView;
    QFrame *ButtonsPanel, *BrowserToolsPanel;
    QToolButton *EncryptButton, *DecryptButton, *WipeButton, *OptionsButton, *ExitButton, *AboutButton, *HelpButton;
    QToolButton *UpButton, *NewDirButton, *IconButton, *SmallIconButton, *ListButton, *ReportButton;
    QComboBox *PathInputBox;
    QLabel *StatusPanel1, *StatusPanel2;
    QMenu *FBMenu, *PIMenu, *FBM_SelectMenu;
    QAction *FBM_Encrypt, *FBM_Decrypt, *FBM_Wipe, *FBM_View, *FBM_Browse, *FBM_Refresh, *FBM_Options, *FBM_Select;
    QAction *FBM_Select_All, *FBM_Select_Files, *FBM_Select_Folders, *FBM_Select_EncryptedFiles,
        *FBM_Select_NonencryptedFiles, *FBM_Select_String;
    QAction *FBM_Copy, *FBM_Move, *FBM_Delete, *FBM_Rename, *FBM_ClearDisk, *FBM_ClearSlack, *FBM_Format;
    QAction *PIM_Add, *PIM_Organize;

    TAboutBox *AboutBox = nullptr;
    TCopyMoveDestForm *CopyMoveDestForm = nullptr;
    TFavoritesForm *FavoritesForm = nullptr;
    TDecideDialog *DecideDialog = nullptr;
    TFolderWatch *FolderWatch = nullptr; // relists the listed folder when another program changes it

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void FormCreate();
    void FormClose();
    void BuildButtonsPanel();
    void BuildBrowserToolsPanel();
    void BuildBrowser();
    void BuildMenus();
    // Names, descriptions and the focus order of the controls, for assistive technology (ui/mainaccess.cpp).
    void SetAccessibleNames();
    void ApplyBrowserFont();
    void ApplyBrowserLook();
    QAbstractItemView *CurrentView() const;
    void RestoreDeleteShortcut();
    void SelectBy(const std::function<int(const TBrowserItem &)> &rule); // 1 select, 0 deselect, -1 leave
    void UpdateFoundCount(int added, bool force);
    void RunCryptJob(TJobMode mode, std::vector<std::string> files, std::vector<std::string> folders, bool relist);
    // The selection and the listed folder's state, as the menu rules take them.
    TMenuSelection MenuSelection() const;
    // The selected files and folders as full paths; anyFile when a file is among them.
    void CollectSelection(std::vector<std::string> &files, std::vector<std::string> &folders, bool &anyFile) const;
    // A job flow over the application layer: prepare, the summary's question, progress, report, relist.
    void RunWork(TWorkRequest &request, bool relist);
    void MenuItemVisible(QAction *action, bool on);
    // The status bar's counts of the listed folder, from FolderCount_ and FileCount_.
    void ShowCounts();
    // The column captions, the sorted one marked "+" (up) or "-" (down).
    void ShowSortCaptions();
    // The byte total of the listed files and the free space of folder's volume in the second status panel.
    void ShowBytesAndFree(const QString &folder);
    // The selected items other than volumes and "..", with their rows.
    void ManagedSelection(std::vector<TManageItem> &items, std::vector<int> &rows) const;
    // The folder a copy or move goes to (with a trailing '/'): given, or chosen in the destination dialog (mode 0
    // copy, 1 move); false when none was chosen.
    bool ChooseManageTarget(const QString &given, int mode, QString &target);
    // The progress window of a copy, move or delete, over this window.
    void ShowManageProgress(const QString &caption, const QString &verb);
    // Removes the rows a command completed and brings the counts and the byte total up to date.
    void RemoveCompleted(const std::vector<int> &rows);
    // Default column widths sized to the font; kept apart from widths the user set.
    void FitDefaultColumns();
    void KeepDefaultColumnWidths();
    int FittedWidths_[5] = {-1, -1, -1, -1, -1};

    bool FirstPaintPending_ = true;
    bool FirstStylePending_ = true;
    int Style_ = 2;
    bool Editing_ = false;
    bool Closed_ = false;
    QKeySequence DeleteShortCut_;
    qint64 LastStatusRepaint_ = 0;
    uint64_t FolderCount_ = 0, FileCount_ = 0; // of the listed folder
    uint64_t ListedBytes_ = 0;                 // the listed files' sizes
    bool SortDescending_ = false;              // the direction of SortColumn
    bool Sorted_ = false;                      // the browser has been sorted (its caption shows the direction)
};
