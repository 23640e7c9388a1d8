#pragma once

#include <QString>

// A user's master-password record: "1"/"0" for never-ask, High, Medium and Low, then the
// password. It is stored enciphered with the record key, one character per code-page byte.
namespace MasterRecord {

QString toStored(const QString& plain, const QString& recordKey);
QString fromStored(const QString& stored, const QString& recordKey);

} // namespace MasterRecord
