// The options end to end through the real main window: the Options button and the browser menu open the dialog,
// the browser options that changed are applied when it closes, and what Apply kept is in force after a restart.
#include "ui/uitestutil.h"

#include "gui/settings/optionsdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>

#include <functional>

namespace {

// Runs action; handle gets the options dialog once it is up, modally.
void WithOptionsDialog(const std::function<void(TOptionsDialog *)> &handle, const std::function<void()> &action) {
    // Owns the timers: when this function returns, context goes and a poll still pending is
    // dropped, so none runs later on locals that are gone.
    QObject context;
    bool handled = false;
    // action does not return while the modal dialog is open, so the dialog is reached from a timer
    // inside its own event loop. Poll re-arms itself every 10 ms until the dialog is the active
    // modal window. handle must close the dialog, or action stays blocked.
    std::function<void()> poll = [&] {
        if (handled) return;
        if (auto *d = qobject_cast<TOptionsDialog *>(QApplication::activeModalWidget())) {
            handled = true;
            handle(d);
            return;
        }
        QTimer::singleShot(10, &context, poll);
    };
    QTimer::singleShot(10, &context, poll);
    action();
    // Fails when action returned without an options dialog ever having been seen.
    QVERIFY(handled);
}

// A file that cannot be opened reads as empty, so the contains() checks on it fail.
QByteArray ReadAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Each test builds its own TUiFixture, writes a settings file and only then calls Start, which
// brings up the main window with those settings.
class TestOptionsEndToEnd : public QObject {
    Q_OBJECT

private slots:
    void applyKeepsWipingMethodAndDriverAcrossARestart();
    void browserMenuOpensTheBrowserSheetAndChangesApply();
    void applySignalsTheStoreAndTheBrowserFollowsOnceClosed();
};

void TestOptionsEndToEnd::applyKeepsWipingMethodAndDriverAcrossARestart() {
    TUiFixture fx;
    SetDriverFolders(VLTRA_BIN_DIR, "");
    // The index counts from 0 and the keys from 1: ActiveDriverIndex=0 is Driver#1, kestrel.zph,
    // and the 1 expected after Apply is Driver#2, heron.zph.
    fx.WriteSettings("[StaticOpts]\nWipingMethod=1\nActiveDriverIndex=0\n[ZEPH_Drivers]\nNumOfDrivers=2\n"
                     "Driver#1=kestrel.zph\nDriver#2=heron.zph\n[Paths]\nLastWorkPath=" +
                     fx.W("*.*").toUtf8() + "\n");
    TMainForm *form = fx.Start();
    QCOMPARE(ActiveDriverFile(fx.ActiveSettings), std::string("kestrel.zph"));
    WithOptionsDialog(
        [](TOptionsDialog *d) {
            QCOMPARE(d->OptionsSheets->currentWidget(), d->DriverSheet);
            d->DriverSelectBox->setCurrentIndex(1);
            d->OptionsSheets->setCurrentWidget(d->WipeSheet);
            d->WipeMethodSelectBox->setCurrentIndex(2);
            d->ApplyButton->click();
            d->CancelButton->click();
        },
        [&] { Child<QToolButton>(form, "OptionsButton")->click(); });
    QCOMPARE(fx.ActiveSettings.WipingMethod, 2);
    QCOMPARE(ActiveDriverFile(fx.ActiveSettings), std::string("heron.zph"));
    form->close();
    const QByteArray file = ReadAll(fx.SettingsFile());
    QVERIFY2(file.contains("WipingMethod=2"), file.constData());
    QVERIFY(file.contains("ActiveDriverIndex=1"));

    // Blanks the record in force, so that the values checked below cannot be left over in it from
    // the first run; the second Start has to bring them back.
    fx.ActiveSettings = TSettings{};
    form = fx.Start();
    QCOMPARE(fx.ActiveSettings.WipingMethod, 2);
    QCOMPARE(ActiveDriverFile(fx.ActiveSettings), std::string("heron.zph"));
    QCOMPARE(fx.StoredSettings.WipingMethod, 2);
}

void TestOptionsEndToEnd::browserMenuOpensTheBrowserSheetAndChangesApply() {
    TUiFixture fx;
    WriteFile(fx.W("visible.txt"), "x");
    WriteFile(fx.W(".hidden.txt"), "x");
    fx.WriteSettings("[StaticOpts]\nSearchAttribute=6\nShowButtons=1\nGrid=0\nShowHints=1\n[Paths]\nLastWorkPath=" +
                     fx.W("*.*").toUtf8() + "\n");
    TMainForm *form = fx.Start();
    // The starting state: with SearchAttribute=6 the file is on disk but has no row, which
    // FindCaption reports as -1.
    QCOMPARE(form->FileBrowser()->Model()->FindCaption(".hidden.txt", Qt::CaseSensitive), -1);
    QVERIFY(!Child<QToolButton>(form, "OptionsButton")->toolTip().isEmpty());
    WithOptionsDialog(
        [](TOptionsDialog *d) {
            QCOMPARE(d->OptionsSheets->currentWidget(), d->BrowserSheet);
            // Each switch is set to the opposite of what the settings file says, so each one has a
            // visible effect to check after OK.
            d->ExcludeHiddenSwitch->setChecked(false);
            d->GridSwitch->setChecked(true);
            d->ShowButtonsSwitch->setChecked(false);
            d->ShowHintsSwitch->setChecked(false);
            d->OKButton->click();
        },
        [&] { Child<QAction>(form, "FBM_Options")->trigger(); });
    QVERIFY(form->FileBrowser()->Model()->FindCaption(".hidden.txt", Qt::CaseSensitive) >= 0); // listed again
    QVERIFY(!Child<QTreeView>(form, "FileBrowserReport")->styleSheet().isEmpty());
    // isHidden() tells that the panel itself was hidden, not merely that some parent is out of
    // sight.
    QVERIFY(Child<QFrame>(form, "ButtonsPanel")->isHidden());
    QVERIFY(Child<QToolButton>(form, "OptionsButton")->toolTip().isEmpty());
    // OK alone keeps nothing for later runs.
    form->close();
    QVERIFY(ReadAll(fx.SettingsFile()).contains("SearchAttribute=6"));
}

// Apply puts the options in force at once and the store says so with the record as it was; the browser takes them
// when the dialog has closed, also after Cancel. Cancel itself changes nothing.
void TestOptionsEndToEnd::applySignalsTheStoreAndTheBrowserFollowsOnceClosed() {
    TUiFixture fx;
    WriteFile(fx.W(".hidden.txt"), "x");
    fx.WriteSettings("[StaticOpts]\nSearchAttribute=6\n[Paths]\nLastWorkPath=" + fx.W("*.*").toUtf8() + "\n");
    TMainForm *form = fx.Start();
    const TBrowserModel *model = form->FileBrowser()->Model();
    // before grows with each signal; signalledAtApply is a copy taken while the dialog is open, so
    // that a later signal cannot pass for one sent by Apply.
    std::vector<int> before, signalledAtApply;
    QObject::connect(&fx.Store, &TSettingsStore::ActiveSettingsChanged,
                     [&](const TSettings &b) { before.push_back(b.SearchAttribute); });
    // None of these starting values is an expected one (4, 4 and -1), so the checks fail if the
    // handler never ran.
    int active = -1, stored = -1, hiddenRow = 0;
    WithOptionsDialog(
        [&](TOptionsDialog *d) {
            d->ExcludeHiddenSwitch->setChecked(false);
            d->ApplyButton->click();
            signalledAtApply = before;
            active = fx.ActiveSettings.SearchAttribute;
            stored = fx.StoredSettings.SearchAttribute;
            hiddenRow = model->FindCaption(".hidden.txt", Qt::CaseSensitive);
            d->CancelButton->click();
        },
        [&] { Child<QToolButton>(form, "OptionsButton")->click(); });
    // The signal carries the old record, hence 6. Unchecking the switch takes 2 out of the 6,
    // which leaves the 4 expected in both records.
    QCOMPARE(signalledAtApply, std::vector<int>{6});
    QCOMPARE(active, 4);
    QCOMPARE(stored, 4);
    QCOMPARE(hiddenRow, -1); // not while the dialog is open
    QVERIFY(model->FindCaption(".hidden.txt", Qt::CaseSensitive) >= 0);
    // Still one signal after the dialog has closed: Cancel sent none.
    QCOMPARE(before.size(), size_t(1));
}

// The Q_OBJECT class is defined in this .cpp, so the moc output is included below it, where the
// class is already known.
QTEST_MAIN(TestOptionsEndToEnd)
#include "tst_options_e2e.moc"
