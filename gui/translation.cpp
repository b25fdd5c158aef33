/*
 * Lists the translation folders and loads from the first that fits, so an earlier folder wins even
 * over a closer language in a later one.
 */
#include "gui/translation.h"

#include <QDir>
#include <QTranslator>

QStringList TranslationFolders(const QString &programFolder) {
    const QString base = programFolder.endsWith(QLatin1Char('/')) ? programFolder : programFolder + QLatin1Char('/');
    // For /opt/x/bin the second entry becomes /opt/x/share/vltra/translations.
    return {base + QStringLiteral("translations"), QDir::cleanPath(base + QStringLiteral("../share/vltra/translations"))};
}

bool LoadTranslation(QTranslator &translator, const QLocale &locale, const QStringList &folders) {
    for (const QString &folder : folders)
        if (translator.load(locale, QStringLiteral("vltra"), QStringLiteral("_"), folder, QStringLiteral(".qm")))
            return true;
    return false;
}
