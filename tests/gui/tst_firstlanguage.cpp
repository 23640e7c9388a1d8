// The desktop's language at the first start. Run twice by ctest: with an English desktop
// (LANG=en_GB.UTF-8, TORVANE_TEST_DESKTOP_LANGUAGE=English) and with one that no language file
// speaks (LANG=nl_NL.UTF-8, TORVANE_TEST_DESKTOP_LANGUAGE empty): the locale is the process's
// own, as the desktop gives it.
#include "ProgramFixture.h"
#include "app/DesktopLanguage.h"
#include "gui/TorvaneApplication.h"

#include <QAction>
#include <QPushButton>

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
        for (const char* name : {"English.ini", "Polski.ini"})
            QVERIFY(QFile::copy(QStringLiteral(SOURCE_LANG_DIR "/") + QString::fromLatin1(name), m_lang + QString::fromLatin1(name)));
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

    void firstStartSpeaksTheDesktopsLanguage()
    {
        const QString desktop = qEnvironmentVariable("TORVANE_TEST_DESKTOP_LANGUAGE");
        // The run is what it says it is.
        QCOMPARE(QLocale::system().language() == QLocale::English, desktop == u"English");
        f->start();
        QCOMPARE(languageBox(), desktop);
        QCOMPARE(saveButton(), desktop == u"English" ? QStringLiteral("Save") : QStringLiteral("Zapisz"));
        QCOMPARE(control<QAction>(form(), "MRegister1")->text(),
                 desktop == u"English" ? QStringLiteral("Log in") : QStringLiteral("Zarejestruj"));
        // Saved as a choice on the tab would be: the next start keeps it, whatever the desktop.
        QCOMPARE(f->stored(QStringLiteral("Language")).toString(), desktop);
        f->program.reset();
        f->start();
        QCOMPARE(languageBox(), desktop);
        QCOMPARE(saveButton(), desktop == u"English" ? QStringLiteral("Save") : QStringLiteral("Zapisz"));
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
        QCOMPARE(languageBox(), saved);
        QCOMPARE(saveButton(), caption);
        QCOMPARE(f->stored(QStringLiteral("Language")).toString(), saved);
    }
};

int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestFirstLanguage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_firstlanguage.moc"
