#include "users/MasterRecord.h"

#include "platform/AnsiCodePage.h"
#include "store/VigenereCipher.h"

namespace MasterRecord {

QString toStored(const QString& plain, const QString& recordKey)
{
    return AnsiCodePage::toUnicode(EncipherText(AnsiCodePage::fromUnicode(recordKey),
                                                AnsiCodePage::fromUnicode(plain)));
}

QString fromStored(const QString& stored, const QString& recordKey)
{
    return AnsiCodePage::toUnicode(DecipherText(AnsiCodePage::fromUnicode(recordKey),
                                                AnsiCodePage::fromUnicode(stored)));
}

Fields Fields::parse(const QString& plain)
{
    auto flag = [&plain](int position) { return plain.size() > position && plain[position] == u'1'; };
    return Fields{flag(0), flag(1), flag(2), flag(3), plain.mid(4, 255)};
}

QString Fields::plain() const
{
    auto flag = [](bool on) { return on ? u'1' : u'0'; };
    return QString(flag(neverAsk)) + flag(high) + flag(medium) + flag(low) + password;
}

} // namespace MasterRecord
