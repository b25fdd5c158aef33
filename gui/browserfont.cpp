/*
 * Builds the browser's font: the desktop's font or the configured one as the base, with the style
 * bits laid over either.
 */
#include "gui/browserfont.h"

#include "gui/appstate.h"
#include "settings/settings.h"

#include <QGuiApplication>

#include <algorithm>

QFont DesktopFont() {
    return QGuiApplication::font();
}

QFont BrowserFont(const TSettings &s) {
    QFont font;
    if (UsesDesktopFont(s)) {
        font = DesktopFont();
    } else {
        font = QFont(Q(s.FontName));
        // Qt refuses point sizes of 0 or less, so a stored 0 becomes 1.
        font.setPointSize(std::max(1, int(s.FontSize)));
    }
    font.setBold(s.FontStyle & 1);
    font.setItalic(s.FontStyle & 2);
    font.setUnderline(s.FontStyle & 4);
    font.setStrikeOut(s.FontStyle & 8);
    return font;
}
