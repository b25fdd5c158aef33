// Names with characters that act on the display (bidirectional controls, control characters) are shown with those
// characters visible, in every window that shows a name; the names themselves are left alone.
#include "common/modalwatchdog.h"
#include "gui/appstate.h"
#include "gui/settingsstore.h"
#include "gui/shownname.h"
#include "gui/jobs/logwin.h"
#include "gui/jobs/progressform.h"
#include "gui/jobs/ynacdialog.h"
#include "jobs/printable.h"
#include "jobs/vaultjob.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QtTest>

namespace {

QString U(char32_t cp) {
    return QString::fromUcs4(&cp, 1);
}

class TShownNames : public QObject {
    Q_OBJECT
private slots:
    void hostileNamesShowWhatActsOnTheDisplay_data();
    void hostileNamesShowWhatActsOnTheDisplay();
    void windowsShowNamesSafely();
    void bytesThatAreNotUtf8ShowAsBytes();
};

void TShownNames::hostileNamesShowWhatActsOnTheDisplay_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("right-to-left override") << "photo" + U(0x202E) + "gpj.vta"
                                            << "photo<U+202E>gpj.vta";
    QTest::newRow("embeddings and pop") << U(0x202A) + "a" + U(0x202B) + "b" + U(0x202C) + U(0x202D)
                                        << "<U+202A>a<U+202B>b<U+202C><U+202D>";
    QTest::newRow("isolates") << U(0x2066) + "x" + U(0x2067) + "y" + U(0x2068) + U(0x2069)
                              << "<U+2066>x<U+2067>y<U+2068><U+2069>";
    QTest::newRow("marks") << "a" + U(0x200E) + U(0x200F) + U(0x061C) + "b"
                           << "a<U+200E><U+200F><U+061C>b";
    QTest::newRow("escape, bell") << "x\x1b]0;title\x07y"
                                  << "x<U+001B>]0;title<U+0007>y";
    QTest::newRow("line breaks in a name") << "a\rb\nc\td"
                                           << "a<U+000D>b<U+000A>c<U+0009>d";
    QTest::newRow("DEL and C1") << "a" + U(0x7F) + U(0x9B) + "b"
                                << "a<U+007F><U+009B>b";
    QTest::newRow("line separator") << "a" + U(0x2028) + "b"
                                    << "a<U+2028>b";
    // Plain text of any script stays as it is, joiners and Arabic or Hebrew letters included.
    QTest::newRow("plain unicode") << QString::fromUtf8("été € 😀 שלום مرحبا a\u200db <b>x</b>")
                                   << QString::fromUtf8("été € 😀 שלום مرحبا a\u200db <b>x</b>");
}

void TShownNames::hostileNamesShowWhatActsOnTheDisplay() {
    QFETCH(QString, name);
    QFETCH(QString, shown);
    QCOMPARE(ShownName(name), shown);
}

void TShownNames::windowsShowNamesSafely() {
    const QString hostile = "/d/photo" + U(0x202E) + "gpj.vta";
    const QString visible = "/d/photo<U+202E>gpj.vta";

    // Progress: the file of a job and the item of a copy, move or delete.
    const TSettingsStore settings;
    TProgressForm progress(settings);
    TCallBackInfo info;
    info.Mode = TJobMode::Deslack;
    info.NewFile = true;
    info.FileName = hostile.toStdString();
    info.FileIndex = 1;
    info.FileCount = 1;
    progress.RefreshDisplay(info);
    QCOMPARE(progress.Info->text(), visible);
    progress.SetMessages("Copying", "copy ");
    progress.ChangeDisplay(hostile, 1, 2);
    QCOMPARE(progress.Info->text(), "copy " + visible);

    // Report: shown and copied with the marker; the report's own blank line stays a line break.
    struct : TJobAsker {
        TAnswer Ask(const TJobQuestion &) override { return AnswerYes; }
    } asker;
    TVaultJob job(asker);
    job.Messages = {hostile.toStdString() + " - ok", "\r\nOperation terminated by user."};
    TLogWin report;
    report.SetMessages(&job, true);
    QCOMPARE(report.LogFile->toPlainText(), visible + " - ok\n\nOperation terminated by user.");
    report.findChild<QAction *>("LWM_Copy")->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), visible + " - ok\r\n\r\nOperation terminated by user.\r\n");

    // Questions: the Yes/No/All/Cancel box and every message box keep their line breaks and show the name.
    TYNACDialog question;
    question.SetValues(hostile + " already exists.\r\nOverwrite it?", "Vaultara", true);
    QCOMPARE(question.Info->text(), visible + " already exists.\nOverwrite it?");
    QCOMPARE(question.Info->textFormat(), Qt::PlainText);
    QCOMPARE(BoxText("Can't open " + hostile + "\r\n\x1b"), "Can't open " + visible + "\n<U+001B>");
}

void TShownNames::bytesThatAreNotUtf8ShowAsBytes() {
    // A stored or listed name as bytes: stray bytes are shown, not dropped or replaced.
    QCOMPARE(VisibleName("latin\xe9\xe2\x80\xae-\xe2\x80\xae"), std::string("latin<0xE9><U+202E>-<U+202E>"));
    QCOMPARE(VisibleName("cut\xe2\x80"), std::string("cut<0xE2><0x80>"));
}

} // namespace

QTEST_MAIN(TShownNames)
#include "tst_shownnames.moc"
