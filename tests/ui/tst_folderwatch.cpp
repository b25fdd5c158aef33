// The listed folder kept live: files made and removed by someone else show up without a refresh, and what the user
// had selected, the current item and the scroll position survive the relist.
#include "uitestutil.h"

#include "ui/browser/folderwatch.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTreeView>

namespace {

int RowOf(const TMainForm *f, const QString &name) {
    for (int i = 0; i < f->FileBrowser()->Model()->Count(); ++i)
        if (f->FileBrowser()->Model()->Item(i).Caption == name) return i;
    return -1;
}

QStringList SelectedNames(const TMainForm *f) {
    QStringList names;
    for (const QModelIndex &i : f->FileBrowser()->SelectionModel()->selectedRows())
        names << f->FileBrowser()->Model()->Item(i.row()).Caption;
    names.sort();
    return names;
}

} // namespace

class TestFolderWatch : public QObject {
    Q_OBJECT

private slots:
    void changesMadeElsewhereRelistKeepingTheView();
    void watchFollowsTheListedFolderAndSettlesBursts();
    void nameBeingEditedIsNotThrownAway();
};

void TestFolderWatch::changesMadeElsewhereRelistKeepingTheView() {
    TUiFixture fx;
    // Enough files that the report view scrolls.
    for (int i = 0; i < 300; ++i)
        WriteFile(fx.W(QStringLiteral("file%1.txt").arg(i, 3, 10, QLatin1Char('0'))), "x");
    TMainForm *f = fx.Start();
    f->resize(700, 400);
    f->show();
    QVERIFY(QTest::qWaitForWindowExposed(f));
    f->FileBrowser()->SetBrowserStyle(3);
    f->FileBrowser()->ListFolder(fx.W("*.*"));
    QVERIFY(f->FileBrowser()->FolderWatch()->Watching());

    auto *view = f->findChild<QTreeView *>(QStringLiteral("FileBrowserReport"));
    QVERIFY(view);
    const int a = RowOf(f, "file150.txt"), b = RowOf(f, "file152.txt"), c = RowOf(f, "file200.txt");
    QVERIFY(a >= 0 && b >= 0 && c >= 0);
    f->FileBrowser()->SelectionModel()->select(f->FileBrowser()->Model()->index(a, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    f->FileBrowser()->SelectionModel()->select(f->FileBrowser()->Model()->index(b, 0),
                                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
    f->FileBrowser()->SelectionModel()->setCurrentIndex(f->FileBrowser()->Model()->index(c, 0),
                                                        QItemSelectionModel::NoUpdate);
    QScrollBar *bar = view->verticalScrollBar();
    QVERIFY(bar->maximum() > 20);
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();

    // Names sorting before the selected ones move their rows: the selection must follow the names, not the rows.
    WriteFile(fx.W("aaa-new.txt"), "made elsewhere");
    WriteFile(fx.W("aab-new.txt"), "made elsewhere");
    QTRY_VERIFY_WITH_TIMEOUT(RowOf(f, "aaa-new.txt") >= 0 && RowOf(f, "aab-new.txt") >= 0, 10000);
    QCOMPARE(SelectedNames(f), (QStringList{"file150.txt", "file152.txt"}));
    QCOMPARE(f->FileBrowser()->Model()->Item(f->FileBrowser()->SelectionModel()->currentIndex().row()).Caption,
             QStringLiteral("file200.txt"));
    QCOMPARE(bar->value(), scrolled);

    QVERIFY(QFile::remove(fx.W("file152.txt")));
    QTRY_VERIFY_WITH_TIMEOUT(RowOf(f, "file152.txt") < 0, 10000);
    QCOMPARE(SelectedNames(f), QStringList{"file150.txt"});
    QCOMPARE(f->FileBrowser()->Model()->Item(f->FileBrowser()->SelectionModel()->currentIndex().row()).Caption,
             QStringLiteral("file200.txt"));
}

void TestFolderWatch::watchFollowsTheListedFolderAndSettlesBursts() {
    TUiFixture fx;
    QVERIFY(QDir(fx.W()).mkpath("one") && QDir(fx.W()).mkpath("two"));
    TMainForm *f = fx.Start();
    f->FileBrowser()->ListFolder(fx.W("one/*.*"));
    f->FileBrowser()->ListFolder(fx.W("two/*.*"));
    QCOMPARE(f->FileBrowser()->FolderWatch()->Folder(), fx.W("two/"));
    QSignalSpy changed(f->FileBrowser()->FolderWatch(), &TFolderWatch::Changed);

    // The folder left behind no longer relists the browser.
    WriteFile(fx.W("one/left.txt"), "x");
    QTest::qWait(3 * TFolderWatch::SettleMs);
    QCOMPARE(changed.count(), 0);

    // A burst of changes (a program unpacking, one of our own runs) relists once, after it settles.
    for (int i = 0; i < 40; ++i)
        WriteFile(fx.W(QStringLiteral("two/burst%1.txt").arg(i)), "x");
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 10000);
    QTest::qWait(3 * TFolderWatch::SettleMs);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(RowOf(f, "burst39.txt") >= 0, true);

    // A listed folder removed and made again under its name is watched again once listed.
    QVERIFY(QDir(fx.W("two")).removeRecursively());
    QTest::qWait(3 * TFolderWatch::SettleMs);
    QVERIFY(QDir(fx.W()).mkpath("two"));
    f->FileBrowser()->ListFolder(fx.W("two/*.*"));
    WriteFile(fx.W("two/again.txt"), "x");
    QTRY_VERIFY_WITH_TIMEOUT(RowOf(f, "again.txt") >= 0, 10000);

    // A folder that cannot be watched leaves the browser as it was: listed, relisted only on request.
    f->FileBrowser()->FolderWatch()->SetFolder(fx.W("no-such-folder/"));
    QVERIFY(!f->FileBrowser()->FolderWatch()->Watching());
}

void TestFolderWatch::nameBeingEditedIsNotThrownAway() {
    TUiFixture fx;
    WriteFile(fx.W("old.txt"), "x");
    TMainForm *f = fx.Start();
    f->show();
    f->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f));
    f->FileBrowser()->ListFolder(fx.W("*.*"));
    f->FileBrowser()->SelectionModel()->select(f->FileBrowser()->Model()->index(RowOf(f, "old.txt"), 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    f->FileBrowser()->FBM_RenameClick();
    auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->setText("typed.txt");

    WriteFile(fx.W("meanwhile.txt"), "x");
    QTest::qWait(4 * TFolderWatch::SettleMs);
    QCOMPARE(RowOf(f, "meanwhile.txt"), -1);
    QCOMPARE(QApplication::focusWidget(), editor);
    QCOMPARE(editor->text(), QStringLiteral("typed.txt"));

    QTest::keyClick(editor, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(RowOf(f, "meanwhile.txt") >= 0, 10000);
}

QTEST_MAIN(TestFolderWatch)
#include "tst_folderwatch.moc"
