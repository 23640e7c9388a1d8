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

} // namespace MasterRecord
