#include "app/DesktopLanguage.h"

namespace {

QString nameFor(QLocale::Language language, const QStringList& names)
{
    if (language == QLocale::AnyLanguage || language == QLocale::C)
        return {};
    const QStringList spellings = {QLocale::languageToString(language), QLocale(language).nativeLanguageName(),
                                   QLocale::languageToCode(language)};
    for (const QString& name : names) {
        for (const QString& spelling : spellings) {
            if (!spelling.isEmpty() && name.compare(spelling, Qt::CaseInsensitive) == 0)
                return name;
        }
    }
    return {};
}

} // namespace

QString languageForLocale(const QLocale& locale, const QStringList& names)
{
    // LANGUAGE, LC_ALL, LC_MESSAGES and LANG, in the order the desktop prefers them.
    for (const QString& tag : locale.uiLanguages()) {
        if (const QString name = nameFor(QLocale(tag).language(), names); !name.isEmpty())
            return name;
    }
    return nameFor(locale.language(), names);
}

QString firstStartLanguage(const QLocale& locale, const QStringList& names)
{
    if (const QString desktop = languageForLocale(locale, names); !desktop.isEmpty())
        return desktop;
    return nameFor(QLocale::Polish, names);
}
