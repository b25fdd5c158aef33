#include "ui/smalldialogs.h"

#include "gui/appstate.h"
#include "gui/settingsstore.h"

#include "engine/engine.h"
#include "fileproc/pathutil.h"
#include "hash/hash.h"
#include "platform/fsops.h"
#include "platform/sysinfo.h"
#include "settings/settings.h"
#include "vltra/cryptfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

// Uses the widget's present size, so it has to follow resize or adjustSize. On a free area of 1920
// by 1080 at the origin, center() is (959, 539), and a 440 by 300 dialog moves to (739, 389).
// Without a screen the position stays as it is.
static void CenterOnScreen(QWidget *w) {
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect r = screen->availableGeometry();
    w->move(r.center() - QPoint(w->width() / 2, w->height() / 2));
}

static QPushButton *MakeButton(const QString &text, const char *name, QWidget *parent) {
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// The folder part of LastWorkPath without its final separator, as the choosers start there.
static QString CurrentFolderForChooser(const TSettings &settings) {
    const std::string &p = settings.LastWorkPath;
    const auto slash = p.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? QStringLiteral("/") : Q(p.substr(0, slash));
}

// ---------------------------------------------------------------------------------------------------------------
TDecideDialog::TDecideDialog(TSettingsStore &settings, QWidget *parent) : QDialog(parent), Settings_(settings) {
    setObjectName(QStringLiteral("DecideDialog"));
    setWindowTitle(tr("Where do you want to go now?"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setProperty("HelpContext", 200);
    auto *panel = new QGroupBox(this);
    panel->setObjectName(QStringLiteral("DecisionPanel"));
    EncryptSelect = new QRadioButton(tr("&Encrypt selected objects"), panel);
    EncryptSelect->setObjectName(QStringLiteral("EncryptSelect"));
    DecryptSelect = new QRadioButton(tr("&Decrypt selected  objects"), panel);
    DecryptSelect->setObjectName(QStringLiteral("DecryptSelect"));
    WipeSelect = new QRadioButton(tr("&Wipe selected objects"), panel);
    WipeSelect->setObjectName(QStringLiteral("WipeSelect"));
    auto *pl = new QVBoxLayout(panel);
    pl->addWidget(EncryptSelect);
    pl->addWidget(DecryptSelect);
    pl->addWidget(WipeSelect);
    CloseAfterExecSwitch = new QCheckBox(tr("Close program &after execution"), this);
    CloseAfterExecSwitch->setObjectName(QStringLiteral("CloseAfterExecSwitch"));
    OKButton = MakeButton(tr("&OK"), "OKButton", this);
    OKButton->setDefault(true);
    CancelButton = MakeButton(tr("&Cancel"), "CancelButton", this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    buttons->addWidget(CancelButton);
    auto *l = new QVBoxLayout(this);
    l->addWidget(panel);
    l->addWidget(CloseAfterExecSwitch);
    l->addLayout(buttons);
    adjustSize();
    CenterOnScreen(this);

    // Radio buttons of one group always keep one ticked; without a choice none may be shown ticked.
    for (QRadioButton *r : {EncryptSelect, DecryptSelect, WipeSelect})
        r->setAutoExclusive(true);
    QRadioButton *ticked = nullptr;
    switch (Settings_.StoredSettings.LastDecision) {
    case 0:
        ticked = EncryptSelect;
        break;
    case 1:
        ticked = DecryptSelect;
        break;
    case 2:
        ticked = WipeSelect;
        break;
    default:
        break;
    }
    if (ticked) ticked->setChecked(true);
    CloseAfterExecSwitch->setChecked(Settings_.StoredSettings.CloseAfterExec);
    Decision_ = -1;
    connect(OKButton, &QPushButton::clicked, this, &TDecideDialog::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &TDecideDialog::CancelButtonClick);
}

bool TDecideDialog::CloseAfterExec() const {
    return CloseAfterExecSwitch->isChecked();
}

void TDecideDialog::OKButtonClick() {
    int choice = -1;
    if (EncryptSelect->isChecked())
        choice = 0;
    else if (DecryptSelect->isChecked())
        choice = 1;
    else if (WipeSelect->isChecked())
        choice = 2;
    if (choice >= 0) {
        Decision_ = choice;
        Settings_.StoredSettings.LastDecision = choice;
    }
    Settings_.StoredSettings.CloseAfterExec = CloseAfterExecSwitch->isChecked();
    accept();
}

void TDecideDialog::CancelButtonClick() {
    // Clears the choice of an earlier OK, since the same dialog object can be run again.
    // StoredSettings is not touched, so a cancelled change of the close switch is not stored.
    Decision_ = -1;
    reject();
}

bool TDecideDialog::Decide(int &decision, bool &closeAfter) {
    if (exec() != QDialog::Accepted) return false;
    decision = GetDecision();
    closeAfter = CloseAfterExec();
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
TCopyMoveDestForm::TCopyMoveDestForm(const TSettingsStore &settings, QWidget *parent)
    : QDialog(parent), Settings_(settings) {
    setObjectName(QStringLiteral("CopyMoveDestForm"));
    setProperty("HelpContext", 203);
    DestInfo = new QLabel(tr("&Destination Path:"), this);
    DestInfo->setObjectName(QStringLiteral("DestInfo"));
    DestInputBox = new QLineEdit(this);
    DestInputBox->setObjectName(QStringLiteral("DestInputBox"));
    DestInfo->setBuddy(DestInputBox);
    BrowseButton = MakeButton(tr("&Browse..."), "BrowseButton", this);
    DestList = new QListWidget(this);
    DestList->setObjectName(QStringLiteral("DestList"));
    DestList->setAccessibleName(tr("Destination History"));
    DestList->setAccessibleDescription(tr("Destinations chosen before; click one to use it"));
    RemoveButton = MakeButton(tr("&Remove"), "RemoveButton", this);
    OKButton = MakeButton(tr("&OK"), "OKButton", this);
    OKButton->setDefault(true);
    CancelButton = MakeButton(tr("&Cancel"), "CancelButton", this);
    auto *top = new QHBoxLayout;
    top->addWidget(DestInputBox, 1);
    top->addWidget(BrowseButton);
    auto *side = new QVBoxLayout;
    side->addWidget(RemoveButton);
    side->addStretch();
    side->addWidget(OKButton);
    side->addWidget(CancelButton);
    auto *mid = new QHBoxLayout;
    mid->addWidget(DestList, 1);
    mid->addLayout(side);
    auto *l = new QVBoxLayout(this);
    l->addWidget(DestInfo);
    l->addLayout(top);
    l->addLayout(mid);
    resize(440, 300);

    connect(DestList, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *i) { DestInputBox->setText(i->text()); });
    connect(DestList, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *i) {
        DestInputBox->setText(i->text());
        OKButtonClick();
    });
    connect(DestInputBox, &QLineEdit::returnPressed, this, &TCopyMoveDestForm::OKButtonClick);
    connect(RemoveButton, &QPushButton::clicked, this, &TCopyMoveDestForm::RemoveButtonClick);
    connect(BrowseButton, &QPushButton::clicked, this, &TCopyMoveDestForm::BrowseButtonClick);
    connect(OKButton, &QPushButton::clicked, this, &TCopyMoveDestForm::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Enter in the input box is handled by returnPressed; the default button must not close the dialog twice.
    OKButton->setAutoDefault(false);
}

// Only stores the mode; the title changes at the next showEvent, so this must be called before the
// dialog is shown.
void TCopyMoveDestForm::SetMode(int mode) {
    DestMode_ = mode;
}

void TCopyMoveDestForm::showEvent(QShowEvent *event) {
    // QT_TR_NOOP only marks the texts for translation; tr() looks them up at each showing. The
    // order must match the mode numbers, so mode 2 picks "Encrypt Destination". A mode outside 0
    // to 3 leaves the former title standing.
    static const char *const captions[] = {QT_TR_NOOP("Copy Destination"), QT_TR_NOOP("Move Destination"),
                                           QT_TR_NOOP("Encrypt Destination"), QT_TR_NOOP("Decrypt Destination")};
    if (DestMode_ >= 0 && DestMode_ < 4) setWindowTitle(tr(captions[DestMode_]));
    DestInputBox->setFocus();
    CenterOnScreen(this);
    // Each showing starts as not valid. Without this, cancelling after an earlier OK would make
    // ChooseTarget return the old path as a fresh choice.
    Valid_ = false;
    QDialog::showEvent(event);
}

// Inserts before the first entry that sorts after path, ignoring case: "/b" goes to row 1 of "/a",
// "/C". Because of <=, an equal entry ends up behind the one already there. The scan assumes a
// sorted list and stops at the first greater entry.
void TCopyMoveDestForm::AddSorted(const QString &path) {
    int row = 0;
    while (row < DestList->count() && QString::compare(DestList->item(row)->text(), path, Qt::CaseInsensitive) <= 0)
        ++row;
    DestList->insertItem(row, path);
}

void TCopyMoveDestForm::SetPaths(const TSettings &settings) {
    DestList->clear();
    // The count comes from the settings and is held to the array's bounds: -1 loads nothing, and a
    // count past the end stops at the last element.
    const int n = std::clamp(settings.NumOfDestPaths, 0, int(settings.DestPath.size()));
    for (int i = 0; i < n; ++i)
        AddSorted(Q(settings.DestPath[size_t(i)]));
    // With an empty history the input box keeps the text it had.
    if (DestList->count() > 0) DestInputBox->setText(DestList->item(0)->text());
    RemoveButton->setEnabled(DestList->count() > 0);
}

// Writes back in list order, as many entries as the array holds. Elements past NumOfDestPaths keep
// their old contents, so readers must respect the count.
void TCopyMoveDestForm::GetPaths(TSettings &settings) const {
    const int n = std::min(DestList->count(), int(settings.DestPath.size()));
    settings.NumOfDestPaths = n;
    for (int i = 0; i < n; ++i)
        settings.DestPath[size_t(i)] = S(DestList->item(i)->text());
}

void TCopyMoveDestForm::RemoveButtonClick() {
    // takeItem hands ownership to the caller, hence the delete. With no current row it returns
    // null, and deleting null does nothing.
    delete DestList->takeItem(DestList->currentRow());
    if (DestList->count() == 0) RemoveButton->setEnabled(false);
    DestInputBox->clear();
}

void TCopyMoveDestForm::BrowseButtonClick() {
    TBrowseForFolder &chooser = FolderChooser();
    chooser.Prepare(CurrentFolderForChooser(Settings_.ActiveSettings), tr("Choose the destination path:"));
    if (!chooser.Choose(this) || chooser.Path.isEmpty()) return;
    QString p = chooser.Path;
    if (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    DestInputBox->setText(p);
}

bool TCopyMoveDestForm::ChooseDestination(int mode, QString &path) {
    SetMode(mode);
    exec();
    if (!IsValid()) return false;
    path = GetSelectedPath();
    return true;
}

bool TCopyMoveDestForm::PushPath(const QString &path) {
    // An existing folder passes without a question. When the user declines or the creation fails,
    // the false result makes OKButtonClick return early, so the dialog stays open for another
    // entry.
    if (platform::FolderExists(S(path))) return true;
    if (!AskYesNo(this, tr("%1 does not exist.\r\nDo you want to create it?").arg(path), tr("Attention"),
                  TMessageIcon::Question))
        return false;
    if (!ForceFolders(S(path))) {
        ShowMessageBox(this, tr("%1 couldn't be built.\r\nPlease check your input.").arg(path), tr("Error"),
                       TMessageIcon::Warning);
        return false;
    }
    return true;
}

void TCopyMoveDestForm::OKButtonClick() {
    QString selected = DestInputBox->text().trimmed();
    if (selected.isEmpty()) {
        ShowMessageBox(this, tr("Nothing entered."), tr("Error"), TMessageIcon::Error);
        return;
    }
    if (!PushPath(selected)) return;
    DestInputBox->setText(selected);
    // Runs after PushPath, because the folder must exist to be entered. Its path is read back from
    // the platform and replaces the typed text; if entering fails or nothing comes back, the
    // trimmed input is used. The current folder is not switched back afterwards.
    if (platform::SetCurrentFolder(S(selected))) {
        QString resolved = Q(platform::GetCurrentFolder());
        if (resolved.size() > 1 && resolved.endsWith(QLatin1Char('/'))) resolved.chop(1);
        if (!resolved.isEmpty()) selected = resolved;
    }
    SelectedPath_ = selected;
    // AssociateGUI may not have been called, and calling an empty std::function throws.
    if (AddFolderItem_) AddFolderItem_(selected);
    // The comparison ignores case, so paths that differ only in case share one history entry.
    // SelectedPath_ still keeps the spelling chosen now.
    int found = -1;
    for (int i = 0; i < DestList->count(); ++i)
        if (QString::compare(DestList->item(i)->text(), selected, Qt::CaseInsensitive) == 0) {
            found = i;
            break;
        }
    if (found >= 0) {
        // The match trades places with row 0 and the rows between stay put: choosing c in a, b, c
        // gives c, b, a. The list is then no longer strictly sorted until SetPaths fills it again.
        if (found != 0) {
            const QString first = DestList->item(0)->text();
            DestList->item(0)->setText(DestList->item(found)->text());
            DestList->item(found)->setText(first);
        }
    } else {
        // Keeps the history at 512 entries. With 512 rows, the last one, row 511, is dropped, and
        // the insertion brings the count back to 512. The row goes by its position, not by its
        // age.
        if (DestList->count() >= 512) delete DestList->takeItem(511);
        AddSorted(selected);
    }
    RemoveButton->setEnabled(true);
    // Set only here, after every check has passed, and before accept() ends the exec() that
    // ChooseTarget waits in.
    Valid_ = true;
    accept();
}

// ---------------------------------------------------------------------------------------------------------------
TFavoritesForm::TFavoritesForm(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FavoritesForm"));
    setWindowTitle(tr("Organize Favorites"));
    setProperty("HelpContext", 511);
    FavList = new QListWidget(this);
    FavList->setObjectName(QStringLiteral("FavList"));
    FavList->setAccessibleName(tr("Favorites"));
    FavList->setAccessibleDescription(tr("The favorite paths; select the ones to remove"));
    FavList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    RemoveButton = MakeButton(tr("&Remove"), "RemoveButton", this);
    OKButton = MakeButton(tr("&OK"), "OKButton", this);
    OKButton->setDefault(true);
    CancelButton = MakeButton(tr("&Cancel"), "CancelButton", this);
    auto *side = new QVBoxLayout;
    side->addWidget(RemoveButton);
    side->addStretch();
    side->addWidget(OKButton);
    side->addWidget(CancelButton);
    auto *l = new QHBoxLayout(this);
    l->addWidget(FavList, 1);
    l->addLayout(side);
    resize(420, 280);
    CenterOnScreen(this);
    connect(RemoveButton, &QPushButton::clicked, this, &TFavoritesForm::RemoveButtonClick);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

void TFavoritesForm::showEvent(QShowEvent *event) {
    FavList->setFocus();
    QDialog::showEvent(event);
}

// Copies the texts alone, so the combo box stays unchanged until GetPaths writes the edited list
// back.
void TFavoritesForm::SetPaths(const QComboBox *box) {
    FavList->clear();
    for (int i = 0; i < box->count(); ++i)
        FavList->addItem(box->itemText(i));
}

void TFavoritesForm::GetPaths(QComboBox *box) const {
    // Saved first because clearing and refilling an editable combo box changes its edit text, and
    // the user's current path must survive the edit.
    const QString text = box->currentText();
    box->clear();
    for (int i = 0; i < FavList->count(); ++i)
        box->addItem(FavList->item(i)->text());
    box->setEditText(text);
}

void TFavoritesForm::RemoveButtonClick() {
    int i = 0;
    while (i < FavList->count()) {
        // The index moves on only past a kept row, since a removal shifts the next row into place.
        // With a and b selected in a, b, c, both go at index 0, then c is kept and the loop ends
        // at 1.
        if (FavList->item(i)->isSelected())
            delete FavList->takeItem(i);
        else
            ++i;
    }
}

// ---------------------------------------------------------------------------------------------------------------
QString PadNumber(unsigned value, int digits) {
    // Pads but never cuts: PadNumber(9, 2) gives "09" and PadNumber(1234, 3) gives "1234".
    return QString::number(value).rightJustified(digits, QLatin1Char('0'));
}

// The first number sits in the lowest byte, the second in the next one and the third in the upper
// 16 bits. 0x00260901 therefore reads 1, 9 and 38 and gives "1.09.038".
QString EngineVersionText(uint32_t v) {
    return QString::number(v & 0xFF) + QLatin1Char('.') + PadNumber((v >> 8) & 0xFF, 2) + QLatin1Char('.') +
           PadNumber(v >> 16, 3);
}

// Packed differently from the engine's version: the first number is the low 16 bits, the second
// the high 16. 0x00050002 gives "2.05".
QString HashVersionText(uint32_t h) {
    return QString::number(h & 0xFFFF) + QLatin1Char('.') + PadNumber(h >> 16, 2);
}

// Fixed numbers in the layout of EngineVersionText, giving "1.09.038".
QString ProgramVersionText() {
    return QStringLiteral("1.") + PadNumber(9, 2) + QLatin1Char('.') + PadNumber(38, 3);
}

QString OperatingSystemText() {
    // The kernel release stands where Windows gives major.minor.build; the distribution is the "service pack".
    const platform::TSystemInfo info = platform::GetSystemInfo();
    QString text = QStringLiteral("Linux ") + Q(info.Release);
    // Without a distribution name the text ends after the kernel release, with no empty quotes.
    if (!info.PrettyName.empty()) text += QStringLiteral(" - \"") + Q(info.PrettyName) + QLatin1Char('"');
    return text;
}

TAboutBox::TAboutBox(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(tr("About"));
    auto *logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("Logo"));
    // Without an application icon, the style's hard disk icon takes its place.
    logo->setPixmap(qApp->windowIcon().isNull() ? style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(32, 32)
                                                : qApp->windowIcon().pixmap(32, 32));
    auto *title = new QLabel(QStringLiteral("Vaultara"), this);
    title->setObjectName(QStringLiteral("TitleInfo"));
    QFont f = title->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 4);
    title->setFont(f);
    auto *add = new QLabel(tr("The File Encryption and Wipe Program"), this);
    add->setObjectName(QStringLiteral("AddInfo"));
    VersionTable = new QTableWidget(4, 2, this);
    VersionTable->setObjectName(QStringLiteral("VersionTable"));
    VersionTable->setAccessibleName(tr("Versions"));
    VersionTable->setAccessibleDescription(tr("The versions of the program, its modules and the system"));
    VersionTable->setHorizontalHeaderLabels({tr("File"), tr("Version")});
    VersionTable->setColumnWidth(0, 100);
    VersionTable->setColumnWidth(1, 230);
    VersionTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    VersionTable->setShowGrid(true);
    VersionTable->setSortingEnabled(false);
    VersionTable->horizontalHeader()->setSectionsClickable(false);
    VersionTable->verticalHeader()->hide();
    // The file names are fixed labels; the engine and hash versions are asked of the modules
    // themselves. All are read once, at creation. The loops below rely on this array having the
    // table's four rows and two columns.
    const QString rows[4][2] = {
        {QStringLiteral("VLTRA.EXE"), ProgramVersionText()},
        {QStringLiteral("CRYPTFILE.SO"), EngineVersionText(CryptFile_GetVersion())},
        {QStringLiteral("HASH.DLL"), HashVersionText(GetHashVer())},
        {tr("Operating System"), OperatingSystemText()},
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 2; ++c)
            VersionTable->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    auto *ok = MakeButton(tr("&OK"), "OKButton", this);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto *head = new QHBoxLayout;
    head->addWidget(logo);
    auto *texts = new QVBoxLayout;
    texts->addWidget(title);
    texts->addWidget(add);
    head->addLayout(texts, 1);
    auto *l = new QVBoxLayout(this);
    l->addLayout(head);
    l->addWidget(VersionTable);
    auto *b = new QHBoxLayout;
    b->addStretch();
    b->addWidget(ok);
    l->addLayout(b);
    resize(380, 260);
    CenterOnScreen(this);
}
