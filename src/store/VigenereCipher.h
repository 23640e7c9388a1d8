#pragma once

#include "platform/Result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

#include <vector>

// The byte-wise Vigenère cipher of every enciphered file and record: byte i of the data is
// shifted by key byte i mod k, subtracting to encipher and adding to decipher. No header, no
// padding, no check: a wrong key is not noticed here. An empty key leaves the data as it is.

// The stream forms work from the device's current position to its end, in place; the position
// ends at the end of the device.
Result encipherStream(QByteArrayView key, QIODevice& stream);
Result decipherStream(QByteArrayView key, QIODevice& stream);

QByteArray encipherText(QByteArrayView key, QByteArrayView data);
QByteArray decipherText(QByteArrayView key, QByteArrayView data);

// The byte loop itself, over a buffer; the key starts again at its first byte.
void encipherBytes(QByteArrayView key, char* data, qsizetype size);
void decipherBytes(QByteArrayView key, char* data, qsizetype size);

// decipherBytes a piece at a time, for a reader that walks the data: each piece reaches the
// reader while it is still in the processor's cache. The data may be cut into parts that are
// walked side by side; each part is deciphered from its start on as far as it is asked for.
// Every byte is deciphered once, whatever order the pieces are asked for in.
class InPlaceDecipher
{
public:
    InPlaceDecipher(QByteArrayView key, char* data, qsizetype size);
    // Deciphers at least the bytes before `end` (all of them at most); returns how many of the
    // data's bytes from the first on are deciphered now.
    qsizetype upTo(qsizetype end);
    // Cuts the data into parts that begin at `starts` (ascending, inside the data).
    void splitAt(const std::vector<qsizetype>& starts);
    // Deciphers at least the bytes in [from, to) (others of their parts before them may be
    // deciphered too), some more ahead of `to` as a piece; returns readyAfter(from).
    qsizetype ensure(qsizetype from, qsizetype to);
    // Where the deciphered bytes that follow `at` end: `at` itself when it is not deciphered.
    qsizetype readyAfter(qsizetype at) const;

private:
    struct Part
    {
        qsizetype start;
        qsizetype end;
        qsizetype done; // [start, done) is deciphered
    };
    void decipher(qsizetype from, qsizetype to);

    std::vector<unsigned char> m_block;
    qsizetype m_keySize = 0;
    char* m_data;
    std::vector<Part> m_parts;
};
