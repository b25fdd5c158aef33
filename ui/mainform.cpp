#include "ui/mainform.h"
#include "ui/browser/browsertext.h"

#include "gui/appstate.h"
#include "gui/desktopopen.h"
#include "gui/settingsstore.h"
#include "ui/browser/folderwatch.h"
#include "ui/browser/shellinfo.h"
#include "ui/smalldialogs.h"
#include "ui/commands/viewer.h"

#include "engine/textfuncs.h"
#include "platform/dirlist.h"
#include "platform/fsops.h"
#include "platform/volumes.h"
#include "platform/wildcard.h"
#include "settings/driverlist.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

QToolButton *MakeToolButton(QWidget *parent, const char *name, const char *themeIcon, QStyle::StandardPixmap fallback,
                            QSize size) {
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    QIcon icon = QIcon::fromTheme(QLatin1String(themeIcon));
    if (icon.isNull()) icon = parent->style()->standardIcon(fallback);
    b->setIcon(icon);
    b->setFixedSize(size);
    b->setIconSize(size.width() >= 60 ? QSize(32, 32) : QSize(16, 16));
    return b;
}

QAction *MakeAction(QMenu *menu, const char *name, const char *shortcut) {
    auto *a = new QAction(menu);
    a->setObjectName(QLatin1String(name));
    if (shortcut && *shortcut) a->setShortcut(QKeySequence(QLatin1String(shortcut)));
    menu->addAction(a);
    return a;
}

QAction *MakeSeparator(QMenu *menu, const char *name) {
    QAction *a = menu->addSeparator();
    a->setObjectName(QLatin1String(name));
    return a;
}

QString ExtensionOf(const QString &name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? name.mid(dot) : QString();
}

bool IsVta(const QString &name) {
    return ExtensionOf(name).compare(QLatin1String(".vta"), Qt::CaseInsensitive) == 0;
}

// Ends the in-place edit by telling the form, so that the Delete shortcut comes back however the edit ends.
class TRenameDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
};

} // namespace

TMainForm::TMainForm(TSettingsStore &settings, const QString &programFolder, const QString &settingsFile,
                     QWidget *parent)
    : QMainWindow(parent), Settings(settings), ProgramFolder(WithSlash(programFolder)), SettingsFile(settingsFile) {
    setObjectName(QStringLiteral("MainForm"));
    setProperty("HelpContext", 100);
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildButtonsPanel();
    BuildBrowserToolsPanel();
    BuildBrowser();
    layout->addWidget(ButtonsPanel);
    layout->addWidget(BrowserToolsPanel);
    layout->addWidget(FileBrowser, 1);
    setCentralWidget(central);
    StatusPanel1 = new QLabel(this);
    StatusPanel1->setObjectName(QStringLiteral("StatusPanel1"));
    StatusPanel1->setFixedWidth(150);
    StatusPanel2 = new QLabel(this);
    StatusPanel2->setObjectName(QStringLiteral("StatusPanel2"));
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->addWidget(StatusPanel1);
    statusBar()->addWidget(StatusPanel2, 1);
    BuildMenus();
    SetAccessibleNames();
    FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::BuildButtonsPanel() {
    ButtonsPanel = new QFrame(this);
    ButtonsPanel->setObjectName(QStringLiteral("ButtonsPanel"));
    ButtonsPanel->setProperty("HelpContext", 500);
    ButtonsPanel->setFixedHeight(62);
    auto *l = new QHBoxLayout(ButtonsPanel);
    l->setContentsMargins(4, 6, 4, 6);
    l->setSpacing(2);
    const QSize big(60, 50);
    EncryptButton = MakeToolButton(ButtonsPanel, "EncryptButton", "document-encrypt", QStyle::SP_DialogSaveButton, big);
    DecryptButton = MakeToolButton(ButtonsPanel, "DecryptButton", "document-decrypt", QStyle::SP_DialogOpenButton, big);
    WipeButton = MakeToolButton(ButtonsPanel, "WipeButton", "edit-delete", QStyle::SP_TrashIcon, big);
    OptionsButton =
        MakeToolButton(ButtonsPanel, "OptionsButton", "preferences-system", QStyle::SP_FileDialogDetailedView, big);
    ExitButton = MakeToolButton(ButtonsPanel, "ExitButton", "application-exit", QStyle::SP_DialogCloseButton, big);
    AboutButton = MakeToolButton(ButtonsPanel, "AboutButton", "help-about", QStyle::SP_MessageBoxInformation, big);
    HelpButton = MakeToolButton(ButtonsPanel, "HelpButton", "help-contents", QStyle::SP_DialogHelpButton, big);
    for (QToolButton *b : {EncryptButton, DecryptButton, WipeButton})
        l->addWidget(b);
    l->addSpacing(12);
    for (QToolButton *b : {OptionsButton, ExitButton, AboutButton})
        l->addWidget(b);
    l->addSpacing(12);
    l->addWidget(HelpButton);
    l->addStretch();
    connect(ExitButton, &QToolButton::clicked, this, &QWidget::close);
    connect(EncryptButton, &QToolButton::clicked, this, &TMainForm::EncryptButtonClick);
    connect(DecryptButton, &QToolButton::clicked, this, &TMainForm::DecryptButtonClick);
    connect(WipeButton, &QToolButton::clicked, this, &TMainForm::WipeButtonClick);
    connect(AboutButton, &QToolButton::clicked, this, &TMainForm::AboutButtonClick);
    connect(HelpButton, &QToolButton::clicked, this, &TMainForm::HelpButtonClick);
    auto *help = new QAction(this);
    help->setShortcut(QKeySequence::HelpContents);
    help->setShortcutContext(Qt::ApplicationShortcut);
    addAction(help);
    connect(help, &QAction::triggered, this, &TMainForm::HelpForFocus);
}

void TMainForm::BuildBrowserToolsPanel() {
    BrowserToolsPanel = new QFrame(this);
    BrowserToolsPanel->setObjectName(QStringLiteral("BrowserToolsPanel"));
    BrowserToolsPanel->setFixedHeight(32);
    auto *l = new QHBoxLayout(BrowserToolsPanel);
    l->setContentsMargins(4, 2, 4, 2);
    l->setSpacing(2);
    const QSize small(26, 26);
    UpButton = MakeToolButton(BrowserToolsPanel, "UpButton", "go-up", QStyle::SP_FileDialogToParent, small);
    NewDirButton =
        MakeToolButton(BrowserToolsPanel, "NewDirButton", "folder-new", QStyle::SP_FileDialogNewFolder, small);
    IconButton =
        MakeToolButton(BrowserToolsPanel, "IconButton", "view-list-icons", QStyle::SP_FileDialogContentsView, small);
    SmallIconButton =
        MakeToolButton(BrowserToolsPanel, "SmallIconButton", "view-grid", QStyle::SP_FileDialogInfoView, small);
    ListButton =
        MakeToolButton(BrowserToolsPanel, "ListButton", "view-list-text", QStyle::SP_FileDialogListView, small);
    ReportButton = MakeToolButton(BrowserToolsPanel, "ReportButton", "view-list-details",
                                  QStyle::SP_FileDialogDetailedView, small);
    for (QToolButton *b : {IconButton, SmallIconButton, ListButton, ReportButton})
        b->setCheckable(true);
    PathInputBox = new QComboBox(BrowserToolsPanel);
    PathInputBox->setObjectName(QStringLiteral("PathInputBox"));
    PathInputBox->setProperty("HelpContext", 511);
    PathInputBox->setEditable(true);
    PathInputBox->setInsertPolicy(QComboBox::NoInsert);
    PathInputBox->setMaxCount(256);
    l->addWidget(UpButton);
    l->addWidget(NewDirButton);
    l->addSpacing(8);
    for (QToolButton *b : {IconButton, SmallIconButton, ListButton, ReportButton})
        l->addWidget(b);
    l->addSpacing(8);
    l->addWidget(PathInputBox, 1);
    connect(UpButton, &QToolButton::clicked, this, &TMainForm::UpButtonClick);
    connect(NewDirButton, &QToolButton::clicked, this, &TMainForm::NewDirButtonClick);
    connect(IconButton, &QToolButton::clicked, this, [this] { SetBrowserStyle(0); });
    connect(SmallIconButton, &QToolButton::clicked, this, [this] { SetBrowserStyle(1); });
    connect(ListButton, &QToolButton::clicked, this, [this] { SetBrowserStyle(2); });
    connect(ReportButton, &QToolButton::clicked, this, [this] { SetBrowserStyle(3); });
    connect(PathInputBox->lineEdit(), &QLineEdit::returnPressed, this, &TMainForm::PathInputBoxEnter);
    connect(PathInputBox, QOverload<int>::of(&QComboBox::activated), this, [this](int) { PathInputBoxEnter(); });
}

void TMainForm::BuildBrowser() {
    Model = new TBrowserModel(this);
    FileBrowser = new QStackedWidget(this);
    FileBrowser->setObjectName(QStringLiteral("FileBrowser"));
    FileBrowser->setProperty("HelpContext", 201);
    ListView = new QListView(FileBrowser);
    ListView->setObjectName(QStringLiteral("FileBrowserList"));
    ReportView = new QTreeView(FileBrowser);
    ReportView->setObjectName(QStringLiteral("FileBrowserReport"));
    ListView->setModel(Model);
    ReportView->setModel(Model);
    Selection = new QItemSelectionModel(Model, this);
    ListView->setSelectionModel(Selection);
    ReportView->setSelectionModel(Selection);
    ListView->setUniformItemSizes(true);
    ListView->setLayoutMode(QListView::Batched);
    ListView->setBatchSize(2000);
    ReportView->setRootIsDecorated(false);
    ReportView->setItemsExpandable(false);
    ReportView->setUniformRowHeights(true);
    ReportView->setAllColumnsShowFocus(true);
    ReportView->header()->setSectionsClickable(true);
    ReportView->header()->setSortIndicatorShown(false);
    ReportView->header()->setStretchLastSection(false);
    for (QAbstractItemView *v :
         {static_cast<QAbstractItemView *>(ListView), static_cast<QAbstractItemView *>(ReportView)}) {
        v->setSelectionMode(QAbstractItemView::ExtendedSelection);
        v->setSelectionBehavior(QAbstractItemView::SelectRows);
        v->setEditTriggers(QAbstractItemView::NoEditTriggers);
        v->setContextMenuPolicy(Qt::CustomContextMenu);
        v->setItemDelegate(new TRenameDelegate(v));
        connect(v, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &) { FileBrowserDblClick(); });
        connect(v, &QWidget::customContextMenuRequested, this, [this, v](const QPoint &p) {
            ApplyMenuRules();
            FBMenu->popup(v->viewport()->mapToGlobal(p));
        });
        connect(v->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] { RestoreDeleteShortcut(); });
        FileBrowser->addWidget(v);
    }
    connect(ReportView->header(), &QHeaderView::sectionClicked, this, &TMainForm::FileBrowserColumnClick);
    connect(Model, &TBrowserModel::RenameRequested, this, &TMainForm::FileBrowserEdited);
    FolderWatch = new TFolderWatch(this);
    connect(FolderWatch, &TFolderWatch::Changed, this, [this] {
        if (!RelistKeepingView(CurrentView(), Model, [this] { ListFolder(QString()); })) FolderWatch->Later();
    });
}

void TMainForm::BuildMenus() {
    FBMenu = new QMenu(this);
    FBMenu->setObjectName(QStringLiteral("FBMenu"));
    FBMenu->setProperty("HelpContext", 202);
    FBM_Encrypt = MakeAction(FBMenu, "FBM_Encrypt", "Ctrl+E");
    FBM_Decrypt = MakeAction(FBMenu, "FBM_Decrypt", "Ctrl+D");
    FBM_Wipe = MakeAction(FBMenu, "FBM_Wipe", "Ctrl+W");
    FBM_View = MakeAction(FBMenu, "FBM_View", "Ctrl+V");
    MakeSeparator(FBMenu, "FBM_N1");
    FBM_Browse = MakeAction(FBMenu, "FBM_Browse", "F3");
    FBM_Refresh = MakeAction(FBMenu, "FBM_Refresh", "F5");
    FBM_Options = MakeAction(FBMenu, "FBM_Options", "Ctrl+O");
    MakeSeparator(FBMenu, "FBM_N2");
    FBM_SelectMenu = new QMenu(FBMenu);
    FBM_SelectMenu->setObjectName(QStringLiteral("FBM_SelectMenu"));
    FBM_Select = FBMenu->addMenu(FBM_SelectMenu);
    FBM_Select->setObjectName(QStringLiteral("FBM_Select"));
    FBM_Select_All = MakeAction(FBM_SelectMenu, "FBM_Select_All", "Ctrl+A");
    FBM_Select_Files = MakeAction(FBM_SelectMenu, "FBM_Select_Files", "Ctrl+F");
    FBM_Select_Folders = MakeAction(FBM_SelectMenu, "FBM_Select_Folders", "Ctrl+G");
    MakeSeparator(FBM_SelectMenu, "FBM_N3");
    FBM_Select_EncryptedFiles = MakeAction(FBM_SelectMenu, "FBM_Select_EncryptedFiles", "Ctrl+K");
    FBM_Select_NonencryptedFiles = MakeAction(FBM_SelectMenu, "FBM_Select_NonencryptedFiles", "Ctrl+L");
    MakeSeparator(FBM_SelectMenu, "FBM_N4");
    FBM_Select_String = MakeAction(FBM_SelectMenu, "FBM_Select_String", "Ctrl+S");
    MakeSeparator(FBMenu, "FBM_N5");
    FBM_Copy = MakeAction(FBMenu, "FBM_Copy", "Ctrl+C");
    FBM_Move = MakeAction(FBMenu, "FBM_Move", "Ctrl+M");
    FBM_Delete = MakeAction(FBMenu, "FBM_Delete", "Del");
    FBM_Rename = MakeAction(FBMenu, "FBM_Rename", "F2");
    MakeSeparator(FBMenu, "FBM_N6");
    FBM_ClearDisk = MakeAction(FBMenu, "FBM_ClearDisk", "Ctrl+X");
    FBM_ClearSlack = MakeAction(FBMenu, "FBM_ClearSlack", "Ctrl+Y");
    MakeSeparator(FBMenu, "FBM_N7");
    FBM_Format = MakeAction(FBMenu, "FBM_Format", nullptr);
    // The menu's shortcuts work wherever the browser has the focus, as the popup menu of the list.
    for (QAction *a : FBMenu->actions())
        if (!a->isSeparator() && a != FBM_Select) {
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            FileBrowser->addAction(a);
        }
    for (QAction *a : FBM_SelectMenu->actions())
        if (!a->isSeparator()) {
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            FileBrowser->addAction(a);
        }
    connect(FBM_View, &QAction::triggered, this, &TMainForm::FileBrowserDblClick);
    connect(FBM_Copy, &QAction::triggered, this, &TMainForm::FBM_CopyClick);
    connect(FBM_Move, &QAction::triggered, this, &TMainForm::FBM_MoveClick);
    connect(FBM_Delete, &QAction::triggered, this, &TMainForm::FBM_DeleteClick);
    connect(FBM_Encrypt, &QAction::triggered, this, &TMainForm::EncryptButtonClick);
    connect(FBM_Decrypt, &QAction::triggered, this, &TMainForm::DecryptButtonClick);
    connect(FBM_Wipe, &QAction::triggered, this, &TMainForm::WipeButtonClick);
    connect(FBM_ClearSlack, &QAction::triggered, this, &TMainForm::FBM_ClearSlackClick);
    connect(FBM_ClearDisk, &QAction::triggered, this, &TMainForm::FBM_ClearDiskClick);
    connect(FBM_Format, &QAction::triggered, this, &TMainForm::FBM_FormatClick);
    connect(FBM_Browse, &QAction::triggered, this, &TMainForm::FBM_BrowseClick);
    connect(FBM_Refresh, &QAction::triggered, this, &TMainForm::FBM_RefreshClick);
    connect(FBM_Rename, &QAction::triggered, this, &TMainForm::FBM_RenameClick);
    connect(FBM_Select_All, &QAction::triggered, this, &TMainForm::FBM_Select_AllClick);
    connect(FBM_Select_Files, &QAction::triggered, this, &TMainForm::FBM_Select_FilesClick);
    connect(FBM_Select_Folders, &QAction::triggered, this, &TMainForm::FBM_Select_FoldersClick);
    connect(FBM_Select_EncryptedFiles, &QAction::triggered, this, &TMainForm::FBM_Select_EncryptedFilesClick);
    connect(FBM_Select_NonencryptedFiles, &QAction::triggered, this, &TMainForm::FBM_Select_NonencryptedFilesClick);
    connect(FBM_Select_String, &QAction::triggered, this, &TMainForm::FBM_Select_StringClick);

    PIMenu = new QMenu(this);
    PIMenu->setObjectName(QStringLiteral("PIMenu"));
    PIMenu->setProperty("HelpContext", 511);
    PIM_Add = MakeAction(PIMenu, "PIM_Add", nullptr);
    MakeSeparator(PIMenu, "PIM_N1");
    PIM_Organize = MakeAction(PIMenu, "PIM_Organize", nullptr);
    PathInputBox->lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(PathInputBox->lineEdit(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PIMenu->popup(PathInputBox->lineEdit()->mapToGlobal(p)); });
    connect(PIM_Add, &QAction::triggered, this, &TMainForm::PIM_AddClick);
    connect(PIM_Organize, &QAction::triggered, this, &TMainForm::PIM_OrganizeClick);
}

void TMainForm::AttachWindows(TAboutBox *about, TCopyMoveDestForm *dest, TFavoritesForm *favorites,
                              TDecideDialog *decide) {
    AboutBox = about;
    CopyMoveDestForm = dest;
    FavoritesForm = favorites;
    DecideDialog = decide;
    if (CopyMoveDestForm) CopyMoveDestForm->AssociateGUI([this](const QString &p) { AddFolderItem(p); });
}

// ---------------------------------------------------------------------------------------------------------------
// Start and end

void TMainForm::FormCreate() {
    FirstPaintPending_ = true;
    FirstStylePending_ = true;
    SearchText.clear();
    TSettingsEnvironment env;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        env.ScreenWidth = screen->size().width();
        env.ScreenHeight = screen->size().height();
    }
    env.TempFolder = platform::TempFolder();
    env.CurrentFolder = platform::GetCurrentFolder();
    TGuiMessages messages(this);
    LoadSettings(Settings.ActiveSettings, S(SettingsFile), env, messages);
    Settings.StoredSettings = Settings.ActiveSettings;
    if (Settings.ActiveSettings.TestDriversDuringStartup) TestDriverList(Settings.ActiveSettings, false, messages);
    setAcceptDrops(true);
    move(Settings.ActiveSettings.MainWinLastLeft, Settings.ActiveSettings.MainWinLastTop);
    resize(Settings.ActiveSettings.MainWinLastWidth, Settings.ActiveSettings.MainWinLastHeight);
    switch (Settings.ActiveSettings.MainWinWindowState) {
    case 1:
        setWindowState(Qt::WindowMinimized);
        break;
    case 2:
        setWindowState(Qt::WindowMaximized);
        break;
    default:
        setWindowState(Qt::WindowNoState);
        break;
    }
    setWindowTitle(QStringLiteral("Vaultara"));
    QGuiApplication::setApplicationDisplayName(QString());
    DeleteShortCut_ = QKeySequence(QStringLiteral("Del"));
    SetFlatButtons(Settings.ActiveSettings.FlatButtons);
    RefreshBars(Settings.ActiveSettings.ShowButtons, Settings.ActiveSettings.ShowBrowserTools);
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
    if (!CommandLine.isEmpty()) {
        QStringList objects;
        for (const QString &a : CommandLine)
            objects << ExpandToLongName(a);
        closeAfter = HandleDroppedObjects(objects);
    }
    if (CopyMoveDestForm) CopyMoveDestForm->SetPaths(Settings.ActiveSettings);
    SetHints(Settings.ActiveSettings.ShowHints);
    SetBrowserStyle(Settings.ActiveSettings.ShowStyle);
    ApplyBrowserFont();
    FileBrowser->setFocus();
    QString listed = ListFolder(Q(Settings.ActiveSettings.LastWorkPath));
    if (listed.isEmpty()) {
        ShowMessageBox(this, tr("Could not change to path %1").arg(FolderPart(Q(Settings.ActiveSettings.LastWorkPath))),
                       tr("Error"), TMessageIcon::Warning);
        listed = ListFolder(Q(platform::GetCurrentFolder()));
    }
    PathInputBox->setEditText(listed);
    ApplyBrowserLook();
    PathInputBox->clear();
    const int n =
        std::clamp(Settings.ActiveSettings.NumOfFavoritePaths, 0, int(Settings.ActiveSettings.FavoritePath.size()));
    QStringList favourites;
    for (int i = 0; i < n; ++i)
        favourites << Q(Settings.ActiveSettings.FavoritePath[size_t(i)]);
    favourites.sort(Qt::CaseInsensitive);
    PathInputBox->addItems(favourites);
    PathInputBox->setEditText(listed);
    if (closeAfter) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TMainForm::InitCaptions() {
    setWindowTitle(QStringLiteral("Vaultara"));
    EncryptButton->setToolTip(tr("Encrypt"));
    DecryptButton->setToolTip(tr("Decrypt"));
    WipeButton->setToolTip(tr("Wipe"));
    OptionsButton->setToolTip(tr("Options"));
    ExitButton->setToolTip(tr("Exit"));
    AboutButton->setToolTip(tr("About"));
    HelpButton->setToolTip(tr("Help"));
    const std::pair<QAction *, const char *> captions[] = {
        {FBM_Encrypt, QT_TR_NOOP("&Encrypt")},
        {FBM_Decrypt, QT_TR_NOOP("&Decrypt")},
        {FBM_Wipe, QT_TR_NOOP("&Wipe")},
        {FBM_View, QT_TR_NOOP("&View")},
        {FBM_Browse, QT_TR_NOOP("&Browse...")},
        {FBM_Refresh, QT_TR_NOOP("&Refresh")},
        {FBM_Options, QT_TR_NOOP("&Options")},
        {FBM_Select, QT_TR_NOOP("&Select")},
        {FBM_Select_All, QT_TR_NOOP("&All")},
        {FBM_Select_Files, QT_TR_NOOP("All &Files")},
        {FBM_Select_Folders, QT_TR_NOOP("All F&olders")},
        {FBM_Select_EncryptedFiles, QT_TR_NOOP("&Encrypted Files")},
        {FBM_Select_NonencryptedFiles, QT_TR_NOOP("&Decrypted Files")},
        {FBM_Select_String, QT_TR_NOOP("Filenames Containing &String...")},
        {FBM_Copy, QT_TR_NOOP("Co&py")},
        {FBM_Move, QT_TR_NOOP("&Move")},
        {FBM_Delete, QT_TR_NOOP("De&lete")},
        {FBM_Rename, QT_TR_NOOP("Ren&ame")},
        {FBM_ClearDisk, QT_TR_NOOP("&Clear Empty Disk Space")},
        {FBM_ClearSlack, QT_TR_NOOP("Clear &File Slack")},
        {FBM_Format, QT_TR_NOOP("&Format")},
        {PIM_Add, QT_TR_NOOP("&Add to Favorites")},
        {PIM_Organize, QT_TR_NOOP("&Organize Favorites...")},
    };
    for (const auto &[action, text] : captions)
        action->setText(tr(text));
    FBM_SelectMenu->setTitle(tr("&Select"));
    ShowSortCaptions();
    UpButton->setToolTip(tr("Up One Level"));
    NewDirButton->setToolTip(tr("Create New Folder"));
    IconButton->setToolTip(tr("Large Icons"));
    SmallIconButton->setToolTip(tr("Small Icons"));
    ListButton->setToolTip(tr("List"));
    ReportButton->setToolTip(tr("Details"));
    PathInputBox->setToolTip(tr("New path / Favorites"));
}

static QList<QToolButton *> AllToolButtons(const TMainForm *f) {
    return {f->EncryptButton,   f->DecryptButton, f->WipeButton,  f->OptionsButton, f->ExitButton,
            f->AboutButton,     f->HelpButton,    f->UpButton,    f->NewDirButton,  f->IconButton,
            f->SmallIconButton, f->ListButton,    f->ReportButton};
}

void TMainForm::SetHints(bool on) {
    for (QToolButton *b : AllToolButtons(this))
        b->setProperty("ShowHint", on);
    // Qt shows a tooltip whenever one is set: keep the texts and hide them through an event filter-free switch.
    setAttribute(Qt::WA_AlwaysShowToolTips, on);
    for (QToolButton *b : AllToolButtons(this)) {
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
    for (QToolButton *b : AllToolButtons(this))
        b->setAutoRaise(flat);
}

void TMainForm::RefreshBars(bool showButtons, bool showBrowserTools) {
    // The layout keeps the button bar above the tool bar whatever is hidden and shown again.
    ButtonsPanel->setVisible(showButtons);
    BrowserToolsPanel->setVisible(showBrowserTools);
}

void TMainForm::ApplyBrowserFont() {
    QFont font(Q(Settings.ActiveSettings.FontName), std::max(1, int(Settings.ActiveSettings.FontSize)));
    font.setBold(Settings.ActiveSettings.FontStyle & 1);
    font.setItalic(Settings.ActiveSettings.FontStyle & 2);
    font.setUnderline(Settings.ActiveSettings.FontStyle & 4);
    font.setStrikeOut(Settings.ActiveSettings.FontStyle & 8);
    const uint32_t c = uint32_t(Settings.ActiveSettings.FontColor);
    for (QAbstractItemView *v :
         {static_cast<QAbstractItemView *>(ListView), static_cast<QAbstractItemView *>(ReportView)}) {
        v->setFont(font);
        QPalette p = v->palette();
        p.setColor(QPalette::Text, QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
        v->setPalette(p);
    }
    FitDefaultColumns();
}

void TMainForm::ApplyBrowserLook() {
    ListView->setResizeMode(Settings.ActiveSettings.AutoArrange ? QListView::Adjust : QListView::Fixed);
    for (QAbstractItemView *v :
         {static_cast<QAbstractItemView *>(ListView), static_cast<QAbstractItemView *>(ReportView)}) {
        v->setMouseTracking(Settings.ActiveSettings.HotTrack);
        v->setAttribute(Qt::WA_Hover, Settings.ActiveSettings.HotTrack);
    }
    ReportView->setStyleSheet(Settings.ActiveSettings.Grid
                                  ? QStringLiteral("QTreeView::item { border-right: 1px solid palette(mid); "
                                                   "border-bottom: 1px solid palette(mid); }")
                                  : QString());
}

void TMainForm::closeEvent(QCloseEvent *event) {
    if (!Closed_) {
        Closed_ = true;
        FormClose();
    }
    event->accept();
}

void TMainForm::FormClose() {
    if (CopyMoveDestForm) CopyMoveDestForm->GetPaths(Settings.StoredSettings);
    const int n = std::min(PathInputBox->count(), int(Settings.StoredSettings.FavoritePath.size()));
    Settings.StoredSettings.NumOfFavoritePaths = n;
    for (int i = 0; i < n; ++i)
        Settings.StoredSettings.FavoritePath[size_t(i)] = S(PathInputBox->itemText(i));
    const Qt::WindowStates state = windowState();
    int stateValue = 0;
    if (state & Qt::WindowMinimized)
        stateValue = 1;
    else if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        stateValue = 2;
    if (stateValue == 0) {
        Settings.StoredSettings.MainWinLastWidth = width();
        Settings.StoredSettings.MainWinLastHeight = height();
        Settings.StoredSettings.MainWinLastLeft = x();
        Settings.StoredSettings.MainWinLastTop = y();
    }
    Settings.StoredSettings.MainWinWindowState = stateValue;
    QHeaderView *h = ReportView->header();
    if (Style_ == 3) Settings.StoredSettings.ColumnWidthName = h->sectionSize(ColName);
    Settings.StoredSettings.ColumnWidthSize = h->sectionSize(ColSize);
    Settings.StoredSettings.ColumnWidthType = h->sectionSize(ColType);
    Settings.StoredSettings.ColumnWidthModified = h->sectionSize(ColModified);
    Settings.StoredSettings.ColumnWidthAttribute = h->sectionSize(ColAttribute);
    KeepDefaultColumnWidths();
    TGuiMessages messages(this);
    SaveSettings(Settings.StoredSettings, S(SettingsFile), platform::GetCurrentFolder(), messages);
    if (Viewer && Viewer->ViewedCount() > 0) {
        StatusPanel2->setText(tr("Clearing up viewed files..."));
        statusBar()->repaint();
        Viewer->ClearViewedFiles();
    }
}

void TMainForm::HelpButtonClick() {
    OpenHelp(0);
}

void TMainForm::OpenHelp(int context) {
    // The user guide sits beside the program (build tree) or in the installed documentation folder; a help
    // context opens the page at its anchor.
    for (const QString &candidate : {ProgramFolder + QStringLiteral("docs/index.html"),
                                     ProgramFolder + QStringLiteral("../share/doc/vltra/index.html")}) {
        if (QFileInfo::exists(candidate)) {
            const QString guide = QFileInfo(candidate).canonicalFilePath();
            if (OpenHelpUrl) {
                QUrl url = QUrl::fromLocalFile(guide);
                if (context > 0) url.setFragment(QString::number(context));
                OpenHelpUrl(url.toString());
            } else {
                OpenUserGuide(QApplication::activeModalWidget() ? QApplication::activeModalWidget() : this, guide,
                              context);
            }
            return;
        }
    }
    Beep();
}

void TMainForm::HelpForFocus() {
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        const QVariant context = w->property("HelpContext");
        if (context.isValid()) {
            OpenHelp(context.toInt());
            return;
        }
    }
    OpenHelp(100);
}

void TMainForm::AboutButtonClick() {
    if (AboutBox) AboutBox->exec();
}

// ---------------------------------------------------------------------------------------------------------------
// Listing

QString TMainForm::FolderPart(const QString &path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.left(slash + 1) : QString();
}

QString TMainForm::FilePart(const QString &path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

void TMainForm::UpdateFoundCount(int added, bool force) {
    StatusPanel2->setText(tr("found: %1").arg(added));
    // Keep the count visible without letting repaints dominate the listing of a large folder.
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    const qint64 now = clock.elapsed();
    if (force || now - LastStatusRepaint_ >= 40) {
        LastStatusRepaint_ = now;
        statusBar()->repaint();
    }
}

QString TMainForm::ListFolder(const QString &pathIn) {
    QString path = pathIn.isEmpty() ? Q(Settings.ActiveSettings.LastWorkPath) : pathIn;
    if (!path.endsWith(QLatin1Char('/')) && platform::FolderExists(S(path))) path += QLatin1Char('/');
    QString folder = FolderPart(path);
    if (folder.isEmpty() || !platform::SetCurrentFolder(S(folder))) return QString();
    folder = WithSlash(Q(platform::GetCurrentFolder()));
    QString mask = FilePart(path);
    if (mask.isEmpty() || mask == QLatin1String("*")) mask = QStringLiteral("*.*");
    path = folder + mask;

    repaint();
    Model->BeginUpdate();
    Model->Clear();
    Model->Reserve(1024);
    StatusPanel1->setText(QString());
    UpdateFoundCount(0, true);
    int added = 0;
    auto counted = [&]() {
        ++added;
        if (added % 1024 == 0) Model->Reserve(size_t(added) + 1024);
        if (added % 17 == 0) UpdateFoundCount(added, false);
    };

    std::vector<platform::TDirEntry> entries;
    platform::ListFolder(S(folder), entries); // a listing that ends early shows what was found
    const uint32_t leftOut = uint32_t(Settings.ActiveSettings.SearchAttribute);
    int folders = 0, files = 0;
    uint64_t bytes = 0;

    // Folders, the parent first as the system delivers it.
    TShellAnswer folderAnswer;
    bool folderAnswerValid = false;
    if (folder != QLatin1String("/")) {
        TBrowserItem parent;
        parent.Caption = QStringLiteral("..");
        parent.Kind = FolderItem;
        const TShellAnswer a = AskShellForFolder(FolderPart(folder.left(folder.size() - 1)));
        parent.IconIndex = a.IconIndex;
        platform::TEntryInfo info;
        const bool haveInfo = platform::GetEntryInfo(S(folder + QStringLiteral("..")), info).Ok();
        parent.SubItems[1] = a.TypeName;
        parent.SubItems[2] = Q(FileTimeText(haveInfo ? info.WriteTime : 0));
        Model->Append(std::move(parent));
        counted();
    }
    for (const platform::TDirEntry &e : entries) {
        if (!(e.Attributes & platform::AttrDirectory) || (e.Attributes & leftOut)) continue;
        ++folders;
        TBrowserItem item;
        item.Caption = Q(e.Name);
        item.Kind = FolderItem;
        if (!folderAnswerValid || (e.Attributes & platform::AttrSystem)) {
            folderAnswer = AskShellForFolder(folder + item.Caption);
            folderAnswerValid = !(e.Attributes & platform::AttrSystem);
        }
        item.IconIndex = folderAnswer.IconIndex;
        item.SubItems[1] = folderAnswer.TypeName;
        item.SubItems[2] = Q(FileTimeText(e.WriteTime));
        Model->Append(std::move(item));
        counted();
    }

    // Files matching the mask.
    {
        TTextLookUp lookup;
        const std::string maskUtf8 = S(mask);
        for (const platform::TDirEntry &e : entries) {
            if ((e.Attributes & platform::AttrDirectory) || (e.Attributes & leftOut)) continue;
            if (!platform::MatchesMask(e.Name, maskUtf8)) continue;
            TBrowserItem item;
            item.Caption = Q(e.Name);
            item.Kind = FileItem;
            const TShellAnswer a = lookup.Lookup(folder + item.Caption);
            item.IconIndex = a.IconIndex;
            item.SubItems[0] = SizeText(e.Size);
            item.SubItems[1] = a.TypeName;
            item.SubItems[2] = Q(FileTimeText(e.WriteTime));
            item.SubItems[3] = AttributeLetters(e.Attributes);
            ++files;
            bytes += e.Size;
            Model->Append(std::move(item));
            counted();
        }
    }

    // Volumes.
    std::vector<platform::TVolume> volumes;
    platform::ListUserVolumes(volumes);
    for (const platform::TVolume &v : volumes) {
        if (v.Type == platform::DriveUnknown || !platform::FolderExists(v.Root)) continue;
        TBrowserItem item;
        item.Caption = Q(v.DisplayName);
        item.Kind = DriveItem;
        item.DriveRoot = Q(v.Root);
        item.IconIndex = AskShellForVolume(v.Type).IconIndex;
        Model->Append(std::move(item));
        counted();
    }
    Model->ShrinkToFit();
    SortBrowser(Settings.ActiveSettings.SortMask);

    FolderCount_ = uint64_t(folders);
    FileCount_ = uint64_t(files);
    ListedBytes_ = bytes;
    ShowCounts();
    ShowBytesAndFree(folder);

    Settings.ActiveSettings.LastWorkPath = S(path);
    Settings.StoredSettings.LastWorkPath = S(path);
    platform::TVolume volume;
    if (platform::VolumeOfPath(S(folder), volume).Ok()) DrivePaths[volume.Root] = S(folder);
    Model->EndUpdate();
    FolderWatch->SetFolder(folder);
    return path;
}

void TMainForm::ShowCounts() {
    StatusPanel1->setText(tr("%1 folder(s), %2 file(s)").arg(SizeText(FolderCount_), SizeText(FileCount_)));
}

void TMainForm::SortBrowser(int mask) {
    const int column = SortColumnOfMask(mask);
    if (column >= 0) SortColumn = column;
    const int dir = (mask & 0x80) ? -1 : 1;
    SortDescending_ = dir < 0;
    Sorted_ = true;
    Model->Sort(SortColumn, dir, Settings.ActiveSettings.PlaceDrivesFirst);
    Settings.ActiveSettings.SortMask = mask;
    Settings.StoredSettings.SortMask = mask;
    ShowSortCaptions();
}

void TMainForm::ShowSortCaptions() {
    static const char *const columns[] = {QT_TR_NOOP("Name"), QT_TR_NOOP("Size"), QT_TR_NOOP("Type"),
                                          QT_TR_NOOP("Modified"), QT_TR_NOOP("Attribute")};
    for (int i = 0; i < BrowserColumnCount; ++i) {
        QString caption = tr(columns[i]);
        if (Sorted_ && i == SortColumn) caption += SortDescending_ ? QLatin1Char('-') : QLatin1Char('+');
        Model->SetColumnCaption(i, caption);
    }
}

void TMainForm::FileBrowserColumnClick(int column) {
    if (column < 0 || column >= BrowserColumnCount) return;
    int mask = 1 << column;
    // A second click on the column sorted up sorts it down.
    if (column == SortColumn && !SortDescending_) mask += 0x80;
    SortBrowser(mask);
}

void TMainForm::SetBrowserStyle(int style) {
    if (style < 0 || style > 3) style = 2;
    for (QToolButton *b : {IconButton, SmallIconButton, ListButton, ReportButton})
        b->setChecked(false);
    QHeaderView *h = ReportView->header();
    if (FirstStylePending_) {
        const int widths[] = {Settings.StoredSettings.ColumnWidthName, Settings.StoredSettings.ColumnWidthSize,
                              Settings.StoredSettings.ColumnWidthType, Settings.StoredSettings.ColumnWidthModified,
                              Settings.StoredSettings.ColumnWidthAttribute};
        for (int i = 0; i < BrowserColumnCount; ++i)
            h->resizeSection(i, std::max(0, widths[i]));
        FirstStylePending_ = false;
    } else if (Style_ == 3) {
        Settings.StoredSettings.ColumnWidthName = h->sectionSize(ColName);
        Settings.StoredSettings.ColumnWidthSize = h->sectionSize(ColSize);
        Settings.StoredSettings.ColumnWidthType = h->sectionSize(ColType);
        Settings.StoredSettings.ColumnWidthModified = h->sectionSize(ColModified);
        Settings.StoredSettings.ColumnWidthAttribute = h->sectionSize(ColAttribute);
    }
    QToolButton *buttons[] = {IconButton, SmallIconButton, ListButton, ReportButton};
    buttons[style]->setChecked(true);
    Style_ = style;
    switch (style) {
    case 0:
        ListView->setViewMode(QListView::IconMode);
        ListView->setIconSize(QSize(32, 32));
        ListView->setGridSize(QSize(96, 64));
        ListView->setWordWrap(true);
        break;
    case 1:
        ListView->setViewMode(QListView::IconMode);
        ListView->setIconSize(QSize(16, 16));
        ListView->setGridSize(QSize(160, 22));
        ListView->setWordWrap(false);
        ListView->setFlow(QListView::LeftToRight);
        break;
    case 2:
        ListView->setViewMode(QListView::ListMode);
        ListView->setIconSize(QSize(16, 16));
        ListView->setGridSize(QSize());
        ListView->setFlow(QListView::TopToBottom);
        ListView->setWrapping(true);
        ListView->setWordWrap(false);
        break;
    default:
        break;
    }
    ListView->setMovement(QListView::Static);
    FileBrowser->setCurrentWidget(style == 3 ? static_cast<QWidget *>(ReportView) : ListView);
    Settings.StoredSettings.ShowStyle = style;
}

QAbstractItemView *TMainForm::CurrentView() const {
    return Style_ == 3 ? static_cast<QAbstractItemView *>(ReportView) : ListView;
}

// ---------------------------------------------------------------------------------------------------------------
// Selection

bool TMainForm::IsSelected(int row) const {
    return Selection->isSelected(Model->index(row, 0));
}

int TMainForm::FirstSelectedRow() const {
    for (int i = 0; i < Model->Count(); ++i)
        if (IsSelected(i)) return i;
    return -1;
}

QStringList TMainForm::SelectedCaptions() const {
    QStringList list;
    for (int i = 0; i < Model->Count(); ++i)
        if (IsSelected(i)) list << Model->Item(i).Caption;
    return list;
}

void TMainForm::SelectRow(int row, bool selected) {
    Selection->select(Model->index(row, 0), (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                                QItemSelectionModel::Rows);
}

void TMainForm::SelectBy(const std::function<int(const TBrowserItem &)> &rule) {
    QItemSelection toSelect, toDeselect;
    for (int i = 0; i < Model->Count(); ++i) {
        const int want = rule(Model->Item(i));
        if (want < 0) continue;
        QItemSelection &target = want ? toSelect : toDeselect;
        if (!target.isEmpty() && target.last().bottom() == i - 1)
            target.last() = QItemSelectionRange(target.last().topLeft(), Model->index(i, BrowserColumnCount - 1));
        else
            target.append(QItemSelectionRange(Model->index(i, 0), Model->index(i, BrowserColumnCount - 1)));
    }
    Selection->select(toDeselect, QItemSelectionModel::Deselect);
    Selection->select(toSelect, QItemSelectionModel::Select);
}

void TMainForm::FBM_Select_AllClick() {
    SelectBy([](const TBrowserItem &i) { return (i.Kind != DriveItem && !i.IsParent()) ? 1 : 0; });
}

void TMainForm::FBM_Select_FilesClick() {
    SelectBy([](const TBrowserItem &i) { return i.Kind == FileItem ? 1 : 0; });
}

void TMainForm::FBM_Select_FoldersClick() {
    SelectBy([](const TBrowserItem &i) { return (i.Kind == FolderItem && !i.IsParent()) ? 1 : 0; });
}

void TMainForm::FBM_Select_EncryptedFilesClick() {
    SelectBy([](const TBrowserItem &i) { return i.Kind != FileItem ? -1 : IsVta(i.Caption) ? 1 : 0; });
}

void TMainForm::FBM_Select_NonencryptedFilesClick() {
    SelectBy([](const TBrowserItem &i) { return i.Kind != FileItem ? -1 : IsVta(i.Caption) ? 0 : 1; });
}

void TMainForm::FBM_Select_StringClick() {
    QString text = SearchText;
    if (!InputQuery(this, tr("Select filenames containing string"), tr("Enter the string to search for:"), text))
        return;
    SearchText = text.trimmed();
    if (SearchText.isEmpty()) return;
    const QString needle = SearchText.toUpper();
    SelectBy(
        [&](const TBrowserItem &i) { return (i.Kind == FileItem && i.Caption.toUpper().contains(needle)) ? 1 : 0; });
}

// ---------------------------------------------------------------------------------------------------------------
// Navigation

QString TMainForm::OpenItem() {
    const int row = FirstSelectedRow();
    if (row < 0) return QString();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TBrowserItem item = Model->Item(row);
    const QString mask = FilePart(Q(Settings.ActiveSettings.LastWorkPath));
    QString result;
    if (item.Kind == DriveItem) {
        const QString root = item.DriveRoot;
        platform::TVolume current;
        const bool onThisVolume =
            platform::VolumeOfPath(Settings.ActiveSettings.LastWorkPath, current).Ok() && Q(current.Root) == root;
        const auto remembered = DrivePaths.find(S(root));
        const QString start = (!onThisVolume && remembered != DrivePaths.end()) ? Q(remembered->second) : root;
        result = ListFolder(start + mask);
        if (result.isEmpty()) result = ListFolder(root + mask);
        if (result.isEmpty())
            ShowMessageBox(this, tr("Can't change to drive %1").arg(root), tr("Error"), TMessageIcon::Error);
    } else {
        const QString p = WithSlash(FolderPart(Q(Settings.ActiveSettings.LastWorkPath))) + item.Caption;
        if (item.Kind == FolderItem) {
            result = ListFolder(p + QLatin1Char('/') + mask);
            if (result.isEmpty())
                ShowMessageBox(this, tr("Can't change to %1").arg(p), tr("Error"), TMessageIcon::Error);
        } else {
            OpenWithDesktop(this, p);
        }
    }
    QApplication::restoreOverrideCursor();
    return result;
}

void TMainForm::FileBrowserDblClick() {
    const int row = FirstSelectedRow();
    if (row < 0) return;
    const TBrowserItem &item = Model->Item(row);
    const QString full = FolderPart(Q(Settings.ActiveSettings.LastWorkPath)) + item.Caption;
    const QString ext = ExtensionOf(item.Caption).toLower();
    if (item.Kind == FileItem && ext == QLatin1String(".vtj")) {
        DoExecuteJobFile(full);
        return;
    }
    if (item.Kind == FileItem && ext == QLatin1String(".vta") && ViewFile) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ViewFile(full);
        QApplication::restoreOverrideCursor();
        return;
    }
    const QString result = OpenItem();
    if (!result.isEmpty()) PathInputBox->setEditText(result);
}

void TMainForm::PathInputBoxEnter() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString result = ListFolder(PathInputBox->currentText());
    QApplication::restoreOverrideCursor();
    if (!result.isEmpty())
        PathInputBox->setEditText(result);
    else
        ShowMessageBox(this, tr("Invalid Path. Please check your input."), tr("Error"), TMessageIcon::Error);
}

void TMainForm::PIM_AddClick() {
    const QString t = PathInputBox->currentText().trimmed();
    if (t.isEmpty()) return;
    for (int i = 0; i < PathInputBox->count(); ++i)
        if (QString::compare(PathInputBox->itemText(i), t, Qt::CaseInsensitive) == 0) return;
    const QString text = PathInputBox->currentText();
    if (PathInputBox->count() >= 256) PathInputBox->removeItem(255);
    int row = 0;
    while (row < PathInputBox->count() && QString::compare(PathInputBox->itemText(row), t, Qt::CaseInsensitive) <= 0)
        ++row;
    PathInputBox->insertItem(row, t);
    PathInputBox->setEditText(text);
}

void TMainForm::PIM_OrganizeClick() {
    if (!FavoritesForm) return;
    FavoritesForm->SetPaths(PathInputBox);
    if (FavoritesForm->exec() == QDialog::Accepted) FavoritesForm->GetPaths(PathInputBox);
}

void TMainForm::UpButtonClick() {
    QString folder = FolderPart(Q(Settings.ActiveSettings.LastWorkPath));
    const QString mask = FilePart(Q(Settings.ActiveSettings.LastWorkPath));
    if (folder.size() <= 1) return; // the root has no parent
    const int cut = folder.lastIndexOf(QLatin1Char('/'), folder.size() - 2);
    if (cut < 0) return;
    if (!ListFolder(folder.left(cut + 1) + mask).isEmpty())
        PathInputBox->setEditText(Q(Settings.ActiveSettings.LastWorkPath));
}

void TMainForm::FBM_BrowseClick() {
    QString start = FolderPart(Q(Settings.ActiveSettings.LastWorkPath));
    if (start.size() > 1) start.chop(1);
    TBrowseForFolder &chooser = FolderChooser();
    chooser.Prepare(start, tr("Choose a path:"));
    if (!chooser.Choose(this)) return;
    QString p = chooser.Path;
    if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    p += FilePart(Q(Settings.ActiveSettings.LastWorkPath));
    if (!ListFolder(p).isEmpty())
        PathInputBox->setEditText(p);
    else
        ShowMessageBox(this, tr("Can't change to the selected path."), tr("Error"), TMessageIcon::Error);
}

void TMainForm::FBM_RefreshClick() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString result = ListFolder(Q(Settings.ActiveSettings.LastWorkPath));
    QApplication::restoreOverrideCursor();
    if (!result.isEmpty())
        PathInputBox->setEditText(result);
    else
        ShowMessageBox(this, tr("Refreshing not possible."), tr("Error"), TMessageIcon::Error);
}

// ---------------------------------------------------------------------------------------------------------------
// Editing

void TMainForm::FBM_RenameClick() {
    const int row = FirstSelectedRow();
    if (row < 0 || !FileBrowserEditing(row)) return;
    QAbstractItemView *v = CurrentView();
    v->setCurrentIndex(Model->index(row, 0));
    v->edit(Model->index(row, 0));
}

bool TMainForm::FileBrowserEditing(int row) {
    const TBrowserItem &item = Model->Item(row);
    if (item.IsParent() || item.Kind == DriveItem) return false;
    platform::TVolume volume;
    if (platform::VolumeOfPath(Settings.ActiveSettings.LastWorkPath, volume).Ok() &&
        volume.Type == platform::DriveCdRom)
        return false;
    EditOldName = item.Caption;
    Editing_ = true;
    FBM_Delete->setShortcut(QKeySequence());
    return true;
}

void TMainForm::RestoreDeleteShortcut() {
    Editing_ = false;
    FBM_Delete->setShortcut(DeleteShortCut_);
}

void TMainForm::FileBrowserEdited(int row, const QString &newName) {
    RestoreDeleteShortcut();
    if (row < 0 || row >= Model->Count()) return;
    if (newName.contains(QLatin1Char(':')) || newName.contains(QLatin1Char('/'))) {
        Beep();
        return;
    }
    if (newName == EditOldName || newName.isEmpty()) return;
    const QString folder = FolderPart(Q(Settings.ActiveSettings.LastWorkPath));
    // Never replace an entry that already has the new name.
    if (!platform::RenameFile(S(folder + EditOldName), S(folder + newName), false).Ok()) return;
    TBrowserItem item = Model->Item(row);
    item.Caption = newName;
    const TShellAnswer a =
        item.Kind == FolderItem ? AskShellForFolder(folder + newName) : AskShellForFile(folder + newName);
    item.IconIndex = a.IconIndex;
    item.SubItems[1] = a.TypeName;
    Model->SetItem(row, item);
}

void TMainForm::AddFolderItem(const QString &pathIn) {
    QString path = pathIn;
    const bool created = path.isEmpty();
    if (created) {
        path = FolderPart(Q(Settings.ActiveSettings.LastWorkPath)) + QStringLiteral("New Folder");
        if (!platform::CreateFolder(S(path)).Ok()) {
            ShowMessageBox(this, tr("Can't create folder \"%1\"").arg(path), tr("Error"), TMessageIcon::Error);
            return;
        }
    }
    if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    const QString folder = FolderPart(Q(Settings.ActiveSettings.LastWorkPath));
    const int at = path.toUpper().indexOf(folder.toUpper());
    if (folder.isEmpty() || at < 0) return;
    QString name = path.mid(at + folder.size());
    const int slash = name.indexOf(QLatin1Char('/'));
    if (slash >= 0) name.truncate(slash);
    if (name.isEmpty() || Model->FindCaption(name, Qt::CaseInsensitive) >= 0) return;
    TBrowserItem item;
    item.Caption = name;
    item.Kind = FolderItem;
    const TShellAnswer a = AskShellForFolder(folder + name);
    item.IconIndex = a.IconIndex;
    item.SubItems[1] = a.TypeName;
    platform::TEntryInfo info;
    item.SubItems[2] = Q(FileTimeText(platform::GetEntryInfo(S(folder + name), info).Ok() ? info.WriteTime : 0));
    Model->Insert(0, item);
    if (!StatusPanel1->text().isEmpty()) {
        ++FolderCount_;
        ShowCounts();
    }
    if (created) {
        Selection->clearSelection();
        SelectRow(0, true);
        FBM_RenameClick();
    }
}
