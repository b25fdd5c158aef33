// Opening a page or file with the desktop's program for it (xdg-open), with failures that the user sees: when no
// opener can be started or the opener reports that it failed, a box says so instead of a line on standard error.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// Starts the desktop's opener for url: false when none could be started. When the opener reports later that it
// could start no program for url, failed runs, on the GUI thread.
using TDesktopOpener = std::function<bool(const QUrl &url, const std::function<void()> &failed)>;

// The opener in use; tests replace it. The default runs xdg-open when it is installed, else Qt's own lookup.
extern TDesktopOpener DesktopOpener;
bool OpenWithXdgOpen(const QUrl &url, const std::function<void()> &failed);
// Starts program, an opener with xdg-open's exit statuses, for url without waiting for it; false when it cannot be
// started. failed follows when it ends saying that it started nothing: 2 the file is missing, 3 no program for it,
// 5 the file cannot be read. Its status 4 is no such report: in xdg-open's generic mode it is the status of the
// program that it started, showed the file with and waited for. The process belongs to owner, or to no window
// (so that closing the program does not end a program it started).
bool StartOpener(const QString &program, const QUrl &url, const std::function<void()> &failed,
                 QObject *owner = nullptr);

// Opens the user guide page guide (a local file) at the anchor of a help context (0: none); when it cannot be shown,
// an error box "Can't open the user guide (guide): no program to show it was found.", owned by owner.
void OpenUserGuide(QWidget *owner, const QString &guide, int context);
// Opens the file path with the desktop's program for its type; when none can show it, an error box
// "Can't open PATH: no program to show it was found.", owned by owner.
void OpenWithDesktop(QWidget *owner, const QString &path);
