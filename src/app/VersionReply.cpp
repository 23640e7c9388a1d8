#include "app/VersionReply.h"

namespace {

// Positions count from 1, 0 for "not found"; the part starting at `from` (at least 1) and
// `count` characters long, empty when count is not positive.
int pos(const QString& needle, const QString& text)
{
    return int(text.indexOf(needle)) + 1;
}

QString copy(const QString& text, int from, int count)
{
    if (count <= 0)
        return {};
    return text.mid(std::max(from, 1) - 1, count);
}

} // namespace

VersionReply VersionReply::parse(const QString& reply)
{
    VersionReply result;
    QString s = reply;
    if (s.contains(u"Kom")) {
        const int h = pos(QStringLiteral("#"), s);
        const int k = pos(QStringLiteral("Kom="), s);
        result.message = copy(s, k + 4, h - 5);
        s = copy(s, h + 1, 255);
    }
    if (s.contains(u"Ver")) {
        const int h = pos(QStringLiteral("#"), s);
        const int v = pos(QStringLiteral("Ver="), s);
        result.hasVersion = true;
        result.version = copy(s, v + 4, h - 5);
    }
    return result;
}
