#include "store/VigenereCipher.h"

#include "platform/Processor.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

enum class Direction { Subtract, Add };

// How many bytes a run of the inner loop covers at least, and the width of its widest lanes.
constexpr qsizetype kRunBytes = 4096;
constexpr qsizetype kWidestLanes = 32;

// The key repeated to a block of whole keys, so that the inner loop runs over two plain buffers
// and key byte i mod k still meets data byte i. From any byte of the first key on, the block
// holds kRunBytes more.
std::vector<unsigned char> keyBlock(QByteArrayView key)
{
    const qsizetype keySize = key.size();
    const qsizetype repeats = (kRunBytes + keySize - 1) / keySize + 1;
    std::vector<unsigned char> block(static_cast<size_t>(keySize * repeats));
    for (qsizetype r = 0; r < repeats; ++r)
        std::memcpy(block.data() + r * keySize, key.data(), static_cast<size_t>(keySize));
    return block;
}

// Shifts `size` bytes by the key bytes at `key`, lane by lane.
template <Direction direction>
void shiftRun(const unsigned char* key, unsigned char* bytes, qsizetype size)
{
    // Sixteen bytes at a time; the lanes wrap modulo 256 each, as the byte loop does.
    using Lanes = unsigned char __attribute__((vector_size(16)));
    auto shift = [](Lanes d, Lanes k) { return direction == Direction::Subtract ? d - k : d + k; };
    qsizetype i = 0;
    for (; i + 16 <= size; i += 16) {
        Lanes d, k;
        std::memcpy(&d, bytes + i, 16);
        std::memcpy(&k, key + i, 16);
        d = shift(d, k);
        std::memcpy(bytes + i, &d, 16);
    }
    for (; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(direction == Direction::Subtract ? bytes[i] - key[i]
                                                                               : bytes[i] + key[i]);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same thirty-two bytes at a time, on processors that have AVX2 (nearly all of today's):
// deciphering was a fifth of the time of a load.
template <Direction direction>
__attribute__((target("avx2"))) void shiftRunWide(const unsigned char* key, unsigned char* bytes,
                                                  qsizetype size)
{
    using Lanes = unsigned char __attribute__((vector_size(32)));
    qsizetype i = 0;
    for (; i + 32 <= size; i += 32) {
        Lanes d, k;
        std::memcpy(&d, bytes + i, 32);
        std::memcpy(&k, key + i, 32);
        d = direction == Direction::Subtract ? d - k : d + k;
        std::memcpy(bytes + i, &d, 32);
    }
    shiftRun<direction>(key + i, bytes + i, size - i);
}

#endif

void shiftRun(const unsigned char* key, unsigned char* bytes, qsizetype size, Direction direction)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (processorHasAvx2()) {
        if (direction == Direction::Subtract)
            shiftRunWide<Direction::Subtract>(key, bytes, size);
        else
            shiftRunWide<Direction::Add>(key, bytes, size);
        return;
    }
#endif
    if (direction == Direction::Subtract)
        shiftRun<Direction::Subtract>(key, bytes, size);
    else
        shiftRun<Direction::Add>(key, bytes, size);
}

// Shifts `size` bytes that meet the key at its byte `phase` (less than the key's length);
// `block` from keyBlock.
void shiftWithBlock(const std::vector<unsigned char>& block, qsizetype keySize, qsizetype phase,
                    unsigned char* bytes, qsizetype size, Direction direction)
{
    const qsizetype blockSize = static_cast<qsizetype>(block.size());
    for (qsizetype start = 0; start < size;) {
        // The block from `phase` on holds at least kRunBytes. A run that is not the last one
        // covers whole lanes, so that only the very end of the bytes goes through the narrow
        // loops.
        qsizetype length = std::min(blockSize - phase, size - start);
        if (length < size - start)
            length -= length % kWidestLanes;
        shiftRun(block.data() + phase, bytes + start, length, direction);
        start += length;
        phase = (phase + length) % keySize;
    }
}

void shiftBytes(QByteArrayView key, char* data, qsizetype size, Direction direction)
{
    if (key.isEmpty() || size == 0)
        return;
    shiftWithBlock(keyBlock(key), key.size(), 0, reinterpret_cast<unsigned char*>(data), size,
                   direction);
}

Result shiftStream(QByteArrayView key, QIODevice& stream, Direction direction)
{
    const qint64 start = stream.pos();
    if (stream.size() - start <= 0)
        return {};
    QByteArray buffer = stream.read(stream.size() - start);
    shiftBytes(key, buffer.data(), buffer.size(), direction);
    if (!stream.seek(start) || stream.write(buffer) != buffer.size())
        return Result::failure(QStringLiteral("Stream write error: %1").arg(stream.errorString()));
    return {};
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
    : m_keySize(key.size()), m_data(data)
{
    // Without a key there is nothing to do: every byte is as good as deciphered.
    m_parts.push_back({0, size, key.isEmpty() ? size : 0});
    if (!key.isEmpty())
        m_block = keyBlock(key);
}

void InPlaceDecipher::decipher(qsizetype from, qsizetype to)
{
    if (to > from)
        shiftWithBlock(m_block, m_keySize, from % m_keySize,
                       reinterpret_cast<unsigned char*>(m_data) + from, to - from, Direction::Add);
}

qsizetype InPlaceDecipher::upTo(qsizetype end)
{
    ensure(0, end);
    return readyAfter(0);
}

void InPlaceDecipher::splitAt(const std::vector<qsizetype>& starts)
{
    for (const qsizetype at : starts) {
        auto part = std::find_if(m_parts.begin(), m_parts.end(),
                                 [at](const Part& p) { return at > p.start && at < p.end; });
        if (part == m_parts.end())
            continue;
        // What is deciphered of the part stays so in whichever half it falls.
        const Part second{at, part->end, std::max(at, part->done)};
        part->end = at;
        part->done = std::min(part->done, at);
        m_parts.insert(part + 1, second);
    }
}

qsizetype InPlaceDecipher::ensure(qsizetype from, qsizetype to)
{
    // Some 4 KiB at a time: small enough to stay in the first-level cache while it is read.
    constexpr qsizetype kPiece = 4096;
    for (Part& part : m_parts) {
        if (part.end <= from || part.start >= to || part.done >= std::min(to, part.end))
            continue;
        // Whole lanes up to the part's end, so that the narrow loops run once a part.
        qsizetype length = std::max(to, part.done + kPiece) - part.done;
        length += (kWidestLanes - length % kWidestLanes) % kWidestLanes;
        const qsizetype target = std::min(part.end, part.done + length);
        decipher(part.done, target);
        part.done = target;
    }
    return readyAfter(from);
}

qsizetype InPlaceDecipher::readyAfter(qsizetype at) const
{
    qsizetype end = at;
    for (const Part& part : m_parts) {
        if (part.end <= end)
            continue;
        if (part.start > end || part.done <= end)
            break;
        end = part.done;
        if (part.done < part.end)
            break;
    }
    return end;
}

Result encipherStream(QByteArrayView key, QIODevice& stream)
{
    return shiftStream(key, stream, Direction::Subtract);
}

Result decipherStream(QByteArrayView key, QIODevice& stream)
{
    return shiftStream(key, stream, Direction::Add);
}

QByteArray encipherText(QByteArrayView key, QByteArrayView data)
{
    return shiftText(key, data, Direction::Subtract);
}

QByteArray decipherText(QByteArrayView key, QByteArrayView data)
{
    return shiftText(key, data, Direction::Add);
}
