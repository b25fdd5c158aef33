// The browser's font as the settings ask for it.
#pragma once

#include <QFont>

struct TSettings;

// The font of FontName and FontSize, or the desktop's own font where the settings hold the old system's default
// (UsesDesktopFont); with the style bits of FontStyle (bold 1, italic 2, underline 4, strike-out 8).
QFont BrowserFont(const TSettings &settings);
// The desktop's own font, as every other window of the program shows it.
QFont DesktopFont();
