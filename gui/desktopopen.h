// Opening a page or file with the desktop's program for it (xdg-open), with failures that the user sees: when no
// opener can be started or the opener reports that it failed, a box says so instead of a line on standard error.
#pragma once

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

// Starts the desktop's opener for url: false when none could be started. A failure the opener reports later (its
// exit status) calls failed, on the GUI thread.
using TDesktopOpener = std::function<bool(const QUrl &url, const std::function<void()> &failed)>;

// The opener in use; tests replace it. The default runs xdg-open when it is installed, else Qt's own lookup.
extern TDesktopOpener DesktopOpener;
bool OpenWithXdgOpen(const QUrl &url, const std::function<void()> &failed);

// Opens the user guide page guide (a local file) at the anchor of a help context (0: none); when it cannot be shown,
// an error box "Can't open the user guide (guide): no program to show it was found.", owned by owner.
void OpenUserGuide(QWidget *owner, const QString &guide, int context);
// Opens the file path with the desktop's program for its type; when none can show it, an error box
// "Can't open PATH: no program to show it was found.", owned by owner.
void OpenWithDesktop(QWidget *owner, const QString &path);
