/*
 * Shows a job's messages in a modal, read-only window and lets the user save them, copy them or
 * write a job file. SetMessages supplies the content and keeps it in two forms: the original
 * lines, which go to the saved report, and a display text for the box and the clipboard. Saving
 * and job file creation both ask for a name first and then whether to append; cancelling either
 * question ends the command with nothing written.
 */
#include "gui/jobs/logwin.h"

#include "gui/jobs/askbox.h"
#include "jobs/jobtypes.h"
#include "jobs/report.h"
#include "jobs/vaultjob.h"
#include "platform/fsops.h"
#include "gui/appstate.h"
#include "gui/shownname.h"
#include "gui/windowplace.h"

#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

std::function<QString(const QString &, const QString &)> TLogWin::SaveNameOverride;

TLogWin::TLogWin(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("LogWin"));
    setProperty("HelpContext", 204);
    setWindowTitle(tr("Vaultara - Job Report"));
    setModal(true);
    resize(490, 350);

    LogFile = new QPlainTextEdit(this);
    LogFile->setObjectName(QStringLiteral("LogFile"));
    LogFile->setAccessibleName(tr("Job Report"));
    LogFile->setAccessibleDescription(tr("The messages of the job"));
    LogFile->setReadOnly(true);
    LogFile->setLineWrapMode(QPlainTextEdit::NoWrap);
    LogFile->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    LogFile->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont f(QStringLiteral("Courier"));
    // Lets Qt pick another typewriter font where Courier is not installed.
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
    // In pixels rather than points, so the screen's DPI setting does not change it.
    f.setPixelSize(11);
    LogFile->setFont(f);

    LogMenu = new QMenuBar(this);
    LogMenu->setObjectName(QStringLiteral("LogMenu"));
    LWM_FILE = LogMenu->addMenu(tr("&Messages"));
    LWM_FILE->setObjectName(QStringLiteral("LWM_FILE"));
    LWM_Save = LWM_FILE->addAction(tr("&Save..."), this, &TLogWin::LWM_SaveClick);
    LWM_Save->setObjectName(QStringLiteral("LWM_Save"));
    LWM_N1 = LWM_FILE->addSeparator();
    LWM_N1->setObjectName(QStringLiteral("LWM_N1"));
    LWM_Copy = LWM_FILE->addAction(tr("&Copy"), this, &TLogWin::LWM_CopyClick);
    LWM_Copy->setObjectName(QStringLiteral("LWM_Copy"));
    LWM_JOB = LogMenu->addAction(tr("Create &Job File..."), this, &TLogWin::LWM_JOBClick);
    LWM_JOB->setObjectName(QStringLiteral("LWM_JOB"));
    LWM_EXIT = LogMenu->addAction(tr("E&xit"), this, &QDialog::reject);
    LWM_EXIT->setObjectName(QStringLiteral("LWM_EXIT"));
    LWM_HELP = LogMenu->addAction(tr("&Help"), this, &TLogWin::LWM_HELPClick);
    LWM_HELP->setObjectName(QStringLiteral("LWM_HELP"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A QDialog has no menu bar area of its own; the layout keeps the space above the text box for
    // it.
    layout->setMenuBar(LogMenu);
    layout->addWidget(LogFile);
    // Small enough for any screen, large enough for the menu and a few lines of the report.
    setMinimumSize(QSize(260, 160).expandedTo(layout->minimumSize()));

    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect r = screen->geometry();
        move(r.x() + (r.width() - width()) / 2, r.y() + (r.height() - height()) / 2);
    }
}

void TLogWin::SetMessages(TVaultJob *job, bool allowJobFile) {
    // Only the pointer is kept, so the job must stay alive as long as a job file can be requested.
    // Null is allowed and gives an empty report.
    Job_ = job;
    // A copy, so messages the job adds later do not appear in the window or in a saved report.
    Lines_ = job ? job->Messages : std::vector<std::string>();
    Text_.clear();
    for (const std::string &line : Lines_)
        Text_ += ShownReportLine(Q(line)) + QStringLiteral("\r\n");
    // The box shows each CR LF as one line break.
    QString shown = Text_;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The last break would show as an extra blank line. Messages "A" and "B" give "A\r\nB\r\n" in
    // Text_ and "A\nB" in the box; only one break is cut, so an empty last message still shows.
    if (shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
    LogFile->setPlainText(shown);
    LWM_JOB->setEnabled(allowJobFile);
}

void TLogWin::done(int result) {
    // Empties the box alone; Text_ and Lines_ stay until the next SetMessages.
    LogFile->clear();
    QDialog::done(result);
}

void TLogWin::showEvent(QShowEvent *event) {
    PlaceOverParent(this);
    QDialog::showEvent(event);
}

void TLogWin::resizeEvent(QResizeEvent *event) {
    QDialog::resizeEvent(event);
    LogFile->viewport()->update();
}

QString TLogWin::AskFileName(const QString &title, const QString &filter, const QString &suffix) {
    QString name;
    // The override replaces only the dialog; the suffix rule at the end applies to its name too.
    if (SaveNameOverride) {
        name = SaveNameOverride(title, filter);
    } else {
        QString qtFilter = filter;
        // "Text Files|*.TXT|All Files (*.*)|*.*" -> "Text Files (*.TXT);;All Files (*.*) (*)"
        const QStringList parts = filter.split(QLatin1Char('|'));
        QStringList entries;
        // Takes label and pattern in pairs; a label left without a pattern at the end is dropped.
        for (int i = 0; i + 1 < parts.size(); i += 2)
            entries << parts[i] + QStringLiteral(" (") +
                           (parts[i + 1] == QLatin1String("*.*") ? QStringLiteral("*") : parts[i + 1]) +
                           QLatin1Char(')');
        QFileDialog dialog(this, title);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilters(entries);
        dialog.setDefaultSuffix(suffix);
        // The question about an existing file is ours (append or replace).
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        // An empty name is the sign for Cancel, which both callers check before going on.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
        name = dialog.selectedFiles().first();
    }
    // With suffix "TXT", "report" becomes "report.TXT" while "report.log" stays as typed. The
    // empty name is left alone, or Cancel would turn into a file called ".TXT".
    if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty()) name += QLatin1Char('.') + suffix;
    return name;
}

int TLogWin::AskAppend(const QString &file) {
    // Nothing to append to, so no question is asked; the callers treat AnswerNo as writing the
    // file anew.
    if (!platform::EntryExists(S(file))) return AnswerNo;
    // Yes appends, No replaces the file and Cancel leaves it untouched.
    return AskYesNoCancel(this, tr("%1 already exists.\r\nAppend to this file?").arg(file), tr("Confirm"),
                          TMessageIcon::Question);
}

void TLogWin::LWM_SaveClick() {
    const QString file =
        AskFileName(tr("Save Messages"), tr("Text Files|*.TXT|All Files (*.*)|*.*"), QStringLiteral("TXT"));
    if (file.isEmpty()) return;
    const int answer = AskAppend(file);
    if (answer == AnswerCancel) return;
    // Writes the messages as the job gave them, not in the form ShownReportLine made for display.
    // Any result other than 0 is reported as a failure.
    if (SaveJobReport(S(file), Lines_, answer == AnswerYes) != 0)
        ShowMessageBox(this, tr("Can't open protcolo file for writing."), tr("Error"), TMessageIcon::Error);
}

void TLogWin::LWM_CopyClick() {
    // Copies the whole report whatever is selected in the box, with CR LF after each line
    // including the last.
    QGuiApplication::clipboard()->setText(Text_);
}

void TLogWin::LWM_JOBClick() {
    // Saving and copying work from the window's own copies, but this command needs the job itself.
    if (!Job_) return;
    // The program opens job files by their ".vtj": a name typed without one gets it.
    const QString file = AskFileName(tr("Create Job File"), tr("Job Files|*.VTJ"), QStringLiteral("vtj"));
    if (file.isEmpty()) return;
    const int answer = AskAppend(file);
    if (answer == AnswerCancel) return;
    if (Job_->CreateJobFile(S(file), answer == AnswerYes))
        ShowMessageBox(this,
                       tr("Job file successfully created. \r\nNow you can repeat the whole process by "
                          "just clicking on the job file's icon."),
                       QStringLiteral("Vaultara"), TMessageIcon::Information);
    else
        ShowMessageBox(this, tr("Job file couldn't be created."), tr("Error"), TMessageIcon::Error);
}

void TLogWin::LWM_HELPClick() {
    // Help does nothing while no handler is set; 204 is also the window's HelpContext property, so
    // the two should change together.
    if (OpenHelp) OpenHelp(204);
}
