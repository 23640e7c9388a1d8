#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// The language file for a desktop's locale, among the names of the language files: one named
// after a language the locale's interface asks for, in English or in that language itself
// ("English", "Polski", "Deutsch"), or by its code ("en"), case aside. Empty when none is.
QString languageForLocale(const QLocale& locale, const QStringList& names);
