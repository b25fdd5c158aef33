// vltra: the window program.
#include "ui/mainform.h"
#include "ui/programstart.h"

#include "gui/settingsstore.h"
#include "gui/translation.h"

#include "app/programargs.h"
#include "icons/icons.h"
#include "fileproc/wipejournal.h"
#include "vltra/cryptfile.h"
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

#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace {

// Help, the version and usage errors: printed, and the program ends with their status.
int Answer(const TProgramArgs &args) {
    switch (args.Start) {
    case TProgramStart::Help:
        std::fputs(ProgramUsage().c_str(), stdout);
        return 0;
    case TProgramStart::Version: {
        const uint32_t engine = CryptFile_GetVersion();
        std::printf("vltra %s\ncrypt-file engine %u.%u.%u\n", VLTRA_VERSION, engine >> 16, (engine >> 8) & 0xFF,
                    engine & 0xFF);
        return 0;
    }
    case TProgramStart::UsageError:
        std::fprintf(stderr, "vltra: %s\n", args.Error.c_str());
        return 2;
    case TProgramStart::Window:
        break;
    }
    return 0;
}

int Main(int argc, char **argv) {
    const std::vector<std::string> given(argv + 1, argv + argc);
    // Answered before the window library starts, so that they need no display; an option the library takes
    // itself waits for it.
    const TProgramArgs early = ParseProgramArgs(given);
    if (early.Start == TProgramStart::Help || early.Start == TProgramStart::Version ||
        (early.Start == TProgramStart::UsageError && !IsWindowLibraryOption(early.Offending)))
        return Answer(early);
    // The library takes its options from the arguments before "--" only: the objects after it are never taken for
    // one of them.
    const auto objectsOnly = std::find(given.begin(), given.end(), std::string("--"));
    int libraryArgc = 1 + static_cast<int>(objectsOnly - given.begin());
    QApplication app(libraryArgc, argv);
    std::vector<std::string> ours;
    for (const QString &a : QCoreApplication::arguments().mid(1))
        ours.push_back(a.toStdString());
    ours.insert(ours.end(), objectsOnly, given.end());
    const TProgramArgs args = ParseProgramArgs(ours);
    if (args.Start != TProgramStart::Window) return Answer(args);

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
    TSettingsStore settings;
    TProgramWindows windows(settings, QString::fromStdString(platform::ProgramFolder()),
                            QString::fromStdString(SettingsFileName()));
    QStringList objects;
    for (const std::string &object : args.Objects)
        objects << QString::fromStdString(object);
    windows.MainForm->SetCommandLine(objects, args.Decision);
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
    platform::RaiseDescriptorLimit(); // a run's batch holds a source or two per file until its sync
    // Memory that runs out outside the engine (which answers "out of memory" for a file) ends the program with a
    // message instead of an abort.
    if (!platform::HeapHasRoom()) {
        std::fputs("vltra: out of memory\n", stderr);
        return 1;
    }
    try {
        return Main(argc, argv);
    } catch (const std::bad_alloc &) {
        std::fputs("vltra: out of memory\n", stderr);
        return 1;
    }
}
