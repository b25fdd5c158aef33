// The windows of a run: progress (fed by real jobs), the job report, the Yes/No/All/Cancel question and the disk
// clearer.
#include "ui/uitestutil.h"

#include "common/testfs.h"
#include "gui/jobs/askbox.h"
#include "gui/jobs/diskclearer.h"
#include "gui/jobs/logwin.h"
#include "gui/jobs/progressform.h"
#include "gui/jobs/ynacdialog.h"
#include "jobs/vaultjob.h"
#include "gui/jobs/runwindowset.h"
#include "gui/keys/gotojobdialog.h"
#include "gui/keys/gotoworkdialog.h"
#include "platform/faults.h"
#include "platform/fsops.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include <unistd.h>

namespace {
// Answers every question of a job with Yes.
class TYesAsker : public TJobAsker {
public:
    TAnswer Ask(const TJobQuestion &) override { return AnswerYes; }
};

// The real progress window, recording what it shows at every poll of the job.
class TWatchedProgress : public TProgressForm {
public:
    using TProgressForm::TProgressForm;
    // The base class runs first, so PercentInfo already holds the text for this call when it is
    // recorded. Its result is passed back unchanged, because a true return is the job's order to
    // stop and must not get lost here.
    bool Progress(const TCallBackInfo &info) override {
        const bool stop = TProgressForm::Progress(info);
        // An entry joins the file index and the percent label, for example "2:50%". Calls made
        // while a source is being wiped are left out, so their display does not mix with that of
        // the job's own mode.
        if (info.Mode != TJobMode::WipingSource) Shown << QString("%1:%2").arg(info.FileIndex).arg(PercentInfo->text());
        return stop;
    }
    // Entries stand in call order and repeats are kept, so the tests look for entries with
    // contains() instead of comparing the whole list.
    QStringList Shown;
};

// Starts from the program's defaults and switches off both ways of losing the source, so a test
// that encrypts still finds its input afterwards. A test that wants the source removed turns that
// on itself.
TSettings JobSettings() {
    TSettings s;
    SetDefaultSettings(s, 1024, 768, "/tmp/", platform::GetCurrentFolder());
    s.WipeOriginalData = false;
    s.RemoveSourceFiles = false;
    s.WipingMethod = 1;
    s.SearchAttribute = 0;
    return s;
}

// Copies the bytes into a type QCOMPARE can compare and print.
QByteArray Bytes(const TSecureBytes &b) {
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.size()));
}

// A file that cannot be opened gives an empty array, the same as an empty file, so callers compare
// with content that is not empty.
QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// QtTest runs all slots on one object, in the order they are declared. Settings and sink are reset
// between them, but Dir and its files stay, which is why the slots use file and folder names of
// their own. The windows are built inside each slot on the shared Store, so a change to
// ActiveSettings reaches them without being passed along.
class TestRunWindows : public QObject {
    Q_OBJECT

    // The windows' settings; its two records under their own names.
    TSettingsStore Store;
    // A reference into Store, not a copy: writing here changes what the windows read. Store must
    // stay declared above the two references, since members are initialised in that order.
    TSettings &ActiveSettings = Store.ActiveSettings;
    TSettings &StoredSettings = Store.StoredSettings;
    TRecordingSink Sink;
    QTemporaryDir Dir;

private slots:
    // QtTest calls this before each test function. The tests count questions and messages exactly,
    // so the sink has to start empty every time.
    void init() {
        ActiveSettings = JobSettings();
        StoredSettings = ActiveSettings;
        Sink = TRecordingSink{};
        // The sink object keeps its address when a fresh one is assigned to it, so the registered
        // pointer stays good.
        SetMessageSink(&Sink);
    }
    // Runs after a failed test too. The overrides are global and some capture locals of a test by
    // reference, so one left in place would reach into a dead stack frame in the next test.
    void cleanup() {
        SetMessageSink(nullptr);
        YesNoCancelOverride = nullptr;
        TLogWin::SaveNameOverride = nullptr;
    }

    void wipeJobShowsFilePercentages();
    void emptyFilesShowZeroPercent();
    void stopRequests();
    void stopInTheMiddleOfALargeFile();
    void derivationShowsABusyWindowThatTakesAStop();
    void flashing();
    void copyMoveDisplay();
    void jobFileAsksOncePerFileWithKeepKey();
    void runWindowSetForTheMainWindow();
    void reportSaveAppendReplace();
    void reportCopyAndJobFile();
    void yesNoAllCancelAnswers();
    void questionsThatRemoveDataDefaultToNo();
    void diskClearerBreakAtOnce();
    void diskClearerFillsSmallVolume();
    void diskClearerSaysWhatItCouldNotReach();
};

// Runs a wipe through the full order of calls a window needs: SetParentForm, show, ExtendedInit,
// Execute, ExtendedDone, Close. The percentage of a wipe counts files and not bytes, so with four
// files the steps are 25, 50, 75 and 100 although the files differ in size.
void TestRunWindows::wipeJobShowsFilePercentages() {
    std::vector<std::string> files;
    for (int i = 1; i <= 4; ++i) {
        const QString f = Dir.path() + QString("/wipe%1").arg(i);
        // Sizes run from 1000 to 4000 bytes; the last one is what the size line at the end must
        // show as "4,000 bytes".
        WriteFile(f, QByteArray(1000 * i, 'x'));
        files.push_back(f.toStdString());
    }
    QWidget main; // the parent it disables, which must not disable the progress window with it
    TWatchedProgress p(Store, &main);
    TYesAsker asker;
    TVaultJob job(asker);
    // A wipe needs neither password nor driver file, so those arguments are empty.
    QCOMPARE(job.Setup(TJobMode::Wipe, {}, "", "", &ActiveSettings, files, {}), TSetupResult::Ready);
    p.SetParentForm(&main);
    p.show();
    QVERIFY(!main.isEnabled());
    QVERIFY(p.isEnabled() && p.CancelButton->isEnabled());
    p.ExtendedInit(TJobMode::Wipe);
    job.Execute(p);
    p.ExtendedDone();
    p.Close();
    // Close gives the parent back; without that the main window would stay dead after a run.
    QVERIFY(main.isEnabled());
    for (const std::string &f : files)
        QVERIFY(!QFileInfo::exists(Q(f)));
    // Each file is announced with the share of files reached so far.
    QVERIFY2(p.Shown.contains("1:25%") && p.Shown.contains("2:50%") && p.Shown.contains("3:75%") &&
                 p.Shown.contains("4:100%"),
             qPrintable(p.Shown.join(' ')));
    // This would be file 1 shown with the share that belongs to file 2, that is, index and
    // percentage out of step.
    QVERIFY(!p.Shown.contains("1:50%"));
    // The labels keep their last contents after Close, so the final display can still be read
    // here.
    QCOMPARE(p.windowTitle(), QString("Wiping in Progress"));
    QCOMPARE(p.XOfN->text(), QString("4/4"));
    QCOMPARE(p.Info->text(), Q(files[3]) + "\n(4,000 bytes)");
}

// With files of zero bytes there is no amount to take a share of, and the window has to show 0%
// throughout. The encrypted files must be made all the same.
void TestRunWindows::emptyFilesShowZeroPercent() {
    const QString kestrel = QString(VLTRA_BIN_DIR) + "/kestrel.zph";
    // The driver is a build product, so a missing one is reported by name here and not as an
    // unclear Setup failure further down.
    QVERIFY2(QFileInfo::exists(kestrel), "kestrel.zph is not built");
    std::vector<std::string> files;
    for (int i = 1; i <= 3; ++i) {
        const QString f = Dir.path() + QString("/empty%1").arg(i);
        WriteFile(f, QByteArray());
        files.push_back(f.toStdString());
    }
    TWatchedProgress p(Store);
    TYesAsker asker;
    TVaultJob job(asker);
    QCOMPARE(job.Setup(TJobMode::Encrypt, TSecureBytes(std::string_view("pw")), kestrel.toStdString(), "",
                       &ActiveSettings, files, {}),
             TSetupResult::Ready);
    p.show();
    p.ExtendedInit(TJobMode::Encrypt);
    job.Execute(p);
    p.ExtendedDone();
    p.Close();
    QVERIFY(QFileInfo::exists(Dir.path() + "/empty3.vta"));
    // The loop below would pass on an empty list, so it is first made sure that something was
    // recorded.
    QVERIFY(!p.Shown.isEmpty());
    for (const QString &s : p.Shown)
        QVERIFY2(s.endsWith(":0%"), qPrintable(p.Shown.join(' ')));
    QCOMPARE(p.windowTitle(), QString("Encryption in Progress"));
}

// Follows one stop request through the window. Cancel, Escape and the system's close all set it,
// ProgressCallback reports it and clears it, ChangeDisplay reports it and leaves it, and a new
// showing drops it.
void TestRunWindows::stopRequests() {
    TProgressForm p(Store);
    p.show();
    p.ExtendedInit(TJobMode::Wipe);
    TCallBackInfo info;
    info.Mode = TJobMode::Wipe;
    info.FileCount = 2;
    info.FileIndex = 1;
    QVERIFY(!p.ProgressCallback(info));
    p.CancelButton->click();
    p.CancelButton->click();
    QVERIFY(p.ProgressCallback(info));  // two presses, one request
    QVERIFY(!p.ProgressCallback(info)); // consumed
    QTest::keyClick(&p, Qt::Key_Escape);
    QVERIFY(p.isVisible());              // Escape does not close the window
    QVERIFY(p.ChangeDisplay("x", 1, 2)); // seen, not consumed
    QVERIFY(p.ProgressCallback(info));
    // No callback follows this request, so it is still pending when the window is shown again
    // below; that is what gives the last check its meaning.
    p.close(); // the window system's close is a stop request too, not a close
    QVERIFY(p.isVisible());
    p.Close();
    QVERIFY(!p.isVisible());
    p.show(); // a new showing starts without a request
    QVERIFY(!p.ProgressCallback(info));
    p.Close();
}

// A stop in mid-file has to end the job with one question, a message in the report, an unchanged
// source and no trace of the output. The file has a folder of its own so that the listing at the
// end can be exact.
void TestRunWindows::stopInTheMiddleOfALargeFile() {
    const QString kestrel = QString(VLTRA_BIN_DIR) + "/kestrel.zph";
    QVERIFY2(QFileInfo::exists(kestrel), "kestrel.zph is not built");
    QDir().mkpath(Dir.path() + "/stop");
    const QString big = Dir.path() + "/stop/big";
    QByteArray data(8 << 20, '\0');
    // Marks the start of each 4096-byte page with its page number, cut to one byte: offset 4096
    // gets 1, offset 8192 gets 2, and page 256 starts again at 0. Misplaced or swapped
    // neighbouring pages would thus show in the comparison.
    for (int i = 0; i < data.size(); i += 4096)
        data[i] = char(i >> 12);
    WriteFile(big, data);
    QWidget main;
    TProgressForm p(Store, &main);
    TYNACDialog ynac;
    TGuiJobAsker asker(&ynac, &p); // "Do you really want to break?" is answered Yes by the sink
    TVaultJob job(asker);
    QCOMPARE(job.Setup(TJobMode::Encrypt, TSecureBytes(std::string_view("pw")), kestrel.toStdString(), "",
                       &ActiveSettings, {big.toStdString()}, {}),
             TSetupResult::Ready);
    // Pressed from the event loop that the progress window runs between blocks, once the file is under way.
    int percentAtStop = -1;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, &p, [&] {
        if (percentAtStop < 0 && p.Proggy->value() > 0) {
            percentAtStop = p.Proggy->value();
            p.CancelButton->click();
        }
    });
    // With an interval of 0 the timer fires whenever the event loop has nothing else to do, so it
    // gets its turn each time the progress window lets events through.
    press.start(0);
    p.SetParentForm(&main);
    p.show();
    p.ExtendedInit(TJobMode::Encrypt);
    job.Execute(p);
    p.ExtendedDone();
    p.Close();
    press.stop();
    // Both bounds count: -1 means the button was never pressed, and 100 would mean that the file
    // was already through.
    QVERIFY2(percentAtStop > 0 && percentAtStop < 100, qPrintable(QString::number(percentAtStop)));
    QCOMPARE(Sink.Questions.size(), 1);
    QCOMPARE(Sink.Questions[0].Text, QString("Do you really want to break?"));
    QVERIFY(std::find(job.Messages.begin(), job.Messages.end(), "\r\nOperation terminated by user.") !=
            job.Messages.end());
    QCOMPARE(ReadAll(big), data); // the source is untouched
    // Hidden files are listed as well, so a leftover whose name starts with a dot would be
    // noticed.
    QCOMPARE(QDir(Dir.path() + "/stop").entryList(QDir::Files | QDir::Hidden), QStringList{"big"}); // no partial output
}

// A key derivation runs off the window's thread: the bar runs busy under its words and the window takes a Stop
// meanwhile, which leaves the file as it was; a derivation that ends gives the bar back its share.
void TestRunWindows::derivationShowsABusyWindowThatTakesAStop() {
    const QString kestrel = QString(VLTRA_BIN_DIR) + "/kestrel.zph";
    QVERIFY2(QFileInfo::exists(kestrel), "kestrel.zph is not built");
    ActiveSettings.HardenPasswords = true;
    ActiveSettings.HardeningMemory = 65536; // about a sixth of a second
    ActiveSettings.HardeningPasses = 3;
    ActiveSettings.HardeningLanes = 1;
    QDir().mkpath(Dir.path() + "/derive");
    const QString file = Dir.path() + "/derive/f";
    // The stopped run has to come first. It expects "f" to be alone in the folder, and the
    // finished run leaves "f.vta" behind.
    for (const bool stop : {true, false}) {
        WriteFile(file, "the only copy");
        QWidget main;
        TProgressForm p(Store, &main);
        TYNACDialog ynac;
        TGuiJobAsker asker(&ynac, &p); // "Do you really want to break?" is answered Yes by the sink
        TVaultJob job(asker);
        QCOMPARE(job.Setup(TJobMode::Encrypt, TSecureBytes(std::string_view("pw")), kestrel.toStdString(), "",
                           &ActiveSettings, {file.toStdString()}, {}),
                 TSetupResult::Ready);
        int busy = 0;
        QString words;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &p, [&] {
            // A maximum of 0, equal to the minimum, is how a QProgressBar is told to run busy; any
            // other maximum means that no derivation is being shown.
            if (p.Proggy->maximum() != 0) return;
            // The first busy poll raises the count from 0 to 1 and saves the words; the next line
            // then sees 1 in that same poll and clicks. Later polls only count, so Cancel is
            // pressed once.
            if (busy++ == 0) words = p.WipeInfo->text();
            if (stop && busy == 1) p.CancelButton->click();
        });
        watch.start(0);
        p.SetParentForm(&main);
        p.show();
        p.ExtendedInit(TJobMode::Encrypt);
        job.Execute(p);
        p.ExtendedDone();
        watch.stop();
        // If no poll fell into the derivation, the words are empty and no stop was sent; this
        // check names that cause before the others fail.
        QVERIFY2(busy > 0, "the window never ran busy");
        QCOMPARE(words, QString("deriving the key from the password..."));
        if (stop) {
            QCOMPARE(Sink.Questions.size(), 1);
            QCOMPARE(Sink.Questions[0].Text, QString("Do you really want to break?"));
            QCOMPARE(ReadAll(file), QByteArray("the only copy"));
            QCOMPARE(QDir(Dir.path() + "/derive").entryList(QDir::Files | QDir::Hidden), QStringList{"f"});
        } else {
            QCOMPARE(job.Errors, 0);
            // The busy state has to be undone by restoring the maximum, otherwise the value could
            // not be shown as a share again.
            QCOMPARE(p.Proggy->maximum(), 100);
            QCOMPARE(p.Proggy->value(), 100);
            QVERIFY(QFileInfo::exists(file + ".vta"));
        }
        p.Close();
    }
}

// Covers the background flashing in three settings: switched off, switched on for an encryption,
// and a deslack job, which stays still even though Flash is on. The same info record is reused and
// altered between the steps.
void TestRunWindows::flashing() {
    TCallBackInfo info;
    info.Mode = TJobMode::Encrypt;
    info.FirstCall = true;
    info.NewFile = true;
    info.FileName = "/f";
    info.FileCount = 1;
    info.FileIndex = 1;
    {
        ActiveSettings.Flash = false;
        TProgressForm p(Store);
        const QColor normal = p.BackgroundColor();
        p.show();
        p.ExtendedInit(TJobMode::Encrypt);
        p.ProgressCallback(info);
        QVERIFY(!p.FlashTimer->isActive());
        p.ExtendedDone();
        QVERIFY(p.CancelButton->isEnabled()); // ExtendedDone does nothing with Flash off
        QCOMPARE(p.BackgroundColor(), normal);
        p.Close();
    }
    ActiveSettings.Flash = true;
    TProgressForm p(Store);
    p.show();
    p.ExtendedInit(TJobMode::Encrypt);
    // ExtendedInit alone starts the timer, before any progress call has arrived.
    QVERIFY(p.FlashTimer->isActive());
    QCOMPARE(p.FlashTimer->interval(), 300);
    // One tick in six shows the colour of the kind.
    QStringList ticks;
    for (int i = 0; i < 12; ++i) {
        // The handler is called directly, so twelve ticks of 300 ms need not be waited for.
        p.FlashTimerTimer();
        // R is the encryption colour and a dash the normal one. Any other colour becomes a
        // question mark, which would make the two counts below fall short of twelve.
        ticks << (p.BackgroundColor() == QColor(Qt::red) ? "R" : p.BackgroundColor() == p.NormalColor() ? "-" : "?");
    }
    QCOMPARE(ticks.count("R"), 2);
    QCOMPARE(ticks.count("-"), 10);
    // The counts alone would also fit two red ticks in a row; the distance of 6 proves the even
    // rhythm.
    QCOMPARE(ticks.indexOf("R", ticks.indexOf("R") + 1) - ticks.indexOf("R"), 6);
    // The engine wiping the first source stops the flashing for the job.
    TCallBackInfo wiping = info;
    wiping.Mode = TJobMode::WipingSource;
    p.ProgressCallback(wiping);
    QVERIFY(!p.FlashTimer->isActive());
    QCOMPARE(p.WipeInfo->text(), QString("wiping original file..."));
    // The job carries on after the source wipe with a call that is not its first. The wiping words
    // must go, but the flashing must not start again.
    info.FirstCall = false;
    p.ProgressCallback(info);
    QVERIFY(!p.FlashTimer->isActive());
    QVERIFY(p.WipeInfo->text().isEmpty());
    p.ExtendedDone();
    // With Flash on, ExtendedDone disables the button and restores the colour, unlike the case
    // above with Flash off, where the button stays enabled.
    QVERIFY(!p.CancelButton->isEnabled());
    QCOMPARE(p.BackgroundColor(), p.NormalColor());
    p.Close();

    // Deslacking neither flashes nor shows a size line; a job file start only sets the caption.
    TProgressForm q(Store);
    q.show();
    q.ExtendedInit(TJobMode::Deslack);
    QVERIFY(!q.FlashTimer->isActive());
    info.Mode = TJobMode::Deslack;
    info.FirstCall = true;
    q.ProgressCallback(info);
    // The file name stands alone here, where the wipe test finds a second line with the size in
    // bytes.
    QCOMPARE(q.Info->text(), QString("/f"));
    QCOMPARE(q.windowTitle(), QString("Clearing File Slack"));
    q.ExtendedInit(TJobMode::FileStarting);
    QCOMPARE(q.windowTitle(), QString("starting job file..."));
    q.Close();
}

// Copying and moving use the same window without a job: SetMessages gives caption and prefix,
// ChangeDisplay the name and the count.
void TestRunWindows::copyMoveDisplay() {
    TProgressForm p(Store);
    p.show();
    p.SetMessages("Copying", "copy: ");
    // Returns false because no stop is pending. The ampersand in the name has to arrive in the
    // label text as it is, neither dropped nor doubled.
    QVERIFY(!p.ChangeDisplay("a&b", 3, 7));
    QCOMPARE(p.windowTitle(), QString("Copying"));
    QCOMPARE(p.Info->text(), QString("copy: a&b"));
    QCOMPARE(p.XOfN->text(), QString("3 of 7"));
    // The bar counts files here, 3 out of a maximum of 7, and not percent.
    QCOMPARE(p.Proggy->maximum(), 7);
    QCOMPARE(p.Proggy->value(), 3);
    p.Close();
}

// Replays a job file with two steps, an encryption and a decryption, and checks that the password
// is asked for once. Since the encryption removes its source, the file can only be back at the end
// if the decryption ran with the same password.
void TestRunWindows::jobFileAsksOncePerFileWithKeepKey() {
    const QString kestrel = QString(VLTRA_BIN_DIR) + "/kestrel.zph";
    QVERIFY2(QFileInfo::exists(kestrel), "kestrel.zph is not built");
    const QString folder = Dir.path() + "/jobfile";
    QDir().mkpath(folder);
    // The job file resolves to the parent of the folder, so the step that decrypts the whole
    // folder does not come across it.
    const QString a = folder + "/a", vtj = folder + "/../replay.vtj";
    WriteFile(a, "the only copy");
    ActiveSettings.RemoveSourceFiles = true;
    ActiveSettings.KeepPassw = true;
    ActiveSettings.QuickAutoConfirmation = false;
    TYesAsker yes;
    {
        // An encryption of the file, then a decryption of its folder, as two jobs of one file.
        TVaultJob encrypt(yes), decrypt(yes);
        // The "x" serves only to set the job up; the replay below works with the password typed
        // into the dialog.
        QCOMPARE(encrypt.Setup(TJobMode::Encrypt, TSecureBytes(std::string_view("x")), kestrel.toStdString(), "",
                               &ActiveSettings, {a.toStdString()}, {}),
                 TSetupResult::Ready);
        QVERIFY(encrypt.CreateJobFile(vtj.toStdString(), false));
        QCOMPARE(decrypt.Setup(TJobMode::Decrypt, TSecureBytes(std::string_view("x")), kestrel.toStdString(), "",
                               &ActiveSettings, {}, {folder.toStdString()}),
                 TSetupResult::Ready);
        // The first job was written with false, which starts the file; true adds this one behind
        // it, so both run in one replay.
        QVERIFY(decrypt.CreateJobFile(vtj.toStdString(), true));
    }
    QWidget main;
    TPasswConfirmDialog confirm(&main);
    TGotoJobDialog dialog(Store, &confirm, &main);
    TProgressForm progress(Store, &main);
    TYNACDialog ynac(&main);
    TGuiJobAsker asker(&ynac, &progress);
    int showings = 0;
    // Two timers: a timer does not fire again while its own handler waits in the nested confirmation.
    QTimer answer, answerConfirm;
    QObject::connect(&answerConfirm, &QTimer::timeout, &main, [&] {
        if (confirm.isVisible() && confirm.isEnabled()) {
            QTest::keyClicks(confirm.InputBox, "pw\\\\");
            confirm.OKButton->click();
        }
    });
    QObject::connect(&answer, &QTimer::timeout, &main, [&] {
        if (!dialog.isVisible()) return;
        ++showings;
        // Unusable below the disabled window, or asked again and again: give up.
        if (!dialog.PasswordInputBox->isEnabled() || showings > 3) dialog.reject();
        QTest::keyClicks(dialog.PasswordInputBox, "pw\\\\");
        QTest::keyClick(dialog.PasswordInputBox, Qt::Key_Return);
    });
    answer.start(0);
    answerConfirm.start(0);
    progress.SetParentForm(&main);
    progress.show();
    progress.ExtendedInit(TJobMode::FileStarting);
    TVaultJob job(asker);
    // A copy, so that listing the driver for the replay leaves the shared settings as they are.
    TSettings running = ActiveSettings;
    running.NumOfDrivers = 1;
    running.Driver[0] = kestrel.toStdString();
    QVERIFY(job.ExecuteJobFile(vtj.toStdString(), progress, dialog, running));
    progress.ExtendedDone();
    progress.Close();
    answer.stop();
    answerConfirm.stop();
    QCOMPARE(showings, 1); // kept for the decryption step
    QCOMPARE(dialog.windowTitle(), QString("Encrypt"));
    QCOMPARE(job.Errors, 0);
    // The source was removed by the first step, so this content comes from decrypting the output.
    QCOMPARE(ReadAll(a), QByteArray("the only copy"));
    QVERIFY(dialog.GetPassword().empty()); // burned when the job file ends
}

void TestRunWindows::runWindowSetForTheMainWindow() {
    // Declared before its child windows on purpose. Locals are destroyed in reverse order, so the
    // children leave their parent first; the other way round the parent would delete objects that
    // live on the stack.
    QWidget main;
    TPasswConfirmDialog confirm(&main);
    TGotoWorkDialog work(Store, &confirm, &main);
    TGotoJobDialog jobDialog(Store, &confirm, &main);
    TProgressForm progress(Store, &main);
    TLogWin log(&main);
    TYNACDialog ynac(&main);
    TDiskClearer clearer(Store, &main);
    // The set is handed pointers to windows owned by this function, so it is declared after them
    // and goes first.
    TRunWindowSet set(&main, &work, &jobDialog, &progress, &log, &ynac, &clearer);
    QCOMPARE(&set.JobPasswordDialog(), static_cast<TJobPasswordDialog *>(&jobDialog));

    // Decrypt mode: no confirmation; the switches reach ActiveSettings.
    ActiveSettings.RestorePathNames = false;
    // Queued before AskOperation, which blocks in the dialog; the dialog's own event loop then
    // runs it. The other single shots in these tests work the same way.
    QTimer::singleShot(0, &work, [&] {
        QCOMPARE(work.windowTitle(), QString("Decrypt"));
        work.ReStorePathNamesSwitch->click();
        // The dialog reads a backslash with two hex digits as one byte: the typed d\41 gives 'd'
        // and 0x41, which is 'A', hence the two bytes "dA" below.
        QTest::keyClicks(work.PasswordInputBox, "d\\41");
        QTest::keyClick(work.PasswordInputBox, Qt::Key_Return);
    });
    QCOMPARE(Bytes(set.AskOperation(1)), QByteArray("dA"));
    QVERIFY(ActiveSettings.RestorePathNames);
    QTimer::singleShot(0, &work, [&] { work.CancelButton->click(); });
    // A cancelled dialog is reported as an empty password.
    QVERIFY(set.AskOperation(0).empty());

    TJobCallback &callback = set.BeginProgress(TJobMode::Wipe);
    // The callback is the progress window itself, already shown and with the main window disabled,
    // so a job can be run on it at once.
    QCOMPARE(&callback, static_cast<TJobCallback *>(&progress));
    QVERIFY(progress.isVisible() && !main.isEnabled() && progress.isEnabled());
    set.EndProgress();
    QVERIFY(!progress.isVisible() && main.isEnabled());

    TYesAsker yes;
    TVaultJob job(yes);
    job.Messages = {"line"};
    QTimer::singleShot(0, &log, [&] {
        QCOMPARE(log.LogFile->toPlainText(), QString("line"));
        QVERIFY(!log.LWM_JOB->isEnabled());
        // ShowReport returns only when the report is closed, so the handler has to close it.
        log.LWM_EXIT->trigger();
    });
    set.ShowReport(job, false);
    QVERIFY(!log.isVisible());
}

// Saves the same report several times and checks the file byte by byte after each answer: Yes
// appends, Cancel leaves the file alone, No replaces it.
void TestRunWindows::reportSaveAppendReplace() {
    TYesAsker asker;
    TVaultJob job(asker);
    job.Messages = {"first line", "\r\nOperation terminated by user."};
    TLogWin w;
    w.SetMessages(&job, true);
    // The second message brings a line break of its own, which makes the empty line. The text
    // widget gives back plain \n where the message had \r\n.
    QCOMPARE(w.LogFile->toPlainText(), QString("first line\n\nOperation terminated by user."));
    QVERIFY(w.LogFile->isReadOnly());
    QVERIFY(w.LogFile->font().fixedPitch());

    const QString file = Dir.path() + "/report.txt";
    QStringList titles;
    // Stands in for the file dialog and notes the title and filter it would have been opened with.
    TLogWin::SaveNameOverride = [&](const QString &title, const QString &filter) {
        titles << title + "|" + filter;
        return file;
    };
    int answer = AnswerYes;
    QStringList questions;
    YesNoCancelOverride = [&](const QString &text, const QString &caption) {
        questions << caption + ":" + text;
        return answer;
    };
    // In the file each message ends with \r\n and one more \r\n closes the report. The break
    // before "Operation" is part of the message.
    const QByteArray body = "first line\r\n\r\nOperation terminated by user.\r\n\r\n";
    // A report is a header line, an empty line and the body. The 4 is the \r\n\r\n after the
    // header, so n reports take n * (header + 4 + body) bytes; this also requires every header to
    // be as long as the first.
    auto checkReports = [&](int count) {
        const QByteArray text = ReadAll(file);
        QCOMPARE(text.count("Vaultara - messages, created at: "), count);
        QVERIFY(text.startsWith("Vaultara - messages, created at: "));
        QVERIFY(text.endsWith("\r\n\r\n" + body));
        const int headerEnd = text.indexOf("\r\n");
        QCOMPARE(text.mid(headerEnd, 4 + body.size()), "\r\n\r\n" + body);
        QCOMPARE(text.size(), count * (headerEnd + 4 + body.size()));
    };
    w.LWM_SaveClick();
    QVERIFY(questions.isEmpty()); // a new file is not asked about
    checkReports(1);
    w.LWM_SaveClick(); // Yes: append
    QCOMPARE(questions, QStringList{"Confirm:" + file + " already exists.\r\nAppend to this file?"});
    checkReports(2);
    QCOMPARE(titles[0], QString("Save Messages|Text Files|*.TXT|All Files (*.*)|*.*"));
    answer = AnswerCancel;
    w.LWM_SaveClick();
    checkReports(2);
    answer = AnswerNo; // replace
    w.LWM_SaveClick();
    checkReports(1);

    // A name without extension gets ".TXT"; a file that cannot be opened gives the error.
    TLogWin::SaveNameOverride = [&](const QString &, const QString &) { return Dir.path() + "/nofolder/report"; };
    w.LWM_SaveClick();
    QCOMPARE(Sink.Texts(), QStringList{"Can't open protcolo file for writing."});
    TLogWin::SaveNameOverride = [&](const QString &, const QString &) { return Dir.path() + "/plain"; };
    w.LWM_SaveClick();
    QVERIFY(QFileInfo::exists(Dir.path() + "/plain.TXT"));
}

void TestRunWindows::reportCopyAndJobFile() {
    TYesAsker asker;
    TVaultJob job(asker);
    const QString src = Dir.path() + "/src";
    WriteFile(src, "data");
    // The job needs a real setup here, because a job file is going to be written from it and not
    // only its messages shown.
    QCOMPARE(job.Setup(TJobMode::Wipe, {}, "", "", &ActiveSettings, {src.toStdString()}, {}), TSetupResult::Ready);
    job.Messages = {"a", "b"};
    TLogWin w;
    w.SetMessages(&job, false);
    QVERIFY(!w.LWM_JOB->isEnabled());
    w.SetMessages(&job, true);
    QVERIFY(w.LWM_JOB->isEnabled());
    w.LWM_CopyClick();
    // The last line has its line end too, and the breaks are \r\n as in the saved file.
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("a\r\nb\r\n"));

    QString asked;
    TLogWin::SaveNameOverride = [&](const QString &title, const QString &filter) {
        asked = title + "|" + filter;
        return Dir.path() + "/jobs.vtj";
    };
    w.LWM_JOBClick();
    QCOMPARE(asked, QString("Create Job File|Job Files|*.VTJ"));
    QVERIFY(ReadAll(Dir.path() + "/jobs.vtj").contains("VTAJOB_HEADER"));
    QCOMPARE(Sink.Messages.size(), 1);
    QCOMPARE(Sink.Messages[0].Caption, QString("Vaultara"));
    QVERIFY(Sink.Messages[0].Text.startsWith("Job file successfully created."));
    TLogWin::SaveNameOverride = [&](const QString &, const QString &) { return Dir.path() + "/nofolder/jobs.vtj"; };
    w.LWM_JOBClick();
    QCOMPARE(Sink.Messages.last().Text, QString("Job file couldn't be created."));
    // A job file named without an extension gets ".vtj", the extension job files are opened by.
    TLogWin::SaveNameOverride = [&](const QString &, const QString &) { return Dir.path() + "/again"; };
    w.LWM_JOBClick();
    QVERIFY(ReadAll(Dir.path() + "/again.vtj").contains("VTAJOB_HEADER"));
    QVERIFY(!QFileInfo::exists(Dir.path() + "/again.TXT"));

    w.show();
    QTest::keyClick(&w, Qt::Key_Escape);
    QVERIFY(!w.isVisible());
    // Closing also empties the report, which is why it is filled again before the next showing.
    QVERIFY(w.LogFile->toPlainText().isEmpty());
    // Escape also closes it while the report has the focus.
    w.SetMessages(&job, true);
    w.show();
    w.activateWindow();
    // Focus only takes effect in an active window, so the test waits for activation before it sets
    // it.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.LogFile->setFocus();
    // The key goes to the text field first, and the window has to get it from there to close.
    QTest::keyClick(w.LogFile, Qt::Key_Escape);
    QVERIFY(!w.isVisible());
}

// Puts one question through each button and the close box, then checks that the other kinds of
// question go to message boxes and not to this dialog.
void TestRunWindows::yesNoAllCancelAnswers() {
    QWidget main; // disabled during a run
    TYNACDialog d(&main);
    const QSize designed = d.size(); // 345 x 104, or more where the style needs it for the buttons
    main.setEnabled(false);
    TGuiJobAsker asker(&d, nullptr);
    // The path has 18 characters, so repeating it 12 times gives 216, far too long for a single
    // line of the dialog.
    const TJobQuestion longQuestion{
        TQuestionKind::Overwrite, QString("/a/very/long/path/").repeated(12).toStdString(), {}};
    const struct {
        QPushButton *button;
        int answer;
    } rows[] = {{d.YesButton, AnswerYes},
                {d.NoButton, AnswerNo},
                {d.AllButton, AnswerAll},
                {d.CancelButton, AnswerCancel},
                {nullptr, AnswerCancel}};
    for (const auto &row : rows) {
        QTimer::singleShot(0, &d, [&] {
            if (!d.isVisible() || !d.isEnabled()) {
                // Ending the dialog lets Ask return, so the comparison fails instead of the test
                // hanging.
                d.done(-1); // unusable: no button could answer
                return;
            }
            QTest::keyClick(&d, Qt::Key_Escape); // answers nothing
            // Enter must not answer either: a key pressed in haste may not choose whether a file
            // is overwritten.
            QTest::keyClick(&d, Qt::Key_Return);
            QVERIFY(d.isVisible());
            if (row.button)
                row.button->click();
            else
                d.close(); // the close box
        });
        QCOMPARE(asker.Ask(longQuestion), row.answer);
    }
    QCOMPARE(d.windowTitle(), QString("Vaultara"));
    QVERIFY(d.AllButton->isEnabled());
    QCOMPARE(d.size(), designed); // a long question wraps, the dialog does not grow
    QVERIFY(d.width() >= 345 && d.height() >= 104);
    QVERIFY(d.Info->wordWrap());
    // The last argument decides whether All is offered.
    d.SetValues("q", "Confirm", false);
    QVERIFY(!d.AllButton->isEnabled());

    // The other styles are message boxes captioned "Vaultara".
    Sink.AnswerYes = false;
    QCOMPARE(asker.Ask({TQuestionKind::ConfirmStop, {}, {}}), AnswerNo);
    QCOMPARE(asker.Ask({TQuestionKind::NoFiles, {}, {}}), AnswerOk);
    YesNoCancelOverride = [](const QString &, const QString &) { return AnswerCancel; };
    QCOMPARE(asker.Ask({TQuestionKind::WipeFailed, "x", {}}), AnswerCancel);
    // Three questions were asked, but the sink has one question and one message: the failed wipe
    // went to YesNoCancelOverride, and the overwrite questions before it to the dialog.
    QCOMPARE(Sink.Questions.size(), 1);
    QCOMPARE(Sink.Questions[0].Icon, TMessageIcon::Question);
    QCOMPARE(Sink.Messages.size(), 1);
    QCOMPARE(Sink.Messages[0].Icon, TMessageIcon::Error);
    QCOMPARE(Sink.Messages[0].Caption, QString("Vaultara"));
}

void TestRunWindows::questionsThatRemoveDataDefaultToNo() {
    // The real box: Enter answers No, so an Enter meant for an earlier window cannot start a wipe.
    SetMessageSink(nullptr);
    TYNACDialog d;
    TGuiJobAsker asker(&d, nullptr);
    // Noted while the box is open, since it is gone once Ask returns.
    bool defaultNo = false;
    QTimer::singleShot(0, this, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) return;
        defaultNo = box->defaultButton() == box->button(QMessageBox::No);
        QTest::keyClick(box, Qt::Key_Return);
    });
    QCOMPARE(asker.Ask({TQuestionKind::ConfirmRemoval, {}, "1 file(s) registered (4 bytes).\r\nWipe now?"}), AnswerNo);
    QVERIFY(defaultNo);
}

// Breaks off a fill as soon as it starts, then goes through the ways in which none takes place:
// the question answered No, and a folder that does not exist.
void TestRunWindows::diskClearerBreakAtOnce() {
    QWidget main;
    TDiskClearer c(Store);
    // Queued first, because ClearEmptyDiskSpace blocks; the click arrives when the clearer first
    // lets events through.
    QTimer::singleShot(0, c.BreakButton, &QPushButton::click);
    c.ClearEmptyDiskSpace(Dir.path(), &main);
    QVERIFY(!QFileInfo::exists(Dir.path() + "/VLTRA.CLR"));
    QVERIFY(c.Info->text() != "Finished.");
    QCOMPARE(c.BreakButton->text(), QString("&OK"));
    QVERIFY(!c.isVisible());
    QVERIFY(main.isEnabled());
    QVERIFY(c.windowTitle().startsWith("Clearing empty disk space"));

    // Asked first, with No as the default; No fills nothing and shows no window. Without either question switch
    // it is not asked.
    QCOMPARE(Sink.Questions.size(), 1);
    QVERIFY(Sink.Questions[0].Text.startsWith("Fill the free space of /"));
    QVERIFY(Sink.Questions[0].Text.endsWith(" bytes) to clear it? Other programs may find the drive full until it "
                                            "ends."));
    QVERIFY(Sink.Questions[0].DefaultNo);
    Sink.AnswerYes = false;
    c.ClearEmptyDiskSpace(Dir.path(), &main);
    QCOMPARE(Sink.Questions.size(), 2);
    QVERIFY(!c.isVisible() && main.isEnabled());
    // With both switches off the next call asks nothing, so the number of questions stays at 2
    // below.
    ActiveSettings.Confirmations = ActiveSettings.ConfirmWiping = false;

    // A folder where the file cannot be made: the message, nothing left behind.
    c.ClearEmptyDiskSpace(Dir.path() + "/missing", &main);
    QCOMPARE(Sink.Questions.size(), 2);
    QCOMPARE(Sink.Messages.size(), 1);
    QCOMPARE(Sink.Messages[0].Caption, QString("Can't create the temporary file \""));
    QVERIFY(main.isEnabled());
}

// Fills a real volume to the end. It is a 2 MiB tmpfs, so the test neither takes long nor fills
// the disk of the machine; where it cannot be mounted the test is skipped.
void TestRunWindows::diskClearerFillsSmallVolume() {
    const QString mnt = Dir.path() + "/vol";
    vtest::TTmpfsMount mounted(mnt.toStdString(), "size=2m");
    if (!mounted.Mounted()) QSKIP(mounted.Problem().c_str());
    QWidget main;
    TDiskClearer c(Store);
    bool sawDisabled = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &c, [&] {
        if (!main.isEnabled()) sawDisabled = true;
        // After the fill the window stays open until its button is pressed, so the poll has to
        // press it or the call would not return.
        if (c.Info->text() == "Finished.") c.BreakButton->click();
    });
    poll.start(5);
    c.ClearEmptyDiskSpace(mnt, &main);
    poll.stop();
    QVERIFY(!QFileInfo::exists(mnt + "/VLTRA.CLR"));
    // The main window is enabled again by the time the call returns, so only the poll could see it
    // disabled.
    QVERIFY(sawDisabled);
    QCOMPARE(c.Info->text(), QString("Finished."));
    QVERIFY(!c.isVisible() && main.isEnabled());
    QCOMPARE(c.windowTitle(), "Clearing empty disk space (" + mnt + ")");
    // The size 2m is 2 * 1,048,576 = 2,097,152 bytes, and the empty volume offers all of it.
    QCOMPARE(Sink.Questions.last().Text, "Fill the free space of " + mnt +
                                             " (2,097,152 bytes) to clear it? Other programs may find the drive full "
                                             "until it ends.");
}

void TestRunWindows::diskClearerSaysWhatItCouldNotReach() {
    const QString mnt = Dir.path() + "/unreached";
    vtest::TTmpfsMount mounted(mnt.toStdString(), "size=2m");
    if (!mounted.Mounted()) QSKIP(mounted.Problem().c_str());
    // Every write after the second fails: the rest of the 2 MiB stays free.
    platform::SetFaultHook([](platform::TFaultOp op, uint64_t, uint64_t write) {
        // Writes count from 0, so 0 and 1 succeed. They cover 2,097,152 - 1,572,864 = 524,288
        // bytes, that is 262,144 each, and the rest is what the window must report as not reached.
        return op == platform::TFaultOp::Write && write >= 2 ? ENOSPC : 0;
    });
    QWidget main;
    TDiskClearer c(Store);
    QString shown;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &c, [&] {
        // The end text carries a number here, so the poll cannot wait for "Finished." alone; the
        // button turned to OK together with some text marks the end.
        if (c.BreakButton->text() == "&OK" && !c.Info->text().isEmpty()) {
            shown = c.Info->text();
            c.BreakButton->click();
        }
    });
    poll.start(5);
    c.ClearEmptyDiskSpace(mnt, &main);
    poll.stop();
    // The hook is global. It is removed before the checks, because a failing check leaves the
    // function at once and later tests would then run with failing writes.
    platform::ClearFaults();
    QCOMPARE(shown, QString("Finished. 1,572,864 bytes could not be reached."));
    QVERIFY(!QFileInfo::exists(mnt + "/VLTRA.CLR"));
}

// Creates the QApplication the widgets need and runs the slots. The .moc include below belongs to
// it: the class with Q_OBJECT is defined in this source file, so its generated code has to be
// compiled here.
QTEST_MAIN(TestRunWindows)
#include "tst_runwindows.moc"
