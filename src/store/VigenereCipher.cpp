#include "store/VigenereCipher.h"

#include "platform/TorvaneError.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

enum class Direction { Subtract, Add };

// The key repeated to a block whose length is a multiple of its own, so that the inner loop
// runs over two plain buffers and key byte i mod k still meets data byte i.
std::vector<unsigned char> keyBlock(QByteArrayView key)
{
    const qsizetype keySize = key.size();
    const qsizetype repeats = std::max<qsizetype>(1, 4096 / keySize);
    std::vector<unsigned char> block(static_cast<size_t>(keySize * repeats));
    for (qsizetype r = 0; r < repeats; ++r)
        std::memcpy(block.data() + r * keySize, key.data(), static_cast<size_t>(keySize));
    return block;
}

// Shifts `size` bytes that begin where the key begins; `block` from keyBlock.
void shiftWithBlock(const std::vector<unsigned char>& block, unsigned char* bytes, qsizetype size,
                    Direction direction)
{
    // Sixteen bytes at a time; the lanes wrap modulo 256 each, as the byte loop does.
    using Lanes = unsigned char __attribute__((vector_size(16)));
    const qsizetype blockSize = static_cast<qsizetype>(block.size());
    for (qsizetype start = 0; start < size; start += blockSize) {
        const qsizetype length = std::min(blockSize, size - start);
        unsigned char* chunk = bytes + start;
        qsizetype i = 0;
        for (; i + 16 <= length; i += 16) {
            Lanes d, k;
            std::memcpy(&d, chunk + i, 16);
            std::memcpy(&k, block.data() + i, 16);
            d = direction == Direction::Subtract ? d - k : d + k;
            std::memcpy(chunk + i, &d, 16);
        }
        for (; i < length; ++i) {
            chunk[i] = static_cast<unsigned char>(direction == Direction::Subtract
                                                      ? chunk[i] - block[i]
                                                      : chunk[i] + block[i]);
        }
    }
}

void shiftBytes(QByteArrayView key, char* data, qsizetype size, Direction direction)
{
    if (key.isEmpty() || size == 0)
        return;
    shiftWithBlock(keyBlock(key), reinterpret_cast<unsigned char*>(data), size, direction);
}

void shiftStream(QByteArrayView key, QIODevice& stream, Direction direction)
{
    const qint64 start = stream.pos();
    if (stream.size() - start <= 0)
        return;
    QByteArray buffer = stream.read(stream.size() - start);
    shiftBytes(key, buffer.data(), buffer.size(), direction);
    if (!stream.seek(start) || stream.write(buffer) != buffer.size())
        throw TorvaneError(QStringLiteral("Stream write error: %1").arg(stream.errorString()));
}

QByteArray shiftText(QByteArrayView key, QByteArrayView data, Direction direction)
{
    QByteArray out(data.data(), data.size());
    shiftBytes(key, out.data(), out.size(), direction);
    return out;
}

} // namespace

void encipherBytes(QByteArrayView key, char* data, qsizetype size)
{
    shiftBytes(key, data, size, Direction::Subtract);
}

void decipherBytes(QByteArrayView key, char* data, qsizetype size)
{
    shiftBytes(key, data, size, Direction::Add);
}

InPlaceDecipher::InPlaceDecipher(QByteArrayView key, char* data, qsizetype size)
    : m_data(data), m_size(size)
{
    if (key.isEmpty())
        m_done = size;
    else
        m_block = keyBlock(key);
}

qsizetype InPlaceDecipher::upTo(qsizetype end)
{
    if (end <= m_done)
        return m_done;
    // Whole key blocks, so that each piece begins where the key begins; some 16 KiB of them.
    const qsizetype blockSize = static_cast<qsizetype>(m_block.size());
    const qsizetype piece = blockSize * std::max<qsizetype>(1, 16384 / blockSize);
    const qsizetype target = std::min(m_size, std::max(end, m_done + piece));
    const qsizetype length = std::min(m_size, (target + blockSize - 1) / blockSize * blockSize) - m_done;
    shiftWithBlock(m_block, reinterpret_cast<unsigned char*>(m_data) + m_done, length,
                   Direction::Add);
    m_done += length;
    return m_done;
}

void EncipherStream(QByteArrayView key, QIODevice& stream)
{
    shiftStream(key, stream, Direction::Subtract);
}

void DecipherStream(QByteArrayView key, QIODevice& stream)
{
    shiftStream(key, stream, Direction::Add);
}

QByteArray EncipherText(QByteArrayView key, QByteArrayView data)
{
    return shiftText(key, data, Direction::Subtract);
}

QByteArray DecipherText(QByteArrayView key, QByteArrayView data)
{
    return shiftText(key, data, Direction::Add);
}
