#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

// A wrong result is a finding like a crash: say what and stop, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

// Takes the fuzzer's bytes from the front, one field at a time.
class FuzzInput
{
public:
    FuzzInput(const uint8_t* data, size_t size)
        : m_data(reinterpret_cast<const char*>(data)), m_size(static_cast<qsizetype>(size))
    {
    }
    bool atEnd() const { return m_pos >= m_size; }
    quint8 byte() { return atEnd() ? 0 : static_cast<quint8>(m_data[m_pos++]); }
    QByteArray bytes(qsizetype n)
    {
        n = std::min(n, m_size - m_pos);
        QByteArray out(m_data + m_pos, n);
        m_pos += n;
        return out;
    }
    QByteArray rest() { return bytes(m_size - m_pos); }
    // Text as UTF-16 code units, little-endian, any of them (lone surrogates too).
    QString utf16(qsizetype units)
    {
        QString out;
        for (qsizetype i = 0; i < units && m_size - m_pos >= 2; ++i, m_pos += 2)
            out += QChar(char16_t(quint8(m_data[m_pos]) | (quint8(m_data[m_pos + 1]) << 8)));
        return out;
    }

private:
    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
};
