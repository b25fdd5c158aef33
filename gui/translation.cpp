/*
 * Finds the window translation by trying folders in order.
 */
#include "gui/translation.h"

#include "platform/sysinfo.h"

#include <QTranslator>

QStringList TranslationFolders(const QString &programFolder) {
    const QString base = programFolder.endsWith(QLatin1Char('/')) ? programFolder : programFolder + QLatin1Char('/');
    const std::string data = platform::InstalledDataFolder(programFolder.toStdString());
    // Nothing is inserted after data, so InstalledDataFolder has to return it with a trailing
    // slash.
    return {base + QStringLiteral("translations"), QString::fromStdString(data) + QStringLiteral("translations")};
}

bool LoadTranslation(QTranslator &translator, const QLocale &locale, const QStringList &folders) {
    // Folder order outranks closeness: for de_AT, vltra_de.qm in the first folder beats
    // vltra_de_AT.qm in the second.
    for (const QString &folder : folders)
        if (translator.load(locale, QStringLiteral("vltra"), QStringLiteral("_"), folder, QStringLiteral(".qm")))
            return true;
    return false;
}
