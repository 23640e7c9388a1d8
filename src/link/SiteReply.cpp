#include "link/SiteReply.h"

#include "store/CredentialList.h"

#include <QByteArray>

namespace SiteReply {

namespace {

// A text that stays one line of the reply.
QString oneLine(QString text)
{
    text.truncate(1000);
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'?';
    }
    return text;
}

QString kindName(SiteLookup::Match match)
{
    switch (match) {
    case SiteLookup::Match::Address:
        return QStringLiteral("address");
    case SiteLookup::Match::Host:
        return QStringLiteral("host");
    case SiteLookup::Match::Domain:
        break;
    }
    return QStringLiteral("domain");
}

} // namespace

QString idText(const EntryId& id)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(id.data()), qsizetype(id.size())).toHex());
}

QString candidates(const CredentialList& list, const std::vector<SiteLookup::Candidate>& found)
{
    QString reply = QStringLiteral("SITE:") + QString::number(found.size());
    if (!found.empty() && SiteLookup::fillsAtOnce(found) == found.front().row)
        reply += QStringLiteral(" FILL");
    for (const SiteLookup::Candidate& c : found) {
        reply += QStringLiteral("\r\nSI:") + idText(list.stamp(c.row).id) + u' ' + kindName(c.match) +
                 QStringLiteral("\r\nSN:") + oneLine(list.cell(c.row, CredentialEntry::Name)) +
                 QStringLiteral("\r\nSL:") + oneLine(fieldValue(list.cell(c.row, CredentialEntry::Login)));
    }
    return reply;
}

std::optional<Pick> parsePick(const QString& text)
{
    constexpr qsizetype digits = 2 * qsizetype(sizeof(EntryId));
    if (text.size() < digits + 1 || text[digits] != u' ')
        return std::nullopt;
    for (qsizetype i = 0; i < digits; ++i) {
        const QChar c = text[i];
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    }
    const QByteArray bytes = QByteArray::fromHex(text.first(digits).toLatin1());
    Pick pick;
    std::copy(bytes.begin(), bytes.end(), pick.id.begin());
    pick.address = text.sliced(digits + 1);
    return pick;
}

} // namespace SiteReply
