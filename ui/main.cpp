// vltra: the window program.
#include "ui/mainform.h"
#include "ui/programstart.h"

#include "gui/translation.h"

#include "icons/icons.h"
#include "fileproc/wipejournal.h"
#include "jobs/slackjournal.h"
#include "platform/hardening.h"
#include "platform/sysinfo.h"
#include "settings/settings.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QTranslator>

#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

int Main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vaultara"));
    // The program's own picture; the theme's when the SVG image plugin is missing.
    const std::string_view svg = ProgramIconSvg();
    QPixmap picture;
    QApplication::setWindowIcon(
        picture.loadFromData(reinterpret_cast<const uchar *>(svg.data()), uint(svg.size()), "SVG")
            ? QIcon(picture)
            : QIcon::fromTheme(QStringLiteral("security-high")));
    QTranslator translator;
    if (LoadTranslation(translator, QLocale::system(),
                        TranslationFolders(QString::fromStdString(platform::ProgramFolder()))))
        QCoreApplication::installTranslator(&translator);
    StartSlackJournals(SettingsFileName());
    const std::vector<std::string> keptWipes = WipeRecoveryReport(StartWipeJournals(SettingsFileName()));
    TProgramWindows windows(QString::fromStdString(platform::ProgramFolder()),
                            QString::fromStdString(SettingsFileName()));
    windows.MainForm->CommandLine = QCoreApplication::arguments().mid(1);
    windows.ShowMainForm();
    // A file a killed run left partly wiped is named once the main window is up.
    if (!keptWipes.empty()) {
        QString text;
        for (const std::string &line : keptWipes)
            text += QString::fromStdString(line) + QLatin1Char('\n');
        QTimer::singleShot(0, windows.MainForm.get(), [text, form = windows.MainForm.get()] {
            QMessageBox::warning(form, QStringLiteral("Vaultara"), text.trimmed());
        });
    }
    return app.exec();
}

} // namespace

int main(int argc, char **argv) {
    platform::DisableCoreDumps(); // passwords must not end up in a core file
    // Memory that runs out outside the engine (which answers "out of memory" for a file) ends the program with a
    // message instead of an abort.
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("vltra: out of memory\n", stderr);
        return 1;
    }
}
