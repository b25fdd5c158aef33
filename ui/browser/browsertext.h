// Texts the main window's parts share: folder paths with their trailing '/', sizes with thousands separators.
#pragma once

#include "engine/textfuncs.h"
#include "gui/appstate.h"

#include <QString>

#include <cstdint>

inline QString WithSlash(const QString &path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

inline QString SizeText(uint64_t size) {
    return Q(FormatThousands(SizeToFixed(size)));
}
