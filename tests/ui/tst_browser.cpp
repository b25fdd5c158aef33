// The main window's browser: first listing, status bar, masks, hidden entries, sorting, selection, renaming,
// favourites, and what the window writes back when it closes.
#include "uitestutil.h"

#include "gui/desktopopen.h"
#include "platform/fsops.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTreeView>

#include <cstdlib>

namespace {

// The result keeps the model's own order, so comparing it with an expected list checks the sorting
// as well as the content. The parent entry is left out whatever its kind, so an expected folder
// list never has to name "..".
QStringList Captions(const TMainForm *f, TItemKind kind) {
    QStringList list;
    for (int i = 0; i < f->FileBrowser()->Model()->Count(); ++i)
        if (f->FileBrowser()->Model()->Item(i).Kind == kind && !f->FileBrowser()->Model()->Item(i).IsParent())
            list << f->FileBrowser()->Model()->Item(i).Caption;
    return list;
}

// The kinds in list order, one letter each: P parent, D drive, F folder, f file.
QString KindOrder(const TMainForm *f) {
    QString s;
    for (int i = 0; i < f->FileBrowser()->Model()->Count(); ++i) {
        const TBrowserItem &it = f->FileBrowser()->Model()->Item(i);
        // IsParent is asked before Kind, so ".." becomes P whatever kind it carries.
        s += it.IsParent() ? 'P' : it.Kind == DriveItem ? 'D' : it.Kind == FolderItem ? 'F' : 'f';
    }
    // Runs of the same kind collapse, so the order reads e.g. "PFfD".
    QString runs;
    // For example "PFFfffD" becomes "PFfD". Only neighbours collapse: a folder listed between
    // files would still show, as "fFf". The isEmpty test must come first, since back() may not be
    // called on an empty string.
    for (QChar c : s)
        if (runs.isEmpty() || runs.back() != c) runs += c;
    return runs;
}

// Loads the file into fresh settings, apart from the ones the program holds in memory, so a test
// sees what really reached the disk.
TSettings SavedSettings(const QString &file) {
    TSettings s;
    TGuiMessages messages;
    LoadSettings(s, file.toStdString(), TSettingsEnvironment{}, messages);
    return s;
}

// The main window shown and active, so that its shortcuts and editors take keys as they do for a user.
TMainForm *StartShown(TUiFixture &fx) {
    TMainForm *f = fx.Start();
    fx.Windows->ShowMainForm();
    f->activateWindow();
    // Only a warning, because the bare return inside QVERIFY does not compile in a function that
    // returns a value. The test goes on, and the checks that depend on typed keys then decide.
    if (!QTest::qWaitForWindowActive(f)) qWarning("the main window did not become active");
    return f;
}

} // namespace

// Qt Test runs each private slot as a test of its own, except the one ending in "_data", which
// feeds rows to the slot of the same name. The tests build their own fixtures or temporary
// folders, so none relies on files left by another. Process-wide hooks that a test swaps by hand,
// DesktopOpener and the message sink, are put back at its end.
class TestBrowser : public QObject {
    Q_OBJECT

private slots:
    void firstPaintListsLastWorkPath();
    void firstPaintFallsBackToCurrentFolder();
    void statusBarTexts();
    void maskShowsAllFoldersButMatchingFiles();
    void hiddenEntriesLeftOutByDefault();
    void sortingByEveryColumn_data();
    void sortingByEveryColumn();
    void columnClickTogglesDirection();
    void selectionCommands();
    void renameInPlace();
    void enterEndsTheRenameOnly();
    void typedPathGoesWhereItSays();
    void keysGoUpAndRefresh();
    void upOneLevelKeepsMask();
    void addToFavorites();
    void formCloseKeepsNormalGeometryAndReportWidths();
    void defaultColumnsFitTheirTexts();
    void writesNowhereButTheSettingsFile();
    void closingWithoutDriversKeepsTheirList();
    void browserAloneTellsItsCountsAndSelection();
};

void TestBrowser::firstPaintListsLastWorkPath() {
    TUiFixture fx;
    QDir().mkdir(fx.W("sub"));
    WriteFile(fx.W("a.txt"), "abc");
    // The settings must be in place before Start, because the first listing takes its path and
    // mask from them.
    fx.WriteSettings("[Paths]\nLastWorkPath=" + fx.W("*.*").toUtf8() + "\n");
    TMainForm *f = fx.Start();
    // The settings, the path box and the list are checked separately, as each could be right while
    // another is stale.
    QCOMPARE(Q(fx.ActiveSettings.LastWorkPath), fx.W("*.*"));
    QCOMPARE(Child<QComboBox>(f, "PathInputBox")->currentText(), fx.W("*.*"));
    QCOMPARE(Captions(f, FolderItem), QStringList{"sub"});
    QCOMPARE(Captions(f, FileItem), QStringList{"a.txt"});
    QCOMPARE(f->FileBrowser()->Model()->Item(0).Caption, QString(".."));
    // Start can leave other messages, such as those about missing drivers, so only the path error
    // is searched for instead of expecting an empty sink.
    QVERIFY(fx.Sink.Texts().filter("Could not change").isEmpty());
    // The defaults' font is the old system's: the browser shows the desktop's own.
    QCOMPARE(f->FileBrowser()->CurrentView()->font().family(), QApplication::font().family());
    // A folder without a final separator is listed with the mask "*.*".
    QCOMPARE(f->FileBrowser()->ListFolder(fx.W("sub")), fx.W("sub/*.*"));
}

void TestBrowser::firstPaintFallsBackToCurrentFolder() {
    TUiFixture fx;
    // Makes the process's current folder a known one, so the fallback can be compared with an
    // exact path.
    QVERIFY(platform::SetCurrentFolder(fx.Work.path().toStdString()).Ok());
    fx.WriteSettings("[Paths]\nLastWorkPath=/no/such/folder/*.txt\n");
    TMainForm *f = fx.Start();
    const auto shown = fx.Sink.Messages;
    QVERIFY(!shown.isEmpty());
    // The path error is expected as the last message; others may come before it.
    QCOMPARE(shown.last().Text, QString("Could not change to path /no/such/folder/"));
    QCOMPARE(shown.last().Caption, QString("Error"));
    // Only the folder is compared; which mask the fallback uses is left open here.
    QCOMPARE(FolderPart(Child<QComboBox>(f, "PathInputBox")->currentText()), fx.W());
}

void TestBrowser::statusBarTexts() {
    TUiFixture fx;
    QDir().mkdir(fx.W("one"));
    QDir().mkdir(fx.W("two"));
    // The sizes add up to 1000 + 2000 + 234 = 3234, large enough for the total to need a thousands
    // separator.
    WriteFile(fx.W("a"), QByteArray(1000, 'x'));
    WriteFile(fx.W("b"), QByteArray(2000, 'x'));
    WriteFile(fx.W("c"), QByteArray(234, 'x'));
    fx.WriteSettings("[Paths]\nLastWorkPath=" + fx.W("*.*").toUtf8() + "\n");
    TMainForm *f = fx.Start();
    QCOMPARE(Child<QLabel>(f, "StatusPanel1")->text(), QString("2 folder(s), 3 file(s)"));
    // The free space differs from machine to machine, so only the text before and after that
    // number is checked.
    QVERIFY2(Child<QLabel>(f, "StatusPanel2")->text().startsWith("3,234 bytes, free space: "),
             qPrintable(Child<QLabel>(f, "StatusPanel2")->text()));
    QVERIFY(Child<QLabel>(f, "StatusPanel2")->text().endsWith(" bytes"));
    // Sizes carry thousands separators in the size column.
    for (int i = 0; i < f->FileBrowser()->Model()->Count(); ++i)
        if (f->FileBrowser()->Model()->Item(i).Caption == "b")
            QCOMPARE(f->FileBrowser()->Model()->Item(i).SubItems[0], QString("2,000"));
}

void TestBrowser::maskShowsAllFoldersButMatchingFiles() {
    TUiFixture fx;
    // This folder has an extension that the mask does not match and must still be listed, since
    // the mask filters files only. Among the files, "B.TXT" and "a.txt" show that letter case is
    // ignored, and "txt" shows that the dot in "*.TXT" is required.
    QDir().mkdir(fx.W("folder.dat"));
    QDir().mkdir(fx.W("docs"));
    WriteFile(fx.W("a.txt"), "1");
    WriteFile(fx.W("B.TXT"), "2");
    WriteFile(fx.W("c.dat"), "3");
    WriteFile(fx.W("txt"), "4");
    TMainForm *f = fx.Start();
    QCOMPARE(f->FileBrowser()->ListFolder(fx.W("*.TXT")), fx.W("*.TXT"));
    QCOMPARE(Captions(f, FolderItem), (QStringList{"docs", "folder.dat"}));
    // Sorting ignores case too: by character codes "B.TXT" would come before "a.txt".
    QCOMPARE(Captions(f, FileItem), (QStringList{"a.txt", "B.TXT"}));
    // Opening a subfolder keeps the mask.
    f->FileBrowser()->SelectionModel()->clearSelection();
    // The selection was cleared first, so "docs" is the one selected item when OpenItem runs.
    f->FileBrowser()->SelectRow(f->FileBrowser()->Model()->FindCaption("docs", Qt::CaseSensitive), true);
    QCOMPARE(f->FileBrowser()->OpenItem(), fx.W("docs/*.TXT"));
}

void TestBrowser::hiddenEntriesLeftOutByDefault() {
    TUiFixture fx;
    QDir().mkdir(fx.W(".hiddenfolder"));
    WriteFile(fx.W(".hidden"), "h");
    WriteFile(fx.W("shown"), "s");
    // A symbolic link counts among the entries left out by default, just like the two dot names.
    QVERIFY(QFile::link(fx.W("shown"), fx.W("link")));
    TMainForm *f = fx.Start();
    f->FileBrowser()->ListFolder(fx.W("*.*"));
    QCOMPARE(Captions(f, FileItem), QStringList{"shown"});
    QVERIFY(Captions(f, FolderItem).isEmpty());
    // With no attribute bits set nothing is left out. The change shows only after the next
    // ListFolder, which is why the folder is listed again.
    fx.ActiveSettings.SearchAttribute = 0;
    f->FileBrowser()->ListFolder(fx.W("*.*"));
    QCOMPARE(Captions(f, FileItem), (QStringList{".hidden", "link", "shown"}));
    QCOMPARE(Captions(f, FolderItem), QStringList{".hiddenfolder"});
}

// In the masks the low bits choose the column (0x01 name, 0x02 size, 0x08 time, 0x10 attributes)
// and 0x80 turns the direction round, so 0x82 is size, largest first. The names, sizes, times and
// attributes themselves are set up in sortingByEveryColumn, and the expected lists here must be
// changed together with them.
void TestBrowser::sortingByEveryColumn_data() {
    QTest::addColumn<int>("mask");
    QTest::addColumn<bool>("drivesFirst");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("kinds");
    // Files: name / size / type (extension) / time / attributes all differ in order.
    const QStringList byName{"a.zip", "b.txt", "c.png"};
    QTest::newRow("name+") << 0x01 << false << byName << QStringList{"f1", "f2"} << "PFfD";
    QTest::newRow("name-") << 0x81 << false << QStringList{"c.png", "b.txt", "a.zip"} << QStringList{"f2", "f1"}
                           << "PFfD";
    // The sizes are c 10, a 200 and b 3000 bytes. The folders come in name order here and in
    // reversed name order in the descending row, so the direction applies to them as well.
    QTest::newRow("size+") << 0x02 << false << QStringList{"c.png", "a.zip", "b.txt"} << QStringList{"f1", "f2"}
                           << "PFfD";
    // With drives first they stand even before the parent entry, hence D ahead of P.
    QTest::newRow("size-") << 0x82 << true << QStringList{"b.txt", "a.zip", "c.png"} << QStringList{"f2", "f1"}
                           << "DPFf";
    // By the clock a.zip (half past midnight) is older than c.png (11:00 the same morning), yet
    // c.png is expected first: the order is that of the 12-hour text, where "11:00a" comes before
    // "12:30a". Folder f2 is dated a year before f1, so the folders swap compared with the name
    // order.
    QTest::newRow("modified+") << 0x08 << false << QStringList{"b.txt", "c.png", "a.zip"} << QStringList{"f2", "f1"}
                               << "PFfD";
    QTest::newRow("modified-") << 0x88 << false << QStringList{"a.zip", "c.png", "b.txt"} << QStringList{"f1", "f2"}
                               << "PFfD";
    // Only b.txt is read-only, so it goes last; a.zip and c.png are equal in this column and
    // follow their names.
    QTest::newRow("attribute+") << 0x10 << false << QStringList{"a.zip", "c.png", "b.txt"} << QStringList{"f1", "f2"}
                                << "PFfD";
    // 0x03 has both the name and the size bit set; the expected order is the one of "size+", not
    // of "name+".
    QTest::newRow("highest bit wins") << 0x03 << true << QStringList{"c.png", "a.zip", "b.txt"}
                                      << QStringList{"f1", "f2"} << "DPFf";
}

void TestBrowser::sortingByEveryColumn() {
    QFETCH(int, mask);
    QFETCH(bool, drivesFirst);
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QString, kinds);
    TUiFixture fx;
    QDir().mkdir(fx.W("f1"));
    QDir().mkdir(fx.W("f2"));
    WriteFile(fx.W("a.zip"), QByteArray(200, 'x'));
    WriteFile(fx.W("b.txt"), QByteArray(3000, 'x'));
    WriteFile(fx.W("c.png"), QByteArray(10, 'x'));
    // 12:30a sorts after 11:00a of the same day: b (Jan 1 1999 09:00a) < c (Jan 2 11:00a) < a (Jan 2 12:30a).
    const auto local = [](int y, int mo, int d, int h, int mi) {
        // mktime wants years counted from 1900 and months from 0, so 1999, 1, 2 becomes 99, 0, 2.
        // The -1 in tm_isdst lets it work out daylight saving time itself, which keeps the local
        // hour as given.
        struct tm t {};
        t.tm_year = y - 1900, t.tm_mon = mo - 1, t.tm_mday = d, t.tm_hour = h, t.tm_min = mi, t.tm_isdst = -1;
        return mktime(&t);
    };
    // The times are set after all files have been written, since writing a file or adding one to a
    // folder would renew them.
    SetMTime(fx.W("b.txt"), local(1999, 1, 1, 9, 0));
    SetMTime(fx.W("c.png"), local(1999, 1, 2, 11, 0));
    SetMTime(fx.W("a.zip"), local(1999, 1, 2, 0, 30));
    SetMTime(fx.W("f1"), local(2001, 1, 1, 9, 0));
    SetMTime(fx.W("f2"), local(2000, 1, 1, 9, 0));
    QVERIFY(platform::SetAttributes(fx.W("b.txt").toStdString(), platform::AttrReadOnly).Ok());
    TMainForm *f = fx.Start();
    // Set before ListFolder and SortBrowser, so that both work with the row's value.
    fx.ActiveSettings.PlaceDrivesFirst = drivesFirst;
    f->FileBrowser()->ListFolder(fx.W("*.*"));
    f->FileBrowser()->SortBrowser(mask);
    QCOMPARE(Captions(f, FileItem), files);
    QCOMPARE(Captions(f, FolderItem), folders);
    QCOMPARE(KindOrder(f), kinds);
    // SortBrowser also records the mask in the stored settings, so the chosen order outlives the
    // window.
    QCOMPARE(fx.StoredSettings.SortMask, mask);
    // Volumes keep the order of their roots whatever the direction.
    QStringList roots;
    // Checked for every row, so the descending masks too must leave the volumes in ascending
    // order.
    for (int i = 0; i < f->FileBrowser()->Model()->Count(); ++i)
        if (f->FileBrowser()->Model()->Item(i).Kind == DriveItem) roots << f->FileBrowser()->Model()->Item(i).DriveRoot;
    QStringList sorted = roots;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    QCOMPARE(roots, sorted);
    // Undoes the read-only attribute given to b.txt above: 0644 is read and write for the owner,
    // read for the others.
    chmod(fx.W("b.txt").toUtf8().constData(), 0644);
}

void TestBrowser::columnClickTogglesDirection() {
    TUiFixture fx;
    WriteFile(fx.W("a"), "1");
    WriteFile(fx.W("b"), "22");
    TMainForm *f = fx.Start();
    f->FileBrowser()->ListFolder(fx.W("*.*"));
    // Starts from a known column and direction, so that the first click has something definite to
    // turn round.
    f->FileBrowser()->SortBrowser(0x01);
    QCOMPARE(f->FileBrowser()->Model()->ColumnCaption(ColName), QString("Name+"));
    f->FileBrowser()->FileBrowserColumnClick(ColName);
    QCOMPARE(f->FileBrowser()->Model()->ColumnCaption(ColName), QString("Name-"));
    QCOMPARE(Captions(f, FileItem), (QStringList{"b", "a"}));
    // Another column starts ascending instead of taking over the descending direction: the mask
    // becomes 0x02, not 0x82, and the name column loses its sign.
    f->FileBrowser()->FileBrowserColumnClick(ColSize);
    QCOMPARE(f->FileBrowser()->Model()->ColumnCaption(ColName), QString("Name"));
    QCOMPARE(f->FileBrowser()->Model()->ColumnCaption(ColSize), QString("Size+"));
    QCOMPARE(fx.StoredSettings.SortMask, 0x02);
}

void TestBrowser::selectionCommands() {
    TUiFixture fx;
    QDir().mkdir(fx.W("dir"));
    // "TWO.VTA" tests that the extension is recognised in any case, and "vta" that a bare name
    // without a dot does not count as one.
    for (const char *n : {"one.vta", "TWO.VTA", "plain.txt", "vta"})
        WriteFile(fx.W(n), "x");
    TMainForm *f = fx.Start();
    f->FileBrowser()->ListFolder(fx.W("*.*"));
    auto selected = [&] {
        // Sorted here so the checks do not depend on the list order. This sort goes by character
        // codes, so "TWO.VTA" comes before "dir" in the expected lists.
        QStringList s = f->FileBrowser()->SelectedCaptions();
        s.sort();
        return s;
    };
    // Each command below works on the selection the one before it left, so the order of these
    // steps matters. "dir", for instance, is still in the encrypted files' result because the
    // Folders rule has just selected it.
    f->FileBrowser()->SelectBy(TSelectRule::All);
    QCOMPARE(selected(), (QStringList{"TWO.VTA", "dir", "one.vta", "plain.txt", "vta"}));
    f->FileBrowser()->SelectBy(TSelectRule::Files);
    QCOMPARE(selected(), (QStringList{"TWO.VTA", "one.vta", "plain.txt", "vta"}));
    f->FileBrowser()->SelectBy(TSelectRule::Folders);
    QCOMPARE(selected(), QStringList{"dir"});
    // Encrypted files: folders keep their selection, other files are deselected.
    f->FileBrowser()->SelectBy(TSelectRule::EncryptedFiles);
    QCOMPARE(selected(), (QStringList{"TWO.VTA", "dir", "one.vta"}));
    f->FileBrowser()->SelectBy(TSelectRule::NonencryptedFiles);
    QCOMPARE(selected(), (QStringList{"dir", "plain.txt", "vta"}));
    // The text is trimmed to "ta" and looked for anywhere in the caption, in any case. "dir" and
    // "plain.txt" do not contain it and lose their selection, so this command replaces the
    // selection instead of adding to it.
    fx.Sink.InputText = "  ta ";
    f->FileBrowser()->FBM_Select_StringClick();
    QCOMPARE(f->FileBrowser()->SearchText(), QString("ta"));
    QCOMPARE(selected(), (QStringList{"TWO.VTA", "one.vta", "vta"}));
    // An empty text selects and deselects nothing; Cancel neither.
    fx.Sink.InputText = "   ";
    f->FileBrowser()->FBM_Select_StringClick();
    QCOMPARE(selected(), (QStringList{"TWO.VTA", "one.vta", "vta"}));
    // A null string stands for Cancel, unlike the blanks above, which are an entered text.
    // QString() equals any empty string, so the check accepts a null or an empty search text.
    fx.Sink.InputText = QString();
    f->FileBrowser()->FBM_Select_StringClick();
    QCOMPARE(f->FileBrowser()->SearchText(), QString());
}

// Plays the two halves of a rename by hand: FileBrowserEditing asks whether the row may be edited
// and begins, FileBrowserEdited ends with the typed name. A refused name must leave both the
// caption and the file as they were.
void TestBrowser::renameInPlace() {
    TUiFixture fx;
    WriteFile(fx.W("old.txt"), "x");
    WriteFile(fx.W("taken.txt"), "keep");
    TMainForm *f = fx.Start();
    f->FileBrowser()->ListFolder(fx.W("*.*"));
    // The row stays valid for the whole rename part, because a rename changes the caption in place
    // and does not move the item.
    const int row = f->FileBrowser()->Model()->FindCaption("old.txt", Qt::CaseSensitive);
    QVERIFY(f->FileBrowser()->FileBrowserEditing(row));
    // While a name is being edited the Delete command gives up its key, so that Del can edit the
    // text and not act on the file. The shortcut must be back once the edit has ended, even when
    // the name was refused.
    QVERIFY(Child<QAction>(f, "FBM_Delete")->shortcut().isEmpty());
    // The counter runs on across tests, so only the difference is compared: two refused names, two
    // beeps.
    const int beeps = BeepCount();
    for (const char *bad : {"a:b", "a/b"}) {
        QVERIFY(f->FileBrowser()->FileBrowserEditing(row));
        f->FileBrowser()->FileBrowserEdited(row, bad);
        QCOMPARE(f->FileBrowser()->Model()->Item(row).Caption, QString("old.txt"));
    }
    QCOMPARE(BeepCount(), beeps + 2);
    QCOMPARE(Child<QAction>(f, "FBM_Delete")->shortcut(), QKeySequence("Del"));
    // An existing name is never replaced; the item keeps its old name without a message.
    QVERIFY(f->FileBrowser()->FileBrowserEditing(row));
    f->FileBrowser()->FileBrowserEdited(row, "taken.txt");
    QCOMPARE(f->FileBrowser()->Model()->Item(row).Caption, QString("old.txt"));
    QVERIFY(QFile::exists(fx.W("old.txt")));
    QVERIFY(f->FileBrowser()->FileBrowserEditing(row));
    f->FileBrowser()->FileBrowserEdited(row, "new.txt");
    QCOMPARE(f->FileBrowser()->Model()->Item(row).Caption, QString("new.txt"));
    QVERIFY(QFile::exists(fx.W("new.txt")) && !QFile::exists(fx.W("old.txt")));
    // ".." and volumes cannot be renamed.
    QVERIFY(!f->FileBrowser()->FileBrowserEditing(f->FileBrowser()->Model()->FindCaption("..", Qt::CaseSensitive)));
    // New Folder: created, shown at the top, counted, and a second one cannot be created.
    const QString before = Child<QLabel>(f, "StatusPanel1")->text();
    // Unlike a listing, which would sort it in, this puts the new folder into the first row, ahead
    // of "..".
    f->FileBrowser()->NewDirButtonClick();
    QVERIFY(QFileInfo(fx.W("New Folder")).isDir());
    QCOMPARE(f->FileBrowser()->Model()->Item(0).Caption, QString("New Folder"));
    QCOMPARE(Child<QLabel>(f, "StatusPanel1")->text(), QString("1 folder(s), 2 file(s)"));
    QCOMPARE(before, QString("0 folder(s), 2 file(s)"));
    f->FileBrowser()->NewDirButtonClick();
    QCOMPARE(fx.Sink.Messages.last().Text, "Can't create folder \"" + fx.W("New Folder") + "\"");
}

// Enter in the rename box commits the new name and opens nothing: not the folder, the file or the job file under
// its old name. New Folder then naming it is the same edit.
void TestBrowser::enterEndsTheRenameOnly() {
    // Qt warns with this word when an item view is handed an editor it no longer owns, which
    // happens if one edit is committed twice. The warning is thereby turned into a failure.
    QTest::failOnWarning(QRegularExpression("commitData"));
    TUiFixture fx;
    QDir().mkdir(fx.W("olddir"));
    WriteFile(fx.W("old.txt"), "x");
    WriteFile(fx.W("old.vtj"), "x");
    fx.WriteSettings("[Paths]\nLastWorkPath=" + fx.W("*.*").toUtf8() + "\n");
    TMainForm *f = StartShown(fx);
    fx.Sink.Messages.clear(); // the drivers that are not there
    // The opener is a global hook. The replacement only records the paths, so nothing is started
    // on the desktop, and it refers to the local list, so it must be gone before this function
    // ends.
    const TDesktopOpener saved = DesktopOpener;
    QStringList opened;
    DesktopOpener = [&](const QUrl &url, const std::function<void()> &) {
        opened << url.toLocalFile();
        return true;
    };
    auto *view = qobject_cast<QAbstractItemView *>(f->FileBrowser()->CurrentView());
    // The rename box is found through the keyboard focus, which also proves that it opened ready
    // for typing. A QVERIFY in here leaves only the lambda; the checks after the call still run.
    const auto typeName = [&](const QString &name) {
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, name);
        QTest::keyClick(editor, Qt::Key_Return);
    };
    const struct {
        const char *old, *renamed;
    } cases[] = {{"olddir", "newdir"}, {"old.txt", "new.txt"}, {"old.vtj", "new.vtj"}};
    for (const auto &c : cases) {
        Select(f, {c.old});
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F2);
        typeName(c.renamed);
        // The commit may come through the event loop after the key has been handled, so the new
        // name is waited for, not expected at once.
        QTRY_VERIFY2(QFileInfo::exists(fx.W(c.renamed)), c.renamed);
        QVERIFY(!QFileInfo::exists(fx.W(c.old)));
        QVERIFY(f->FileBrowser()->Model()->FindCaption(c.renamed, Qt::CaseSensitive) >= 0);
        // An unchanged path shows that Enter did not step into the renamed folder.
        QCOMPARE(Q(fx.ActiveSettings.LastWorkPath), fx.W("*.*"));
    }
    view->setFocus();
    // The button starts an edit on the new folder by itself, so the name can be typed straight
    // away without F2.
    f->FileBrowser()->NewDirButtonClick();
    typeName("named");
    QTRY_VERIFY(QFileInfo(fx.W("named")).isDir());
    QVERIFY(!QFileInfo::exists(fx.W("New Folder")));
    QCOMPARE(Q(fx.ActiveSettings.LastWorkPath), fx.W("*.*"));
    QTest::qWait(50); // a commit queued behind the key would come now
    // Put back before the final checks, because a failing QCOMPARE returns at once and would leave
    // the hook pointing at a dead list.
    DesktopOpener = saved;
    QCOMPARE(opened, QStringList());
    QCOMPARE(fx.Sink.Questions.size(), 0);
    QCOMPARE(fx.Sink.Texts(), QStringList());
}

// Enter in the path box goes where the typed text says, even when a favourite begins with it or differs from it
// only in letter case ("g/D" is the folder g with the mask D); choosing a favourite from the list goes there.
void TestBrowser::typedPathGoesWhereItSays() {
    TUiFixture fx;
    QDir().mkpath(fx.W("g/docs"));
    QDir().mkpath(fx.W("g/DOCS"));
    fx.WriteSettings("[Paths]\nLastWorkPath=" + fx.W("*.*").toUtf8() + "\n[FavPaths]\nNumOfFavoritePaths=1\n" +
                     "FavoritePath#1=" + fx.W("g/DOCS/*.*").toUtf8() + "\n");
    TMainForm *f = StartShown(fx);
    auto *box = Child<QComboBox>(f, "PathInputBox");
    QCOMPARE(box->count(), 1);
    const struct {
        QString typed, listed;
    } cases[] = {{fx.W("g"), fx.W("g/*.*")}, {fx.W("g/docs/*.*"), fx.W("g/docs/*.*")}, {fx.W("g/D"), fx.W("g/D")}};
    for (const auto &c : cases) {
        // Goes back to the start each time, so that a key press without effect cannot pass on the
        // path of the case before.
        f->FileBrowser()->ListFolder(fx.W("*.*"));
        fx.Sink.Messages.clear();
        box->lineEdit()->setFocus();
        box->lineEdit()->clear();
        // Typed key by key, because the completion of an editable combo box reacts to typing and
        // not to a text set by the program. By default it ignores case, which is how a favourite
        // could take the place of the typed text.
        QTest::keyClicks(box->lineEdit(), c.typed);
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
        QCOMPARE(Q(fx.ActiveSettings.LastWorkPath), c.listed);
        QCOMPARE(box->currentText(), c.listed);
        QCOMPARE(fx.Sink.Texts(), QStringList());
    }
    f->FileBrowser()->ListFolder(fx.W("*.*"));
    fx.Sink.Messages.clear();
    box->showPopup();
    QTRY_VERIFY(box->view()->isVisible());
    // Entry 0 is the only favourite. It is chosen with Enter in the popup's own list, the path a
    // user's keyboard choice takes.
    box->view()->setCurrentIndex(box->model()->index(0, 0));
    QTest::keyClick(box->view(), Qt::Key_Return);
    QCOMPARE(Q(fx.ActiveSettings.LastWorkPath), fx.W("g/DOCS/*.*"));
    QCOMPARE(fx.Sink.Texts(), QStringList());
}

// Backspace and Alt+Up go up a folder as Up One Level does; F5 lists anew in every view style.
void TestBrowser::keysGoUpAndRefresh() {
    TUiFixture fx;
    QDir().mkpath(fx.W("a/b"));
    fx.WriteSettings("[Paths]\nLastWorkPath=" + fx.W("a/b/*.txt").toUtf8() + "\n");
    TMainForm *f = StartShown(fx);
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char *listed;
    } ups[] = {{Qt::Key_Backspace, Qt::NoModifier, "a/*.txt"}, {Qt::Key_Up, Qt::AltModifier, "*.txt"}};
    for (const auto &u : ups) {
        // The view is fetched anew and given the focus before each key, since the key is handled
        // by the view that is current at that moment.
        QWidget *view = f->FileBrowser()->CurrentView();
        view->setFocus();
        QTest::keyClick(view, u.key, u.modifiers);
        QCOMPARE(Q(fx.ActiveSettings.LastWorkPath), fx.W(u.listed));
        QCOMPARE(Child<QComboBox>(f, "PathInputBox")->currentText(), fx.W(u.listed));
    }
    // The file is written after the last listing, so only a new listing can bring it up. Its name
    // ends in .txt because that mask is still in force.
    for (const int style : {2, 3}) {
        f->FileBrowser()->SetBrowserStyle(style);
        const QString name = QString("new%1.txt").arg(style);
        WriteFile(fx.W(name), "x");
        QWidget *view = f->FileBrowser()->CurrentView();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F5);
        QVERIFY2(f->FileBrowser()->Model()->FindCaption(name, Qt::CaseSensitive) >= 0, qPrintable(name));
    }
}

void TestBrowser::upOneLevelKeepsMask() {
    TUiFixture fx;
    QDir().mkpath(fx.W("a/b"));
    TMainForm *f = fx.Start();
    QCOMPARE(f->FileBrowser()->ListFolder(fx.W("a/b/*.txt")), fx.W("a/b/*.txt"));
    f->FileBrowser()->UpButtonClick();
    QCOMPARE(Q(fx.ActiveSettings.LastWorkPath), fx.W("a/*.txt"));
    QCOMPARE(Child<QComboBox>(f, "PathInputBox")->currentText(), fx.W("a/*.txt"));
    // At the root there is nothing above: Up One Level leaves the path as it is, and no ".." is
    // offered.
    f->FileBrowser()->ListFolder("/*.*");
    f->FileBrowser()->UpButtonClick();
    QCOMPARE(Q(fx.ActiveSettings.LastWorkPath), QString("/*.*"));
    QVERIFY(f->FileBrowser()->Model()->FindCaption("..", Qt::CaseSensitive) < 0);
}

void TestBrowser::addToFavorites() {
    TUiFixture fx;
    TMainForm *f = fx.Start();
    // Empties the box first, so that the counts below cover only the paths added here.
    Child<QComboBox>(f, "PathInputBox")->clear();
    Child<QComboBox>(f, "PathInputBox")->setEditText("  /Data/Photos ");
    f->PIM_AddClick();
    // The same path in another case is no second favourite, and the first spelling stays. The
    // blanks around the first text were trimmed off.
    Child<QComboBox>(f, "PathInputBox")->setEditText("/data/photos");
    f->PIM_AddClick();
    QCOMPARE(Child<QComboBox>(f, "PathInputBox")->count(), 1);
    QCOMPARE(Child<QComboBox>(f, "PathInputBox")->itemText(0), QString("/Data/Photos"));
    Child<QComboBox>(f, "PathInputBox")->clear();
    for (int i = 0; i < 256; ++i) {
        // Padded to three digits, giving /p000 to /p255, so that alphabetical and numerical order
        // agree.
        Child<QComboBox>(f, "PathInputBox")->setEditText(QString("/p%1").arg(i, 3, 10, QChar('0')));
        f->PIM_AddClick();
    }
    QCOMPARE(Child<QComboBox>(f, "PathInputBox")->count(), 256);
    Child<QComboBox>(f, "PathInputBox")->setEditText("/a");
    f->PIM_AddClick();
    QCOMPARE(Child<QComboBox>(f, "PathInputBox")->count(), 256);
    // The list holds 256 paths at most. "/a" belongs before all the others and goes to the top,
    // and the last one, /p255, drops out, which leaves /p254 at index 255.
    QCOMPARE(Child<QComboBox>(f, "PathInputBox")->itemText(0), QString("/a"));
    QCOMPARE(Child<QComboBox>(f, "PathInputBox")->itemText(255), QString("/p254"));
}

void TestBrowser::formCloseKeepsNormalGeometryAndReportWidths() {
    TUiFixture fx;
    // Window state 2 is maximized and the four numbers are the geometry to return to. Closing a
    // maximized window must save these and not the size of the screen.
    fx.WriteSettings("[Positions]\nMainWinWindowState=2\nMainWinLastLeft=11\nMainWinLastTop=22\n"
                     "MainWinLastWidth=633\nMainWinLastHeight=444\nShowStyle=3\nColumnWidthName=150\n");
    TMainForm *f = fx.Start();
    fx.Windows->ShowMainForm();
    QVERIFY(f->isMaximized());
    QHeaderView *h = Child<QTreeView>(f, "FileBrowserReport")->header();
    QCOMPARE(h->sectionSize(ColName), 150);
    h->resizeSection(ColName, 321);
    f->FileBrowser()->SetBrowserStyle(1); // leaving the report view keeps its widths
    h->resizeSection(ColName, 99);
    // Both widths are changed after the report view was left, but with different expected results:
    // the name column keeps the 321 it had on leaving, while the 77 of the type column is saved.
    h->resizeSection(ColType, 77);
    f->close();
    const TSettings saved = SavedSettings(fx.SettingsFile());
    QCOMPARE(saved.MainWinWindowState, 2);
    QCOMPARE(saved.MainWinLastLeft, 11);
    QCOMPARE(saved.MainWinLastTop, 22);
    QCOMPARE(saved.MainWinLastWidth, 633);
    QCOMPARE(saved.MainWinLastHeight, 444);
    QCOMPARE(saved.ColumnWidthName, 321);
    QCOMPARE(saved.ColumnWidthType, 77);
    // The style saved is the one in use at closing, not the 3 the settings started with.
    QCOMPARE(saved.ShowStyle, 1);
}

void TestBrowser::defaultColumnsFitTheirTexts() {
    const TSettings defaults;
    {
        // Default widths: the time text with its "a"/"p" and a large size fit in a large font.
        TUiFixture fx;
        // No column widths are given, so the program is free to fit them; the font of 20 points
        // makes the built-in widths a real test.
        fx.WriteSettings("[Paths]\nLastWorkPath=" + fx.W("*.*").toUtf8() + "\n[StaticOpts]\nFontSize=20\n"
                         "[Positions]\nShowStyle=3\n");
        TMainForm *f = fx.Start();
        QHeaderView *h = Child<QTreeView>(f, "FileBrowserReport")->header();
        const QFontMetrics fm(Child<QTreeView>(f, "FileBrowserReport")->font());
        QCOMPARE(Child<QTreeView>(f, "FileBrowserReport")->font().pointSize(), 20);
        QVERIFY2(h->sectionSize(ColModified) > fm.horizontalAdvance("12/24/2026 06:05p"),
                 qPrintable(QString::number(h->sectionSize(ColModified))));
        QVERIFY(h->sectionSize(ColSize) > fm.horizontalAdvance("9,999,999,999,999"));
        // Widths the program chose are not stored as the user's: the next start fits them again.
        h->resizeSection(ColSize, 91); // the user's
        f->close();
        const TSettings saved = SavedSettings(fx.SettingsFile());
        // The program widened this column itself, yet the file holds the plain default. Only the
        // size column, changed by resizeSection as by a user's drag, is saved with its new width.
        QCOMPARE(saved.ColumnWidthModified, defaults.ColumnWidthModified);
        QCOMPARE(saved.ColumnWidthSize, 91);
    }
    {
        TUiFixture fx;
        fx.WriteSettings("[Positions]\nColumnWidthModified=77\n");
        TMainForm *f = fx.Start();
        QCOMPARE(Child<QTreeView>(f, "FileBrowserReport")->header()->sectionSize(ColModified),
                 77); // a width the user set stays
    }
}

// A program that finds none of the listed drivers (moved, or installed without them) keeps the user's list when it
// saves its settings at the end.
void TestBrowser::closingWithoutDriversKeepsTheirList() {
    TUiFixture fx;
    fx.WriteSettings("[StaticOpts]\nActiveDriverIndex=1\n[ZEPH_Drivers]\nNumOfDrivers=2\nDriver#1=heron.zph\n"
                     "Driver#2=/opt/ciphers/mine.zph\n");
    TMainForm *f = fx.Start();
    // The list in use is empty, so writing it back as it stands would erase the user's two
    // entries.
    QCOMPARE(fx.ActiveSettings.NumOfDrivers, 0);
    QCOMPARE(fx.Sink.Messages.size(), 2); // a "Startup Conflict" box for each
    f->close();
    // Read as plain text, because the section must come back exactly as written: same count, same
    // order, the bare name and the full path both unchanged.
    QFile file(fx.SettingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.contains("[ZEPH_Drivers]\nNumOfDrivers=2\nDriver#1=heron.zph\nDriver#2=/opt/ciphers/mine.zph\n"),
             qPrintable(text));
    // The index of the active driver is kept too, although no driver is loaded that it could refer
    // to.
    QVERIFY2(text.contains("ActiveDriverIndex=1\n"), qPrintable(text));
}

void TestBrowser::writesNowhereButTheSettingsFile() {
    TUiFixture fx;
    QTemporaryDir home;
    // The usual places for personal files are pointed at an empty folder before the program
    // starts, so anything written there would be found afterwards.
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    WriteFile(fx.W("file.txt"), "x");
    fx.WriteSettings("[Paths]\nLastWorkPath=" + fx.W("*.*").toUtf8() + "\n");
    TMainForm *f = fx.Start();
    f->FileBrowser()->FBM_RefreshClick();
    f->close();
    // The Hidden filter makes dot files count as well. Each of the three folders must hold exactly
    // what is named here.
    QCOMPARE(QDir(fx.Program.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"VLTRA.INI"});
    QCOMPARE(QDir(fx.Work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"file.txt"});
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{});
    // Shows that closing did write the settings, so the empty folders above are not the result of
    // saving nothing.
    QCOMPARE(Q(SavedSettings(fx.SettingsFile()).LastWorkPath), fx.W("*.*"));
}

// The browser is a widget of its own: without a main window it lists, gives its selection as a value and tells the
// status bar's counts by signals, also when a command takes items away or a folder is added.
void TestBrowser::browserAloneTellsItsCountsAndSelection() {
    TRecordingSink sink;
    SetMessageSink(&sink);
    QTemporaryDir work;
    const QString dir = work.path() + "/";
    WriteFile(dir + "a", QByteArray(100, 'x'));
    WriteFile(dir + "b", QByteArray(20, 'x'));
    QDir().mkdir(dir + "sub");
    TSettingsStore store;
    SetDefaultSettings(store.ActiveSettings, 1024, 768, "/tmp/", work.path().toStdString());
    // Both sets of settings begin equal. The browser works on this store itself and not on a copy,
    // which is why the path can be read from it after the listing.
    store.StoredSettings = store.ActiveSettings;
    TFileBrowser browser(store);
    std::vector<TBrowserCounts> listed, changed;
    QStringList navigated;
    std::vector<int> found;
    int hidden = 0;
    // Connected before the first listing so that none of its signals is missed. Everything runs in
    // one thread, so the lambdas are called during the emitting call and the lists can be checked
    // right after it.
    connect(&browser, &TFileBrowser::Listed, [&](const TBrowserCounts &c) { listed.push_back(c); });
    connect(&browser, &TFileBrowser::CountsChanged, [&](const TBrowserCounts &c) { changed.push_back(c); });
    connect(&browser, &TFileBrowser::CountsHidden, [&] { ++hidden; });
    connect(&browser, &TFileBrowser::Navigated, [&](const QString &p) { navigated << p; });
    connect(&browser, &TFileBrowser::Listing, [&](int n) { found.push_back(n); });

    QCOMPARE(browser.ListFolder(dir + "*.*"), dir + "*.*");
    QCOMPARE(listed.size(), size_t(1));
    QCOMPARE(listed[0].Folders, uint64_t(1));
    QCOMPARE(listed[0].Files, uint64_t(2));
    QCOMPARE(listed[0].Bytes, uint64_t(120));
    QCOMPARE(listed[0].Folder, dir);
    QVERIFY(!found.empty() && found.front() == 0); // the status bar shows "found: 0" first
    QVERIFY(navigated.isEmpty());                  // a listing alone is no navigation
    QCOMPARE(Q(store.StoredSettings.LastWorkPath), dir + "*.*");

    // "a" stays unselected and must be missing from the selection. "sub" is picked before "b",
    // which is also their order in the list.
    for (const char *name : {"sub", "b"})
        browser.SelectRow(browser.Model()->FindCaption(name, Qt::CaseSensitive), true);
    const TBrowserSelection s = browser.Selection();
    QCOMPARE(s.Folder, dir);
    // Files and folders are given as full paths in separate lists; a folder carries no separator
    // at its end.
    QCOMPARE(s.Files, std::vector<std::string>{(dir + "b").toStdString()});
    QCOMPARE(s.Folders, std::vector<std::string>{(dir + "sub").toStdString()});
    QCOMPARE(s.Items.size(), size_t(2));
    QCOMPARE(s.Items[0].Caption, QString("sub")); // in list order

    browser.FBM_RefreshClick();
    // A refresh is reported as a navigation to the same path, unlike the direct ListFolder call
    // above.
    QCOMPARE(navigated, QStringList{dir + "*.*"});
    QCOMPARE(listed.size(), size_t(2));

    // A move or delete took "a" away: the counts and bytes follow without a listing.
    const TBrowserSelection a{dir, {{"a", FileItem, false, QString(), "100"}}, {}, {}};
    browser.HideCounts();
    QCOMPARE(hidden, 1);
    // "a" is still on the disk, so the new counts can only come from the items passed in. The size
    // is taken from their text: 120 - 100 = 20 bytes.
    browser.RemoveItems(a.Items);
    QCOMPARE(listed.size(), size_t(3));
    QCOMPARE(listed[2].Files, uint64_t(1));
    QCOMPARE(listed[2].Bytes, uint64_t(20));
    QCOMPARE(browser.Model()->FindCaption("a", Qt::CaseSensitive), -1);

    // A destination folder made below the listed one shows up and is counted; the bytes are not told again.
    QDir().mkdir(dir + "made");
    // The path names a folder two levels down, but only its first part, "made", lies directly in
    // the listed folder, and that is the item added. The count goes from 1 to 2 folders through
    // CountsChanged, with no further Listed signal.
    browser.AddFolderItem(dir + "made/deeper");
    QCOMPARE(changed.size(), size_t(1));
    QCOMPARE(changed[0].Folders, uint64_t(2));
    QCOMPARE(listed.size(), size_t(3));
    QCOMPARE(browser.Model()->Item(0).Caption, QString("made"));
    // The sink is a local object, so the global pointer to it is cleared before it is destroyed.
    SetMessageSink(nullptr);
}

// Creates the QApplication that widgets need and runs the slots. The moc file is included below
// because a class with Q_OBJECT defined in a .cpp file needs its generated code in the same unit.
QTEST_MAIN(TestBrowser)
#include "tst_browser.moc"
