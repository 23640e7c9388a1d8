#include "link/LineCommand.h"
#include "link/LineReader.h"

#include <QTest>

// The decoded lines that feeding `segments` one after another gives.
static QStringList feedAll(LineReader& reader, const QList<QByteArray>& segments)
{
    QStringList got;
    for (const QByteArray& segment : segments) {
        for (const QByteArray& line : reader.feed(segment))
            got << LineReader::decodeLine(line);
    }
    return got;
}

class TestLineProtocol : public QObject
{
    Q_OBJECT

private slots:
    void reader_data()
    {
        QTest::addColumn<QList<QByteArray>>("segments");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("buffered");
        using L = QList<QByteArray>;
        QTest::newRow("one line") << L{"URL:a\r\n"} << QStringList{QStringLiteral("URL:a")} << 0;
        QTest::newRow("two lines, one segment") << L{"a\r\nb\r\nc"} << QStringList{QStringLiteral("a"), QStringLiteral("b")} << 1;
        QTest::newRow("split across segments") << L{"UR", "L:x\r", "\n"} << QStringList{QStringLiteral("URL:x")} << 0;
        QTest::newRow("CR CR LF") << L{"a\r\r\n"} << QStringList{QStringLiteral("a")} << 0;
        QTest::newRow("LF CR LF") << L{"a\n\r\n"} << QStringList{QStringLiteral("a")} << 0;
        QTest::newRow("lone LF ends nothing") << L{"a\nb"} << QStringList{} << 3;
        QTest::newRow("backspace") << L{"ab\bc\r\n"} << QStringList{QStringLiteral("ac")} << 0;
        QTest::newRow("backspace of an earlier byte") << L{"ab", "\b\bxy\r\n"} << QStringList{QStringLiteral("xy")} << 0;
        QTest::newRow("backspace in an empty buffer") << L{"\bq\r\n"} << QStringList{QStringLiteral("q")} << 0;
        QTest::newRow("tab first: eight blanks") << L{"\tx\r\n"} << QStringList{QStringLiteral("        x")} << 0;
        QTest::newRow("tab to the next multiple of 8") << L{"abc\tx\r\n"} << QStringList{QStringLiteral("abc     x")} << 0;
        QTest::newRow("tab at 8 gives eight") << L{"12345678\t|\r\n"} << QStringList{QStringLiteral("12345678        |")} << 0;
        QTest::newRow("code page") << L{"EName:\xA3\xF3\x64\x9F\r\n"} << QStringList{QStringLiteral("EName:Łódź")} << 0;
        QTest::newRow("a long line that comes whole") << L{QByteArray(500, 'x') + "\r\n"} << QStringList{QString(500, u'x')} << 0;
    }
    void reader()
    {
        QFETCH(QList<QByteArray>, segments);
        QFETCH(QStringList, lines);
        QFETCH(int, buffered);
        LineReader reader;
        const QStringList got = feedAll(reader, segments);
        QCOMPARE(got, lines);
        QCOMPARE(reader.buffered(), qsizetype(buffered));
    }

    void lineLimit()
    {
        LineReader reader;
        reader.feed(QByteArray(80, 'a'));
        QVERIFY(!reader.limitExceeded());
        reader.feed("b");
        QVERIFY(reader.limitExceeded());
    }

    void receiveLimit_data()
    {
        QTest::addColumn<QList<QByteArray>>("segments");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("exceeded");
        using L = QList<QByteArray>;
        const qsizetype limit = LineReader::ReceiveLimit;
        // Typed and erased at once: the buffer stays empty, the bytes still count.
        auto erased = [](qsizetype bytes) { return QByteArray("x\b").repeated(bytes / 2); };
        auto pieces = [](const QByteArray& bytes, qsizetype size) {
            L list;
            for (qsizetype at = 0; at < bytes.size(); at += size)
                list << bytes.mid(at, size);
            return list;
        };
        QTest::newRow("erased up to the limit") << L{erased(limit)} << QStringList{} << false;
        QTest::newRow("one byte more") << L{erased(limit) + "x"} << QStringList{} << true;
        QTest::newRow("one byte more, over many reads") << pieces(erased(limit) + "x", 1000) << QStringList{} << true;
        QTest::newRow("a tab counts as the one byte received")
            << L{QByteArray("\t\b\b\b\b\b\b\b\b").repeated(limit / 9) + QByteArray(limit % 9, '\b')} << QStringList{} << false;
        QTest::newRow("a line end starts the count again")
            << L{erased(limit - 4) + "a\r\n", erased(limit)} << QStringList{QStringLiteral("a")} << false;
        QTest::newRow("a line end taken back starts nothing")
            << L{erased(limit / 2) + "\r\n\b\b" + erased(limit / 2)} << QStringList{} << true;
        QTest::newRow("lines before the limit are kept, nothing after")
            << L{"URL:a\r\n" + erased(limit) + "x\r\nURL:b\r\n"} << QStringList{QStringLiteral("URL:a")} << true;
        QTest::newRow("the longest address line, whole")
            << L{"URL:" + QByteArray(5000, 'a') + "\r\n"} << QStringList{QStringLiteral("URL:") + QString(5000, u'a')} << false;
        QTest::newRow("a line of exactly the limit, whole")
            << L{QByteArray(limit - 2, 'a') + "\r\n"} << QStringList{QString(limit - 2, u'a')} << false;
        QTest::newRow("a line longer than the limit, whole")
            << L{QByteArray(limit - 1, 'a') + "\r\n"} << QStringList{} << true;
    }
    void receiveLimit()
    {
        QFETCH(QList<QByteArray>, segments);
        QFETCH(QStringList, lines);
        QFETCH(bool, exceeded);
        LineReader reader;
        const QStringList got = feedAll(reader, segments);
        QCOMPARE(got, lines);
        QCOMPARE(reader.limitExceeded(), exceeded);
    }

    void commands_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("url") << QStringLiteral("URL:https://a.pl/ x") << int(LineCommand::Url) << QStringLiteral("https://a.pl/ x");
        QTest::newRow("url, nothing after") << QStringLiteral("URL:") << int(LineCommand::Url) << QString();
        QTest::newRow("lower case") << QStringLiteral("url:https://a.pl/") << int(LineCommand::None) << QString();
        QTest::newRow("blank first") << QStringLiteral(" URL:https://a.pl/") << int(LineCommand::None) << QString();
        QTest::newRow("datafilled") << QStringLiteral("DATAFILLED and more") << int(LineCommand::DataFilled) << QString();
        QTest::newRow("name, blanks kept") << QStringLiteral("EName: Bank ") << int(LineCommand::EName) << QStringLiteral(" Bank ");
        QTest::newRow("www") << QStringLiteral("EWWW:x") << int(LineCommand::EWWW) << QStringLiteral("x");
        QTest::newRow("login") << QStringLiteral("ELogin:user=a") << int(LineCommand::ELogin) << QStringLiteral("user=a");
        QTest::newRow("pass") << QStringLiteral("EPass:p=1") << int(LineCommand::EPass) << QStringLiteral("p=1");
        QTest::newRow("e1") << QStringLiteral("E1:") << int(LineCommand::E1) << QString();
        QTest::newRow("e2") << QStringLiteral("E2:z=9") << int(LineCommand::E2) << QStringLiteral("z=9");
        QTest::newRow("empty") << QString() << int(LineCommand::None) << QString();
        QTest::newRow("url cut at 5000") << QStringLiteral("URL:") + QString(6000, u'u') << int(LineCommand::Url) << QString(5000, u'u');
        QTest::newRow("capture cut at 1000") << QStringLiteral("E1:") + QString(1200, u'c') << int(LineCommand::E1) << QString(1000, u'c');
        QTest::newRow("site") << QStringLiteral("SITE:https://a.pl/x?y") << int(LineCommand::Site) << QStringLiteral("https://a.pl/x?y");
        QTest::newRow("site cut at 5000") << QStringLiteral("SITE:") + QString(6000, u's') << int(LineCommand::Site) << QString(5000, u's');
        QTest::newRow("site, lower case") << QStringLiteral("Site:https://a.pl/") << int(LineCommand::None) << QString();
        QTest::newRow("pick") << QStringLiteral("PICK:ab https://a.pl/") << int(LineCommand::Pick) << QStringLiteral("ab https://a.pl/");
        QTest::newRow("pick cut behind an id and 5000")
            << QStringLiteral("PICK:") + QString(32, u'a') + u' ' + QString(6000, u'p') << int(LineCommand::Pick)
            << QString(32, u'a') + u' ' + QString(5000, u'p');
        QTest::newRow("change: name") << QStringLiteral("CName:Bank") << int(LineCommand::CName) << QStringLiteral("Bank");
        QTest::newRow("change: address") << QStringLiteral("CWWW:x") << int(LineCommand::CWWW) << QStringLiteral("x");
        QTest::newRow("change: login") << QStringLiteral("CLogin:") << int(LineCommand::CLogin) << QString();
        QTest::newRow("change: current") << QStringLiteral("COld: a b ") << int(LineCommand::COld) << QStringLiteral(" a b ");
        QTest::newRow("change: new, cut at 1000") << QStringLiteral("CNew:") + QString(1200, u'n') << int(LineCommand::CNew)
                                                  << QString(1000, u'n');
    }
    void commands()
    {
        QFETCH(QString, line);
        QFETCH(int, kind);
        QFETCH(QString, text);
        const LineCommand command = LineCommand::parse(line);
        QCOMPARE(int(command.kind), kind);
        QCOMPARE(command.text, text);
    }

    void httpRequestLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("http");
        QTest::newRow("GET") << QStringLiteral("GET / HTTP/1.1") << true;
        QTest::newRow("POST") << QStringLiteral("POST /form HTTP/1.1") << true;
        QTest::newRow("OPTIONS *") << QStringLiteral("OPTIONS * HTTP/1.1") << true;
        QTest::newRow("PUT") << QStringLiteral("PUT /x?EName:y HTTP/1.0") << true;
        QTest::newRow("HEAD") << QStringLiteral("HEAD / HTTP/2") << true;
        QTest::newRow("odd method") << QStringLiteral("PROPFIND /dav HTTP/1.1") << true;
        QTest::newRow("url line with HTTP in it") << QStringLiteral("URL:http://a.pl/ HTTP/1.1") << false;
        QTest::newRow("capture line") << QStringLiteral("EName:GET / HTTP/1.1") << false;
        QTest::newRow("no protocol") << QStringLiteral("GET /") << false;
        QTest::newRow("datafilled") << QStringLiteral("DATAFILLED") << false;
    }
    void httpRequestLines()
    {
        QFETCH(QString, line);
        QFETCH(bool, http);
        QCOMPARE(isHttpRequestLine(line), http);
    }
};

QTEST_GUILESS_MAIN(TestLineProtocol)
#include "tst_lineprotocol.moc"
