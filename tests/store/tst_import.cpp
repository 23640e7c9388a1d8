// Importing the exports of browsers, other password managers and Torvane itself: what each file
// gives against a list that already holds one login, and the import applied.
#include "store/CredentialList.h"
#include "store/ImportPlan.h"
#include "store/ImportReader.h"
#include "store/ListCommands.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray bytes(const char* text)
{
    return QByteArray(text);
}

// The cells, and the code key behind them when there is one.
QString cellsOf(const CredentialEntry& entry)
{
    const QString cells = QStringList(entry.cells.begin(), entry.cells.end()).join(u'|');
    return entry.codeKey.isEmpty() ? cells : cells + u'|' + entry.codeKey;
}

// A login as an import makes it: name, address, and the two role cells.
QString login(const char* name, const char* url, const char* user, const char* password)
{
    return QStringLiteral("P|%1|%2|@username=%3|@password=%4||")
        .arg(QString::fromUtf8(name), QString::fromUtf8(url), QString::fromUtf8(user), QString::fromUtf8(password));
}

QString problemText(const ImportRowProblem& p)
{
    using Kind = ImportRowProblem::Kind;
    switch (p.kind) {
    case Kind::FieldCount:
        return QStringLiteral("%1 fields %2/%3").arg(p.number).arg(p.count).arg(p.expected);
    case Kind::TextAfterQuote:
        return QStringLiteral("%1 text after quote").arg(p.number);
    case Kind::NotALogin:
        return QStringLiteral("%1 not a login").arg(p.number);
    case Kind::NoPassword:
        return QStringLiteral("%1 no password").arg(p.number);
    case Kind::NoNameOrAddress:
        return QStringLiteral("%1 no name or address").arg(p.number);
    case Kind::TooLong:
        return QStringLiteral("%1 too long").arg(p.number);
    case Kind::Repeats:
        return QStringLiteral("%1 repeats %2").arg(p.number).arg(p.other);
    }
    return {};
}

QString refusalText(const std::optional<ImportFileProblem>& p)
{
    if (!p)
        return {};
    using Kind = ImportFileProblem::Kind;
    switch (p->kind) {
    case Kind::CannotRead:
        return QStringLiteral("cannot read");
    case Kind::TooLarge:
        return QStringLiteral("too large");
    case Kind::UnknownFormat:
        return QStringLiteral("unknown");
    case Kind::Encrypted:
        return QStringLiteral("encrypted");
    case Kind::NotUtf8:
        return QStringLiteral("not UTF-8 at line %1").arg(p->where);
    case Kind::QuoteNotClosed:
        return QStringLiteral("quote not closed from line %1").arg(p->where);
    case Kind::BadJson:
        return QStringLiteral("bad JSON");
    }
    return {};
}

// The list the files are imported into: one login, for the duplicates.
void fillList(CredentialList& list)
{
    list.addEntry(QStringLiteral("Poczta"), QStringLiteral("https://poczta.pl/login"), QStringLiteral("user=anna"),
                  QStringLiteral("pass=stare"), {}, {});
    list.addEntry(QStringLiteral("Bank"), QStringLiteral("https://bank.pl/"), QStringLiteral("id=7"),
                  QStringLiteral("pin=1"), {}, {});
}

const char* const kChromiumHeader = "name,url,username,password,note\n";

// The reading's rows by the file's line (or item): "number:cells".
QStringList numberedRows(const ImportReading& reading)
{
    QStringList rows;
    for (const ImportedRow& row : reading.rows)
        rows << QString::number(row.number) + u':' + cellsOf(row.entry);
    return rows;
}

// How the logins became entries, and what the entries do not hold.
QString carriedOf(const ImportReading& r)
{
    const ImportLeftBehind& l = r.leftBehind;
    QStringList badKeys;
    for (const ImportCodeKeyProblem& p : r.codeKeyProblems)
        badKeys << QStringLiteral("%1:%2").arg(p.number).arg(int(p.problem));
    return QStringLiteral("several %1/%2, app only %3; notes %4, fields %5, codes %6, realms %7, reprompt %8, "
                          "passkeys %9, app addresses %10")
        .arg(r.severalAddresses)
        .arg(r.severalAddressEntries)
        .arg(r.appOnly)
        .arg(l.notes)
        .arg(l.customFields)
        .arg(QString::number(r.withCodes) + (badKeys.isEmpty() ? QString() : u" bad " + badKeys.join(u' ')))
        .arg(l.httpRealms)
        .arg(l.reprompts)
        .arg(l.passkeys)
        .arg(l.appAddresses);
}

QString numbered(int number, const QString& cells)
{
    return QString::number(number) + u':' + cells;
}

CredentialEntry entryOf(const QStringList& cells)
{
    CredentialEntry e;
    std::copy(cells.begin(), cells.end(), e.cells.begin());
    return e;
}

} // namespace

class TestImport : public QObject
{
    Q_OBJECT

private slots:
    // Each export with two-factor keys, as URIs or bare secrets: the key each entry carries
    // gives, at several times, the codes Debian's pyotp gives for the key as the file has it.
    // The rows' numbers say which login's key; one that does not read is named, its login kept.
    void codeKeysGiveTheCodesOfTheFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("keys"); // pyotp's URI of each entry's key, "" for none
        QTest::addColumn<QStringList>("badKeys");
        QTest::newRow("KeePassXC CSV")
            << bytes("\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\","
                     "\"Last Modified\",\"Created\"\n"
                     "\"Root\",\"Forum\",\"nick\",\"h1\",\"https://forum.pl\",\"\","
                     "\"otpauth://totp/Forum:nick?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ&issuer=Forum&algorithm=SHA256"
                     "&digits=8&period=60\",\"0\",\"\",\"\"\n"
                     "\"Root\",\"Wiki\",\"dev\",\"w1\",\"https://wiki.pl\",\"\",\"\",\"0\",\"\",\"\"\n"
                     "\"Root\",\"Kod\",\"dev\",\"w2\",\"https://kod.pl\",\"\","
                     "\"otpauth://totp/Kod?secret=JBSWY3DP&digits=9\",\"0\",\"\",\"\"\n")
            << QStringList{QStringLiteral("otpauth://totp/Forum:nick?secret=GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ"
                                          "&issuer=Forum&algorithm=SHA256&digits=8&period=60"),
                           QString(), QString()}
            << QStringList{QStringLiteral("4:%1").arg(int(CodeKeyProblem::DigitsOutOfRange))};
        QTest::newRow("Bitwarden CSV: a bare secret in groups, in small letters")
            << bytes("folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
                     ",,login,Git,,,0,https://git.pl/,dev,abc,jbsw y3dp ehpk 3pxp\n"
                     ",,login,Bank,,,0,https://bank.pl/,ja,b,otpauth://hotp/Bank?secret=JBSWY3DP&counter=1\n"
                     ",,login,Mail,,,0,https://mail.pl/,m,c,otpauth://totp/Mail?secret=MFRGGZDFMZTWQ2LK&algorithm=SHA512\n")
            << QStringList{QStringLiteral("otpauth://totp/x?secret=JBSWY3DPEHPK3PXP"), QString(),
                           QStringLiteral("otpauth://totp/Mail?secret=MFRGGZDFMZTWQ2LK&algorithm=SHA512")}
            << QStringList{QStringLiteral("3:%1").arg(int(CodeKeyProblem::NotTotpUri))};
        QTest::newRow("Bitwarden JSON")
            << bytes("{\"encrypted\":false,\"items\":[\n"
                     "{\"type\":1,\"name\":\"Sklep\",\"login\":{\"username\":\"k\",\"password\":\"k1\","
                     "\"totp\":\"otpauth://totp/Sklep:k?secret=KRUGS4ZANFZSAYJAONSWG4TFOQ&period=45\","
                     "\"uris\":[{\"uri\":\"https://sklep.pl/\"}]}},\n"
                     "{\"type\":1,\"name\":\"Bank\",\"login\":{\"username\":\"7\",\"password\":\"2\","
                     "\"totp\":\"GEZDGNBVGY3TQOJQ\",\"uris\":[{\"uri\":\"https://bank.pl/\"}]}},\n"
                     "{\"type\":1,\"name\":\"Poczta\",\"login\":{\"username\":\"p\",\"password\":\"3\","
                     "\"totp\":\"otpauth://totp/P?secret=JBSWY3DP&period=0\",\"uris\":[{\"uri\":\"https://p.pl/\"}]}}\n"
                     "]}")
            << QStringList{QStringLiteral("otpauth://totp/Sklep:k?secret=KRUGS4ZANFZSAYJAONSWG4TFOQ&period=45"),
                           QStringLiteral("otpauth://totp/x?secret=GEZDGNBVGY3TQOJQ"), QString()}
            << QStringList{QStringLiteral("3:%1").arg(int(CodeKeyProblem::PeriodOutOfRange))};
    }
    void codeKeysGiveTheCodesOfTheFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, badKeys);
        const ImportReading reading = readImportBytes(file);
        QVERIFY(!reading.refused);
        QCOMPARE(int(reading.rows.size()), keys.size());
        QStringList gotBad;
        for (const ImportCodeKeyProblem& p : reading.codeKeyProblems)
            gotBad << QStringLiteral("%1:%2").arg(p.number).arg(int(p.problem));
        QCOMPARE(gotBad, badKeys);
        QCOMPARE(reading.withCodes, int(keys.size() - keys.count(QString())));

        const qint64 times[] = {59, 1111111109, 1234567890, 2000000000, 20000000000};
        QByteArray lines;
        QStringList ours;
        for (size_t i = 0; i < reading.rows.size(); ++i) {
            const QString& stored = reading.rows[i].entry.codeKey;
            QCOMPARE(stored.isEmpty(), keys[qsizetype(i)].isEmpty());
            if (stored.isEmpty())
                continue;
            const auto key = readOneTimeCodeKey(stored);
            QVERIFY(std::holds_alternative<OneTimeCodeKey>(key));
            for (qint64 time : times) {
                ours << oneTimeCodeAt(std::get<OneTimeCodeKey>(key), time).value_or(QString());
                lines += keys[qsizetype(i)].toUtf8() + ' ' + QByteArray::number(time) + '\n';
            }
        }
        QProcess python;
        python.start(QStringLiteral(PYTHON3), {QStringLiteral(PYOTP_CODES)});
        QVERIFY(python.waitForStarted());
        python.write(lines);
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(60000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        QCOMPARE(QString::fromLatin1(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts), ours);
    }

    // Torvane's own CSV carries a key as an eighth field, and reads its rows of seven as ever.
    void ownCsvCarriesCodeKeys()
    {
        CredentialList list;
        fillList(list);
        list.setCodeKey(1, QStringLiteral("otpauth://totp/Bank?secret=JBSWY3DPEHPK3PXP&digits=7"));
        const QByteArray csv = csvBytes(list, u';');
        QVERIFY(csv.contains("\"P\";\"Poczta\";\"https://poczta.pl/login\";\"user=anna\";\"pass=stare\";\"\";\"\"\r\n"));
        QVERIFY(csv.contains(";\"@totp=otpauth://totp/Bank?secret=JBSWY3DPEHPK3PXP&digits=7\"\r\n"));
        const ImportReading reading = readImportBytes(csv);
        QCOMPARE(int(reading.format), int(ImportFormat::TorvaneCsv));
        QCOMPARE(int(reading.rows.size()), 2);
        QCOMPARE(reading.rows[0].entry, list.entry(0));
        QCOMPARE(reading.rows[1].entry, list.entry(1));
        QCOMPARE(reading.withCodes, 1);
    }

    void readAndPlan_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("format");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("problems");
        QTest::addColumn<int>("alreadyThere");
        QTest::addColumn<QStringList>("updates"); // "row:new Password cell"

        const int none = int(ImportFormat::None);
        QTest::newRow("Chromium: quotes, commas, the host for a missing name")
            << bytes("name,url,username,password,note\n"
                     "Poczta2,https://poczta.pl/,ewa,\"ta,jne\",\n"
                     ",https://sklep.pl/konto,jan,\"p\"\"q\",a note\n")
            << int(ImportFormat::ChromiumCsv) << QString()
            << QStringList{login("Poczta2", "https://poczta.pl/", "ewa", "ta,jne"),
                           login("sklep.pl", "https://sklep.pl/konto", "jan", "p\"q")}
            << QStringList() << 0 << QStringList();
        QTest::newRow("Chromium without the note column")
            << bytes("name,url,username,password\nA,https://a.pl/,u,p\n") << int(ImportFormat::ChromiumCsv)
            << QString() << QStringList{login("A", "https://a.pl/", "u", "p")} << QStringList() << 0
            << QStringList();
        QTest::newRow("line breaks inside fields, CRLF: later lines keep their numbers")
            << bytes("name,url,username,password,note\r\n"
                     "\"Sklep\",\"https://sklep.pl/\",\"a\"\"b\",\"x\r\ny\",\"long\r\nnote\"\r\n"
                     "Next,https://n.pl/,u,p,\r\n"
                     "short,row\r\n")
            << int(ImportFormat::ChromiumCsv) << QString()
            << QStringList{login("Sklep", "https://sklep.pl/", "a\"b", "x\r\ny"), login("Next", "https://n.pl/", "u", "p")}
            << QStringList{QStringLiteral("6 fields 2/5")} << 0 << QStringList();
        QTest::newRow("blank, short and long lines; a repeated row; text after a quote")
            << bytes("name,url,username,password,note\n"
                     "\n"
                     "A,https://a.pl/,u,p,\n"
                     "   \n"
                     "B,https://b.pl/\n"
                     "A,https://a.pl/,u,p,\n"
                     "C,https://c.pl/,u,p,n,extra\n"
                     "\"D\"x,https://d.pl/,u,p,\n"
                     "E,https://e.pl/,u,p,\n"
                     "\n\n")
            << int(ImportFormat::ChromiumCsv) << QString()
            << QStringList{login("A", "https://a.pl/", "u", "p"), login("E", "https://e.pl/", "u", "p")}
            << QStringList{QStringLiteral("5 fields 2/5"), QStringLiteral("6 repeats 3"), QStringLiteral("7 fields 6/5"),
                           QStringLiteral("8 text after quote")}
            << 0 << QStringList();
        QTest::newRow("Firefox with a byte-order mark, UTF-8, no name")
            << bytes("\xEF\xBB\xBF\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\","
                     "\"timeCreated\",\"timeLastUsed\",\"timePasswordChanged\"\n"
                     "\"https://konto.pl\",\"\xC5\x82ucja\",\"sekret\",,\"https://konto.pl\",\"{a}\",\"1\",\"2\",\"3\"\n")
            << int(ImportFormat::FirefoxCsv) << QString()
            << QStringList{login("konto.pl", "https://konto.pl", "łucja", "sekret")} << QStringList() << 0
            << QStringList();
        QTest::newRow("Firefox: the list's login with the same password")
            << bytes("\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\","
                     "\"timeLastUsed\",\"timePasswordChanged\"\r\n"
                     "\"https://poczta.pl/login?next=1\",\"anna\",\"stare\",,\"\",\"{b}\",\"1\",\"2\",\"3\"\r\n")
            << int(ImportFormat::FirefoxCsv) << QString() << QStringList() << QStringList() << 1 << QStringList();
        QTest::newRow("KeePassXC: an address without scheme, no name or address, no password")
            << bytes("\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\","
                     "\"Created\"\n"
                     "\"Root\",\"Forum\",\"nick\",\"h@slo=1\",\"forum.pl\",\"n\",\"\",\"0\",\"2024\",\"2023\"\n"
                     "\"Root\",\"\",\"\",\"pin\",\"\",\"\",\"\",\"0\",\"\",\"\"\n"
                     "\"Root\",\"Bez hasła\",\"x\",\"\",\"https://x.pl\",\"\",\"\",\"0\",\"\",\"\"\n"
                     "\"Root\",\"\",\"y\",\"z\",\"serwer.pl\",\"\",\"\",\"0\",\"\",\"\"\n")
            << int(ImportFormat::KeePassXcCsv) << QString()
            << QStringList{login("Forum", "forum.pl", "nick", "h@slo=1"), login("serwer.pl", "serwer.pl", "y", "z")}
            << QStringList{QStringLiteral("3 no name or address"), QStringLiteral("4 no password")} << 0
            << QStringList();
        QTest::newRow("Bitwarden CSV: two addresses, one of them the list's login with a new password; a note")
            << bytes("folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
                     ",,login,Poczta,,,0,\"https://poczta.pl/login,https://poczta.pl/\",anna,nowe,\n"
                     ",,note,Notatka,tekst,,0,,,,\n"
                     "Praca,1,login,Git,,,0,https://git.pl/,dev,abc,\n")
            << int(ImportFormat::BitwardenCsv) << QString()
            << QStringList{login("Poczta", "https://poczta.pl/", "anna", "nowe"), login("Git", "https://git.pl/", "dev", "abc")}
            << QStringList{QStringLiteral("3 not a login")} << 1 << QStringList{QStringLiteral("0:pass=nowe")};
        QTest::newRow("Bitwarden JSON: a note, the first address given, a login without password")
            << bytes("{\"encrypted\":false,\"folders\":[],\"items\":[\n"
                     "{\"type\":1,\"name\":\"Sklep\",\"login\":{\"username\":\"kasia\",\"password\":\"k\\\"1\","
                     "\"uris\":[{\"match\":null,\"uri\":\"https://sklep.pl/\"}]}},\n"
                     "{\"type\":2,\"name\":\"Notatka\",\"secureNote\":{\"type\":0}},\n"
                     "{\"type\":1,\"name\":\"\",\"login\":{\"username\":\"u\",\"password\":\"p\","
                     "\"uris\":[{\"uri\":\"\"},{\"uri\":\"https://drugi.pl/a\"}]}},\n"
                     "{\"type\":1,\"name\":\"Pusty\",\"login\":{\"username\":\"u\",\"password\":null,\"uris\":[]}},\n"
                     "{\"type\":1,\"name\":\"Bank\",\"login\":{\"username\":\"7\",\"password\":\"2\","
                     "\"uris\":[{\"uri\":\"https://bank.pl/\"}]}}\n"
                     "]}")
            << int(ImportFormat::BitwardenJson) << QString()
            << QStringList{login("Sklep", "https://sklep.pl/", "kasia", "k\"1"), login("drugi.pl", "https://drugi.pl/a", "u", "p")}
            << QStringList{QStringLiteral("2 not a login"), QStringLiteral("4 no password")} << 1
            << QStringList{QStringLiteral("1:pin=2")};
        QTest::newRow("Torvane's CSV: the cells as they are, in the 8-bit code page")
            << bytes("\"P\";\"Mail\";\"\";\"user=\";\"pass=\";\"\";\"\"\r\n"
                     "\"Q\";\"\xA3\xF3\x64\x9F\";\"https://l.pl/\";\"a;b\";\"x=\"\"y\"\"\";\"e=1\";\"f=2\"\r\n"
                     "\"P\";\"Poczta\";\"https://poczta.pl/login?x=1\";\"login=anna\";\"haslo=inne\";\"\";\"\"\r\n")
            << int(ImportFormat::TorvaneCsv) << QString()
            << QStringList{QStringLiteral("P|Mail||user=|pass=||"), QStringLiteral("Q|Łódź|https://l.pl/|a;b|x=\"y\"|e=1|f=2")}
            << QStringList() << 1 << QStringList{QStringLiteral("0:pass=inne")};
        QTest::newRow("Torvane's CSV: a row of six cells")
            << bytes("\"P\";\"A\";\"\";\"\";\"\";\"\";\"\"\r\n\"P\";\"B\";\"\";\"\";\"\";\"\"\r\n")
            << int(ImportFormat::TorvaneCsv) << QString() << QStringList{QStringLiteral("P|A|||||")}
            << QStringList{QStringLiteral("2 fields 6/7")} << 0 << QStringList();
        QTest::newRow("an empty file: Torvane's export of an empty list")
            << QByteArray() << int(ImportFormat::TorvaneCsv) << QString() << QStringList() << QStringList() << 0
            << QStringList();
        QTest::newRow("a password too long for the list's file")
            << QByteArray(kChromiumHeader) + "A,https://a.pl/,u," + QByteArray(40000, 'x') + ",\nB,https://b.pl/,u,p,\n"
            << int(ImportFormat::ChromiumCsv) << QString() << QStringList{login("B", "https://b.pl/", "u", "p")}
            << QStringList{QStringLiteral("2 too long")} << 0 << QStringList();

        // Damaged files: refused whole.
        QTest::newRow("an unknown header") << bytes("username,password\nfoo,bar\n") << none
                                           << QStringLiteral("unknown") << QStringList() << QStringList() << 0
                                           << QStringList();
        QTest::newRow("binary bytes") << bytes("PK\x03\x04\x14\x00\x06\x00") << none << QStringLiteral("unknown")
                                      << QStringList() << QStringList() << 0 << QStringList();
        QTest::newRow("a quote never closed")
            << QByteArray(kChromiumHeader) + "A,https://a.pl/,u,p,\nB,https://b.pl/,u,\"p\n,\n"
            << int(ImportFormat::ChromiumCsv) << QStringLiteral("quote not closed from line 3") << QStringList()
            << QStringList() << 0 << QStringList();
        QTest::newRow("Torvane's CSV with a quote never closed")
            << bytes("\"P\";\"A\";\"\";\"\";\"\";\"\";\"\"\r\n\"P\";\"B\r\n") << int(ImportFormat::TorvaneCsv)
            << QStringLiteral("quote not closed from line 2") << QStringList() << QStringList() << 0 << QStringList();
        QTest::newRow("not UTF-8") << QByteArray(kChromiumHeader) + "A,https://a.pl/,u,p,\nB,https://b.pl/,u,p\xFF,\n"
                                   << int(ImportFormat::ChromiumCsv) << QStringLiteral("not UTF-8 at line 3")
                                   << QStringList() << QStringList() << 0 << QStringList();
        QTest::newRow("JSON cut short") << bytes("{\"items\":[{\"type\":1,") << none << QStringLiteral("bad JSON")
                                        << QStringList() << QStringList() << 0 << QStringList();
        QTest::newRow("encrypted JSON") << bytes("{\"encrypted\":true,\"passwordProtected\":true,\"data\":\"x\"}") << none
                                        << QStringLiteral("encrypted") << QStringList() << QStringList() << 0
                                        << QStringList();
        QTest::newRow("JSON without items") << bytes("{\"folders\":[]}") << none << QStringLiteral("unknown")
                                            << QStringList() << QStringList() << 0 << QStringList();

        // 10,000 rows.
        QByteArray big = kChromiumHeader;
        QStringList bigAdded;
        for (int i = 0; i < 10000; ++i) {
            const QByteArray n = QByteArray::number(i);
            big += "Site " + n + ",https://host" + n + ".example/login?from=" + n + ",user" + n + ",\"pw," + n + "\",\n";
            const QString m = QString::fromLatin1(n);
            bigAdded << QStringLiteral("P|Site %1|https://host%1.example/login?from=%1|@username=user%1|@password=pw,%1||").arg(m);
        }
        QTest::newRow("10,000 rows") << big << int(ImportFormat::ChromiumCsv) << QString() << bigAdded << QStringList()
                                     << 0 << QStringList();
    }
    void readAndPlan()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, format);
        QFETCH(QString, refused);
        QFETCH(QStringList, added);
        QFETCH(QStringList, problems);
        QFETCH(int, alreadyThere);
        QFETCH(QStringList, updates);

        ImportReading reading = readImportBytes(file);
        QCOMPARE(int(reading.format), format);
        QCOMPARE(refusalText(reading.refused), refused);
        if (reading.refused) {
            QVERIFY(reading.rows.empty());
            return;
        }
        CredentialList list;
        fillList(list);
        const ImportPlan plan = planImport(list, reading);
        QStringList gotAdded;
        for (const CredentialEntry& entry : plan.added)
            gotAdded << cellsOf(entry);
        QCOMPARE(gotAdded, added);
        QStringList gotProblems;
        for (const ImportRowProblem& p : plan.problems)
            gotProblems << problemText(p);
        QCOMPARE(gotProblems, problems);
        QCOMPARE(plan.alreadyThere, alreadyThere);
        QStringList gotUpdates;
        for (const ImportPlan::PasswordUpdate& u : plan.updates)
            gotUpdates << QString::number(u.row) + u':' + u.passwordCell;
        QCOMPARE(gotUpdates, updates);
        // Planning changes nothing.
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.cell(0, CredentialEntry::Password), QStringLiteral("pass=stare"));
    }

    void applyAddsAtOnceAndUpdatesOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("update");
        QTest::newRow("passwords left") << false;
        QTest::newRow("passwords updated") << true;
    }
    void applyAddsAtOnceAndUpdatesOnlyWhenAsked()
    {
        QFETCH(bool, update);
        CredentialList list;
        fillList(list);
        const EntryStamp before = list.stamp(0);
        ImportPlan plan = planImport(
            list, readImportBytes(bytes("name,url,username,password,note\n"
                                        "Poczta,https://poczta.pl/login,anna,nowe,\n"
                                        "Git,https://git.pl/,dev,abc,\n"
                                        "Wiki,https://wiki.pl/,dev,abc,\n")));
        QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
        const ImportDone done = applyImport(list, plan, update);
        QCOMPARE(done.added, 2);
        QCOMPARE(done.updated, update ? 1 : 0);
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(list.count(), 4);
        QCOMPARE(list.cell(2, CredentialEntry::Name), QStringLiteral("Git"));
        QCOMPARE(list.cell(3, CredentialEntry::Login), QStringLiteral("@username=dev"));
        QCOMPARE(list.cell(0, CredentialEntry::Password), update ? QStringLiteral("pass=nowe") : QStringLiteral("pass=stare"));
        QCOMPARE(list.stamp(0).changedAt != before.changedAt, update);
        // New entries are entries like any other: their own ids and a change time.
        QVERIFY(list.stamp(2).id != list.stamp(3).id && list.stamp(2).id != before.id);
        QVERIFY(list.stamp(2).changedAt > 0);
    }

    // Entries of other Pass cells go where the list's order puts them.
    void importedRowsKeepThePassOrder()
    {
        CredentialList list;
        fillList(list);
        ImportPlan plan = planImport(list, readImportBytes(bytes("\"A\";\"first\";\"\";\"\";\"\";\"\";\"\"\r\n"
                                                                 "\"Z\";\"last\";\"\";\"\";\"\";\"\";\"\"\r\n")));
        applyImport(list, plan, false);
        QStringList names;
        for (int i = 0; i < list.count(); ++i)
            names << list.cell(i, CredentialEntry::Name);
        QCOMPARE(names, (QStringList{QStringLiteral("first"), QStringLiteral("Poczta"), QStringLiteral("Bank"),
                                     QStringLiteral("last")}));
    }

    // What the export writes, the import gives back, cell for cell, into an empty list.
    void roundTripThroughTheExport()
    {
        CredentialList list;
        std::vector<CredentialEntry> rows;
        const QList<QStringList> cells = {
            {QStringLiteral("P"), QStringLiteral("Mail"), {}, QStringLiteral("user="), QStringLiteral("pass="), {}, {}},
            {QStringLiteral("P"), QStringLiteral("Łódź \"Sklep\"; nr 1"), QStringLiteral("https://l.pl/index.php?a=1;b"),
             QStringLiteral("login=ż"), QStringLiteral("p=a=b\"c"), QStringLiteral("x=line\r\nbreak"), QStringLiteral("y=\n")},
            {QStringLiteral("P"), {}, {}, {}, {}, {}, {}},
            {QStringLiteral("P"), QStringLiteral("Bez znaku"), QStringLiteral("https://b.pl/"), QStringLiteral("anna"),
             QStringLiteral("sekret"), {}, QStringLiteral("  ")},
        };
        for (const QStringList& c : cells) {
            CredentialEntry e;
            std::copy(c.begin(), c.end(), e.cells.begin());
            rows.push_back(e);
        }
        list.replaceAll(rows);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("lista.csv"));
        QVERIFY(saveListToCsv(list, path, u';').ok());

        ImportReading reading = readImportFile(path);
        QCOMPARE(reading.format, ImportFormat::TorvaneCsv);
        QVERIFY(!reading.refused);
        CredentialList imported;
        ImportPlan plan = planImport(imported, reading);
        QVERIFY(plan.problems.empty());
        applyImport(imported, plan, false);
        QCOMPARE(imported.count(), list.count());
        for (int i = 0; i < list.count(); ++i)
            QCOMPARE(cellsOf(imported.entry(i)), cellsOf(list.entry(i)));
        // And once more: everything is there already.
        const ImportPlan again = planImport(imported, readImportFile(path));
        QVERIFY(again.added.empty());
        QCOMPARE(again.alreadyThere, list.count());
    }

    // A login of several addresses gives an entry for each, matched against the list one by one;
    // what no entry holds is counted, and a login for an app only is kept. The files are written
    // as the other programs write them and read from a folder.
    void entriesPerAddressAndWhatIsLeftBehind_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("rows"); // the reading's, "number:cells"
        QTest::addColumn<QStringList>("problems");
        QTest::addColumn<int>("alreadyThere");
        QTest::addColumn<QStringList>("updates");
        QTest::addColumn<QString>("carried");

        QTest::newRow("Bitwarden CSV")
            << bytes("folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
                     ",,login,Poczta,,,0,\"https://poczta.pl/login,https://mail.poczta.pl/\",anna,nowe,\n"
                     "Praca,1,login,Git,\"klucz\nw szufladzie\",PIN: 1234,1,\"https://git.pl/,androidapp://pl.git.app\","
                     "dev,abc,otpauth://totp/Git?secret=JBSWY3DPEHPK3PXP\n"
                     ",,login,Aplikacja,,,0,androidapp://pl.bank.mobile,jan,tajne,\n"
                     ",,login,Dwa razy,,,0,\"https://a.pl/x?1, https://a.pl/x?2\",u,p,\n"
                     ",,note,Notatka,tekst,,0,,,,\n"
                     ",,login,Bez hasla,,,0,\"https://b.pl/,https://c.pl/\",u,,\n")
            << QStringList{numbered(2, login("Poczta", "https://poczta.pl/login", "anna", "nowe")),
                           numbered(2, login("Poczta", "https://mail.poczta.pl/", "anna", "nowe")),
                           numbered(3, login("Git", "https://git.pl/", "dev", "abc") + QStringLiteral("|otpauth://totp/Git?secret=JBSWY3DPEHPK3PXP")),
                           numbered(5, login("Aplikacja", "androidapp://pl.bank.mobile", "jan", "tajne")),
                           numbered(6, login("Dwa razy", "https://a.pl/x?1", "u", "p"))}
            << QStringList{QStringLiteral("7 not a login"), QStringLiteral("8 no password")} << 1
            << QStringList{QStringLiteral("0:pass=nowe")}
            << QStringLiteral("several 1/2, app only 1; notes 1, fields 1, codes 1, realms 0, reprompt 1, passkeys 0, "
                              "app addresses 1");
        QTest::newRow("Bitwarden JSON")
            << bytes("{\"encrypted\":false,\"folders\":[],\"items\":[\n"
                     "{\"type\":1,\"name\":\"Sklep\",\"notes\":\"kod rabatowy\",\"reprompt\":0,"
                     "\"fields\":[{\"name\":\"PIN\",\"value\":\"1\",\"type\":0}],"
                     "\"login\":{\"username\":\"kasia\",\"password\":\"k1\",\"totp\":null,\"fido2Credentials\":[],"
                     "\"uris\":[{\"match\":null,\"uri\":\"https://sklep.pl/\"},{\"match\":null,\"uri\":\"https://sklep.com/\"}]}},\n"
                     "{\"type\":1,\"name\":\"Bank\",\"notes\":null,\"reprompt\":1,\"fields\":[],"
                     "\"login\":{\"username\":\"7\",\"password\":\"2\",\"totp\":\"JBSWY3DPEHPK3PXP\","
                     "\"fido2Credentials\":[{\"credentialId\":\"a1\",\"rpId\":\"bank.pl\"}],"
                     "\"uris\":[{\"uri\":\"https://bank.pl/\"},{\"uri\":\"android://xyz@pl.bank/\"}]}},\n"
                     "{\"type\":2,\"name\":\"Notatka\",\"notes\":\"x\",\"secureNote\":{\"type\":0}},\n"
                     "{\"type\":1,\"name\":\"\",\"login\":{\"username\":\"u\",\"password\":\"p\","
                     "\"uris\":[{\"uri\":\"android://hash@com.example.app/\"},{\"uri\":\"androidapp://com.example.other\"}]}}\n"
                     "]}")
            << QStringList{numbered(1, login("Sklep", "https://sklep.pl/", "kasia", "k1")),
                           numbered(1, login("Sklep", "https://sklep.com/", "kasia", "k1")),
                           numbered(2, login("Bank", "https://bank.pl/", "7", "2") + QStringLiteral("|otpauth://totp/?secret=JBSWY3DPEHPK3PXP")),
                           numbered(4, login("com.example.app", "android://hash@com.example.app/", "u", "p"))}
            << QStringList{QStringLiteral("3 not a login")} << 1 << QStringList{QStringLiteral("1:pin=2")}
            << QStringLiteral("several 1/2, app only 1; notes 1, fields 1, codes 1, realms 0, reprompt 1, passkeys 1, "
                              "app addresses 1");
        QTest::newRow("Firefox CSV: an HTTP authentication, an app")
            << bytes("\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\","
                     "\"timeLastUsed\",\"timePasswordChanged\"\r\n"
                     "\"https://router.local\",\"admin\",\"r0uter\",\"Router\",,\"{1}\",\"1\",\"2\",\"3\"\r\n"
                     "\"https://konto.pl\",\"ewa\",\"e1\",,\"https://konto.pl\",\"{2}\",\"1\",\"2\",\"3\"\r\n"
                     "\"android://A1b2@pl.konto.app/\",\"ewa\",\"e2\",,\"\",\"{3}\",\"1\",\"2\",\"3\"\r\n")
            << QStringList{numbered(2, login("router.local", "https://router.local", "admin", "r0uter")),
                           numbered(3, login("konto.pl", "https://konto.pl", "ewa", "e1")),
                           numbered(4, login("pl.konto.app", "android://A1b2@pl.konto.app/", "ewa", "e2"))}
            << QStringList() << 0 << QStringList()
            << QStringLiteral("several 0/0, app only 1; notes 0, fields 0, codes 0, realms 1, reprompt 0, passkeys 0, "
                              "app addresses 0");
        QTest::newRow("KeePassXC CSV: notes, TOTP, a comma in an address")
            << bytes("\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\",\"Last Modified\","
                     "\"Created\"\n"
                     "\"Root\",\"Forum\",\"nick\",\"h1\",\"https://forum.pl\",\"wiele\nlinii\","
                     "\"otpauth://totp/Forum?secret=JBSWY3DP\",\"0\",\"2024-01-01T00:00:00Z\",\"2023-01-01T00:00:00Z\"\n"
                     "\"Root/Praca\",\"Wiki\",\"dev\",\"w1\",\"https://wiki.pl/?a=1,2\",\"\",\"\",\"0\",\"\",\"\"\n"
                     "\"Root\",\"Kod\",\"dev\",\"w2\",\"https://kod.pl\",\"\",\"otpauth://totp/Kod?secret=X\",\"0\",\"\",\"\"\n")
            << QStringList{numbered(2, login("Forum", "https://forum.pl", "nick", "h1") + QStringLiteral("|otpauth://totp/Forum?secret=JBSWY3DP")),
                           numbered(4, login("Wiki", "https://wiki.pl/?a=1,2", "dev", "w1")),
                           numbered(5, login("Kod", "https://kod.pl", "dev", "w2"))}
            << QStringList() << 0 << QStringList()
            << QStringLiteral("several 0/0, app only 0; notes 1, fields 0, codes 1 bad 5:3, realms 0, reprompt 0, passkeys 0, "
                              "app addresses 0");
        QTest::newRow("Chromium CSV: a note, an app")
            << bytes("name,url,username,password,note\n"
                     "Poczta,https://poczta.pl/login,anna,stare,has\xC5\x82o od 2020\n"
                     "com.example.app,android://hash@com.example.app/,u,p,\n")
            << QStringList{numbered(2, login("Poczta", "https://poczta.pl/login", "anna", "stare")),
                           numbered(3, login("com.example.app", "android://hash@com.example.app/", "u", "p"))}
            << QStringList() << 1 << QStringList()
            << QStringLiteral("several 0/0, app only 1; notes 1, fields 0, codes 0, realms 0, reprompt 0, passkeys 0, "
                              "app addresses 0");
        QTest::newRow("a login of several addresses repeated: its line named once")
            << bytes("folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,login_password,login_totp\n"
                     ",,login,Git,,,0,\"https://git.pl/,https://gitlab.pl/\",dev,abc,\n"
                     ",,login,Git,,,0,\"https://git.pl/,https://gitlab.pl/\",dev,abc,\n")
            << QStringList{numbered(2, login("Git", "https://git.pl/", "dev", "abc")),
                           numbered(2, login("Git", "https://gitlab.pl/", "dev", "abc")),
                           numbered(3, login("Git", "https://git.pl/", "dev", "abc")),
                           numbered(3, login("Git", "https://gitlab.pl/", "dev", "abc"))}
            << QStringList{QStringLiteral("3 repeats 2")} << 0 << QStringList()
            << QStringLiteral("several 2/4, app only 0; notes 0, fields 0, codes 0, realms 0, reprompt 0, passkeys 0, "
                              "app addresses 0");
    }
    void entriesPerAddressAndWhatIsLeftBehind()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, problems);
        QFETCH(int, alreadyThere);
        QFETCH(QStringList, updates);
        QFETCH(QString, carried);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("export"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
        out.close();
        const ImportReading reading = readImportFile(path);
        QVERIFY(!reading.refused);
        QCOMPARE(numberedRows(reading), rows);
        QCOMPARE(carriedOf(reading), carried);

        CredentialList list;
        fillList(list);
        ImportPlan plan = planImport(list, reading);
        QStringList gotProblems;
        for (const ImportRowProblem& p : plan.problems)
            gotProblems << problemText(p);
        QCOMPARE(gotProblems, problems);
        QCOMPARE(plan.alreadyThere, alreadyThere);
        QStringList gotUpdates;
        for (const ImportPlan::PasswordUpdate& u : plan.updates)
            gotUpdates << QString::number(u.row) + u':' + u.passwordCell;
        QCOMPARE(gotUpdates, updates);
        QCOMPARE(int(plan.added.size()) + plan.alreadyThere + plan.repeatedEntries, int(reading.rows.size()));

        // Every address fills: each one's page finds an entry of the login.
        applyImport(list, plan, true);
        for (const ImportedRow& row : reading.rows) {
            const QString& address = row.entry[CredentialEntry::WWW];
            const int found = list.findByUrl(address);
            QVERIFY2(found >= 0, qPrintable(address));
            QCOMPARE(fieldValue(list.cell(found, CredentialEntry::Password)), fieldValue(row.entry[CredentialEntry::Password]));
        }
    }

    // Torvane's export keeps every character of every cell: the code page's own where it holds
    // them all, UTF-8 behind a byte-order mark otherwise; the file imports back cell for cell.
    void exportKeepsEveryCharacter_data()
    {
        QTest::addColumn<QList<QStringList>>("entries");
        QTest::addColumn<bool>("codePage");

        const auto entry = [](const char* name, const char* www, const char* login, const char* password,
                              const char* p1 = "", const char* p2 = "") {
            return QStringList{QStringLiteral("P"), QString::fromUtf8(name), QString::fromUtf8(www),
                               QString::fromUtf8(login), QString::fromUtf8(password), QString::fromUtf8(p1),
                               QString::fromUtf8(p2)};
        };
        QTest::newRow("Polish") << QList<QStringList>{entry("Zażółć gęślą jaźń", "https://łódź.pl/", "login=Łucja",
                                                            "haslo=ŻÓŁW€ źdźbło")}
                                << true;
        QTest::newRow("Czech") << QList<QStringList>{entry("Příliš žluťoučký kůň", "https://kůň.cz/", "jméno=Jiří",
                                                           "heslo=úpěl ďábelské ódy")}
                               << true;
        QTest::newRow("German") << QList<QStringList>{entry("Größe", "https://übung.de/", "user=Jürgen",
                                                            "pass=Äpfel Öl Straße")}
                                << true;
        QTest::newRow("Spanish") << QList<QStringList>{entry("Señor Café", "https://café.es/", "@username=señor",
                                                             "@password=contraseña€")}
                                 << false;
        QTest::newRow("French") << QList<QStringList>{entry("Crème brûlée", "https://garçon.fr/", "nom=Françoise",
                                                            "mdp=œuvre à l'été, Noël")}
                                << false;
        QTest::newRow("Turkish") << QList<QStringList>{entry("İstanbul", "https://şifre.com.tr/", "ad=Ağaoğlu",
                                                             "şifre=ığüşöç İI")}
                                 << false;
        QTest::newRow("Cyrillic") << QList<QStringList>{entry("Почта", "https://почта.рф/", "логин=Иван",
                                                              "пароль=секрет Ёё")}
                                  << false;
        QTest::newRow("Greek") << QList<QStringList>{entry("Ταχυδρομείο", "https://παράδειγμα.gr/", "όνομα=Νίκος",
                                                           "κωδικός=μυστικό")}
                               << false;
        QTest::newRow("CJK") << QList<QStringList>{entry("邮件", "https://例子.中国/", "用户=张伟", "密码=秘密"),
                                                   entry("メール", "https://例え.jp/", "ユーザー=太郎", "パスワード=ひみつ"),
                                                   entry("메일", "https://예시.kr/", "사용자=민수", "비밀번호=비밀"),
                                                   entry("𠀋𡈽", "", "", "p=𪚲")}
                             << false;
        QTest::newRow("emoji, surrogate pairs and joiners")
            << QList<QStringList>{entry("🔑 Klucz", "https://🍕.ws/", "u=👩‍💻", "p=👍🏽🇵🇱 ✓"),
                                  entry("😀", "", "", "", "x=🏳️‍🌈", "🦄")}
            << false;
        QTest::newRow("quotes, separators and line breaks among other letters")
            << QList<QStringList>{entry("\"Señor\"; \"Café\"", "https://a.es/?q=\"ñ\";x", "a=\"b\";c", "p=\r\nñ\n;\"\"",
                                        "x=\r", "y=\n\"")}
            << false;
        QTest::newRow("quotes, separators and line breaks in the code page")
            << QList<QStringList>{entry("\"Łódź\"; nr 1", "https://a.pl/?q=\"ż\";x", "a=\"b\";c", "p=\r\nż\n;\"\"",
                                        "x=\r", "y=\n\"")}
            << true;
        QList<QStringList> many;
        for (int i = 0; i < 50; ++i) {
            many << entry("Sklep", "https://sklep.pl/", "login=Żaneta", "hasło=ąę");
            many.back()[CredentialEntry::Name] += QString::number(i);
        }
        many[37][CredentialEntry::Password] = QStringLiteral("hasło=contraseña");
        QTest::newRow("one character outside the code page in a longer list") << many << false;
        QTest::newRow("other Pass cells, empty cells")
            << QList<QStringList>{{QStringLiteral("Ω"), {}, {}, {}, {}, {}, {}}, {QStringLiteral("P"), {}, {}, {}, {}, {}, {}}}
            << false;
    }
    void exportKeepsEveryCharacter()
    {
        QFETCH(QList<QStringList>, entries);
        QFETCH(bool, codePage);
        CredentialList list;
        std::vector<CredentialEntry> rows;
        for (const QStringList& cells : entries)
            rows.push_back(entryOf(cells));
        list.replaceAll(rows);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("eksport.csv"));
        QVERIFY(saveListToCsv(list, path, u';').ok());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();

        const ImportReading reading = readImportFile(path);
        QVERIFY(!reading.refused);
        QCOMPARE(reading.format, ImportFormat::TorvaneCsv);
        CredentialList imported;
        ImportPlan plan = planImport(imported, reading);
        QVERIFY(plan.problems.empty());
        applyImport(imported, plan, false);
        QCOMPARE(imported.count(), list.count());
        for (int i = 0; i < list.count(); ++i) {
            for (int cell = 0; cell < CredentialEntry::CellCount; ++cell)
                QCOMPARE(imported.cell(i, cell), list.cell(i, cell));
        }
        QCOMPARE(written.startsWith("\xEF\xBB\xBF"), !codePage);
    }

    void filesThatCannotBeRead()
    {
        QTemporaryDir dir;
        QCOMPARE(refusalText(readImportFile(dir.filePath(QStringLiteral("none.csv"))).refused), QStringLiteral("cannot read"));
        QVERIFY(!readImportFile(dir.filePath(QStringLiteral("none.csv"))).refused->reason.isEmpty());
        QCOMPARE(refusalText(readImportFile(dir.path()).refused), QStringLiteral("cannot read"));
        // Refused by its size, before it is read (the file has no blocks: it costs nothing).
        QFile large(dir.filePath(QStringLiteral("large.csv")));
        QVERIFY(large.open(QIODevice::WriteOnly));
        QVERIFY(large.write(kChromiumHeader) > 0);
        QVERIFY(large.resize(kMaxImportBytes + 1));
        large.close();
        QCOMPARE(refusalText(readImportFile(large.fileName()).refused), QStringLiteral("too large"));
    }
};

QTEST_GUILESS_MAIN(TestImport)
#include "tst_import.moc"
