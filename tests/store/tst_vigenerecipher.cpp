#include "store/VigenereCipher.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QTest>

namespace {

// The byte loop as written down: one key byte after the other, over again.
QByteArray referenceShift(const QByteArray& key, QByteArray data, int sign)
{
    if (key.isEmpty())
        return data;
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(static_cast<unsigned char>(data[i]) +
                                    sign * static_cast<unsigned char>(key[i % key.size()]));
    return data;
}

QByteArray randomBytes(QRandomGenerator& rng, qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (auto& b : out)
        b = static_cast<char>(rng.bounded(256));
    return out;
}

} // namespace

class TestVigenereCipher : public QObject
{
    Q_OBJECT

private slots:
    void knownBytes()
    {
        const QByteArray key("\x01\x02\x03", 3);
        // Four data bytes: the fourth uses the first key byte again.
        QCOMPARE(encipherText(key, QByteArray("\x10\x10\x10\x10", 4)), QByteArray("\x0F\x0E\x0D\x0F", 4));
        QCOMPARE(decipherText(key, QByteArray("\x0F\x0E\x0D\x0F", 4)), QByteArray("\x10\x10\x10\x10", 4));
        // Wrap-around: 0x00 minus k is 256 - k, and back.
        QCOMPARE(encipherText(QByteArray("\x05"), QByteArray(1, '\0')), QByteArray("\xFB"));
        QCOMPARE(decipherText(QByteArray("\x05"), QByteArray("\xFB")), QByteArray(1, '\0'));
        // A byte equal to its key byte gives 0x00, and the text goes on behind it.
        QCOMPARE(encipherText(QByteArray("uv"), QByteArray("ua")), QByteArray("\0\xEB", 2));
        QCOMPARE(decipherText(QByteArray("uv"), QByteArray("\0\xEB", 2)), QByteArray("ua"));
    }

    void emptyKeyOrDataChangesNothing()
    {
        QCOMPARE(encipherText({}, QByteArray("abc")), QByteArray("abc"));
        QCOMPARE(decipherText({}, QByteArray("abc")), QByteArray("abc"));
        QCOMPARE(encipherText(QByteArray("k"), {}), QByteArray());
    }

    void matchesTheByteLoop()
    {
        // Key lengths that do and do not divide the internal block, data shorter and longer.
        QRandomGenerator rng(99);
        for (const int keySize : {1, 2, 3, 7, 16, 255, 4095, 4096, 4097, 9000}) {
            const QByteArray key = randomBytes(rng, keySize);
            for (const int dataSize : {0, 1, keySize - 1, keySize, keySize + 1, 3 * keySize + 5, 20000}) {
                if (dataSize < 0)
                    continue;
                const QByteArray data = randomBytes(rng, dataSize);
                const QByteArray enciphered = encipherText(key, data);
                QCOMPARE(enciphered, referenceShift(key, data, -1));
                QCOMPARE(decipherText(key, enciphered), data);
                QCOMPARE(decipherText(key, data), referenceShift(key, data, +1));
            }
        }
    }

    void streamWorksFromItsPosition()
    {
        QByteArray data("HEAD!abcdef");
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadWrite);
        buffer.seek(5);
        QVERIFY(encipherStream(QByteArray("\x01\x02"), buffer).ok());
        QCOMPARE(buffer.pos(), data.size());
        QCOMPARE(data, QByteArray("HEAD!``bbdd"));

        buffer.seek(5);
        QVERIFY(decipherStream(QByteArray("\x01\x02"), buffer).ok());
        QCOMPARE(data, QByteArray("HEAD!abcdef"));

        // At its end the stream is left alone.
        QVERIFY(buffer.seek(data.size()));
        QVERIFY(encipherStream(QByteArray("\x01"), buffer).ok());
        QCOMPARE(data, QByteArray("HEAD!abcdef"));
        QCOMPARE(buffer.pos(), data.size());
    }
};

QTEST_GUILESS_MAIN(TestVigenereCipher)
#include "tst_vigenerecipher.moc"
