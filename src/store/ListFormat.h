#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

class CredentialList;
struct CredentialEntry;

// The byte layout of a credential list before it is enciphered: "LISTVIEW01", an option byte,
// then each row as a 16-bit cell count, a flag byte and the cells as 16-bit length + UTF-8.
// Lists without the signature are read in the older layout of 8-bit text cells ended by 0x00
// (more cells follow) or 0x01 (end of row).

inline constexpr QByteArrayView kListSignature = "LISTVIEW01";
// A cell's length is read back as a signed 16-bit number.
inline constexpr qsizetype kMaxCellBytes = 32767;

// Writes the whole list at the stream's position, leaving the position behind it. A cell whose
// UTF-8 form is longer than kMaxCellBytes cannot be read back, so such a list is refused, with
// the entry named, before anything is written.
Result saveListToStream(const CredentialList& list, QIODevice& stream);
ResultOf<QByteArray> listToBytes(const CredentialList& list);

// Replaces every row of the list with the rows read from the stream's position to its end.
// Malformed data never raises an error: it gives whatever rows the layout rules make of it.
void loadListFromStream(CredentialList& list, QIODevice& stream);
// The same for the list that starts at `from` in `bytes`. The list may keep `bytes` to decode
// its rows later (CredentialList::replaceAllStored).
void loadListFromBytes(CredentialList& list, QByteArray bytes, qsizetype from = 0);

// Reads the list that starts at `from` in `bytes` as loadListFromBytes does when it is
// well-formed (listLayoutProblem, which it checks in the same pass) and returns an empty text;
// otherwise leaves the list untouched and returns what is wrong. With `strict` false it reads
// any bytes and always returns an empty text.
QString loadWellFormedList(CredentialList& list, QByteArray bytes, qsizetype from = 0,
                           bool strict = true);

// loadWellFormedList of bytes enciphered with `key` (VigenereCipher), deciphering them in place as
// the check gets to them, so that each piece is read while it is in the processor's cache. When
// they are a list, the list takes them and `bytes` is left empty; otherwise `bytes` holds them
// deciphered whole.
QString loadEncipheredList(CredentialList& list, QByteArray& bytes, QByteArrayView key);

// A cell's text from its UTF-8 bytes in the current layout.
QString cellTextOf(QByteArrayView utf8);
// For a row of the current layout whose cells lie whole in `layout` from `rowCells` on (its
// first cell's length field): the bytes of one cell, and the whole row decoded.
QByteArrayView storedCell(QByteArrayView layout, qsizetype rowCells, int cell);
QByteArrayView storedRowBytes(QByteArrayView layout, qsizetype rowCells);
void decodeStoredRow(QByteArrayView layout, qsizetype rowCells, CredentialEntry& entry);

// What is wrong with `bytes` as a list, or an empty text when they are a well-formed list in
// either layout. The reader above makes rows of anything; a user's file is checked with this
// first, so that bytes deciphered with another key, or damaged ones, are never taken for the
// user's list (and then saved back). The rules:
//
// With the signature "LISTVIEW01":
//  - the signature alone is an empty list; otherwise the option byte follows, bits 0 to 6 clear;
//  - then whole rows up to the very end of the data: a cell count from 0 to 32767; when it is at
//    least 1, the flag byte, bits 1 to 6 clear and bit 7 equal to the option byte's bit 7; then
//    that many cells, each a length from 0 to 32767 followed by that many bytes, all of them
//    inside the data.
// Without it, the older layout:
//  - the data is empty or ends with the row separator 0x01;
//  - no byte is a control character other than the separators 0x00 and 0x01 and tab, nor one
//    of the five bytes that the code page leaves unassigned (0x81 0x83 0x88 0x90 0x98): cell
//    text was text that someone typed;
//  - every row has seven cells, as every row of ours had (the check mark and the caption
//    `Pass` in the first): other rows come only from files the program did not write.
// The text of a cell is not checked as UTF-8: the reader replaces what does not decode.
QString listLayoutProblem(QByteArrayView bytes);
