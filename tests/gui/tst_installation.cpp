// An installed Torvane: where it finds the files that come with it, that it never writes into
// the installation, its command line, and its autostart entry.
#include "app/DataFolders.h"
#include "app/InstallationConfig.h"
#include "ProgramFixture.h"
#include "app/SingleInstance.h"
#include "store/CredentialList.h"
#include "store/UserDatabase.h"

#include <QDirIterator>
#include <QProcess>
#include <QSignalSpy>

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

// Every file and folder under `root`, relative to it.
QStringList treeOf(const QString& root)
{
    QStringList entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << QDir(root).relativeFilePath(it.next());
    entries.sort();
    return entries;
}

} // namespace

class TestInstallation : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestHome> m_home;
    QString m_root;

    // An installation laid out as `cmake --install` does, under the temporary home.
    QString prefix() const { return m_root + QStringLiteral("/prefix/"); }
    QString appDir() const { return prefix() + QStringLiteral("bin/"); }
    QString folderOf(const QString& place) const
    {
        if (place == u"beside")
            return appDir();
        if (place == u"share")
            return prefix() + QStringLiteral("share/torvane/");
        return m_root + u'/' + place + QStringLiteral("/torvane/");
    }

    QProcessEnvironment withoutDisplay() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(var));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->config());
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->data());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->runtime());
        env.insert(QStringLiteral("TORVANE_LINK_PORT"), QStringLiteral("0"));
        return env;
    }

private slots:
    void init()
    {
        m_home = std::make_unique<TestHome>();
        m_root = m_home->path();
        QVERIFY(QDir().mkpath(appDir()));
        // Only the folders a test lays out: an installed Torvane on this machine stays out.
        qputenv("XDG_DATA_DIRS", QFile::encodeName(m_root + QStringLiteral("/xdg1:") + m_root +
                                                   QStringLiteral("/xdg2")));
    }
    void cleanup()
    {
        qunsetenv("XDG_DATA_DIRS");
        m_home.reset();
    }

    void foldersInOrder_data()
    {
        QTest::addColumn<QString>("dataDirs");
        QTest::addColumn<QStringList>("expected");
        const QString bin = QStringLiteral("/opt/t/bin/");
        const QString share = QStringLiteral("/opt/t/share/torvane/");
        QTest::newRow("unset: the two system folders")
            << QString() << QStringList{bin, share, QStringLiteral("/usr/local/share/torvane/"), QStringLiteral("/usr/share/torvane/")};
        QTest::newRow("in its order")
            << QStringLiteral("/b:/a/") << QStringList{bin, share, QStringLiteral("/b/torvane/"), QStringLiteral("/a/torvane/")};
        QTest::newRow("relative and empty entries ignored")
            << QStringLiteral("rel::/a") << QStringList{bin, share, QStringLiteral("/a/torvane/")};
        QTest::newRow("only relative: the system folders")
            << QStringLiteral("rel") << QStringList{bin, share, QStringLiteral("/usr/local/share/torvane/"), QStringLiteral("/usr/share/torvane/")};
        QTest::newRow("the prefix's own share folder once")
            << QStringLiteral("/opt/t/share:/a") << QStringList{bin, share, QStringLiteral("/a/torvane/")};
    }
    void foldersInOrder()
    {
        QFETCH(QString, dataDirs);
        QFETCH(QStringList, expected);
        if (dataDirs.isNull())
            qunsetenv("XDG_DATA_DIRS");
        else
            qputenv("XDG_DATA_DIRS", QFile::encodeName(dataDirs));
        QCOMPARE(shippedFileFolders(QStringLiteral("/opt/t/bin/")), expected);
    }

    void firstFolderWins_data()
    {
        QTest::addColumn<QStringList>("places");
        QTest::addColumn<QString>("winner");
        QTest::newRow("nowhere") << QStringList{} << QString();
        QTest::newRow("beside the executable") << QStringList{QStringLiteral("beside")} << QStringLiteral("beside");
        QTest::newRow("installed") << QStringList{QStringLiteral("share")} << QStringLiteral("share");
        QTest::newRow("beside before installed")
            << QStringList{QStringLiteral("share"), QStringLiteral("beside")} << QStringLiteral("beside");
        QTest::newRow("installed before XDG_DATA_DIRS")
            << QStringList{QStringLiteral("xdg1"), QStringLiteral("share")} << QStringLiteral("share");
        QTest::newRow("XDG_DATA_DIRS in its order")
            << QStringList{QStringLiteral("xdg2"), QStringLiteral("xdg1")} << QStringLiteral("xdg1");
        QTest::newRow("a later XDG_DATA_DIRS folder")
            << QStringList{QStringLiteral("xdg2")} << QStringLiteral("xdg2");
    }
    // installation.ini and LANG/ are looked for in the same folders, each on its own.
    void firstFolderWins()
    {
        QFETCH(QStringList, places);
        QFETCH(QString, winner);
        for (const QString& place : places) {
            writeFile(folderOf(place) + QStringLiteral("installation.ini"),
                      "[Installation]\nRecordKey=" + place.toUtf8() + "\nVersionServer=v." + place.toUtf8() + '\n');
            QVERIFY(QDir().mkpath(folderOf(place) + QStringLiteral("LANG")));
        }
        const InstallationConfig config = InstallationConfig::read(appDir());
        if (winner.isEmpty()) {
            QCOMPARE(InstallationConfig::path(appDir()), QString());
            QCOMPARE(config.RecordKey, QStringLiteral("Qzeburnifta"));
            QCOMPARE(config.VersionServer, QString());
            QCOMPARE(languageFolder(appDir()), appDir() + QStringLiteral("LANG/"));
            return;
        }
        QCOMPARE(InstallationConfig::path(appDir()), folderOf(winner) + QStringLiteral("installation.ini"));
        QCOMPARE(config.RecordKey, winner);
        QCOMPARE(config.VersionServer, QStringLiteral("v.") + winner);
        QCOMPARE(languageFolder(appDir()), folderOf(winner) + QStringLiteral("LANG/"));
    }

    void aFileIsNoFolderAndAFolderNoFile()
    {
        // A folder named installation.ini and a file named LANG are passed over.
        QVERIFY(QDir().mkpath(appDir() + QStringLiteral("installation.ini")));
        writeFile(appDir() + QStringLiteral("LANG"), "not a folder");
        writeFile(folderOf(QStringLiteral("share")) + QStringLiteral("installation.ini"), "[Installation]\nRecordKey=share\n");
        QVERIFY(QDir().mkpath(folderOf(QStringLiteral("share")) + QStringLiteral("LANG")));
        QCOMPARE(InstallationConfig::read(appDir()).RecordKey, QStringLiteral("share"));
        QCOMPARE(languageFolder(appDir()), folderOf(QStringLiteral("share")) + QStringLiteral("LANG/"));
    }

    void loaderReadsTheInstalledLanguageFiles()
    {
        ProgramFixture f;
        f.start();
        writeFile(folderOf(QStringLiteral("share")) + QStringLiteral("LANG/Test.ini"),
                  "[Messages]\n00=Installed\n[Panel_TabSheet]\nTabSheet3=Elsewhere\n");
        f.state().AppDir = appDir();
        f.form()->loadLanguage(QStringLiteral("Start"));
        QVERIFY(control<QComboBox>(f.form(), "CLanguage")->findText(QStringLiteral("Test")) >= 0);
        f.form()->loadLanguage(QStringLiteral("Test"));
        QTabWidget* tabs = control<QTabWidget>(f.form(), "PageControl");
        QCOMPARE(tabs->tabText(tabs->indexOf(control<QWidget>(f.form(), "TabSheet3"))), QStringLiteral("Elsewhere"));
        QCOMPARE(f.program->core().messages.text(0), QStringLiteral("Installed"));
    }

    void userDataNeverGoesIntoTheInstallation()
    {
        // The data home cannot be made (a file stands in its way): the answer stays the data
        // folder, and saving a user says why, instead of creating Users/ beside the program.
        writeFile(m_root + QStringLiteral("/blocked"), "a file");
        const QString dataHome = m_root + QStringLiteral("/blocked/data");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        const QStringList before = treeOf(prefix());
        const QString dataDir = resolveDataDir(appDir());
        QCOMPARE(dataDir, dataHome + QStringLiteral("/Torvane/"));

        CredentialList list;
        list.addEntry(QStringLiteral("site"), QStringLiteral("https://s.pl/"), QStringLiteral("login=a"),
                      QStringLiteral("pass=b"), {}, {});
        const Result saved = saveUserFile(list, dataDir, QStringLiteral("Anna"), QStringLiteral("secret"));
        QVERIFY2(!saved, "saving into a folder that cannot exist succeeded");
        QVERIFY2(saved.text().contains(dataHome), qPrintable(saved.text()));
        QCOMPARE(treeOf(prefix()), before);
    }

    void optionsAnswerAlone_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        // On success: what standard output holds (all of it, or how it starts); on failure:
        // what standard error says.
        QTest::addColumn<QString>("said");
        QTest::addColumn<bool>("whole");
        const QString version = QStringLiteral("Torvane ") + QString::fromLatin1(AppState::VersionText) + u'\n';
        const QString usage = QStringLiteral("Usage: torvane [--help | --version]");
        QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << 0 << version << true;
        QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << usage << false;
        QTest::newRow("-h") << QStringList{QStringLiteral("-h")} << 0 << usage << false;
        QTest::newRow("the first of two") << QStringList{QStringLiteral("--version"), QStringLiteral("--help")} << 0 << version << true;
        QTest::newRow("beside a Qt option")
            << QStringList{QStringLiteral("-platform"), QStringLiteral("xcb"), QStringLiteral("--version")} << 0 << version << true;
        QTest::newRow("unknown option")
            << QStringList{QStringLiteral("--frobnicate")} << 2 << QStringLiteral("unknown option \"--frobnicate\"") << false;
        QTest::newRow("unknown beside --version")
            << QStringList{QStringLiteral("--version"), QStringLiteral("-x")} << 2 << QStringLiteral("unknown option \"-x\"") << false;
        QTest::newRow("an argument")
            << QStringList{QStringLiteral("file.apm")} << 2 << QStringLiteral("unexpected argument \"file.apm\"") << false;
        QTest::newRow("a Qt option without its value")
            << QStringList{QStringLiteral("--style")} << 2 << QStringLiteral("\"--style\" needs a value") << false;
    }
    // While another instance holds the lock, and without a display: each option is answered by
    // the process itself, which never reaches the running one.
    void optionsAnswerAlone()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(bool, whole);

        SingleInstance running;
        QVERIFY(running.tryLock());
        running.listen();
        QSignalSpy asked(&running, &SingleInstance::activationRequested);

        QProcess process;
        process.setProcessEnvironment(withoutDisplay());
        process.start(QStringLiteral(TORVANE_EXE), arguments);
        QVERIFY(process.waitForFinished(20000));
        const QString stdOut = QString::fromLocal8Bit(process.readAllStandardOutput());
        const QString stdErr = QString::fromLocal8Bit(process.readAllStandardError());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), exitCode);
        if (exitCode == 0) {
            if (whole)
                QCOMPARE(stdOut, said);
            else
                QVERIFY2(stdOut.startsWith(said), qPrintable(stdOut));
            QCOMPARE(stdErr, QString());
        } else {
            QCOMPARE(stdOut, QString());
            QVERIFY2(stdErr.contains(said), qPrintable(stdErr));
            QVERIFY2(stdErr.contains(QStringLiteral("--help")), qPrintable(stdErr));
        }
        // Nothing started: no settings were written.
        QVERIFY(!QFileInfo::exists(m_home->config() + QStringLiteral("/Torvane")));

        // A plain later start does reach the running one; the option's process came before it
        // and sent nothing.
        QProcess later;
        later.setProcessEnvironment(withoutDisplay());
        later.start(QStringLiteral(TORVANE_EXE), {});
        QVERIFY(later.waitForFinished(20000));
        QCOMPARE(later.exitCode(), 0);
        QTRY_VERIFY(asked.size() >= 1);
        QCoreApplication::processEvents();
        QCOMPARE(asked.size(), 1);
    }

    // Qt's own options reach Qt: the program starts without a display on the platform it was
    // given, and its autostart entry names the real executable, not the link it was started by.
    void startsWithQtOptionsAndAutostartsByItsRealPath()
    {
        QProcess process;
        process.setProcessEnvironment(withoutDisplay());
        process.start(QStringLiteral(TORVANE_LINK), {QStringLiteral("-platform"), QStringLiteral("offscreen")});
        QVERIFY(process.waitForStarted());
        const QString entry = m_home->autostartEntry();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_home->settingsFile()) && QFile::exists(entry), 20000);
        QCOMPARE(process.state(), QProcess::Running);
        process.terminate();
        QVERIFY(process.waitForFinished(10000));

        const QString real = QFileInfo(QStringLiteral(TORVANE_LINK)).canonicalFilePath();
        QVERIFY(QFileInfo(QStringLiteral(TORVANE_LINK)).isSymLink());
        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        QVERIFY2(lines.contains(QStringLiteral("Exec=") + real), qPrintable(lines.join(u'|')));
    }
};

QTEST_MAIN(TestInstallation)
#include "tst_installation.moc"
