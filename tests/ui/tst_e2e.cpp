// End to end through the real windows: select in the browser, press a command, type the password into the real
// dialogs, watch the progress window, read the report; encrypt, decrypt, wipe, a job file made from the report and
// played by a double click, and objects given on the command line.
#include "uitestutil.h"

#include "gui/jobs/logwin.h"
#include "gui/jobs/progressform.h"
#include "ui/commands/runcommands.h"
#include "ui/smalldialogs.h"

#include <QAbstractItemView>
#include <QStandardPaths>
#include <QUrl>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QStackedWidget>

#include <functional>

namespace {

// Plays whole runs through the real windows and compares the files on disk, the reports and the
// questions with what a user should get. TE2eFixture fills a work folder, starts the program on it
// and starts a TUser, which polls from a timer for modal windows and answers them while the
// command is still running. The tests then press a command and check the TUser counters, the sink
// and the folder once the call has returned. The counters add up over a test, so later checks
// expect running totals. Password is typed into the password and confirmation boxes alike, so that
// both agree and a later decryption fits.
const char *const Password = "s3cret pass";

// A file that cannot be opened gives "<missing>", so it is not mistaken for an empty one.
QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Answers the modal windows of a run as a user would, and notes what it saw.
class TUser {
public:
    QStringList Reports;
    int PasswordsTyped = 0;
    int Confirmations = 0;
    // While this is unset a DecideDialog is left open and looked at again on each poll, so a test
    // that opens one has to set it first.
    std::function<void(QWidget *)> OnDecide;

    void Start() {
        Running_ = true;
        Arm();
    }
    // A poll already queued may still fire; it sees Running_ false and returns without arming
    // another.
    void Stop() { Running_ = false; }

private:
    void Arm() {
        // Each shot fires once and Poll() arms the next, so polling goes on only as long as
        // Running_ holds. Timers also fire inside a dialog's own event loop, which is how a
        // blocked command gets its answers.
        if (Running_) QTimer::singleShot(15, &Context_, [this] { Poll(); });
    }
    void Poll() {
        if (!Running_) return;
        Arm(); // before acting: the action may run a nested event loop
        QWidget *modal = QApplication::activeModalWidget();
        // Typing or a click below can run a nested event loop in which further polls fire. They
        // find the window that is being answered in Handled_ and leave it alone, so the password
        // is not typed twice.
        if (!modal || modal == Handled_) return;
        Handled_ = modal;
        const QString name = modal->objectName();
        if (qEnvironmentVariableIsSet("E2E_TRACE")) qDebug() << "modal" << name << modal->windowTitle();
        if (name == "GotoWorkDialog" || name == "GotoJobDialog") {
            // Both password dialogs name their input box alike, so one branch serves encryption,
            // decryption and job runs.
            auto *box = modal->findChild<QLineEdit *>("PasswordInputBox");
            QVERIFY(box);
            ++PasswordsTyped;
            QTest::keyClicks(box, Password);
            QTest::keyClick(box, Qt::Key_Return);
        } else if (name == "PasswConfirmDialog") {
            auto *box = modal->findChild<QLineEdit *>("InputBox");
            QVERIFY(box);
            // Counted apart from PasswordsTyped, because an encryption asks for the password a
            // second time and a decryption does not.
            ++Confirmations;
            QTest::keyClicks(box, Password);
            QTest::keyClick(box, Qt::Key_Return);
        } else if (name == "LogWin") {
            // The text is kept before the hook runs and before the window closes, so Reports gets
            // one entry for each report shown.
            Reports << static_cast<TLogWin *>(modal)->Text();
            if (OnReport) OnReport(static_cast<TLogWin *>(modal));
            // Closing the report lets the waiting command return to the test. The hook has to run
            // before this, as it works on the open window.
            static_cast<QDialog *>(modal)->reject();
        } else if (name == "DecideDialog" && OnDecide) {
            OnDecide(modal);
        }
        // Without this the same window object, opened again by a later command, would be skipped
        // and its event loop would wait for an answer that does not come.
        Handled_ = nullptr;
    }
    bool Running_ = false;
    QWidget *Handled_ = nullptr;
    QObject Context_; // pending polls die with the user

public:
    std::function<void(TLogWin *)> OnReport;
};

// Extends the common fixture with a filled work folder, a running TUser and a counter of how often
// the progress window is shown. The order of setup matters: files and settings first, then
// Start(), then the event filter, and the user last, when the windows it answers exist.
struct TE2eFixture : TUiFixture {
    TUser User;
    TShowCounter ProgressShows;
    TMainForm *Form = nullptr;

    TE2eFixture() {
        SetDriverFolders(VLTRA_BIN_DIR, "");
        Sink.AnswerYes = true;
        QDir().mkdir(W("sub"));
        WriteFile(W("a.txt"), "alpha\n");
        // The content differs from run to run, so a test that wants to compare b.bin has to read
        // it before encrypting.
        QByteArray random(70000, '\0');
        for (char &c : random)
            c = char(QRandomGenerator::global()->generate());
        WriteFile(W("b.bin"), random);
        WriteFile(W("sub/c.txt"), "gamma in a folder\n");
        // A file of zero bytes has to survive the round trip too.
        WriteFile(W("empty"), "");
        // The work path is the folder just filled, so the first listing already shows the files
        // and Select() can find them.
        WriteSettings("[Paths]\nLastWorkPath=" + W("*.*").toUtf8() + "\n[StaticOpts]\nWipingMethod=1\n");
        Form = Start();
        Windows->ProgressForm->installEventFilter(&ProgressShows);
        Windows->ShowMainForm();
        User.Start();
    }
    // The body runs before the members and the base are destroyed, so ProgressShows still exists
    // while its filter is taken off the progress window.
    ~TE2eFixture() {
        User.Stop();
        if (Windows) Windows->ProgressForm->removeEventFilter(&ProgressShows);
    }
    void Select(const QStringList &captions) {
        // SelectRow() is used here to add rows, so the old selection has to go first. Names are
        // looked up in the listed model, not on disk: a file made since the last listing may not
        // be found.
        Form->FileBrowser()->SelectionModel()->clearSelection();
        for (const QString &c : captions) {
            const int row = Form->FileBrowser()->Model()->FindCaption(c, Qt::CaseSensitive);
            QVERIFY2(row >= 0, qPrintable(c));
            Form->FileBrowser()->SelectRow(row, true);
        }
    }
    // Reads the browser's list rather than the disk, which also checks that the list follows a
    // run. Folders are left out and the names sorted, so the view's order does not matter.
    QStringList Files() const {
        QStringList names;
        for (int i = 0; i < Form->FileBrowser()->Model()->Count(); ++i)
            if (Form->FileBrowser()->Model()->Item(i).Kind == FileItem)
                names << Form->FileBrowser()->Model()->Item(i).Caption;
        names.sort();
        return names;
    }
};

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void encryptDecryptWipe();
    void jobFileFromTheReportPlayedByDoubleClick();
    void commandLineWithJobFileAndPlainFiles();
    void clearFileSlackShowsTheReport();
    void filesDroppedFromAFileManager();
    void formatWithoutADiskUtility();
    void refreshingNotPossibleAfterAJobFile();
    void reportNamesWhatWasLeftOut();
    void weakDriverIsWarnedOfOncePerSession();
};

void TestEndToEnd::encryptDecryptWipe() {
    TE2eFixture fx;
    // Taken before the run, as the original bytes are gone from the folder once b.bin is
    // encrypted.
    const QByteArray b = ReadAll(fx.W("b.bin"));
    fx.Select({"a.txt", "b.bin", "empty", "sub"});
    Child<QToolButton>(fx.Form, "EncryptButton")->click();
    QCOMPARE(fx.User.PasswordsTyped, 1);
    QCOMPARE(fx.User.Confirmations, 1);
    QCOMPARE(fx.ProgressShows.Shows, 1);
    QCOMPARE(fx.User.Reports.size(), 1);
    // Three files are selected directly and the folder "sub" adds c.txt, which makes 4; the folder
    // itself is not counted.
    QVERIFY(fx.Sink.Questions.last().Text.startsWith("4 file(s) registered ("));
    QVERIFY(fx.Sink.Questions.last().Text.endsWith(" bytes).\r\nEncrypt now?"));
    QCOMPARE(fx.Files(), (QStringList{"a.txt.vta", "b.bin.vta", "empty.vta"}));
    // Files() covers the listed folder only, so the file below "sub" is checked on disk.
    QVERIFY(QFile::exists(fx.W("sub/c.txt.vta")) && !QFile::exists(fx.W("sub/c.txt")));

    // The beep count runs on through the program, so the test compares it with the value taken
    // here.
    const int beeps = BeepCount();
    fx.Select({"a.txt.vta", "b.bin.vta", "empty.vta", "sub"});
    Child<QToolButton>(fx.Form, "DecryptButton")->click();
    QCOMPARE(fx.User.PasswordsTyped, 2);
    QCOMPARE(fx.User.Confirmations, 1); // decrypting asks for no confirmation of the password
    QCOMPARE(fx.User.Reports.size(), 2);
    QCOMPARE(BeepCount(), beeps + 1); // a decryption ends with a beep
    QCOMPARE(fx.Files(), (QStringList{"a.txt", "b.bin", "empty"}));
    QCOMPARE(ReadAll(fx.W("a.txt")), QByteArray("alpha\n"));
    QCOMPARE(ReadAll(fx.W("b.bin")), b);
    QCOMPARE(ReadAll(fx.W("sub/c.txt")), QByteArray("gamma in a folder\n"));

    fx.Select({"a.txt", "sub"});
    Child<QToolButton>(fx.Form, "WipeButton")->click();
    QVERIFY(fx.Sink.Questions.last().Text.endsWith(" bytes).\r\nWipe now?"));
    // Wiping cannot be undone, so Enter alone must answer No.
    QVERIFY(fx.Sink.Questions.last().DefaultNo);
    // a.txt went with the wipe, c.txt by way of its folder; the two files not selected stay.
    QCOMPARE(fx.Files(), (QStringList{"b.bin", "empty"}));
    QVERIFY(!QFile::exists(fx.W("sub/c.txt")));
}

void TestEndToEnd::jobFileFromTheReportPlayedByDoubleClick() {
    TE2eFixture fx;
    const QString job = fx.W("again.vtj");
    // The report's save command gets this name instead of asking. The lambda refers to the local
    // variable job, so it must be reset before the test ends.
    TLogWin::SaveNameOverride = [&](const QString &, const QString &) { return job; };
    // The job file can only be written while the report window is open, so it is done from the
    // hook that TUser calls before closing it.
    fx.User.OnReport = [](TLogWin *w) {
        if (w->LWM_JOB->isEnabled()) w->LWM_JOBClick();
    };
    fx.Select({"a.txt"});
    Child<QToolButton>(fx.Form, "EncryptButton")->click();
    // The later runs show reports too and must not write the job file again.
    fx.User.OnReport = nullptr;
    TLogWin::SaveNameOverride = nullptr;
    QVERIFY(QFile::exists(job));
    QVERIFY(QFile::exists(fx.W("a.txt.vta")));
    // A file appears that the job's selection names again: decrypt the result back, then play the job.
    fx.Select({"a.txt.vta"});
    Child<QToolButton>(fx.Form, "DecryptButton")->click();
    QCOMPARE(ReadAll(fx.W("a.txt")), QByteArray("alpha\n"));
    // again.vtj was saved by the report window, not by a browser command; the relist makes sure
    // that Select() finds it.
    fx.Form->FileBrowser()->ListFolder(fx.W("*.*"));
    fx.Select({"again.vtj"});
    // The two runs above have already left reports, so the job's own is counted from here.
    const int reports = fx.User.Reports.size();
    fx.Form->FileBrowserDblClick();
    const int asked = fx.Sink.Questions.size();
    // Guards the index asked - 2 below. The job question comes first and the encryption question
    // last.
    QVERIFY(asked >= 2);
    QCOMPARE(fx.Sink.Questions[asked - 2].Text, "Execute jobfile \"" + job + "\"?");
    // The job wipes its originals: asked once more, and Enter alone would not start it.
    QVERIFY(fx.Sink.Questions.last().Text.endsWith(" bytes).\r\nEncrypt now?"));
    QVERIFY(fx.Sink.Questions.last().DefaultNo);
    QCOMPARE(fx.User.Reports.size(), reports + 1);
    QVERIFY(fx.Files().contains("a.txt.vta"));
    QVERIFY(!fx.Files().contains("a.txt"));
}

void TestEndToEnd::commandLineWithJobFileAndPlainFiles() {
    TE2eFixture fx;
    // The name alone makes this look like a job file; it is empty and could not be played.
    WriteFile(fx.W("other.vtj"), "");
    fx.User.OnDecide = [](QWidget *d) {
        d->findChild<QRadioButton *>("EncryptSelect")->setChecked(true);
        static_cast<TDecideDialog *>(d)->OKButton->click();
    };
    // Two plain files and a job file: the decision dialog decides, the job file is treated as a plain file.
    const bool close = fx.Form->HandleDroppedObjects({fx.W("a.txt"), fx.W("b.bin"), fx.W("other.vtj")});
    QVERIFY(!close);
    // One password serves the three files, as they are handled in a single run.
    QCOMPARE(fx.User.PasswordsTyped, 1);
    QVERIFY(QFile::exists(fx.W("a.txt.vta")) && QFile::exists(fx.W("b.bin.vta")) &&
            QFile::exists(fx.W("other.vtj.vta")));
}

void TestEndToEnd::clearFileSlackShowsTheReport() {
    TE2eFixture fx;
    fx.Select({"a.txt", "sub"});
    fx.Form->FBM_ClearSlackClick();
    // a.txt and the file inside "sub" make 2.
    QCOMPARE(fx.Sink.Questions.last().Text, QString("2 file(s) registered.\r\nDeslack now?"));
    QCOMPARE(fx.User.Reports.size(), 1); // shown whatever the Log setting says
    // Clearing slack may touch only the space behind a file's end, so the contents must read back
    // unchanged.
    QCOMPARE(ReadAll(fx.W("a.txt")), QByteArray("alpha\n"));
    QCOMPARE(ReadAll(fx.W("sub/c.txt")), QByteArray("gamma in a folder\n"));
}

void TestEndToEnd::filesDroppedFromAFileManager() {
    TE2eFixture fx;
    bool decided = false;
    fx.User.OnDecide = [&](QWidget *d) {
        decided = true;
        static_cast<TDecideDialog *>(d)->CancelButton->click();
    };
    QVERIFY(!fx.Form->FilesDropped({QUrl::fromLocalFile(fx.W("a.txt")), QUrl::fromLocalFile(fx.W("sub"))}));
    // Without this flag the zero passwords below would also hold if the drop had been ignored
    // altogether.
    QVERIFY(decided);
    QCOMPARE(fx.User.PasswordsTyped, 0);
    QVERIFY(fx.Form->isVisible());
}

void TestEndToEnd::formatWithoutADiskUtility() {
    TE2eFixture fx;
    QStringList started;
    // Records the call instead of starting a program, so no disk utility is opened on the test
    // machine. Returning true tells the command that the start worked.
    TFormatCommand::StartDetached = [&](const QString &program, const QStringList &args) {
        started << program << args;
        return true;
    };
    // The root volume is looked up because a Linux system has one wherever the test runs; -1 means
    // that it was not listed.
    int drive = -1;
    for (int i = 0; i < fx.Form->FileBrowser()->Model()->Count(); ++i)
        if (fx.Form->FileBrowser()->Model()->Item(i).Kind == DriveItem &&
            fx.Form->FileBrowser()->Model()->Item(i).DriveRoot == "/")
            drive = i;
    QVERIFY(drive >= 0);
    fx.Form->FileBrowser()->SelectionModel()->clearSelection();
    fx.Form->FileBrowser()->SelectRow(drive, true);
    fx.Form->FBM_FormatClick();
    // The hook is static and refers to the local list started, so it has to be taken off before
    // the test returns.
    TFormatCommand::StartDetached = nullptr;
    // The result depends on the machine: without gnome-disks in the path nothing may be started
    // and a message is due.
    if (QStandardPaths::findExecutable("gnome-disks").isEmpty()) {
        QVERIFY(started.isEmpty());
        QVERIFY(fx.Sink.Messages.last().Text.startsWith("No disk utility is installed that can format "));
    } else {
        // Entry 0 is the program, so mid(1, 2) picks its first two arguments. What follows them is
        // not compared, as it differs between machines.
        QCOMPARE(started.mid(1, 2), (QStringList{"--format-device", "--block-device"}));
    }
}

void TestEndToEnd::refreshingNotPossibleAfterAJobFile() {
    TE2eFixture fx;
    QVERIFY(QDir().mkdir(fx.W("soon gone")));
    QVERIFY(!fx.Form->FileBrowser()->ListFolder(fx.W("soon gone/*.*")).isEmpty());
    // The browser still shows this folder when it vanishes, so the refresh after the job has
    // nothing left to list.
    QVERIFY(QDir().rmdir(fx.W("soon gone")));
    fx.ActiveSettings.Confirmations = false;
    // The job file does not exist either; the message about the refresh still has to be the last
    // one shown.
    fx.Form->DoExecuteJobFile(fx.W("no such job.vtj"));
    QCOMPARE(fx.Sink.Messages.last().Text, QString("Refreshing not possible."));
    QCOMPARE(fx.Sink.Messages.last().Caption, QString("Error"));
}

// Files left out without an error (plain files given to a decryption) are counted after "No errors occured.".
void TestEndToEnd::reportNamesWhatWasLeftOut() {
    TE2eFixture fx;
    fx.Select({"a.txt", "sub"});
    Child<QToolButton>(fx.Form, "DecryptButton")->click();
    QCOMPARE(fx.User.Reports.size(), 1);
    QString report = fx.User.Reports.last();
    // Brings the report's line ends to \n, so that the expected text below can span two lines.
    report.replace("\r\n", "\n");
    // The two are a.txt and c.txt inside "sub", both plain and so left as they were.
    QVERIFY2(report.contains("No errors occured.\n2 files skipped: not encrypted"), qPrintable(report));
    QCOMPARE(ReadAll(fx.W("a.txt")), QByteArray("alpha\n"));
}

// Encrypting with kestrel (about 21 bits of key) is warned of once per run of the program, before the password is
// typed; decrypting with it, what it is kept for, is not.
void TestEndToEnd::weakDriverIsWarnedOfOncePerSession() {
    TE2eFixture fx;
    const std::string warning = WeakDriverWarning("kestrel.zph");
    // An empty warning would make the counting below meaningless.
    QVERIFY(!warning.empty());
    for (int i = 0; i < fx.ActiveSettings.NumOfDrivers; ++i)
        if (fx.ActiveSettings.Driver[size_t(i)] == "kestrel.zph") fx.ActiveSettings.ActiveDriverIndex = i;
    // If no entry matched in the loop the active driver would be unchanged, and the test stops
    // here instead of testing the wrong one.
    QCOMPARE(ActiveDriverFile(fx.ActiveSettings), std::string("kestrel.zph"));
    // Drops whatever the start showed, so only messages of the runs below are counted.
    fx.Sink.Messages.clear();
    // Counts the messages that carry the warning text. One with the wrong caption or icon gives
    // -1, which fails the comparison with 1 just as a missing or repeated warning does.
    const auto warnings = [&] {
        int n = 0;
        for (const TShownMessage &m : fx.Sink.Messages)
            if (m.Text == Q(warning)) {
                ++n;
                if (m.Caption != "Warning" || m.Icon != TMessageIcon::Warning) return -1;
            }
        return n;
    };
    fx.Select({"a.txt"});
    Child<QToolButton>(fx.Form, "EncryptButton")->click();
    QCOMPARE(warnings(), 1);
    QCOMPARE(fx.User.PasswordsTyped, 1);
    QVERIFY(QFile::exists(fx.W("a.txt.vta")));
    fx.Select({"b.bin"});
    Child<QToolButton>(fx.Form, "EncryptButton")->click();
    // The second encryption really ran, so the unchanged count at the end is not owed to a run
    // that never started.
    QVERIFY(QFile::exists(fx.W("b.bin.vta")));
    fx.Select({"a.txt.vta", "b.bin.vta"});
    Child<QToolButton>(fx.Form, "DecryptButton")->click();
    QCOMPARE(ReadAll(fx.W("a.txt")), QByteArray("alpha\n"));
    // Two encryptions and one decryption, one password each; confirmations are counted elsewhere.
    QCOMPARE(fx.User.PasswordsTyped, 3);
    QCOMPARE(warnings(), 1);
}

QTEST_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
