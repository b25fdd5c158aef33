/*
 * Opens URLs through a replaceable opener and tells the user when that fails. Failure can arrive
 * in two ways: the opener returns false at once, or it returns true and runs the callback later,
 * when its process has ended. Both lead to the same error box.
 */
#include "gui/desktopopen.h"

#include "gui/appstate.h"
#include "gui/shownname.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QWidget>
#include <QProcess>
#include <QStandardPaths>

TDesktopOpener DesktopOpener = OpenWithXdgOpen;

bool StartOpener(const QString &program, const QUrl &url, const std::function<void()> &failed, QObject *owner) {
    // Not detached, so that its exit status tells whether it found a program.
    auto *process = new QProcess(owner);
    process->setProgram(program);
    // The URL travels as one argument without a shell, so spaces or quotes in it need no quoting.
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // With qApp as context the callback does not depend on any window still being open.
    QObject::connect(process, &QProcess::finished, qApp, [process, failed](int code, QProcess::ExitStatus status) {
        // Deferred, because the process object is still emitting this signal.
        process->deleteLater();
        if (status == QProcess::NormalExit && (code == 2 || code == 3 || code == 5) && failed) failed();
    });
    process->start();
    // A process that never started emits no finished signal, so it is deleted here and the caller
    // learns of it from false alone.
    if (!process->waitForStarted()) {
        delete process;
        return false;
    }
    return true;
}

bool OpenWithXdgOpen(const QUrl &url, const std::function<void()> &failed) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // On this path the callback is never run; the return value is the only report.
    if (program.isEmpty()) return QDesktopServices::openUrl(url);
    return StartOpener(program, url, failed);
}

void OpenUserGuide(QWidget *owner, const QString &guide, int context) {
    QUrl url = QUrl::fromLocalFile(guide);
    if (context > 0) url.setFragment(QString::number(context));
    // The opener may end after the window is gone; the pointer is then null and the box falls back
    // to the active window.
    const QPointer<QWidget> box = owner;
    const auto tell = [box, guide] {
        ShowMessageBox(box.data(),
                       QCoreApplication::translate("TUserGuide",
                                                   "Can't open the user guide (%1): no program to show it was found.")
                           .arg(guide),
                       QCoreApplication::translate("TUserGuide", "Error"), TMessageIcon::Error);
    };
    // StartOpener either returns false or may call tell later, not both, so the user sees one box.
    if (!DesktopOpener || !DesktopOpener(url, tell)) tell();
}

void OpenWithDesktop(QWidget *owner, const QString &path) {
    const QPointer<QWidget> box = owner;
    const auto tell = [box, path] {
        ShowMessageBox(box.data(),
                       QCoreApplication::translate("TDesktopOpen", "Can't open %1: no program to show it was found.")
                           .arg(ShownName(path)),
                       QCoreApplication::translate("TDesktopOpen", "Error"), TMessageIcon::Error);
    };
    if (!DesktopOpener || !DesktopOpener(QUrl::fromLocalFile(path), tell)) tell();
}
