// The window program as a desktop citizen: every control named for a screen reader, every window kept whole at its
// minimum size, run windows placed over the main window, names shown with their display-acting characters visible,
// and Help that says why it could not open the guide.
#include "ui/uitestutil.h"

#include "gui/desktopopen.h"
#include "gui/jobs/diskclearer.h"
#include "gui/jobs/logwin.h"
#include "gui/jobs/progressform.h"
#include "gui/jobs/ynacdialog.h"
#include "gui/keys/gotojobdialog.h"
#include "gui/keys/gotoworkdialog.h"
#include "gui/keys/makerndform.h"
#include "gui/keys/passwconfirmdialog.h"
#include "gui/settings/optionsdialog.h"
#include "ui/smalldialogs.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <QWindow>

namespace {

// The windows of the program, by name.
QList<QPair<QString, QWidget *>> AllWindows(TProgramWindows &w) {
    return {{"MainForm", w.MainForm.get()},
            {"OptionsDialog", w.OptionsDialog.get()},
            {"DiskClearer", w.DiskClearer.get()},
            {"AboutBox", w.AboutBox.get()},
            {"GotoWorkDialog", w.GotoWorkDialog.get()},
            {"GotoJobDialog", w.GotoJobDialog.get()},
            {"MakeRndForm", w.MakeRndForm.get()},
            {"CopyMoveDestForm", w.CopyMoveDestForm.get()},
            {"YNACDialog", w.YNACDialog.get()},
            {"ProgressForm", w.ProgressForm.get()},
            {"FavoritesForm", w.FavoritesForm.get()},
            {"PasswConfirmDialog", w.PasswConfirmDialog.get()},
            {"LogWin", w.LogWin.get()},
            {"DecideDialog", w.DecideDialog.get()}};
}

// A control the user works with (the scroll bars and tab scrollers of Qt's own views excepted).
bool Interactive(QWidget *w) {
    if (qobject_cast<QScrollBar *>(w) || qobject_cast<QHeaderView *>(w) || w->inherits("QTableCornerButton"))
        return false;
    if (qobject_cast<QToolButton *>(w) && qobject_cast<QTabBar *>(w->parentWidget())) return false;
    if (qobject_cast<QLineEdit *>(w) && qobject_cast<QComboBox *>(w->parentWidget())) return false;
    return qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w) ||
           qobject_cast<QAbstractItemView *>(w) || qobject_cast<QAbstractSpinBox *>(w) ||
           qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w);
}

// The interactive controls of window that a user can reach (on any page of a tab widget).
QList<QWidget *> Controls(QWidget *window) {
    QList<QWidget *> out;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (w->window() != window || !Interactive(w)) continue;
        // Hidden by its own choice (not merely on another page): a popup list, a control the mode hides.
        if (w->isHidden() && !w->parentWidget()->inherits("QStackedWidget")) continue;
        out << w;
    }
    return out;
}

QString Describe(QWidget *w) {
    return QString("%1 (%2)").arg(w->objectName(), QLatin1String(w->metaObject()->className()));
}

class TDesktop : public QObject {
    Q_OBJECT
private slots:
    void everyControlHasAnAccessibleName_data();
    void everyControlHasAnAccessibleName();
    void mainWindowDescribesItsButtonsAndTabsInReadingOrder();
    void windowsKeepTheirControlsWholeAtTheirMinimumSize_data() { everyControlHasAnAccessibleName_data(); }
    void windowsKeepTheirControlsWholeAtTheirMinimumSize();
    void runWindowsArePlacedOverTheMainWindow();
    void browserShowsAnOverrideInAName();
    void helpSaysWhyItCouldNotOpenTheGuide();
    void helpFindsTheGuideOfAnInstalledProgram();
    void fileWithoutAProgramToShowItSaysSo();
};

void TDesktop::everyControlHasAnAccessibleName_data() {
    QTest::addColumn<QString>("window");
    for (const char *name : {"MainForm", "OptionsDialog", "DiskClearer", "AboutBox", "GotoWorkDialog", "GotoJobDialog",
                             "MakeRndForm", "CopyMoveDestForm", "YNACDialog", "ProgressForm", "FavoritesForm",
                             "PasswConfirmDialog", "LogWin", "DecideDialog"})
        QTest::newRow(name) << QString(name);
}

QWidget *Find(TProgramWindows &w, const QString &name) {
    for (const auto &p : AllWindows(w))
        if (p.first == name) return p.second;
    return nullptr;
}

void TDesktop::everyControlHasAnAccessibleName() {
    QFETCH(QString, window);
    TUiFixture f;
    f.Start();
    QWidget *w = Find(*f.Windows, window);
    QVERIFY(w);
    const QList<QWidget *> controls = Controls(w);
    QStringList unnamed;
    for (QWidget *c : controls) {
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(c);
        QVERIFY(a);
        bool named = !a->text(QAccessible::Name).trimmed().isEmpty();
        // On Linux a drop-down list's name is the item it shows; what it chooses comes from its label, or, for
        // one that is typed into, from its edit box.
        if (auto *combo = qobject_cast<QComboBox *>(c))
            named = !a->relations(QAccessible::Label).isEmpty() ||
                    (combo->isEditable() &&
                     !QAccessible::queryAccessibleInterface(combo->lineEdit())->text(QAccessible::Name).isEmpty());
        if (!named) unnamed << Describe(c);
        // A tool button that stands for a switch says so.
        if (auto *b = qobject_cast<QAbstractButton *>(c); b && b->isCheckable()) QVERIFY(a->state().checkable);
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
}

void TDesktop::mainWindowDescribesItsButtonsAndTabsInReadingOrder() {
    TUiFixture f;
    f.WriteSettings("[StaticOpts]\nShowHints=0\n");
    TMainForm *main = f.Start();
    // With tooltips switched off the buttons still say what they do.
    for (QWidget *b : Controls(main)) {
        if (!qobject_cast<QToolButton *>(b)) continue;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(b);
        QVERIFY2(!a->text(QAccessible::Description).isEmpty(), qPrintable(b->objectName()));
    }
    QAccessibleInterface *encrypt = QAccessible::queryAccessibleInterface(Child<QToolButton>(main, "EncryptButton"));
    QCOMPARE(encrypt->text(QAccessible::Name), QString("Encrypt"));
    QCOMPARE(encrypt->role(), QAccessible::Button);
    // Tab goes through the button bar, the tool bar, the path box, then the browser.
    const QList<QWidget *> expected = {
        Child<QToolButton>(main, "EncryptButton"), Child<QToolButton>(main, "HelpButton"),
        Child<QToolButton>(main, "UpButton"),      Child<QToolButton>(main, "ReportButton"),
        Child<QComboBox>(main, "PathInputBox"),    static_cast<QWidget *>(Child<QListView>(main, "FileBrowserList"))};
    QList<QWidget *> seen;
    QWidget *w = Child<QToolButton>(main, "EncryptButton");
    for (int i = 0; i < 200 && seen.size() < expected.size(); ++i, w = w->nextInFocusChain())
        if (expected.contains(w) && !seen.contains(w)) seen << w;
    QCOMPARE(seen, expected);
}

void TDesktop::windowsKeepTheirControlsWholeAtTheirMinimumSize() {
    QFETCH(QString, window);
    TUiFixture f;
    f.Start();
    QWidget *w = Find(*f.Windows, window);
    QVERIFY(w);
    w->show();
    w->resize(1, 1); // the window system grants no less than the minimum size
    QCoreApplication::processEvents();
    if (QLayout *l = w->layout()) l->activate();
    QVERIFY2(w->width() >= 100 && w->height() >= 60, qPrintable(QString("%1x%2").arg(w->width()).arg(w->height())));
    // The window system is told the same minimum (a window manager may not ask the layout).
    if (QLayout *l = w->layout())
        QVERIFY2(w->minimumWidth() >= l->minimumSize().width() && w->minimumHeight() >= l->minimumSize().height(),
                 qPrintable(QString("minimum %1x%2, layout %3x%4")
                                .arg(w->minimumWidth())
                                .arg(w->minimumHeight())
                                .arg(l->minimumSize().width())
                                .arg(l->minimumSize().height())));
    QStringList cut;
    for (QWidget *c : Controls(w)) {
        if (!c->isVisible()) continue;
        const QRect r(c->mapTo(w, QPoint(0, 0)), c->size());
        const QSize least = c->minimumSizeHint();
        if (!w->rect().contains(r) || (least.isValid() && (c->width() < least.width() || c->height() < least.height())))
            cut << QString("%1 at %2,%3 %4x%5").arg(Describe(c)).arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }
    w->hide();
    QVERIFY2(cut.isEmpty(), qPrintable(QString("window %1x%2: ").arg(w->width()).arg(w->height()) + cut.join(", ")));
}

void TDesktop::runWindowsArePlacedOverTheMainWindow() {
    TUiFixture f;
    TMainForm *main = f.Start();
    // Away from the middle of the screen, where a window centred on the screen would be.
    main->move(1200, 900);
    main->resize(700, 500);
    main->show();
    QVERIFY(QTest::qWaitForWindowExposed(main));
    for (QWidget *w : std::initializer_list<QWidget *>{f.Windows->ProgressForm.get(), f.Windows->LogWin.get(),
                                                       f.Windows->YNACDialog.get()}) {
        w->show();
        QCoreApplication::processEvents();
        QVERIFY2(w->windowHandle() && w->windowHandle()->transientParent() == main->windowHandle(),
                 qPrintable(w->objectName()));
        QVERIFY2(main->frameGeometry().contains(w->frameGeometry().center()), qPrintable(w->objectName()));
        if (w == f.Windows->ProgressForm.get())
            f.Windows->ProgressForm->Close();
        else
            w->hide();
    }
}

void TDesktop::browserShowsAnOverrideInAName() {
    TUiFixture f;
    const QString name = QString("photo") + QChar(0x202E) + "gpj.vta";
    WriteFile(f.W(name), "x");
    f.WriteSettings("[Paths]\nLastWorkPath=" + f.W("*.*").toUtf8() + "\n");
    TMainForm *main = f.Start();
    const int row = main->FileBrowser()->Model()->FindCaption(name, Qt::CaseSensitive);
    QVERIFY(row >= 0);
    const QModelIndex index = main->FileBrowser()->Model()->index(row, ColName);
    QCOMPARE(main->FileBrowser()->Model()->data(index, Qt::DisplayRole).toString(), QString("photo<U+202E>gpj.vta"));
    // The file keeps its name for editing and for every command.
    QCOMPARE(main->FileBrowser()->Model()->data(index, Qt::EditRole).toString(), name);
    QCOMPARE(main->FileBrowser()->Model()->Item(row).Caption, name);
}

void TDesktop::helpSaysWhyItCouldNotOpenTheGuide() {
    TUiFixture f;
    QVERIFY(QDir().mkpath(f.Program.path() + "/docs"));
    WriteFile(f.Program.path() + "/docs/index.html", "<html></html>");
    TMainForm *main = f.Start();
    const QString guide = QFileInfo(f.Program.path() + "/docs/index.html").canonicalFilePath();
    const QString expected = "Can't open the user guide (" + guide + "): no program to show it was found.";
    const TDesktopOpener saved = DesktopOpener;
    std::function<void()> later;
    const struct {
        const char *what;
        bool started, failsLater;
    } cases[] = {{"no opener could be started", false, false},
                 {"the opener reports a failure", true, true},
                 {"the opener shows the page", true, false}};
    for (const auto &c : cases) {
        f.Sink.Messages.clear();
        QUrl opened;
        DesktopOpener = [&](const QUrl &url, const std::function<void()> &failed) {
            opened = url;
            later = failed;
            return c.started;
        };
        main->OpenHelp(204);
        QCOMPARE(opened.toLocalFile(), guide);
        QCOMPARE(opened.fragment(), QString("204"));
        if (c.failsLater) later();
        if (c.started && !c.failsLater) {
            QVERIFY2(f.Sink.Messages.isEmpty(), c.what);
        } else {
            QCOMPARE(f.Sink.Messages.size(), 1);
            QCOMPARE(f.Sink.Messages[0].Text, expected);
            QCOMPARE(f.Sink.Messages[0].Caption, QString("Error"));
            QCOMPARE(f.Sink.Messages[0].Icon, TMessageIcon::Error);
        }
    }
    DesktopOpener = saved;
}

} // namespace

// Installed, the program finds its guide in the data folder beside its own (<prefix>/share/vltra/docs), wherever the
// prefix is.
void TDesktop::helpFindsTheGuideOfAnInstalledProgram() {
    TUiFixture f;
    QVERIFY(QDir().mkpath(f.W("prefix/bin")));
    QVERIFY(QDir().mkpath(f.W("prefix/share/vltra/docs")));
    WriteFile(f.W("prefix/share/vltra/docs/index.html"), "<html></html>");
    f.Windows = std::make_unique<TProgramWindows>(f.Store, f.W("prefix/bin"), f.SettingsFile());
    TMainForm *main = f.Windows->MainForm.get();
    const TDesktopOpener saved = DesktopOpener;
    QUrl opened;
    DesktopOpener = [&](const QUrl &url, const std::function<void()> &) {
        opened = url;
        return true;
    };
    main->OpenHelp(701);
    DesktopOpener = saved;
    QUrl expected = QUrl::fromLocalFile(QFileInfo(f.W("prefix/share/vltra/docs/index.html")).canonicalFilePath());
    expected.setFragment("701");
    QCOMPARE(opened.toString(), expected.toString());
}

// Opening a file from the browser goes through the same opener as help, and a failure is a box, not a line on
// standard error.
void TDesktop::fileWithoutAProgramToShowItSaysSo() {
    TUiFixture f;
    WriteFile(f.W("notes.txt"), "x");
    TMainForm *main = f.Start();
    QVERIFY(!main->FileBrowser()->ListFolder(f.W("*.*")).isEmpty());
    const TDesktopOpener saved = DesktopOpener;
    for (const bool started : {false, true}) {
        f.Sink.Messages.clear();
        QUrl opened;
        std::function<void()> later;
        DesktopOpener = [&](const QUrl &url, const std::function<void()> &failed) {
            opened = url;
            later = failed;
            return started;
        };
        main->FileBrowser()->SelectionModel()->clearSelection();
        main->FileBrowser()->SelectRow(main->FileBrowser()->Model()->FindCaption("notes.txt", Qt::CaseSensitive), true);
        main->FileBrowser()->OpenItem();
        QCOMPARE(QFileInfo(opened.toLocalFile()).canonicalFilePath(), QFileInfo(f.W("notes.txt")).canonicalFilePath());
        if (started) {
            QVERIFY(f.Sink.Messages.isEmpty());
            later();
        }
        QCOMPARE(f.Sink.Messages.size(), 1);
        QVERIFY2(f.Sink.Messages[0].Text.startsWith("Can't open ") &&
                     f.Sink.Messages[0].Text.endsWith("notes.txt: no program to show it was found."),
                 qPrintable(f.Sink.Messages[0].Text));
        QCOMPARE(f.Sink.Messages[0].Icon, TMessageIcon::Error);
    }
    DesktopOpener = saved;
}

QTEST_MAIN(TDesktop)
#include "tst_desktop.moc"
