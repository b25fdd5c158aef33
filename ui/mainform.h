// TMainForm, the main window: a frame around the file browser (ui/browser). It holds the button bar, the browser
// tool bar with the path box, the status bar and the popup menus (built in ui/mainbars), shows the commands the menu
// rules allow and starts the command objects (ui/commands) that its buttons and menu items stand for. It does the
// program's start-up work at its first paint and writes its state back when it closes.
#pragma once

#include "ui/mainbars.h"

#include <QKeySequence>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class TAboutBox;
class TCommand;
class TCopyMoveDestForm;
class TDecideDialog;
class TFavoritesForm;
class TFileBrowser;
class TJobPasswordDialog;
class TOptionsDialog;
class TRunWindows;
class TSettingsStore;
class TViewer;
struct TSessionState;
struct TBrowserSelection;
struct TCommandContext;
struct TDropRequest;
struct TSettings;

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    // Runs FormCreate: loads the settings file settingsFile into ActiveSettings and copies it to StoredSettings.
    TMainForm(TSettingsStore &settings, const QString &programFolder, const QString &settingsFile,
              QWidget *parent = nullptr);
    ~TMainForm() override;

    // The windows created after the main window; each may be nullptr (and is set so before it goes).
    void AttachWindows(TAboutBox *about, TCopyMoveDestForm *dest, TFavoritesForm *favorites, TDecideDialog *decide);
    void AttachOptionsDialog(TOptionsDialog *dialog);
    // The windows that show a run, and the password dialog of the viewer.
    void SetRunWindows(TRunWindows *runWindows, TJobPasswordDialog *viewPassword);
    // The objects given on the command line, handled at the first paint, and the operation a switch asked for
    // (-1 none, else as the decision dialog numbers it: 0 encrypt, 1 decrypt, 2 wipe).
    void SetCommandLine(const QStringList &objects, int decision = -1) {
        CommandLine_ = objects;
        CommandLineDecision_ = decision;
    }

    // The start-up work of the first paint; does nothing after the first call.
    void FormPaint();
    void InitCaptions();
    void SetHints(bool on);
    void SetFlatButtons(bool flat);
    void RefreshBars(bool showButtons, bool showBrowserTools);

    // The commands of the buttons and the popup menu; a command the menu rules refuse beeps.
    void EncryptButtonClick();
    void DecryptButtonClick();
    void WipeButtonClick();
    void FBM_CopyClick();
    void FBM_MoveClick();
    void FBM_DeleteClick();
    void FBM_ClearSlackClick();
    void FBM_ClearDiskClick();
    void FBM_FormatClick();
    void FBM_OptionsClick();
    void OptionsButtonClick();
    void AboutButtonClick();
    void HelpButtonClick();
    // Opens the user guide at the anchor of a help context (0: its contents).
    void OpenHelp(int context);
    // Double click, Enter and View in the browser: runs a job file, views an encrypted file, opens the rest.
    void FileBrowserDblClick();
    void PIM_AddClick();
    void PIM_OrganizeClick();
    // Shows the popup menu's commands that the menu rules allow for the selection and the listed folder.
    void ApplyMenuRules();

    void DoExecuteJobFile(const QString &path);
    // Objects from the command line or a drop; true when the program is to close afterwards. With a decision (as the
    // decision dialog numbers its choices) its operation's dialog comes at once, and without objects the user chooses
    // files first.
    bool HandleDroppedObjects(const QStringList &names, int decision = -1);
    // Files dropped from a file manager (their URLs); true when the program is to close afterwards.
    bool FilesDropped(const QList<QUrl> &urls);
    // A command-line object as an absolute path (relative ones are taken against the current folder).
    static QString ExpandToLongName(const QString &path);

    TFileBrowser *FileBrowser() const { return FileBrowser_; }
    TViewer *Viewer() const { return Viewer_.get(); }
    // What the commands get: this window, the run windows, the settings, the browser, the destination dialog and
    // the viewer.
    TCommandContext CommandContext() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void FormCreate();
    void FormClose();
    void WireCommands();
    void WireBrowser();
    // The menu rules for selection, shown in the popup menu.
    TMenuCommands ApplyMenuRules(const TBrowserSelection &selection);
    // Starts a command of TCommandType on the browser's selection when the menu rules allow it (else a beep).
    template <class TCommandType> void RunOnSelection(bool checked);
    // Starts command; one that changed the listed folder has it listed anew.
    void Run(TCommand &command);
    void DropRequested(const TDropRequest &request);
    // ActiveSettings changed by OK or Apply; what the options dialog changed is applied once it has closed.
    void OptionsChanged(const TSettings &before);
    void ApplyOptionChanges();
    void HelpForFocus();

    TSettingsStore &Settings_;
    const QString ProgramFolder_, SettingsFile_;
    QStringList CommandLine_;
    int CommandLineDecision_ = -1;
    bool FirstPaintPending_ = true;
    bool Closed_ = false;
    bool MenuRulesPending_ = false;
    QKeySequence DeleteShortCut_;
    std::unique_ptr<TSettings> OptionsBefore_; // ActiveSettings before the options dialog's first change

    TFileBrowser *FileBrowser_;
    TMainBars Bars_;

    std::unique_ptr<TViewer> Viewer_;
    std::unique_ptr<TSessionState> Session_;
    TRunWindows *RunWindows_ = nullptr;
    TAboutBox *AboutBox_ = nullptr;
    TCopyMoveDestForm *CopyMoveDestForm_ = nullptr;
    TFavoritesForm *FavoritesForm_ = nullptr;
    TDecideDialog *DecideDialog_ = nullptr;
    TOptionsDialog *OptionsDialog_ = nullptr;
};
