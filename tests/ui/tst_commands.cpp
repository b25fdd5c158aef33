// The main window's commands: which popup menu items a selection allows (writable and read-only folders), the
// refusal beep, objects from the command line.
#include "uitestutil.h"
#include "modalanswers.h"

#include "gui/appstate.h"
#include "ui/commands/managecommands.h"
#include "ui/commands/runcommands.h"
#include "ui/smalldialogs.h"

#include "platform/fsops.h"

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// Walks the names in a fixed order and returns those whose action is visible, without the "FBM_"
// prefix: "FBM_Encrypt" gives "Encrypt". QStringList comparison depends on order, so an expected
// list must name its commands in the order used here.
QStringList VisibleCommands(TMainForm *f) {
    QStringList names;
    for (const char *name : {"FBM_Encrypt", "FBM_Decrypt", "FBM_Wipe", "FBM_View", "FBM_Copy", "FBM_Move", "FBM_Delete",
                             "FBM_Rename", "FBM_ClearDisk", "FBM_ClearSlack", "FBM_Format"})
        if (QAction *a = Child<QAction>(f, name); a->isVisible()) {
            names << a->objectName().mid(4);
            // No expected list contains this marker, so a command that is shown but greyed out
            // fails the comparison too.
            if (!a->isEnabled()) names << "(disabled!)";
        }
    return names;
}

// mkpath makes missing parents as well, so dir itself need not exist beforehand; the folders must
// come first because the files are written straight into dir.
void PrepareFolder(const QString &dir) {
    QDir().mkpath(dir + "/one");
    QDir().mkpath(dir + "/two");
    WriteFile(dir + "/a.txt", "a");
    WriteFile(dir + "/b.txt", "b");
}

// One selection with two expectations, one for each kind of folder; name is also the message
// printed when the case fails.
struct TRuleCase {
    const char *name;
    QStringList selection;
    QStringList writable;
    QStringList readOnly;
};

// View needs exactly one file, Rename exactly one item, and Copy and Move vanish once a folder is
// selected. With ".." in the selection only ClearDisk is left, as with nothing selected. Format
// stands in no list, so it has to stay hidden in every case.
const TRuleCase RuleCases[] = {
    {"none", {}, {"ClearDisk"}, {}},
    {"parent", {"..", "a.txt"}, {"ClearDisk"}, {}},
    {"one folder",
     {"one"},
     {"Encrypt", "Decrypt", "Wipe", "Delete", "Rename", "ClearDisk", "ClearSlack"},
     {"Encrypt", "Decrypt"}},
    {"folder and file",
     {"one", "a.txt"},
     {"Encrypt", "Decrypt", "Wipe", "Delete", "ClearDisk", "ClearSlack"},
     {"Encrypt", "Decrypt"}},
    {"one file",
     {"a.txt"},
     {"Encrypt", "Decrypt", "Wipe", "View", "Copy", "Move", "Delete", "Rename", "ClearDisk", "ClearSlack"},
     {"Encrypt", "Decrypt", "View", "Copy", "Move"}},
    {"several files",
     {"a.txt", "b.txt"},
     {"Encrypt", "Decrypt", "Wipe", "Copy", "Move", "Delete", "ClearDisk", "ClearSlack"},
     {"Encrypt", "Decrypt", "Copy", "Move"}},
};

} // namespace

// Each slot builds its own TUiFixture, so no windows or settings pass from one test to the next.
// Beeps are compared as a difference from an earlier count, not as a total.
class TestCommands : public QObject {
    Q_OBJECT

private slots:
    void menuRulesOnWritableFolder();
    void menuRulesOnReadOnlyMount();
    void volumeSelectionOffersNoFileCommands();
    void commandsRefusedByTheirRulesBeepAndRunNothing();
    void commandLineJobFile();
    void commandLineGoesToDecisionDialog();
    void commandLineSwitchGoesStraightToTheOperation();
    void expandToLongName();
};

void TestCommands::menuRulesOnWritableFolder() {
    TUiFixture fx;
    PrepareFolder(fx.Work.path());
    TMainForm *f = fx.Start();
    f->FileBrowser()->ListFolder(fx.W("*.*"));
    // Makes sure the folder really counts as writable, otherwise the loop would compare against
    // the wrong column of RuleCases.
    QVERIFY(WritableFolder(f->FileBrowser()->Selection().Folder));
    for (const TRuleCase &c : RuleCases) {
        Select(f, c.selection);
        // The popup menu is never opened here, so the rules are applied by hand after each change
        // of selection; VisibleCommands only reads the state they leave.
        f->ApplyMenuRules();
        QVERIFY2(VisibleCommands(f) == c.writable, c.name);
    }
}

void TestCommands::menuRulesOnReadOnlyMount() {
    // Mounting needs root, and root is not held back by permission bits, so only a read-only mount
    // gives this test a folder it cannot write to.
    if (geteuid() != 0) QSKIP("needs root to make a read-only bind mount");
    TUiFixture fx;
    PrepareFolder(fx.W("src"));
    QDir().mkpath(fx.W("ro"));
    // These arrays own the bytes that the mount calls and the final umount point into, so they
    // live to the end of the test.
    const QByteArray src = fx.W("src").toUtf8(), ro = fx.W("ro").toUtf8();
    if (mount(src.constData(), ro.constData(), nullptr, MS_BIND, nullptr) != 0) QSKIP("bind mount refused");
    // Linux ignores MS_RDONLY on the first bind, so the mount becomes read-only only through this
    // second, remounting call.
    if (mount(nullptr, ro.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        // QSKIP returns from the function at once, so the bind mount has to be undone before it.
        umount(ro.constData());
        QSKIP("read-only remount refused");
    }
    {
        TMainForm *f = fx.Start();
        QVERIFY(!f->FileBrowser()->ListFolder(fx.W("ro/*.*")).isEmpty());
        QVERIFY(!WritableFolder(f->FileBrowser()->Selection().Folder));
        for (const TRuleCase &c : RuleCases) {
            Select(f, c.selection);
            f->ApplyMenuRules();
            QVERIFY2(VisibleCommands(f) == c.readOnly, c.name);
        }
        // Wipe on a read-only folder beeps and does nothing; renaming does not start there.
        Select(f, {"a.txt"});
        const int beeps = BeepCount();
        f->WipeButtonClick();
        QCOMPARE(BeepCount(), beeps + 1);
        QVERIFY(
            !f->FileBrowser()->FileBrowserEditing(f->FileBrowser()->Model()->FindCaption("a.txt", Qt::CaseSensitive)));
        // A mount that is still in use cannot be unmounted, so the windows go first and then the
        // current folder is moved to "/".
        fx.Windows.reset();
    }
    QVERIFY(platform::SetCurrentFolder("/").Ok());
    QCOMPARE(umount(ro.constData()), 0);
}

void TestCommands::volumeSelectionOffersNoFileCommands() {
    TUiFixture fx;
    TMainForm *f = fx.Start();
    f->FileBrowser()->ListFolder(fx.W("*.*"));
    // Stays -1 if no drive item has "/" as its root, which the check after the loop turns into a
    // failure before the value is used as a row.
    int drive = -1;
    for (int i = 0; i < f->FileBrowser()->Model()->Count(); ++i)
        if (f->FileBrowser()->Model()->Item(i).Kind == DriveItem && f->FileBrowser()->Model()->Item(i).DriveRoot == "/")
            drive = i;
    QVERIFY(drive >= 0);
    f->FileBrowser()->SelectionModel()->clearSelection();
    f->FileBrowser()->SelectRow(drive, true);
    f->ApplyMenuRules();
    QCOMPARE(VisibleCommands(f), QStringList{"ClearDisk"});
    // Opening the volume of the current folder lists its root, with the mask kept.
    fx.ActiveSettings.LastWorkPath = fx.W("*.txt").toStdString();
    QCOMPARE(f->FileBrowser()->OpenItem(), QString("/*.txt"));
}

void TestCommands::commandsRefusedByTheirRulesBeepAndRunNothing() {
    TUiFixture fx;
    PrepareFolder(fx.Work.path());
    TMainForm *f = fx.Start();
    f->FileBrowser()->ListFolder(fx.W("*.*"));
    // Whatever a refused command opened is recorded and closed, so that it cannot hold the test.
    QStringList opened;
    // The clicks below run synchronously, so this timer can fire only while a command runs an
    // event loop of its own, as a modal dialog does.
    QTimer guard;
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            opened << modal->objectName();
            modal->close();
        }
    });
    guard.start(10);
    // Pairs each click handler with the rule that guards it, both as member pointers, so one loop
    // can check the rule and then click.
    const struct {
        void (TMainForm::*click)();
        bool TMenuCommands::*restriction;
    } commands[] = {{&TMainForm::EncryptButtonClick, TEncryptCommand::Restriction},
                    {&TMainForm::DecryptButtonClick, TDecryptCommand::Restriction},
                    {&TMainForm::WipeButtonClick, TWipeCommand::Restriction},
                    {&TMainForm::FBM_CopyClick, TCopyCommand::Restriction},
                    {&TMainForm::FBM_MoveClick, TMoveCommand::Restriction},
                    {&TMainForm::FBM_DeleteClick, TDeleteCommand::Restriction}};
    // ".." in the selection: the rules allow none of them.
    Select(f, {"..", "a.txt"});
    const int beeps = BeepCount(), questions = fx.Sink.Questions.size();
    for (const auto &c : commands) {
        QVERIFY(!TCommand::Allowed(c.restriction, f->FileBrowser()->Selection()));
        (f->*c.click)();
    }
    // One beep for each refused command: six entries in the table, so the count must rise by
    // exactly six.
    QCOMPARE(BeepCount(), beeps + int(std::size(commands)));
    QCOMPARE(fx.Sink.Questions.size(), questions);
    QCOMPARE(opened, QStringList());
    QVERIFY(QFile::exists(fx.W("a.txt")) && QFileInfo(fx.W("one")).isDir());
    // A file alone is what every one of them takes.
    Select(f, {"a.txt"});
    // The counterpart to the refusals above: the same rules say yes to a plain file, so it was the
    // selection that made them say no.
    for (const auto &c : commands)
        QVERIFY(TCommand::Allowed(c.restriction, f->FileBrowser()->Selection()));
}

void TestCommands::commandLineJobFile() {
    TUiFixture fx;
    TMainForm *f = fx.Start();
    fx.ActiveSettings.Confirmations = true;
    // The question is answered No, so HandleDroppedObjects returns false and the job never starts;
    // backup.VTJ is not even created, only its name matters.
    fx.Sink.AnswerYes = false;
    // One job file in any letter case runs as a job file, without the decision dialog.
    QVERIFY(!f->HandleDroppedObjects({fx.W("backup.VTJ")}));
    QCOMPARE(fx.Sink.Questions.last().Text, "Execute jobfile \"" + fx.W("backup.VTJ") + "\"?");
    QCOMPARE(fx.Sink.Questions.last().Caption, QString("Confirm"));
}

void TestCommands::commandLineGoesToDecisionDialog() {
    TUiFixture fx;
    WriteFile(fx.W("x.vtj"), "");
    WriteFile(fx.W("y.txt"), "y");
    TMainForm *f = fx.Start();
    TDecideDialog *d = fx.Windows->DecideDialog.get();
    const int questions = fx.Sink.Questions.size();
    bool shown = false;
    // Has to be queued before HandleDroppedObjects, which does not return while the dialog is
    // open; the dialog's own event loop then runs this and cancels it.
    QTimer::singleShot(0, d, [&] {
        shown = d->isVisible();
        d->CloseAfterExecSwitch->setChecked(true);
        d->CancelButton->click();
    });
    // Cancelled: nothing runs and the program stays open whatever the close switch says.
    QVERIFY(!f->HandleDroppedObjects({fx.W("x.vtj"), fx.W("y.txt"), fx.W("missing")}));
    QVERIFY(shown);
    QCOMPARE(fx.Sink.Questions.size(), questions);
}

// vltra --encrypt|--decrypt|--wipe -- OBJECTS: the operation's own dialog or question comes at once, without the
// decision dialog, and a name that looks like a switch is an object; without objects the user chooses files first.
void TestCommands::commandLineSwitchGoesStraightToTheOperation() {
    const struct {
        const char *name;
        // Passed on as the second argument of HandleDroppedObjects: 0 encrypts, 1 decrypts, 2
        // wipes.
        int decision;
        bool objects;    // given on the command line, else chosen in the file dialog
        bool closeAfter; // the decision dialog's close switch as last set
    } cases[] = {{"encrypt", 0, true, false},
                 {"decrypt", 1, true, true},
                 {"wipe", 2, true, false},
                 {"wipe, chosen", 2, false, false}};
    for (const auto &c : cases) {
        TUiFixture fx;
        WriteFile(fx.W("a.txt"), "a");
        WriteFile(fx.W("--help"), "h");
        fx.Windows = std::make_unique<TProgramWindows>(fx.Store, fx.Program.path(), fx.SettingsFile());
        TMainForm *f = fx.Windows->MainForm.get();
        fx.StoredSettings.CloseAfterExec = c.closeAfter;
        fx.ActiveSettings.ConfirmWiping = true;
        fx.Sink.AnswerYes = false;
        const QStringList objects = c.objects ? QStringList{fx.W("a.txt"), fx.W("--help")} : QStringList{};
        TModalAnswers user;
        QString chooserTitle;
        if (!c.objects) {
            // Registered only when no objects are given, because Done() below is expected to hold
            // once every prepared answer has been used.
            user.Then("ChooseObjectsDialog", [&](QWidget *w) {
                auto *chooser = static_cast<QFileDialog *>(w);
                chooserTitle = chooser->windowTitle();
                // "fileNameEdit" is the edit box inside Qt's own file dialog; a native dialog has
                // no such child.
                chooser->findChild<QLineEdit *>("fileNameEdit")->setText(fx.W("a.txt"));
                // accept() is protected in QFileDialog but public in QDialog; being virtual, it
                // still runs the file dialog's version.
                static_cast<QDialog *>(chooser)->accept();
            });
        }
        bool encryptMode = false;
        if (c.decision != 2) {
            user.Then("GotoWorkDialog", [&](QWidget *w) {
                // The compression switch is enabled for encrypting and disabled for decrypting,
                // which tells the two modes of this shared dialog apart.
                encryptMode = w->findChild<QCheckBox *>("CompressDataSwitch")->isEnabled();
                w->findChild<QPushButton *>("CancelButton")->click();
            });
        }
        QTimer failsafe;
        failsafe.setSingleShot(true);
        QObject::connect(&failsafe, &QTimer::timeout, [] {
            if (QWidget *w = QApplication::activeModalWidget()) w->close(); // an unexpected window fails below
        });
        // Must start before the call below, which could otherwise wait forever on a window that
        // has no prepared answer.
        failsafe.start(3000);
        // The operation is cancelled or refused in every case, yet the result follows the stored
        // close switch: true for decrypt, false for the others. After a cancelled decision dialog
        // it is false regardless.
        QVERIFY2(f->HandleDroppedObjects(objects, c.decision) == c.closeAfter, c.name);
        QVERIFY2(user.Done(), qPrintable(QString(c.name) + ": " + user.Seen.join(",")));
        QVERIFY2(!user.Seen.contains("DecideDialog"), c.name);
        if (c.decision != 2) QCOMPARE(encryptMode, c.decision == 0);
        if (!c.objects) QCOMPARE(chooserTitle, QString("Choose the files to wipe"));
        if (c.decision == 2) {
            // The wiping question counts the files named or chosen; answered No, they stay.
            QCOMPARE(fx.Sink.Questions.size(), 1);
            // "--help" counts as a file like any other: a.txt and --help give "2 file(s)", the
            // single chosen a.txt gives "1 file(s)".
            QVERIFY2(fx.Sink.Questions[0].Text.contains(c.objects ? "2 file(s)" : "1 file(s)"),
                     qPrintable(fx.Sink.Questions[0].Text));
        }
        QVERIFY(QFile::exists(fx.W("a.txt")) && QFile::exists(fx.W("--help")));
    }
}

void TestCommands::expandToLongName() {
    TUiFixture fx;
    // A relative name is resolved against the current folder, so that is set first. Neither path
    // is created here: the first only gains the folder in front, the absolute one comes back
    // unchanged.
    QVERIFY(platform::SetCurrentFolder(fx.Work.path().toStdString()).Ok());
    QCOMPARE(TMainForm::ExpandToLongName("rel/file.txt"), fx.W("rel/file.txt"));
    QCOMPARE(TMainForm::ExpandToLongName("/abs/x"), QString("/abs/x"));
}

// Supplies main() with the application object that widgets need; the moc file is included after it
// because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
