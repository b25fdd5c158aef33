// The run windows as the main window's commands use them (TRunWindows): the operation dialog, the progress window,
// the job report, the Yes/No/All/Cancel question, the job password dialog and the disk clearer. It owns none of
// them; every window must outlive it.
#pragma once

#include "gui/jobs/ynacdialog.h"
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
    TFileManageUI &BeginManage(const QString &caption, const QString &verb) override;
    void EndManage() override;

private:
    // File management's questions through the Yes/No/All/Cancel dialog, its progress in the progress window.
    class TManageUI : public TFileManageUI {
    public:
        TManageUI(TYNACDialog *question, TProgressForm *progress) : Question_(question), Progress_(progress) {}
        TAnswer AskOverwrite(const std::string &text) override;
        bool Progress(const std::string &name, int done, int total) override;
        void Pump() override;

    private:
        TYNACDialog *Question_;
        TProgressForm *Progress_;
    };

    QWidget *MainForm_;
    TGotoWorkDialog *GotoWork_;
    TGotoJobDialog *GotoJob_;
    TProgressForm *Progress_;
    TLogWin *LogWin_;
    TDiskClearer *DiskClearer_;
    TGuiJobAsker Asker_;
    TManageUI ManageUI_;
};
