// The window texts in the user's language, when a translation for it is installed.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class QTranslator;

// Where translations are looked for: the program folder's translations/ (a build), then the installed data folder.
QStringList TranslationFolders(const QString &programFolder);

// Loads vltra_<language>.qm for locale (the closest of its UI languages: de_AT, then de) from the first folder that
// holds one. Returns false, leaving translator empty, when none is found; the English texts then stay.
bool LoadTranslation(QTranslator &translator, const QLocale &locale, const QStringList &folders);
