#include "store/OneTimeCode.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(OneTimeCodeKey::Algorithm)
Q_DECLARE_METATYPE(CodeKeyProblem)

namespace {

OneTimeCodeKey keyOf(const char* text)
{
    const auto read = readOneTimeCodeKey(QString::fromUtf8(text));
    if (!std::holds_alternative<OneTimeCodeKey>(read))
        qFatal("not a key: %s", text);
    return std::get<OneTimeCodeKey>(read);
}

} // namespace

class TestOneTimeCode : public QObject
{
    Q_OBJECT

private slots:
    // The test vectors of RFC 6238's appendix B: 8 digits, 30 s, the ASCII seeds of each hash's
    // length.
    void rfcVectors_data()
    {
        QTest::addColumn<OneTimeCodeKey::Algorithm>("algorithm");
        QTest::addColumn<QByteArray>("seed");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QString>("code");

        const QByteArray sha1 = "12345678901234567890";
        const QByteArray sha256 = "12345678901234567890123456789012";
        const QByteArray sha512 =
            "1234567890123456789012345678901234567890123456789012345678901234";
        const qint64 times[] = {59, 1111111109, 1111111111, 1234567890, 2000000000, 20000000000};
        const char* sha1Codes[] = {"94287082", "07081804", "14050471",
                                   "89005924", "69279037", "65353130"};
        const char* sha256Codes[] = {"46119246", "68084774", "67062674",
                                     "91819424", "90698825", "77737706"};
        const char* sha512Codes[] = {"90693936", "25091201", "99943326",
                                     "93441116", "38618901", "47863826"};
        for (int i = 0; i < 6; ++i) {
            const QByteArray t = QByteArray::number(times[i]);
            QTest::newRow(QByteArray("SHA1 " + t).constData()) << OneTimeCodeKey::Algorithm::Sha1 << sha1 << times[i]
                                       << QString::fromLatin1(sha1Codes[i]);
            QTest::newRow(QByteArray("SHA256 " + t).constData()) << OneTimeCodeKey::Algorithm::Sha256 << sha256
                                         << times[i] << QString::fromLatin1(sha256Codes[i]);
            QTest::newRow(QByteArray("SHA512 " + t).constData()) << OneTimeCodeKey::Algorithm::Sha512 << sha512
                                         << times[i] << QString::fromLatin1(sha512Codes[i]);
        }
    }
    void rfcVectors()
    {
        QFETCH(OneTimeCodeKey::Algorithm, algorithm);
        QFETCH(QByteArray, seed);
        QFETCH(qint64, time);
        QFETCH(QString, code);
        OneTimeCodeKey key;
        key.secret = seed;
        key.algorithm = algorithm;
        key.digits = 8;
        QCOMPARE(oneTimeCodeAt(key, time), std::optional<QString>(code));
        // The stored URI reads back as the same key, so it gives the same code.
        const auto back = readOneTimeCodeKey(oneTimeCodeKeyUri(key));
        QVERIFY(std::holds_alternative<OneTimeCodeKey>(back));
        QCOMPARE(std::get<OneTimeCodeKey>(back), key);
    }

    void keysThatRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("secret");
        QTest::addColumn<OneTimeCodeKey::Algorithm>("algorithm");
        QTest::addColumn<int>("digits");
        QTest::addColumn<int>("period");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("issuer");

        const auto sha1 = OneTimeCodeKey::Algorithm::Sha1;
        QTest::newRow("bare secret") << u"JBSWY3DPEHPK3PXP"_qs << QByteArray("Hello!\xde\xad\xbe\xef")
                                     << sha1 << 6 << 30 << QString() << QString();
        QTest::newRow("bare, grouped, lower case, padded")
            << u"  jbsw y3dp ehpk 3pxp ===  "_qs << QByteArray("Hello!\xde\xad\xbe\xef") << sha1
            << 6 << 30 << QString() << QString();
        QTest::newRow("uri, defaults")
            << u"otpauth://totp/Example:alice@example.org?secret=JBSWY3DPEHPK3PXP&issuer=Example"_qs
            << QByteArray("Hello!\xde\xad\xbe\xef") << sha1 << 6 << 30
            << u"Example:alice@example.org"_qs << u"Example"_qs;
        QTest::newRow("uri, every parameter, names of the values in other cases")
            << u"OTPAUTH://TOTP/Bank%20Konto?secret=jbswy3dpehpk3pxp&algorithm=sha512&digits=8&period=60"_qs
            << QByteArray("Hello!\xde\xad\xbe\xef") << OneTimeCodeKey::Algorithm::Sha512 << 8 << 60
            << u"Bank Konto"_qs << QString();
        QTest::newRow("uri, period at its limit, 7 digits")
            << u"otpauth://totp/x?secret=GEZDGNBV&digits=7&period=300&algorithm=SHA256"_qs
            << QByteArray("12345") << OneTimeCodeKey::Algorithm::Sha256 << 7 << 300 << u"x"_qs
            << QString();
    }
    void keysThatRead()
    {
        QFETCH(QString, text);
        const auto read = readOneTimeCodeKey(text);
        QVERIFY2(std::holds_alternative<OneTimeCodeKey>(read), qPrintable(text));
        const auto& key = std::get<OneTimeCodeKey>(read);
        QTEST(key.secret, "secret");
        QTEST(key.algorithm, "algorithm");
        QTEST(key.digits, "digits");
        QTEST(key.period, "period");
        QTEST(key.label, "label");
        QTEST(key.issuer, "issuer");
        const auto back = readOneTimeCodeKey(oneTimeCodeKeyUri(key));
        QVERIFY(std::holds_alternative<OneTimeCodeKey>(back));
        QCOMPARE(std::get<OneTimeCodeKey>(back), key);
    }

    void keysThatDoNotRead_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<CodeKeyProblem>("problem");

        QTest::newRow("empty") << u"   "_qs << CodeKeyProblem::Empty;
        QTest::newRow("not base32: 1, 8, 0") << u"JBSWY3DPEHPK3PX1"_qs << CodeKeyProblem::SecretNotBase32;
        QTest::newRow("not base32: punctuation") << u"JBSW.Y3DP"_qs << CodeKeyProblem::SecretNotBase32;
        QTest::newRow("not base32: letters of other scripts")
            << u"JBSWÄY3DP"_qs << CodeKeyProblem::SecretNotBase32;
        QTest::newRow("far too long") << QString(5000, u'A') << CodeKeyProblem::SecretNotBase32;
        QTest::newRow("hotp") << u"otpauth://hotp/x?secret=JBSWY3DP&counter=1"_qs
                              << CodeKeyProblem::NotTotpUri;
        QTest::newRow("web address") << u"https://example.org/?secret=JBSWY3DP"_qs
                                     << CodeKeyProblem::NotTotpUri;
        QTest::newRow("no secret") << u"otpauth://totp/x?issuer=y"_qs << CodeKeyProblem::NoSecret;
        QTest::newRow("secret not base32") << u"otpauth://totp/x?secret=abc!"_qs
                                           << CodeKeyProblem::SecretNotBase32;
        QTest::newRow("MD5") << u"otpauth://totp/x?secret=JBSWY3DP&algorithm=MD5"_qs
                             << CodeKeyProblem::UnknownAlgorithm;
        QTest::newRow("5 digits") << u"otpauth://totp/x?secret=JBSWY3DP&digits=5"_qs
                                  << CodeKeyProblem::DigitsOutOfRange;
        QTest::newRow("9 digits") << u"otpauth://totp/x?secret=JBSWY3DP&digits=9"_qs
                                  << CodeKeyProblem::DigitsOutOfRange;
        QTest::newRow("digits not a number") << u"otpauth://totp/x?secret=JBSWY3DP&digits=six"_qs
                                             << CodeKeyProblem::DigitsOutOfRange;
        QTest::newRow("period 0") << u"otpauth://totp/x?secret=JBSWY3DP&period=0"_qs
                                  << CodeKeyProblem::PeriodOutOfRange;
        QTest::newRow("period 301") << u"otpauth://totp/x?secret=JBSWY3DP&period=301"_qs
                                    << CodeKeyProblem::PeriodOutOfRange;
        QTest::newRow("period negative") << u"otpauth://totp/x?secret=JBSWY3DP&period=-30"_qs
                                         << CodeKeyProblem::PeriodOutOfRange;
    }
    void keysThatDoNotRead()
    {
        QFETCH(QString, text);
        QFETCH(CodeKeyProblem, problem);
        const auto read = readOneTimeCodeKey(text);
        QVERIFY2(std::holds_alternative<CodeKeyProblem>(read), qPrintable(text));
        QCOMPARE(std::get<CodeKeyProblem>(read), problem);
    }

    void secondsLeft()
    {
        const OneTimeCodeKey key = keyOf("otpauth://totp/x?secret=JBSWY3DP&period=30");
        QCOMPARE(secondsOfCodeLeft(key, 0), 30);
        QCOMPARE(secondsOfCodeLeft(key, 29), 1);
        QCOMPARE(secondsOfCodeLeft(key, 30), 30);
        QCOMPARE(secondsOfCodeLeft(keyOf("otpauth://totp/x?secret=JBSWY3DP&period=45"), 100), 35);
    }

    // Another implementation, not ours, judges our codes and the URIs we store: Debian's pyotp
    // parses each URI and gives its code for the same time.
    void agreesWithPyotp()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QRandomGenerator rng(6238);
        QByteArray lines;
        QStringList ours;
        const OneTimeCodeKey::Algorithm algorithms[] = {OneTimeCodeKey::Algorithm::Sha1,
                                                        OneTimeCodeKey::Algorithm::Sha256,
                                                        OneTimeCodeKey::Algorithm::Sha512};
        for (int i = 0; i < 1000; ++i) {
            OneTimeCodeKey key;
            key.secret.resize(10 + rng.bounded(55));
            for (auto& b : key.secret)
                b = char(rng.bounded(256));
            key.algorithm = algorithms[rng.bounded(3)];
            key.digits = kMinCodeDigits + rng.bounded(kMaxCodeDigits - kMinCodeDigits + 1);
            key.period = 1 + rng.bounded(kMaxCodePeriod);
            key.label = QStringLiteral("Konto %1 zażółć").arg(i);
            const qint64 time = qint64(rng.bounded(quint64(1) << 34));
            const auto code = oneTimeCodeAt(key, time);
            QVERIFY(code);
            QCOMPARE(code->size(), key.digits);
            ours << *code;
            lines += oneTimeCodeKeyUri(key).toUtf8() + ' ' + QByteArray::number(time) + '\n';
        }
        QProcess python;
        python.start(QStringLiteral(PYTHON3), {QStringLiteral(PYOTP_CODES)});
        QVERIFY(python.waitForStarted());
        python.write(lines);
        python.closeWriteChannel();
        QVERIFY(python.waitForFinished(60000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        const QStringList theirs =
            QString::fromLatin1(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(theirs.size(), ours.size());
        for (int i = 0; i < ours.size(); ++i)
            QVERIFY2(theirs[i] == ours[i], qPrintable(QString::fromUtf8(lines.split('\n')[i])));
    }
};

QTEST_APPLESS_MAIN(TestOneTimeCode)
#include "tst_onetimecode.moc"
