// The main window's commands over the user's objects: encrypt, decrypt, wipe, clear slack and free space, format,
// job files, objects from the command line and from drops, and the rules that decide which apply.
#include "ui/mainform.h"

#include "gui/appstate.h"
#include "gui/runwindows.h"
#include "ui/smalldialogs.h"

#include "engine/textfuncs.h"
#include "app/menurules.h"
#include "app/work.h"
#include "jobs/vaultjob.h"
#include "platform/fsops.h"
#include "platform/volumes.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QComboBox>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QStackedWidget>
#include <QUrl>

namespace {

// Ends in a slash in every case, so CollectSelection can append a caption directly. A folder part
// that already ends in one, such as "/", does not get a second.
QString FolderWithSlash(const std::string &workPath) {
    QString folder = TMainForm::FolderPart(Q(workPath));
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

// Volume root of a browser item's drive, and its device, from the mount table.
bool VolumeOfRoot(const QString &root, platform::TVolume &volume) {
    // The mount table is read anew at each call, and the first volume whose root equals root
    // exactly wins. With no match, volume is left as it was and the result is false.
    std::vector<platform::TVolume> volumes;
    platform::ListVolumes(volumes);
    for (const platform::TVolume &v : volumes)
        if (Q(v.Root) == root) {
            volume = v;
            return true;
        }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// The rules of the popup menu

void TMainForm::MenuItemVisible(QAction *action, bool on) {
    // Both states move together, so that a hidden item cannot be triggered by its shortcut either:
    // Qt ignores the shortcut of a disabled action.
    action->setVisible(on);
    action->setEnabled(on);
}

// Judges by the type of the volume that holds the last work path; folder permissions play no part.
// A path whose volume cannot be found counts as not writable.
bool TMainForm::WritableFolder() const {
    platform::TVolume volume;
    if (!platform::VolumeOfPath(ActiveSettings.LastWorkPath, volume).Ok()) return false;
    return volume.Type != platform::DriveUnknown && volume.Type != platform::DriveNoRootDir &&
           volume.Type != platform::DriveCdRom;
}

// Condenses the selected rows into the counts and flags that MenuRules decides by. Files have no
// counter of their own: two files and one drive give Items 3 and Drives 1.
TMenuSelection TMainForm::MenuSelection() const {
    TMenuSelection s;
    s.FolderWritable = WritableFolder();
    // Row of the last selected drive, or -1 without one. It is used only when Items is 1, and then
    // it is the one selected row.
    int driveRow = -1;
    for (int i = 0; i < Model->Count(); ++i) {
        if (!IsSelected(i)) continue;
        ++s.Items;
        const TBrowserItem &item = Model->Item(i);
        if (item.Kind == DriveItem) {
            ++s.Drives;
            driveRow = i;
        }
        if (item.Kind == FolderItem) ++s.Folders;
        if (item.IsParent()) s.Parent = true;
    }
    // Formatting is considered for a single selected drive. It must be removable and must not be
    // the volume that holds the current work path.
    if (s.Items == 1 && driveRow >= 0) {
        const QString root = Model->Item(driveRow).DriveRoot;
        platform::TVolume current;
        const bool isCurrent =
            platform::VolumeOfPath(ActiveSettings.LastWorkPath, current).Ok() && Q(current.Root) == root;
        s.DriveFormattable = !isCurrent && platform::GetDriveType(S(root)) == platform::DriveRemovable;
    }
    return s;
}

// Works the rules out once for the present selection and sets the items by them. The encrypt,
// decrypt and wipe buttons call this and then read the item's visibility, so that button and menu
// obey the same rule.
void TMainForm::ApplyMenuRules() {
    const TMenuCommands c = MenuRules(MenuSelection());
    // The separators are looked up by object name. findChild gives null for an unknown name and
    // MenuItemVisible uses its action untested, so these names must match the ones the menu was
    // built with.
    auto separator = [this](const char *name) { return FBMenu->findChild<QAction *>(QLatin1String(name)); };
    const std::pair<QAction *, bool> items[] = {{FBM_Encrypt, c.Encrypt},
                                                {FBM_Decrypt, c.Decrypt},
                                                {FBM_Wipe, c.Wipe},
                                                {FBM_View, c.View},
                                                {separator("FBM_N1"), c.N1},
                                                {separator("FBM_N5"), c.N5},
                                                {FBM_Copy, c.Copy},
                                                {FBM_Move, c.Move},
                                                {FBM_Delete, c.Delete},
                                                {FBM_Rename, c.Rename},
                                                {separator("FBM_N6"), c.N6},
                                                {FBM_ClearDisk, c.ClearDisk},
                                                {FBM_ClearSlack, c.ClearSlack},
                                                {separator("FBM_N7"), c.N7},
                                                {FBM_Format, c.Format}};
    for (const auto &[action, on] : items)
        MenuItemVisible(action, on);
}

// Appends full paths to the two lists without clearing them, while anyFile starts afresh. With
// a.txt and the folder sub selected in /home/u, files gains /home/u/a.txt, folders gains
// /home/u/sub and anyFile is true. Drives are passed over. The buttons hand anyFile on as relist,
// so a selection of folders alone does not reload the list.
void TMainForm::CollectSelection(std::vector<std::string> &files, std::vector<std::string> &folders,
                                 bool &anyFile) const {
    anyFile = false;
    const QString folder = FolderWithSlash(ActiveSettings.LastWorkPath);
    for (int i = 0; i < Model->Count(); ++i) {
        if (!IsSelected(i)) continue;
        const TBrowserItem &item = Model->Item(i);
        if (item.Kind == FileItem) {
            files.push_back(S(folder + item.Caption));
            anyFile = true;
        } else if (item.Kind == FolderItem) {
            folders.push_back(S(folder + item.Caption));
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Encrypt, decrypt, wipe

void TMainForm::EncryptButtonClick() {
    // The rules must run first, because the visibility tested next may still stem from an earlier
    // selection. isVisible reads the flag set there, not whether the menu is open.
    ApplyMenuRules();
    if (!FBM_Encrypt->isVisible()) return Beep();
    std::vector<std::string> files, folders;
    bool anyFile = false;
    CollectSelection(files, folders, anyFile);
    DoEncrypt(std::move(files), std::move(folders), anyFile);
}

void TMainForm::DecryptButtonClick() {
    ApplyMenuRules();
    if (!FBM_Decrypt->isVisible()) return Beep();
    std::vector<std::string> files, folders;
    bool anyFile = false;
    CollectSelection(files, folders, anyFile);
    DoDecrypt(std::move(files), std::move(folders), anyFile);
}

void TMainForm::WipeButtonClick() {
    ApplyMenuRules();
    if (!FBM_Wipe->isVisible()) return Beep();
    std::vector<std::string> files, folders;
    bool anyFile = false;
    CollectSelection(files, folders, anyFile);
    DoWipe(std::move(files), std::move(folders), anyFile);
}

void TMainForm::DoEncrypt(std::vector<std::string> files, std::vector<std::string> folders, bool relist) {
    RunCryptJob(TJobMode::Encrypt, std::move(files), std::move(folders), relist);
}

void TMainForm::DoDecrypt(std::vector<std::string> files, std::vector<std::string> folders, bool relist) {
    RunCryptJob(TJobMode::Decrypt, std::move(files), std::move(folders), relist);
}

// Asks for the password before it fills in the request, because the dialog also changes
// ActiveSettings, which is copied afterwards. The dialog is told 0 for encrypting and 1 for
// decrypting; an empty password ends the command with nothing run.
void TMainForm::RunCryptJob(TJobMode mode, std::vector<std::string> files, std::vector<std::string> folders,
                            bool relist) {
    if (!RunWindows) return;
    TWorkRequest request;
    request.Mode = mode;
    request.Password = RunWindows->AskOperation(mode == TJobMode::Encrypt ? 0 : 1);
    if (request.Password.empty()) return;
    // The operation dialog has stored the run's switches in ActiveSettings.
    request.Settings = ActiveSettings;
    // A remembered target path counts only while its switch is on; otherwise the run gets an empty
    // one.
    request.TargetDir = ActiveSettings.UseTargetPath ? ActiveSettings.LastTargetPath : std::string();
    request.Files = std::move(files);
    request.Folders = std::move(folders);
    RunWork(request, relist);
}

// Needs no password and so goes straight to RunWork, which asks for confirmation if the prepared
// summary calls for it.
void TMainForm::DoWipe(std::vector<std::string> files, std::vector<std::string> folders, bool relist) {
    TWorkRequest request;
    request.Mode = TJobMode::Wipe;
    request.Settings = ActiveSettings;
    request.Files = std::move(files);
    request.Folders = std::move(folders);
    RunWork(request, relist);
}

// Passes false for relist, so the view is just repainted; anyFile is there because
// CollectSelection requires it.
void TMainForm::FBM_ClearSlackClick() {
    TWorkRequest request;
    request.Mode = TJobMode::Deslack;
    request.Settings = ActiveSettings;
    bool anyFile = false;
    CollectSelection(request.Files, request.Folders, anyFile);
    RunWork(request, false);
}

// Common path of encrypting, decrypting, wiping and clearing slack: prepare, confirm, run under
// the progress window, report, then refresh the list.
void TMainForm::RunWork(TWorkRequest &request, bool relist) {
    if (!RunWindows) return;
    const TJobMode mode = request.Mode;
    TWork work(RunWindows->Asker());
    TWorkSummary summary;
    // Leaving here or at the question below is possible without EndProgress, since the progress
    // window has not been opened yet.
    if (work.Prepare(request, summary).Kind != TOutcomeKind::Ready) return;
    if (summary.NeedsConfirmation &&
        !AskYesNo(this, Q(summary.ConfirmText), tr("Confirm"), TMessageIcon::Question, summary.ConfirmDefaultNo))
        return;
    // From here on EndProgress has to follow; the callback returned is what the run reports to.
    TJobCallback &callback = RunWindows->BeginProgress(mode);
    work.Run(callback);
    // The user may have minimized the window during a long run; it is brought back before a report
    // appears.
    if (isMinimized()) showNormal();
    RunWindows->EndProgress();
    // The report reads the job held by work, so it has to be shown before work goes out of scope.
    if (work.WantsReport(ActiveSettings)) RunWindows->ShowReport(work.Job(), true);
    if (relist)
        FBM_RefreshClick();
    else
        FileBrowser->currentWidget()->update();
    if (mode == TJobMode::Decrypt) Beep();
}

// Does not build a work request: the run windows clear the free space themselves and need just the
// folder.
void TMainForm::FBM_ClearDiskClick() {
    if (RunWindows) RunWindows->ClearEmptyDiskSpace(FolderPart(Q(ActiveSettings.LastWorkPath)));
}

void TMainForm::FBM_FormatClick() {
    const int row = FirstSelectedRow();
    // FirstSelectedRow may give a negative row or one that is not a drive; both end the command
    // quietly.
    if (row < 0 || Model->Item(row).Kind != DriveItem) return;
    platform::TVolume volume;
    // The device comes from the mount table as it is now, so a drive unmounted since it was listed
    // ends the command here.
    if (!VolumeOfRoot(Model->Item(row).DriveRoot, volume)) return;
    // The desktop's disk utility formats the device with its own dialog; the device goes in as one argument.
    const QString utility = QStandardPaths::findExecutable(QStringLiteral("gnome-disks"));
    const QStringList args{QStringLiteral("--format-device"), QStringLiteral("--block-device"), Q(volume.Device)};
    // Stays false when the utility is not found as well as when it fails to start, so one message
    // serves both. StartDetached, if set, takes the place of QProcess.
    bool started = false;
    if (!utility.isEmpty())
        started = StartDetached ? StartDetached(utility, args) : QProcess::startDetached(utility, args);
    if (!started)
        ShowMessageBox(this,
                       tr("No disk utility is installed that can format %1.\r\nInstall \"gnome-disk-utility\" to "
                          "format drives from Vaultara.")
                           .arg(Q(volume.Device)),
                       tr("Error"), TMessageIcon::Error);
}

// ---------------------------------------------------------------------------------------------------------------
// Job files and objects from outside

void TMainForm::DoExecuteJobFile(const QString &path) {
    // The question depends on the Confirmations option; with it off the job file starts at once.
    if (ActiveSettings.Confirmations &&
        !AskYesNo(this, tr("Execute jobfile \"%1\"?").arg(path), tr("Confirm"), TMessageIcon::Question))
        return;
    if (!RunWindows) return;
    TJobCallback &callback = RunWindows->BeginProgress(TJobMode::FileStarting);
    TVaultJob job(RunWindows->Asker());
    RunJobFile(job, S(path), callback, RunWindows->JobPasswordDialog(), ActiveSettings);
    if (isMinimized()) showNormal();
    RunWindows->EndProgress();
    // Errors bring up the report even when logging is off. The list is then read again whatever
    // the outcome.
    if (ActiveSettings.Log || job.Errors > 0) RunWindows->ShowReport(job, false);
    FBM_RefreshClick();
}

QString TMainForm::ExpandToLongName(const QString &path) {
    return Q(AgainstCurrentFolder(S(path)));
}

namespace {

// Objects sorted into existing files and existing folders; other names are left out.
void SortObjects(const QStringList &names, std::vector<std::string> &files, std::vector<std::string> &folders) {
    // Each name is tested as a folder first and ends up in one list at most; the order within a
    // list is that of names.
    for (const QString &n : names) {
        const std::string p = S(n);
        if (platform::FolderExists(p))
            folders.push_back(p);
        else if (platform::FileExists(p))
            files.push_back(p);
    }
}

} // namespace

// Takes 0 as encrypt, 1 as decrypt and 2 as wipe; other values do nothing. With decision 0 and the
// names x.txt, the folder d and a missing file, DoEncrypt gets x.txt and d.
void TMainForm::RunDecision(int decision, const QStringList &names) {
    std::vector<std::string> files, folders;
    SortObjects(names, files, folders);
    switch (decision) {
    case 0:
        DoEncrypt(std::move(files), std::move(folders), true);
        break;
    case 1:
        DoDecrypt(std::move(files), std::move(folders), true);
        break;
    case 2:
        DoWipe(std::move(files), std::move(folders), true);
        break;
    default:
        break;
    }
}

// The result tells the caller whether to close the window. A job file is executed only when it
// comes alone, in upper or lower case: JOB.VTJ runs, while JOB.VTJ together with a.txt goes to the
// decision dialog.
bool TMainForm::HandleDroppedObjects(const QStringList &names) {
    if (names.size() == 1 && names.first().toLower().endsWith(QLatin1String(".vtj"))) {
        DoExecuteJobFile(names.first());
        return false;
    }
    if (!DecideDialog || DecideDialog->exec() != QDialog::Accepted) return false;
    RunDecision(DecideDialog->GetDecision(), names);
    return DecideDialog->CloseAfterExec();
}

// Used when the decision is already made, so the decision dialog is skipped. Without names the
// user picks files first; cancelling gives false, which keeps the window open.
bool TMainForm::HandleDirectCommand(int decision, const QStringList &names) {
    QStringList objects = names;
    if (objects.isEmpty()) {
        static const char *const titles[] = {QT_TR_NOOP("Choose the files to encrypt"),
                                             QT_TR_NOOP("Choose the files to decrypt"),
                                             QT_TR_NOOP("Choose the files to wipe")};
        // Guards the index into titles, which has entries for 0 to 2. When names are given,
        // RunDecision ignores other values itself.
        if (decision < 0 || decision > 2) return false;
        QFileDialog chooser(this, tr(titles[decision]), FolderPart(Q(ActiveSettings.LastWorkPath)));
        chooser.setObjectName(QStringLiteral("ChooseObjectsDialog"));
        chooser.setFileMode(QFileDialog::ExistingFiles);
        if (chooser.exec() != QDialog::Accepted) return false;
        objects = chooser.selectedFiles();
    }
    RunDecision(decision, objects);
    // Reads StoredSettings because ActiveSettings may by now hold the switches chosen for this one
    // run.
    return StoredSettings.CloseAfterExec;
}

// Without this acceptance Qt would not deliver the drop.
void TMainForm::dragEnterEvent(QDragEnterEvent *event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent *event) {
    event->acceptProposedAction();
    // Closing is queued so that the drop event is finished before the window goes.
    if (FilesDropped(event->mimeData()->urls())) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// Remote addresses are left out. If no local file remains, nothing runs and the result is false,
// so the window stays open.
bool TMainForm::FilesDropped(const QList<QUrl> &urls) {
    QStringList names;
    for (const QUrl &url : urls)
        if (url.isLocalFile()) names << ExpandToLongName(url.toLocalFile());
    return !names.isEmpty() && HandleDroppedObjects(names);
}
