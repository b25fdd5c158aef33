// The operation dialog, the job and view dialog and the confirmation dialog, driven key by key.
#include "ui/uitestutil.h"

#include "keys/autoconfirm.h"
#include "gui/keys/capslock.h"
#include "gui/keys/gotojobdialog.h"
#include "gui/keys/gotoworkdialog.h"
#include "gui/keys/passwconfirmdialog.h"
#include "ui/smalldialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <optional>

namespace {
// Copies by length, not up to a terminator, so a password holding a zero byte keeps it: the "zero
// byte" row below expects an array of one byte.
QByteArray Bytes(const TSecureBytes &b) {
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
}

// Takes the list out of the record, adds the password and writes the list back; without the last
// step the addition would end with the local copy. Tests call it before a dialog is shown, to play
// a password remembered from earlier.
void Remember(TSettings &stored, const char *password) {
    THashList list;
    list.GetHashList(stored);
    list.AddPasswordToList(TSecureBytes(std::string_view(password)));
    list.SetHashList(stored);
}
} // namespace

// Qt Test runs init before and cleanup after each test function, and once more for each data row,
// so settings, sink and helper dialogs start fresh every time. Dialogs are driven by clicks and
// key events, and results are read from three places: the widgets, the two settings records, and
// Sink, which collects messages and questions instead of showing them.
class TestPasswordDialogs : public QObject {
    Q_OBJECT

    // The windows' settings; its two records under their own names.
    TSettingsStore Store;
    // References into Store, not copies: the dialogs are given Store, so what a test writes here
    // is what they load, and what they save can be read here.
    TSettings &ActiveSettings = Store.ActiveSettings;
    TSettings &StoredSettings = Store.StoredSettings;
    TRecordingSink Sink;
    // One folder for the whole run, as init does not renew it. A test that needs a name to be
    // absent has to use a name of its own or remove the file first.
    QTemporaryDir Dir;
    // The dialogs under test get Confirm and Dest as raw pointers, so both must outlive them. They
    // do, because tests keep their dialogs in local variables that are gone before cleanup runs.
    std::unique_ptr<TPasswConfirmDialog> Confirm;
    std::unique_ptr<TCopyMoveDestForm> Dest;
    // Set by the callback of AnswerConfirmation and nowhere else, so it tells that an armed answer
    // was used. A test with two runs of a dialog has to reset it between them.
    bool ConfirmSeen = false;

    std::unique_ptr<TGotoWorkDialog> NewWorkDialog() {
        auto d = std::make_unique<TGotoWorkDialog>(Store, Confirm.get());
        d->SetDestForm(Dest.get());
        return d;
    }
    // Answers the next confirmation: types text and presses OK, or Cancel when text is empty.
    void AnswerConfirmation(std::optional<QString> text) {
        // The answer must be armed before the click or key that opens the confirmation, since that
        // call does not return until the confirmation is closed. The zero timer fires from the
        // event loop running meanwhile.
        QTimer::singleShot(0, this, [this, text] {
            // A failed check in here leaves the callback only, not the test function; the failure
            // is recorded and the test goes on.
            QVERIFY(Confirm->isVisible());
            ConfirmSeen = true;
            // Cancel stands for no value at all. An empty string would type nothing and still
            // press OK.
            if (!text) {
                Confirm->CancelButton->click();
                return;
            }
            QTest::keyClicks(Confirm->InputBox, *text);
            Confirm->OKButton->click();
        });
    }

private slots:
    void init() {
        ActiveSettings = TSettings{};
        StoredSettings = TSettings{};
        Sink = TRecordingSink{};
        // Installed before the dialogs are built, so no message of theirs can open a real box and
        // wait for a user.
        SetMessageSink(&Sink);
        Confirm = std::make_unique<TPasswConfirmDialog>();
        Dest = std::make_unique<TCopyMoveDestForm>(Store);
        ConfirmSeen = false;
        // Null means no override. The caps-lock test sets one, and it must not reach the next
        // test.
        CapsLockOverride = nullptr;
    }
    void cleanup() {
        Dest.reset();
        Confirm.reset();
        // The sink is installed through a free function, not per dialog, so it is taken out again
        // once the helper dialogs are gone.
        SetMessageSink(nullptr);
        CapsLockOverride = nullptr;
    }

    void couplingRules_data();
    void couplingRules();
    void targetPathCheckedBeforeRecognisedPassword();
    void cancelKeepsSettingsButNotSwitches();
    void applyReachesStoredSettings();
    void browseThroughTheDestinationDialog();
    void typedPasswords_data();
    void typedPasswords();
    void maskAndLimits();
    void rememberedPasswordIsRecognisedButNeverCut();
    void keyDisk_data();
    void keyDisk();
    void capsLockWarning();
    void jobDialogStoresItsSwitchesAndPosition();
};

// Each digit of the last column is one control, 1 for enabled. In "11011" a target path is used
// and the sources are kept: target box and remove-source are on, wipe is off because nothing is
// removed, compress and auto-confirm are on. In "00111", without a target path, wipe is on
// whatever remove-source holds.
void TestPasswordDialogs::couplingRules_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("target");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<bool>("keydisk");
    // Expected enabled states: target box (= Browse), remove-source, wipe, compress (= stealth names), auto-confirm.
    QTest::addColumn<QString>("enabled");
    QTest::newRow("encrypt") << 0 << false << false << false << "00111";
    QTest::newRow("encrypt, target, keep sources") << 0 << true << false << false << "11011";
    QTest::newRow("encrypt, target, remove sources") << 0 << true << true << false << "11111";
    // Auto-confirm is off here because a key disk leaves no typed password to recognise.
    QTest::newRow("encrypt, key disk") << 0 << false << true << true << "00110";
    QTest::newRow("decrypt") << 1 << false << true << false << "00001";
    QTest::newRow("decrypt, target, remove sources") << 1 << true << true << true << "11000";
}

// Checks the enabled states twice: as loaded from the settings, against the table, and after
// clicks, against the inverse of the loaded switch.
void TestPasswordDialogs::couplingRules() {
    QFETCH(int, mode);
    QFETCH(bool, target);
    QFETCH(bool, remove);
    QFETCH(bool, keydisk);
    QFETCH(QString, enabled);
    // Stored values that a disabled switch must not bring back to life.
    ActiveSettings.WipeOriginalData = ActiveSettings.CompressData = ActiveSettings.Rename = true;
    ActiveSettings.UseTargetPath = target;
    ActiveSettings.RemoveSourceFiles = remove;
    ActiveSettings.UseKeydisk = keydisk;
    auto d = NewWorkDialog();
    d->SetWorkMode(mode);
    d->show();
    const QString shown = QString("%1%2%3%4%5")
                              .arg(int(d->TargetPathInputBox->isEnabled()))
                              .arg(int(d->RemoveSourceFilesSwitch->isEnabled()))
                              .arg(int(d->WipeOriginalFilesSwitch->isEnabled()))
                              .arg(int(d->CompressDataSwitch->isEnabled()))
                              .arg(int(d->AutoConfirmSwitch->isEnabled()));
    QCOMPARE(shown, enabled);
    // Browse and the rename switch have no digit of their own in the table; they must follow the
    // target box and the compress switch.
    QCOMPARE(d->BrowseButton->isEnabled(), d->TargetPathInputBox->isEnabled());
    QCOMPARE(d->RenameSwitch->isEnabled(), d->CompressDataSwitch->isEnabled());
    QCOMPARE(d->PasswordInputBox->isEnabled(), !keydisk);
    QCOMPARE(d->windowTitle(), mode == 0 ? QString("Encrypt") : QString("Decrypt"));
    QCOMPARE(d->ReStorePathNamesSwitch->text(),
             mode == 0 ? QString("&Store Pathnames") : QString("Re&store Pathnames"));
    // Loading the settings into the switches must not count as a change by the user.
    QVERIFY(!d->ApplyButton->isEnabled());

    // The rules follow every click, and every click enables Apply.
    d->TargetPathSwitch->click();
    // The click inverts the loaded value, so a row with a target path now expects both controls
    // off, and a row without one expects both on, in either mode.
    QCOMPARE(d->TargetPathInputBox->isEnabled(), !target);
    QCOMPARE(d->RemoveSourceFilesSwitch->isEnabled(), !target);
    QVERIFY(d->ApplyButton->isEnabled());
    d->UseKeydiskSwitch->click();
    // keydisk is the value before the click. Where it was true the key disk is now off and the
    // password switches come back to life; where it was false they go dead.
    QCOMPARE(d->AutoConfirmSwitch->isEnabled(), keydisk);
    QCOMPARE(d->ShowPasswordSwitch->isEnabled(), keydisk);
    d->reject();
}

// The path is checked before the password is accepted, and a remembered password is no way around
// that. Three attempts with the same password differ in the path and in the answer to the question
// whether to create the folder.
void TestPasswordDialogs::targetPathCheckedBeforeRecognisedPassword() {
    Remember(StoredSettings, "secret");
    ActiveSettings.UseTargetPath = true;
    // Blanks alone count as no path.
    ActiveSettings.LastTargetPath = "   ";
    auto d = NewWorkDialog();
    d->SetWorkMode(0);
    d->show();
    QTest::keyClicks(d->PasswordInputBox, "secret");
    QTest::keyClick(d->PasswordInputBox, Qt::Key_Return);
    QVERIFY(d->isVisible());
    // Exactly one message: the refused path ends the attempt, and no complaint about the password
    // follows.
    QCOMPARE(Sink.Texts(), QStringList{"Please enter a target path."});
    QCOMPARE(Sink.Messages[0].Caption, QString("Error"));

    // A missing folder that the user declines to create keeps the dialog open too.
    Sink.AnswerYes = false;
    d->TargetPathInputBox->setText(Dir.path() + "/missing");
    // Emptied and typed again for each attempt, so the test does not depend on what a refused
    // attempt leaves in the box.
    d->PasswordInputBox->clear();
    QTest::keyClicks(d->PasswordInputBox, "secret");
    QTest::keyClick(d->PasswordInputBox, Qt::Key_Return);
    QVERIFY(d->isVisible());
    QCOMPARE(Sink.Questions.size(), 1);
    QVERIFY(!QFileInfo::exists(Dir.path() + "/missing"));

    // The path stays the same and only the answer changes, so the folder that now appears is due
    // to the Yes.
    Sink.AnswerYes = true;
    d->PasswordInputBox->clear();
    QTest::keyClicks(d->PasswordInputBox, "secret");
    QTest::keyClick(d->PasswordInputBox, Qt::Key_Return);
    QVERIFY(!d->isVisible());
    QVERIFY(QFileInfo(Dir.path() + "/missing").isDir());
    QCOMPARE(Bytes(d->GetPassword()), QByteArray("secret"));
    // The path typed into the box reaches the active settings once the dialog is accepted.
    QCOMPARE(Q(ActiveSettings.LastTargetPath), Dir.path() + "/missing");
    QVERIFY(!ConfirmSeen);
    QVERIFY(d->PasswordInputBox->text().isEmpty()); // emptied on closing
}

// Cancel writes no switch to the settings, but the dialog object keeps its switches as clicked and
// shows them so the next time.
void TestPasswordDialogs::cancelKeepsSettingsButNotSwitches() {
    ActiveSettings.WipeOriginalData = true;
    ActiveSettings.CompressData = false;
    auto d = NewWorkDialog();
    d->SetWorkMode(0);
    d->show();
    d->WipeOriginalFilesSwitch->click();
    d->CompressDataSwitch->click();
    QTest::keyClicks(d->PasswordInputBox, "typed");
    d->CancelButton->click();
    QVERIFY(!d->isVisible());
    QVERIFY(d->GetPassword().empty());
    QVERIFY(ActiveSettings.WipeOriginalData);
    QVERIFY(!ActiveSettings.CompressData);
    QVERIFY(d->PasswordInputBox->text().isEmpty());

    d->show();
    // ActiveSettings still says wipe, yet the switch is off: a second showing does not load the
    // switches again.
    QVERIFY(!d->WipeOriginalFilesSwitch->isChecked());
    QVERIFY(d->CompressDataSwitch->isChecked());

    // OK stores them for the run only.
    TSettings storedBefore = StoredSettings;
    // The box receives \41, the hex escape for the byte 0x41, which is "A". Typing a plain A
    // confirms it, because the bytes are compared and not the text.
    QTest::keyClicks(d->PasswordInputBox, "\\41");
    AnswerConfirmation(QString("A"));
    d->OKButton->click();
    QVERIFY(ConfirmSeen);
    QVERIFY(!d->isVisible());
    QCOMPARE(Bytes(d->GetPassword()), QByteArray("A"));
    QVERIFY(!ActiveSettings.WipeOriginalData && ActiveSettings.CompressData);
    QVERIFY(StoredSettings.WipeOriginalData == storedBefore.WipeOriginalData &&
            StoredSettings.CompressData == storedBefore.CompressData);
}

void TestPasswordDialogs::applyReachesStoredSettings() {
    // One switch serves both fields, depending on the mode. With both off at the start, the check
    // after Apply shows which of them the click reached.
    ActiveSettings.RestorePathNames = false;
    ActiveSettings.StorePathNames = false;
    auto d = NewWorkDialog();
    d->SetWorkMode(1);
    d->show();
    d->ReStorePathNamesSwitch->click();
    d->TargetPathSwitch->click();
    d->TargetPathInputBox->clear();
    QTest::keyClicks(d->TargetPathInputBox, "/x");
    d->ApplyButton->click();
    QVERIFY(!d->ApplyButton->isEnabled());
    // Apply writes both records, unlike OK, which leaves the stored one as it was.
    for (const TSettings *s : {&StoredSettings, &ActiveSettings}) {
        QVERIFY(s->RestorePathNames);
        QVERIFY(!s->StorePathNames); // decrypt mode leaves the encrypt field alone
        QVERIFY(s->UseTargetPath);
        QCOMPARE(Q(s->LastTargetPath), QString("/x"));
    }
    // Any edit after Apply enables it again. The box now holds "/xy", and Cancel drops the added
    // letter: the stored path stays "/x".
    QTest::keyClick(d->TargetPathInputBox, 'y');
    QVERIFY(d->ApplyButton->isEnabled());
    d->CancelButton->click();
    QCOMPARE(Q(StoredSettings.LastTargetPath), QString("/x"));
    // The window position is saved on closing, even by Cancel.
    QCOMPARE(StoredSettings.GotoWorkDialogLastLeft, d->x());
}

void TestPasswordDialogs::browseThroughTheDestinationDialog() {
    ActiveSettings.UseTargetPath = true;
    auto d = NewWorkDialog();
    d->SetWorkMode(1);
    d->show();
    // The cancelled pass comes first, while the box still holds the path loaded from the settings;
    // after the other pass it would hold the chosen folder.
    for (bool choose : {false, true}) {
        // Armed before the click on Browse, which returns only after the destination dialog is
        // closed. With Dest as the context, the callback is dropped should Dest be destroyed
        // first.
        QTimer::singleShot(0, Dest.get(), [this, choose] {
            QCOMPARE(Dest->windowTitle(), QString("Decrypt Destination"));
            if (!choose) {
                Dest->CancelButton->click();
                return;
            }
            Dest->DestInputBox->setText(Dir.path());
            Dest->OKButtonClick();
        });
        d->BrowseButton->click();
        QCOMPARE(d->TargetPathInputBox->text(), choose ? Dir.path() : Q(ActiveSettings.LastTargetPath));
    }
    d->reject();
}

// The escapes are doubled for C++: "\\g1" is typed as \g1, whose g is no hex digit, and "ab\\4"
// ends after one digit where two are needed. In "x\\41y" the escape takes exactly two digits, so
// the y stays a letter and the result is xAy.
void TestPasswordDialogs::typedPasswords_data() {
    QTest::addColumn<bool>("jobDialog");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("confirmed");       // a confirmation is expected
    QTest::addColumn<QString>("confirmation"); // null: Cancel in the confirmation
    QTest::addColumn<QString>("message");      // "" when none
    QTest::addColumn<QByteArray>("held");      // null: the dialog stays open
    // Null values carry a meaning here that empty ones do not: a null confirmation presses Cancel,
    // and a null password means that the dialog has to stay open.
    const QString none;
    const QByteArray open;
    QTest::newRow("empty") << false << 0 << "" << false << none << "No password is given." << open;
    QTest::newRow("bad escape") << false << 0 << "\\g1" << false << none << "Invalid binary definition in password."
                                << open;
    QTest::newRow("bad escape, job dialog")
        << true << 1 << "ab\\4" << false << none << "Invalid binary definition \"\\xx\" in password." << open;
    QTest::newRow("confirmation differs") << false << 0 << "abc" << true << "ABC"
                                          << "Passwords are not equal." << open;
    QTest::newRow("bad escape in confirmation") << false << 0 << "abc" << true << "\\"
                                                << "Invalid binary definition in password." << open;
    QTest::newRow("same bytes, other text") << false << 0 << "\\41" << true << "A"
                                            << "" << QByteArray("A");
    // Typed as ab\\c: two backslashes stand for one, giving the four bytes ab\c.
    QTest::newRow("backslash pair") << true << 0 << "ab\\\\c" << true << "ab\\\\c"
                                    << "" << QByteArray("ab\\c");
    QTest::newRow("zero byte") << false << 0 << "\\00" << true << "\\00"
                               << "" << QByteArray(1, '\0');
    QTest::newRow("decrypt: no confirmation") << false << 1 << "x\\41y" << false << none << "" << QByteArray("xAy");
    // Lower-case hex digits are taken too; the result is the single byte 0xAB.
    QTest::newRow("view: no confirmation") << true << 2 << "\\ab" << false << none << "" << QByteArray("\xab");
    QTest::newRow("confirmation cancelled") << false << 0 << "abc" << true << none << "" << open;
}

// Runs a row through either dialog. The work mode is set on the concrete type before the pointer
// moves to the common base, through which the rest of the test works.
void TestPasswordDialogs::typedPasswords() {
    QFETCH(bool, jobDialog);
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(bool, confirmed);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    QFETCH(QByteArray, held);
    // Recognition is on while the list is still empty, so no row can skip its confirmation by
    // being recognised.
    ActiveSettings.AutoConfirmation = ActiveSettings.QuickAutoConfirmation = true;
    std::unique_ptr<TPasswordDialog> d;
    if (jobDialog) {
        auto j = std::make_unique<TGotoJobDialog>(Store, Confirm.get());
        j->SetWorkMode(mode);
        d = std::move(j);
    } else {
        auto w = NewWorkDialog();
        w->SetWorkMode(mode);
        d = std::move(w);
    }
    d->show();
    QTest::keyClicks(d->PasswordInputBox, typed);
    if (confirmed) AnswerConfirmation(confirmation.isNull() ? std::nullopt : std::optional<QString>(confirmation));
    QTest::keyClick(d->PasswordInputBox, Qt::Key_Return);
    QCOMPARE(ConfirmSeen, confirmed);
    // Compares the whole list, so a second message fails the row as well as a wrong one.
    QCOMPARE(Sink.Texts(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty()) QCOMPARE(Sink.Messages[0].Caption, QString("Error"));
    if (held.isNull()) {
        QVERIFY(d->isVisible());
        QVERIFY(d->HeldPassword().empty());
        // After an error the box is empty and focused; a cancelled confirmation keeps the text.
        QCOMPARE(d->PasswordInputBox->text(), message.isEmpty() ? typed : QString());
        QCOMPARE(d->focusWidget(), static_cast<QWidget *>(d->PasswordInputBox));
        d->reject();
        return;
    }
    QVERIFY(!d->isVisible());
    QCOMPARE(Bytes(d->HeldPassword()), held);
    // A confirmed new password joins the list in encrypt mode only.
    THashList list;
    list.GetHashList(StoredSettings);
    // Counts for both dialogs: "backslash pair" adds its password through the job dialog, while
    // the decrypt and view rows leave the list empty.
    QCOMPARE(list.Count(), mode == 0 ? 1 : 0);
}

void TestPasswordDialogs::maskAndLimits() {
    ActiveSettings.ShowPassword = false;
    auto d = NewWorkDialog();
    d->SetWorkMode(0);
    d->show();
    QTest::keyClicks(d->PasswordInputBox, "ab c");
    // The mask is a blank for each character, so four typed characters show as four spaces and the
    // length can be seen from the cursor alone.
    QCOMPARE(d->PasswordInputBox->displayText(), QString(4, ' '));
    d->ShowPasswordSwitch->click();
    QCOMPARE(d->PasswordInputBox->displayText(), QString("ab c"));
    // Hidden again, because the confirmation further down is expected to take over the blank mask.
    d->ShowPasswordSwitch->click();

    // One short of the limit, so the b still fits and the c is dropped: the text ends in "ab", not
    // "bc".
    d->PasswordInputBox->setText(QString(OperationDialogPasswordLimit - 1, 'a'));
    QTest::keyClicks(d->PasswordInputBox, "bc");
    QCOMPARE(d->PasswordInputBox->text().size(), OperationDialogPasswordLimit);
    QVERIFY(d->PasswordInputBox->text().endsWith("ab"));
    // The confirmation box gets the limit and the blank mask of the box it confirms.
    QTimer::singleShot(0, this, [this] {
        QCOMPARE(Confirm->InputBox->maxLength(), OperationDialogPasswordLimit);
        QTest::keyClicks(Confirm->InputBox, "xy");
        QCOMPARE(Confirm->InputBox->displayText(), QString("  "));
        // Cancelling leaves the dialog under test open, which is why it is rejected afterwards.
        Confirm->CancelButton->click();
    });
    QTest::keyClick(d->PasswordInputBox, Qt::Key_Return);
    d->reject();

    TGotoJobDialog j(Store, Confirm.get());
    j.SetWorkMode(1);
    j.show();
    j.PasswordInputBox->setText(QString(JobDialogPasswordLimit - 1, 'a'));
    QTest::keyClicks(j.PasswordInputBox, "bc");
    QCOMPARE(j.PasswordInputBox->text().size(), JobDialogPasswordLimit);
    j.reject();
}

// Recognition looks at the whole content of the box after each change and only shows a mark;
// nothing is accepted before Enter. Accepting at the match would cut "pw123" to "pw1".
void TestPasswordDialogs::rememberedPasswordIsRecognisedButNeverCut() {
    Remember(StoredSettings, "pw1");
    ActiveSettings.AutoConfirmation = true;
    auto d = NewWorkDialog();
    d->SetWorkMode(0);
    d->show();
    QTest::keyClicks(d->PasswordInputBox, "pw");
    QVERIFY(!d->RememberedMark->isVisible());
    QTest::keyClick(d->PasswordInputBox, '1');
    QVERIFY(d->isVisible());
    QVERIFY(d->RememberedMark->isVisible()); // recognised, shown at the box, but not accepted
    // A longer password that begins with the remembered one is typed to its end and taken whole on Enter, with the
    // usual confirmation of a new password.
    QTest::keyClicks(d->PasswordInputBox, "23");
    QVERIFY(d->isVisible());
    QVERIFY(!d->RememberedMark->isVisible());
    QCOMPARE(d->PasswordInputBox->text(), QString("pw123"));
    AnswerConfirmation(QString("pw123"));
    QTest::keyClick(d->PasswordInputBox, Qt::Key_Return);
    QVERIFY(ConfirmSeen);
    QVERIFY(!d->isVisible());
    QCOMPARE(Bytes(d->GetPassword()), QByteArray("pw123"));
    THashList list;
    list.GetHashList(StoredSettings);
    // "pw1" from the start and "pw123", just confirmed.
    QCOMPARE(list.Count(), 2);

    // The remembered one needs Enter too, but no second entry, wherever its characters were typed; it is not added
    // again.
    ConfirmSeen = false;
    d->show();
    QVERIFY(d->GetPassword().empty()); // emptied at the showing
    // Typing p and 1, stepping left and adding w gives "pw1": the content counts, not the order of
    // the keys.
    QTest::keyClicks(d->PasswordInputBox, "p1");
    QTest::keyClick(d->PasswordInputBox, Qt::Key_Left);
    QTest::keyClick(d->PasswordInputBox, 'w');
    QVERIFY(d->isVisible());
    QVERIFY(d->RememberedMark->isVisible());
    QTest::keyClick(d->PasswordInputBox, Qt::Key_Return);
    QVERIFY(!ConfirmSeen);
    QVERIFY(!d->isVisible());
    QCOMPARE(d->result(), int(QDialog::Accepted));
    QCOMPARE(Bytes(d->GetPassword()), QByteArray("pw1"));
    QVERIFY(Sink.Messages.isEmpty());
    list.GetHashList(StoredSettings);
    QCOMPARE(list.Count(), 2);

    // Switched off: nothing is recognised, and the password is confirmed as a new one.
    d->show();
    // The list still holds "pw1", so the missing mark and the second entry come from the switch.
    d->AutoConfirmSwitch->setChecked(false);
    QTest::keyClicks(d->PasswordInputBox, "pw1");
    QVERIFY(!d->RememberedMark->isVisible());
    AnswerConfirmation(QString("pw1"));
    QTest::keyClick(d->PasswordInputBox, Qt::Key_Return);
    QVERIFY(ConfirmSeen);
    QVERIFY(!d->isVisible());
}

// The limit is inclusive: 32768 bytes pass and 32769 do not. Size -1 means that no file is
// written, which is refused, while an existing file of 0 bytes is accepted.
void TestPasswordDialogs::keyDisk_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << 0 << true;
    QTest::newRow("largest") << 32768 << true;
    QTest::newRow("one byte too many") << 32769 << false;
    QTest::newRow("missing") << -1 << false;
}

void TestPasswordDialogs::keyDisk() {
    QFETCH(int, size);
    QFETCH(bool, accepted);
    const QString keyFile = Dir.path() + "/VLTRA.DSK";
    // The folder is shared by the rows, so without this the "missing" row would find the file of
    // the row before.
    QFile::remove(keyFile);
    QByteArray data(size > 0 ? size : 0, '\0');
    // The values wrap at 256 (i = 37 gives 259, stored as 3) and run through all byte values, zero
    // and line ends included, so a key file cut or converted as text would not compare equal.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(i * 7);
    if (size >= 0) WriteFile(keyFile, data);
    ActiveSettings.KeyFile = keyFile.toStdString();
    ActiveSettings.UseKeydisk = false;
    auto d = NewWorkDialog();
    d->SetWorkMode(0);
    d->show();
    // Typed before the key disk is switched on; none of it may end up in the password.
    QTest::keyClicks(d->PasswordInputBox, "ignored");
    d->UseKeydiskSwitch->click();
    QVERIFY(!d->PasswordInputBox->isEnabled() && !d->PasswordInfo->isEnabled());
    QCOMPARE(d->focusWidget(), static_cast<QWidget *>(d->OKButton));
    d->OKButton->click();
    QVERIFY(!ConfirmSeen); // a key file is never confirmed
    QCOMPARE(d->isVisible(), !accepted);
    if (accepted) {
        QVERIFY(Sink.Messages.isEmpty());
        // For the empty file this is an empty password although the dialog was accepted, so an
        // empty result alone does not mean that the user cancelled.
        QCOMPARE(Bytes(d->GetPassword()), data);
        QVERIFY(ActiveSettings.UseKeydisk);
        THashList list;
        list.GetHashList(StoredSettings);
        QCOMPARE(list.Count(), 0);
    } else {
        QCOMPARE(Sink.Messages.size(), 1);
        // Among the refused rows a positive size can only be the file that is too large; the other
        // one is the missing file.
        const QString expected = size > 0 ? "The size of " + keyFile +
                                                " exceeds max. size of 32,768 bytes.\r\nThis file can't be used as a "
                                                "keyfile."
                                          : "Can't open " + keyFile + ".\r\nPlease check your floppy drive.";
        QCOMPARE(Sink.Messages[0].Text, expected);
        QVERIFY(d->GetPassword().empty());
        // A refused key file leaves the switch on, so the user can try again; switching it off
        // gives the password box back together with the focus.
        QVERIFY(d->UseKeydiskSwitch->isChecked());
        d->UseKeydiskSwitch->click();
        QVERIFY(d->PasswordInputBox->isEnabled());
        QCOMPARE(d->focusWidget(), static_cast<QWidget *>(d->PasswordInputBox));
        d->reject();
    }
}

void TestPasswordDialogs::capsLockWarning() {
    CapsLockOverride = [] { return true; };
    const QString warning = "CAPS LOCK is active - please check it out before entering a password.";
    for (bool keydisk : {false, true}) {
        // Both passes run within one test function, so init does not empty the sink between them.
        Sink.Messages.clear();
        ActiveSettings.QuickUseKeydisk = keydisk;
        TGotoJobDialog j(Store, Confirm.get());
        j.SetWorkMode(1);
        j.show();
        // Generous: a loaded two-core machine under the sanitizers is slow to show a window.
        QTRY_COMPARE_WITH_TIMEOUT(Sink.Texts().size(), keydisk ? 0 : 1, 5000);
        // With a key disk the comparison before this holds at once, with no message yet. The extra
        // wait lets a late warning, or a second one, show up before the exact check.
        QTest::qWait(50);
        QCOMPARE(Sink.Texts(), keydisk ? QStringList() : QStringList{warning});
        if (!keydisk) QCOMPARE(Sink.Messages[0].Caption, QString("Warning"));
        j.reject();
    }
}

void TestPasswordDialogs::jobDialogStoresItsSwitchesAndPosition() {
    ActiveSettings.KeepPassw = true;
    ActiveSettings.QuickShowPassword = false;
    // Set to -1 so that the match with the dialog's position at the end comes from the dialog
    // saving it.
    StoredSettings.GotoWorkDialogLastLeft = -1;
    // Job files ask while the main window is disabled for the run.
    QWidget main;
    TGotoJobDialog j(Store, Confirm.get(), &main);
    // In Qt, disabling a parent reaches its children, and the dialog is a child of this window. It
    // still has to be usable once shown, or the run could not get its password.
    main.setEnabled(false);
    j.SetWorkMode(2);
    j.show();
    QVERIFY(j.PasswordInputBox->isEnabled() && j.OKButton->isEnabled());
    QCOMPARE(j.windowTitle(), QString("View"));
    QVERIFY(j.KeepPassword());
    j.KeepKeySwitch->click();
    j.ShowPasswordSwitch->click();
    QTest::keyClicks(j.PasswordInputBox, "k");
    QTest::keyClick(j.PasswordInputBox, Qt::Key_Return);
    QVERIFY(!j.isVisible());
    QCOMPARE(Bytes(j.GetPassword()), QByteArray("k"));
    QVERIFY(!StoredSettings.KeepPassw && StoredSettings.QuickShowPassword);
    // The switch was loaded from ActiveSettings and then clicked off; the new value goes to
    // StoredSettings alone.
    QVERIFY(ActiveSettings.KeepPassw); // the job dialog stores nothing in ActiveSettings
    QCOMPARE(StoredSettings.GotoWorkDialogLastLeft, j.x());
    // The password outlives the closing of the dialog so that the caller can fetch it, and stays
    // until it is cleared here or the dialog is shown again.
    j.ClearPassword();
    QVERIFY(j.GetPassword().empty());
}

// Supplies main with the application object the widgets need and runs the private slots. The moc
// output is included below because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_MAIN(TestPasswordDialogs)
#include "tst_passworddialogs.moc"
