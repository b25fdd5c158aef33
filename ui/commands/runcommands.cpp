/*
 * Runs the commands that encrypt, decrypt, wipe or clear slack space, execute job files, clear
 * free disk space and format drives. TWorkCommand::doStart holds the common path: warn, ask for
 * the password, prepare, confirm, run with progress, report, then refresh the browser. Its
 * subclasses differ only in the mode and in whether a relist follows. TObjectsCommand sorts paths
 * from outside into files and folders, picks one of the other commands and runs it inside its own
 * start().
 */
#include "ui/commands/runcommands.h"

#include "ui/browser/browsertext.h"
#include "ui/browser/filebrowser.h"

#include "gui/appstate.h"
#include "gui/runwindows.h"
#include "gui/settingsstore.h"

#include "app/work.h"
#include "jobs/vaultjob.h"
#include "platform/fsops.h"
#include "platform/volumes.h"

#include <QFileDialog>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>

#include <memory>

namespace {

// Volume root of a browser item's drive, and its device, from the mount table.
bool VolumeOfRoot(const QString &root, platform::TVolume &volume) {
    std::vector<platform::TVolume> volumes;
    platform::ListVolumes(volumes);
    for (const platform::TVolume &v : volumes)
        if (Q(v.Root) == root) {
            // The output is written only on a match, so a caller's volume is unchanged when false
            // comes back.
            volume = v;
            return true;
        }
    return false;
}

// The progress of a run, which also stops when the command is cancelled.
class TCancelableProgress : public TJobCallback {
public:
    TCancelableProgress(TJobCallback &progress, const TCommand &command) : Progress_(progress), Command_(command) {}
    // The inner progress is asked first, so its window keeps up to date even after a cancel; true
    // from either side stops the run.
    bool Progress(const TCallBackInfo &info) override { return Progress_.Progress(info) || Command_.Canceled(); }
    void ProcessEvents() override { Progress_.ProcessEvents(); }

private:
    TJobCallback &Progress_;
    const TCommand &Command_;
};

// After a run: the main window back from a minimised state.
void RestoreParent(QWidget *parent) {
    if (parent && parent->isMinimized()) parent->showNormal();
}

} // namespace

TWorkCommand::TWorkCommand(TJobMode mode, const TBrowserSelection &objects, const TCommandContext &context, bool relist)
    : TCommand(context), Mode_(mode), Objects_(objects), Relist_(relist) {}

TEncryptCommand::TEncryptCommand(const TBrowserSelection &objects, const TCommandContext &context, bool relist)
    : TWorkCommand(TJobMode::Encrypt, objects, context, relist) {}

TDecryptCommand::TDecryptCommand(const TBrowserSelection &objects, const TCommandContext &context, bool relist)
    : TWorkCommand(TJobMode::Decrypt, objects, context, relist) {}

TWipeCommand::TWipeCommand(const TBrowserSelection &objects, const TCommandContext &context, bool relist)
    : TWorkCommand(TJobMode::Wipe, objects, context, relist) {}

// Never asks for a relist, so the browser is only repainted afterwards.
TClearSlackCommand::TClearSlackCommand(const TBrowserSelection &objects, const TCommandContext &context)
    : TWorkCommand(TJobMode::Deslack, objects, context, false) {}

void TWorkCommand::doStart() {
    TRunWindows *windows = Context.RunWindows;
    if (!windows) return;
    // A reference, not a copy: what the operation dialog changes in ActiveSettings is seen by the
    // lines after it.
    const TSettings &active = Context.Settings->ActiveSettings;
    // Before the password is typed, so that the user can choose another driver first.
    if (const std::string weak = EncryptionWarning(Mode_, active);
        !weak.empty() && !(Context.Session && Context.Session->WeakDriverWarned)) {
        // Marked before the box opens, so the warning comes once per session. Without a session
        // object nothing is remembered and it comes every time.
        if (Context.Session) Context.Session->WeakDriverWarned = true;
        ShowMessageBox(Context.Parent, Q(weak), tr("Warning"), TMessageIcon::Warning);
    }
    TWorkRequest request;
    request.Mode = Mode_;
    if (Mode_ == TJobMode::Encrypt || Mode_ == TJobMode::Decrypt) {
        request.Password = windows->AskOperation(Mode_ == TJobMode::Encrypt ? 0 : 1);
        // An empty password ends the command before anything is prepared. Wiping and clearing
        // slack skip this block and carry no password or target folder in the request.
        if (request.Password.empty()) return;
        // The operation dialog has stored the run's switches in ActiveSettings.
        request.TargetDir = active.UseTargetPath ? active.LastTargetPath : std::string();
    }
    // Must come after the operation dialog; taken earlier, the request would miss the switches
    // just chosen there.
    request.Settings = active;
    request.Files = Objects_.Files;
    request.Folders = Objects_.Folders;
    TWork work(windows->Asker());
    TWorkSummary summary;
    // Any outcome but Ready ends the command here, before a progress window has been opened that
    // would need closing.
    if (work.Prepare(request, summary).Kind != TOutcomeKind::Ready) return;
    if (summary.NeedsConfirmation && !AskYesNo(Context.Parent, Q(summary.ConfirmText), tr("Confirm"),
                                               TMessageIcon::Question, summary.ConfirmDefaultNo))
        return;
    TCancelableProgress progress(windows->BeginProgress(Mode_), *this);
    work.Run(progress);
    // Done while the progress window is still up, so the main window is already back when that
    // window closes and the report appears.
    RestoreParent(Context.Parent);
    windows->EndProgress();
    if (work.WantsReport(active)) windows->ShowReport(work.Job(), true);
    // A relist request leaves the refresh to whoever receives the signal; otherwise the existing
    // rows are just repainted.
    if (Relist_)
        emit relistRequested();
    else if (Context.Browser)
        Context.Browser->RepaintList();
    if (Mode_ == TJobMode::Decrypt) Beep();
}

TJobFileCommand::TJobFileCommand(const QString &path, const TCommandContext &context)
    : TCommand(context), Path_(path) {}

void TJobFileCommand::doStart() {
    const TSettings &active = Context.Settings->ActiveSettings;
    // Asked before the progress window opens, so declining leaves nothing to undo.
    if (active.Confirmations &&
        !AskYesNo(Context.Parent, tr("Execute jobfile \"%1\"?").arg(Path_), tr("Confirm"), TMessageIcon::Question))
        return;
    TRunWindows *windows = Context.RunWindows;
    if (!windows) return;
    TCancelableProgress progress(windows->BeginProgress(TJobMode::FileStarting), *this);
    TVaultJob job(windows->Asker());
    RunJobFile(job, S(Path_), progress, windows->JobPasswordDialog(), active);
    RestoreParent(Context.Parent);
    windows->EndProgress();
    // The report appears when logging is on or at least one error was counted; an errorless run
    // without logging ends quietly.
    if (active.Log || job.Errors > 0) windows->ShowReport(job, false);
    emit relistRequested();
}

TClearDiskCommand::TClearDiskCommand(const TBrowserSelection &selection, const TCommandContext &context)
    : TCommand(context), Folder_(selection.Folder) {}

void TClearDiskCommand::doStart() {
    if (Context.RunWindows) Context.RunWindows->ClearEmptyDiskSpace(Folder_);
}

// Replaces the process launch when set: doStart then calls it with the utility's path and
// arguments instead of QProcess, and its result decides whether the error box appears.
std::function<bool(const QString &, const QStringList &)> TFormatCommand::StartDetached;

TFormatCommand::TFormatCommand(const TBrowserSelection &selection, const TCommandContext &context)
    : TCommand(context), Selection_(selection) {}

void TFormatCommand::doStart() {
    // Only the first item counts, and it must be a drive; an empty selection is tested first
    // because front() needs an element.
    if (Selection_.Empty() || Selection_.Items.front().Kind != DriveItem) return;
    platform::TVolume volume;
    if (!VolumeOfRoot(Selection_.Items.front().DriveRoot, volume)) return;
    // The desktop's disk utility formats the device with its own dialog; the device goes in as one argument.
    const QString utility = QStandardPaths::findExecutable(QStringLiteral("gnome-disks"));
    const QStringList args{QStringLiteral("--format-device"), QStringLiteral("--block-device"), Q(volume.Device)};
    bool started = false;
    // With no utility found nothing is launched and started stays false, so a missing program and
    // a failed launch lead to the same message.
    if (!utility.isEmpty())
        started = StartDetached ? StartDetached(utility, args) : QProcess::startDetached(utility, args);
    if (!started)
        ShowMessageBox(Context.Parent,
                       tr("No disk utility is installed that can format %1.\r\nInstall \"gnome-disk-utility\" to "
                          "format drives from Vaultara.")
                           .arg(Q(volume.Device)),
                       tr("Error"), TMessageIcon::Error);
}

TObjectsCommand::TObjectsCommand(const QStringList &objects, const TCommandContext &context, int decision)
    : TCommand(context), Objects_(objects), Decision_(decision) {}

void TObjectsCommand::doStart() {
    std::unique_ptr<TCommand> run;
    int decision = Decision_;
    // Valid choices are 0 to 2, and negative means not decided yet. The check also keeps the index
    // into titles below within its three entries.
    if (decision > 2) return;
    if (decision >= 0 && Objects_.isEmpty()) {
        static const char *const titles[] = {QT_TR_NOOP("Choose the files to encrypt"),
                                             QT_TR_NOOP("Choose the files to decrypt"),
                                             QT_TR_NOOP("Choose the files to wipe")};
        QFileDialog chooser(Context.Parent, tr(titles[decision]),
                            Context.Settings ? FolderPart(Q(Context.Settings->ActiveSettings.LastWorkPath)) : QString());
        chooser.setObjectName(QStringLiteral("ChooseObjectsDialog"));
        chooser.setFileMode(QFileDialog::ExistingFiles);
        if (chooser.exec() != QDialog::Accepted) return;
        // The chosen files take the place of the empty list, so the code below treats them like
        // paths that were passed in.
        Objects_ = chooser.selectedFiles();
    }
    // Only an undecided single object is taken as a job file, whatever the case of its ending:
    // "RUN.VTJ" matches. With decision 0 the same file is encrypted like any other.
    if (decision < 0 && Objects_.size() == 1 && Objects_.first().toLower().endsWith(QLatin1String(".vtj"))) {
        run = std::make_unique<TJobFileCommand>(Objects_.first(), Context);
    } else {
        TBrowserSelection objects;
        // Only the path lists are filled, since TWorkCommand reads nothing else of the selection.
        // Paths that are neither a folder nor a file are dropped.
        for (const QString &n : Objects_) {
            const std::string p = S(n);
            if (platform::FolderExists(p))
                objects.Folders.push_back(p);
            else if (platform::FileExists(p))
                objects.Files.push_back(p);
        }
        // A decision made beforehand takes the closing choice from the stored settings; otherwise
        // the dialog supplies both, and cancelling it ends the command.
        if (decision >= 0)
            CloseAfter_ = Context.Settings && Context.Settings->StoredSettings.CloseAfterExec;
        else if (!Context.Decision || !Context.Decision->Decide(decision, CloseAfter_))
            return;
        // Decide may have changed decision, so it is tested only now. If it is still -1, no
        // command is created and the check below returns.
        if (decision == 0) run = std::make_unique<TEncryptCommand>(objects, Context, true);
        if (decision == 1) run = std::make_unique<TDecryptCommand>(objects, Context, true);
        if (decision == 2) run = std::make_unique<TWipeCommand>(objects, Context, true);
    }
    if (!run) return;
    // Connected before start(), because the inner command emits during that call and a later
    // connection would miss the request.
    connect(run.get(), &TCommand::relistRequested, this, &TCommand::relistRequested);
    run->start();
}
