#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// The language file for a desktop's locale, among the names of the language files: one named
// after a language the locale's interface asks for, in English or in that language itself
// ("English", "Polski", "Deutsch"), or by its code ("en"), case aside. Empty when none is.
QString languageForLocale(const QLocale& locale, const QStringList& names);

// The language a start speaks when none was chosen (or the built-in texts were): the desktop's
// where a file speaks it, else the built-in Polish, named as the file that holds its texts is
// ("Polski"), so that the language box shows the language in use. Empty when no file does: the
// box lists files, and names no language without one.
QString firstStartLanguage(const QLocale& locale, const QStringList& names);
