// What the main window's commands need of the windows that show a run: the operation dialog, the progress window,
// the job report, the job runner's and file management's questions, the job password dialog and the disk clearer.
// The program wires the real windows in; the commands do not know their classes.
#pragma once

#include "jobs/filemanage.h"
#include "jobs/jobtypes.h"
#include "keys/securebytes.h"

#include <QString>

class TVaultJob;

class TRunWindows {
public:
    virtual ~TRunWindows() = default;
    // Shows the operation dialog in work mode 0 (encrypt) or 1 (decrypt); the password it accepted, empty when it
    // was cancelled. The dialog has stored its switches in ActiveSettings.
    virtual TSecureBytes AskOperation(int workMode) = 0;
    // The job runner's questions and messages.
    virtual TJobAsker &Asker() = 0;
    // The password source of job files.
    virtual TJobPasswordDialog &JobPasswordDialog() = 0;
    // Shows the progress window for a run of the given mode (1 encrypt ... 4 deslack, 6 job file) and returns the
    // callback that feeds it; EndProgress closes it again.
    virtual TJobCallback &BeginProgress(TJobMode mode) = 0;
    virtual void EndProgress() = 0;
    // The job report, modally; allowJobFile false disables "Create Job File...".
    virtual void ShowReport(TVaultJob &job, bool allowJobFile) = 0;
    // Clears the free space of the volume of folder, with its own window.
    virtual void ClearEmptyDiskSpace(const QString &folder) = 0;
    // Shows the progress window for a copy, move or delete (its caption and the verb before each item) and returns
    // the command's overwrite question and progress; EndManage closes it again.
    virtual TFileManageUI &BeginManage(const QString &caption, const QString &verb) = 0;
    virtual void EndManage() = 0;
};
