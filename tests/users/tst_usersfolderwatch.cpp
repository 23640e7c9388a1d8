#include "users/UsersFolderWatch.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The watch of the Users folder: a change there is said once it settles, and so is a second
// look asked for while nothing changes (a merge that waits for another machine's write).
class UsersFolderWatchTest : public QObject
{
    Q_OBJECT

private slots:
    void saysChanged_data()
    {
        QTest::addColumn<bool>("fileWritten");
        QTest::newRow("a file written there") << true;
        QTest::newRow("asked to look again, nothing changed") << false;
    }
    void saysChanged()
    {
        QFETCH(bool, fileWritten);
        QTemporaryDir dir;
        const QString data = dir.path() + QStringLiteral("/");
        QVERIFY(QDir().mkpath(data + QStringLiteral("Users")));
        UsersFolderWatch watch;
        watch.arm(data, {});
        QSignalSpy changed(&watch, &UsersFolderWatch::changed);
        if (fileWritten) {
            QFile file(data + QStringLiteral("Users/ala.sync-conflict-20270105-044200-ABCDEFG.apm"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        } else {
            watch.askAgainIn(100);
        }
        QVERIFY(changed.wait(10000));
        QCOMPARE(changed.count(), 1);
    }
};

QTEST_GUILESS_MAIN(UsersFolderWatchTest)
#include "tst_usersfolderwatch.moc"
