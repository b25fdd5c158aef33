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
#include "platform/volumes.h"
#include "settings/driverlist.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDropEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <functional>

namespace {

// The items of the browser's popup menu in their order; a caption nullptr is a separator. An item with a rule is
// shown only while the menu rules allow it, the others are never touched. Each item runs a command of the window, a
// command of the browser, or a selection rule.
struct TMenuItemDef {
    const char *Name, *Caption, *Shortcut;
    bool TMenuCommands::*Rule;
    void (TMainForm::*Click)();
    void (TFileBrowser::*BrowserClick)();
    int SelectRule; // >= 0: an item of the Select submenu that selects by this TSelectRule (-1 there: none)
};

constexpr int NoRule = -2, SelectMenu = -1;

#define CAPTION(text) QT_TRANSLATE_NOOP("TMainForm", text)
const TMenuItemDef MenuItems[] = {
    {"FBM_Encrypt", CAPTION("&Encrypt"), "Ctrl+E", TEncryptCommand::Restriction, &TMainForm::EncryptButtonClick,
     nullptr, NoRule},
    {"FBM_Decrypt", CAPTION("&Decrypt"), "Ctrl+D", TDecryptCommand::Restriction, &TMainForm::DecryptButtonClick,
     nullptr, NoRule},
    {"FBM_Wipe", CAPTION("&Wipe"), "Ctrl+W", TWipeCommand::Restriction, &TMainForm::WipeButtonClick, nullptr, NoRule},
    {"FBM_View", CAPTION("&View"), "Ctrl+V", TViewCommand::Restriction, &TMainForm::FileBrowserDblClick, nullptr,
     NoRule},
    {"FBM_N1", nullptr, nullptr, &TMenuCommands::N1, nullptr, nullptr, NoRule},
    {"FBM_Browse", CAPTION("&Browse..."), "F3", nullptr, nullptr, &TFileBrowser::FBM_BrowseClick, NoRule},
    {"FBM_Refresh", CAPTION("&Refresh"), "F5", nullptr, nullptr, &TFileBrowser::FBM_RefreshClick, NoRule},
    {"FBM_Options", CAPTION("&Options"), "Ctrl+O", nullptr, &TMainForm::FBM_OptionsClick, nullptr, NoRule},
    {"FBM_N2", nullptr, nullptr, nullptr, nullptr, nullptr, NoRule},
    {"FBM_Select_All", CAPTION("&All"), "Ctrl+A", nullptr, nullptr, nullptr, int(TSelectRule::All)},
    {"FBM_Select_Files", CAPTION("All &Files"), "Ctrl+F", nullptr, nullptr, nullptr, int(TSelectRule::Files)},
    {"FBM_Select_Folders", CAPTION("All F&olders"), "Ctrl+G", nullptr, nullptr, nullptr, int(TSelectRule::Folders)},
    {"FBM_N3", nullptr, nullptr, nullptr, nullptr, nullptr, SelectMenu},
    {"FBM_Select_EncryptedFiles", CAPTION("&Encrypted Files"), "Ctrl+K", nullptr, nullptr, nullptr,
     int(TSelectRule::EncryptedFiles)},
    {"FBM_Select_NonencryptedFiles", CAPTION("&Decrypted Files"), "Ctrl+L", nullptr, nullptr, nullptr,
     int(TSelectRule::NonencryptedFiles)},
    {"FBM_N4", nullptr, nullptr, nullptr, nullptr, nullptr, SelectMenu},
    {"FBM_Select_String", CAPTION("Filenames Containing &String..."), "Ctrl+S", nullptr, nullptr,
     &TFileBrowser::FBM_Select_StringClick, SelectMenu},
    {"FBM_N5", nullptr, nullptr, &TMenuCommands::N5, nullptr, nullptr, NoRule},
    {"FBM_Copy", CAPTION("Co&py"), "Ctrl+C", TCopyCommand::Restriction, &TMainForm::FBM_CopyClick, nullptr, NoRule},
    {"FBM_Move", CAPTION("&Move"), "Ctrl+M", TMoveCommand::Restriction, &TMainForm::FBM_MoveClick, nullptr, NoRule},
    {"FBM_Delete", CAPTION("De&lete"), "Del", TDeleteCommand::Restriction, &TMainForm::FBM_DeleteClick, nullptr,
     NoRule},
    {"FBM_Rename", CAPTION("Ren&ame"), "F2", &TMenuCommands::Rename, nullptr, &TFileBrowser::FBM_RenameClick, NoRule},
    {"FBM_N6", nullptr, nullptr, &TMenuCommands::N6, nullptr, nullptr, NoRule},
    {"FBM_ClearDisk", CAPTION("&Clear Empty Disk Space"), "Ctrl+X", TClearDiskCommand::Restriction,
     &TMainForm::FBM_ClearDiskClick, nullptr, NoRule},
    {"FBM_ClearSlack", CAPTION("Clear &File Slack"), "Ctrl+Y", TClearSlackCommand::Restriction,
     &TMainForm::FBM_ClearSlackClick, nullptr, NoRule},
    {"FBM_N7", nullptr, nullptr, &TMenuCommands::N7, nullptr, nullptr, NoRule},
    {"FBM_Format", CAPTION("&Format"), nullptr, TFormatCommand::Restriction, &TMainForm::FBM_FormatClick, nullptr,
     NoRule},
};
#undef CAPTION

QToolButton *AddButton(QFrame *bar, QSize size, const char *name, const char *themeIcon, QStyle::StandardPixmap icon) {
    auto *b = new QToolButton(bar);
    b->setObjectName(QLatin1String(name));
    const QIcon themed = QIcon::fromTheme(QLatin1String(themeIcon));
    b->setIcon(themed.isNull() ? bar->style()->standardIcon(icon) : themed);
    b->setFixedSize(size);
    b->setIconSize(size.width() >= 60 ? QSize(32, 32) : QSize(16, 16));
    bar->layout()->addWidget(b);
    return b;
}

QFrame *MakeBar(QWidget *parent, const char *name, int height, QMargins margins) {
    auto *bar = new QFrame(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setFixedHeight(height);
    auto *l = new QHBoxLayout(bar);
    l->setContentsMargins(margins);
    l->setSpacing(2);
    return bar;
}

// Tells when a widget is shown and hidden.
class TShowWatch : public QObject {
public:
    TShowWatch(QWidget *watched, std::function<void(bool shown)> changed)
        : QObject(watched), Changed_(std::move(changed)) {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::Hide) Changed_(event->type() == QEvent::Show);
        return false;
    }

private:
    std::function<void(bool)> Changed_;
};

void AddGap(QFrame *bar, int width) {
    static_cast<QHBoxLayout *>(bar->layout())->addSpacing(width);
}

} // namespace

TMainForm::TMainForm(TSettingsStore &settings, const QString &programFolder, const QString &settingsFile,
                     QWidget *parent)
    : QMainWindow(parent), Settings_(settings), ProgramFolder_(WithSlash(programFolder)), SettingsFile_(settingsFile) {
    setObjectName(QStringLiteral("MainForm"));
    setProperty("HelpContext", 100);
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FileBrowser_ = new TFileBrowser(Settings_, this);
    BuildBars();
    layout->addWidget(ButtonsPanel_);
    layout->addWidget(BrowserToolsPanel_);
    layout->addWidget(FileBrowser_, 1);
    setCentralWidget(central);
    StatusPanel1_ = new QLabel(this);
    StatusPanel1_->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel1_->setFixedWidth(150);
    StatusPanel2_ = new QLabel(this);
    StatusPanel2_->setObjectName(QStringLiteral("StatusPanel2"));
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->addWidget(StatusPanel1_);
    statusBar()->addWidget(StatusPanel2_, 1);
    BuildMenus();
    WireBrowser();
    connect(&Settings_, &TSettingsStore::ActiveSettingsChanged, this, &TMainForm::OptionsChanged);
    FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::BuildBars() {
    QFrame *bar = ButtonsPanel_ = MakeBar(this, "ButtonsPanel", 62, QMargins(4, 6, 4, 6));
    bar->setProperty("HelpContext", 500);
    const QSize big(60, 50), small(26, 26);
    EncryptButton_ = AddButton(bar, big, "EncryptButton", "document-encrypt", QStyle::SP_DialogSaveButton);
    DecryptButton_ = AddButton(bar, big, "DecryptButton", "document-decrypt", QStyle::SP_DialogOpenButton);
    WipeButton_ = AddButton(bar, big, "WipeButton", "edit-delete", QStyle::SP_TrashIcon);
    AddGap(bar, 12);
    OptionsButton_ = AddButton(bar, big, "OptionsButton", "preferences-system", QStyle::SP_FileDialogDetailedView);
    ExitButton_ = AddButton(bar, big, "ExitButton", "application-exit", QStyle::SP_DialogCloseButton);
    AboutButton_ = AddButton(bar, big, "AboutButton", "help-about", QStyle::SP_MessageBoxInformation);
    AddGap(bar, 12);
    HelpButton_ = AddButton(bar, big, "HelpButton", "help-contents", QStyle::SP_DialogHelpButton);
    static_cast<QHBoxLayout *>(bar->layout())->addStretch();

    bar = BrowserToolsPanel_ = MakeBar(this, "BrowserToolsPanel", 32, QMargins(4, 2, 4, 2));
    UpButton_ = AddButton(bar, small, "UpButton", "go-up", QStyle::SP_FileDialogToParent);
    NewDirButton_ = AddButton(bar, small, "NewDirButton", "folder-new", QStyle::SP_FileDialogNewFolder);
    AddGap(bar, 8);
    IconButton_ = AddButton(bar, small, "IconButton", "view-list-icons", QStyle::SP_FileDialogContentsView);
    SmallIconButton_ = AddButton(bar, small, "SmallIconButton", "view-grid", QStyle::SP_FileDialogInfoView);
    ListButton_ = AddButton(bar, small, "ListButton", "view-list-text", QStyle::SP_FileDialogListView);
    ReportButton_ = AddButton(bar, small, "ReportButton", "view-list-details", QStyle::SP_FileDialogDetailedView);
    AddGap(bar, 8);
    PathInputBox_ = new QComboBox(bar);
    PathInputBox_->setObjectName(QStringLiteral("PathInputBox"));
    PathInputBox_->setProperty("HelpContext", 511);
    PathInputBox_->setEditable(true);
    PathInputBox_->setInsertPolicy(QComboBox::NoInsert);
    PathInputBox_->setMaxCount(256);
    static_cast<QHBoxLayout *>(bar->layout())->addWidget(PathInputBox_, 1);

    connect(ExitButton_, &QToolButton::clicked, this, &QWidget::close);
    connect(EncryptButton_, &QToolButton::clicked, this, &TMainForm::EncryptButtonClick);
    connect(DecryptButton_, &QToolButton::clicked, this, &TMainForm::DecryptButtonClick);
    connect(WipeButton_, &QToolButton::clicked, this, &TMainForm::WipeButtonClick);
    connect(OptionsButton_, &QToolButton::clicked, this, &TMainForm::OptionsButtonClick);
    connect(AboutButton_, &QToolButton::clicked, this, &TMainForm::AboutButtonClick);
    connect(HelpButton_, &QToolButton::clicked, this, &TMainForm::HelpButtonClick);
    connect(UpButton_, &QToolButton::clicked, FileBrowser_, &TFileBrowser::UpButtonClick);
    connect(NewDirButton_, &QToolButton::clicked, FileBrowser_, &TFileBrowser::NewDirButtonClick);
    QToolButton *views[] = {IconButton_, SmallIconButton_, ListButton_, ReportButton_};
    for (int style = 0; style < 4; ++style) {
        // A group of switches, read out as checked or not.
        views[style]->setCheckable(true);
        connect(views[style], &QToolButton::clicked, this, [this, style] { FileBrowser_->SetBrowserStyle(style); });
    }
    // Enter goes where the typed text says. The favourites are offered in a list below the box while typing, never
    // filled in; the box's own matching of the text against its entries (on Enter and when it loses the focus)
    // makes no navigation of its own: only an entry chosen from the drop-down list goes there.
    QCompleter *completer = PathInputBox_->completer();
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseSensitive);
    connect(PathInputBox_->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { FileBrowser_->GoTo(PathInputBox_->lineEdit()->text()); });
    new TShowWatch(PathInputBox_->view(), [this](bool shown) {
        if (shown)
            PathListShown_ = true;
        else // the choice that closed the list comes right after it has gone
            QTimer::singleShot(0, this, [this] { PathListShown_ = false; });
    });
    connect(PathInputBox_, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        if (!PathListShown_ || index < 0) return;
        PathListShown_ = false;
        FileBrowser_->GoTo(PathInputBox_->itemText(index));
    });
    // The keyboard moves through the bars, the path box and the browser in that order.
    const QList<QToolButton *> buttons = ToolButtons();
    QList<QWidget *> order(buttons.begin(), buttons.end());
    order << PathInputBox_ << FileBrowser_->FocusOrder();
    for (int i = 0; i + 1 < order.size(); ++i)
        setTabOrder(order[i], order[i + 1]);
    auto *help = new QAction(this);
    help->setShortcut(QKeySequence::HelpContents);
    help->setShortcutContext(Qt::ApplicationShortcut);
    addAction(help);
    connect(help, &QAction::triggered, this, &TMainForm::HelpForFocus);
}

void TMainForm::BuildMenus() {
    FBMenu_ = new QMenu(this);
    FBMenu_->setObjectName(QStringLiteral("FBMenu"));
    FBMenu_->setProperty("HelpContext", 202);
    FBM_SelectMenu_ = new QMenu(FBMenu_);
    FBM_SelectMenu_->setObjectName(QStringLiteral("FBM_SelectMenu"));
    for (const TMenuItemDef &item : MenuItems) {
        const bool inSelect = item.SelectRule != NoRule;
        if (inSelect && !FBM_Select_) {
            FBM_Select_ = FBMenu_->addMenu(FBM_SelectMenu_);
            FBM_Select_->setObjectName(QStringLiteral("FBM_Select"));
        }
        QMenu *menu = inSelect ? FBM_SelectMenu_ : FBMenu_;
        QAction *a = item.Caption ? menu->addAction(QString()) : menu->addSeparator();
        a->setObjectName(QLatin1String(item.Name));
        if (item.Rule) RuledItems_.append({a, item.Rule});
        if (!item.Caption) continue;
        if (item.Shortcut) a->setShortcut(QKeySequence(QLatin1String(item.Shortcut)));
        // The menu's shortcuts work wherever the browser has the focus, as the popup menu of the list.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        FileBrowser_->addAction(a);
        if (item.Click) connect(a, &QAction::triggered, this, item.Click);
        if (item.BrowserClick) connect(a, &QAction::triggered, FileBrowser_, item.BrowserClick);
        if (const auto rule = TSelectRule(item.SelectRule); item.SelectRule >= 0)
            connect(a, &QAction::triggered, FileBrowser_, [this, rule] { FileBrowser_->SelectBy(rule); });
    }
    FBM_Delete_ = FBMenu_->findChild<QAction *>(QStringLiteral("FBM_Delete"));

    PIMenu_ = new QMenu(this);
    PIMenu_->setObjectName(QStringLiteral("PIMenu"));
    PIMenu_->setProperty("HelpContext", 511);
    connect(PIMenu_->addAction(QString()), &QAction::triggered, this, &TMainForm::PIM_AddClick);
    PIMenu_->addSeparator();
    connect(PIMenu_->addAction(QString()), &QAction::triggered, this, &TMainForm::PIM_OrganizeClick);
    const char *names[] = {"PIM_Add", "PIM_N1", "PIM_Organize"};
    for (int i = 0; i < 3; ++i)
        PIMenu_->actions()[i]->setObjectName(QLatin1String(names[i]));
    PathInputBox_->lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(PathInputBox_->lineEdit(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PIMenu_->popup(PathInputBox_->lineEdit()->mapToGlobal(p)); });
}

void TMainForm::WireBrowser() {
    TFileBrowser *b = FileBrowser_;
    connect(b, &TFileBrowser::Listing, this, &TMainForm::ShowListing);
    connect(b, &TFileBrowser::Listed, this, &TMainForm::ShowListed);
    connect(b, &TFileBrowser::CountsChanged, this, &TMainForm::ShowCounts);
    connect(b, &TFileBrowser::CountsHidden, this, [this] { ShowListing(-1); });
    connect(b, &TFileBrowser::Navigated, PathInputBox_, &QComboBox::setEditText);
    connect(b, &TFileBrowser::ItemActivated, this, &TMainForm::FileBrowserDblClick);
    connect(b, &TFileBrowser::DropRequested, this, &TMainForm::DropRequested);
    connect(b, &TFileBrowser::StyleChanged, this, [this](int style) {
        QToolButton *buttons[] = {IconButton_, SmallIconButton_, ListButton_, ReportButton_};
        for (int i = 0; i < 4; ++i)
            buttons[i]->setChecked(i == style);
    });
    connect(b, &TFileBrowser::MenuRequested, this, [this](const QPoint &at) {
        ApplyMenuRules();
        FBMenu_->popup(at);
    });
    // While a name is edited in place, the Delete key belongs to the edit box.
    connect(b, &TFileBrowser::EditingChanged, this,
            [this](bool editing) { FBM_Delete_->setShortcut(editing ? QKeySequence() : DeleteShortCut_); });
    // The menu's commands follow the selection (once per pass of the event loop), so that their shortcuts work as
    // the menu shows them.
    connect(b, &TFileBrowser::SelectionChanged, this, [this] {
        if (MenuRulesPending_) return;
        MenuRulesPending_ = true;
        QTimer::singleShot(0, this, [this] {
            MenuRulesPending_ = false;
            ApplyMenuRules();
        });
    });
}

void TMainForm::AttachWindows(TAboutBox *about, TCopyMoveDestForm *dest, TFavoritesForm *favorites,
                              TDecideDialog *decide) {
    AboutBox_ = about;
    CopyMoveDestForm_ = dest;
    FavoritesForm_ = favorites;
    DecideDialog_ = decide;
    if (dest) dest->AssociateGUI([this](const QString &p) { FileBrowser_->AddFolderItem(p); });
}

void TMainForm::AttachOptionsDialog(TOptionsDialog *dialog) {
    OptionsDialog_ = dialog;
    if (dialog) dialog->OpenHelp = [this](int context) { OpenHelp(context); };
}

void TMainForm::SetRunWindows(TRunWindows *runWindows, TJobPasswordDialog *viewPassword) {
    RunWindows_ = runWindows;
    Viewer_->SetPasswordDialog(viewPassword);
}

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
    FirstPaintPending_ = true;
    TSettingsEnvironment env;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        env.ScreenWidth = screen->size().width();
        env.ScreenHeight = screen->size().height();
    }
    env.TempFolder = platform::TempFolder();
    env.CurrentFolder = platform::GetCurrentFolder();
    TGuiMessages messages(this);
    TSettings &active = Settings_.ActiveSettings;
    LoadSettings(active, S(SettingsFile_), env, messages, &Settings_.StoredSettings);
    if (active.TestDriversDuringStartup) TestDriverList(active, false, messages);
    setAcceptDrops(true);
    move(active.MainWinLastLeft, active.MainWinLastTop);
    resize(active.MainWinLastWidth, active.MainWinLastHeight);
    const int state = active.MainWinWindowState;
    setWindowState(state == 1 ? Qt::WindowMinimized : state == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
    setWindowTitle(QStringLiteral("Vaultara"));
    QGuiApplication::setApplicationDisplayName(QString());
    DeleteShortCut_ = QKeySequence(QStringLiteral("Del"));
    SetFlatButtons(active.FlatButtons);
    RefreshBars(active.ShowButtons, active.ShowBrowserTools);
    Viewer_ = std::make_unique<TViewer>(Settings_, this);
    Session_ = std::make_unique<TSessionState>();
}

void TMainForm::paintEvent(QPaintEvent *event) {
    QMainWindow::paintEvent(event);
    if (FirstPaintPending_) QMetaObject::invokeMethod(this, &TMainForm::FormPaint, Qt::QueuedConnection);
}

void TMainForm::FormPaint() {
    if (!FirstPaintPending_) return;
    FirstPaintPending_ = false;
    InitCaptions();
    bool closeAfter = false;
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
    QString listed = FileBrowser_->ListFolder(Q(active.LastWorkPath));
    if (listed.isEmpty()) {
        ShowMessageBox(this, tr("Could not change to path %1").arg(FolderPart(Q(active.LastWorkPath))), tr("Error"),
                       TMessageIcon::Warning);
        listed = FileBrowser_->ListFolder(Q(platform::GetCurrentFolder()));
    }
    FileBrowser_->ApplyBrowserLook();
    PathInputBox_->clear();
    const int n = std::clamp(active.NumOfFavoritePaths, 0, int(active.FavoritePath.size()));
    QStringList favourites;
    for (int i = 0; i < n; ++i)
        favourites << Q(active.FavoritePath[size_t(i)]);
    favourites.sort(Qt::CaseInsensitive);
    PathInputBox_->addItems(favourites);
    PathInputBox_->setEditText(listed);
    if (closeAfter) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TMainForm::InitCaptions() {
    setWindowTitle(QStringLiteral("Vaultara"));
    // The tool buttons show pictures only: their captions are their tooltips and their names for assistive
    // technology, whether tooltips are shown or not, and they say what they do.
    const struct {
        QWidget *control;
        const char *caption, *description;
    } controls[] = {
        {EncryptButton_, QT_TR_NOOP("Encrypt"), QT_TR_NOOP("Encrypt the selected files and folders")},
        {DecryptButton_, QT_TR_NOOP("Decrypt"), QT_TR_NOOP("Decrypt the selected files and folders")},
        {WipeButton_, QT_TR_NOOP("Wipe"), QT_TR_NOOP("Wipe the selected files and folders")},
        {OptionsButton_, QT_TR_NOOP("Options"), QT_TR_NOOP("Open the options")},
        {ExitButton_, QT_TR_NOOP("Exit"), QT_TR_NOOP("Close the program")},
        {AboutButton_, QT_TR_NOOP("About"), QT_TR_NOOP("Show the program's versions")},
        {HelpButton_, QT_TR_NOOP("Help"), QT_TR_NOOP("Open the user guide")},
        {UpButton_, QT_TR_NOOP("Up One Level"), QT_TR_NOOP("List the folder above")},
        {NewDirButton_, QT_TR_NOOP("Create New Folder"), QT_TR_NOOP("Create a folder in the listed folder")},
        {IconButton_, QT_TR_NOOP("Large Icons"), QT_TR_NOOP("Show the files as large icons")},
        {SmallIconButton_, QT_TR_NOOP("Small Icons"), QT_TR_NOOP("Show the files as small icons")},
        {ListButton_, QT_TR_NOOP("List"), QT_TR_NOOP("Show the files as a list")},
        {ReportButton_, QT_TR_NOOP("Details"), QT_TR_NOOP("Show the files with their size, type, date and attributes")},
        {PathInputBox_, QT_TR_NOOP("Path"), QT_TR_NOOP("The listed folder and mask; type a path or choose a favorite")},
        {PathInputBox_->lineEdit(), QT_TR_NOOP("Path"),
         QT_TR_NOOP("The listed folder and mask; type a path or choose a favorite")},
    };
    for (const auto &c : controls) {
        c.control->setAccessibleName(tr(c.caption));
        c.control->setAccessibleDescription(tr(c.description));
        if (c.control != PathInputBox_->lineEdit()) c.control->setToolTip(tr(c.caption));
    }
    PathInputBox_->setToolTip(tr("New path / Favorites"));
    for (const TMenuItemDef &item : MenuItems)
        if (item.Caption) FBMenu_->findChild<QAction *>(QLatin1String(item.Name))->setText(tr(item.Caption));
    FBM_Select_->setText(tr("&Select"));
    FBM_SelectMenu_->setTitle(tr("&Select"));
    PIMenu_->actions()[0]->setText(tr("&Add to Favorites"));
    PIMenu_->actions()[2]->setText(tr("&Organize Favorites..."));
    FileBrowser_->SetColumnCaptions({tr("Name"), tr("Size"), tr("Type"), tr("Modified"), tr("Attribute")});
}

QList<QToolButton *> TMainForm::ToolButtons() const {
    return {EncryptButton_, DecryptButton_, WipeButton_, OptionsButton_,   ExitButton_, AboutButton_, HelpButton_,
            UpButton_,      NewDirButton_,  IconButton_, SmallIconButton_, ListButton_, ReportButton_};
}

void TMainForm::SetHints(bool on) {
    // Qt shows a tooltip whenever one is set: the texts are kept aside while hints are off.
    setAttribute(Qt::WA_AlwaysShowToolTips, on);
    for (QToolButton *b : ToolButtons()) {
        b->setProperty("ShowHint", on);
        const QString tip = b->property("HintText").toString();
        if (!on && !b->toolTip().isEmpty()) {
            b->setProperty("HintText", b->toolTip());
            b->setToolTip(QString());
        } else if (on && b->toolTip().isEmpty() && !tip.isEmpty()) {
            b->setToolTip(tip);
        }
    }
}

void TMainForm::SetFlatButtons(bool flat) {
    for (QToolButton *b : ToolButtons())
        b->setAutoRaise(flat);
}

void TMainForm::RefreshBars(bool showButtons, bool showBrowserTools) {
    // The layout keeps the button bar above the tool bar whatever is hidden and shown again.
    ButtonsPanel_->setVisible(showButtons);
    BrowserToolsPanel_->setVisible(showBrowserTools);
}

void TMainForm::closeEvent(QCloseEvent *event) {
    if (!Closed_) {
        Closed_ = true;
        FormClose();
    }
    event->accept();
}

void TMainForm::FormClose() {
    TSettings &stored = Settings_.StoredSettings;
    if (CopyMoveDestForm_) CopyMoveDestForm_->GetPaths(stored);
    const int n = std::min(PathInputBox_->count(), int(stored.FavoritePath.size()));
    stored.NumOfFavoritePaths = n;
    for (int i = 0; i < n; ++i)
        stored.FavoritePath[size_t(i)] = S(PathInputBox_->itemText(i));
    const Qt::WindowStates state = windowState();
    stored.MainWinWindowState = (state & Qt::WindowMinimized)                            ? 1
                                : (state & (Qt::WindowMaximized | Qt::WindowFullScreen)) ? 2
                                                                                         : 0;
    if (stored.MainWinWindowState == 0) {
        stored.MainWinLastWidth = width();
        stored.MainWinLastHeight = height();
        stored.MainWinLastLeft = x();
        stored.MainWinLastTop = y();
    }
    FileBrowser_->StoreColumnWidths();
    TGuiMessages messages(this);
    SaveSettings(stored, S(SettingsFile_), platform::GetCurrentFolder(), messages);
    if (Viewer_->ViewedCount() > 0) {
        StatusPanel2_->setText(tr("Clearing up viewed files..."));
        statusBar()->repaint();
        Viewer_->ClearViewedFiles();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Options, help, about, favourites

void TMainForm::FBM_OptionsClick() {
    if (OptionsDialog_) OptionsDialog_->OptionsSheets->setCurrentWidget(OptionsDialog_->BrowserSheet);
    OptionsButtonClick();
}

void TMainForm::OptionsButtonClick() {
    if (!OptionsDialog_) return;
    OptionsDialog_->exec();
    ApplyOptionChanges();
}

void TMainForm::OptionsChanged(const TSettings &before) {
    if (!OptionsBefore_) OptionsBefore_ = std::make_unique<TSettings>(before);
    if (!OptionsDialog_ || !OptionsDialog_->isVisible()) ApplyOptionChanges();
}

void TMainForm::ApplyOptionChanges() {
    if (!OptionsBefore_) return;
    const std::unique_ptr<TSettings> before = std::move(OptionsBefore_);
    const TSettings &now = Settings_.ActiveSettings;
    if (now.ShowHints != before->ShowHints) SetHints(now.ShowHints);
    if (now.FlatButtons != before->FlatButtons) SetFlatButtons(now.FlatButtons);
    if (now.ShowButtons != before->ShowButtons || now.ShowBrowserTools != before->ShowBrowserTools)
        RefreshBars(now.ShowButtons, now.ShowBrowserTools);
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
        if (QFileInfo::exists(candidate)) {
            QWidget *owner = QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this;
            return OpenUserGuide(owner, QFileInfo(candidate).canonicalFilePath(), context);
        }
    }
    Beep();
}

void TMainForm::HelpForFocus() {
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (const QVariant context = w->property("HelpContext"); context.isValid()) return OpenHelp(context.toInt());
    OpenHelp(100);
}

void TMainForm::AboutButtonClick() {
    if (AboutBox_) AboutBox_->exec();
}

void TMainForm::PIM_AddClick() {
    const QString t = PathInputBox_->currentText().trimmed();
    if (t.isEmpty()) return;
    for (int i = 0; i < PathInputBox_->count(); ++i)
        if (QString::compare(PathInputBox_->itemText(i), t, Qt::CaseInsensitive) == 0) return;
    const QString text = PathInputBox_->currentText();
    if (PathInputBox_->count() >= 256) PathInputBox_->removeItem(255);
    int row = 0;
    while (row < PathInputBox_->count() && QString::compare(PathInputBox_->itemText(row), t, Qt::CaseInsensitive) <= 0)
        ++row;
    PathInputBox_->insertItem(row, t);
    PathInputBox_->setEditText(text);
}

void TMainForm::PIM_OrganizeClick() {
    if (!FavoritesForm_) return;
    FavoritesForm_->SetPaths(PathInputBox_);
    if (FavoritesForm_->exec() == QDialog::Accepted) FavoritesForm_->GetPaths(PathInputBox_);
}

// ---------------------------------------------------------------------------------------------------------------
// The status bar follows the browser

void TMainForm::ShowListing(int found) {
    // -1: a command is taking items away; the counts come back when it has done.
    StatusPanel1_->clear();
    StatusPanel2_->setText(found >= 0 ? tr("found: %1").arg(found) : QString());
    statusBar()->repaint();
}

void TMainForm::ShowCounts(const TBrowserCounts &counts) {
    StatusPanel1_->setText(tr("%1 folder(s), %2 file(s)").arg(SizeText(counts.Folders), SizeText(counts.Files)));
}

void TMainForm::ShowListed(const TBrowserCounts &counts) {
    ShowCounts(counts);
    platform::TFreeSpace space;
    const QString freeText = platform::GetFreeSpace(S(counts.Folder), space).Ok()
                                 ? tr("%1 bytes").arg(SizeText(space.FreeBytes))
                                 : tr("unknown");
    StatusPanel2_->setText(tr("%1 bytes, free space: %2").arg(SizeText(counts.Bytes), freeText));
}

// ---------------------------------------------------------------------------------------------------------------
// Commands

TMenuCommands TMainForm::ApplyMenuRules(const TBrowserSelection &selection) {
    const TMenuCommands rules = MenuRules(MenuSelectionOf(selection));
    for (const auto &[action, rule] : RuledItems_) {
        action->setVisible(rules.*rule);
        action->setEnabled(rules.*rule);
    }
    return rules;
}

void TMainForm::ApplyMenuRules() {
    ApplyMenuRules(FileBrowser_->Selection());
}

void TMainForm::Run(TCommand &command) {
    connect(&command, &TCommand::relistRequested, FileBrowser_, &TFileBrowser::FBM_RefreshClick);
    command.start();
}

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

bool TMainForm::HandleDroppedObjects(const QStringList &names, int decision) {
    TObjectsCommand command(names, CommandContext(), decision);
    Run(command);
    return command.CloseAfter();
}

void TMainForm::dragEnterEvent(QDragEnterEvent *event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *event) {
    event->acceptProposedAction();
    if (FilesDropped(event->mimeData()->urls())) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

bool TMainForm::FilesDropped(const QList<QUrl> &urls) {
    QStringList names;
    for (const QUrl &url : urls)
        if (url.isLocalFile()) names << ExpandToLongName(url.toLocalFile());
    return !names.isEmpty() && HandleDroppedObjects(names);
}
