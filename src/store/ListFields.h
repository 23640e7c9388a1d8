#pragma once

#include <QtEndian>

// The list layout's length and count fields, for the reader and the writer of store/ alone.
// A field is read back as a signed 16-bit number, little-endian.
inline int int16At(const unsigned char* bytes, qsizetype pos)
{
    // One load: walking the lengths of a list is a chain of these, each waiting for the last.
    return qFromLittleEndian<qint16>(bytes + pos);
}
