#include "app/Autostart.h"
#include "app/DataFolders.h"
#include "app/MessageTable.h"
#include "platform/SettingsStore.h"
#include "TestHome.h"
#include "platform/AnsiCodePage.h"

#include <QSettings>
#include <QTest>

#include <sys/stat.h>

class TestSettings : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestHome> m_home;

    void writeRaw(const QString& name, const QVariant& value)
    {
        QSettings raw(m_home->settingsFile(), QSettings::IniFormat);
        raw.setValue(name, value);
    }

private slots:
    void init() { m_home = std::make_unique<TestHome>(); }
    void cleanup() { m_home.reset(); }

    void typedValues()
    {
        SettingsStore store;
        QCOMPARE(SettingsStore::filePath(), m_home->settingsFile());
        QVERIFY(!store.exists(QStringLiteral("LastUser")));
        QCOMPARE(store.readString(QStringLiteral("LastUser")), std::nullopt);

        QVERIFY(store.writeString(QStringLiteral("LastUser"), QStringLiteral("Anna, Łódź")).ok());
        QVERIFY(store.writeInteger(QStringLiteral("SecureTime"), -1).ok());
        QVERIFY(store.writeFlag(QStringLiteral("AutoStart"), false).ok());
        QVERIFY(store.exists(QStringLiteral("LastUser")));
        QCOMPARE(store.readString(QStringLiteral("LastUser")), QStringLiteral("Anna, Łódź"));
        QCOMPARE(store.readInteger(QStringLiteral("SecureTime")), -1);
        QCOMPARE(store.readFlag(QStringLiteral("AutoStart")), false);

        QVERIFY(store.remove(QStringLiteral("LastUser")).ok());
        QVERIFY(!store.exists(QStringLiteral("LastUser")));
        QVERIFY(store.remove(QStringLiteral("NeverThere")).ok()); // no error
    }

    void valuesOfAnotherType_data()
    {
        QTest::addColumn<QVariant>("raw");
        QTest::addColumn<bool>("isInteger");
        QTest::addColumn<int>("integer");
        QTest::addColumn<bool>("isFlag");
        QTest::addColumn<bool>("flag");
        QTest::newRow("number") << QVariant(QStringLiteral("3")) << true << 3 << true << true;
        QTest::newRow("zero") << QVariant(QStringLiteral("0")) << true << 0 << true << false;
        QTest::newRow("any non-zero is true") << QVariant(QStringLiteral("-7")) << true << -7 << true << true;
        QTest::newRow("text") << QVariant(QStringLiteral("abc")) << false << 0 << false << false;
        QTest::newRow("empty") << QVariant(QString()) << false << 0 << false << false;
        QTest::newRow("too large") << QVariant(QStringLiteral("99999999999")) << false << 0 << false << false;
        QTest::newRow("list") << QVariant(QStringList{QStringLiteral("1"), QStringLiteral("2")}) << false << 0 << false << false;
    }
    void valuesOfAnotherType()
    {
        QFETCH(QVariant, raw);
        QFETCH(bool, isInteger);
        QFETCH(int, integer);
        QFETCH(bool, isFlag);
        QFETCH(bool, flag);
        writeRaw(QStringLiteral("V"), raw);
        SettingsStore store;
        QCOMPARE(store.readInteger(QStringLiteral("V")).has_value(), isInteger);
        if (isInteger)
            QCOMPARE(*store.readInteger(QStringLiteral("V")), integer);
        QCOMPARE(store.readFlag(QStringLiteral("V")).has_value(), isFlag);
        if (isFlag)
            QCOMPARE(*store.readFlag(QStringLiteral("V")), flag);
    }

    void stringsKeepEveryCharacter()
    {
        // What a master-password record can hold: any of the 256 code-page characters, NUL too.
        QByteArray bytes;
        for (int b = 0; b < 256; ++b)
            bytes.append(char(b));
        const QString all = AnsiCodePage::toUnicode(bytes);
        SettingsStore store;
        QVERIFY(store.writeString(QStringLiteral("Anna_MasterPassword"), all).ok());
        QVERIFY(store.writeString(QStringLiteral("Nul_MasterPassword"), QString(QChar(0))).ok());
        QCOMPARE(store.readString(QStringLiteral("Anna_MasterPassword")), all);
        QCOMPARE(store.readString(QStringLiteral("Nul_MasterPassword")), QString(QChar(0)));
        // A text that only looks like the stored form stays a text.
        QVERIFY(store.writeString(QStringLiteral("Odd"), QStringLiteral("@Utf16:ab")).ok());
        QCOMPARE(store.readString(QStringLiteral("Odd")), QStringLiteral("@Utf16:ab"));
    }

    void autostartEntry_data()
    {
        QTest::addColumn<QString>("appDir");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << QStringLiteral("/usr/bin/") << QStringLiteral("Exec=/usr/bin/torvane");
        QTest::newRow("blank in the path") << QStringLiteral("/home/a b/")
                                           << QStringLiteral("Exec=\"/home/a b/torvane\"");
        QTest::newRow("percent") << QStringLiteral("/x%y/") << QStringLiteral("Exec=/x%%y/torvane");
    }
    void autostartEntry()
    {
        QFETCH(QString, appDir);
        QFETCH(QString, exec);
        QCOMPARE(Autostart::entryPath(), m_home->autostartEntry());
        QVERIFY(Autostart::writeEntry(appDir, QStringLiteral("torvane")).ok());
        QFile file(m_home->autostartEntry());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
        QVERIFY(lines.contains(exec));
        QVERIFY(lines.contains(QStringLiteral("Type=Application")));
        Autostart::removeEntry();
        QVERIFY(!QFile::exists(m_home->autostartEntry()));
        Autostart::removeEntry(); // a missing entry is no error
    }

    void messageTable()
    {
        MessageTable table;
        QCOMPARE(table.text(0), QStringLiteral("Stare hasło niepoprawne - wpisz jeszcze raz!"));
        QCOMPARE(table.text(11), QStringLiteral("Jest Nowa Wersja  V"));
        QCOMPARE(table.text(18), QStringLiteral("\nNowy użytkownik zapisay\nProgram gotowy do działania!"));
        // 19 and 20 say why a user name or a password is refused.
        QVERIFY(table.text(19).contains(QStringLiteral("\"/\"")));
        QVERIFY(table.text(20).contains(QStringLiteral("255")));
        QCOMPARE(MessageTable::key(0), QStringLiteral("00"));
        QCOMPARE(MessageTable::key(20), QStringLiteral("20"));
        table.setText(3, QStringLiteral("Wrong password"));
        QCOMPARE(table.text(3), QStringLiteral("Wrong password"));
        table.reset();
        QCOMPARE(table.text(3), QStringLiteral("Nieprawidłowe hasło dla zapisanej bazy danych!"));
    }

    void dataFolderOfANewInstallation()
    {
        const QString appDir = m_home->path() + QStringLiteral("/app/");
        QDir().mkpath(appDir);
        const QString torvane = m_home->data() + QStringLiteral("/Torvane/");
        QCOMPARE(resolveDataDir(appDir), torvane);
        QVERIFY(QFileInfo(torvane + QStringLiteral("Users")).isDir());
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(torvane + QStringLiteral("Users")).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0700);
    }

    void dataFolderOfAPortableInstallation()
    {
        // Users beside the program and no data folder: the program's folder is used, and
        // nothing is created.
        const QString appDir = m_home->path() + QStringLiteral("/app/");
        QDir().mkpath(appDir + QStringLiteral("Users"));
        QCOMPARE(resolveDataDir(appDir), appDir);
        QVERIFY(!QFileInfo::exists(m_home->data() + QStringLiteral("/Torvane")));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
