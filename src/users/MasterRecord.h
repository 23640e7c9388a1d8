#pragma once

#include <QString>

// A user's master-password record: "1"/"0" for never-ask, High, Medium and Low, then the
// password. It is stored enciphered with the record key, one character per code-page byte.
namespace MasterRecord {

QString toStored(const QString& plain, const QString& recordKey);
QString fromStored(const QString& stored, const QString& recordKey);

// The record's plain text taken apart: the four flags (a record may set none of the levels) and
// the password, at most 255 characters.
struct Fields
{
    bool neverAsk = false;
    bool high = false;
    bool medium = false;
    bool low = false;
    QString password;

    static Fields parse(const QString& plain);
    QString plain() const;
};

} // namespace MasterRecord
