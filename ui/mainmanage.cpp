// The browser's file management: copy, move and delete of the selected items through the core of
// jobs/filemanage, with the progress window, the overwrite question, the destination dialog and the status bar
// kept up to date without listing the folder again.
#include "ui/mainform.h"
#include "ui/browsertext.h"

#include "gui/appstate.h"
#include "jobs/filemanage.h"
#include "jobs/gui/progressform.h"
#include "jobs/gui/ynacdialog.h"
#include "platform/fsops.h"
#include "platform/volumes.h"
#include "engine/textfuncs.h"
#include "ui/smalldialogs.h"
#include "ui/dragdrop.h"
#include "ui/viewer.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <map>

namespace {

// The windows a command talks to while it runs.
class TWindowManageUI : public TFileManageUI {
public:
    TWindowManageUI(TYNACDialog *question, TProgressForm *progress) : Question_(question), Progress_(progress) {}
    TAnswer AskOverwrite(const std::string &text) override {
        if (!Question_) return AnswerCancel;
        Question_->SetValues(Q(text), QCoreApplication::translate("TMainForm", "Confirm"), true);
        return static_cast<TAnswer>(Question_->exec());
    }
    bool Progress(const std::string &name, int done, int total) override {
        QCoreApplication::processEvents(); // Stop and Escape reach the window between items
        return Progress_ && Progress_->ChangeDisplay(Q(name), done, total);
    }
    void Pump() override { QCoreApplication::processEvents(); }

private:
    TYNACDialog *Question_;
    TProgressForm *Progress_;
};

// The digits of a listed size, every other character left out.
uint64_t DigitsOf(const QString &text) {
    // Reads a number back from its display text: "1,234" goes 1, 12, 123, 1234, the separator
    // being skipped. A text without digits gives 0.
    uint64_t value = 0;
    for (const QChar c : text)
        if (c.isDigit()) value = value * 10 + uint64_t(c.digitValue());
    return value;
}

} // namespace

// Can be called again, also with null pointers: the viewer, the drag and drop hooks and the
// selection connection are set up the first time only, while the window pointers are replaced on
// each call. A second connection would queue the menu rules twice.
void TMainForm::AttachManageWindows(TProgressForm *progress, TYNACDialog *question, TJobPasswordDialog *viewPassword) {
    ProgressForm = progress;
    YNACDialog = question;
    if (!Viewer) {
        Viewer = std::make_unique<TViewer>(this);
        InstallBrowserDragDrop(this);
        // The menu's commands follow the selection (once per pass of the event loop), so that their shortcuts
        // work as the menu shows them.
        connect(Selection, &QItemSelectionModel::selectionChanged, this, [this] {
            // Selecting many rows one after another emits many signals; the first sets the
            // property and queues one update, the others return here.
            if (property("MenuRulesPending").toBool()) return;
            setProperty("MenuRulesPending", true);
            QTimer::singleShot(0, this, [this] {
                // Cleared before the rules run, so a selection change they cause would queue a new
                // update instead of being lost.
                setProperty("MenuRulesPending", false);
                ApplyMenuRules();
            });
        });
    }
    Viewer->SetPasswordDialog(viewPassword);
    ViewFile = [this](const QString &path) { Viewer->ViewFile(path); };
}

// Fills both lists in step: items[i] is the entry shown in rows[i]. The callers rely on this to
// turn the indexes in a job's Completed list back into browser rows.
void TMainForm::ManagedSelection(std::vector<TManageItem> &items, std::vector<int> &rows) const {
    for (int i = 0; i < Model->Count(); ++i) {
        if (!IsSelected(i)) continue;
        const TBrowserItem &item = Model->Item(i);
        if (item.Kind == DriveItem || item.IsParent()) continue;
        items.push_back({S(item.Caption), item.Kind == FolderItem});
        rows.push_back(i);
    }
}

// Shows ListedBytes_ as it stands, so it has to be called after RemoveCompleted has lowered it.
// When the free space can't be read, the byte total still appears, next to "unknown".
void TMainForm::ShowBytesAndFree(const QString &folder) {
    platform::TFreeSpace space;
    const QString freeText =
        platform::GetFreeSpace(S(folder), space).Ok() ? tr("%1 bytes").arg(SizeText(space.FreeBytes)) : tr("unknown");
    StatusPanel2->setText(tr("%1 bytes, free space: %2").arg(SizeText(ListedBytes_), freeText));
}

// The counts are taken down while the row numbers still fit the model; removing the rows first
// would make Item(row) return other entries.
void TMainForm::RemoveCompleted(const std::vector<int> &rows) {
    for (int row : rows) {
        const TBrowserItem &item = Model->Item(row);
        if (item.Kind == FolderItem) {
            if (FolderCount_ > 0) --FolderCount_;
        } else if (item.Kind == FileItem) {
            if (FileCount_ > 0) --FileCount_;
            const uint64_t size = DigitsOf(item.SubItems[0]);
            // The size comes from display text, so the subtraction stops at 0 rather than wrapping
            // round to a huge unsigned number: 500 listed bytes less 700 gives 0.
            ListedBytes_ = ListedBytes_ > size ? ListedBytes_ - size : 0;
        }
    }
    Model->Remove(rows);
}

// A given target skips the dialog altogether. Either way the result gets its trailing slash here,
// so the callers can pass it on as a folder prefix.
bool TMainForm::ChooseManageTarget(const QString &given, int mode, QString &target) {
    target = given;
    if (target.isEmpty()) {
        if (!CopyMoveDestForm) return false;
        CopyMoveDestForm->SetMode(mode);
        CopyMoveDestForm->exec();
        if (!CopyMoveDestForm->IsValid()) return false;
        target = CopyMoveDestForm->GetSelectedPath();
    }
    target = WithSlash(target);
    return true;
}

// Does nothing without a progress window, which is why the callers test ProgressForm again before
// closing it.
void TMainForm::ShowManageProgress(const QString &caption, const QString &verb) {
    if (!ProgressForm) return;
    ProgressForm->SetParentForm(this);
    ProgressForm->show();
    ProgressForm->SetMessages(caption, verb);
}

// The source folder stays as it is, so unlike a move this neither removes rows nor recounts; rows
// is filled only because ManagedSelection delivers both lists.
void TMainForm::CopySelection(const QString &targetIn) {
    QString target;
    if (!ChooseManageTarget(targetIn, 0, target)) return;
    const QString source = WithSlash(FolderPart(Q(ActiveSettings.LastWorkPath)));
    std::vector<TManageItem> items;
    std::vector<int> rows;
    ManagedSelection(items, rows);

    QApplication::setOverrideCursor(Qt::WaitCursor);
    ShowManageProgress(tr("Copy in Progress"), tr("Copying "));
    // The panel's text is kept and put back after the copy, whatever has been written there
    // meanwhile.
    const QString bytesText = StatusPanel2->text();
    TWindowManageUI ui(YNACDialog, ProgressForm);
    const TManageOutcome out = CopyItems(S(source), S(target), items, ui);
    // The progress window, the disabled state and the wait cursor are all undone before a message
    // box opens, so that the user can answer it normally.
    if (ProgressForm) ProgressForm->Close();
    setEnabled(true);
    QApplication::restoreOverrideCursor();
    FileBrowser->currentWidget()->update();
    StatusPanel2->setText(bytesText);
    if (!out.Message.empty()) ShowMessageBox(this, Q(out.Message), tr("Error"), TMessageIcon::Error);
}

void TMainForm::MoveSelection(const QString &targetIn) {
    QString target;
    if (!ChooseManageTarget(targetIn, 1, target)) return;
    const QString source = WithSlash(FolderPart(Q(ActiveSettings.LastWorkPath)));
    std::vector<TManageItem> items;
    std::vector<int> rows;
    ManagedSelection(items, rows);

    QApplication::setOverrideCursor(Qt::WaitCursor);
    StatusPanel1->clear();
    StatusPanel2->clear();
    // Paints the emptied panels at once; an ordinary update would wait for the event loop while
    // the move is already at work.
    statusBar()->repaint();
    ShowManageProgress(tr("Move in Progress"), tr("Moving "));
    TWindowManageUI ui(YNACDialog, ProgressForm);
    const TManageOutcome out = MoveItems(S(source), S(target), items, ui);
    std::vector<int> done;
    // Completed holds indexes into items, not rows. With rows 2, 5 and 9 selected and Completed 0
    // and 2, rows 2 and 9 leave the list and row 5 stays, as after a move that was stopped or
    // failed in part.
    for (size_t i : out.Completed)
        done.push_back(rows[i]);
    RemoveCompleted(done);
    if (ProgressForm) ProgressForm->Close();
    setEnabled(true);
    QApplication::restoreOverrideCursor();
    // Both status lines are written from totals that RemoveCompleted has just changed, so they
    // come after it.
    ShowCounts();
    ShowBytesAndFree(source);
    FileBrowser->currentWidget()->update();
    if (!out.Message.empty()) ShowMessageBox(this, Q(out.Message), tr("Error"), TMessageIcon::Error);
}

void TMainForm::DeleteSelection() {
    std::vector<TManageItem> items;
    std::vector<int> rows;
    ManagedSelection(items, rows);
    int selectedFolders = 0, selectedFiles = 0;
    // Counts the two kinds for the question's wording: two folders and three files ask
    // DeleteQuestion(2, 3).
    for (const TManageItem &item : items)
        ++(item.IsFolder ? selectedFolders : selectedFiles);
    if (items.empty()) return;
    // Asked before the status bar is cleared, so that a No leaves the window untouched. With
    // Confirmations off the deletion starts directly.
    if (ActiveSettings.Confirmations &&
        !AskYesNo(this, Q(DeleteQuestion(selectedFolders, selectedFiles)), tr("Confirm"), TMessageIcon::Question, true))
        return;
    StatusPanel1->clear();
    StatusPanel2->clear();
    ShowManageProgress(tr("Delete in Progress"), tr("Deleting "));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString dir = WithSlash(FolderPart(Q(ActiveSettings.LastWorkPath)));
    TWindowManageUI ui(YNACDialog, ProgressForm);
    const TManageOutcome out = DeleteItems(S(dir), items, ui);
    std::vector<int> done;
    for (size_t i : out.Completed)
        done.push_back(rows[i]);
    RemoveCompleted(done);
    if (ProgressForm) ProgressForm->Close();
    setEnabled(true);
    QApplication::restoreOverrideCursor();
    ShowCounts();
    ShowBytesAndFree(dir);
    FileBrowser->currentWidget()->update();
    if (!out.Message.empty()) ShowMessageBox(this, Q(out.Message), tr("Error"), TMessageIcon::Error);
}

// CopyItems takes a single source folder per call, so the files are grouped by folder first: /a/x,
// /a/y and /b/z make two calls, one with two items and one with one. Remote URLs, missing files
// and folders are passed over.
void TMainForm::CopyDroppedUrls(const QList<QUrl> &urls, const QString &targetIn) {
    const QString target = WithSlash(targetIn);
    // The files by the folder they come from; folders are not copied, as with the Copy command.
    std::map<QString, std::vector<TManageItem>> groups;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile()) continue;
        const QFileInfo info(url.toLocalFile());
        if (!info.exists() || info.isDir()) continue;
        groups[WithSlash(info.absolutePath())].push_back({S(info.fileName()), false});
    }
    if (groups.empty()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ShowManageProgress(tr("Copy in Progress"), tr("Copying "));
    TWindowManageUI ui(YNACDialog, ProgressForm);
    int total = 0, failures = 0;
    std::string message;
    for (const auto &[folder, items] : groups) {
        const TManageOutcome out = CopyItems(S(folder), S(target), items, ui);
        // Totals run across the groups: one failure among three files and none among two reads "1
        // of 5".
        total += out.Total;
        failures += out.Failures;
        if (out.Refused || out.Stopped) {
            // A refusal or an error ends the remaining groups and shows its own message. A plain
            // stop by the user leaves message empty, and with failures set to 0 nothing is
            // reported.
            if (out.Refused || out.Error != TManageError::None) message = out.Message;
            failures = 0;
            break;
        }
    }
    if (ProgressForm) ProgressForm->Close();
    setEnabled(true);
    QApplication::restoreOverrideCursor();
    const QString text = !message.empty() ? Q(message)
                         : failures > 0   ? tr("%1 of %2 file(s) couldn't be copied.").arg(failures).arg(total)
                                          : QString();
    if (!text.isEmpty()) ShowMessageBox(this, text, tr("Error"), TMessageIcon::Error);
}

// The rules are applied again on the spot because the update queued by a selection change may not
// have run yet. The action's visibility then decides whether the command is allowed; the move and
// delete commands work the same way.
void TMainForm::FBM_CopyClick() {
    ApplyMenuRules();
    if (!FBM_Copy->isVisible()) return Beep();
    CopySelection(QString());
}

void TMainForm::FBM_MoveClick() {
    ApplyMenuRules();
    if (!FBM_Move->isVisible()) return Beep();
    MoveSelection(QString());
}

void TMainForm::FBM_DeleteClick() {
    ApplyMenuRules();
    if (!FBM_Delete->isVisible()) return Beep();
    DeleteSelection();
}
