// The run windows as the main window's commands use them (TRunWindows): the operation dialog, the progress window,
// the job report, the Yes/No/All/Cancel question, the job password dialog and the disk clearer. It owns none of
// them; every window must outlive it.
#pragma once

#include "jobs/gui/ynacdialog.h"
#include "gui/runwindows.h"

class QWidget;
class TDiskClearer;
class TGotoJobDialog;
class TGotoWorkDialog;
class TLogWin;
class TProgressForm;

class TRunWindowSet : public TRunWindows {
public:
    TRunWindowSet(QWidget *mainForm, TGotoWorkDialog *gotoWork, TGotoJobDialog *gotoJob, TProgressForm *progress,
                  TLogWin *logWin, TYNACDialog *ynac, TDiskClearer *diskClearer);

    TSecureBytes AskOperation(int workMode) override;
    TJobAsker &Asker() override { return Asker_; }
    TJobPasswordDialog &JobPasswordDialog() override;
    TJobCallback &BeginProgress(TJobMode mode) override;
    void EndProgress() override;
    void ShowReport(TVaultJob &job, bool allowJobFile) override;
    void ClearEmptyDiskSpace(const QString &folder) override;

private:
    QWidget *MainForm_;
    TGotoWorkDialog *GotoWork_;
    TGotoJobDialog *GotoJob_;
    TProgressForm *Progress_;
    TLogWin *LogWin_;
    TDiskClearer *DiskClearer_;
    TGuiJobAsker Asker_;
};
