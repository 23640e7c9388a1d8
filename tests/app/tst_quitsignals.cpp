// SIGTERM, SIGINT and SIGHUP reach the program through its event loop, and a second one while
// the first is handled ends it at once.
#include "app/QuitSignals.h"

#include <QSignalSpy>
#include <QTest>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

class TestQuitSignals : public QObject
{
    Q_OBJECT

private slots:
    void aSecondSignalEndsAtOnce_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("TERM, TERM") << SIGTERM << SIGTERM;
        QTest::newRow("TERM, INT") << SIGTERM << SIGINT;
        QTest::newRow("HUP, TERM") << SIGHUP << SIGTERM;
    }
    void aSecondSignalEndsAtOnce()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        // In a child that never gets back to its event loop, as a program stuck in its quit.
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            QuitSignals handlers;
            if (!handlers.isInstalled())
                ::_exit(3);
            ::raise(first);
            // Still here: the first one only waits for the event loop.
            ::raise(second);
            ::_exit(4);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 128 + second);
    }

    void aSignalComesThroughTheEventLoop_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("TERM") << SIGTERM;
        QTest::newRow("INT") << SIGINT;
        QTest::newRow("HUP") << SIGHUP;
    }
    void aSignalComesThroughTheEventLoop()
    {
        QFETCH(int, signal);
        QuitSignals handlers;
        QVERIFY(handlers.isInstalled());
        QSignalSpy quit(&handlers, &QuitSignals::quitRequested);
        ::raise(signal);
        // Nothing happens inside the handler itself: the request comes from the loop.
        QCOMPARE(quit.size(), 0);
        QTRY_COMPARE(quit.size(), 1);
        QCOMPARE(quit.first().first().toInt(), signal);
    }
};

QTEST_GUILESS_MAIN(TestQuitSignals)
#include "tst_quitsignals.moc"
