#include "jobs/gui/runwindowset.h"

#include "jobs/gui/diskclearer.h"
#include "jobs/gui/logwin.h"
#include "jobs/gui/progressform.h"
#include "keys/gui/gotojobdialog.h"
#include "keys/gui/gotoworkdialog.h"

TRunWindowSet::TRunWindowSet(QWidget *mainForm, TGotoWorkDialog *gotoWork, TGotoJobDialog *gotoJob,
                             TProgressForm *progress, TLogWin *logWin, TYNACDialog *ynac, TDiskClearer *diskClearer)
    : MainForm_(mainForm), GotoWork_(gotoWork), GotoJob_(gotoJob), Progress_(progress), LogWin_(logWin),
      DiskClearer_(diskClearer), Asker_(ynac, progress) {}

TSecureBytes TRunWindowSet::AskOperation(int workMode) {
    GotoWork_->SetWorkMode(workMode);
    GotoWork_->exec();
    return GotoWork_->GetPassword();
}

TJobPasswordDialog &TRunWindowSet::JobPasswordDialog() {
    return *GotoJob_;
}

TJobCallback &TRunWindowSet::BeginProgress(TJobMode mode) {
    Progress_->SetParentForm(MainForm_);
    Progress_->show();
    Progress_->ExtendedInit(mode);
    return *Progress_;
}

void TRunWindowSet::EndProgress() {
    Progress_->ExtendedDone();
    Progress_->Close();
}

void TRunWindowSet::ShowReport(TVaultJob &job, bool allowJobFile) {
    LogWin_->SetMessages(&job, allowJobFile);
    LogWin_->exec();
}

void TRunWindowSet::ClearEmptyDiskSpace(const QString &folder) {
    DiskClearer_->ClearEmptyDiskSpace(folder, MainForm_);
}
