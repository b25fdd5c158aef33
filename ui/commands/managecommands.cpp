/*
 * Carries out copy, move and delete for the browser's selection, and copies for dropped URLs. Each
 * doStart settles its target and items, then hands TManageCommand::Run a callback that does the
 * file work. Run opens the progress window, calls the callback, and afterwards updates the browser
 * and shows the outcome's message. The callback reports finished items as positions, so the list
 * given to Run must have the same order as the one the callback works on.
 */
#include "ui/commands/managecommands.h"

#include "ui/browser/browsertext.h"
#include "ui/browser/filebrowser.h"

#include "gui/appstate.h"
#include "gui/destinationchooser.h"
#include "gui/runwindows.h"
#include "gui/settingsstore.h"
#include "jobs/filemanage.h"

#include <QApplication>
#include <QFileInfo>
#include <QWidget>

#include <map>

namespace {

// The questions and progress of the run windows, which also stop when the command is cancelled.
class TCancelableManageUI : public TFileManageUI {
public:
    // Keeps references only, so the wrapped interface and the command must outlive it; Run creates
    // it on the stack for a single operation.
    TCancelableManageUI(TFileManageUI &ui, const TCommand &command) : Ui_(ui), Command_(command) {}
    TAnswer AskOverwrite(const std::string &text) override { return Ui_.AskOverwrite(text); }
    bool Progress(const std::string &name, int done, int total) override {
        // The wrapped call comes first, so the window still gets its update when the command has
        // been cancelled. True from either side asks the work to stop.
        return Ui_.Progress(name, done, total) || Command_.Canceled();
    }
    void Pump() override { Ui_.Pump(); }

private:
    TFileManageUI &Ui_;
    const TCommand &Command_;
};

// Keeps the order and drops nothing: entry i of the result describes items[i], which Run relies on
// when it maps completed indexes back to selected items.
std::vector<TManageItem> ToManage(const std::vector<TSelectedItem> &items) {
    std::vector<TManageItem> out;
    for (const TSelectedItem &item : items)
        out.push_back({S(item.Caption), item.Kind == FolderItem});
    return out;
}

} // namespace

std::vector<TSelectedItem> TManageCommand::ManagedItems(const TBrowserSelection &selection) {
    std::vector<TSelectedItem> items;
    for (const TSelectedItem &item : selection.Items)
        if (item.Kind != DriveItem && !item.Parent) items.push_back(item);
    return items;
}

bool TManageCommand::ChooseTarget(const QString &given, int mode, QString &target) const {
    target = given;
    // A given target skips the dialog. Without one, a missing chooser counts the same as a
    // cancelled dialog.
    if (target.isEmpty() && (!Context.Destination || !Context.Destination->ChooseDestination(mode, target)))
        return false;
    target = WithSlash(target);
    return true;
}

void TManageCommand::Run(const QString &caption, const QString &verb, bool hideCounts,
                         const std::function<TManageOutcome(TFileManageUI &)> &work,
                         const std::vector<TSelectedItem> &done) {
    TRunWindows *windows = Context.RunWindows;
    // Without run windows the work is never called, so no file is touched.
    if (!windows) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (hideCounts && Context.Browser) Context.Browser->HideCounts();
    TCancelableManageUI ui(windows->BeginManage(caption, verb), *this);
    // Work runs to its end here, which is why the callers' lambdas may capture their local
    // variables by reference.
    const TManageOutcome out = work(ui);
    windows->EndManage();
    if (Context.Parent) Context.Parent->setEnabled(true);
    QApplication::restoreOverrideCursor();
    if (Context.Browser) {
        if (hideCounts) {
            std::vector<TSelectedItem> completed;
            // Only completed items leave the list: with three items in done and Completed holding
            // 0 and 2, the second stays visible. Indexes beyond done are ignored.
            for (size_t i : out.Completed)
                if (i < done.size()) completed.push_back(done[i]);
            Context.Browser->RemoveItems(completed);
        }
        Context.Browser->RepaintList();
    }
    // Shown last, when the progress window is closed, the main window enabled and the wait cursor
    // gone, so the user can answer the box normally.
    if (!out.Message.empty()) ShowMessageBox(Context.Parent, Q(out.Message), tr("Error"), TMessageIcon::Error);
}

TCopyCommand::TCopyCommand(const TBrowserSelection &selection, const TCommandContext &context, const QString &target)
    : TManageCommand(context), Selection_(selection), Target_(target) {}

void TCopyCommand::doStart() {
    QString target;
    if (!ChooseTarget(Target_, 0, target)) return;
    const std::string source = S(Selection_.Folder);
    const std::vector<TManageItem> items = ToManage(ManagedItems(Selection_));
    // A copy leaves the listed folder's items in place, so the counts stay and the list of items
    // to remove is empty.
    Run(tr("Copy in Progress"), tr("Copying "), false,
        [&](TFileManageUI &ui) { return CopyItems(source, S(target), items, ui); }, {});
}

TMoveCommand::TMoveCommand(const TBrowserSelection &selection, const TCommandContext &context, const QString &target)
    : TManageCommand(context), Selection_(selection), Target_(target) {}

void TMoveCommand::doStart() {
    QString target;
    if (!ChooseTarget(Target_, 1, target)) return;
    const std::string source = S(Selection_.Folder);
    const std::vector<TSelectedItem> selected = ManagedItems(Selection_);
    const std::vector<TManageItem> items = ToManage(selected);
    // The selected list and items come from the same ManagedItems call, so their positions agree.
    // Filtering one of them alone would remove the wrong rows afterwards.
    Run(
        tr("Move in Progress"), tr("Moving "), true,
        [&](TFileManageUI &ui) { return MoveItems(source, S(target), items, ui); }, selected);
}

TDeleteCommand::TDeleteCommand(const TBrowserSelection &selection, const TCommandContext &context)
    : TManageCommand(context), Selection_(selection) {}

void TDeleteCommand::doStart() {
    const std::vector<TSelectedItem> selected = ManagedItems(Selection_);
    const std::vector<TManageItem> items = ToManage(selected);
    int selectedFolders = 0, selectedFiles = 0;
    for (const TManageItem &item : items)
        ++(item.IsFolder ? selectedFolders : selectedFiles);
    // Checked before the question, so a selection of only volumes or ".." ends without asking
    // anything.
    if (items.empty()) return;
    if (Context.Settings->ActiveSettings.Confirmations &&
        !AskYesNo(Context.Parent, Q(DeleteQuestion(selectedFolders, selectedFiles)), tr("Confirm"),
                  TMessageIcon::Question, true))
        return;
    const std::string dir = S(Selection_.Folder);
    Run(
        tr("Delete in Progress"), tr("Deleting "), true, [&](TFileManageUI &ui) { return DeleteItems(dir, items, ui); },
        selected);
}

TCopyUrlsCommand::TCopyUrlsCommand(const QList<QUrl> &urls, const TCommandContext &context, const QString &target)
    : TManageCommand(context), Urls_(urls), Target_(WithSlash(target)) {}

void TCopyUrlsCommand::doStart() {
    // The files by the folder they come from; folders are not copied, as with the Copy command.
    std::map<QString, std::vector<TManageItem>> groups;
    // CopyItems takes one source folder with names inside it, hence the grouping: /a/x.txt,
    // /b/y.txt and /a/z.txt become "/a/" with two names and "/b/" with one. Remote URLs and paths
    // that don't exist are passed over.
    for (const QUrl &url : Urls_) {
        if (!url.isLocalFile()) continue;
        const QFileInfo info(url.toLocalFile());
        if (!info.exists() || info.isDir()) continue;
        groups[WithSlash(info.absolutePath())].push_back({S(info.fileName()), false});
    }
    if (groups.empty()) return;
    Run(tr("Copy in Progress"), tr("Copying "), false,
        [&](TFileManageUI &ui) {
            int total = 0, failures = 0;
            std::string message;
            for (const auto &[folder, items] : groups) {
                const TManageOutcome out = CopyItems(S(folder), S(Target_), items, ui);
                total += out.Total;
                failures += out.Failures;
                // A refusal or a stop also ends the folders still waiting. Its message is kept for
                // a refusal or an error, while a plain stop stays silent; clearing failures keeps
                // the summary below from appearing instead.
                if (out.Refused || out.Stopped) {
                    if (out.Refused || out.Error != TManageError::None) message = out.Message;
                    failures = 0;
                    break;
                }
            }
            // One outcome stands for all groups: 1 failure among 3 files and 1 among 2 are
            // reported as 2 of 5. A kept message takes precedence, and no failures give an empty
            // text, so Run shows no box.
            TManageOutcome all;
            all.Message = !message.empty() ? message
                          : failures > 0   ? S(tr("%1 of %2 file(s) couldn't be copied.").arg(failures).arg(total))
                                           : std::string();
            return all;
        },
        {});
}
