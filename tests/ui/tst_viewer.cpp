// The viewer through the real main window and the real password dialog: the private copy and its modes, the
// opener, wrong passwords and Cancel, the clearing at exit and after a killed run. The opener is a seam: no real
// program is ever started, only small scripts of the test's own.
#include "uitestutil.h"
#include "modalanswers.h"

#include "engine/driverfile.h"
#include "engine/engine.h"
#include "fileproc/cryptengine.h"
#include "fileproc/runhardening.h"
#include "jobs/viewfolder.h"
#include "gui/desktopopen.h"
#include "gui/keys/gotojobdialog.h"
#include "ui/commands/viewer.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char *const Plain = "what the encrypted file holds\n";

QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

mode_t ModeOf(const QString &path) {
    struct stat st {};
    return lstat(path.toUtf8().constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

std::function<void(QWidget *)> TypePassword(const QString &password) {
    return [password](QWidget *w) {
        auto *box = w->findChild<QLineEdit *>("PasswordInputBox");
        QVERIFY(box);
        box->clear();
        QTest::keyClicks(box, password);
        QTest::keyClick(box, Qt::Key_Return);
    };
}

struct TViewerFixture : TUiFixture {
    TMainForm *Form = nullptr;
    QStringList Opened;
    QString Encrypted;

    TViewerFixture() {
        SetDriverFolders(VLTRA_BIN_DIR, "");
        WriteSettings("[Paths]\nLastWorkPath=" + W("*.*").toUtf8() + "\n[StaticOpts]\nWipingMethod=1\n");
        Form = Start();
        Sink.Messages.clear();
        Form->Viewer()->Open = [this](const QString &copy, std::function<void()>) { Opened << copy; };
        // The file to view, written with the active driver.
        WriteFile(W("doc.txt"), Plain);
        Encrypted = EncryptWith(ActiveDriverFile(ActiveSettings), "enc");
        QCOMPARE(Encrypted, W("enc/doc.txt.vta"));
    }
    // doc.txt encrypted with the password "right" by driver into the folder sub (its password hardened through
    // hardening when given).
    QString EncryptWith(const std::string &driver, const QString &sub, TRunHardening *hardening = nullptr) {
        QDir().mkpath(W(sub));
        TCryptEngine engine;
        if (OpenCryptEngine(ResolveDriverFile(driver), engine) != 0) return {};
        const std::string pw = "right";
        TVTFileEncryptCtx ctx;
        ctx.Password = std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(pw.data()), pw.size());
        ctx.SourceFile = W("doc.txt").toStdString();
        ctx.TargetPath = W(sub).toStdString();
        ctx.AddExtension = true;
        ctx.Protection.Harden = hardening != nullptr;
        ctx.Protection.Hardening = hardening;
        const int r = EncryptFile(engine, ctx, TProgressFunc());
        CloseCryptEngine(engine);
        return r == 0 ? QString::fromStdString(ctx.TargetFile) : QString();
    }
    static QString Runtime() { return qEnvironmentVariable("XDG_RUNTIME_DIR"); }
};

} // namespace

class TestViewer : public QObject {
    Q_OBJECT
    QTemporaryDir Runtime_, Temp_;
private slots:
    void initTestCase();
    void rightPasswordMakesPrivateCopyAndOpensIt();
    void wrongPasswordShowsEngineTextAndAsksAgain();
    void cancelMakesNoCopy();
    void fileOfAnotherListedDriverIsFound();
    void changedFileOpensNothingAndHardenedFileViewsWhileTheWindowPaints();
    void openerFailuresAreReported();
    void copiesOfAKilledRunGoAtNextStart();
};

void TestViewer::initTestCase() {
    // The view folder's default lies below XDG_RUNTIME_DIR; both it and the temporary folder are the test's own.
    QVERIFY(Runtime_.isValid() && Temp_.isValid());
    QFile::setPermissions(Runtime_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", Runtime_.path().toUtf8());
    qputenv("TMPDIR", Temp_.path().toUtf8());
}

void TestViewer::rightPasswordMakesPrivateCopyAndOpensIt() {
    TViewerFixture fx;
    QCOMPARE(QString::fromStdString(fx.ActiveSettings.TempViewPath), fx.Runtime() + "/");
    TModalAnswers user;
    user.Then("GotoJobDialog", TypePassword("right"));
    QVERIFY(fx.Form->Viewer()->ViewFile(fx.Encrypted));
    QVERIFY(user.Done());
    QVERIFY2(fx.Sink.Messages.isEmpty(), qPrintable(fx.Sink.Texts().join('|')));
    QCOMPARE(fx.Opened.size(), 1);
    const QString copy = fx.Opened.first();
    QCOMPARE(QFileInfo(copy).fileName(), QString("doc.txt"));
    QVERIFY2(copy.startsWith(fx.Runtime() + "/" + ViewFolderPrefix), qPrintable(copy));
    QCOMPARE(ReadAll(copy), QByteArray(Plain));
    QCOMPARE(ModeOf(copy), mode_t(0600));
    QCOMPARE(ModeOf(QFileInfo(copy).path()), mode_t(0700));
    QCOMPARE(fx.Form->Viewer()->ViewedFiles, QStringList{copy});

    // A double click on the encrypted file views it again with the kept password: no dialog, the same copy.
    fx.Form->FileBrowser()->FBM_RefreshClick();
    fx.Form->FileBrowser()->ListFolder(fx.W("enc/*.*"));
    fx.Form->FileBrowser()->SelectionModel()->clearSelection();
    fx.Form->FileBrowser()->SelectRow(fx.Form->FileBrowser()->Model()->FindCaption("doc.txt.vta", Qt::CaseSensitive),
                                      true);
    fx.Form->FileBrowserDblClick();
    QCOMPARE(fx.Opened, (QStringList{copy, copy}));
    QCOMPARE(fx.Form->Viewer()->ViewedCount(), 2);

    // Closing the program removes the copies and their folder, saying so in the status bar.
    fx.Form->close();
    QCOMPARE(Child<QLabel>(fx.Form, "StatusPanel2")->text(), QString("Clearing up viewed files..."));
    QVERIFY(!QFileInfo::exists(copy));
    QVERIFY(!QFileInfo::exists(QFileInfo(copy).path()));
    QCOMPARE(fx.Form->Viewer()->ViewedCount(), 0);
    QCOMPARE(ReadAll(fx.Encrypted).isEmpty(), false); // the encrypted file stays
}

void TestViewer::wrongPasswordShowsEngineTextAndAsksAgain() {
    TViewerFixture fx;
    TModalAnswers user;
    user.Then("GotoJobDialog", [](QWidget *w) {
        auto *keep = w->findChild<QCheckBox *>("KeepKeySwitch");
        QVERIFY(keep);
        keep->setChecked(true); // even a kept password is asked for again after a failure
        TypePassword("wrong")(w);
    });
    QVERIFY(!fx.Form->Viewer()->ViewFile(fx.Encrypted));
    QCOMPARE(fx.Sink.Texts(),
             QStringList{"Can't show \"" + fx.Encrypted + "\" : " + EngineErrorText(CRYPTFILE_ERR_WRONG_PASSWORD)});
    QCOMPARE(fx.Sink.Messages.last().Caption, QString("Error"));
    QVERIFY(fx.Opened.isEmpty());
    QCOMPARE(fx.Form->Viewer()->ViewedCount(), 0);
    user.Then("GotoJobDialog", TypePassword("right"));
    QVERIFY(fx.Form->Viewer()->ViewFile(fx.Encrypted));
    QCOMPARE(user.Seen, (QStringList{"GotoJobDialog", "GotoJobDialog"}));
    QCOMPARE(fx.Opened.size(), 1);
}

void TestViewer::fileOfAnotherListedDriverIsFound() {
    // Written with osprey while heron is active: both have heron's sizes, so only the inner format tells them apart.
    TViewerFixture fx;
    QCOMPARE(QString::fromStdString(ActiveDriverFile(fx.ActiveSettings)), QString("heron.zph"));
    const QString other = fx.EncryptWith("osprey.zph", "other");
    QCOMPARE(other, fx.W("other/doc.txt.vta"));
    TModalAnswers user;
    user.Then("GotoJobDialog", TypePassword("right"));
    QVERIFY(fx.Form->Viewer()->ViewFile(other));
    QVERIFY(user.Done());
    QVERIFY2(fx.Sink.Messages.isEmpty(), qPrintable(fx.Sink.Texts().join('|')));
    QCOMPARE(fx.Opened.size(), 1);
    QCOMPARE(ReadAll(fx.Opened.first()), QByteArray(Plain));
}

// A tagged file changed after encryption is shown as nothing but the reason; a hardened file's derivation runs while
// the windows go on processing their events.
void TestViewer::changedFileOpensNothingAndHardenedFileViewsWhileTheWindowPaints() {
    TViewerFixture fx;
    QFile changed(fx.Encrypted);
    QVERIFY(changed.open(QIODevice::Append));
    changed.write("x");
    changed.close();
    const auto copies = [&] {
        QStringList all;
        for (const QString &e : QDir(fx.Runtime()).entryList({QString(ViewFolderPrefix) + "*"}, QDir::Dirs))
            for (const QString &f : QDir(fx.Runtime() + "/" + e).entryList(QDir::Files | QDir::Hidden))
                all << e + "/" + f;
        return all;
    };
    const QStringList before = copies();
    TModalAnswers user;
    user.Then("GotoJobDialog", TypePassword("right"));
    QVERIFY(!fx.Form->Viewer()->ViewFile(fx.Encrypted));
    QVERIFY(user.Done());
    QCOMPARE(fx.Sink.Texts(),
             QStringList{"Can't show \"" + fx.Encrypted + "\" : " + EngineErrorText(CRYPTFILE_ERR_CHANGED)});
    QVERIFY(fx.Opened.isEmpty());
    QCOMPARE(fx.Form->Viewer()->ViewedCount(), 0);
    QStringList made = copies();
    for (const QString &f : before)
        made.removeAll(f);
    for (const QString &f : made)
        QVERIFY2(!f.endsWith("/doc.txt"), qPrintable(f)); // the view's folder and its lock, but no copy

    std::unique_ptr<TRunHardening> hardening;
    QCOMPARE(TRunHardening::Create(THardeningParams{65536, 3, 1}, hardening), EngineOk); // about a sixth of a second
    const QString hardened = fx.EncryptWith(ActiveDriverFile(fx.ActiveSettings), "hard", hardening.get());
    QCOMPARE(hardened, fx.W("hard/doc.txt.vta"));
    fx.Sink.Messages.clear();
    // Counted once the password dialog has gone: from then on only the wait for the derivation processes events.
    int ticks = 0;
    QPointer<QWidget> dialog;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ticks += dialog && !dialog->isVisible(); });
    user.Then("GotoJobDialog", [&](QWidget *w) {
        dialog = w;
        tick.start(0);
        TypePassword("right")(w);
    });
    QVERIFY(fx.Form->Viewer()->ViewFile(hardened));
    tick.stop();
    QVERIFY2(fx.Sink.Messages.isEmpty(), qPrintable(fx.Sink.Texts().join('|')));
    QCOMPARE(fx.Opened.size(), 1);
    QCOMPARE(ReadAll(fx.Opened.first()), QByteArray(Plain));
    QVERIFY2(ticks > 0, "no event was processed while the key was derived");
}

void TestViewer::cancelMakesNoCopy() {
    TViewerFixture fx;
    TModalAnswers user;
    user.Then("GotoJobDialog", [](QWidget *w) { w->findChild<QPushButton *>("CancelButton")->click(); });
    QVERIFY(fx.Form->Viewer()->ViewFile(fx.Encrypted));
    QVERIFY(user.Done());
    QVERIFY(fx.Sink.Messages.isEmpty());
    QVERIFY(fx.Opened.isEmpty());
    QCOMPARE(fx.Form->Viewer()->ViewedCount(), 0);
    const QStringList entries = QDir(fx.Runtime()).entryList({QString(ViewFolderPrefix) + "*"}, QDir::Dirs);
    for (const QString &e : entries)
        QCOMPARE(QDir(fx.Runtime() + "/" + e).entryList(QDir::Files), QStringList());
}

void TestViewer::openerFailuresAreReported() {
    TViewerFixture fx;
    // xdg-open's own statuses: 2 the file is missing, 3 no program for the type; 4 is the status of the program it
    // started and waited for (its generic mode), which has shown the file; others are not the viewer's.
    struct TCase {
        const char *name;
        int status; // -1: the opener does not exist
        bool reported;
    } cases[] = {{"opened", 0, false},
                 {"usage", 1, false},
                 {"file missing", 2, true},
                 {"no program", 3, true},
                 {"program failed", 4, false},
                 {"missing opener", -1, true}};
    const auto opener = [&](int status) {
        const QString script = fx.W(QString("opener-%1").arg(status));
        if (status >= 0 && !QFile::exists(script)) {
            WriteFile(script, "#!/bin/sh\nexit " + QByteArray::number(status) + "\n");
            QFile::setPermissions(script, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        return script;
    };
    for (const TCase &c : cases) {
        bool failed = false;
        QObject owner;
        if (!StartOpener(opener(c.status), QUrl::fromLocalFile(fx.W("doc.txt")), [&] { failed = true; }, &owner))
            failed = true;
        // The opener's process goes once it has ended or failed to start.
        QTRY_VERIFY_WITH_TIMEOUT(owner.findChildren<QProcess *>().isEmpty(), 10000);
        QVERIFY2(failed == c.reported, c.name);
    }
    // The viewer through the desktop's opener: a program that showed the copy and ended with an error is no
    // failure to launch; an opener that found no program for the copy is.
    {
        TViewer viewer(fx.Store, fx.Form);
        viewer.SetPasswordDialog(fx.Windows->GotoJobDialog.get());
        const TDesktopOpener saved = DesktopOpener;
        for (const TCase &c : {cases[4], cases[3]}) {
            fx.Sink.Messages.clear();
            QObject owner;
            DesktopOpener = [&](const QUrl &url, const std::function<void()> &failed) {
                return StartOpener(opener(c.status), url, failed, &owner);
            };
            TModalAnswers user;
            user.Then("GotoJobDialog", TypePassword("right"));
            QVERIFY(viewer.ViewFile(fx.Encrypted));
            QTRY_VERIFY_WITH_TIMEOUT(owner.findChildren<QProcess *>().isEmpty(), 10000);
            const QString copy = viewer.ViewedFiles.last();
            QCOMPARE(fx.Sink.Texts(), c.reported ? QStringList{"Can't launch application for \"" + copy + "\"."}
                                                 : QStringList());
            QVERIFY(QFile::exists(copy));
        }
        DesktopOpener = saved;
        fx.Sink.Messages.clear();
    }
    // Through the viewer: the copy is made, listed and stays until the end even when no program took it.
    fx.Form->Viewer()->Open = [](const QString &, std::function<void()> failed) { failed(); };
    TModalAnswers user;
    user.Then("GotoJobDialog", TypePassword("right"));
    QVERIFY(fx.Form->Viewer()->ViewFile(fx.Encrypted));
    QCOMPARE(fx.Form->Viewer()->ViewedCount(), 1);
    const QString copy = fx.Form->Viewer()->ViewedFiles.first();
    QCOMPARE(fx.Sink.Texts(), QStringList{"Can't launch application for \"" + copy + "\"."});
    QVERIFY(QFile::exists(copy));
}

void TestViewer::copiesOfAKilledRunGoAtNextStart() {
    const std::string base = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString() + "/";
    // A run killed while it showed a file: its folder and copy stay behind with the lock free.
    const pid_t child = fork();
    if (child == 0) {
        TViewFolder folders;
        std::string folder;
        if (!folders.Prepare(base, folder)) _exit(1);
        FILE *f = fopen((folder + "left.txt").c_str(), "w");
        if (!f) _exit(2);
        fputs("plain", f);
        fclose(f);
        if (FILE *p = fopen((base + "killed-run").c_str(), "w")) {
            fputs(folder.c_str(), p);
            fclose(p);
        }
        raise(SIGKILL);
        _exit(3);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFSIGNALED(status));
    const QString left = QString::fromUtf8(ReadAll(QString::fromStdString(base + "killed-run")));
    QVERIFY2(QFile::exists(left + "left.txt"), qPrintable(left));
    // A program still running keeps its folder.
    TViewFolder running;
    std::string runningFolder;
    QVERIFY(running.Prepare(base, runningFolder));
    WriteFile(QString::fromStdString(runningFolder) + "open.txt", "in use");

    TViewerFixture fx;
    QVERIFY(!QFileInfo::exists(left));
    QVERIFY(QFile::exists(QString::fromStdString(runningFolder) + "open.txt"));
    QVERIFY(running.Remove(0));
}

QTEST_MAIN(TestViewer)
#include "tst_viewer.moc"
