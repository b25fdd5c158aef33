// The options dialog through its real widgets: filling and storing every field, the checks of OK, Apply and
// Cancel, the enabling rules, the rename mask filter, the driver sheet over the real driver list, key disk creation
// with the seeding window, and the file-type buttons.
#include "ui/uitestutil.h"

#include "engine/randompool.h"
#include "gui/keys/makerndform.h"
#include "gui/settings/optionsdialog.h"
#include "ui/smalldialogs.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <functional>
#include <sys/stat.h>

namespace {

// Fixed screen size and folders, so that records built separately from the defaults can be
// compared with each other.
TSettings Defaults() {
    TSettings s;
    SetDefaultSettings(s, 1024, 768, "/tmp/", "/tmp/");
    return s;
}

// The fields the dialog edits, with a value for each that differs from its default.
#define DIALOG_FIELDS(X)                                                                                               \
    X(ActiveDriverIndex, 1)                                                                                            \
    X(TestDriversDuringStartup, true)                                                                                  \
    X(AddExtensions, false)                                                                                            \
    X(WriteProtectEncryptedFiles, true)                                                                                \
    X(CopyUserAttributesToEncrypted, true)                                                                             \
    X(Workers, 4)                                                                                                      \
    X(IgnoreCRC32Errors, true)                                                                                         \
    X(OverwriteWarnings, false)                                                                                        \
    X(SkipEncryptedFiles, false)                                                                                       \
    X(Confirmations, false)                                                                                            \
    X(ConfirmWiping, false)                                                                                            \
    X(WipingMethod, 3)                                                                                                 \
    X(SearchAttribute, 0x21)                                                                                           \
    X(PlaceDrivesFirst, true)                                                                                          \
    X(AutoArrange, false)                                                                                              \
    X(HotTrack, false)                                                                                                 \
    X(Grid, true)                                                                                                      \
    X(FontName, std::string("DejaVu Serif"))                                                                           \
    X(FontSize, 13)                                                                                                    \
    X(FontStyle, 15)                                                                                                   \
    X(FontColor, 0x123456)                                                                                             \
    X(TempViewPath, std::string("/var/tmp/view/"))                                                                     \
    X(SaveSensitiveSettings, false)                                                                                    \
    X(ShowHints, false)                                                                                                \
    X(Log, false)                                                                                                      \
    X(LogAll, true)                                                                                                    \
    X(Flash, false)                                                                                                    \
    X(FixConversionBug, false)                                                                                         \
    X(FlatButtons, false)                                                                                              \
    X(ShowButtons, false)                                                                                              \
    X(ShowBrowserTools, false)                                                                                         \
    X(RandomRename, false)                                                                                             \
    X(RenameFileName, std::string("secret"))                                                                           \
    X(RenameFileExt, std::string("bin"))                                                                               \
    X(KeyFile, std::string("/media/stick/VLTRA.DSK"))                                                                  \
    X(WriteIntegrityTags, false)                                                                                       \
    X(RequireIntegrityTags, true)                                                                                      \
    X(HardenPasswords, true)                                                                                           \
    X(NumOfDrivers, 2)

// The record as settings file text, which lets one comparison cover many fields at once, those the
// dialog must leave alone included.
std::string Text(const TSettings &s) {
    std::string text;
    SettingsToText(s, "/tmp/", text);
    return text;
}

// Answers the modal windows that come up while action runs: each one given to handle, in order.
void WhileModal(const std::function<void(QWidget *)> &handle, const std::function<void()> &action) {
    // Drops a pending poll when this function returns, since poll refers to the locals below.
    QObject context;
    bool running = true;
    // The window handled last. Polling goes on while a window stays up, and without this the same
    // window would be given to handle again every 10 ms.
    QWidget *last = nullptr;
    std::function<void()> poll = [&] {
        if (!running) return;
        QWidget *modal = QApplication::activeModalWidget();
        if (modal && modal != last) {
            last = modal;
            // The next poll is armed only after handle returns, so a modal window that handle
            // itself opens is not answered while handle is still running.
            handle(modal);
        }
        QTimer::singleShot(10, &context, poll);
    };
    QTimer::singleShot(10, &context, poll);
    action();
    running = false;
}

// Sends the key events straight to w, a press and a release for each count.
void PressKeys(QWidget *w, int count, Qt::Key key = Qt::Key_A) {
    for (int i = 0; i < count; ++i)
        QTest::keyClick(w, key);
}

// Gives each test a known start: messages go to Sink instead of the screen, both records of the
// store hold the defaults, and drivers come from the folder of fake ones. A test creates it before
// its dialog, because the dialog takes its values from the store.
struct TDialogFixture {
    TRecordingSink Sink;
    explicit TDialogFixture(TSettingsStore &store) {
        SetMessageSink(&Sink);
        store.ActiveSettings = Defaults();
        // Both records start equal, so a later difference between them shows what OK or Apply did.
        store.StoredSettings = store.ActiveSettings;
        SetDriverFolders(SETTINGS_FAKE_DRIVER_DIR, "");
    }
    // The overrides are static and the tests set them to lambdas that refer to their own locals.
    // They are cleared here so that no later test calls into locals that no longer exist; the sink
    // pointer goes for the same reason.
    ~TDialogFixture() {
        SetMessageSink(nullptr);
        TOptionsDialog::DriverFileOverride = nullptr;
        TOptionsDialog::FontOverride = nullptr;
        TBrowseForFolder::ChooserOverride = nullptr;
    }
};

// Replaces the whole driver list. The slots are all emptied first, so no file name or title of a
// longer earlier list stays behind the new count. An empty list is allowed and leaves no driver;
// more than MaxDrivers entries do not fit.
void ListDrivers(TSettings &s, std::initializer_list<std::pair<const char *, const char *>> drivers) {
    s.NumOfDrivers = 0;
    for (auto &entry : s.Driver)
        entry.clear();
    for (auto &entry : s.DriverTitle)
        entry.clear();
    for (const auto &[file, title] : drivers) {
        // NumOfDrivers serves as the index of the next free slot and is raised only after both the
        // file and the title are in.
        s.Driver[size_t(s.NumOfDrivers)] = file;
        s.DriverTitle[size_t(s.NumOfDrivers)] = title;
        ++s.NumOfDrivers;
    }
}

} // namespace

// Qt Test runs the private slots one after the other on a single object, so Store is shared by
// them. The tests that use it start with a TDialogFixture, which resets its two records.
class TestOptionsDialog : public QObject {
    Q_OBJECT

    // The windows' settings; its two records under their own names.
    TSettingsStore Store;
    // References into Store, which has to be declared before them. A change made here is what the
    // dialog sees, and the other way round.
    TSettings &ActiveSettings = Store.ActiveSettings;
    TSettings &StoredSettings = Store.StoredSettings;
private slots:
    void fillingAndStoringEveryField();
    void okApplyCancelAndTheApplyButton();
    void edgeCasesOfTheControls();
    void renameMaskFilter();
    void desktopFontStandsForTheOldDefault();
    void driverSheet();
    void untrustedDriverIsRefusedWithItsReason();
    void seedingWindowCountsKeyPresses();
    void keyDiskFromTheMiscellaneousSheet();
    void passwordListAndFileTypeButtons();
};

void TestOptionsDialog::fillingAndStoringEveryField() {
    TDialogFixture fx(Store);
    // The field list is expanded three times in this test: to set the values, to build the
    // expected record and to check each field. A field added to the list is covered by all three.
    TSettings rec = Defaults();
#define SET(field, value) rec.field = value;
    DIALOG_FIELDS(SET)
#undef SET
    ListDrivers(rec, {{"good.zph", "Fake Cipher"}, {"/opt/other.zph", "Other Cipher"}});
    // The dialog fills its controls from the settings in force, so the record has to be in place
    // before it is shown.
    ActiveSettings = rec;
    TOptionsDialog dialog(Store, QString::fromUtf8(VLTRA_BIN_DIR));
    dialog.show();
    QCOMPARE(dialog.OptionsSheets->currentWidget(), dialog.DriverSheet);
    QCOMPARE(dialog.DriverSelectBox->count(), 2);
    QCOMPARE(dialog.DriverSelectBox->itemText(1), QString("Other Cipher"));
    QVERIFY(!dialog.ApplyButton->isEnabled()); // filling does not enable it
    // The "!" binds tighter than "==", so this reads: the box is disabled exactly when random
    // names are on. Here RandomRename is false, so the box has to be enabled.
    QVERIFY(!dialog.UserDefNameBox->isEnabled() == rec.RandomRename);

    // Storing into the defaults gives exactly the defaults with the dialog's fields taken from the record.
    TSettings stored = Defaults(), want = Defaults();
#define COPY(field, value) want.field = rec.field;
    DIALOG_FIELDS(COPY)
#undef COPY
    want.Driver = rec.Driver;
    want.DriverTitle = rec.DriverTitle;
    dialog.StoreSettings(stored);
    QCOMPARE(QString::fromStdString(Text(stored)), QString::fromStdString(Text(want)));
// Checked again field by field, which names the failing field in the message and does not depend
// on how the text writes it.
#define CHECK(field, value) QVERIFY2(stored.field == rec.field, #field);
    DIALOG_FIELDS(CHECK)
#undef CHECK
    QCOMPARE(stored.DriverTitle[1], std::string("Other Cipher")); // titles are not in the file's text
    // Storing into the record itself changes nothing.
    TSettings same = rec;
    dialog.StoreSettings(same);
    QCOMPARE(QString::fromStdString(Text(same)), QString::fromStdString(Text(rec)));
}

void TestOptionsDialog::okApplyCancelAndTheApplyButton() {
    TDialogFixture fx(Store);
    // A folder that exists, because the check further down expects OK and Apply to have shown no
    // message so far.
    ActiveSettings.TempViewPath = StoredSettings.TempViewPath = "/tmp/";
    ActiveSettings.OptionsDialogLastLeft = 40;
    ActiveSettings.OptionsDialogLastTop = 30;
    TOptionsDialog dialog(Store, QString::fromUtf8(VLTRA_BIN_DIR));
    // The position is taken from the settings when the dialog is created, before the first show.
    QCOMPARE(dialog.pos(), QPoint(40, 30));

    // Apply keeps the options for later runs too and stays open; Cancel afterwards keeps what Apply stored.
    dialog.show();
    // Changing a control is what enables Apply; the button is disabled again once Apply has stored
    // the values.
    dialog.WipeMethodSelectBox->setCurrentIndex(3);
    QVERIFY(dialog.ApplyButton->isEnabled());
    dialog.ApplyButton->click();
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.ApplyButton->isEnabled());
    QCOMPARE(ActiveSettings.WipingMethod, 3);
    QCOMPARE(StoredSettings.WipingMethod, 3);
    // A change that is never applied: after Cancel both records must still hold the 3 from Apply
    // and not this 0.
    dialog.WipeMethodSelectBox->setCurrentIndex(0);
    dialog.move(77, 66);
    dialog.CancelButton->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(ActiveSettings.WipingMethod, 3);
    QCOMPARE(StoredSettings.WipingMethod, 3);
    // Compared with the position the dialog reports, which need not be exactly the 77, 66 asked
    // for.
    QCOMPARE(StoredSettings.OptionsDialogLastLeft, dialog.x()); // the position is kept however it closes
    QCOMPARE(StoredSettings.OptionsDialogLastTop, dialog.y());

    // The change cancelled above left Apply enabled, and it stays so at the next showing.
    dialog.show();
    // Showing the dialog fills it again from the settings in force: the box was left at 0 and is
    // back at 3.
    QCOMPARE(dialog.WipeMethodSelectBox->currentIndex(), 3);
    QVERIFY(dialog.ApplyButton->isEnabled());
    // OK puts the options in force for this run only.
    dialog.WipeMethodSelectBox->setCurrentIndex(2);
    dialog.OKButton->click();
    QVERIFY(!dialog.isVisible());
    // The two records now differ: 2 is in force, while the stored record still has the 3 from the
    // earlier Apply.
    QCOMPARE(ActiveSettings.WipingMethod, 2);
    QCOMPARE(StoredSettings.WipingMethod, 3);
    QVERIFY(fx.Sink.Messages.isEmpty()); // the temporary path exists: no warning

    // A temporary path that does not exist is warned about on OK and on Apply, and stored anyway.
    dialog.show();
    // Apply leaves the dialog open, so the same path is checked a second time by OK; that is why
    // two equal messages are expected.
    dialog.TempPathBox->setText("/no/such/folder/");
    dialog.ApplyButton->click();
    dialog.OKButton->click();
    QCOMPARE(fx.Sink.Messages.size(), 2);
    for (const TShownMessage &m : fx.Sink.Messages) {
        QCOMPARE(m.Text, QString("Temporary path \"/no/such/folder/\" doesn't exist."));
        QCOMPARE(m.Caption, QString("Warning"));
        QCOMPARE(m.Icon, TMessageIcon::Warning);
    }
    QCOMPARE(ActiveSettings.TempViewPath, std::string("/no/such/folder/"));
    // The path reached the stored record through Apply; OK alone would have changed only the
    // record in force.
    QCOMPARE(StoredSettings.TempViewPath, std::string("/no/such/folder/"));
}

void TestOptionsDialog::edgeCasesOfTheControls() {
    TDialogFixture fx(Store);
    ListDrivers(ActiveSettings, {{"good.zph", "Fake Cipher"}, {"other.zph", "Other Cipher"}});
    // The list has two drivers, so valid indexes are 0 and 1.
    ActiveSettings.ActiveDriverIndex = 7;
    ActiveSettings.Log = false;
    ActiveSettings.KeyFile = "/old/VLTRA.DSK";
    ActiveSettings.LastWorkPath = "/srv/data/*.txt";
    TOptionsDialog dialog(Store, QString::fromUtf8(VLTRA_BIN_DIR));
    dialog.show();

    // An index past the list shows the first driver, and OK stores 0.
    QCOMPARE(dialog.DriverSelectBox->currentIndex(), 0);
    // The job report switch rules the "log all" switch.
    QVERIFY(!dialog.LogAllSwitch->isEnabled());
    // A real mouse click on a switch that starts off, because Log was set to false above. One
    // click therefore turns it on.
    QTest::mouseClick(dialog.LogSwitch, Qt::LeftButton);
    QVERIFY(dialog.LogAllSwitch->isEnabled());
    QVERIFY(dialog.ApplyButton->isEnabled());
    // The rename method rules the mask boxes.
    dialog.RenameUserDefSwitch->click();
    // The two boxes and the info label are enabled and disabled together.
    QVERIFY(dialog.UserDefNameBox->isEnabled() && dialog.UserDefExtBox->isEnabled() && dialog.UserNumInfo->isEnabled());
    dialog.RenameRandomSwitch->click();
    QVERIFY(!dialog.UserDefNameBox->isEnabled() && !dialog.UserDefExtBox->isEnabled() &&
            !dialog.UserNumInfo->isEnabled());

    // An empty key file box keeps the key file; blanks around a path go.
    dialog.KeyFileBox->setText("   ");
    // StoreSettings writes only to the record it is given. s starts as a copy of the settings in
    // force, so it holds the old key file, and the three blanks, trimmed to nothing, must leave
    // that path in place.
    TSettings s = ActiveSettings;
    dialog.StoreSettings(s);
    QCOMPARE(s.KeyFile, std::string("/old/VLTRA.DSK"));
    QCOMPARE(s.ActiveDriverIndex, 0);
    // Leading blanks as well as the trailing blank and tab are cut off before the path is stored.
    dialog.KeyFileBox->setText("  /media/key/VLTRA.DSK \t");
    dialog.StoreSettings(s);
    QCOMPARE(s.KeyFile, std::string("/media/key/VLTRA.DSK"));

    // Browse starts in the folder of the browser's place and gives the chosen folder with a trailing "/".
    QString start, title;
    // Stands in for the folder chooser: it notes what it was called with and returns a path
    // without the trailing "/".
    TBrowseForFolder::ChooserOverride = [&](const QString &path, const QString &t) {
        start = path, title = t;
        return QString("/var/tmp");
    };
    // Apply is clicked first to disable the button, so that finding it enabled afterwards proves
    // that Browse did it.
    dialog.ApplyButton->click();
    dialog.BrowseButton->click();
    QCOMPARE(start, QString("/srv/data"));
    QCOMPARE(title, QString("Choose a new temporary path:"));
    QCOMPARE(dialog.TempPathBox->text(), QString("/var/tmp/"));
    QVERIFY(dialog.ApplyButton->isEnabled());

    // The font dialog enables Apply only when it is confirmed.
    dialog.ApplyButton->click();
    // Returning false is the cancelled font dialog. Apply was disabled just before, so it must
    // still be disabled afterwards.
    TOptionsDialog::FontOverride = [](QFont &, QColor &) { return false; };
    dialog.SelectBrowserFontButton->click();
    QVERIFY(!dialog.ApplyButton->isEnabled());
    // Returning true confirms the choice, which is handed back through the two reference
    // parameters.
    TOptionsDialog::FontOverride = [](QFont &font, QColor &color) {
        font = QFont("DejaVu Sans Mono", 11);
        font.setItalic(true);
        color = QColor(1, 2, 3);
        return true;
    };
    dialog.SelectBrowserFontButton->click();
    QVERIFY(dialog.ApplyButton->isEnabled());
    dialog.StoreSettings(s);
    QCOMPARE(s.FontName, std::string("DejaVu Sans Mono"));
    QCOMPARE(s.FontSize, 11);
    // Italic alone is stored as 2; desktopFontStandsForTheOldDefault shows bold alone as 1.
    QCOMPARE(s.FontStyle, 2);
    // Red is in the lowest byte and blue in the highest: QColor(1, 2, 3) gives 1 + 2 * 0x100 + 3 *
    // 0x10000 = 0x030201.
    QCOMPARE(s.FontColor, 0x030201);
    dialog.reject();

    // The browser menu opens the dialog on its browser sheet; the sheet stays chosen for the next showing.
    dialog.OptionsSheets->setCurrentWidget(dialog.BrowserSheet);
    dialog.show();
    QCOMPARE(dialog.OptionsSheets->currentWidget(), dialog.BrowserSheet);
    // Help: the dialog's topic and the focused control's.
    QList<int> help;
    // Collects the requested help topics in order, so that the button and the F1 key can be
    // checked together.
    dialog.OpenHelp = [&](int c) { help << c; };
    dialog.HelpButton->click();
    dialog.activateWindow();
    // The focus set below takes effect only in an active window, and F1 looks up the topic of the
    // focused control.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    dialog.ExcludeHiddenSwitch->setFocus();
    QTest::keyClick(&dialog, Qt::Key_F1);
    // 701 comes from the Help button, 730 from F1 on the switch that has the focus.
    QCOMPARE(help, (QList<int>{701, 730}));
    dialog.reject();
}

void TestOptionsDialog::renameMaskFilter() {
    // Each pair is a typed character and what it has to become. Separators, wildcards and control
    // characters turn into "_", while backspace passes unchanged so that it can still delete.
    // Blanks and accented letters are kept.
    const struct {
        char16_t in, out;
    } keys[] = {{u'a', u'a'},  {u'/', u'_'}, {u'\b', u'\b'}, {u'\x01', u'_'},    {u'\x1f', u'_'},   {u'"', u'_'},
                {u'*', u'_'},  {u'+', u'_'}, {u':', u'_'},   {u'<', u'_'},       {u'>', u'_'},      {u'?', u'_'},
                {u'\\', u'_'}, {u'|', u'_'}, {u' ', u' '},   {u'\xe9', u'\xe9'}, {u'\xff', u'\xff'}};
    for (const auto &k : keys)
        QCOMPARE(TOptionsDialog::FilterFilenameKey(QChar(k.in)), QChar(k.out));

    TDialogFixture fx(Store);
    // With random names on, the mask boxes would be disabled and take no keys. The empty masks
    // make the text below exactly what was typed.
    ActiveSettings.RandomRename = false;
    ActiveSettings.RenameFileName = "";
    ActiveSettings.RenameFileExt = "";
    TOptionsDialog dialog(Store, QString::fromUtf8(VLTRA_BIN_DIR));
    dialog.show();
    QTest::keyClicks(dialog.UserDefNameBox, "a:b\\c/d*e");
    // Nine keys give nine characters: the filter replaces ":", "\", "/" and "*" one for one and
    // drops none.
    QCOMPARE(dialog.UserDefNameBox->text(), QString("a_b_c_d_e"));
    QTest::keyClick(dialog.UserDefNameBox, Qt::Key_Backspace);
    QCOMPARE(dialog.UserDefNameBox->text(), QString("a_b_c_d_"));
    // Twenty keys are typed and sixteen characters remain, each of them replaced by the filter.
    QTest::keyClicks(dialog.UserDefExtBox, QString(20, QChar('?')));
    QCOMPARE(dialog.UserDefExtBox->text(), QString(16, QChar('_'))); // at most 16 characters
    QVERIFY(dialog.ApplyButton->isEnabled());
    // Pasted text is filtered as typed keys are.
    dialog.UserDefNameBox->clear();
    QGuiApplication::clipboard()->setText("x/y:z");
    dialog.UserDefNameBox->paste();
    QCOMPARE(dialog.UserDefNameBox->text(), QString("x_y_z"));
    dialog.reject();

    // A stored mask that names no file is refused by OK and Apply with a message, the dialog staying open; with
    // random names chosen it is not in use and stays as it is.
    const struct {
        // These masks are put into the settings directly, past the filter of the boxes. The
        // extension with a null character is built with its length, 3, since the literal alone
        // would end after the "D".
        std::string name, ext;
        bool random, refused;
    } stored[] = {{"dir/FILE", "DAT", false, true},
                  {"FILE", std::string("D\0T", 3), false, true},
                  {"dir/FILE", "DAT", true, false},
                  {"FILE", "DAT", false, false}};
    for (const auto &c : stored) {
        // Set while the dialog is closed; the show() below loads the case into the controls.
        ActiveSettings.RandomRename = c.random;
        ActiveSettings.RenameFileName = c.name;
        ActiveSettings.RenameFileExt = c.ext;
        StoredSettings = ActiveSettings;
        fx.Sink.Messages.clear();
        // Starts on another sheet, so that the wipe sheet being in front later can only come from
        // the refusal.
        dialog.OptionsSheets->setCurrentWidget(dialog.DriverSheet);
        dialog.show();
        // Nothing was changed in this showing and a disabled button ignores click(), so Apply is
        // enabled by hand.
        dialog.ApplyButton->setEnabled(true);
        dialog.ApplyButton->click();
        dialog.OKButton->click();
        QCOMPARE(dialog.isVisible(), c.refused);
        // A refused mask is reported once by Apply and once by OK. An accepted one gives no
        // message, and OK closes the dialog.
        QCOMPARE(fx.Sink.Messages.size(), c.refused ? 2 : 0);
        if (c.refused) {
            QCOMPARE(fx.Sink.Messages[0].Text, Q(RenameMaskProblem(c.name, c.ext)));
            QCOMPARE(fx.Sink.Messages[0].Icon, TMessageIcon::Error);
            QCOMPARE(dialog.OptionsSheets->currentWidget(), dialog.WipeSheet);
        }
        // Holds in all four cases: a refusal stores nothing, and an accepted mask is stored as it
        // was, "dir/FILE" with random names included.
        QCOMPARE(ActiveSettings.RenameFileName, c.name);
        // Closes the dialog that a refusal left open, so that the next case starts from a fresh
        // show().
        dialog.reject();
    }
}

// The defaults' "MS Sans Serif, 8" is the old system's font: the sheet shows the desktop's font by name and keeps
// the default stored, so that the browser follows the desktop. Another style of it still does; another font is the
// user's choice.
void TestOptionsDialog::desktopFontStandsForTheOldDefault() {
    TDialogFixture fx(Store);
    const QFont desktop = QApplication::font();
    // pointSize() is -1 for a font whose size is given in pixels; QFontInfo then tells the size in
    // points.
    const int points = desktop.pointSize() > 0 ? desktop.pointSize() : QFontInfo(desktop).pointSize();
    TOptionsDialog dialog(Store, QString::fromUtf8(VLTRA_BIN_DIR));
    dialog.show();
    QCOMPARE(dialog.FontSample->text(), QString("%1, %2 (the desktop's font)").arg(desktop.family()).arg(points));
    QCOMPARE(dialog.FontSample->font().family(), desktop.family());
    // What the font dialog returns, then what has to be stored. The desktop's own font in bold
    // keeps the default name and size and changes only the style to 1; the other font is stored as
    // chosen.
    const struct {
        QString family;
        int size;
        bool bold;
        std::string storedName;
        int storedSize, storedStyle;
    } choices[] = {{desktop.family(), points, true, DefaultFontName, DefaultFontSize, 1},
                   {"DejaVu Serif", 14, false, "DejaVu Serif", 14, 0}};
    for (const auto &c : choices) {
        TOptionsDialog::FontOverride = [&](QFont &font, QColor &) {
            font = QFont(c.family, c.size);
            font.setBold(c.bold);
            return true;
        };
        dialog.SelectBrowserFontButton->click();
        // Fresh defaults for each choice, so that nothing stored by the choice before it can
        // satisfy the checks.
        TSettings s = Defaults();
        dialog.StoreSettings(s);
        QCOMPARE(s.FontName, c.storedName);
        QCOMPARE(s.FontSize, c.storedSize);
        QCOMPARE(s.FontStyle, c.storedStyle);
    }
    // The last choice is still shown, now without the note about the desktop's font.
    QCOMPARE(dialog.FontSample->text(), QString("DejaVu Serif, 14"));
    dialog.reject();
}

void TestOptionsDialog::driverSheet() {
    TDialogFixture fx(Store);
    const QString dir = SETTINGS_FAKE_DRIVER_DIR;
    ListDrivers(ActiveSettings, {{"good.zph", "Fake Cipher"}});
    TOptionsDialog dialog(Store, QString::fromUtf8(VLTRA_BIN_DIR));
    dialog.show();
    // The override refers to these, so each step only sets chosen to decide which file the next
    // click on Add returns.
    QString chosen, startedIn;
    int fileDialogs = 0;
    TOptionsDialog::DriverFileOverride = [&](const QString &folder) {
        ++fileDialogs;
        startedIn = folder;
        return chosen;
    };

    // Another folder: listed with its full path; the program folder's file by its bare name.
    chosen = QString::fromUtf8(VLTRA_BIN_DIR) + "/kestrel.zph";
    dialog.AddDriverButton->click();
    QCOMPARE(startedIn, dir);
    // DialogCopy is the dialog's own working list. Adding and removing change it alone; the
    // store's records get the list with OK or Apply.
    QCOMPARE(dialog.DialogCopy().NumOfDrivers, 2);
    QCOMPARE(dialog.DialogCopy().Driver[1], chosen.toStdString());
    // An added driver is selected at once, which the later test of badtest.zph relies on.
    QCOMPARE(dialog.DriverSelectBox->currentIndex(), 1);
    QVERIFY(dialog.ApplyButton->isEnabled());
    // kestrel is marked in the list as the weak driver it is (its title stays as the driver reports it), and its
    // warning is the entry's tooltip.
    QCOMPARE(dialog.DialogCopy().DriverTitle[1], std::string("triple-DES/CBC Extended ZEPH Driver 2.1"));
    QCOMPARE(dialog.DriverSelectBox->itemText(1),
             QString("triple-DES/CBC Extended ZEPH Driver 2.1 (weak: about 21 bits of key, for old files only)"));
    QCOMPARE(dialog.DriverSelectBox->itemData(1, Qt::ToolTipRole).toString(), Q(WeakDriverWarning("kestrel.zph")));
    chosen = dir + "other.zph";
    dialog.AddDriverButton->click();
    QCOMPARE(dialog.DialogCopy().Driver[2], std::string("other.zph"));
    QCOMPARE(dialog.DriverSelectBox->itemText(2), QString("Other Cipher"));

    // Not a driver; an equal title asked about (No: not added; Yes: listed twice).
    WriteFile(dir + "notadriver.zph", "text");
    chosen = dir + "notadriver.zph";
    dialog.AddDriverButton->click();
    QCOMPARE(fx.Sink.Messages.last().Text, "\"" + chosen + "\" is not a valid ZEPH driver!");
    QFile::remove(chosen);
    chosen = dir + "good.zph";
    // good.zph has been in the list from the start, so its title is found again and the question
    // comes up. The list holds three drivers now: a No keeps it at three, a Yes makes it four.
    fx.Sink.AnswerYes = false;
    dialog.AddDriverButton->click();
    QCOMPARE(fx.Sink.Questions.last().Text,
             QString("A driver with the equal title is already in the list.\r\nAdd the new driver anyway?"));
    QCOMPARE(dialog.DialogCopy().NumOfDrivers, 3);
    fx.Sink.AnswerYes = true;
    dialog.AddDriverButton->click();
    QCOMPARE(dialog.DialogCopy().NumOfDrivers, 4);
    QCOMPARE(dialog.DriverSelectBox->count(), 4);
    // Cancelling the file dialog adds nothing.
    chosen.clear();
    dialog.AddDriverButton->click();
    QCOMPARE(dialog.DialogCopy().NumOfDrivers, 4);

    // Test Driver on the real Triple-DES driver shows its details; Test All reports only the failures.
    dialog.DriverSelectBox->setCurrentIndex(1);
    dialog.TestDriverButton->click();
    const TShownMessage test = fx.Sink.Messages.last();
    QCOMPARE(test.Caption, QString("Test Driver"));
    QCOMPARE(test.Icon, TMessageIcon::None);
    QVERIFY2(test.Text.contains(") : selftest succeeded\r\n\r\nDriver Details:\r\n\r\n"), qPrintable(test.Text));
    // Triple-DES works on 64-bit blocks, that is 8 bytes.
    QVERIFY(test.Text.contains("Block Size: 8 bytes"));
    dialog.TestAllDriversButton->click();
    QCOMPARE(fx.Sink.Messages.last().Text, QString("All drivers passed the selftest successfully."));
    // The fifth entry, and the selected one after Add, so Test Driver runs on it without a further
    // choice.
    chosen = dir + "badtest.zph";
    dialog.AddDriverButton->click();
    dialog.TestDriverButton->click();
    QCOMPARE(fx.Sink.Messages.last().Icon, TMessageIcon::Warning);
    QVERIFY(fx.Sink.Messages.last().Text.endsWith(") : selftest failed"));
    dialog.TestAllDriversButton->click();
    QCOMPARE(fx.Sink.Messages.last().Caption, QString("Test finished"));
    // The number counts the failures and not the list positions: badtest.zph is the last of five
    // entries and is still reported as 1.
    QVERIFY(fx.Sink.Messages.last().Text.contains("\r\n1. \"Broken Cipher\" (badtest.zph) : selftest failed\r\n"));

    // Remove selects the first driver; an empty list disables Remove and both tests.
    dialog.DriverSelectBox->setCurrentIndex(2);
    dialog.RemoveDriverButton->click();
    QCOMPARE(dialog.DialogCopy().NumOfDrivers, 4);
    QCOMPARE(dialog.DialogCopy().Driver[2], std::string("good.zph")); // the later ones moved up
    QCOMPARE(dialog.DriverSelectBox->currentIndex(), 0);
    // Works because each removal selects the first driver again, so there is a selected entry to
    // remove until the list is empty.
    while (dialog.DriverSelectBox->count() > 0)
        dialog.RemoveDriverButton->click();
    QCOMPARE(dialog.DialogCopy().NumOfDrivers, 0);
    QVERIFY(!dialog.RemoveDriverButton->isEnabled() && !dialog.TestDriverButton->isEnabled() &&
            !dialog.TestAllDriversButton->isEnabled());
    TSettings s = ActiveSettings;
    dialog.StoreSettings(s);
    // With no driver left there is no index to store, not even 0, so -1 stands for none.
    QCOMPARE(s.ActiveDriverIndex, -1);
    QCOMPARE(s.NumOfDrivers, 0);

    // OK makes an added driver usable now; it is in the stored settings only after Apply.
    chosen = dir + "other.zph";
    dialog.AddDriverButton->click();
    QVERIFY(dialog.RemoveDriverButton->isEnabled());
    dialog.OKButton->click();
    // The list was empty, so the added driver is the only one; its index is 0 and it is the active
    // driver at once.
    QCOMPARE(ActiveSettings.NumOfDrivers, 1);
    QCOMPARE(ActiveDriverFile(ActiveSettings), std::string("other.zph"));
    QCOMPARE(StoredSettings.NumOfDrivers, Defaults().NumOfDrivers);
    QCOMPARE(StoredSettings.Driver[0], Defaults().Driver[0]);

    // A full list refuses before the file dialog opens.
    for (int i = 0; i < MaxDrivers; ++i) {
        ActiveSettings.Driver[size_t(i)] = "good.zph";
        ActiveSettings.DriverTitle[size_t(i)] = "Fake Cipher";
    }
    ActiveSettings.NumOfDrivers = MaxDrivers;
    dialog.show();
    // The earlier clicks on Add were counted too. From 0, any file dialog opened by the next click
    // would show.
    fileDialogs = 0;
    dialog.AddDriverButton->click();
    QCOMPARE(fileDialogs, 0);
    QCOMPARE(fx.Sink.Messages.last().Text,
             QString("The list is full! Not more than 128 drivers can be in the list at the same time."));
    dialog.reject();
}

void TestOptionsDialog::untrustedDriverIsRefusedWithItsReason() {
    TDialogFixture fx(Store);
    QTemporaryDir open;
    // The driver is a copy of one that the other tests load without complaint, so the folder's
    // mode is the only reason left to refuse it.
    QVERIFY(QFile::copy(QString(SETTINGS_FAKE_DRIVER_DIR) + "good.zph", open.path() + "/good.zph"));
    // Mode 0777 lets every user write to the folder, and so exchange the file in it.
    QVERIFY(chmod(open.path().toUtf8().constData(), 0777) == 0);
    ListDrivers(ActiveSettings, {});
    TOptionsDialog dialog(Store, QString::fromUtf8(VLTRA_BIN_DIR));
    dialog.show();
    TOptionsDialog::DriverFileOverride = [&](const QString &) { return open.path() + "/good.zph"; };
    dialog.AddDriverButton->click();
    QCOMPARE(dialog.DialogCopy().NumOfDrivers, 0);
    QCOMPARE(fx.Sink.Messages.size(), 1);
    // The message has to name the folder, since it is the folder and not the driver file that
    // causes the refusal.
    QVERIFY2(fx.Sink.Messages[0].Text.contains(open.path() + " is writable by everyone"),
             qPrintable(fx.Sink.Messages[0].Text));
    dialog.reject();
}

void TestOptionsDialog::seedingWindowCountsKeyPresses() {
    TMakeRndForm form;
    QCOMPARE(form.windowTitle(), QString("Random Number Generation"));
    QVERIFY(!(form.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint)));
    // Equal smallest and largest sizes mean the window cannot be resized.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    // Noted inside the handler while the window is up and compared after Collect has returned.
    QStringList labels;
    bool closedEarly = false;
    bool collected = false;
    WhileModal(
        [&](QWidget *w) {
            QCOMPARE(w, static_cast<QWidget *>(&form));
            labels << form.ReceivedInfo->text();
            // Escape, Enter and Tab are keys like any other: swallowed and counted.
            QTest::keyClick(&form, Qt::Key_Escape);
            QTest::keyClick(&form, Qt::Key_Return);
            QTest::keyClick(&form, Qt::Key_Tab);
            // An event with a native key code, 0x1234. That code is what has to end up in the
            // buffer, in place of Qt's own code for B.
            QKeyEvent native(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, 56, 0x1234, 0, QString("b"));
            QApplication::sendEvent(&form, &native);
            // An automatic repeat without a native code: it counts as a further key press, and
            // Qt's code 0x42 is stored for it.
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_B, Qt::NoModifier, QString("b"), true);
            QApplication::sendEvent(&form, &repeat);
            // Five keys came before: Escape, Return, Tab, the native one and the repeat. With
            // these 122 the count is 127, one short of the end.
            PressKeys(&form, 122);
            labels << form.ReceivedInfo->text();
            closedEarly = !form.isVisible();
            QCOMPARE(form.Proggy->value(), 127);
            // The 128th key, which closes the window and lets Collect return true.
            QTest::keyClick(&form, Qt::Key_A);
        },
        [&] { collected = form.Collect(); });
    QVERIFY(collected);
    QVERIFY(!closedEarly);
    QCOMPARE(labels, (QStringList{"0 of 128 characters received", "127 of 128 characters received"}));
    QCOMPARE(form.ReceivedInfo->text(), QString("128 of 128 characters received"));
    // Each key takes two bytes: 128 * 2 = 256.
    QCOMPARE(KeyStrokeBuffer.ByteCount, 256u);
    QCOMPARE(KeyStrokeBuffer.KeyCount, 128u);
    const uint8_t *b = KeyStrokeBuffer.Data;
    // Qt's codes cut to 16 bits (Escape 0x01000000, Return 0x01000004, Tab 0x01000001), the native code, the repeat.
    const uint8_t head[] = {0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x34, 0x12, 0x42, 0x00, 0x41, 0x00};
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(b), sizeof head),
             QByteArray(reinterpret_cast<const char *>(head), sizeof head));
    // The last key is at 127 * 2 = 254: the A that ended the collecting.
    QCOMPARE(int(b[254]), 0x41);
    QCOMPARE(int(b[255]), 0x00);
}

void TestOptionsDialog::keyDiskFromTheMiscellaneousSheet() {
    TDialogFixture fx(Store);
    QTemporaryDir dir;
    // The key disk is written to the path in force, so it points into a folder that goes away with
    // the test.
    ActiveSettings.KeyFile = (dir.path() + "/VLTRA.DSK").toStdString();
    TOptionsDialog dialog(Store, QString::fromUtf8(VLTRA_BIN_DIR));
    TMakeRndForm form;
    // The dialog is given the seeding window to use, which lets the handler below recognise it and
    // press keys in it.
    dialog.SetMakeRndForm(&form);
    dialog.show();
    // Typed into the box but never applied. The file has to be created at the path in force, and
    // the last check makes sure that none appears here.
    dialog.KeyFileBox->setText(dir.path() + "/typed-but-not-confirmed.dsk");
    int seedings = 0;
    WhileModal(
        [&](QWidget *w) {
            // Any other modal window is left alone; only the seeding window is counted and fed.
            if (w != &form) return;
            ++seedings;
            // Exactly the 128 keys the window asks for, after which it closes by itself and the
            // creation goes on.
            PressKeys(&form, 128, Qt::Key_Z);
        },
        [&] { dialog.CreateKeyDiskButton->click(); });
    QCOMPARE(seedings, 1);
    QCOMPARE(fx.Sink.Questions.size(), 1);
    QCOMPARE(fx.Sink.Questions[0].Caption, QString("Create Keydisk"));
    QCOMPARE(fx.Sink.Messages.last().Caption, QString("File created"));
    const QString made = QString::fromStdString(ActiveSettings.KeyFile);
    QCOMPARE(QFileInfo(made).size(), qint64(2048));
    // Masked with the read rights of group and others, the result must be empty: only the owner
    // may read the key file.
    QCOMPARE(QFileInfo(made).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFileDevice::Permissions());
    QVERIFY(!QFile::exists(dir.path() + "/typed-but-not-confirmed.dsk"));
    dialog.reject();
}

void TestOptionsDialog::passwordListAndFileTypeButtons() {
    TDialogFixture fx(Store);
    // The password list is set in the stored record, and the button clears it there directly,
    // without waiting for OK or Apply.
    StoredSettings.NumOfPasswords = 1;
    StoredSettings.PasswordCheck[0] = "0123456789ABCDEF";
    TOptionsDialog dialog(Store, QString::fromUtf8(VLTRA_BIN_DIR));
    dialog.show();
    QVERIFY(dialog.ClearPasswordListButton->isEnabled());
    // The first click is answered with No and must leave the entry; the second, answered with Yes,
    // empties both the count and the slot.
    fx.Sink.AnswerYes = false;
    dialog.ClearPasswordListButton->click();
    QCOMPARE(StoredSettings.NumOfPasswords, 1);
    fx.Sink.AnswerYes = true;
    dialog.ClearPasswordListButton->click();
    QCOMPARE(fx.Sink.Questions.last().Text, QString("Really clear all entries for the Auto Confirmation?"));
    QCOMPARE(StoredSettings.NumOfPasswords, 0);
    QCOMPARE(StoredSettings.PasswordCheck[0], std::string());
    QVERIFY(!dialog.ClearPasswordListButton->isEnabled());
    dialog.CancelButton->click(); // a cleared list stays cleared
    QCOMPARE(StoredSettings.NumOfPasswords, 0);
    dialog.show();
    QVERIFY(!dialog.ClearPasswordListButton->isEnabled());

    QTemporaryDir home;
    // The desktop entry goes below XDG_DATA_HOME. Both folders are moved into a temporary one
    // before Install is clicked, so that the associations of the user running the tests stay as
    // they are.
    qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    fx.Sink.Questions.clear();
    dialog.InstallButton->click();
    QCOMPARE(fx.Sink.Questions.last().Text,
             "Do you want to associate files with the extensions \".vta\" and \".vtj\"\r\nto this program (" +
                 QString::fromUtf8(VLTRA_BIN_DIR) + "/vltra) ?");
    QCOMPARE(fx.Sink.Messages.last().Text,
             QString("Please restart the program to see the correct icons and file descriptions."));
    QCOMPARE(fx.Sink.Messages.last().Caption, QString("Registry modified"));
    QVERIFY(QFile::exists(home.path() + "/data/applications/vltra.desktop"));
    // Answering No has to leave the desktop entry in place; only the second click, answered with
    // Yes, removes it.
    fx.Sink.AnswerYes = false;
    dialog.UninstallButton->click();
    QCOMPARE(fx.Sink.Questions.last().Text,
             QString("Do you want to remove the associations for \".vta\" and \".vtj\" extensions?"));
    QVERIFY(QFile::exists(home.path() + "/data/applications/vltra.desktop"));
    fx.Sink.AnswerYes = true;
    dialog.UninstallButton->click();
    QVERIFY(!QFile::exists(home.path() + "/data/applications/vltra.desktop"));
    QCOMPARE(fx.Sink.Messages.last().Caption, QString("Registry modified"));

    // Without the window program beside it nothing is associated, and the message says why.
    TOptionsDialog elsewhere(Store, home.path());
    // This dialog was given the temporary folder as the program folder, and no vltra lies in it.
    // The sink still answers Yes, so the refusal cannot come from the question.
    elsewhere.show();
    elsewhere.InstallButton->click();
    QCOMPARE(fx.Sink.Messages.last().Caption, QString("Error"));
    QVERIFY(fx.Sink.Messages.last().Text.contains(home.path() + "/vltra is not there"));
    // The entry was removed above, so if it existed here this Install would have made it.
    QVERIFY(!QFile::exists(home.path() + "/data/applications/vltra.desktop"));
    elsewhere.reject();
    dialog.reject();
    // The temporary folder is deleted at the end of this test, so the variables must not go on
    // pointing into it.
    qunsetenv("XDG_DATA_HOME");
    qunsetenv("XDG_CONFIG_HOME");
}

QTEST_MAIN(TestOptionsDialog)
#include "tst_optionsdialog.moc"
