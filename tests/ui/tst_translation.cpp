// The user's language: a translation installed beside the program or in the data folder is loaded and shown; with
// none for the language the English texts stay.
#include "uitestutil.h"

#include "gui/desktopopen.h"
#include "gui/translation.h"

#include <QProcess>
#include <QTranslator>

class TestTranslation : public QObject {
    Q_OBJECT

private slots:
    void translationForTheLocaleIsShown_data();
    void translationForTheLocaleIsShown();
};

void TestTranslation::translationForTheLocaleIsShown_data() {
    QTest::addColumn<QString>("qmFolder");   // where the translation is installed, under the test's root
    QTest::addColumn<QString>("locale");     // the user's locale
    QTest::addColumn<bool>("translated");
    QTest::newRow("program folder") << "bin/translations" << "de_DE" << true;
    QTest::newRow("data folder") << "share/vltra/translations" << "de_AT" << true;
    QTest::newRow("other language") << "bin/translations" << "fr_FR" << false;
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
    QCOMPARE(QProcess::execute(lrelease, {"-silent", ts, "-qm", qm}), 0);

    QTranslator translator;
    QCOMPARE(LoadTranslation(translator, QLocale(locale), TranslationFolders(fx.Program.path() + "/bin")),
             translated);
    QCoreApplication::installTranslator(&translator);
    const TDesktopOpener saved = DesktopOpener;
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

QTEST_MAIN(TestTranslation)
#include "tst_translation.moc"
