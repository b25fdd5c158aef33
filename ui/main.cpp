// vltra: the window program.
#include "ui/mainform.h"
#include "ui/programstart.h"

#include "jobs/slackjournal.h"
#include "platform/hardening.h"
#include "platform/sysinfo.h"
#include "settings/settings.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv) {
    platform::DisableCoreDumps(); // passwords must not end up in a core file
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vaultara"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("security-high")));
    StartSlackJournals(SettingsFileName());
    TProgramWindows windows(QString::fromStdString(platform::ProgramFolder()),
                            QString::fromStdString(SettingsFileName()));
    windows.MainForm->CommandLine = QCoreApplication::arguments().mid(1);
    windows.ShowMainForm();
    return app.exec();
}
