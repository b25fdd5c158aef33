// Saves pictures of the main window in each view style and of each small dialog into the folder given as the first
// argument, from a prepared folder: used by scripts/screenshots.sh for the user guide and the README.
#include "settings/driverlist.h"
#include "gui/appstate.h"
#include "gui/settingsstore.h"
#include "ui/browser/filebrowser.h"
#include "ui/mainform.h"
#include "ui/programstart.h"
#include "ui/smalldialogs.h"

#include "gui/jobs/logwin.h"
#include "gui/jobs/progressform.h"
#include "jobs/vaultjob.h"
#include "engine/randompool.h"
#include "gui/keys/gotoworkdialog.h"
#include "gui/keys/makerndform.h"
#include "gui/settings/optionsdialog.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QTabWidget>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// Drops each message and answers each question with false at once, so the run never waits for a
// user.
class TQuietSink : public TMessageSink {
public:
    void Shown(const TShownMessage &) override {}
    bool Answer(const TShownMessage &) override { return false; }
};

// Shows the window, lets Qt lay it out and paint it, then writes what it looks like to file. The
// window stays shown afterwards; hiding it is left to the caller.
void Save(QWidget *w, const QString &file) {
    w->show();
    // main never enters exec(), so queued show, layout and paint events are handled only here.
    // Several rounds are made because handling one event can post others.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    w->grab().save(file);
}

// Creates or truncates a file of exactly size bytes, so that the browser has a real size to list.
// When the file cannot be opened, nothing is written.
void Touch(const QString &path, int size) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(size, 'x'));
}

} // namespace

int main(int argc, char **argv) {
    // Must exist before the first widget. It also takes Qt's own options, such as -platform, out
    // of argc and argv, so the check below and argv[1] see only what remains.
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    // Absolute: listing a folder changes the current folder.
    const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    // Creates missing parent folders too, and accepts a folder that already exists.
    QDir().mkpath(out);
    // Declared before the windows: locals are destroyed in reverse order, so the sink outlives
    // them.
    TQuietSink sink;
    SetMessageSink(&sink);
    // program holds the settings file and work the files to browse. Both folders are deleted when
    // main returns, after the windows declared below are gone.
    QTemporaryDir program, work;
    // The drivers of the build, so that the options show a real driver list.
    SetDriverFolders((QCoreApplication::applicationDirPath() + "/../bin").toStdString(), "");
    for (const char *d : {"Letters", "Photos", "Taxes 2026"})
        QDir(work.path()).mkdir(QLatin1String(d));
    Touch(work.path() + "/budget.ods", 18234);
    Touch(work.path() + "/notes.txt", 2211);
    Touch(work.path() + "/contract.pdf.vta", 88310);
    Touch(work.path() + "/holiday.jpg", 1203311);
    Touch(work.path() + "/backup.vtj", 845);
    // The settings file has to be complete before TProgramWindows is given its path. It sets the
    // window size and makes work the folder to open.
    QFile ini(program.path() + "/VLTRA.INI");
    if (ini.open(QIODevice::WriteOnly))
        ini.write("[Positions]\nMainWinLastWidth=760\nMainWinLastHeight=480\nColumnWidthName=180\n[Paths]\n"
                  "LastWorkPath=" +
                  work.path().toUtf8() + "/*.*\n");
    // QFile buffers its writes; closing puts the text on disk for the code that reads it next.
    ini.close();
    TSettingsStore settings;
    TProgramWindows windows(settings, program.path(), program.path() + "/VLTRA.INI");
    TMainForm *f = windows.MainForm.get();
    f->FormPaint();
    // The order must match the style numbers passed to SetBrowserStyle: style 2, for example, is
    // saved as main-list.png.
    static const char *const styles[] = {"main-large-icons.png", "main-small-icons.png", "main-list.png",
                                         "main-details.png"};
    for (int style = 0; style < 4; ++style) {
        f->FileBrowser()->SetBrowserStyle(style);
        Save(f, out + "/" + styles[style]);
    }
    Save(windows.AboutBox.get(), out + "/about.png");
    Save(windows.DecideDialog.get(), out + "/decide.png");
    windows.CopyMoveDestForm->SetMode(0);
    windows.CopyMoveDestForm->DestList->addItems({"/home/anna/Archive", "/media/anna/USBSTICK/Backup"});
    windows.CopyMoveDestForm->DestInputBox->setText("/home/anna/Archive");
    Save(windows.CopyMoveDestForm.get(), out + "/destination.png");
    // The box is found by its object name. Its entries are added first because SetPaths below is
    // handed the box itself.
    auto *pathBox = f->findChild<QComboBox *>(QStringLiteral("PathInputBox"));
    pathBox->addItems({"/home/anna/Documents", "/home/anna/Photos"});
    windows.FavoritesForm->SetPaths(pathBox);
    Save(windows.FavoritesForm.get(), out + "/favorites.png");
    windows.GotoWorkDialog->SetWorkMode(0);
    Save(windows.GotoWorkDialog.get(), out + "/operation-dialog.png");
    windows.GotoWorkDialog->hide();

    TProgressForm *progress = windows.ProgressForm.get();
    progress->SetParentForm(f);
    progress->show();
    progress->ExtendedInit(TJobMode::Encrypt);
    // The numbers agree with the files made above: 18234 + 2211 + 88310 + 1203311 + 845 = 1312911
    // bytes in 5 files. DoneSize is below both sizes, so the picture shows a job under way.
    TCallBackInfo info;
    info.Mode = TJobMode::Encrypt;
    info.FileName = (work.path() + "/holiday.jpg").toStdString();
    info.FileCount = 5;
    info.FileIndex = 4;
    info.FileSize = 1203311;
    info.TotalSize = 1312911;
    info.DoneSize = 700000;
    // The same record is sent twice, first with NewFile set and then cleared, so the form sees a
    // file begin before it gets a report from within it.
    info.NewFile = true;
    progress->ProgressCallback(info);
    info.NewFile = false;
    progress->ProgressCallback(info);
    Save(progress, out + "/progress.png");
    progress->ExtendedDone();
    progress->Close();
    // The same window while the browser copies files.
    progress->SetParentForm(f);
    progress->show();
    // This time the texts are set directly, without ExtendedInit or a TCallBackInfo.
    progress->SetMessages("Copy in Progress", "Copying ");
    progress->ChangeDisplay("holiday.jpg", 2, 3);
    Save(progress, out + "/progress-copy.png");
    progress->Close();

    // TVaultJob needs an asker to be built. The job is never started here, so the answer only
    // completes the interface.
    class TNoQuestions : public TJobAsker {
    public:
        TAnswer Ask(const TJobQuestion &) override { return AnswerNo; }
    } asker;
    TVaultJob job(asker);
    job.Mode = TJobMode::Encrypt;
    // Written by hand in place of a real run; LogWin takes its report from the job object.
    job.Messages = {"ENCRYPTING:",
                    "  " + work.path().toStdString() + "/budget.ods ... OK",
                    "  " + work.path().toStdString() + "/notes.txt ... OK",
                    "  " + work.path().toStdString() + "/holiday.jpg ... OK",
                    "",
                    "3 file(s) encrypted, no errors."};
    windows.LogWin->SetMessages(&job, true);
    Save(windows.LogWin.get(), out + "/report.png");
    windows.LogWin->hide();

    static const char *const sheets[] = {"options-drivers.png", "options-file-handling.png", "options-wiping.png",
                                         "options-browser.png", "options-misc.png"};
    TOptionsDialog *options = windows.OptionsDialog.get();
    // The names in sheets follow the order of the tabs, as the index selects both.
    for (int sheet = 0; sheet < 5; ++sheet) {
        options->OptionsSheets->setCurrentIndex(sheet);
        Save(options, out + "/" + sheets[sheet]);
    }
    options->hide();
    TMakeRndForm *seeding = windows.MakeRndForm.get();
    seeding->show();
    // Types a to z and then a to s, 45 keys in all: the last, i = 44, gives 44 % 26 = 18, which is
    // s. sendEvent delivers at once and does not take ownership, so the event may live on the
    // stack.
    for (int i = 0; i < 45; ++i) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_A + i % 26, Qt::NoModifier, QString(QChar('a' + i % 26)));
        QApplication::sendEvent(seeding, &key);
    }
    Save(seeding, out + "/seeding.png");
    seeding->hide();
    ClearKeyStrokes();
    // The sink is a local of main, so the global pointer to it is withdrawn before it goes.
    SetMessageSink(nullptr);
    return 0;
}
