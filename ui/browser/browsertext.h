// Texts the browser and the commands share: the folder and mask of a path, folder paths with their trailing '/',
// sizes with thousands separators and back.
#pragma once

#include "engine/textfuncs.h"
#include "gui/appstate.h"

#include <QString>

#include <cstdint>

inline QString WithSlash(const QString &path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// The folder part of a path (up to and including its last '/') and the file part (the mask) after it.
inline QString FolderPart(const QString &path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.left(slash + 1) : QString();
}
inline QString FilePart(const QString &path) {
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.mid(slash + 1) : path;
}

// The part of a name from its last '.' on ("" without one).
inline QString ExtensionOf(const QString &name) {
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 ? name.mid(dot) : QString();
}

inline QString SizeText(uint64_t size) {
    return Q(FormatThousands(SizeToFixed(size)));
}

// The digits of a listed size, every other character left out.
inline uint64_t DigitsOf(const QString &text) {
    uint64_t value = 0;
    for (const QChar c : text)
        if (c.isDigit()) value = value * 10 + uint64_t(c.digitValue());
    return value;
}
