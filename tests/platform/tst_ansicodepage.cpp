#include "platform/AnsiCodePage.h"

#include <QTest>

class TestAnsiCodePage : public QObject
{
    Q_OBJECT

private slots:
    void everyByteRoundTrips()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(static_cast<char>(b));
        const QString text = AnsiCodePage::toUnicode(all);
        QCOMPARE(text.size(), 256);
        QVERIFY(AnsiCodePage::canRepresent(text));
        QCOMPARE(AnsiCodePage::fromUnicode(text), all);
        // 256 distinct characters: no two bytes share one.
        QCOMPARE(QSet<QChar>(text.begin(), text.end()).size(), 256);
    }

    void knownCharacters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QStringLiteral("Mail=1") << QByteArray("Mail=1");
        QTest::newRow("polish lower") << QStringLiteral("ąćęłńóśźż")
                                      << QByteArray("\xB9\xE6\xEA\xB3\xF1\xF3\x9C\x9F\xBF");
        QTest::newRow("polish upper") << QStringLiteral("ĄĆĘŁŃÓŚŹŻ")
                                      << QByteArray("\xA5\xC6\xCA\xA3\xD1\xD3\x8C\x8F\xAF");
        QTest::newRow("euro and quotes") << QStringLiteral("€„”") << QByteArray("\x80\x84\x94");
        QTest::newRow("unassigned bytes")
            << QStringLiteral("\u0081\u0083\u0088\u0090\u0098") << QByteArray("\x81\x83\x88\x90\x98");
        QTest::newRow("nul kept") << QString(QChar(0)) + u'a' << QByteArray("\0a", 2);
    }
    void knownCharacters()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(AnsiCodePage::fromUnicode(text), bytes);
        QCOMPARE(AnsiCodePage::toUnicode(bytes), text);
        QVERIFY(AnsiCodePage::canRepresent(text));
    }

    void unrepresentableBecomesQuestionMark_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("cjk") << QStringLiteral("a中b") << QByteArray("a?b");
        QTest::newRow("not in 1250") << QStringLiteral("ñ") << QByteArray("?");
        QTest::newRow("outside BMP is one character") << QStringLiteral("x😀y") << QByteArray("x?y");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) << QByteArray("?");
        // C1 controls that the code page does not use for its own bytes.
        QTest::newRow("c1 control") << QString(QChar(0x0085)) << QByteArray("?");
    }
    void unrepresentableBecomesQuestionMark()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(AnsiCodePage::fromUnicode(text), bytes);
        QVERIFY(!AnsiCodePage::canRepresent(text));
    }
};

QTEST_GUILESS_MAIN(TestAnsiCodePage)
#include "tst_ansicodepage.moc"
