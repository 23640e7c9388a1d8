#pragma once

#include <QString>

// A user's master-password record: "1"/"0" for never-ask, High, Medium and Low, then the
// password. It is stored enciphered with the record key, one character per code-page byte.
// Where the user's file is sealed the record holds no password: "S" and the four flags, no
// more. An older record always begins with "0" or "1", so the "S" tells the two apart.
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
    // Whether the record holds the password (the older form); false for "S" and the flags.
    bool holdsPassword = true;

    static Fields parse(const QString& plain);
    QString plain() const;
};

} // namespace MasterRecord
