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

namespace {
constexpr char16_t kWithoutPassword = u'S';
} // namespace

Fields Fields::parse(const QString& plain)
{
    if (plain.startsWith(kWithoutPassword)) {
        auto flag = [&plain](int position) { return plain.size() > position + 1 && plain[position + 1] == u'1'; };
        return Fields{flag(0), flag(1), flag(2), flag(3), QString(), false};
    }
    auto flag = [&plain](int position) { return plain.size() > position && plain[position] == u'1'; };
    return Fields{flag(0), flag(1), flag(2), flag(3), plain.mid(4, 255), true};
}

QString Fields::plain() const
{
    auto flag = [](bool on) { return on ? u'1' : u'0'; };
    const QString flags = QString(flag(neverAsk)) + flag(high) + flag(medium) + flag(low);
    if (!holdsPassword)
        return kWithoutPassword + flags;
    return flags + password;
}

} // namespace MasterRecord
