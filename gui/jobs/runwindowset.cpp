#include "gui/jobs/runwindowset.h"

#include "gui/jobs/diskclearer.h"
#include "gui/jobs/logwin.h"
#include "gui/jobs/progressform.h"
#include "gui/keys/gotojobdialog.h"
#include "gui/keys/gotoworkdialog.h"
#include "gui/appstate.h"

#include <QCoreApplication>

TRunWindowSet::TRunWindowSet(QWidget *mainForm, TGotoWorkDialog *gotoWork, TGotoJobDialog *gotoJob,
                             TProgressForm *progress, TLogWin *logWin, TYNACDialog *ynac, TDiskClearer *diskClearer)
    : MainForm_(mainForm), GotoWork_(gotoWork), GotoJob_(gotoJob), Progress_(progress), LogWin_(logWin),
      DiskClearer_(diskClearer), Asker_(ynac, progress), ManageUI_(ynac, progress) {}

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

TFileManageUI &TRunWindowSet::BeginManage(const QString &caption, const QString &verb) {
    Progress_->SetParentForm(MainForm_);
    Progress_->show();
    Progress_->SetMessages(caption, verb);
    return ManageUI_;
}

void TRunWindowSet::EndManage() {
    Progress_->Close();
}

TAnswer TRunWindowSet::TManageUI::AskOverwrite(const std::string &text) {
    Question_->SetValues(Q(text), QCoreApplication::translate("TRunWindowSet", "Confirm"), true);
    return static_cast<TAnswer>(Question_->exec());
}

bool TRunWindowSet::TManageUI::Progress(const std::string &name, int done, int total) {
    QCoreApplication::processEvents(); // Stop and Escape reach the window between items
    return Progress_->ChangeDisplay(Q(name), done, total);
}

void TRunWindowSet::TManageUI::Pump() {
    QCoreApplication::processEvents();
}
