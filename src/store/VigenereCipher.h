#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

#include <vector>

// The byte-wise Vigenère cipher of every enciphered file and record: byte i of the data is
// shifted by key byte i mod k, subtracting to encipher and adding to decipher. No header, no
// padding, no check: a wrong key is not noticed here. An empty key leaves the data as it is.

// The stream forms work from the device's current position to its end, in place; the position
// ends at the end of the device.
void EncipherStream(QByteArrayView key, QIODevice& stream);
void DecipherStream(QByteArrayView key, QIODevice& stream);

QByteArray EncipherText(QByteArrayView key, QByteArrayView data);
QByteArray DecipherText(QByteArrayView key, QByteArrayView data);

// The byte loop itself, over a buffer; the key starts again at its first byte.
void encipherBytes(QByteArrayView key, char* data, qsizetype size);
void decipherBytes(QByteArrayView key, char* data, qsizetype size);

// decipherBytes a piece at a time, for a reader that walks the data from its start: each piece
// reaches the reader while it is still in the processor's cache.
class InPlaceDecipher
{
public:
    InPlaceDecipher(QByteArrayView key, char* data, qsizetype size);
    // Deciphers at least the bytes before `end` (all of them at most); returns how many of the
    // data's bytes are deciphered now.
    qsizetype upTo(qsizetype end);

private:
    std::vector<unsigned char> m_block;
    char* m_data;
    qsizetype m_size;
    qsizetype m_done = 0;
};
