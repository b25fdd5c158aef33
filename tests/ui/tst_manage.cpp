// Copy, move and delete through the real main window on real folders, and dragging items in the browser: the
// overwrite question, the destination dialog, the summaries, the status bar kept without a relist, the drag rules
// and real drops.
#include "uitestutil.h"
#include "modalanswers.h"

#include "gui/jobs/progressform.h"
#include "gui/jobs/ynacdialog.h"
#include "ui/browser/dragdrop.h"
#include "ui/commands/managecommands.h"
#include "ui/smalldialogs.h"

#include <QAbstractItemView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QUrl>

namespace {

// Runs copy, move, delete and drag and drop on real folders and compares the disk with what the
// window shows. TManageFixture makes "src", which the browser lists, and "dst"; a test fills them,
// calls Open(), selects items and starts a command from the menu, through RunOn() or by a drop.
// Answers to modal windows are queued in a TModalAnswers before the command starts, because the
// command waits for them. Open() empties the sink, so messages found later come from the command.
// Successful commands change the list and status bar without a relist, so both are checked along
// with the files.
QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The ".." row is a folder item too, so it is left out; an empty result for FolderItem then means
// that no real folder is listed. Sorting makes the result independent of the view's order.
QStringList Captions(TMainForm *f, int kind) {
    QStringList names;
    for (int i = 0; i < f->FileBrowser()->Model()->Count(); ++i)
        if (f->FileBrowser()->Model()->Item(i).Kind == kind && !f->FileBrowser()->Model()->Item(i).IsParent())
            names << f->FileBrowser()->Model()->Item(i).Caption;
    names.sort();
    return names;
}

// A copy or move of the browser's selection to target, as a drop starts it.
template <class TCommandType> void RunOn(TMainForm *f, const QString &target) {
    // The command lives on the stack, so it has to be through when start() returns; that is also
    // why the tests can check the result on the next line.
    TCommandType command(f->FileBrowser()->Selection(), f->CommandContext(), target);
    command.start();
}

// Makes an answer for TModalAnswers that presses the named button. The name is captured by value,
// because the answer runs later, when the argument may be gone.
std::function<void(QWidget *)> Click(const QString &button) {
    return [button](QWidget *w) {
        auto *b = w->findChild<QPushButton *>(button);
        QVERIFY2(b, qPrintable(button));
        b->click();
    };
}

// A browsed folder "src" and a target "dst" below the work folder.
struct TManageFixture : TUiFixture {
    TMainForm *Form = nullptr;
    // Confirmations are off by default, so that commands run without a question a test did not
    // plan for. The settings are written here and read at the start, which leaves the time between
    // construction and Open() for filling the folders.
    explicit TManageFixture(bool confirmations = false) {
        QDir().mkpath(W("src"));
        QDir().mkpath(W("dst"));
        WriteSettings("[Paths]\nLastWorkPath=" + W("src/*.*").toUtf8() + "\n[StaticOpts]\nConfirmations=" +
                      (confirmations ? "1" : "0") + "\n");
    }
    TMainForm *Open() {
        Form = Start();
        Sink.Messages.clear(); // what the start showed (the driver check of an empty program folder)
        return Form;
    }
};

} // namespace

class TestManage : public QObject {
    Q_OBJECT
private slots:
    void overwriteQuestionAllAndCancel_data();
    void overwriteQuestionAllAndCancel();
    void cancelStopsACommandBeforeItsNextItem();
    void foldersOnlyCopyCopiesNothing();
    void moveReplacesReadOnlyTarget();
    void summaryAfterOneFailureOfFive();
    void deleteKeepsStatusBarWithoutRelist();
    void shortcutsFollowTheSelection();
    void clicksOnSelectedItemsStillSelect();
    void dragRules();
    void dropMovesTwoFilesIntoFolder();
    void urlsDroppedOnFolderAreCopied();
};

void TestManage::overwriteQuestionAllAndCancel_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("newContent"); // files of dst holding the source's data afterwards
    // "a" is not in dst and is copied before the question comes up, so each row lists it. All
    // answers for "b" and "c" together; Cancel at "b" leaves both as they were.
    QTest::newRow("All") << "AllButton" << QStringList{"a", "b", "c"};
    QTest::newRow("Cancel") << "CancelButton" << QStringList{"a"};
    // Stop in the progress window while the question is up: Yes, but nothing more is copied.
    QTest::newRow("Stop") << "Stop" << QStringList{"a"};
}

void TestManage::overwriteQuestionAllAndCancel() {
    QFETCH(QString, answer);
    QFETCH(QStringList, newContent);
    TManageFixture fx;
    for (const char *n : {"a", "b", "c"})
        WriteFile(fx.W(QString("src/") + n), QByteArray("new ") + n);
    // With "b" and "c" already in dst, the question comes up at the second item, after one copy
    // has been done.
    WriteFile(fx.W("dst/b"), "old b");
    WriteFile(fx.W("dst/c"), "old c");
    TMainForm *f = fx.Open();
    Select(f, {"a", "b", "c"});
    // Through the menu command: the destination dialog asks for the target, then one question for "b".
    TModalAnswers user;
    // Both answers are queued before the menu command, as FBM_CopyClick() returns only when the
    // copy is over.
    user.Then("CopyMoveDestForm", [&](QWidget *w) {
        auto *d = static_cast<TCopyMoveDestForm *>(w);
        d->DestInputBox->setText(fx.W("dst"));
        d->OKButtonClick();
    });
    // In the Stop case the progress window is cancelled first and the question answered Yes after
    // it. The stop has to win: "b" keeps its old content although overwriting was allowed.
    user.Then("YNACDialog", answer != "Stop" ? Click(answer) : [&](QWidget *w) {
        fx.Windows->ProgressForm->CancelButton->click();
        Click("YesButton")(w);
    });
    f->FBM_CopyClick();
    // Each queued answer has been used, so both windows did appear.
    QVERIFY(user.Done());
    // Exactly one question: after All, "c" is overwritten without asking, and after Cancel or Stop
    // it is not reached.
    QCOMPARE(user.Seen, (QStringList{"CopyMoveDestForm", "YNACDialog"}));
    QCOMPARE(fx.Windows->YNACDialog->Info->text(), BoxText(fx.W("dst/b") + " exists.\r\nOverwrite it?"));
    for (const char *n : {"a", "b", "c"}) {
        // QByteArray(n) compares the text; n == "a" would compare two pointers. With Cancel, for
        // example, "b" is not in newContent and is expected to read "old b".
        const QByteArray expected = newContent.contains(n) ? QByteArray("new ") + n
                                    : QByteArray(n) == "a" ? QByteArray("<missing>")
                                                           : QByteArray("old ") + n;
        QCOMPARE(ReadAll(fx.W(QString("dst/") + n)), expected);
        QCOMPARE(ReadAll(fx.W(QString("src/") + n)), QByteArray("new ") + n); // a copy keeps its source
    }
    QVERIFY(fx.Sink.Messages.isEmpty()); // a Cancel is the user's stop: no summary
    // The main window has to be usable again and the progress window closed, however the run
    // ended.
    QVERIFY(f->isEnabled());
    QVERIFY(!fx.Windows->ProgressForm->isVisible());
}

void TestManage::cancelStopsACommandBeforeItsNextItem() {
    TManageFixture fx;
    for (const char *n : {"a", "b", "c"})
        WriteFile(fx.W(QString("src/") + n), QByteArray("new ") + n);
    WriteFile(fx.W("dst/b"), "old b");
    TMainForm *f = fx.Open();
    Select(f, {"a", "b", "c"});
    // Built by hand instead of through the menu, so that the test can call cancel() on it while it
    // runs.
    TCopyCommand copy(f->FileBrowser()->Selection(), f->CommandContext(), fx.W("dst"));
    // Shared by both commands of this test, so it reaches 1 after the copy and 2 after the delete.
    int finished = 0;
    connect(&copy, &TCommand::finished, [&] { ++finished; });
    // Cancelled while it asks about "b": "b" is left, "c" not reached, and no summary follows.
    TModalAnswers user;
    user.Then("YNACDialog", [&](QWidget *w) {
        // The command is cancelled before the question returns its Yes, so it has to check for the
        // cancel once more before it writes "b".
        copy.cancel();
        Click("YesButton")(w);
    });
    copy.start();
    QVERIFY(user.Done());
    QCOMPARE(finished, 1);
    // Finished before the cancel, and not taken back.
    QCOMPARE(ReadAll(fx.W("dst/a")), QByteArray("new a"));
    QCOMPARE(ReadAll(fx.W("dst/b")), QByteArray("old b"));
    QCOMPARE(ReadAll(fx.W("dst/c")), QByteArray("<missing>"));
    QVERIFY(fx.Sink.Messages.isEmpty());
    QVERIFY(f->isEnabled());
    // Cancelled before it starts: it does nothing, and says it has finished.
    Select(f, {"a"});
    TDeleteCommand remove(f->FileBrowser()->Selection(), f->CommandContext());
    connect(&remove, &TCommand::finished, [&] { ++finished; });
    remove.cancel();
    remove.start();
    // A command cancelled beforehand still has to report its end, or whoever waits for finished()
    // would wait on.
    QCOMPARE(finished, 2);
    QVERIFY(QFile::exists(fx.W("src/a")));
}

void TestManage::foldersOnlyCopyCopiesNothing() {
    TManageFixture fx;
    QDir().mkpath(fx.W("src/f1/inner"));
    QDir().mkpath(fx.W("src/f2"));
    TMainForm *f = fx.Open();
    // Kept for comparison: a command that copies nothing must leave the byte total and free space
    // text as it is.
    const QString bytes = Child<QLabel>(f, "StatusPanel2")->text();
    TShowCounter shows;
    // The progress window is closed again before RunOn() returns, so its showing can only be seen
    // by a filter installed beforehand.
    fx.Windows->ProgressForm->installEventFilter(&shows);
    Select(f, {"f1", "f2"});
    RunOn<TCopyCommand>(f, fx.W("dst"));
    // Neither the folders nor the one inside f1 may turn up in dst, not even as empty folders.
    QCOMPARE(QDir(fx.W("dst")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QCOMPARE(shows.Shows, 1); // opened and closed again
    QVERIFY(!fx.Windows->ProgressForm->isVisible());
    QVERIFY(fx.Sink.Messages.isEmpty());
    QCOMPARE(Child<QLabel>(f, "StatusPanel2")->text(), bytes);
    // Copying to the folder shown is refused by its real path.
    Select(f, {"f1"});
    // As text this path differs from the folder shown; only when ".." is resolved do both turn out
    // to be src.
    RunOn<TCopyCommand>(f, fx.W("dst/../src"));
    // The sink was empty until here, so this is the one message of the whole test.
    QCOMPARE(fx.Sink.Texts(), QStringList{"Source and target path are identical."});
    QCOMPARE(fx.Sink.Messages.last().Caption, QString("Error"));
}

void TestManage::moveReplacesReadOnlyTarget() {
    TManageFixture fx;
    WriteFile(fx.W("src/x.txt"), "moved");
    // Five bytes, which is the total the status bar has to show once x.txt has left.
    WriteFile(fx.W("src/y.txt"), "stays");
    WriteFile(fx.W("dst/x.txt"), "old");
    // The target may only be read. A single Yes to the overwrite question has to be enough to
    // replace it.
    QFile::setPermissions(fx.W("dst/x.txt"), QFileDevice::ReadOwner);
    TMainForm *f = fx.Open();
    Select(f, {"x.txt"});
    TModalAnswers user;
    user.Then("YNACDialog", Click("YesButton"));
    RunOn<TMoveCommand>(f, fx.W("dst"));
    QVERIFY(user.Done());
    // The content comes from the source, so the old file was replaced and not just kept under its
    // name.
    QCOMPARE(ReadAll(fx.W("dst/x.txt")), QByteArray("moved"));
    QVERIFY(!QFile::exists(fx.W("src/x.txt")));
    QVERIFY(fx.Sink.Messages.isEmpty());
    // The list and the status bar follow without a relist.
    QCOMPARE(Captions(f, FileItem), QStringList{"y.txt"});
    QCOMPARE(Child<QLabel>(f, "StatusPanel1")->text(), QString("0 folder(s), 1 file(s)"));
    // The free space differs by machine and moment, so the comparison ends before the figure.
    QVERIFY2(Child<QLabel>(f, "StatusPanel2")->text().startsWith("5 bytes, free space: "),
             qPrintable(Child<QLabel>(f, "StatusPanel2")->text()));
}

void TestManage::summaryAfterOneFailureOfFive() {
    TManageFixture fx;
    // Four files and the folder "e" make the five objects of the summary.
    for (const char *n : {"a", "b", "c", "d"})
        WriteFile(fx.W(QString("src/") + n), n);
    QDir().mkpath(fx.W("src/e"));
    // A folder of the same name is not taken for an existing file: moving "c" onto it fails with an error that
    // has no message of its own.
    QDir().mkpath(fx.W("dst/c/full"));
    TMainForm *f = fx.Open();
    Select(f, {"a", "b", "c", "d", "e"});
    RunOn<TMoveCommand>(f, fx.W("dst"));
    // "a", "b", "d" and "e" are moved although "c" fails in their midst: one failure does not end
    // the run, and a single summary closes it. No answer is queued, so an overwrite question for
    // "c" would be unexpected.
    QCOMPARE(fx.Sink.Texts(), QStringList{"1 of 5 object(s) couldn't be moved."});
    QCOMPARE(fx.Sink.Messages.last().Icon, TMessageIcon::Error);
    // Only moved items leave the list; the one that failed stays, and the status bar counts it.
    QCOMPARE(Captions(f, FileItem), QStringList{"c"});
    QCOMPARE(Captions(f, FolderItem), QStringList());
    QVERIFY(QFileInfo(fx.W("dst/e")).isDir());
    QCOMPARE(Child<QLabel>(f, "StatusPanel1")->text(), QString("0 folder(s), 1 file(s)"));
}

void TestManage::deleteKeepsStatusBarWithoutRelist() {
    // Confirmations are on here, because the question before deleting is part of the test.
    TManageFixture fx(true);
    WriteFile(fx.W("src/ten"), QByteArray(10, 'x'));
    WriteFile(fx.W("src/twenty"), QByteArray(20, 'x'));
    WriteFile(fx.W("src/thirty"), QByteArray(30, 'x'));
    QDir().mkpath(fx.W("src/tree/deep"));
    WriteFile(fx.W("src/tree/deep/r"), "r");
    // A read-only file two levels down must not keep the tree from being deleted.
    QFile::setPermissions(fx.W("src/tree/deep/r"), QFileDevice::ReadOwner);
    TMainForm *f = fx.Open();
    // 10 + 20 + 30 bytes. The one byte inside "tree" is not part of the total, which covers the
    // files listed directly.
    QVERIFY(Child<QLabel>(f, "StatusPanel2")->text().startsWith("60 bytes"));
    // Files created after the listing are not in the list, and the total stays the listed one.
    WriteFile(fx.W("src/late"), QByteArray(1000, 'x'));
    Select(f, {"ten", "tree"});
    // The first attempt is refused, and nothing may be gone after it.
    fx.Sink.AnswerYes = false;
    f->FBM_DeleteClick();
    // Counts the selected items themselves: "tree" is one folder, and what lies inside it is not
    // added.
    QCOMPARE(fx.Sink.Questions.last().Text, QString("You selected 1 folder(s) and 1 file(s).\r\nDelete now?"));
    QCOMPARE(fx.Sink.Questions.last().Caption, QString("Confirm"));
    QVERIFY(QFile::exists(fx.W("src/ten")));
    fx.Sink.AnswerYes = true;
    // Nothing is selected again, so the refusal must have left the selection in place.
    f->FBM_DeleteClick();
    QVERIFY(!QFile::exists(fx.W("src/ten")));
    QVERIFY(!QFileInfo::exists(fx.W("src/tree")));
    QVERIFY(fx.Sink.Messages.isEmpty());
    // "late" is on disk but missing here, which shows that the list was updated item by item and
    // not read again.
    QCOMPARE(Captions(f, FileItem), (QStringList{"thirty", "twenty"}));
    QCOMPARE(Child<QLabel>(f, "StatusPanel1")->text(), QString("0 folder(s), 2 file(s)"));
    // 60 less the 10 of "ten". A relist would have added the 1000 bytes of "late".
    QVERIFY2(Child<QLabel>(f, "StatusPanel2")->text().startsWith("50 bytes, free space: "),
             qPrintable(Child<QLabel>(f, "StatusPanel2")->text()));
}

void TestManage::shortcutsFollowTheSelection() {
    TManageFixture fx;
    WriteFile(fx.W("src/gone"), "g");
    QDir().mkpath(fx.W("src/folder"));
    TMainForm *f = fx.Open();
    fx.Windows->ShowMainForm();
    // The keys sent below need a window that is really shown, with the view holding the focus.
    QVERIFY(QTest::qWaitForWindowExposed(f));
    QWidget *view = f->FileBrowser()->CurrentView();
    view->setFocus();
    Select(f, {".."});
    // The actions may be brought up to date a moment after the selection changes, so the state is
    // waited for before the key is sent.
    QTRY_VERIFY(!Child<QAction>(f, "FBM_Delete")->isEnabled()); // the parent cannot be deleted: Del does nothing
    QTest::keyClick(view, Qt::Key_Delete);
    // The selection was "..", so Del must not reach the real folder next to it either.
    QVERIFY(QFileInfo::exists(fx.W("src/folder")));
    Select(f, {"gone"});
    QTRY_VERIFY(Child<QAction>(f, "FBM_Delete")->isEnabled());
    // With confirmations off the file goes at once, and the check can follow the key directly.
    QTest::keyClick(view, Qt::Key_Delete);
    QVERIFY(!QFile::exists(fx.W("src/gone")));
    QCOMPARE(Captions(f, FileItem), QStringList());
}

void TestManage::clicksOnSelectedItemsStillSelect() {
    // A press on a selected item waits for the release (it may start a drag of the whole selection); without a
    // drag the release is the click it stood for.
    TManageFixture fx;
    for (const char *n : {"a", "b", "c"})
        WriteFile(fx.W(QString("src/") + n), n);
    TMainForm *f = fx.Open();
    fx.Windows->ShowMainForm();
    QVERIFY(QTest::qWaitForWindowExposed(f));
    f->FileBrowser()->SetBrowserStyle(3);
    // Fetched after the style is set, since the current view depends on it.
    auto *view = qobject_cast<QAbstractItemView *>(f->FileBrowser()->CurrentView());
    // Gives the middle of an item's name cell in viewport coordinates, which is why the clicks are
    // sent to the viewport.
    const auto centre = [&](const char *name) {
        return view
            ->visualRect(
                f->FileBrowser()->Model()->index(f->FileBrowser()->Model()->FindCaption(name, Qt::CaseSensitive), 0))
            .center();
    };
    Select(f, {"a", "b"});
    // Both items are selected and the click goes to one of them: on release the selection shrinks
    // to "b".
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre("b"));
    QCOMPARE(f->FileBrowser()->SelectedCaptions(), QStringList{"b"});
    Select(f, {"a", "b"});
    // Ctrl on a selected item takes it out of the selection, so "a" goes and "b" stays.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centre("a"));
    QCOMPARE(f->FileBrowser()->SelectedCaptions(), QStringList{"b"});
    QVERIFY(f->FileBrowser()->Drag().Copy); // Ctrl at the press
    // "c" is not selected, so this press selects it; it also clears the copy flag left by the Ctrl
    // press before.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, centre("c"));
    QCOMPARE(f->FileBrowser()->SelectedCaptions(), QStringList{"c"});
    QVERIFY(!f->FileBrowser()->Drag().Copy);
}

void TestManage::dragRules() {
    // The items hold the kind, whether it is the parent row, and the name. The parent is a folder
    // item as well, so only the flag tells it apart.
    const TDragItem file{FileItem, false, "f"}, folder{FolderItem, false, "d"}, parent{FolderItem, true, ".."},
        drive{DriveItem, false, "v"};
    // One drag start: the items, whether Ctrl makes it a copy, and the expected validity and
    // cursor. The two are separate results: copying a folder is not valid but still has the cursor
    // for one item.
    struct TRow {
        const char *name;
        std::vector<TDragItem> items;
        bool copy;
        bool valid;
        int cursor;
    } starts[] = {
        {"one file moved", {file}, false, true, CursorMoveOne},
        {"one file copied", {file}, true, true, CursorCopyOne},
        {"files and a folder moved", {file, folder}, false, true, CursorMoveMulti},
        {"files copied", {file, file}, true, true, CursorCopyMulti},
        {"a folder copied", {folder}, true, false, CursorCopyOne},
        {"the parent among them", {file, parent}, false, false, CursorNone},
        {"a volume", {drive}, true, false, CursorNone},
        {"nothing", {}, false, false, CursorNone},
    };
    for (const TRow &r : starts) {
        const TDragStart s = StartDragOf(r.items, r.copy);
        QVERIFY2(s.Valid == r.valid, r.name);
        QVERIFY2(s.Cursor == r.cursor, r.name);
        // Names are filled for a valid start and empty for a refused one, so a refused drag has
        // nothing to hand over.
        QVERIFY2(s.Names.isEmpty() != r.valid, r.name);
        // There is a picture for each cursor in the table except CursorNone, which must give a
        // null pixmap.
        QVERIFY2(!DragCursorPixmap(r.cursor).isNull() == (r.cursor != CursorNone), r.name);
    }
    // One possible target: what is dragged, what lies under the pointer, and whether that item is
    // itself part of the selection. A volume takes only copies without folders; an unselected
    // folder takes both copies and moves.
    struct TTarget {
        const char *name;
        bool copy, hasFolder;
        int kind;
        bool selected, accepted;
    } targets[] = {
        {"folder takes a move", false, true, FolderItem, false, true},
        {"folder takes a copy", true, false, FolderItem, false, true},
        {"a selected folder takes nothing", false, false, FolderItem, true, false},
        {"a file takes nothing", true, false, FileItem, false, false},
        {"volume takes a copy of files", true, false, DriveItem, false, true},
        {"volume refuses a move", false, false, DriveItem, false, false},
        {"volume refuses folders", false, true, DriveItem, false, false},
    };
    for (const TTarget &t : targets)
        QVERIFY2(DropAccepted(true, t.copy, t.hasFolder, t.kind, t.selected) == t.accepted, t.name);
    // The same drop on a folder is accepted above with a valid drag, so the refusal here comes
    // from the first argument alone.
    QVERIFY(!DropAccepted(false, true, false, FolderItem, false));
}

namespace {

// Sends a drag over the browser's item row and drops it there, as the window system delivers a drop.
void DropOnRow(TMainForm *f, int row, QMimeData *data, Qt::DropActions actions, Qt::KeyboardModifiers mods) {
    auto *view = qobject_cast<QAbstractItemView *>(f->FileBrowser()->CurrentView());
    QVERIFY(view);
    // The row may lie outside the visible part, and its rectangle is only a usable drop position
    // once it has been scrolled in.
    view->scrollTo(f->FileBrowser()->Model()->index(row, 0));
    const QPoint at = view->visualRect(f->FileBrowser()->Model()->index(row, 0)).center();
    // Enter, move and drop are sent in the order a real drag produces them, each one checked
    // before the next. sendEvent() delivers at once, so the accepted flag can be read right after
    // it.
    QDragEnterEvent enter(at, actions, data, Qt::LeftButton, mods);
    QCoreApplication::sendEvent(view->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(at, actions, data, Qt::LeftButton, mods);
    QCoreApplication::sendEvent(view->viewport(), &move);
    QVERIFY2(move.isAccepted(), qPrintable(QString("row %1 at %2,%3 index %4").arg(row).arg(at.x()).arg(at.y()).arg(view->indexAt(at).row())));
    QDropEvent drop(QPointF(at), actions, data, Qt::LeftButton, mods);
    QCoreApplication::sendEvent(view->viewport(), &drop);
    QVERIFY(drop.isAccepted());
}

} // namespace

void TestManage::dropMovesTwoFilesIntoFolder() {
    TManageFixture fx;
    WriteFile(fx.W("src/one"), "1");
    WriteFile(fx.W("src/two"), "2");
    WriteFile(fx.W("src/three"), "3");
    QDir().mkpath(fx.W("src/box"));
    TMainForm *f = fx.Open();
    fx.Windows->ShowMainForm();
    QVERIFY(QTest::qWaitForWindowExposed(f));
    f->FileBrowser()->SetBrowserStyle(3);
    Select(f, {"one", "two"});
    // The press fixes whether the drag copies or moves, so it has to come before
    // FileBrowserStartDrag().
    f->FileBrowser()->FileBrowserMouseDown(Qt::NoModifier);
    // Two files without Ctrl: a move of several items.
    QCOMPARE(f->FileBrowser()->FileBrowserStartDrag(), int(CursorMoveMulti));
    // The caller owns the data. It is kept until the end of the test, as the events below carry
    // only a plain pointer to it.
    std::unique_ptr<QMimeData> data(f->FileBrowser()->MakeDragData());
    QCOMPARE(data->urls(), (QList<QUrl>{QUrl::fromLocalFile(fx.W("src/one")), QUrl::fromLocalFile(fx.W("src/two"))}));
    // A file is no target; the folder is.
    auto *view = qobject_cast<QAbstractItemView *>(f->FileBrowser()->CurrentView());
    const int fileRow = f->FileBrowser()->Model()->FindCaption("three", Qt::CaseSensitive);
    // "three" is not selected and the drag is valid, so the refusal can only come from the target
    // being a file.
    QDragMoveEvent overFile(view->visualRect(f->FileBrowser()->Model()->index(fileRow, 0)).center(),
                            Qt::MoveAction | Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &overFile);
    QVERIFY(!overFile.isAccepted());
    DropOnRow(f, f->FileBrowser()->Model()->FindCaption("box", Qt::CaseSensitive), data.get(),
              Qt::MoveAction | Qt::CopyAction, Qt::NoModifier);
    // The drop may start the move after the event has returned, so the test waits. It waits for
    // "two", the later of the two in the selection.
    QTRY_VERIFY(QFile::exists(fx.W("src/box/two")));
    QCOMPARE(ReadAll(fx.W("src/box/one")), QByteArray("1"));
    // Neither Ctrl nor a copy-only drag was involved, so the files are moved and the sources must
    // be gone.
    QVERIFY(!QFile::exists(fx.W("src/one")));
    QCOMPARE(Captions(f, FileItem), QStringList{"three"});
    QVERIFY(fx.Sink.Messages.isEmpty());
    // ".." takes a drop into the folder above, by its real path.
    QCOMPARE(f->FileBrowser()->DropFolderOf(f->FileBrowser()->Model()->FindCaption("..", Qt::CaseSensitive)), fx.W(""));
    // With Ctrl held a folder cannot be dragged: it would be a copy, and folders are not copied.
    Select(f, {"box"});
    f->FileBrowser()->FileBrowserMouseDown(Qt::ControlModifier);
    f->FileBrowser()->FileBrowserStartDrag();
    QVERIFY(f->FileBrowser()->Drag().Copy);
    // The copy flag is set and the drag still refused; without Ctrl the same folder could be
    // moved.
    QVERIFY(!f->FileBrowser()->Drag().Valid);
}

void TestManage::urlsDroppedOnFolderAreCopied() {
    TManageFixture fx;
    // Lies beside src, so these files are not in the browser and reach it only as URLs, as from
    // another program.
    QDir().mkpath(fx.W("elsewhere"));
    WriteFile(fx.W("elsewhere/p.txt"), "p");
    WriteFile(fx.W("elsewhere/q.txt"), "q");
    QDir().mkpath(fx.W("src/inbox"));
    TMainForm *f = fx.Open();
    fx.Windows->ShowMainForm();
    QVERIFY(QTest::qWaitForWindowExposed(f));
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(fx.W("elsewhere/p.txt")), QUrl::fromLocalFile(fx.W("elsewhere/q.txt"))});
    // Only copying is offered here, unlike the drag of the browser's own items, which allows both.
    DropOnRow(f, f->FileBrowser()->Model()->FindCaption("inbox", Qt::CaseSensitive), &data, Qt::CopyAction,
              Qt::NoModifier);
    // Waits for the second file of the list; the first is then compared by content.
    QTRY_VERIFY(QFile::exists(fx.W("src/inbox/q.txt")));
    QCOMPARE(ReadAll(fx.W("src/inbox/p.txt")), QByteArray("p"));
    // A drop from outside copies, so the source has to remain.
    QVERIFY(QFile::exists(fx.W("elsewhere/p.txt")));
    QVERIFY(fx.Sink.Messages.isEmpty());
}

QTEST_MAIN(TestManage)
#include "tst_manage.moc"
