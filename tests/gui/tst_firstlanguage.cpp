// The desktop's language at the first start. Run twice by ctest: with an English desktop
// (LANG=en_GB.UTF-8, TORVANE_TEST_DESKTOP_LANGUAGE=English) and with one that no language file
// speaks (LANG=nl_NL.UTF-8, TORVANE_TEST_DESKTOP_LANGUAGE=Polski): the locale is the process's
// own, as the desktop gives it. The table of other desktops runs this program again, once for
// each, with that desktop's environment.
#include "ProgramFixture.h"
#include "app/DesktopLanguage.h"
#include "gui/TorvaneApplication.h"

#include <QAction>
#include <QProcess>
#include <QPushButton>

namespace {

// What the files of the language folder say on the "Save" button and the tray's log-in item.
struct Spoken
{
    const char* save;
    const char* logIn;
};
Spoken spokenIn(const QString& language)
{
    if (language == u"English")
        return {"Save", "Log in"};
    if (language == u"Deutsch")
        return {"Speichern", "Anmelden"};
    return {"Zapisz", "Zarejestruj"};
}

} // namespace

class TestFirstLanguage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProgramFixture> f;
    QString m_lang;

    MainWindow* form() const { return f->form(); }
    QString languageBox() const { return control<QComboBox>(form(), "CLanguage")->currentText(); }
    QString saveButton() const { return control<QPushButton>(form(), "BSave")->text(); }

private slots:
    void init()
    {
        // The language folder beside the test program, with the files Torvane ships.
        m_lang = QCoreApplication::applicationDirPath() + QStringLiteral("/LANG/");
        QDir(m_lang).removeRecursively();
        QVERIFY(QDir().mkpath(m_lang));
        // Another set of files when the table below asks for one.
        const QStringList files = qEnvironmentVariableIsSet("TORVANE_TEST_LANGUAGE_FILES")
                                      ? qEnvironmentVariable("TORVANE_TEST_LANGUAGE_FILES").split(u',', Qt::SkipEmptyParts)
                                      : QStringList{QStringLiteral("English"), QStringLiteral("Polski")};
        for (const QString& name : files) {
            if (name == u"Deutsch") {
                QFile file(m_lang + QStringLiteral("Deutsch.ini"));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write("[Panel_Button]\nBSave=Speichern\n[Panel_Menu]\nMRegister1=Anmelden\n");
                continue;
            }
            QVERIFY(QFile::copy(QStringLiteral(SOURCE_LANG_DIR "/") + name + QStringLiteral(".ini"), m_lang + name + QStringLiteral(".ini")));
        }
        f = std::make_unique<ProgramFixture>();
    }
    void cleanup()
    {
        f.reset();
        QDir(m_lang).removeRecursively();
    }

    void fileForALocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("expected");
        const QStringList shipped = {QStringLiteral("English"), QStringLiteral("Polski")};
        QTest::newRow("British English") << QStringLiteral("en_GB") << shipped << QStringLiteral("English");
        QTest::newRow("American English") << QStringLiteral("en_US") << shipped << QStringLiteral("English");
        QTest::newRow("Polish, by its own name") << QStringLiteral("pl_PL") << shipped << QStringLiteral("Polski");
        QTest::newRow("German, by its own name") << QStringLiteral("de_DE") << QStringList{QStringLiteral("Deutsch")} << QStringLiteral("Deutsch");
        QTest::newRow("German, by its English name, case aside") << QStringLiteral("de_AT") << QStringList{QStringLiteral("german")} << QStringLiteral("german");
        QTest::newRow("Dutch, by its code") << QStringLiteral("nl_NL") << QStringList{QStringLiteral("Polski"), QStringLiteral("nl")} << QStringLiteral("nl");
        QTest::newRow("no file speaks it") << QStringLiteral("fr_FR") << shipped << QString();
        QTest::newRow("the C locale") << QStringLiteral("C") << (shipped + QStringList{QStringLiteral("C")}) << QString();
        QTest::newRow("no files") << QStringLiteral("en_GB") << QStringList{} << QString();
    }
    void fileForALocale()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, names);
        QFETCH(QString, expected);
        QCOMPARE(languageForLocale(QLocale(locale), names), expected);
    }

    void languageOfAFirstStart_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("expected");
        const QStringList shipped = {QStringLiteral("English"), QStringLiteral("Polski")};
        QTest::newRow("the desktop's") << QStringLiteral("en_GB") << shipped << QStringLiteral("English");
        QTest::newRow("no file speaks it") << QStringLiteral("fr_FR") << shipped << QStringLiteral("Polski");
        QTest::newRow("the C locale") << QStringLiteral("C") << shipped << QStringLiteral("Polski");
        QTest::newRow("Polish by its code") << QStringLiteral("C") << QStringList{QStringLiteral("pl")} << QStringLiteral("pl");
        QTest::newRow("no Polish file") << QStringLiteral("C") << QStringList{QStringLiteral("English")} << QString();
    }
    void languageOfAFirstStart()
    {
        QFETCH(QString, locale);
        QFETCH(QStringList, names);
        QFETCH(QString, expected);
        QCOMPARE(firstStartLanguage(QLocale(locale), names), expected);
    }

    void firstStartSpeaksTheDesktopsLanguage()
    {
        const QString desktop = qEnvironmentVariable("TORVANE_TEST_DESKTOP_LANGUAGE");
        // The run is what it says it is.
        QCOMPARE(QLocale::system().language() == QLocale::English, desktop == u"English");
        const Spoken spoken = spokenIn(desktop);
        f->start();
        QCOMPARE(languageBox(), desktop);
        QCOMPARE(saveButton(), QString::fromUtf8(spoken.save));
        QCOMPARE(control<QAction>(form(), "MRegister1")->text(), QString::fromUtf8(spoken.logIn));
        // Saved as a choice on the tab would be, where a file holds it: the next start keeps it,
        // whatever the desktop.
        if (QFileInfo::exists(m_lang + desktop + QStringLiteral(".ini")))
            QCOMPARE(f->stored(QStringLiteral("Language")).toString(), desktop);
        f->program.reset();
        f->start();
        QCOMPARE(languageBox(), desktop);
        QCOMPARE(saveButton(), QString::fromUtf8(spoken.save));
    }

    // The box on "Inne" names the language in use, whatever the desktop: each row starts this
    // program again with that desktop's locale variables, on the real window.
    void boxShowsTheLanguageInUse_data()
    {
        QTest::addColumn<QStringList>("desktop");
        QTest::addColumn<QString>("files");
        QTest::addColumn<QString>("shown");
        const QString shipped = QStringLiteral("English,Polski");
        QTest::newRow("C.UTF-8") << QStringList{QStringLiteral("LANG=C.UTF-8")} << shipped << QStringLiteral("Polski");
        QTest::newRow("C") << QStringList{QStringLiteral("LANG=C")} << shipped << QStringLiteral("Polski");
        QTest::newRow("POSIX") << QStringList{QStringLiteral("LC_ALL=POSIX")} << shipped << QStringLiteral("Polski");
        QTest::newRow("unset") << QStringList{} << shipped << QStringLiteral("Polski");
        QTest::newRow("a language with no file") << QStringList{QStringLiteral("LANG=fr_FR.UTF-8")} << shipped << QStringLiteral("Polski");
        QTest::newRow("Polish") << QStringList{QStringLiteral("LANG=pl_PL.UTF-8")} << shipped << QStringLiteral("Polski");
        QTest::newRow("Deutsch present") << QStringList{QStringLiteral("LANG=de_DE.UTF-8")} << (shipped + QStringLiteral(",Deutsch"))
                                         << QStringLiteral("Deutsch");
        QTest::newRow("LANGUAGE first") << QStringList{QStringLiteral("LANG=fr_FR.UTF-8"), QStringLiteral("LANGUAGE=de:fr")}
                                        << (shipped + QStringLiteral(",Deutsch")) << QStringLiteral("Deutsch");
        QTest::newRow("English") << QStringList{QStringLiteral("LC_MESSAGES=en_GB.UTF-8")} << shipped << QStringLiteral("English");
        QTest::newRow("no Polish file") << QStringList{QStringLiteral("LANG=C.UTF-8")} << QStringLiteral("English") << QString();
    }
    void boxShowsTheLanguageInUse()
    {
        QFETCH(QStringList, desktop);
        QFETCH(QString, files);
        QFETCH(QString, shown);
        // The run in a desktop of its own must not find this one's folder.
        f.reset();
        QDir(m_lang).removeRecursively();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* var : {"LANG", "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
            env.remove(QString::fromLatin1(var));
        for (const QString& setting : desktop)
            env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
        env.insert(QStringLiteral("TORVANE_TEST_DESKTOP_LANGUAGE"), shown);
        env.insert(QStringLiteral("TORVANE_TEST_LANGUAGE_FILES"), files);
        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(QCoreApplication::applicationFilePath(), {QStringLiteral("firstStartSpeaksTheDesktopsLanguage")});
        QVERIFY(run.waitForFinished(100000));
        const QByteArray said = run.readAll();
        QVERIFY2(run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0, said.constData());
    }

    void savedChoiceWins_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Polski") << QStringLiteral("Polski") << QStringLiteral("Zapisz");
        QTest::newRow("the built-in texts") << QString() << QStringLiteral("Zapisz");
        QTest::newRow("English") << QStringLiteral("English") << QStringLiteral("Save");
    }
    void savedChoiceWins()
    {
        QFETCH(QString, saved);
        QFETCH(QString, caption);
        f->seed(QStringLiteral("Language"), saved);
        f->start();
        // The built-in texts are Polish, and the box says so.
        const QString inUse = saved.isEmpty() ? QStringLiteral("Polski") : saved;
        QCOMPARE(languageBox(), inUse);
        QCOMPARE(saveButton(), caption);
        QCOMPARE(f->stored(QStringLiteral("Language")).toString(), inUse);
    }
};

int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestFirstLanguage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_firstlanguage.moc"
