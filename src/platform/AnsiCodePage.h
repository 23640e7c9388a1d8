#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The 8-bit code page of keys, master-password records, the line protocol and the CSV export
// (when it holds the list): Windows-1250 (Central European). Every byte value maps to one
// character and back; the five bytes the code page leaves unassigned stand for the C1 controls
// of the same number, so any byte string survives a trip through Unicode.
namespace AnsiCodePage {

// Characters the code page cannot hold become one "?" each (a surrogate pair counts as one).
QByteArray fromUnicode(QStringView text);
QString toUnicode(QByteArrayView bytes);

// True when fromUnicode() would keep every character of the text.
bool canRepresent(QStringView text);

} // namespace AnsiCodePage
