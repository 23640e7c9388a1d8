#include "platform/ProfileFile.h"

#include "platform/AnsiCodePage.h"

#include <QFile>

namespace {

QString fold(const QString& name)
{
    return name.trimmed().toCaseFolded();
}

QString decode(const QByteArray& bytes)
{
    // Linux editors write UTF-8; with its byte-order mark a file says so.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.sliced(3));
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        const bool little = bytes[0] == '\xFF';
        QString text;
        for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
            const auto lo = quint8(bytes[little ? i : i + 1]);
            const auto hi = quint8(bytes[little ? i + 1 : i]);
            text.append(QChar(char16_t(lo | hi << 8)));
        }
        return text;
    }
    return AnsiCodePage::toUnicode(bytes);
}

} // namespace

ProfileFile ProfileFile::load(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fromBytes(file.readAll());
}

ProfileFile ProfileFile::fromBytes(const QByteArray& bytes)
{
    ProfileFile profile;
    QHash<QString, QString>* section = nullptr;
    const QString text = decode(bytes);
    for (QStringView line : QStringView(text).split(u'\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype end = line.indexOf(u']');
            section = end > 1 ? &profile.m_sections[fold(line.sliced(1, end - 1).toString())] : nullptr;
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (!section || equals <= 0)
            continue; // a broken line
        const QString key = fold(line.first(equals).toString());
        if (key.isEmpty() || section->contains(key))
            continue;
        QString value = line.sliced(equals + 1).trimmed().toString();
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        section->insert(key, value.left(MaxValueLength));
    }
    return profile;
}

QString ProfileFile::read(const QString& section, const QString& key, const QString& fallback) const
{
    const auto s = m_sections.constFind(fold(section));
    if (s == m_sections.cend())
        return fallback;
    const auto v = s->constFind(fold(key));
    return v == s->cend() ? fallback : *v;
}

bool ProfileFile::hasSection(const QString& section) const
{
    return m_sections.contains(fold(section));
}
