// Saves that fail on a full disk: a real file-size limit on this process (SIGXFSZ ignored, so
// writes past it fail with EFBIG, as on a disk that is full).
#include "gui/DesktopAlert.h"
#include "gui/MessageBoxes.h"
#include "ProgramFixture.h"
#include "gui/TorvaneApplication.h"
#include "../TestFiles.h"

#include <QTcpSocket>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

namespace {

// Files may grow to `bytes` while it lives; the old limit comes back at its end.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old{};
};

} // namespace

class TestSaveFailures : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProgramFixture> f;
    MainWindow* form() const { return f->form(); }
    QString annaFile() const { return f->usersFolder() + QStringLiteral("Anna.apm"); }

    // What the next message box says; empty when none was shown.
    static void expectBox() { MessageBoxes::setNextAnswer(QMessageBox::Ok); }
    static QString boxText() { return MessageBoxes::takeUnusedAnswer() ? QString() : MessageBoxes::lastAnsweredText(); }

private slots:
    void initTestCase() { std::signal(SIGXFSZ, SIG_IGN); }
    void init()
    {
        MessageBoxes::takeUnusedAnswer();
        f = std::make_unique<ProgramFixture>();
        // Sixty entries make a file of some 4 KB, larger than the limit below.
        f->seedUser(QStringLiteral("Anna"), QStringLiteral("1000haslo1"), 60);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        f->start();
        QVERIFY(form()->isLoggedIn());
        QVERIFY(QFileInfo(annaFile()).size() > 2048);
    }
    void cleanup() { f.reset(); }

    void captureOnAFullDiskIsNotReportedAsStored()
    {
        const QByteArray before = readAll(annaFile());
        QTcpSocket client;
        client.connectToHost(QHostAddress(QHostAddress::LocalHost), f->lineServer().port());
        QVERIFY(QTest::qWaitFor([&] { return client.bytesAvailable() > 0; }, 5000));
        client.readAll();
        {
            FileSizeLimit full(2048);
            expectBox();
            client.write("EName:Nowa\r\nEWWW:https://nowa.pl/\r\nELogin:login=ja\r\nEPass:password=x\r\nE1:\r\nE2:\r\n");
            QVERIFY(QTest::qWaitFor([&] { return f->program->core().list.count() == 61; }, 5000));
            const QString said = boxText();
            // The system's own reason, not a placeholder.
            QVERIFY2(said.startsWith(QStringLiteral("Cannot write file")) && said.contains(QStringLiteral("Anna.apm")) &&
                         said.endsWith(QString::fromLocal8Bit(std::strerror(EFBIG))),
                     qPrintable(said));
            QVERIFY(noticeOf(form())->message() != f->program->core().messages.text(7));
            QCOMPARE(readAll(annaFile()), before);
            // The connection stays usable.
            QCOMPARE(client.state(), QAbstractSocket::ConnectedState);

            // "Zapisz" on the full disk: the error, and no "saved" notice after it.
            noticeOf(form())->dismissNow();
            expectBox();
            control<QPushButton>(form(), "BSave")->click();
            QVERIFY(boxText().startsWith(QStringLiteral("Cannot write file")));
            QVERIFY(noticeOf(form())->message() != f->program->core().messages.text(15));
            QCOMPARE(readAll(annaFile()), before);
        }
        // Room again: the next save writes the captured entry, which waited in the list.
        expectBox();
        control<QPushButton>(form(), "BSave")->click();
        QCOMPARE(boxText(), QString());
        QCOMPARE(noticeOf(form())->message(), f->program->core().messages.text(15));
        CredentialList reread;
        loadUserFile(reread, f->dataDir(), QStringLiteral("Anna"), QStringLiteral("haslo1"));
        QCOMPARE(reread.count(), 61);
        QVERIFY(reread.findByUrl(QStringLiteral("https://nowa.pl/")) >= 0);
    }

    void editsOnAFullDiskAreSaidEveryTime()
    {
        const QByteArray before = readAll(annaFile());
        FileSizeLimit full(2048);
        form()->selectRow(0);
        form()->showEntry(0);
        for (int attempt = 0; attempt < 2; ++attempt) {
            control<QLineEdit>(form(), "EName")->setText(QStringLiteral("Zmieniona %1").arg(attempt));
            expectBox();
            control<QToolButton>(form(), "BName")->click();
            QVERIFY2(boxText().startsWith(QStringLiteral("Cannot write file")), "every failed save is said");
        }
        QCOMPARE(f->program->core().list.cell(0, CredentialEntry::Name), QStringLiteral("Zmieniona 1"));
        QCOMPARE(readAll(annaFile()), before);
    }
};

int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestSaveFailures test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_savefailures.moc"
