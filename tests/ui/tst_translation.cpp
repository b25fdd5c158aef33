// The user's language: a translation installed beside the program or in the data folder is loaded and shown; with
// none for the language the English texts stay.
#include "uitestutil.h"

#include "gui/desktopopen.h"
#include "gui/translation.h"
#include "ui/mainform.h"
#include "ui/programstart.h"
#include "ui/smalldialogs.h"

#include <QProcess>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTranslator>

// Each test writes a German .ts source into a fresh fixture, has lrelease compile it to a .qm,
// installs a translator and captures the texts the program then produces. The first test goes
// through the folder search with several locales and reads a message from the fixture's sink. The
// second loads its .qm by path and reads texts from the started main window and one dialog. In
// both, the translator is removed again before the captured texts are compared.
class TestTranslation : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs this with the slot of the same name without _data and runs that slot once for
    // each row, so the two names must change together.
    void translationForTheLocaleIsShown_data();
    void translationForTheLocaleIsShown();
    void mainWindowShowsItsTranslation();
};

void TestTranslation::translationForTheLocaleIsShown_data() {
    QTest::addColumn<QString>("qmFolder"); // where the translation is installed, under the test's root
    QTest::addColumn<QString>("locale");   // the user's locale
    QTest::addColumn<bool>("translated");
    QTest::newRow("program folder") << "bin/translations"
                                    << "de_DE" << true;
    // The only file installed is vltra_de.qm, so de_AT also proves that a locale finds the
    // translation of its language without one for its country.
    QTest::newRow("data folder") << "share/vltra/translations"
                                 << "de_AT" << true;
    // The German file is present here too: a French user must not get it merely because it is the
    // only one.
    QTest::newRow("other language") << "bin/translations"
                                    << "fr_FR" << false;
}

void TestTranslation::translationForTheLocaleIsShown() {
    QFETCH(QString, qmFolder);
    QFETCH(QString, locale);
    QFETCH(bool, translated);
    const QString lrelease = QStringLiteral(VLTRA_LRELEASE);
    if (lrelease.isEmpty() || !QFile::exists(lrelease)) QSKIP("lrelease not found (Debian: qt6-l10n-tools)");

    TUiFixture fx;
    QVERIFY(QDir(fx.Program.path()).mkpath(qmFolder));
    const QString ts = fx.Program.path() + "/vltra_de.ts";
    // Qt looks a text up by context and exact source, so both must match the program's letter for
    // letter, or the English text comes back. %1 stays in the translation because the path is
    // filled in afterwards.
    WriteFile(ts, R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>TUserGuide</name>
    <message>
        <source>Can't open the user guide (%1): no program to show it was found.</source>
        <translation>Das Handbuch (%1) lässt sich nicht öffnen: kein Programm gefunden.</translation>
    </message>
</context>
</TS>
)");
    const QString qm = fx.Program.path() + "/" + qmFolder + "/vltra_de.qm";
    // execute() waits for lrelease and gives a negative value if it can't start or crashes, so 0
    // means that it ran and succeeded.
    QCOMPARE(QProcess::execute(lrelease, {"-silent", ts, "-qm", qm}), 0);

    QTranslator translator;
    QCOMPARE(LoadTranslation(translator, QLocale(locale), TranslationFolders(fx.Program.path() + "/bin")), translated);
    QCoreApplication::installTranslator(&translator);
    const TDesktopOpener saved = DesktopOpener;
    // Without an opener the guide can't be shown, which brings up the message under test. The
    // opener is global, so it is put back before any check can leave the function.
    DesktopOpener = nullptr;
    OpenUserGuide(nullptr, "/x/guide.html", 0);
    DesktopOpener = saved;
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(fx.Sink.Texts(),
             QStringList{translated ? QString::fromUtf8("Das Handbuch (/x/guide.html) lässt sich nicht öffnen: kein "
                                                        "Programm gefunden.")
                                    : QStringLiteral("Can't open the user guide (/x/guide.html): no program to show "
                                                     "it was found.")});
}

// The main window's texts, pieces joined into one text included, and its dialogs' come from the translation.
void TestTranslation::mainWindowShowsItsTranslation() {
    const QString lrelease = QStringLiteral(VLTRA_LRELEASE);
    if (lrelease.isEmpty() || !QFile::exists(lrelease)) QSKIP("lrelease not found (Debian: qt6-l10n-tools)");
    TUiFixture fx;
    const QString ts = fx.Program.path() + "/vltra_de.ts";
    WriteFile(ts, R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>TMainForm</name>
    <message><source>&amp;Refresh</source><translation>&amp;Aktualisieren</translation></message>
    <message><source>Up One Level</source><translation>Eine Ebene höher</translation></message>
    <message><source>%1 folder(s), %2 file(s)</source><translation>%1 Ordner, %2 Dateien</translation></message>
    <message><source>Size</source><translation>Größe</translation></message>
</context>
<context>
    <name>TCopyMoveDestForm</name>
    <message><source>&amp;Browse...</source><translation>&amp;Durchsuchen...</translation></message>
</context>
</TS>
)");
    const QString qm = fx.Program.path() + "/vltra_de.qm";
    QCOMPARE(QProcess::execute(lrelease, {"-silent", ts, "-qm", qm}), 0);
    QTranslator translator;
    QVERIFY(translator.load(qm));
    // Installed before fx.Start(), so that texts fetched while the window starts are already
    // looked up in German.
    QCoreApplication::installTranslator(&translator);

    // One folder and two files give "1 Ordner, 2 Dateien" below; their names have no dot, yet the
    // *.* pattern must list them.
    QDir().mkdir(fx.W("one"));
    WriteFile(fx.W("a"), "x");
    WriteFile(fx.W("b"), "y");
    fx.WriteSettings("[Paths]\nLastWorkPath=" + fx.W("*.*").toUtf8() + "\n");
    TMainForm *f = fx.Start();
    // The texts are copied out while the translator is still installed, since removing it makes Qt
    // announce a language change to the windows.
    const QString refresh = Child<QAction>(f, "FBM_Refresh")->text(),
                  up = Child<QToolButton>(f, "UpButton")->accessibleName(),
                  counts = Child<QLabel>(f, "StatusPanel1")->text(),
                  size = f->FileBrowser()->Model()->headerData(ColSize, Qt::Horizontal, Qt::DisplayRole).toString(),
                  browse = fx.Windows->CopyMoveDestForm->findChild<QPushButton *>("BrowseButton")->text();
    QCoreApplication::removeTranslator(&translator);

    QCOMPARE(refresh, QString("&Aktualisieren"));
    QCOMPARE(up, QString::fromUtf8("Eine Ebene höher"));
    QCOMPARE(counts, QString("1 Ordner, 2 Dateien"));
    // Only the start is compared, so the header may carry more after the column's name.
    QVERIFY2(size.startsWith(QString::fromUtf8("Größe")), qPrintable(size));
    QCOMPARE(browse, QString("&Durchsuchen..."));
}

QTEST_MAIN(TestTranslation)
#include "tst_translation.moc"
