/*
 * Centres windows and fixes their size; centring uses the window's current size, so fix the size
 * first.
 */
#include "gui/windowplace.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

void PlaceOverParent(QWidget *window) {
    const QWidget *parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    QRect over;
    if (parent && parent->isVisible() && !parent->isMinimized())
        over = parent->frameGeometry();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        over = screen->geometry();
    if (over.isNull()) return;
    // A window 400 wide over a parent at x 100, 1000 wide, lands at x 400.
    window->move(over.x() + (over.width() - window->width()) / 2, over.y() + (over.height() - window->height()) / 2);
}

void FixSizeAtLeast(QWidget *window, QSize designed) {
    QSize size = designed;
    if (QLayout *layout = window->layout()) {
        // Brings the layout's minimum size up to date before it is read.
        layout->activate();
        size = size.expandedTo(layout->minimumSize());
    }
    window->setFixedSize(size);
}
