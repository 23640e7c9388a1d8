#include "platform/DesktopKeyring.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>

#include <optional>

#include <signal.h>

// Runs under tests/with_keyring.sh (see CMakeLists.txt), which says in TORVANE_TEST_KEYRING what
// the session holds: "gnome-keyring" (a real daemon, unlocked), "no-service" (a private bus with
// nothing serving the keyring) or "no-bus" (no D-Bus session at all). Each case checks what the
// keyring gives in that session; with a real daemon, secret-tool shows what it really holds.

using Outcome = DesktopKeyring::Read::Outcome;

char* toString(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Found: return qstrdup("Found");
    case Outcome::NotFound: return qstrdup("NotFound");
    case Outcome::Unavailable: return qstrdup("Unavailable");
    case Outcome::Failed: return qstrdup("Failed");
    }
    return qstrdup("?");
}

namespace {

const QString service = QStringLiteral("org.torvane.Torvane");
const QString polish = QStringLiteral("Zażółć gęślą jaźń ŁÓDŹ");

struct ToolRun
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun secretTool(const QStringList& arguments, const QByteArray& input = {})
{
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), arguments);
    ToolRun run;
    if (!tool.waitForStarted())
        return run;
    tool.write(input);
    tool.closeWriteChannel();
    if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = tool.exitCode();
    run.out = tool.readAllStandardOutput();
    run.err = tool.readAllStandardError();
    return run;
}

QStringList ours(const QString& account)
{
    return {QStringLiteral("server"), service, QStringLiteral("user"), account};
}

// The secret that the keyring itself holds for the account, as secret-tool reads it (UTF-8).
std::optional<QByteArray> storedSecret(const QString& account)
{
    const ToolRun run = secretTool(QStringList{QStringLiteral("lookup")} + ours(account));
    if (run.exitCode != 0)
        return std::nullopt;
    return run.out;
}

// What the keyring holds for the account: how many items, and the attributes and schema of the
// last one.
struct Stored
{
    int items = 0;
    QMap<QString, QString> attributes;
    QString schema;
};

Stored stored(const QString& account)
{
    const ToolRun run = secretTool(QStringList{QStringLiteral("search"), QStringLiteral("--all")} + ours(account));
    Stored found;
    // secret-tool writes each item's heading and fields to its output, its attributes to its
    // error output.
    for (const QByteArray& line : run.out.split('\n')) {
        if (line.startsWith('['))
            ++found.items;
        else if (line.startsWith("schema = "))
            found.schema = QString::fromUtf8(line.mid(9));
    }
    for (const QByteArray& line : run.err.split('\n')) {
        const qsizetype equals = line.indexOf(" = ");
        if (line.startsWith("attribute.") && equals > 0)
            found.attributes.insert(QString::fromUtf8(line.mid(10, equals - 10)),
                                    QString::fromUtf8(line.mid(equals + 3)));
    }
    return found;
}

// The keyring's daemon stopped, as a hung service would be, until the end of the scope.
class StoppedDaemon
{
public:
    explicit StoppedDaemon(qint64 pid) : m_pid(pid) { m_stopped = ::kill(pid_t(pid), SIGSTOP) == 0; }
    ~StoppedDaemon() { resume(); }
    StoppedDaemon(const StoppedDaemon&) = delete;
    StoppedDaemon& operator=(const StoppedDaemon&) = delete;
    bool stopped() const { return m_stopped; }
    void resume()
    {
        if (std::exchange(m_stopped, false))
            ::kill(pid_t(m_pid), SIGCONT);
    }

private:
    qint64 m_pid;
    bool m_stopped = false;
};

} // namespace

class TestDesktopKeyring : public QObject
{
    Q_OBJECT

private:
    bool m_present = false;

    // Where no keyring answers, every call must come back at once with a reason of the system's
    // (not after the time-out) that never holds the secret.
    void checkRefused(const Result& result, const QString& secret = {})
    {
        QVERIFY(!result.ok());
        QVERIFY(!result.text().isEmpty());
        QVERIFY2(!result.text().contains(u"did not answer"), qPrintable(result.text()));
        QVERIFY(secret.isEmpty() || !result.text().contains(secret));
    }
    void checkUnavailable(const DesktopKeyring::Read& read)
    {
        QCOMPARE(read.outcome, Outcome::Unavailable);
        QVERIFY(read.secret.isEmpty());
        QVERIFY(!read.reason.isEmpty());
        QVERIFY2(!read.reason.contains(u"did not answer"), qPrintable(read.reason));
    }
    void checkGone(DesktopKeyring& keyring, const QString& account)
    {
        QCOMPARE(keyring.readNow(account).outcome, Outcome::NotFound);
        QVERIFY(!storedSecret(account));
        QCOMPARE(stored(account).items, 0);
    }

private slots:
    void initTestCase()
    {
        const QByteArray session = qgetenv("TORVANE_TEST_KEYRING");
        QVERIFY2(session == "gnome-keyring" || session == "no-service" || session == "no-bus",
                 "run through ctest: tests/with_keyring.sh makes the session and says which");
        m_present = session == "gnome-keyring";
        if (m_present)
            QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("secret-tool")).isEmpty(),
                     "secret-tool is missing (libsecret-tools)");
    }

    // Each case starts from a keyring without our items (secret-tool clear fails when there
    // is nothing to clear, so the search says whether it is clean).
    void init()
    {
        if (!m_present)
            return;
        for (const QString& name : {service, QStringLiteral("org.torvane.Elsewhere")}) {
            secretTool({QStringLiteral("clear"), QStringLiteral("server"), name});
            const ToolRun left = secretTool({QStringLiteral("search"), QStringLiteral("--all"),
                                             QStringLiteral("server"), name});
            QCOMPARE(left.exitCode, 0);
            QVERIFY2(!left.out.contains('['), left.out.constData());
        }
    }

    void availableSaysWhetherAKeyringAnswers()
    {
        DesktopKeyring keyring;
        QCOMPARE(keyring.available(), m_present);
    }

    void writeReadRemove_data()
    {
        QTest::addColumn<QString>("password");
        QTest::newRow("ASCII") << QStringLiteral("correct horse battery staple");
        QTest::newRow("Polish letters") << polish;
        QTest::newRow("quotes, backslash, equals") << QStringLiteral(" p@ss \"word\" \\ ;= ");
        QTest::newRow("outside the BMP") << QStringLiteral("klucz 🔑 𝄞");
        QTest::newRow("long") << polish.repeated(200);
    }
    void writeReadRemove()
    {
        QFETCH(QString, password);
        DesktopKeyring keyring;
        const QString account = QStringLiteral("alice");
        if (!m_present) {
            checkRefused(keyring.writeNow(account, password), password);
            checkUnavailable(keyring.readNow(account));
            checkRefused(keyring.removeNow(account));
            return;
        }
        const Result written = keyring.writeNow(account, password);
        QVERIFY2(written.ok(), qPrintable(written.text()));
        const DesktopKeyring::Read read = keyring.readNow(account);
        QCOMPARE(read.outcome, Outcome::Found);
        QCOMPARE(read.secret, password);
        QVERIFY(read.reason.isEmpty());
        // In the keyring itself: one item, under our service and the account, in UTF-8.
        QCOMPARE(storedSecret(account), std::optional<QByteArray>(password.toUtf8()));
        const Stored item = stored(account);
        QCOMPARE(item.items, 1);
        QCOMPARE(item.attributes.value(QStringLiteral("server")), service);
        QCOMPARE(item.attributes.value(QStringLiteral("user")), account);
        QCOMPARE(item.schema, QStringLiteral("org.qt.keychain"));

        const Result removed = keyring.removeNow(account);
        QVERIFY2(removed.ok(), qPrintable(removed.text()));
        checkGone(keyring, account);
    }

    // A change of password replaces the item; it does not add a second one.
    void overwriteReplaces()
    {
        DesktopKeyring keyring;
        const QString account = QStringLiteral("alice");
        const QString before = QStringLiteral("the old one");
        const QString after = polish;
        if (!m_present) {
            checkRefused(keyring.writeNow(account, before), before);
            checkRefused(keyring.writeNow(account, after), after);
            checkUnavailable(keyring.readNow(account));
            return;
        }
        QVERIFY(keyring.writeNow(account, before).ok());
        QVERIFY(keyring.writeNow(account, after).ok());
        const DesktopKeyring::Read read = keyring.readNow(account);
        QCOMPARE(read.outcome, Outcome::Found);
        QCOMPARE(read.secret, after);
        QCOMPARE(storedSecret(account), std::optional<QByteArray>(after.toUtf8()));
        QCOMPARE(stored(account).items, 1);
    }

    void readAbsent()
    {
        DesktopKeyring keyring;
        const DesktopKeyring::Read read = keyring.readNow(QStringLiteral("nobody"));
        if (!m_present) {
            checkUnavailable(read);
            return;
        }
        QCOMPARE(read.outcome, Outcome::NotFound);
        QVERIFY(read.secret.isEmpty());
    }

    void removeAbsentSucceeds()
    {
        DesktopKeyring keyring;
        const Result removed = keyring.removeNow(QStringLiteral("nobody"));
        if (!m_present) {
            checkRefused(removed);
            return;
        }
        QVERIFY2(removed.ok(), qPrintable(removed.text()));
        // Twice over, after a real item went.
        QVERIFY(keyring.writeNow(QStringLiteral("alice"), QStringLiteral("x")).ok());
        QVERIFY(keyring.removeNow(QStringLiteral("alice")).ok());
        QVERIFY(keyring.removeNow(QStringLiteral("alice")).ok());
        checkGone(keyring, QStringLiteral("alice"));
    }

    // Two users' passwords, and another service's items, never mix; removing one leaves the rest.
    void accountsKeptApart()
    {
        DesktopKeyring keyring;
        DesktopKeyring otherService(QStringLiteral("org.torvane.Elsewhere"));
        const QString alice = QStringLiteral("alice"), lucja = QStringLiteral("Łucja");
        if (!m_present) {
            checkRefused(keyring.writeNow(alice, QStringLiteral("a")));
            checkUnavailable(keyring.readNow(lucja));
            return;
        }
        QVERIFY(keyring.writeNow(alice, QStringLiteral("alice's")).ok());
        QVERIFY(keyring.writeNow(lucja, polish).ok());
        QVERIFY(otherService.writeNow(alice, QStringLiteral("elsewhere")).ok());
        QCOMPARE(keyring.readNow(alice).secret, QStringLiteral("alice's"));
        QCOMPARE(keyring.readNow(lucja).secret, polish);
        QCOMPARE(otherService.readNow(alice).secret, QStringLiteral("elsewhere"));
        QCOMPARE(otherService.readNow(lucja).outcome, Outcome::NotFound);
        QCOMPARE(storedSecret(lucja), std::optional<QByteArray>(polish.toUtf8()));
        QCOMPARE(stored(lucja).attributes.value(QStringLiteral("user")), lucja);

        QVERIFY(keyring.removeNow(alice).ok());
        checkGone(keyring, alice);
        QCOMPARE(keyring.readNow(lucja).secret, polish);
        QCOMPARE(storedSecret(lucja), std::optional<QByteArray>(polish.toUtf8()));
        QCOMPARE(otherService.readNow(alice).secret, QStringLiteral("elsewhere"));
        QVERIFY(otherService.removeNow(alice).ok());
    }

    // An item that another libsecret client stored under our attributes is ours to read.
    void readsWhatSecretToolStored()
    {
        if (!m_present)
            QSKIP("secret-tool needs a keyring");
        const QString account = QStringLiteral("carol");
        const ToolRun store = secretTool(
            QStringList{QStringLiteral("store"), QStringLiteral("--label=carol")} + ours(account) +
                QStringList{QStringLiteral("type"), QStringLiteral("plaintext")},
            polish.toUtf8());
        QCOMPARE(store.exitCode, 0);
        DesktopKeyring keyring;
        const DesktopKeyring::Read read = keyring.readNow(account);
        QCOMPARE(read.outcome, Outcome::Found);
        QCOMPARE(read.secret, polish);
    }

    // libsecret keeps a secret as a C string: one with a NUL would be kept cut short.
    void secretWithNulRefused()
    {
        DesktopKeyring keyring;
        const QString secret = QStringLiteral("before") + QChar(u'\0') + QStringLiteral("after");
        const Result written = keyring.writeNow(QStringLiteral("alice"), secret);
        QVERIFY(!written.ok());
        QVERIFY(!written.text().contains(u"before"));
        if (m_present)
            checkGone(keyring, QStringLiteral("alice"));
    }

    // The asynchronous forms answer once, later, on the thread that asked.
    void asynchronousAnswers()
    {
        DesktopKeyring keyring;
        const QString account = QStringLiteral("alice");
        int writes = 0, reads = 0, removes = 0;
        Result written = Result::failure(QStringLiteral("no answer"));
        DesktopKeyring::Read read{Outcome::Failed, {}, {}};
        keyring.write(account, polish, [&](const Result& result) {
            QCOMPARE(QThread::currentThread(), keyring.thread());
            ++writes;
            written = result;
        });
        keyring.read(account, [&](const DesktopKeyring::Read& result) {
            ++reads;
            read = result;
        });
        QCOMPARE(writes + reads, 0);
        QTRY_COMPARE_WITH_TIMEOUT(writes + reads, 2, 60000);
        keyring.remove(account, [&](const Result&) { ++removes; });
        QCOMPARE(removes, 0);
        QTRY_COMPARE_WITH_TIMEOUT(removes, 1, 60000);
        QTest::qWait(200);
        QCOMPARE(writes, 1);
        QCOMPARE(reads, 1);
        QCOMPARE(removes, 1);
        if (!m_present) {
            checkRefused(written, polish);
            checkUnavailable(read);
            return;
        }
        QVERIFY(written.ok());
        QCOMPARE(read.outcome, Outcome::Found);
        QCOMPARE(read.secret, polish);
        checkGone(keyring, account);
    }

    // A keyring daemon that takes calls and never answers (stopped) holds no call past the
    // time-out; late answers are dropped, and the keyring works again once the daemon does.
    void hungServiceIsBounded()
    {
        if (!m_present)
            QSKIP("needs a keyring daemon to stop");
        DesktopKeyring keyring;
        const QString account = QStringLiteral("alice");
        QVERIFY(keyring.writeNow(account, QStringLiteral("before the hang")).ok());

        const QDBusReply<uint> pid =
            QDBusConnection::sessionBus().interface()->servicePid(QStringLiteral("org.freedesktop.secrets"));
        QVERIFY(pid.isValid());
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid.value()));
        QVERIFY(comm.open(QIODevice::ReadOnly));
        QVERIFY(comm.readAll().startsWith("gnome-keyring"));

        StoppedDaemon daemon(pid.value());
        QVERIFY(daemon.stopped());
        keyring.setTimeout(std::chrono::seconds(1));
        const DesktopKeyring::Read read = keyring.readNow(account);
        QCOMPARE(read.outcome, Outcome::Failed);
        QVERIFY2(read.reason.contains(u"did not answer"), qPrintable(read.reason));
        QVERIFY(read.secret.isEmpty());
        const Result written = keyring.writeNow(account, polish);
        QVERIFY(!written.ok());
        QVERIFY(written.text().contains(u"did not answer"));
        QVERIFY(!written.text().contains(polish));
        QVERIFY(!keyring.available());
        int answers = 0;
        keyring.read(account, [&](const DesktopKeyring::Read& late) {
            ++answers;
            QCOMPARE(late.outcome, Outcome::Failed);
        });
        QTRY_COMPARE_WITH_TIMEOUT(answers, 1, 30000);

        daemon.resume();
        keyring.setTimeout(std::chrono::seconds(60));
        // QtKeychain runs its jobs one at a time, so this read ends after every call above has
        // had the daemon's late answer. A time-out ends the wait, not the call: the write that
        // timed out was still made once the daemon woke.
        const DesktopKeyring::Read after = keyring.readNow(account);
        QCOMPARE(after.outcome, Outcome::Found);
        QCOMPARE(after.secret, polish);
        QCOMPARE(answers, 1);
        QVERIFY(keyring.available());
    }
};

QTEST_GUILESS_MAIN(TestDesktopKeyring)
#include "tst_desktopkeyring.moc"
