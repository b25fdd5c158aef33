#include "ui/mainbars.h"

#include "ui/browser/browsertext.h"
#include "ui/browser/filebrowser.h"
#include "ui/commands/managecommands.h"
#include "ui/commands/runcommands.h"
#include "ui/commands/viewer.h"

#include "platform/volumes.h"
#include "settings/settings.h"

#include <QAction>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The texts stay in the main window's translation context, where the translations have them.
QString Text(const char *source) {
    return QCoreApplication::translate("TMainForm", source);
}

// The items of the browser's popup menu in their order; a caption nullptr is a separator. An item with a rule is
// shown only while the menu rules allow it, the others are never touched. An item runs a command of the browser, a
// selection rule, or (none of both here) a command of the window, which wires it.
struct TMenuItemDef {
    const char *Name, *Caption, *Shortcut;
    bool TMenuCommands::*Rule;
    void (TFileBrowser::*BrowserClick)();
    int SelectRule; // >= 0: an item of the Select submenu that selects by this TSelectRule (-1 there: none)
};

constexpr int NoRule = -2, SelectMenu = -1;

const TMenuItemDef MenuItems[] = {
    {"FBM_Encrypt", QT_TRANSLATE_NOOP("TMainForm", "&Encrypt"), "Ctrl+E", TEncryptCommand::Restriction, nullptr,
     NoRule},
    {"FBM_Decrypt", QT_TRANSLATE_NOOP("TMainForm", "&Decrypt"), "Ctrl+D", TDecryptCommand::Restriction, nullptr,
     NoRule},
    {"FBM_Wipe", QT_TRANSLATE_NOOP("TMainForm", "&Wipe"), "Ctrl+W", TWipeCommand::Restriction, nullptr, NoRule},
    {"FBM_View", QT_TRANSLATE_NOOP("TMainForm", "&View"), "Ctrl+V", TViewCommand::Restriction, nullptr, NoRule},
    {"FBM_N1", nullptr, nullptr, &TMenuCommands::N1, nullptr, NoRule},
    {"FBM_Browse", QT_TRANSLATE_NOOP("TMainForm", "&Browse..."), "F3", nullptr, &TFileBrowser::FBM_BrowseClick, NoRule},
    {"FBM_Refresh", QT_TRANSLATE_NOOP("TMainForm", "&Refresh"), "F5", nullptr, &TFileBrowser::FBM_RefreshClick, NoRule},
    {"FBM_Options", QT_TRANSLATE_NOOP("TMainForm", "&Options"), "Ctrl+O", nullptr, nullptr, NoRule},
    {"FBM_N2", nullptr, nullptr, nullptr, nullptr, NoRule},
    {"FBM_Select_All", QT_TRANSLATE_NOOP("TMainForm", "&All"), "Ctrl+A", nullptr, nullptr, int(TSelectRule::All)},
    {"FBM_Select_Files", QT_TRANSLATE_NOOP("TMainForm", "All &Files"), "Ctrl+F", nullptr, nullptr,
     int(TSelectRule::Files)},
    {"FBM_Select_Folders", QT_TRANSLATE_NOOP("TMainForm", "All F&olders"), "Ctrl+G", nullptr, nullptr,
     int(TSelectRule::Folders)},
    {"FBM_N3", nullptr, nullptr, nullptr, nullptr, SelectMenu},
    {"FBM_Select_EncryptedFiles", QT_TRANSLATE_NOOP("TMainForm", "&Encrypted Files"), "Ctrl+K", nullptr, nullptr,
     int(TSelectRule::EncryptedFiles)},
    {"FBM_Select_NonencryptedFiles", QT_TRANSLATE_NOOP("TMainForm", "&Decrypted Files"), "Ctrl+L", nullptr, nullptr,
     int(TSelectRule::NonencryptedFiles)},
    {"FBM_N4", nullptr, nullptr, nullptr, nullptr, SelectMenu},
    {"FBM_Select_String", QT_TRANSLATE_NOOP("TMainForm", "Filenames Containing &String..."), "Ctrl+S", nullptr,
     &TFileBrowser::FBM_Select_StringClick, SelectMenu},
    {"FBM_N5", nullptr, nullptr, &TMenuCommands::N5, nullptr, NoRule},
    {"FBM_Copy", QT_TRANSLATE_NOOP("TMainForm", "Co&py"), "Ctrl+C", TCopyCommand::Restriction, nullptr, NoRule},
    {"FBM_Move", QT_TRANSLATE_NOOP("TMainForm", "&Move"), "Ctrl+M", TMoveCommand::Restriction, nullptr, NoRule},
    {"FBM_Delete", QT_TRANSLATE_NOOP("TMainForm", "De&lete"), "Del", TDeleteCommand::Restriction, nullptr, NoRule},
    {"FBM_Rename", QT_TRANSLATE_NOOP("TMainForm", "Ren&ame"), "F2", &TMenuCommands::Rename,
     &TFileBrowser::FBM_RenameClick, NoRule},
    {"FBM_N6", nullptr, nullptr, &TMenuCommands::N6, nullptr, NoRule},
    {"FBM_ClearDisk", QT_TRANSLATE_NOOP("TMainForm", "&Clear Empty Disk Space"), "Ctrl+X",
     TClearDiskCommand::Restriction, nullptr, NoRule},
    {"FBM_ClearSlack", QT_TRANSLATE_NOOP("TMainForm", "Clear &File Slack"), "Ctrl+Y", TClearSlackCommand::Restriction,
     nullptr, NoRule},
    {"FBM_N7", nullptr, nullptr, &TMenuCommands::N7, nullptr, NoRule},
    {"FBM_Format", QT_TRANSLATE_NOOP("TMainForm", "&Format"), nullptr, TFormatCommand::Restriction, nullptr, NoRule},
};

QFrame *MakeBar(QWidget *parent, const char *name, int height, QMargins margins) {
    auto *bar = new QFrame(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setFixedHeight(height);
    auto *l = new QHBoxLayout(bar);
    l->setContentsMargins(margins);
    l->setSpacing(2);
    return bar;
}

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

QHBoxLayout *LayoutOf(QFrame *bar) {
    return static_cast<QHBoxLayout *>(bar->layout());
}

// Whether the path box's drop-down list is up or has just closed: only a choice made in the list navigates.
class TListWatch : public QObject {
public:
    explicit TListWatch(QWidget *list) : QObject(list) { list->installEventFilter(this); }
    bool Shown = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::Show)
            Shown = true;
        else if (event->type() == QEvent::Hide) // the choice that closed the list comes right after it has gone
            QTimer::singleShot(0, this, [this] { Shown = false; });
        return false;
    }
};

} // namespace

void TMainBars::Build(QMainWindow *window, TFileBrowser *browser) {
    auto *central = new QWidget(window);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildBars(window);
    layout->addWidget(ButtonsPanel);
    layout->addWidget(BrowserToolsPanel);
    layout->addWidget(browser, 1);
    window->setCentralWidget(central);
    BuildStatusBar(window, browser);
    BuildMenus(window, browser);
    WireToolBar(window, browser);
    // The keyboard moves through the bars, the path box and the browser in that order.
    const QList<QToolButton *> buttons = ToolButtons();
    QList<QWidget *> order(buttons.begin(), buttons.end());
    order << PathInputBox << browser->FocusOrder();
    for (int i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
}

void TMainBars::BuildBars(QMainWindow *window) {
    QFrame *bar = ButtonsPanel = MakeBar(window, "ButtonsPanel", 62, QMargins(4, 6, 4, 6));
    bar->setProperty("HelpContext", 500);
    const QSize big(60, 50), small(26, 26);
    EncryptButton = AddButton(bar, big, "EncryptButton", "document-encrypt", QStyle::SP_DialogSaveButton);
    DecryptButton = AddButton(bar, big, "DecryptButton", "document-decrypt", QStyle::SP_DialogOpenButton);
    WipeButton = AddButton(bar, big, "WipeButton", "edit-delete", QStyle::SP_TrashIcon);
    LayoutOf(bar)->addSpacing(12);
    OptionsButton = AddButton(bar, big, "OptionsButton", "preferences-system", QStyle::SP_FileDialogDetailedView);
    ExitButton = AddButton(bar, big, "ExitButton", "application-exit", QStyle::SP_DialogCloseButton);
    AboutButton = AddButton(bar, big, "AboutButton", "help-about", QStyle::SP_MessageBoxInformation);
    LayoutOf(bar)->addSpacing(12);
    HelpButton = AddButton(bar, big, "HelpButton", "help-contents", QStyle::SP_DialogHelpButton);
    LayoutOf(bar)->addStretch();

    bar = BrowserToolsPanel = MakeBar(window, "BrowserToolsPanel", 32, QMargins(4, 2, 4, 2));
    UpButton = AddButton(bar, small, "UpButton", "go-up", QStyle::SP_FileDialogToParent);
    NewDirButton = AddButton(bar, small, "NewDirButton", "folder-new", QStyle::SP_FileDialogNewFolder);
    LayoutOf(bar)->addSpacing(8);
    IconButton = AddButton(bar, small, "IconButton", "view-list-icons", QStyle::SP_FileDialogContentsView);
    SmallIconButton = AddButton(bar, small, "SmallIconButton", "view-grid", QStyle::SP_FileDialogInfoView);
    ListButton = AddButton(bar, small, "ListButton", "view-list-text", QStyle::SP_FileDialogListView);
    ReportButton = AddButton(bar, small, "ReportButton", "view-list-details", QStyle::SP_FileDialogDetailedView);
    LayoutOf(bar)->addSpacing(8);
    QComboBox *box = PathInputBox = new QComboBox(bar);
    box->setObjectName(QStringLiteral("PathInputBox"));
    box->setProperty("HelpContext", 511);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setMaxCount(256);
    LayoutOf(bar)->addWidget(box, 1);
}

void TMainBars::BuildStatusBar(QMainWindow *window, TFileBrowser *browser) {
    QLabel *counts = StatusPanel1 = new QLabel(window), *sizes = StatusPanel2 = new QLabel(window);
    counts->setObjectName(QStringLiteral("StatusPanel1"));
    counts->setFixedWidth(150);
    sizes->setObjectName(QStringLiteral("StatusPanel2"));
    QStatusBar *status = window->statusBar();
    status->setObjectName(QStringLiteral("StatusBar"));
    status->addWidget(counts);
    status->addWidget(sizes, 1);
    // The status bar follows the browser. A listing with found -1: a command is taking items away, the counts come
    // back when it has done.
    const auto listing = [counts, sizes, status](int found) {
        counts->clear();
        sizes->setText(found >= 0 ? Text(QT_TRANSLATE_NOOP("TMainForm", "found: %1")).arg(found) : QString());
        status->repaint();
    };
    const auto showCounts = [counts](const TBrowserCounts &c) {
        counts->setText(Text(QT_TRANSLATE_NOOP("TMainForm", "%1 folder(s), %2 file(s)"))
                            .arg(SizeText(c.Folders), SizeText(c.Files)));
    };
    QObject::connect(browser, &TFileBrowser::Listing, window, listing);
    QObject::connect(browser, &TFileBrowser::CountsHidden, window, [listing] { listing(-1); });
    QObject::connect(browser, &TFileBrowser::CountsChanged, window, showCounts);
    QObject::connect(browser, &TFileBrowser::Listed, window, [showCounts, sizes](const TBrowserCounts &c) {
        showCounts(c);
        platform::TFreeSpace space;
        const QString freeText = platform::GetFreeSpace(S(c.Folder), space).Ok()
                                     ? Text(QT_TRANSLATE_NOOP("TMainForm", "%1 bytes")).arg(SizeText(space.FreeBytes))
                                     : Text(QT_TRANSLATE_NOOP("TMainForm", "unknown"));
        sizes->setText(
            Text(QT_TRANSLATE_NOOP("TMainForm", "%1 bytes, free space: %2")).arg(SizeText(c.Bytes), freeText));
    });
}

void TMainBars::WireToolBar(QMainWindow *window, TFileBrowser *browser) {
    QObject::connect(UpButton, &QToolButton::clicked, browser, &TFileBrowser::UpButtonClick);
    QObject::connect(NewDirButton, &QToolButton::clicked, browser, &TFileBrowser::NewDirButtonClick);
    const QList<QToolButton *> views = {IconButton, SmallIconButton, ListButton, ReportButton};
    for (int style = 0; style < 4; ++style) {
        // A group of switches, read out as checked or not.
        views[style]->setCheckable(true);
        QObject::connect(views[style], &QToolButton::clicked, browser,
                         [browser, style] { browser->SetBrowserStyle(style); });
    }
    QObject::connect(browser, &TFileBrowser::StyleChanged, window, [views](int style) {
        for (int i = 0; i < 4; ++i)
            views[i]->setChecked(i == style);
    });
    // Enter goes where the typed text says. The favourites are offered in a list below the box while typing, never
    // filled in; the box's own matching of the text against its entries (on Enter and when it loses the focus)
    // makes no navigation of its own: only an entry chosen from the drop-down list goes there.
    QComboBox *box = PathInputBox;
    QCompleter *completer = box->completer();
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseSensitive);
    QObject::connect(box->lineEdit(), &QLineEdit::returnPressed, window,
                     [box, browser] { browser->GoTo(box->lineEdit()->text()); });
    auto *list = new TListWatch(box->view());
    QObject::connect(box, QOverload<int>::of(&QComboBox::activated), window, [box, browser, list](int index) {
        if (!list->Shown || index < 0) return;
        list->Shown = false;
        browser->GoTo(box->itemText(index));
    });
    QObject::connect(browser, &TFileBrowser::Navigated, box, &QComboBox::setEditText);
}

void TMainBars::BuildMenus(QMainWindow *window, TFileBrowser *browser) {
    FBMenu = new QMenu(window);
    FBMenu->setObjectName(QStringLiteral("FBMenu"));
    FBMenu->setProperty("HelpContext", 202);
    FBM_SelectMenu = new QMenu(FBMenu);
    FBM_SelectMenu->setObjectName(QStringLiteral("FBM_SelectMenu"));
    for (const TMenuItemDef &item : MenuItems) {
        const bool inSelect = item.SelectRule != NoRule;
        if (inSelect && !FBM_Select) {
            FBM_Select = FBMenu->addMenu(FBM_SelectMenu);
            FBM_Select->setObjectName(QStringLiteral("FBM_Select"));
        }
        QMenu *menu = inSelect ? FBM_SelectMenu : FBMenu;
        QAction *a = item.Caption ? menu->addAction(QString()) : menu->addSeparator();
        a->setObjectName(QLatin1String(item.Name));
        if (item.Rule) RuledItems.append({a, item.Rule});
        if (!item.Caption) continue;
        if (item.Shortcut) a->setShortcut(QKeySequence(QLatin1String(item.Shortcut)));
        // The menu's shortcuts work wherever the browser has the focus, as the popup menu of the list.
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        browser->addAction(a);
        if (item.BrowserClick) QObject::connect(a, &QAction::triggered, browser, item.BrowserClick);
        if (const auto rule = TSelectRule(item.SelectRule); item.SelectRule >= 0)
            QObject::connect(a, &QAction::triggered, browser, [browser, rule] { browser->SelectBy(rule); });
    }
    FBM_Delete = Item("FBM_Delete");

    PIMenu = new QMenu(window);
    PIMenu->setObjectName(QStringLiteral("PIMenu"));
    PIMenu->setProperty("HelpContext", 511);
    PIMenu->addAction(QString())->setObjectName(QStringLiteral("PIM_Add"));
    PIMenu->addSeparator()->setObjectName(QStringLiteral("PIM_N1"));
    PIMenu->addAction(QString())->setObjectName(QStringLiteral("PIM_Organize"));
    QLineEdit *edit = PathInputBox->lineEdit();
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(edit, &QWidget::customContextMenuRequested, window,
                     [menu = PIMenu, edit](const QPoint &p) { menu->popup(edit->mapToGlobal(p)); });
}

void TMainBars::Caption() {
    // The tool buttons show pictures only: their captions are their tooltips and their names for assistive
    // technology, whether tooltips are shown or not, and they say what they do.
    const struct {
        QWidget *control;
        const char *caption, *description;
    } controls[] = {
        {EncryptButton, QT_TRANSLATE_NOOP("TMainForm", "Encrypt"),
         QT_TRANSLATE_NOOP("TMainForm", "Encrypt the selected files and folders")},
        {DecryptButton, QT_TRANSLATE_NOOP("TMainForm", "Decrypt"),
         QT_TRANSLATE_NOOP("TMainForm", "Decrypt the selected files and folders")},
        {WipeButton, QT_TRANSLATE_NOOP("TMainForm", "Wipe"),
         QT_TRANSLATE_NOOP("TMainForm", "Wipe the selected files and folders")},
        {OptionsButton, QT_TRANSLATE_NOOP("TMainForm", "Options"), QT_TRANSLATE_NOOP("TMainForm", "Open the options")},
        {ExitButton, QT_TRANSLATE_NOOP("TMainForm", "Exit"), QT_TRANSLATE_NOOP("TMainForm", "Close the program")},
        {AboutButton, QT_TRANSLATE_NOOP("TMainForm", "About"),
         QT_TRANSLATE_NOOP("TMainForm", "Show the program's versions")},
        {HelpButton, QT_TRANSLATE_NOOP("TMainForm", "Help"), QT_TRANSLATE_NOOP("TMainForm", "Open the user guide")},
        {UpButton, QT_TRANSLATE_NOOP("TMainForm", "Up One Level"),
         QT_TRANSLATE_NOOP("TMainForm", "List the folder above")},
        {NewDirButton, QT_TRANSLATE_NOOP("TMainForm", "Create New Folder"),
         QT_TRANSLATE_NOOP("TMainForm", "Create a folder in the listed folder")},
        {IconButton, QT_TRANSLATE_NOOP("TMainForm", "Large Icons"),
         QT_TRANSLATE_NOOP("TMainForm", "Show the files as large icons")},
        {SmallIconButton, QT_TRANSLATE_NOOP("TMainForm", "Small Icons"),
         QT_TRANSLATE_NOOP("TMainForm", "Show the files as small icons")},
        {ListButton, QT_TRANSLATE_NOOP("TMainForm", "List"),
         QT_TRANSLATE_NOOP("TMainForm", "Show the files as a list")},
        {ReportButton, QT_TRANSLATE_NOOP("TMainForm", "Details"),
         QT_TRANSLATE_NOOP("TMainForm", "Show the files with their size, type, date and attributes")},
        {PathInputBox, QT_TRANSLATE_NOOP("TMainForm", "Path"),
         QT_TRANSLATE_NOOP("TMainForm", "The listed folder and mask; type a path or choose a favorite")},
        {PathInputBox->lineEdit(), QT_TRANSLATE_NOOP("TMainForm", "Path"),
         QT_TRANSLATE_NOOP("TMainForm", "The listed folder and mask; type a path or choose a favorite")},
    };
    for (const auto &c : controls) {
        c.control->setAccessibleName(Text(c.caption));
        c.control->setAccessibleDescription(Text(c.description));
        if (c.control != PathInputBox->lineEdit()) c.control->setToolTip(Text(c.caption));
    }
    PathInputBox->setToolTip(Text(QT_TRANSLATE_NOOP("TMainForm", "New path / Favorites")));
    for (const TMenuItemDef &item : MenuItems)
        if (item.Caption) Item(item.Name)->setText(Text(item.Caption));
    FBM_Select->setText(Text(QT_TRANSLATE_NOOP("TMainForm", "&Select")));
    FBM_SelectMenu->setTitle(Text(QT_TRANSLATE_NOOP("TMainForm", "&Select")));
    Item("PIM_Add")->setText(Text(QT_TRANSLATE_NOOP("TMainForm", "&Add to Favorites")));
    Item("PIM_Organize")->setText(Text(QT_TRANSLATE_NOOP("TMainForm", "&Organize Favorites...")));
}

QAction *TMainBars::Item(const char *name) const {
    for (const QMenu *menu : {FBMenu, PIMenu})
        if (QAction *item = menu ? menu->findChild<QAction *>(QLatin1String(name)) : nullptr) return item;
    qFatal("no menu item %s", name); // a name misspelt in the code: the window would lose a command
}

QList<QToolButton *> TMainBars::ToolButtons() const {
    return {EncryptButton, DecryptButton, WipeButton, OptionsButton,   ExitButton, AboutButton, HelpButton,
            UpButton,      NewDirButton,  IconButton, SmallIconButton, ListButton, ReportButton};
}

void TMainBars::SetHints(bool on) {
    // Qt shows a tooltip whenever one is set: the texts are kept aside while hints are off.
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

void TMainBars::SetFlat(bool flat) {
    for (QToolButton *b : ToolButtons())
        b->setAutoRaise(flat);
}

void TMainBars::ShowFavorites(const TSettings &settings) {
    PathInputBox->clear();
    const int n = std::clamp(settings.NumOfFavoritePaths, 0, int(settings.FavoritePath.size()));
    QStringList favourites;
    for (int i = 0; i < n; ++i)
        favourites << Q(settings.FavoritePath[size_t(i)]);
    favourites.sort(Qt::CaseInsensitive);
    PathInputBox->addItems(favourites);
}

void TMainBars::StoreFavorites(TSettings &settings) const {
    const int n = std::min(PathInputBox->count(), int(settings.FavoritePath.size()));
    settings.NumOfFavoritePaths = n;
    for (int i = 0; i < n; ++i)
        settings.FavoritePath[size_t(i)] = S(PathInputBox->itemText(i));
}

void TMainBars::AddFavorite() {
    QComboBox *box = PathInputBox;
    const QString t = box->currentText().trimmed();
    if (t.isEmpty()) return;
    for (int i = 0; i < box->count(); ++i)
        if (QString::compare(box->itemText(i), t, Qt::CaseInsensitive) == 0) return;
    const QString text = box->currentText();
    if (box->count() >= 256) box->removeItem(255);
    int row = 0;
    while (row < box->count() && QString::compare(box->itemText(row), t, Qt::CaseInsensitive) <= 0)
        ++row;
    box->insertItem(row, t);
    box->setEditText(text);
}
