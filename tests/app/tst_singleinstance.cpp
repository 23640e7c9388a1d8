#include "app/SingleInstance.h"
#include "TestHome.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTest>

class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestHome> m_home;

    QProcessEnvironment environment(const QString& configHome) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->runtime());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->data());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
        // The line server of a test instance must stay off the real port.
        env.insert(QStringLiteral("TORVANE_LINK_PORT"), QStringLiteral("0"));
        return env;
    }

private slots:
    void init() { m_home = std::make_unique<TestHome>(); }
    void cleanup() { m_home.reset(); }

    void laterStartNotifiesTheFirst()
    {
        SingleInstance first;
        QVERIFY(first.tryLock());
        first.listen();
        QSignalSpy spy(&first, &SingleInstance::activationRequested);

        SingleInstance second;
        QVERIFY(!second.tryLock());
        SingleInstance::notifyRunningInstance();
        QTRY_COMPARE(spy.size(), 1);
    }

    void lockIsGivenUpAtTheEnd()
    {
        {
            SingleInstance first;
            QVERIFY(first.tryLock());
            first.listen();
        }
        SingleInstance again;
        QVERIFY(again.tryLock());
    }

    void twoRealProcesses()
    {
        const QString firstConfig = m_home->path() + QStringLiteral("/config1");
        const QString secondConfig = m_home->path() + QStringLiteral("/config2");
        QProcess first;
        first.setProcessEnvironment(environment(firstConfig));
        first.start(QStringLiteral(TORVANE_EXE), {});
        QVERIFY(first.waitForStarted());
        // The first instance is up once it has written its settings.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(firstConfig + QStringLiteral("/Torvane/Torvane.conf")), 20000);
        QTRY_VERIFY(QFile::exists(m_home->runtime() + QStringLiteral("/TorvaneDLLActive")));

        // Started from another place with its own settings folder: it still finds the lock,
        // and ends before any window exists, so it never writes its settings.
        QProcess second;
        second.setProcessEnvironment(environment(secondConfig));
        second.start(QStringLiteral(TORVANE_EXE), {});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(secondConfig + QStringLiteral("/Torvane")));
        QCOMPARE(first.state(), QProcess::Running);

        first.terminate();
        QVERIFY(first.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
