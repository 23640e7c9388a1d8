#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

class CredentialList;

// The byte layout of a credential list before it is enciphered: "LISTVIEW01", an option byte,
// then each row as a 16-bit cell count, a flag byte and the cells as 16-bit length + UTF-8.
// Lists without the signature are read in the older layout of 8-bit text cells ended by 0x00
// (more cells follow) or 0x01 (end of row).

inline constexpr QByteArrayView kListSignature = "LISTVIEW01";
// A cell's length is read back as a signed 16-bit number.
inline constexpr qsizetype kMaxCellBytes = 32767;

// Writes the whole list at the stream's position, leaving the position behind it. A cell whose
// UTF-8 form is longer than kMaxCellBytes cannot be read back, so it is refused with a
// TorvaneError before anything is written.
void SaveListToStream(const CredentialList& list, QIODevice& stream);
QByteArray listToBytes(const CredentialList& list);

// Replaces every row of the list with the rows read from the stream's position to its end.
// Malformed data never raises an error: it gives whatever rows the layout rules make of it.
void LoadListFromStream(CredentialList& list, QIODevice& stream);
void loadListFromBytes(CredentialList& list, QByteArrayView bytes);
