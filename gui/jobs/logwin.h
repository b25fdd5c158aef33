// TLogWin, the job report: the report lines of a finished job, read-only in a fixed-pitch font, which the user can
// save as a text file, copy to the clipboard, or add as a job to a job file so that the run can be repeated.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class TVaultJob;

class TLogWin : public QDialog {
    Q_OBJECT
public:
    explicit TLogWin(QWidget *parent = nullptr);

    // Shows the job's report; allowJobFile enables "Create Job File..." (false after playing a job file). The job
    // is not owned and must live until the window has closed.
    void SetMessages(TVaultJob *job, bool allowJobFile);
    // The report as shown: every line followed by CR LF.
    QString Text() const { return Text_; }

    void LWM_SaveClick();
    void LWM_CopyClick();
    void LWM_JOBClick();
    void LWM_HELPClick();

    QPlainTextEdit *LogFile;
    QMenuBar *LogMenu;
    QMenu *LWM_FILE;
    QAction *LWM_Save, *LWM_N1, *LWM_Copy, *LWM_JOB, *LWM_EXIT, *LWM_HELP;

    // Opens the user guide at a help context (the main window's help).
    std::function<void(int)> OpenHelp;
    // Stands in for the file-save dialog in tests: gets title and filter, returns the chosen name or "".
    static std::function<QString(const QString &title, const QString &filter)> SaveNameOverride;

protected:
    void done(int result) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The save dialog with its title and filter; "" when cancelled. A name without extension gets suffix.
    QString AskFileName(const QString &title, const QString &filter, const QString &suffix);
    // For an existing file: AnswerYes append, AnswerNo replace, AnswerCancel stop; AnswerNo for a new file.
    int AskAppend(const QString &file);

    TVaultJob *Job_ = nullptr;
    std::vector<std::string> Lines_;
    QString Text_;
};
