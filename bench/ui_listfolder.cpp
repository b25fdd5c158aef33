// Listing a folder of 100,000 files (ten extensions) and 1,000 subfolders with the browser until the list is complete
// and sorted, against `ls -la` on the same folder, in one run.
#include "ui/browser/browsermodel.h"
#include "ui/browser/filebrowser.h"
#include "ui/mainform.h"
#include "ui/programstart.h"
#include "gui/appstate.h"
#include "gui/settingsstore.h"
#include "settings/driverlist.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Fills a temporary folder, then times the browser's ListFolder and a shell `ls -la` in turn and
// prints the best time of each with their ratio. The sink swallows messages and answers false to
// questions, so that the run never waits for a user; main installs it before the windows exist and
// removes it after closing the form.
class TQuietSink : public TMessageSink {
public:
    void Shown(const TShownMessage &) override {}
    bool Answer(const TShownMessage &) override { return false; }
};

// The time includes starting the shell. A failing command is only reported, and its time still
// counts.
double TimeCommand(const std::string &command) {
    QElapsedTimer t;
    t.start();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "command failed: %s\n", command.c_str());
    return t.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv) {
    // Must be set before QApplication is constructed, which picks the platform plugin; with
    // offscreen no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TQuietSink sink;
    SetMessageSink(&sink);
    QTemporaryDir program, work(QDir::tempPath() + "/vltra-bench-XXXXXX");
    SetDriverFolders(program.path().toStdString(), "");
    const std::string dir = work.path().toStdString();
    static const char *const extensions[] = {"txt", "doc", "pdf", "png", "jpg", "zip", "c", "h", "vta", "dat"};
    for (int i = 0; i < 1000; ++i)
        QDir().mkdir(QString::fromStdString(dir + "/folder" + std::to_string(i)));
    // Each extension gets 10,000 files. Every seventh file (14,286 in all) holds one byte and the
    // others are empty, so sizes differ too.
    for (int i = 0; i < 100000; ++i) {
        const std::string name = dir + "/file" + std::to_string(i) + "." + extensions[i % 10];
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0644);
        if (fd >= 0) {
            if (i % 7 == 0 && ::write(fd, "x", 1) < 0) std::perror("write");
            ::close(fd);
        }
    }
    TSettingsStore settings;
    TProgramWindows windows(settings, program.path(), program.path() + "/VLTRA.INI");
    TMainForm *form = windows.MainForm.get();
    form->FormPaint();
    const QString path = QString::fromStdString(dir + "/*.*");
    // Warm the page cache for both sides the same way.
    TimeCommand("ls -la '" + dir + "' > /dev/null");
    double best = 1e9, bestLs = 1e9;
    // Alternating the two spreads a change in machine load over both, and the minimum drops rounds
    // that were disturbed.
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        if (form->FileBrowser()->ListFolder(path).isEmpty()) std::fprintf(stderr, "listing failed\n");
        best = std::min(best, t.nsecsElapsed() / 1e9);
        bestLs = std::min(bestLs, TimeCommand("ls -la '" + dir + "' > /dev/null"));
    }
    // The count shows whether all 101,000 entries were really listed, since files that could not
    // be created are skipped above.
    std::printf("ListFolder: %d items in %.3f s; ls -la: %.3f s; ratio %.2f (target <= 4)\n",
                form->FileBrowser()->Model()->Count(), best, bestLs, best / bestLs);
    windows.MainForm->close();
    SetMessageSink(nullptr);
    return 0;
}
