/*
 * Sets up the main window and turns its buttons, menu items, drops and command line into command
 * objects. Construction builds and connects the browser and bars and loads the settings; captions,
 * command line objects and the first folder listing wait for the first paint. Commands on the
 * selection go through RunOnSelection, which may check them against the menu rules, and then
 * through Run. Option changes are collected while the options dialog is open and applied together
 * afterwards. Closing writes the stored settings and then clears up viewed files.
 */
#include "ui/mainform.h"

#include "ui/browser/browsertext.h"
#include "ui/browser/filebrowser.h"
#include "ui/commands/managecommands.h"
#include "ui/commands/runcommands.h"
#include "ui/commands/viewer.h"
#include "ui/smalldialogs.h"

#include "gui/appstate.h"
#include "gui/desktopopen.h"
#include "gui/settings/optionsdialog.h"
#include "gui/settingsstore.h"

#include "app/work.h"
#include "platform/fsops.h"
#include "platform/sysinfo.h"
#include "settings/driverlist.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

// The order matters: Build lays the bars out around an existing browser, WireCommands looks up
// menu items that Build has made, and FormCreate sets up bars that must be there already.
TMainForm::TMainForm(TSettingsStore &settings, const QString &programFolder, const QString &settingsFile,
                     QWidget *parent)
    : QMainWindow(parent), Settings_(settings), ProgramFolder_(WithSlash(programFolder)), SettingsFile_(settingsFile) {
    setObjectName(QStringLiteral("MainForm"));
    // HelpForFocus climbs from the focused widget to the nearest one with this property, so 100 is
    // the page for widgets that have no nearer context.
    setProperty("HelpContext", 100);
    FileBrowser_ = new TFileBrowser(Settings_, this);
    Bars_.Build(this, FileBrowser_);
    WireCommands();
    WireBrowser();
    connect(&Settings_, &TSettingsStore::ActiveSettingsChanged, this, &TMainForm::OptionsChanged);
    FormCreate();
}

TMainForm::~TMainForm() = default;

// Each row ties a button, a menu item or both to one handler, so the two ways to a command cannot
// drift apart. A null entry means that the command has no such control. The item names must exist
// in the menus, as Item requires.
void TMainForm::WireCommands() {
    // The window's own commands; the bars wire the browser's themselves.
    const struct {
        QToolButton *button;
        const char *item;
        void (TMainForm::*click)();
    } commands[] = {
        {Bars_.EncryptButton, "FBM_Encrypt", &TMainForm::EncryptButtonClick},
        {Bars_.DecryptButton, "FBM_Decrypt", &TMainForm::DecryptButtonClick},
        {Bars_.WipeButton, "FBM_Wipe", &TMainForm::WipeButtonClick},
        {Bars_.OptionsButton, nullptr, &TMainForm::OptionsButtonClick},
        {Bars_.AboutButton, nullptr, &TMainForm::AboutButtonClick},
        {Bars_.HelpButton, nullptr, &TMainForm::HelpButtonClick},
        {nullptr, "FBM_View", &TMainForm::FileBrowserDblClick},
        {nullptr, "FBM_Options", &TMainForm::FBM_OptionsClick},
        {nullptr, "FBM_Copy", &TMainForm::FBM_CopyClick},
        {nullptr, "FBM_Move", &TMainForm::FBM_MoveClick},
        {nullptr, "FBM_Delete", &TMainForm::FBM_DeleteClick},
        {nullptr, "FBM_ClearDisk", &TMainForm::FBM_ClearDiskClick},
        {nullptr, "FBM_ClearSlack", &TMainForm::FBM_ClearSlackClick},
        {nullptr, "FBM_Format", &TMainForm::FBM_FormatClick},
        {nullptr, "PIM_Add", &TMainForm::PIM_AddClick},
        {nullptr, "PIM_Organize", &TMainForm::PIM_OrganizeClick},
    };
    for (const auto &c : commands) {
        if (c.button) connect(c.button, &QToolButton::clicked, this, c.click);
        if (c.item) connect(Bars_.Item(c.item), &QAction::triggered, this, c.click);
    }
    // Stands outside the table because QWidget::close returns bool and so does not fit its void
    // member pointers.
    connect(Bars_.ExitButton, &QToolButton::clicked, this, &QWidget::close);
    // This action appears in no menu; adding it to the window is what makes its shortcut work. The
    // application context lets the shortcut reach beyond this one window.
    auto *help = new QAction(this);
    help->setShortcut(QKeySequence::HelpContents);
    help->setShortcutContext(Qt::ApplicationShortcut);
    addAction(help);
    connect(help, &QAction::triggered, this, &TMainForm::HelpForFocus);
}

void TMainForm::WireBrowser() {
    TFileBrowser *b = FileBrowser_;
    connect(b, &TFileBrowser::ItemActivated, this, &TMainForm::FileBrowserDblClick);
    connect(b, &TFileBrowser::DropRequested, this, &TMainForm::DropRequested);
    connect(b, &TFileBrowser::MenuRequested, this, [this](const QPoint &at) {
        // The update after a selection change may still be waiting in the event loop, so the rules
        // are applied right before the menu opens.
        ApplyMenuRules();
        Bars_.FBMenu->popup(at);
    });
    // While a name is edited in place, the Delete key belongs to the edit box.
    connect(b, &TFileBrowser::EditingChanged, this,
            [this](bool editing) { Bars_.FBM_Delete->setShortcut(editing ? QKeySequence() : DeleteShortCut_); });
    // The menu's commands follow the selection (once per pass of the event loop), so that their shortcuts work as
    // the menu shows them.
    connect(b, &TFileBrowser::SelectionChanged, this, [this] {
        // Selecting fifty rows may bring fifty signals: the first sets the flag and starts the
        // timer, the other forty-nine return here, and the rules run once.
        if (MenuRulesPending_) return;
        MenuRulesPending_ = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the rules run, so that a selection change arriving from then on
            // schedules a new pass.
            MenuRulesPending_ = false;
            ApplyMenuRules();
        });
    });
}

// The about, destination and favourites windows may be null, as each use here tests for it. The
// decision dialog is just passed on to the commands through CommandContext.
void TMainForm::AttachWindows(TAboutBox *about, TCopyMoveDestForm *dest, TFavoritesForm *favorites,
                              TDecideDialog *decide) {
    AboutBox_ = about;
    CopyMoveDestForm_ = dest;
    FavoritesForm_ = favorites;
    DecideDialog_ = decide;
    // Lets the dialog add a folder to the browser's list. The callback holds this window's
    // pointer, so it must not be called after the window is gone.
    if (dest) dest->AssociateGUI([this](const QString &p) { FileBrowser_->AddFolderItem(p); });
}

void TMainForm::AttachOptionsDialog(TOptionsDialog *dialog) {
    OptionsDialog_ = dialog;
    if (dialog) dialog->OpenHelp = [this](int context) { OpenHelp(context); };
}

// Uses Viewer_ untested, which holds because FormCreate makes it within the constructor.
void TMainForm::SetRunWindows(TRunWindows *runWindows, TJobPasswordDialog *viewPassword) {
    RunWindows_ = runWindows;
    Viewer_->SetPasswordDialog(viewPassword);
}

// Built anew for each command, so windows attached after construction are included. The pointers
// are borrowed: Viewer_ and Session_ keep their owners here, and a command must not outlive this
// window.
TCommandContext TMainForm::CommandContext() const {
    return {const_cast<TMainForm *>(this),
            RunWindows_,
            &Settings_,
            FileBrowser_,
            CopyMoveDestForm_,
            Viewer_.get(),
            DecideDialog_,
            Session_.get()};
}

// ---------------------------------------------------------------------------------------------------------------
// Start and end

void TMainForm::FormCreate() {
    // Set before the window can be painted; paintEvent then brings on the second half of the
    // start, in FormPaint.
    FirstPaintPending_ = true;
    TSettingsEnvironment env;
    // Without a primary screen the sizes in env keep their initial values.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        env.ScreenWidth = screen->size().width();
        env.ScreenHeight = screen->size().height();
    }
    env.TempFolder = platform::TempFolder();
    env.CurrentFolder = platform::GetCurrentFolder();
    TGuiMessages messages(this);
    TSettings &active = Settings_.ActiveSettings;
    // Must come before all that follows, since position, size, window state and bars are taken
    // from active.
    LoadSettings(active, S(SettingsFile_), env, messages, &Settings_.StoredSettings);
    if (active.TestDriversDuringStartup) TestDriverList(active, false, messages);
    setAcceptDrops(true);
    move(active.MainWinLastLeft, active.MainWinLastTop);
    resize(active.MainWinLastWidth, active.MainWinLastHeight);
    // The same coding as in FormClose: 1 is minimized, 2 is maximized, and any other value opens a
    // normal window. Size and position are set first, so that they are what a maximized window
    // returns to.
    const int state = active.MainWinWindowState;
    setWindowState(state == 1 ? Qt::WindowMinimized : state == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
    setWindowTitle(QStringLiteral("Vaultara"));
    QGuiApplication::setApplicationDisplayName(QString());
    // Kept as a member because the shortcut is taken off the menu item while a name is edited and
    // has to be put back afterwards.
    DeleteShortCut_ = QKeySequence(QStringLiteral("Del"));
    SetFlatButtons(active.FlatButtons);
    RefreshBars(active.ShowButtons, active.ShowBrowserTools);
    Viewer_ = std::make_unique<TViewer>(Settings_, this);
    Session_ = std::make_unique<TSessionState>();
}

void TMainForm::paintEvent(QPaintEvent *event) {
    QMainWindow::paintEvent(event);
    // Queued because FormPaint can open dialogs and run commands, which must not happen inside a
    // paint event.
    if (FirstPaintPending_) QMetaObject::invokeMethod(this, &TMainForm::FormPaint, Qt::QueuedConnection);
}

void TMainForm::FormPaint() {
    // Several paints may each have queued a call before the first one runs; the extra ones end
    // here. The flag is cleared before the work starts, because a dialog opened below runs its own
    // event loop and could bring further paints.
    if (!FirstPaintPending_) return;
    FirstPaintPending_ = false;
    InitCaptions();
    bool closeAfter = false;
    // A decision of 0 or more is enough even without names, so a command can start with an empty
    // object list. Names without a decision are passed on with the negative value.
    if (!CommandLine_.isEmpty() || CommandLineDecision_ >= 0) {
        QStringList objects;
        for (const QString &a : CommandLine_)
            objects << ExpandToLongName(a);
        closeAfter = HandleDroppedObjects(objects, CommandLineDecision_);
    }
    const TSettings &active = Settings_.ActiveSettings;
    if (CopyMoveDestForm_) CopyMoveDestForm_->SetPaths(active);
    SetHints(active.ShowHints);
    FileBrowser_->SetBrowserStyle(active.ShowStyle);
    FileBrowser_->ApplyBrowserFont();
    FileBrowser_->setFocus();
    // ListFolder answers with the folder it has listed, or with an empty text on failure. The user
    // is then told and the process's current folder is listed instead.
    QString listed = FileBrowser_->ListFolder(Q(active.LastWorkPath));
    if (listed.isEmpty()) {
        ShowMessageBox(this, tr("Could not change to path %1").arg(FolderPart(Q(active.LastWorkPath))), tr("Error"),
                       TMessageIcon::Warning);
        listed = FileBrowser_->ListFolder(Q(platform::GetCurrentFolder()));
    }
    FileBrowser_->ApplyBrowserLook();
    Bars_.ShowFavorites(active);
    // Comes after the favourites, because filling a combo box can change its edit text; the box is
    // to show the folder really listed.
    Bars_.PathInputBox->setEditText(listed);
    // Queued, so that this method has returned before the window closes.
    if (closeAfter) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TMainForm::InitCaptions() {
    setWindowTitle(QStringLiteral("Vaultara"));
    Bars_.Caption();
    FileBrowser_->SetColumnCaptions({tr("Name"), tr("Size"), tr("Type"), tr("Modified"), tr("Attribute")});
}

// The window attribute makes Qt show tooltips even while the window is inactive.
void TMainForm::SetHints(bool on) {
    setAttribute(Qt::WA_AlwaysShowToolTips, on);
    Bars_.SetHints(on);
}

void TMainForm::SetFlatButtons(bool flat) {
    Bars_.SetFlat(flat);
}

void TMainForm::RefreshBars(bool showButtons, bool showBrowserTools) {
    // The layout keeps the button bar above the tool bar whatever is hidden and shown again.
    Bars_.ButtonsPanel->setVisible(showButtons);
    Bars_.BrowserToolsPanel->setVisible(showBrowserTools);
}

void TMainForm::closeEvent(QCloseEvent *event) {
    // Qt sends a close event for each call of close, and several paths here call it; the flag
    // makes sure that saving and clearing up happen once.
    if (!Closed_) {
        Closed_ = true;
        FormClose();
    }
    event->accept();
}

// Writes to StoredSettings rather than ActiveSettings, so that what goes to the settings file is
// the stored set with the window's last state added.
void TMainForm::FormClose() {
    TSettings &stored = Settings_.StoredSettings;
    if (CopyMoveDestForm_) CopyMoveDestForm_->GetPaths(stored);
    Bars_.StoreFavorites(stored);
    // The state is a set of flags that can be combined, and minimized is tested first: a window
    // both minimized and maximized is stored as 1. Full screen is stored as 2, like maximized.
    const Qt::WindowStates state = windowState();
    stored.MainWinWindowState = (state & Qt::WindowMinimized)                            ? 1
                                : (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) ? 2
                                                                                         : 0;
    // Only a normal window updates size and position. Otherwise the earlier values stay, so the
    // extent of a maximized window does not replace them.
    if (stored.MainWinWindowState == 0) {
        stored.MainWinLastWidth = width();
        stored.MainWinLastHeight = height();
        stored.MainWinLastLeft = x();
        stored.MainWinLastTop = y();
    }
    FileBrowser_->StoreColumnWidths();
    TGuiMessages messages(this);
    SaveSettings(stored, S(SettingsFile_), platform::GetCurrentFolder(), messages);
    // Follows the saving, so the settings are already written when the clearing starts.
    if (Viewer_->ViewedCount() > 0) {
        Bars_.StatusPanel2->setText(tr("Clearing up viewed files..."));
        // Painted at once, because control does not return to the event loop before the clearing
        // is done and the text would otherwise not appear.
        statusBar()->repaint();
        Viewer_->ClearViewedFiles();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Options, help, about, favourites

void TMainForm::FBM_OptionsClick() {
    // The page has to be chosen before exec, which returns only after the dialog is closed.
    if (OptionsDialog_) OptionsDialog_->OptionsSheets->setCurrentWidget(OptionsDialog_->BrowserSheet);
    OptionsButtonClick();
}

void TMainForm::OptionsButtonClick() {
    if (!OptionsDialog_) return;
    OptionsDialog_->exec();
    // Changes made while the dialog was visible were only recorded by OptionsChanged; they take
    // effect here.
    ApplyOptionChanges();
}

// Keeps the settings from before the first change and ignores later ones until they are applied.
// If ShowHints goes from on to off and back on while the dialog is open, the recorded value equals
// the final one and the tooltips are not touched. With no dialog visible the change is applied
// immediately.
void TMainForm::OptionsChanged(const TSettings &before) {
    if (!OptionsBefore_) OptionsBefore_ = std::make_unique<TSettings>(before);
    if (!OptionsDialog_ || !OptionsDialog_->isVisible()) ApplyOptionChanges();
}

void TMainForm::ApplyOptionChanges() {
    if (!OptionsBefore_) return;
    // Moving the record out empties OptionsBefore_, so a change signalled while this one is being
    // applied starts a record of its own.
    const std::unique_ptr<TSettings> before = std::move(OptionsBefore_);
    const TSettings &now = Settings_.ActiveSettings;
    if (now.ShowHints != before->ShowHints) SetHints(now.ShowHints);
    if (now.FlatButtons != before->FlatButtons) SetFlatButtons(now.FlatButtons);
    if (now.ShowButtons != before->ShowButtons || now.ShowBrowserTools != before->ShowBrowserTools)
        RefreshBars(now.ShowButtons, now.ShowBrowserTools);
    // Called whichever option has changed; the browser gets the old settings to compare with.
    FileBrowser_->ApplyOptions(*before);
}

void TMainForm::HelpButtonClick() {
    OpenHelp(0);
}

void TMainForm::OpenHelp(int context) {
    // The user guide sits beside the program (build tree) or in the installed data folder; a help context opens the
    // page at its anchor.
    for (const QString &candidate :
         {ProgramFolder_ + QStringLiteral("docs/index.html"),
          Q(platform::InstalledDataFolder(S(ProgramFolder_))) + QStringLiteral("docs/index.html")}) {
        // The first guide that exists wins, so one beside the program goes before the installed
        // one. The beep at the end is reached when neither exists.
        if (QFileInfo::exists(candidate)) {
            // While a modal dialog is open it becomes the owner, since it blocks the main window.
            QWidget *owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this;
            return OpenUserGuide(owner, QFileInfo(candidate).canonicalFilePath(), context);
        }
    }
    Beep();
}

// The climb stops at the first widget with a valid context: an edit box without one, inside a
// panel that has 7, opens 7. The final call serves the case where no widget has the focus or none
// on the way up has a context.
void TMainForm::HelpForFocus() {
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (const QVariant context = w->property("HelpContext"); context.isValid()) return OpenHelp(context.toInt());
    OpenHelp(100);
}

void TMainForm::AboutButtonClick() {
    if (AboutBox_) AboutBox_->exec();
}

void TMainForm::PIM_AddClick() {
    Bars_.AddFavorite();
}

// The path box's entries go into the dialog and come back only if it is accepted, so cancelling
// leaves the path box alone.
void TMainForm::PIM_OrganizeClick() {
    if (!FavoritesForm_) return;
    FavoritesForm_->SetPaths(Bars_.PathInputBox);
    if (FavoritesForm_->exec() == QDialog::Accepted) FavoritesForm_->GetPaths(Bars_.PathInputBox);
}

// ---------------------------------------------------------------------------------------------------------------
// Commands

TMenuCommands TMainForm::ApplyMenuRules(const TBrowserSelection &selection) {
    const TMenuCommands rules = MenuRules(MenuSelectionOf(selection));
    // Each pair holds an action and a pointer to its bool in TMenuCommands. An item is brought
    // under the rules by adding its pair to RuledItems; this loop stays the same.
    for (const auto &[action, rule] : Bars_.RuledItems) {
        action->setVisible(rules.*rule);
        action->setEnabled(rules.*rule);
    }
    return rules;
}

void TMainForm::ApplyMenuRules() {
    ApplyMenuRules(FileBrowser_->Selection());
}

// Connected before the start, so that a request to relist made during the run is not lost. The
// caller owns the command and destroys it soon after this returns, which also ends the connection.
void TMainForm::Run(TCommand &command) {
    connect(&command, &TCommand::relistRequested, FileBrowser_, &TFileBrowser::FBM_RefreshClick);
    command.start();
}

// Takes the selection once and uses that copy for both the check and the command, so the two
// cannot differ. With checked set, the bool named by the command's Restriction must be true;
// otherwise there is a beep and no command is created.
template <class TCommandType> void TMainForm::RunOnSelection(bool checked) {
    const TBrowserSelection selection = FileBrowser_->Selection();
    if (checked && !(ApplyMenuRules(selection).*TCommandType::Restriction)) return Beep();
    TCommandType command(selection, CommandContext());
    Run(command);
}

void TMainForm::EncryptButtonClick() {
    RunOnSelection<TEncryptCommand>(true);
}

void TMainForm::DecryptButtonClick() {
    RunOnSelection<TDecryptCommand>(true);
}

void TMainForm::WipeButtonClick() {
    RunOnSelection<TWipeCommand>(true);
}

void TMainForm::FBM_CopyClick() {
    RunOnSelection<TCopyCommand>(true);
}

void TMainForm::FBM_MoveClick() {
    RunOnSelection<TMoveCommand>(true);
}

void TMainForm::FBM_DeleteClick() {
    RunOnSelection<TDeleteCommand>(true);
}

// The menu shows these items only when the rules allow them; the commands do not check again.
void TMainForm::FBM_ClearSlackClick() {
    RunOnSelection<TClearSlackCommand>(false);
}

void TMainForm::FBM_ClearDiskClick() {
    RunOnSelection<TClearDiskCommand>(false);
}

void TMainForm::FBM_FormatClick() {
    RunOnSelection<TFormatCommand>(false);
}

// Works from a path instead of the selection, so no menu rule is involved.
void TMainForm::DoExecuteJobFile(const QString &path) {
    TJobFileCommand command(path, CommandContext());
    Run(command);
}

void TMainForm::FileBrowserDblClick() {
    const TBrowserSelection selection = FileBrowser_->Selection();
    if (selection.Empty()) return;
    const TSelectedItem &item = selection.Items.front();
    const QString ext = ExtensionOf(item.Caption).toLower();
    if (item.Kind == FileItem && ext == QLatin1String(".vtj")) return DoExecuteJobFile(selection.Folder + item.Caption);
    if (item.Kind != FileItem || ext != QLatin1String(".vta")) return void(FileBrowser_->OpenItem());
    TViewCommand command(selection.Folder + item.Caption, CommandContext());
    Run(command);
}

// Objects take the same path as files dropped on the window and may close it. For the other kinds
// the command type is known only at run time, hence the base pointer: moves and copies read the
// browser's present selection, while the last branch copies the URLs that came with the request.
void TMainForm::DropRequested(const TDropRequest &request) {
    const TCommandContext context = CommandContext();
    if (request.Kind == TDropRequest::Objects) {
        if (FilesDropped(request.Urls)) close();
        return;
    }
    std::unique_ptr<TCommand> command;
    if (request.Kind == TDropRequest::MoveSelection)
        command = std::make_unique<TMoveCommand>(FileBrowser_->Selection(), context, request.Target);
    else if (request.Kind == TDropRequest::CopySelection)
        command = std::make_unique<TCopyCommand>(FileBrowser_->Selection(), context, request.Target);
    else
        command = std::make_unique<TCopyUrlsCommand>(request.Urls, context, request.Target);
    Run(*command);
}

// ---------------------------------------------------------------------------------------------------------------
// Objects from outside

QString TMainForm::ExpandToLongName(const QString &path) {
    return Q(AgainstCurrentFolder(S(path)));
}

// A decision known beforehand, as from the command line, travels with the names. CloseAfter is
// read when Run has returned, since the answer can depend on how the command went.
bool TMainForm::HandleDroppedObjects(const QStringList &names, int decision) {
    TObjectsCommand command(names, CommandContext(), decision);
    Run(command);
    return command.CloseAfter();
}

// Drags without URLs are not accepted, and Qt then sends no drop for them.
void TMainForm::dragEnterEvent(QDragEnterEvent *event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// The close is queued to let the drop event finish first.
void TMainForm::dropEvent(QDropEvent *event) {
    event->acceptProposedAction();
    if (FilesDropped(event->mimeData()->urls())) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// Keeps local files only and makes their paths full before the command sees them. Two local files
// and one web address give two names; a web address alone gives none, and the result is false
// without a command being run.
bool TMainForm::FilesDropped(const QList<QUrl> &urls) {
    QStringList names;
    for (const QUrl &url : urls)
        if (url.isLocalFile()) names << ExpandToLongName(url.toLocalFile());
    return !names.isEmpty() && HandleDroppedObjects(names);
}
