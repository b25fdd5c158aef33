// vltra: the window program.
#include "ui/mainform.h"
#include "ui/programstart.h"

#include "gui/settingsstore.h"
#include "gui/translation.h"

#include "icons/icons.h"
#include "jobs/slackjournal.h"
#include "platform/hardening.h"
#include "platform/sysinfo.h"
#include "settings/settings.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QTranslator>

int main(int argc, char **argv) {
    platform::DisableCoreDumps(); // passwords must not end up in a core file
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
    TSettingsStore settings;
    TProgramWindows windows(settings, QString::fromStdString(platform::ProgramFolder()),
                            QString::fromStdString(SettingsFileName()));
    windows.MainForm->SetCommandLine(QCoreApplication::arguments().mid(1));
    windows.ShowMainForm();
    return app.exec();
}
