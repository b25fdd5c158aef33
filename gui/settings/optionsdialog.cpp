/*
 * Shows the program's settings in a modal dialog of five sheets and writes the edited values back
 * through the settings store. The constructor builds and connects the widgets, FormShow fills them
 * from ActiveSettings at a showing, and StoreSettings reads them back when OK (StoreActive) or
 * Apply (StoreBoth) is clicked. The driver list is edited in the working copy Copy_, whose entries
 * must stay in step with the rows of the driver box. Changes to widgets reach EnableApply through
 * signals, including those made while filling, so FormShow puts the Apply button back as it was.
 * Clearing the password list, creating a key disk and the file types act at once, and Cancel does
 * not undo them.
 */
#include "gui/settings/optionsdialog.h"

#include "keys/autoconfirm.h"
#include "gui/keys/makerndform.h"
#include "keys/keydisk.h"
#include "gui/browserfont.h"
#include "platform/fsops.h"
#include "platform/trust.h"
#include "settings/driverlist.h"
#include "settings/filetypes.h"
#include "gui/appstate.h"
#include "gui/folderchooser.h"
#include "gui/settingsstore.h"

#include <QCoreApplication>
#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

// When set, this stands in for the file dialog of AddDriverButtonClick: it gets the start folder
// and returns the chosen file, an empty string meaning that nothing was chosen.
std::function<QString(const QString &)> TOptionsDialog::DriverFileOverride;
// When set, this stands in for the font dialog: it changes the font and colour in place and
// returns whether the choice was confirmed. Being static, both hooks apply to all instances of the
// dialog.
std::function<bool(QFont &, QColor &)> TOptionsDialog::FontOverride;

namespace {

// A font's size in points, also for one given in pixels (the desktop's may be).
int PointSize(const QFont &font) {
    // pointSize() is -1 for a font whose size was given in pixels; QFontInfo then tells the point
    // size of the font that is really used.
    return font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
}

// A driver's entry in the list: its title, marked for a weak driver, whose warning is the entry's tooltip.
void AddDriverEntry(QComboBox *list, const std::string &title, const std::string &file) {
    // A null result means the driver is not a weak one, and the plain title is enough.
    const TWeakDriver *weak = WeakDriverOf(file);
    if (!weak) return list->addItem(Q(title));
    list->addItem(QCoreApplication::translate("TOptionsDialog", "%1 (weak: about %2 bits of key, for old files only)")
                      .arg(Q(title))
                      .arg(weak->KeyBits));
    // addItem appends, so the last row is the entry just made.
    list->setItemData(list->count() - 1, Q(WeakDriverWarning(file)), Qt::ToolTipRole);
}

// The bits of SearchAttribute, with the values of the DOS file attributes. They are combined with
// OR: hidden and system files together give 0x02 | 0x04 = 0x06.
constexpr int SearchArchive = 0x20, SearchReadonly = 0x01, SearchHidden = 0x02, SearchSystem = 0x04;

// The help number is stored only when it is not 0. A widget without one has no HelpContext
// property at all, which lets the help action in the constructor go on to its parent.
template <class T> T *Named(T *w, const char *name, int help = 0) {
    w->setObjectName(QLatin1String(name));
    if (help) w->setProperty("HelpContext", help);
    return w;
}

// The caption is used as given, whereas Button and Label look theirs up in the translations
// themselves.
QCheckBox *Switch(QWidget *parent, const char *name, const QString &caption, int help = 0) {
    return Named(new QCheckBox(caption, parent), name, help);
}

// The caption is the source text, marked with QT_TR_NOOP by the callers and translated here.
// Buttons in a QDialog are auto-default unless told otherwise; with that off, Enter goes to the
// default button OK even while another button has the focus.
QPushButton *Button(QWidget *parent, const char *name, const char *caption, int help = 0) {
    auto *b = Named(new QPushButton(QCoreApplication::translate("TOptionsDialog", caption), parent), name, help);
    b->setAutoDefault(false);
    return b;
}

// The buddy is the widget that gets the focus when the label's shortcut letter is pressed, so it
// has to exist before its label is made.
QLabel *Label(QWidget *parent, const char *name, const char *caption, QWidget *buddy = nullptr) {
    auto *l = Named(new QLabel(QCoreApplication::translate("TOptionsDialog", caption), parent), name);
    if (buddy) l->setBuddy(buddy);
    return l;
}

// Colours are kept as the settings file has them: 0x00BBGGRR.
QColor ColorOf(int32_t value) {
    // Red is in the lowest byte and the top byte is ignored. 0x00FF8000 gives red 0, green 0x80 =
    // 128 and blue 0xFF = 255. The unsigned copy keeps a negative setting from being shifted with
    // its sign.
    const uint32_t c = uint32_t(value);
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The reverse of ColorOf: red 0, green 128, blue 255 give 128 << 8 | 255 << 16 = 0x00FF8000. The
// alpha value is dropped, so the result stays below 2^24 and is not negative.
int32_t ValueOf(const QColor &color) {
    return int32_t(uint32_t(color.red()) | uint32_t(color.green()) << 8 | uint32_t(color.blue()) << 16);
}

// The slash stays in the result: "/home/a/b.txt" gives "/home/a/", and a name without a slash
// gives an empty string.
QString FolderPart(const QString &path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.left(slash + 1) : QString();
}

QString Quoted(const QString &s) {
    return QLatin1Char('"') + s + QLatin1Char('"');
}

} // namespace

// The sheets connect their widgets to EnableApply before ApplyButton is created further down.
// Until then nothing may change a connected widget, so the Build methods set up lists and ranges
// before they connect them, and the values come later in FormShow.
TOptionsDialog::TOptionsDialog(TSettingsStore &settings, const QString &programFolder, QWidget *parent)
    : QDialog(parent), Settings_(settings), ProgramFolder_(programFolder) {
    // InstallButtonClick puts the program's name straight behind the folder, so the slash must be
    // there. An empty folder stays empty; with a slash it would mean the root.
    if (!ProgramFolder_.isEmpty() && !ProgramFolder_.endsWith(QLatin1Char('/'))) ProgramFolder_ += QLatin1Char('/');
    setObjectName(QStringLiteral("OptionsDialog"));
    setProperty("HelpContext", 701);
    setWindowTitle(tr("Options"));
    setModal(true);
    OptionsSheets = Named(new QTabWidget(this), "OptionsSheets");
    BuildDriverSheet();
    BuildFileHandlingSheet();
    BuildWipeSheet();
    BuildBrowserSheet();
    BuildMiscSheet();

    OKButton = Button(this, "OKButton", QT_TR_NOOP("&OK"));
    OKButton->setDefault(true);
    CancelButton = Button(this, "CancelButton", QT_TR_NOOP("&Cancel"));
    ApplyButton = Button(this, "ApplyButton", QT_TR_NOOP("&Apply"));
    HelpButton = Button(this, "HelpButton", QT_TR_NOOP("&Help"), 701);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(OptionsSheets, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    for (QPushButton *b : {OKButton, CancelButton, ApplyButton, HelpButton})
        buttons->addWidget(b);
    layout->addLayout(buttons);
    connect(OKButton, &QPushButton::clicked, this, &TOptionsDialog::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TOptionsDialog::CancelButtonClick);
    connect(ApplyButton, &QPushButton::clicked, this, &TOptionsDialog::ApplyButtonClick);
    connect(HelpButton, &QPushButton::clicked, this, &TOptionsDialog::HelpButtonClick);
    // The help key works for the whole window through an action, wherever the focus is.
    auto *help = new QAction(this);
    help->setShortcut(QKeySequence::HelpContents);
    help->setShortcutContext(Qt::WindowShortcut);
    addAction(help);
    connect(help, &QAction::triggered, this, [this] {
        // Walks from the focused widget up through its parents and opens the first help number
        // found. On AddDriverButton that is 713; TagFilesSwitch, its group and its sheet have
        // none, so the walk ends at the dialog with 701.
        for (QWidget *w = focusWidget(); w; w = w->parentWidget())
            if (const QVariant c = w->property("HelpContext"); c.isValid()) {
                if (OpenHelp) OpenHelp(c.toInt());
                return;
            }
        // Reached when no widget has the focus, since a walk that starts at all ends at the
        // dialog's own number at the latest.
        if (OpenHelp) OpenHelp(701);
    });

    // FormCreate.
    ApplyButton->setEnabled(false);
    // Chosen once at construction. FormShow does not touch the sheet, so a later showing of the
    // same dialog opens where it was left.
    OptionsSheets->setCurrentWidget(DriverSheet);
    move(Settings_.ActiveSettings.OptionsDialogLastLeft, Settings_.ActiveSettings.OptionsDialogLastTop);
    resize(540, 380);
}

void TOptionsDialog::BuildDriverSheet() {
    // Made without a parent; addTab below hands the sheet to the tab widget, which then owns it
    // together with its children. The other sheets are made the same way.
    DriverSheet = Named(new QWidget, "DriverSheet");
    // The box stays empty here. FormShow fills it, because the list of drivers may differ from one
    // showing to the next.
    DriverSelectBox = Named(new QComboBox(DriverSheet), "DriverSelectBox", 712);
    DriverInfo = Label(DriverSheet, "DriverInfo", QT_TR_NOOP("Acti&ve Driver for Encryption:"), DriverSelectBox);
    AddDriverButton = Button(DriverSheet, "AddDriverButton", QT_TR_NOOP("A&dd Driver"), 713);
    RemoveDriverButton = Button(DriverSheet, "RemoveDriverButton", QT_TR_NOOP("Re&move Driver"), 714);
    TestDriverButton = Button(DriverSheet, "TestDriverButton", QT_TR_NOOP("&Test Driver"), 715);
    TestAllDriversButton = Button(DriverSheet, "TestAllDriversButton", QT_TR_NOOP("T&est All Drivers"), 716);
    TestDuringStartupSwitch = Switch(DriverSheet, "TestDuringStartupSwitch", "Test Drivers D&uring Startup", 717);
    auto *l = new QVBoxLayout(DriverSheet);
    l->addWidget(DriverInfo);
    l->addWidget(DriverSelectBox);
    auto *grid = new QGridLayout;
    grid->addWidget(AddDriverButton, 0, 0);
    grid->addWidget(RemoveDriverButton, 0, 1);
    grid->addWidget(TestDriverButton, 1, 0);
    grid->addWidget(TestAllDriversButton, 1, 1);
    l->addLayout(grid);
    l->addWidget(TestDuringStartupSwitch);
    l->addStretch();
    OptionsSheets->addTab(DriverSheet, tr("ZEPH Drivers"));
    connect(AddDriverButton, &QPushButton::clicked, this, &TOptionsDialog::AddDriverButtonClick);
    connect(RemoveDriverButton, &QPushButton::clicked, this, &TOptionsDialog::RemoveDriverButtonClick);
    connect(TestDriverButton, &QPushButton::clicked, this, &TOptionsDialog::TestDriverButtonClick);
    connect(TestAllDriversButton, &QPushButton::clicked, this, &TOptionsDialog::TestAllDriversButtonClick);
    // QOverload picks the int version, since currentIndexChanged has more than one form in Qt 5.
    // The signal also comes when entries are added or removed by the code.
    connect(DriverSelectBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TOptionsDialog::EnableApply);
    connect(TestDuringStartupSwitch, &QCheckBox::toggled, this, &TOptionsDialog::EnableApply);
}

void TOptionsDialog::BuildFileHandlingSheet() {
    FileHandlingSheet = Named(new QWidget, "FileHandlingSheet");
    QWidget *p = FileHandlingSheet;
    AddExtSwitch = Switch(p, "AddExtSwitch", tr("Append \".vta\" E&xtensions to Encrypted Files"), 719);
    WriteProtectSwitch = Switch(p, "WriteProtectSwitch", tr("Write-protect Files after &Encryption"), 744);
    CopyUserAttributesSwitch = Switch(p, "CopyUserAttributesSwitch",
                                      tr("Copy User &Attributes to Encrypted Files (they stay unencrypted)"));
    IgnoreCRC32ErrorsSwitch = Switch(p, "IgnoreCRC32ErrorsSwitch", tr("Ig&nore CRC32 Errors"), 720);
    OverwriteWarningsSwitch = Switch(p, "OverwriteWarningsSwitch", tr("&Warn before Overwriting Existing Files"), 721);
    IgnoreAlreadyEncryptedSwitch = Switch(p, "IgnoreAlreadyEncryptedSwitch", tr("Skip already Encrypted &Files"), 722);
    ConfirmationsSwitch = Switch(p, "ConfirmationsSwitch", tr("Confirmation&s"), 723);
    LogSwitch = Switch(p, "LogSwitch", tr("Show &Job Report"), 724);
    LogAllSwitch = Switch(p, "LogAllSwitch", tr("Log all &Messages to Job Report"), 725);
    TempPathBox = Named(new QLineEdit(p), "TempPathBox", 726);
    TempPathInfo = Label(p, "TempPathInfo", QT_TR_NOOP("&Temporary Path for Viewing:"), TempPathBox);
    BrowseButton = Button(p, "BrowseButton", QT_TR_NOOP("&Browse..."), 726);
    // The switches below are children of the group box and not of the sheet, so that they are laid
    // out and shown inside its frame.
    ProtectionGroup = Named(new QGroupBox(tr("Protection"), p), "ProtectionGroup");
    TagFilesSwitch = Switch(ProtectionGroup, "TagFilesSwitch", tr("Write an Integrity Ta&g into Encrypted Files"));
    RequireTagSwitch = Switch(ProtectionGroup, "RequireTagSwitch", tr("Refuse Encrypted Files witho&ut a Tag"));
    HardenSwitch = Switch(ProtectionGroup, "HardenSwitch", tr("&Harden Passwords against Guessing (Argon2id)"));
    HardenInfo = Label(ProtectionGroup, "HardenInfo",
                       QT_TR_NOOP("A hardened file no longer opens in an older program with the typed password."));
    HardenInfo->setWordWrap(true);
    auto *pl = new QVBoxLayout(ProtectionGroup);
    // The list's type is spelled out because it mixes check boxes and a label, from which the
    // compiler cannot deduce a common pointer type.
    for (QWidget *w : std::initializer_list<QWidget *>{TagFilesSwitch, RequireTagSwitch, HardenSwitch, HardenInfo})
        pl->addWidget(w);
    auto *l = new QVBoxLayout(p);
    for (QCheckBox *c : {AddExtSwitch, WriteProtectSwitch, CopyUserAttributesSwitch, IgnoreCRC32ErrorsSwitch,
                         OverwriteWarningsSwitch, IgnoreAlreadyEncryptedSwitch, ConfirmationsSwitch, LogSwitch,
                         LogAllSwitch})
        l->addWidget(c);
    l->addWidget(ProtectionGroup);
    l->addWidget(TempPathInfo);
    auto *path = new QHBoxLayout;
    path->addWidget(TempPathBox, 1);
    path->addWidget(BrowseButton);
    l->addLayout(path);
    l->addStretch();
    OptionsSheets->addTab(p, tr("File Handling"));
    // LogSwitch is left out on purpose: it is connected to LogSwitchClick, which calls EnableApply
    // itself and also enables or disables LogAllSwitch.
    for (QCheckBox *c : {AddExtSwitch, WriteProtectSwitch, CopyUserAttributesSwitch, IgnoreCRC32ErrorsSwitch,
                         OverwriteWarningsSwitch, IgnoreAlreadyEncryptedSwitch, ConfirmationsSwitch, LogAllSwitch,
                         TagFilesSwitch, RequireTagSwitch, HardenSwitch})
        connect(c, &QCheckBox::toggled, this, &TOptionsDialog::EnableApply);
    connect(LogSwitch, &QCheckBox::toggled, this, &TOptionsDialog::LogSwitchClick);
    // textChanged comes for text set by the code too, so a folder taken from BrowseButtonClick
    // counts as a change just like typing.
    connect(TempPathBox, &QLineEdit::textChanged, this, &TOptionsDialog::EnableApply);
    connect(BrowseButton, &QPushButton::clicked, this, &TOptionsDialog::BrowseButtonClick);
}

void TOptionsDialog::BuildWipeSheet() {
    WipeSheet = Named(new QWidget, "WipeSheet");
    QWidget *p = WipeSheet;
    WipeConfirmSwitch = Switch(p, "WipeConfirmSwitch", tr("Let &wiping operations be confirmed"), 727);
    WipeMethodSelectBox = Named(new QComboBox(p), "WipeMethodSelectBox", 728);
    // The position in this list is the stored value of WipingMethod: 0 deletes only, 1 is the
    // simple method, 2 DoD and 3 SFS. Another order would give existing settings a different
    // method. The first entry added also changes the current index, which is why the box is
    // connected only afterwards.
    WipeMethodSelectBox->addItems({tr("Delete only"), tr("Simple (one time)"),
                                   tr("DoD Method (three times, recommended)"), tr("SFS Method (35 times)")});
    WipeMethodInfo = Label(p, "WipeMethodInfo", QT_TR_NOOP("Wiping &Method"), WipeMethodSelectBox);
    RenameBox = Named(new QGroupBox(tr("Rename Method"), p), "RenameBox", 729);
    // Both radio buttons have RenameBox as their parent, which makes them exclude each other.
    RenameRandomSwitch = Named(new QRadioButton(tr("With &random characters"), RenameBox), "RenameRandomSwitch", 729);
    RenameUserDefSwitch =
        Named(new QRadioButton(tr("With &user defined rename mask:"), RenameBox), "RenameUserDefSwitch", 729);
    UserDefNameBox = Named(new QLineEdit(RenameBox), "UserDefNameBox", 729);
    // The limit also cuts text set by the code: a longer name from the settings is shown with its
    // first 200 characters, and StoreSettings would write back that shortened name.
    UserDefNameBox->setMaxLength(200);
    UserDefNameBox->setAccessibleName(tr("Rename Mask Name"));
    UserDefNameBox->setAccessibleDescription(tr("The name part of a stealth name, before the number"));
    UserDefExtBox = Named(new QLineEdit(RenameBox), "UserDefExtBox", 729);
    UserDefExtBox->setMaxLength(16);
    UserDefExtBox->setAccessibleName(tr("Rename Mask Extension"));
    UserDefExtBox->setAccessibleDescription(tr("The extension of a stealth name, after the number"));
    // Placed between the two boxes, the label makes the row read like the finished name: name,
    // number, dot, extension. The dot belongs to the label and not to the extension box.
    UserNumInfo = Label(RenameBox, "UserNumInfo", QT_TR_NOOP("(number)."));
    auto *rl = new QGridLayout(RenameBox);
    rl->addWidget(RenameRandomSwitch, 0, 0, 1, 3);
    rl->addWidget(RenameUserDefSwitch, 1, 0, 1, 3);
    rl->addWidget(UserDefNameBox, 2, 0);
    rl->addWidget(UserNumInfo, 2, 1);
    rl->addWidget(UserDefExtBox, 2, 2);
    rl->setColumnStretch(0, 3);
    rl->setColumnStretch(2, 1);
    auto *l = new QVBoxLayout(p);
    l->addWidget(WipeConfirmSwitch);
    l->addWidget(WipeMethodInfo);
    l->addWidget(WipeMethodSelectBox);
    l->addWidget(RenameBox);
    l->addStretch();
    OptionsSheets->addTab(p, tr("Wiping"));
    connect(WipeConfirmSwitch, &QCheckBox::toggled, this, &TOptionsDialog::EnableApply);
    connect(WipeMethodSelectBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &TOptionsDialog::EnableApply);
    // Choosing one radio button toggles both, one on and one off. Acting on the "on" signal alone
    // runs one handler for a click, where otherwise the handler of the button just left would run
    // too.
    connect(RenameRandomSwitch, &QRadioButton::toggled, this, [this](bool on) {
        if (on) RenameRandomSwitchClick();
    });
    connect(RenameUserDefSwitch, &QRadioButton::toggled, this, [this](bool on) {
        if (on) RenameUserDefSwitchClick();
    });
    for (QLineEdit *box : {UserDefNameBox, UserDefExtBox}) {
        // The filter sends key presses to eventFilter before the box sees them.
        box->installEventFilter(this);
        connect(box, &QLineEdit::textChanged, this, &TOptionsDialog::EnableApply);
        // Pasted and dropped text goes through the same filter as typed keys.
        connect(box, &QLineEdit::textEdited, this, [box](const QString &text) {
            // Each character is replaced by exactly one, so the length stays the same: "a:b*"
            // becomes "a_b_".
            QString filtered;
            for (QChar c : text)
                filtered += FilterFilenameKey(c);
            if (filtered == text) return;
            // setText puts the cursor at the end, so its place is kept and restored; it is still
            // valid because the length has not changed.
            const int cursor = box->cursorPosition();
            // setText emits textChanged but not textEdited, so this handler does not call itself.
            box->setText(filtered);
            box->setCursorPosition(cursor);
        });
    }
}

void TOptionsDialog::BuildBrowserSheet() {
    BrowserSheet = Named(new QWidget, "BrowserSheet");
    QWidget *p = BrowserSheet;
    ExcludeAttributesGroup = Named(new QGroupBox(tr("&Exclude"), p), "ExcludeAttributesGroup", 730);
    QWidget *g = ExcludeAttributesGroup;
    ExcludeArchiveSwitch = Switch(g, "ExcludeArchiveSwitch", tr("Archi&ve Files"), 730);
    ExcludeReadonlySwitch = Switch(g, "ExcludeReadonlySwitch", tr("Rea&donly Files"), 730);
    ExcludeHiddenSwitch = Switch(g, "ExcludeHiddenSwitch", tr("H&idden Files"), 730);
    ExcludeSystemSwitch = Switch(g, "ExcludeSystemSwitch", tr("Syste&m Files"), 730);
    auto *el = new QVBoxLayout(g);
    for (QCheckBox *c : {ExcludeArchiveSwitch, ExcludeReadonlySwitch, ExcludeHiddenSwitch, ExcludeSystemSwitch})
        el->addWidget(c);
    el->addStretch();
    StyleGroup = Named(new QGroupBox(tr("Style"), p), "StyleGroup", 731);
    QWidget *s = StyleGroup;
    PlaceDrivesFirstSwitch = Switch(s, "PlaceDrivesFirstSwitch", tr("&Place Drives First"), 731);
    AutoArrangeSwitch = Switch(s, "AutoArrangeSwitch", tr("A&uto Arrange Icons"), 731);
    HotTrackSwitch = Switch(s, "HotTrackSwitch", tr("Hot &Tracking"), 731);
    GridSwitch = Switch(s, "GridSwitch", tr("&Grid"), 731);
    ShowButtonsSwitch = Switch(s, "ShowButtonsSwitch", tr("&Show Button Bar"), 731);
    ShowBrowserToolsSwitch = Switch(s, "ShowBrowserToolsSwitch", tr("Show &Browser Tools"), 731);
    SelectBrowserFontButton = Button(s, "SelectBrowserFontButton", QT_TR_NOOP("&Font..."), 731);
    // Empty until ShowFontSample writes the name, size, font and colour into it.
    FontSample = Label(s, "FontSample", "");
    auto *sl = new QVBoxLayout(s);
    for (QCheckBox *c : {PlaceDrivesFirstSwitch, AutoArrangeSwitch, HotTrackSwitch, GridSwitch, ShowButtonsSwitch,
                         ShowBrowserToolsSwitch})
        sl->addWidget(c);
    auto *font = new QHBoxLayout;
    font->addWidget(SelectBrowserFontButton);
    font->addWidget(FontSample, 1);
    sl->addLayout(font);
    auto *l = new QHBoxLayout(p);
    l->addWidget(ExcludeAttributesGroup);
    l->addWidget(StyleGroup, 1);
    OptionsSheets->addTab(p, tr("Browser"));
    for (QCheckBox *c :
         {ExcludeArchiveSwitch, ExcludeReadonlySwitch, ExcludeHiddenSwitch, ExcludeSystemSwitch, PlaceDrivesFirstSwitch,
          AutoArrangeSwitch, HotTrackSwitch, GridSwitch, ShowButtonsSwitch, ShowBrowserToolsSwitch})
        connect(c, &QCheckBox::toggled, this, &TOptionsDialog::EnableApply);
    connect(SelectBrowserFontButton, &QPushButton::clicked, this, &TOptionsDialog::SelectBrowserFontButtonClick);
}

void TOptionsDialog::BuildMiscSheet() {
    MiscSheet = Named(new QWidget, "MiscSheet");
    QWidget *p = MiscSheet;
    SaveSensitiveSettingsSwitch = Switch(p, "SaveSensitiveSettingsSwitch", tr("&Save Sensitive Settings"), 732);
    ShowHintsSwitch = Switch(p, "ShowHintsSwitch", tr("Sho&w Hints"), 733);
    FlashSwitch = Switch(p, "FlashSwitch", tr("&Flashing Progress Window"), 734);
    FlatButtonsSwitch = Switch(p, "FlatButtonsSwitch", tr("Flat &Buttons"), 735);
    ConversionBugSwitch = Switch(p, "ConversionBugSwitch", tr("Fix &problem with binary passwords"), 741);
    KeyFileBox = Named(new QLineEdit(p), "KeyFileBox", 737);
    KeyDiskInfo = Label(p, "KeyDiskInfo", QT_TR_NOOP("&Key Disk File:"), KeyFileBox);
    CreateKeyDiskButton = Button(p, "CreateKeyDiskButton", QT_TR_NOOP("Create Ke&ydisk..."), 736);
    ClearPasswordListButton = Button(p, "ClearPasswordListButton", QT_TR_NOOP("Clear Password &List"), 738);
    InstallButton = Button(p, "InstallButton", QT_TR_NOOP("&Install File Types..."), 739);
    UninstallButton = Button(p, "UninstallButton", QT_TR_NOOP("&Remove File Types..."), 739);
    WorkersBox = Named(new QSpinBox(p), "WorkersBox");
    // 0 is the lowest value, and a spin box shows its special text in place of the lowest value.
    // So 0 reads "As many as the drive takes", while 1 to 64 are shown as numbers. FormShow clamps
    // to the same range.
    WorkersBox->setRange(0, 64);
    WorkersBox->setSpecialValueText(tr("As many as the drive takes"));
    WorkersBox->setAccessibleName(tr("Files Worked on at Once"));
    // The spin box's own edit box is what a screen reader lands on.
    if (auto *edit = WorkersBox->findChild<QLineEdit *>()) edit->setAccessibleName(WorkersBox->accessibleName());
    WorkersInfo = Label(p, "WorkersInfo", QT_TR_NOOP("Files Worked on at &Once:"), WorkersBox);
    auto *l = new QGridLayout(p);
    l->addWidget(SaveSensitiveSettingsSwitch, 0, 0);
    l->addWidget(ShowHintsSwitch, 1, 0);
    l->addWidget(FlashSwitch, 2, 0);
    l->addWidget(FlatButtonsSwitch, 3, 0);
    l->addWidget(ConversionBugSwitch, 4, 0);
    l->addWidget(ClearPasswordListButton, 0, 1);
    l->addWidget(InstallButton, 1, 1);
    l->addWidget(UninstallButton, 2, 1);
    l->addWidget(KeyDiskInfo, 5, 0, 1, 2);
    auto *key = new QHBoxLayout;
    key->addWidget(KeyFileBox, 1);
    key->addWidget(CreateKeyDiskButton);
    l->addLayout(key, 6, 0, 1, 2);
    auto *workers = new QHBoxLayout;
    workers->addWidget(WorkersInfo);
    workers->addWidget(WorkersBox);
    workers->addStretch();
    l->addLayout(workers, 7, 0, 1, 2);
    // Row 8 holds nothing; it takes the spare height and so keeps rows 0 to 7 together at the top.
    l->setRowStretch(8, 1);
    OptionsSheets->addTab(p, tr("Miscellaneous"));
    for (QCheckBox *c :
         {SaveSensitiveSettingsSwitch, ShowHintsSwitch, FlashSwitch, FlatButtonsSwitch, ConversionBugSwitch})
        connect(c, &QCheckBox::toggled, this, &TOptionsDialog::EnableApply);
    connect(KeyFileBox, &QLineEdit::textChanged, this, &TOptionsDialog::EnableApply);
    connect(WorkersBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &TOptionsDialog::EnableApply);
    // The setting may be the old system's floppy or a relative name: the file it stands for is shown.
    connect(KeyFileBox, &QLineEdit::textChanged, this, [this](const QString &text) {
        // A blank box shows the file of the active setting, in keeping with StoreSettings, which
        // leaves KeyFile unchanged when the box is blank.
        KeyFileBox->setToolTip(
            Q(KeyDiskPath(S(text.trimmed().isEmpty() ? Q(Settings_.ActiveSettings.KeyFile) : text.trimmed()))));
    });
    connect(CreateKeyDiskButton, &QPushButton::clicked, this, &TOptionsDialog::CreateKeyDiskButtonClick);
    connect(ClearPasswordListButton, &QPushButton::clicked, this, &TOptionsDialog::ClearPasswordListButtonClick);
    connect(InstallButton, &QPushButton::clicked, this, &TOptionsDialog::InstallButtonClick);
    connect(UninstallButton, &QPushButton::clicked, this, &TOptionsDialog::UninstallButtonClick);
}

// ---------------------------------------------------------------------------------------------------------------
// Showing, storing, closing

void TOptionsDialog::showEvent(QShowEvent *event) {
    // The widgets are filled before the base class handles the event, so that the dialog does not
    // appear with old values.
    FormShow();
    QDialog::showEvent(event);
}

// Loads the widgets from ActiveSettings. Nearly every line may fire a signal that ends in
// EnableApply, so the state of the Apply button is kept first and restored last.
void TOptionsDialog::FormShow() {
    const bool applyEnabled = ApplyButton->isEnabled();
    // The driver commands change this copy and not the settings themselves, so a driver added or
    // removed and then cancelled is gone at the next showing.
    Copy_ = Settings_.ActiveSettings;
    const TSettings &s = Settings_.ActiveSettings;
    // The count comes from the settings and is used as an index limit, so it is held within the
    // fixed number of driver slots.
    const int drivers = std::clamp<int>(s.NumOfDrivers, 0, MaxDrivers);
    // The same dialog can be shown again; without this the drivers would be listed twice.
    DriverSelectBox->clear();
    for (int i = 0; i < drivers; ++i)
        AddDriverEntry(DriverSelectBox, s.DriverTitle[size_t(i)], s.Driver[size_t(i)]);
    // An active index outside the list falls back to the first driver: with 3 drivers, a stored 5
    // selects row 0. With no drivers, nothing is selected.
    if (drivers > 0)
        DriverSelectBox->setCurrentIndex(s.ActiveDriverIndex >= 0 && s.ActiveDriverIndex < drivers ? s.ActiveDriverIndex
                                                                                                   : 0);
    TestDuringStartupSwitch->setChecked(s.TestDriversDuringStartup);

    AddExtSwitch->setChecked(s.AddExtensions);
    WriteProtectSwitch->setChecked(s.WriteProtectEncryptedFiles);
    CopyUserAttributesSwitch->setChecked(s.CopyUserAttributesToEncrypted);
    IgnoreCRC32ErrorsSwitch->setChecked(s.IgnoreCRC32Errors);
    OverwriteWarningsSwitch->setChecked(s.OverwriteWarnings);
    IgnoreAlreadyEncryptedSwitch->setChecked(s.SkipEncryptedFiles);
    ConfirmationsSwitch->setChecked(s.Confirmations);
    LogSwitch->setChecked(s.Log);
    LogAllSwitch->setChecked(s.LogAll);
    TagFilesSwitch->setChecked(s.WriteIntegrityTags);
    RequireTagSwitch->setChecked(s.RequireIntegrityTags);
    HardenSwitch->setChecked(s.HardenPasswords);
    TempPathBox->setText(Q(s.TempViewPath));

    WipeConfirmSwitch->setChecked(s.ConfirmWiping);
    // A method outside the list, 7 for instance, selects nothing (-1). StoreSettings recognises
    // this and leaves the stored method alone.
    WipeMethodSelectBox->setCurrentIndex(
        s.WipingMethod >= 0 && s.WipingMethod < WipeMethodSelectBox->count() ? s.WipingMethod : -1);
    UserDefNameBox->setText(Q(s.RenameFileName));
    UserDefExtBox->setText(Q(s.RenameFileExt));
    (s.RandomRename ? RenameRandomSwitch : RenameUserDefSwitch)->setChecked(true);
    // Called directly because setChecked emits nothing when the button is already in that state;
    // the mask boxes are then enabled or disabled to suit the setting in either case.
    if (s.RandomRename)
        RenameRandomSwitchClick();
    else
        RenameUserDefSwitchClick();

    // Each switch shows one bit: a stored 0x22 checks Archive (0x20) and Hidden (0x02) and leaves
    // the other two unchecked.
    ExcludeArchiveSwitch->setChecked(s.SearchAttribute & SearchArchive);
    ExcludeReadonlySwitch->setChecked(s.SearchAttribute & SearchReadonly);
    ExcludeHiddenSwitch->setChecked(s.SearchAttribute & SearchHidden);
    ExcludeSystemSwitch->setChecked(s.SearchAttribute & SearchSystem);
    PlaceDrivesFirstSwitch->setChecked(s.PlaceDrivesFirst);
    AutoArrangeSwitch->setChecked(s.AutoArrange);
    HotTrackSwitch->setChecked(s.HotTrack);
    GridSwitch->setChecked(s.Grid);
    ShowButtonsSwitch->setChecked(s.ShowButtons);
    ShowBrowserToolsSwitch->setChecked(s.ShowBrowserTools);
    SelectedFont = BrowserFont(s);
    // Remembers whether the setting merely stands for the desktop's font. SelectedFont holds a
    // real font in both cases, so StoreSettings could not tell them apart without this flag.
    DesktopFont_ = UsesDesktopFont(s);
    SelectedColor = ColorOf(s.FontColor);
    ShowFontSample();

    SaveSensitiveSettingsSwitch->setChecked(s.SaveSensitiveSettings);
    ShowHintsSwitch->setChecked(s.ShowHints);
    FlashSwitch->setChecked(s.Flash);
    WorkersBox->setValue(std::clamp(s.Workers, 0, 64));
    FlatButtonsSwitch->setChecked(s.FlatButtons);
    ConversionBugSwitch->setChecked(s.FixConversionBug);
    KeyFileBox->setText(Q(s.KeyFile));

    // The rule of LogSwitchClick, applied here as well because toggled is not emitted when the
    // switch already had this value.
    LogAllSwitch->setEnabled(s.Log);
    // Looks at StoredSettings, since that is the list which ClearPasswordListButtonClick empties.
    ClearPasswordListButton->setEnabled(Settings_.StoredSettings.NumOfPasswords != 0);
    UpdateDriverButtons();
    // Undoes what the signals of the filling did to the button.
    ApplyButton->setEnabled(applyEnabled);
}

// Writes the dialog's values into s and leaves fields it has no widget for as they are. It is
// passed to the settings store by OK and Apply and changes nothing in the dialog itself.
void TOptionsDialog::StoreSettings(TSettings &s) const {
    // Row i of the box must be driver i of Copy_, whose list is written below; otherwise another
    // driver would become active. With an empty list the index is -1.
    s.ActiveDriverIndex = DriverSelectBox->currentIndex();
    s.TestDriversDuringStartup = TestDuringStartupSwitch->isChecked();
    s.AddExtensions = AddExtSwitch->isChecked();
    s.WriteProtectEncryptedFiles = WriteProtectSwitch->isChecked();
    s.CopyUserAttributesToEncrypted = CopyUserAttributesSwitch->isChecked();
    s.IgnoreCRC32Errors = IgnoreCRC32ErrorsSwitch->isChecked();
    s.OverwriteWarnings = OverwriteWarningsSwitch->isChecked();
    s.SkipEncryptedFiles = IgnoreAlreadyEncryptedSwitch->isChecked();
    s.Confirmations = ConfirmationsSwitch->isChecked();
    s.WriteIntegrityTags = TagFilesSwitch->isChecked();
    s.RequireIntegrityTags = RequireTagSwitch->isChecked();
    s.HardenPasswords = HardenSwitch->isChecked();
    s.ConfirmWiping = WipeConfirmSwitch->isChecked();
    // A method the list does not know (a hand-edited file) stays as it is rather than becoming -1.
    if (WipeMethodSelectBox->currentIndex() >= 0) s.WipingMethod = WipeMethodSelectBox->currentIndex();
    // Built anew from the four switches, so other bits that were in the setting are dropped.
    // Archive and Hidden checked give 0x20 | 0x02 = 0x22.
    s.SearchAttribute = 0;
    if (ExcludeArchiveSwitch->isChecked()) s.SearchAttribute |= SearchArchive;
    if (ExcludeReadonlySwitch->isChecked()) s.SearchAttribute |= SearchReadonly;
    if (ExcludeHiddenSwitch->isChecked()) s.SearchAttribute |= SearchHidden;
    if (ExcludeSystemSwitch->isChecked()) s.SearchAttribute |= SearchSystem;
    s.PlaceDrivesFirst = PlaceDrivesFirstSwitch->isChecked();
    s.AutoArrange = AutoArrangeSwitch->isChecked();
    s.HotTrack = HotTrackSwitch->isChecked();
    s.Grid = GridSwitch->isChecked();
    // The desktop's font is kept as the setting that stands for it, so that the browser follows the desktop.
    s.FontName = DesktopFont_ ? std::string(DefaultFontName) : S(SelectedFont.family());
    // The stored size is at least 1, even if no usable point size can be found for the font.
    s.FontSize = DesktopFont_ ? DefaultFontSize : std::max(1, PointSize(SelectedFont));
    // One bit for each effect: 1 bold, 2 italic, 4 underline, 8 strikeout. Bold and underlined is
    // 1 | 4 = 5. Style and colour are stored for the desktop's font too.
    s.FontStyle = (SelectedFont.bold() ? 1 : 0) | (SelectedFont.italic() ? 2 : 0) | (SelectedFont.underline() ? 4 : 0) |
                  (SelectedFont.strikeOut() ? 8 : 0);
    s.FontColor = ValueOf(SelectedColor);
    s.TempViewPath = S(TempPathBox->text());
    s.SaveSensitiveSettings = SaveSensitiveSettingsSwitch->isChecked();
    s.ShowHints = ShowHintsSwitch->isChecked();
    s.Log = LogSwitch->isChecked();
    // The switch keeps its check while it is disabled, so the choice is not lost when the job
    // report is turned off for a time.
    s.LogAll = LogAllSwitch->isChecked();
    s.Flash = FlashSwitch->isChecked();
    s.Workers = WorkersBox->value();
    s.FlatButtons = FlatButtonsSwitch->isChecked();
    s.FixConversionBug = ConversionBugSwitch->isChecked();
    s.ShowButtons = ShowButtonsSwitch->isChecked();
    s.ShowBrowserTools = ShowBrowserToolsSwitch->isChecked();
    s.RandomRename = RenameRandomSwitch->isChecked();
    s.RenameFileName = S(UserDefNameBox->text());
    s.RenameFileExt = S(UserDefExtBox->text());
    const QString keyFile = KeyFileBox->text().trimmed();
    // A blank box means no change; the key file already in s stays.
    if (!keyFile.isEmpty()) s.KeyFile = S(keyFile);
    // The list is taken from Copy_, where the driver commands made their changes. The loop runs
    // over all slots and empties those past the count: with 2 drivers, slots 0 and 1 are copied
    // and the rest cleared, so a removed driver leaves no name behind.
    const int drivers = std::clamp<int>(Copy_.NumOfDrivers, 0, MaxDrivers);
    s.NumOfDrivers = drivers;
    for (int i = 0; i < MaxDrivers; ++i) {
        s.Driver[size_t(i)] = i < drivers ? Copy_.Driver[size_t(i)] : std::string();
        s.DriverTitle[size_t(i)] = i < drivers ? Copy_.DriverTitle[size_t(i)] : std::string();
    }
}

// This is only a warning: OK and Apply go on afterwards and store the path as it stands.
void TOptionsDialog::WarnMissingTempPath() {
    const QString path = TempPathBox->text();
    if (!platform::FolderExists(S(path)))
        ShowMessageBox(this, tr("Temporary path %1 doesn't exist.").arg(Quoted(path)), tr("Warning"),
                       TMessageIcon::Warning);
}

// Returns true when the mask was refused, and the caller must then stop. OK and Apply ask this
// first, before anything has been written. With random names the mask is not checked.
bool TOptionsDialog::RefuseRenameMask() {
    // A mask from a settings file is not filtered as typed text is; stealth names with it would all fail.
    if (!RenameUserDefSwitch->isChecked()) return false;
    // The result is the message for the user; an empty one means that the mask can be used.
    const std::string problem = RenameMaskProblem(S(UserDefNameBox->text()), S(UserDefExtBox->text()));
    if (problem.empty()) return false;
    ShowMessageBox(this, Q(problem), tr("Error"), TMessageIcon::Error);
    // The sheet is brought to the front first, so that the box which gets the focus can be seen.
    OptionsSheets->setCurrentWidget(WipeSheet);
    UserDefNameBox->setFocus();
    return true;
}

// accept() comes last: it ends in done(), which records the window's position and closes the
// dialog. After a refused mask the dialog stays open with its values.
void TOptionsDialog::OKButtonClick() {
    if (RefuseRenameMask()) return;
    WarnMissingTempPath();
    Settings_.StoreActive([this](TSettings &s) { StoreSettings(s); });
    accept();
}

// Stores through StoreBoth, where OK uses StoreActive, and leaves the dialog open.
void TOptionsDialog::ApplyButtonClick() {
    if (RefuseRenameMask()) return;
    WarnMissingTempPath();
    Settings_.StoreBoth([this](TSettings &s) { StoreSettings(s); });
    // Later driver commands start from what has just been stored. The driver list is the same as
    // before, so the rows of the box still fit.
    Copy_ = Settings_.StoredSettings;
    ApplyButton->setEnabled(false);
}

// Nothing is written from the widgets; their values are replaced by FormShow at the next showing.
void TOptionsDialog::CancelButtonClick() {
    reject();
}

// OK, Cancel, Escape and the close box all end here through accept() or reject(), so the position
// is recorded whichever way the dialog is closed. It is read before the base class hides the
// window.
void TOptionsDialog::done(int result) {
    FormClose();
    QDialog::done(result);
}

// Written straight to StoredSettings and not in StoreSettings, so the position is recorded after
// Cancel too. x() and y() include the window frame, as move() in the constructor expects.
void TOptionsDialog::FormClose() {
    Settings_.StoredSettings.OptionsDialogLastLeft = x();
    Settings_.StoredSettings.OptionsDialogLastTop = y();
}

void TOptionsDialog::HelpButtonClick() {
    if (OpenHelp) OpenHelp(701);
}

// Connected to signals with different arguments, which Qt drops for a slot that takes none. It
// does not compare values: a switch turned on and off again still leaves Apply enabled.
void TOptionsDialog::EnableApply() {
    ApplyButton->setEnabled(true);
}

// ---------------------------------------------------------------------------------------------------------------
// File handling, wiping and browser sheets

void TOptionsDialog::BrowseButtonClick() {
    // Browsing starts in the folder of the last work path, not in the temporary path now shown in
    // the box.
    QString start = FolderPart(Q(Settings_.ActiveSettings.LastWorkPath));
    // "/home/u/" becomes "/home/u", but the root "/" is kept, as it would otherwise become empty.
    if (start.size() > 1 && start.endsWith(QLatin1Char('/'))) start.chop(1);
    TBrowseForFolder &chooser = FolderChooser();
    chooser.Prepare(start, tr("Choose a new temporary path:"));
    if (!chooser.Choose(this) || chooser.Path.isEmpty()) return;
    QString path = chooser.Path;
    // The path in the box ends with a slash, including the root, which already has one.
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    TempPathBox->setText(path);
    EnableApply();
}

// Works on copies of the font and colour, so a cancelled dialog leaves the selection and the
// sample as they were.
void TOptionsDialog::SelectBrowserFontButtonClick() {
    QFont font = SelectedFont;
    QColor color = SelectedColor;
    bool confirmed = false;
    if (FontOverride) {
        confirmed = FontOverride(font, color);
    } else {
        QFontDialog dialog(font, this);
        dialog.setObjectName(QStringLiteral("FontSelectBox"));
        dialog.setProperty("HelpContext", 731);
        // The button for the colour is added to the dialog's own button box, which is there to be
        // found only in Qt's dialog and not in a native one.
        dialog.setOption(QFontDialog::DontUseNativeDialog);
        // Qt's font dialog has the effects but no colour; a button of its own adds it.
        if (auto *box = dialog.findChild<QDialogButtonBox *>()) {
            // A button with the action role neither accepts nor rejects, so the font dialog stays
            // open while a colour is chosen.
            QPushButton *pick = box->addButton(tr("Co&lor..."), QDialogButtonBox::ActionRole);
            // The lambda refers to local variables. That holds because exec() below does not
            // return before the dialog is closed, and the connection ends with the dialog.
            connect(pick, &QPushButton::clicked, &dialog, [&] {
                const QColor chosen = QColorDialog::getColor(color, &dialog, tr("Color"));
                // An invalid colour means that the colour dialog was cancelled; the earlier choice
                // then stays.
                if (chosen.isValid()) color = chosen;
            });
        }
        confirmed = dialog.exec() == QDialog::Accepted;
        if (confirmed) font = dialog.selectedFont();
    }
    if (!confirmed) return;
    // Another style or colour of the desktop's font still follows the desktop; another font is the user's.
    const QFont desktop = DesktopFont();
    // Once false, the flag stays false until FormShow sets it again. With a desktop font of Sans
    // 10, bold Sans 10 keeps the flag and Sans 12 clears it; going back to Sans 10 afterwards
    // counts as the user's own font.
    DesktopFont_ = DesktopFont_ && font.family() == desktop.family() && PointSize(font) == PointSize(desktop);
    SelectedFont = font;
    SelectedColor = color;
    ShowFontSample();
    EnableApply();
}

// Must be called after a change of SelectedFont, SelectedColor or DesktopFont_, since the label
// does not follow them by itself.
void TOptionsDialog::ShowFontSample() {
    const QString sample = QStringLiteral("%1, %2").arg(SelectedFont.family()).arg(PointSize(SelectedFont));
    FontSample->setText(DesktopFont_ ? tr("%1 (the desktop's font)").arg(sample) : sample);
    FontSample->setFont(SelectedFont);
    // palette() gives a copy, so the changed one has to be set again. WindowText is the colour in
    // which a label draws its text.
    QPalette p = FontSample->palette();
    p.setColor(QPalette::WindowText, SelectedColor);
    FontSample->setPalette(p);
}

// LogAllSwitch depends on the job report: without a report it is disabled, but its check is left
// as it is.
void TOptionsDialog::LogSwitchClick() {
    EnableApply();
    LogAllSwitch->setEnabled(LogSwitch->isChecked());
}

// The boxes are only disabled and keep their text, which StoreSettings still saves; a mask is
// there again when the user returns to it. FormShow calls this too.
void TOptionsDialog::RenameRandomSwitchClick() {
    // The casts give the list one element type, as the edit boxes and the label are of different
    // classes.
    for (QWidget *w : {static_cast<QWidget *>(UserDefNameBox), static_cast<QWidget *>(UserDefExtBox),
                       static_cast<QWidget *>(UserNumInfo)})
        w->setEnabled(false);
    EnableApply();
}

void TOptionsDialog::RenameUserDefSwitchClick() {
    for (QWidget *w : {static_cast<QWidget *>(UserDefNameBox), static_cast<QWidget *>(UserDefExtBox),
                       static_cast<QWidget *>(UserNumInfo)})
        w->setEnabled(true);
    EnableApply();
}

// Returns the character itself or '_' in its place, always exactly one. The callers rely on this
// when they restore the cursor. "a?b" becomes "a_b".
QChar TOptionsDialog::FilterFilenameKey(QChar c) {
    // Backspace is character 8 and would otherwise be replaced as a control character by the test
    // below.
    if (c == QLatin1Char('\b')) return c;
    if (c.unicode() < 32 || QStringLiteral("\"*+:<>?\\|").contains(c) || RenameMaskCharRefused(c.unicode()))
        return QLatin1Char('_');
    return c;
}

// Filters typed characters of the two mask boxes before they are inserted. True means that the key
// has been dealt with here; false lets the box handle it as usual.
bool TOptionsDialog::eventFilter(QObject *watched, QEvent *event) {
    auto *box = qobject_cast<QLineEdit *>(watched);
    // box is null when the watched object is not an edit box; it then equals neither mask box and
    // the event goes to the base class.
    if (event->type() != QEvent::KeyPress || (box != UserDefNameBox && box != UserDefExtBox))
        return QDialog::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // Shortcuts (copy, paste, select all) and the keys that leave or end the dialog are not typed characters.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    switch (key->key()) {
    // Several of these keys carry a control character as their text, Return "\r" for instance. The
    // filter would turn it into '_', and the key would no longer confirm, cancel or move the
    // focus.
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Backspace:
        return false;
    default:
        break;
    }
    const QString text = key->text();
    // Arrow and function keys have no text and are left to the box.
    if (text.isEmpty()) return false;
    QString filtered;
    for (QChar c : text)
        filtered += FilterFilenameKey(c);
    if (filtered == text) return false;
    // Inserts the replacement as typing would: at the cursor, over a selection and within the
    // length limit. Returning true then keeps the original character out.
    box->insert(filtered);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Drivers

void TOptionsDialog::UpdateDriverButtons() {
    // Counts the drivers in Copy_, so this must be called after each change to its list. Removing
    // and testing need at least one driver.
    const bool any = Copy_.NumOfDrivers > 0;
    for (QPushButton *b : {RemoveDriverButton, TestDriverButton, TestAllDriversButton})
        b->setEnabled(any);
}

// Adds a driver to Copy_ and to the box; the settings get it with OK or Apply. A failed or
// cancelled step returns before either has been changed.
void TOptionsDialog::AddDriverButtonClick() {
    TGuiMessages messages(this);
    // Asked before the file dialog, so that the user does not choose a file which could not be
    // added anyway.
    if (!CanAddDriver(Copy_, messages)) return;
    const QString folder = Q(DriverProgramFolder());
    QString chosen;
    if (DriverFileOverride) {
        chosen = DriverFileOverride(folder);
    } else {
        QFileDialog dialog(this, tr("Add Driver"), folder, tr("ZEPH drivers (*.zph *.ZPH)"));
        dialog.setObjectName(QStringLiteral("AddDriverDialog"));
        dialog.setProperty("HelpContext", 713);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(QStringLiteral("zph"));
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().first();
    }
    if (chosen.isEmpty()) return;
    // A file that may not be loaded is not simply "not a valid driver": say why.
    std::string resolved, why;
    // Only a denied file is stopped here, with its reason. Other errors are left to AddDriver,
    // which gets the same messages object.
    if (platform::CheckTrustedFile(S(chosen), resolved, why).Class == platform::TErrorClass::AccessDenied) {
        ShowMessageBox(this, tr("%1 is not loaded: %2.").arg(Quoted(chosen), Q(why)), tr("Error"),
                       TMessageIcon::Warning);
        return;
    }
    // A negative index means that nothing was added. Otherwise it is the driver's place in Copy_,
    // and as the new row goes to the end of the box, the two agree only if the driver is the last
    // in the list.
    const int index = AddDriver(Copy_, S(chosen), messages);
    if (index < 0) return;
    AddDriverEntry(DriverSelectBox, Copy_.DriverTitle[size_t(index)], Copy_.Driver[size_t(index)]);
    DriverSelectBox->setCurrentIndex(index);
    UpdateDriverButtons();
    EnableApply();
}

void TOptionsDialog::RemoveDriverButtonClick() {
    const int index = DriverSelectBox->currentIndex();
    // -1 means that no driver is selected, as with an empty list.
    if (index < 0) return;
    RemoveDriver(Copy_, index);
    // The same index is removed from Copy_ and from the box, so the rows still match. Removing B
    // from A, B, C leaves A, C in both, and A becomes the active driver.
    DriverSelectBox->removeItem(index);
    if (DriverSelectBox->count() > 0) DriverSelectBox->setCurrentIndex(0);
    UpdateDriverButtons();
    EnableApply();
}

void TOptionsDialog::TestDriverButtonClick() {
    TGuiMessages messages(this);
    // Tests the driver from Copy_, so one just added can be tried before it is stored.
    TestDriver(Copy_, DriverSelectBox->currentIndex(), messages);
}

void TOptionsDialog::TestAllDriversButtonClick() {
    TGuiMessages messages(this);
    TestDriverList(Copy_, true, messages);
}

// ---------------------------------------------------------------------------------------------------------------
// Key disk, password list, file types

void TOptionsDialog::CreateKeyDiskButtonClick() {
    // Made at first use and then kept; as its parent, the dialog deletes it.
    if (!MakeRndForm_) MakeRndForm_ = new TMakeRndForm(this);
    TGuiMessages messages(this);
    // The path in force is used, not one typed into the box but not yet confirmed.
    CreateKeyDisk(Settings_.ActiveSettings.KeyFile, messages, [this] {
        // CreateKeyDisk calls this when it wants the form shown; the result tells it whether the
        // form was completed.
        const bool filled = MakeRndForm_->Collect();
        // repaint() draws at once, without waiting for the event loop, so the place where the form
        // was is redrawn before CreateKeyDisk goes on.
        repaint();
        return filled;
    });
}

// Works on StoredSettings directly after the question, without OK or Apply, and Cancel does not
// bring the entries back. The button is then disabled, as the list is empty.
void TOptionsDialog::ClearPasswordListButtonClick() {
    if (!AskYesNo(this, tr("Really clear all entries for the Auto Confirmation?"), tr("Confirm"),
                  TMessageIcon::Question))
        return;
    ClearPasswordList(Settings_.StoredSettings);
    ClearPasswordListButton->setEnabled(false);
}

void TOptionsDialog::InstallButtonClick() {
    // The full path is only for the question; InstallFileTypes is given the folder. The
    // constructor has made sure of the slash between the two.
    const QString program = ProgramFolder_ + QStringLiteral("vltra");
    if (!AskYesNo(this,
                  tr("Do you want to associate files with the extensions \".vta\" and \".vtj\"\r\nto this "
                     "program (%1) ?")
                      .arg(program),
                  tr("Confirm"), TMessageIcon::Question))
        return;
    // Takes effect at once and does not depend on how the dialog is closed. On failure the error
    // text is shown and the request to restart is left out.
    const TFileTypeOutcome outcome = InstallFileTypes(S(ProgramFolder_), FileTypePlacesFromEnvironment());
    if (!outcome.Ok) {
        ShowMessageBox(this, Q(outcome.Error), tr("Error"), TMessageIcon::Error);
        return;
    }
    ShowMessageBox(this, tr("Please restart the program to see the correct icons and file descriptions."),
                   tr("Registry modified"), TMessageIcon::Information);
}

void TOptionsDialog::UninstallButtonClick() {
    if (!AskYesNo(this, tr("Do you want to remove the associations for \".vta\" and \".vtj\" extensions?"),
                  tr("Confirm"), TMessageIcon::Question))
        return;
    // Needs only the places to remove from, not the program's folder. Errors are handled as in
    // InstallButtonClick.
    const TFileTypeOutcome outcome = RemoveFileTypes(FileTypePlacesFromEnvironment());
    if (!outcome.Ok) {
        ShowMessageBox(this, Q(outcome.Error), tr("Error"), TMessageIcon::Error);
        return;
    }
    ShowMessageBox(this, tr("Please restart the program to see the correct icons and file descriptions."),
                   tr("Registry modified"), TMessageIcon::Information);
}
