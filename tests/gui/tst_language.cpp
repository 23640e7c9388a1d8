// Language files: the profile reader's rules, the loader on the real windows, the shipped files.
#include "gui/MessageBoxes.h"
#include "ProgramFixture.h"
#include "gui/TorvaneApplication.h"
#include "platform/ProfileFile.h"
#include "gui/ChangePasswordDialog.h"
#include "gui/NewUserDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>

namespace {

QByteArray utf16(const QString& text, bool little)
{
    QByteArray out = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (QChar c : text) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        out.append(little ? lo : hi).append(little ? hi : lo);
    }
    return out;
}

// The caption a part shows, by its kind.
QString caption(QObject* part, QTabWidget* tabs)
{
    if (auto* b = qobject_cast<QPushButton*>(part)) return b->text();
    if (auto* a = qobject_cast<QAction*>(part)) return a->text();
    if (auto* l = qobject_cast<QLabel*>(part)) return l->text();
    if (auto* c = qobject_cast<QCheckBox*>(part)) return c->text();
    if (auto* r = qobject_cast<QRadioButton*>(part)) return r->text();
    if (auto* g = qobject_cast<QGroupBox*>(part)) return g->title();
    if (auto* e = qobject_cast<QLineEdit*>(part)) return e->placeholderText();
    if (auto* w = qobject_cast<QWidget*>(part); w && tabs->indexOf(w) >= 0) return tabs->tabText(tabs->indexOf(w));
    return {};
}

// Every text a language file can change on a window, by part: captions, hints, the title.
QMap<QString, QString> windowTexts(QWidget* window, QTabWidget* tabs)
{
    QMap<QString, QString> texts;
    texts.insert(QStringLiteral("title"), window->windowTitle());
    for (QObject* part : window->findChildren<QObject*>()) {
        if (part->objectName().isEmpty())
            continue;
        const QString at = QString::fromLatin1(part->metaObject()->className()) + u' ' + part->objectName();
        texts.insert(at, caption(part, tabs));
        if (auto* w = qobject_cast<QWidget*>(part))
            texts.insert(at + QStringLiteral(" hint"), w->toolTip());
        if (auto* a = qobject_cast<QAction*>(part))
            texts.insert(at + QStringLiteral(" separator"), a->isSeparator() ? QStringLiteral("yes") : QString());
    }
    return texts;
}

// The section and key names of a language file, as written (the reader folds their case).
QStringList profileKeys(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.startsWith(u'\uFEFF'))
        text.remove(0, 1);
    QStringList keys;
    QString section;
    for (QString line : text.split(u'\n')) {
        line = line.trimmed();
        if (line.startsWith(u'['))
            section = line;
        else if (!line.startsWith(u';') && line.contains(u'='))
            keys << section + line.left(line.indexOf(u'=')).trimmed();
    }
    keys.sort();
    return keys;
}

} // namespace

class TestLanguage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProgramFixture> f;
    QString m_lang;

    MainWindow* form() const { return f->form(); }
    void writeLanguage(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_lang + name + QStringLiteral(".ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QObject* part(QWidget* window, const char* name) const
    {
        return window->findChild<QObject*>(QString::fromLatin1(name));
    }

private slots:
    void init()
    {
        // The language folder is the one beside the test program.
        m_lang = QCoreApplication::applicationDirPath() + QStringLiteral("/LANG/");
        QDir(m_lang).removeRecursively();
        QVERIFY(QDir().mkpath(m_lang));
        f = std::make_unique<ProgramFixture>();
    }
    void cleanup()
    {
        f.reset();
        QDir(m_lang).removeRecursively();
    }

    void profileRules_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const QString none = QStringLiteral("(none)");
        QTest::newRow("plain") << QByteArray("[S]\nk=v\n") << QStringLiteral("S") << QStringLiteral("k") << QStringLiteral("v");
        QTest::newRow("names without case") << QByteArray("[Panel_Button]\nBSave=Zapisz\n") << QStringLiteral("panel_BUTTON") << QStringLiteral("bsave") << QStringLiteral("Zapisz");
        QTest::newRow("blanks dropped, CR LF") << QByteArray("[S]\r\n  k =   a b  \r\n") << QStringLiteral("S") << QStringLiteral("k") << QStringLiteral("a b");
        QTest::newRow("double quotes") << QByteArray("[S]\nk=\" Kopia \"\n") << QStringLiteral("S") << QStringLiteral("k") << QStringLiteral(" Kopia ");
        QTest::newRow("single quotes") << QByteArray("[S]\nk='x'\n") << QStringLiteral("S") << QStringLiteral("k") << QStringLiteral("x");
        QTest::newRow("unmatched quotes kept") << QByteArray("[S]\nk=\"x'\n") << QStringLiteral("S") << QStringLiteral("k") << QStringLiteral("\"x'");
        QTest::newRow("cut at 2047") << QByteArray("[S]\nk=") + QByteArray(3000, 'z') << QStringLiteral("S") << QStringLiteral("k") << QString(2047, u'z');
        QTest::newRow("code page 1250") << QByteArray("[S]\nk=\xA3\xF3\x64\x9F\n") << QStringLiteral("S") << QStringLiteral("k") << QStringLiteral("Łódź");
        QTest::newRow("UTF-16 LE") << utf16(QStringLiteral("[S]\r\nk=Żółw 中\r\n"), true) << QStringLiteral("S") << QStringLiteral("k") << QStringLiteral("Żółw 中");
        QTest::newRow("UTF-16 BE") << utf16(QStringLiteral("[S]\nk=Ą\n"), false) << QStringLiteral("S") << QStringLiteral("k") << QStringLiteral("Ą");
        QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF[S]\r\nk=") + QStringLiteral("Żółw 中").toUtf8() + QByteArray("\r\n")
                                        << QStringLiteral("S") << QStringLiteral("k") << QStringLiteral("Żółw 中");
        // Without the mark the bytes are code page 1250, whatever they look like.
        QTest::newRow("UTF-8 without BOM") << QByteArray("[S]\nk=\xC5\x81\n") << QStringLiteral("S") << QStringLiteral("k")
                                           << QStringLiteral("Ĺ\u0081");
        QTest::newRow("first of two wins") << QByteArray("[S]\nk=1\nk=2\n") << QStringLiteral("S") << QStringLiteral("k") << QStringLiteral("1");
        QTest::newRow("broken line is missing") << QByteArray("[S]\nk\n=v\n") << QStringLiteral("S") << QStringLiteral("k") << none;
        QTest::newRow("key before any section") << QByteArray("k=v\n[S]\n") << QStringLiteral("S") << QStringLiteral("k") << none;
        QTest::newRow("other section") << QByteArray("[T]\nk=v\n") << QStringLiteral("S") << QStringLiteral("k") << none;
        QTest::newRow("empty value") << QByteArray("[S]\nk=\n") << QStringLiteral("S") << QStringLiteral("k") << QString();
    }
    void profileRules()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QCOMPARE(ProfileFile::fromBytes(file).read(section, key, QStringLiteral("(none)")), value);
    }

    void textHelpers()
    {
        QCOMPARE(zeroPadded(7, 2), QStringLiteral("07"));
        QCOMPARE(zeroPadded(20, 2), QStringLiteral("20"));
        QCOMPARE(barsToLineBreaks(QStringLiteral("a|b||c")), QStringLiteral("a\nb\n\nc"));
    }

    void englishCoversEveryControl()
    {
        QVERIFY(QFile::copy(QStringLiteral(SOURCE_LANG_DIR "/English.ini"), m_lang + QStringLiteral("English.ini")));
        f->start();
        // Every translatable part of the four windows, by window key.
        const QList<std::tuple<QWidget*, QString, QStringList>> table = {
            {form(), QStringLiteral("Panel"),
             QStringLiteral("TabSheet1 TabSheet2 TabSheet3 TabSheet4 LName LWWW LLogAndPass LAdd LSecure1 LSecure2 "
                            "LSecure3 LSecure2Time1 LSecure2Time2 LForum UrlLabel1 GSecure GBackup GLiveupdate "
                            "GLanguage GUsers Glinks RSecure1 RSecure2 RSecure3 CSecureNever CAutoStart "
                            "CLUAutoUpdate BOpenBackup BImport BSaveBackup BSaveTxt BSave BLUCheck BLUDownload BAddUser "
                            "BDelUser BChangeUserPass MRegister1 MRegister0 MUser MScan1 MScan2 MScan3 "
                            "MOpen MClose MAdd MDelete MSort MSortName MSortURL MGoOnline MCopyLogin MCopyPassword "
                            "CLockWithSession ESearch LCode LCodeKey BCodeKey BCodeQr BCodeDel MCopyCode ECodeKey").split(u' ')},
            {f->prompt(), QStringLiteral("Password"), QStringLiteral("LEnterPassword LEnterUser BOK BCancel").split(u' ')},
            {f->program->newUserDialog(), QStringLiteral("NewUser"),
             QStringLiteral("LEnterUser LEnterPassword LEnterPassword2 BPassSave BCancel").split(u' ')},
            {f->program->changePassDialog(), QStringLiteral("ChangePass"),
             QStringLiteral("LPassOld LPasNew1 LPasNew2 BPassCancel BPassSave").split(u' ')},
        };
        control<QComboBox>(form(), "CLanguage")->setEditText(QStringLiteral("English"));
        form()->onLanguageEdited();
        const ProfileFile english = ProfileFile::load(m_lang + QStringLiteral("English.ini"));
        for (const auto& [window, key, names] : table) {
            for (const QString& name : names) {
                // A submenu is named twice: the menu, and its item in the parent menu.
                QObject* p = window->findChild<QAction*>(name);
                if (!p)
                    p = window->findChild<QObject*>(name);
                QVERIFY2(p, qPrintable(name));
                const char* suffix = qobject_cast<QPushButton*>(p) ? "_Button"
                                     : qobject_cast<QAction*>(p)   ? "_Menu"
                                     : qobject_cast<QLabel*>(p)    ? "_Label"
                                     : qobject_cast<QCheckBox*>(p) ? "_CheckBox"
                                     : qobject_cast<QRadioButton*>(p) ? "_RadioButton"
                                     : qobject_cast<QGroupBox*>(p)    ? "_GroupBox"
                                     : qobject_cast<QLineEdit*>(p)    ? "_Edit"
                                                                      : "_TabSheet";
                const QString expected = barsToLineBreaks(english.read(key + QString::fromLatin1(suffix), name));
                QVERIFY2(!expected.isEmpty(), qPrintable(key + u' ' + name + QStringLiteral(" is not in English.ini")));
                QCOMPARE(caption(p, control<QTabWidget>(form(), "PageControl")), expected);
            }
        }
        for (int n = 0; n < MessageTable::Count; ++n) {
            MessageTable polish;
            QVERIFY2(f->program->core().messages.text(n) != polish.text(n), qPrintable(QString::number(n)));
        }
        // The dialogs' titles, each under its dialog's name.
        QCOMPARE(f->prompt()->windowTitle(), english.read(QStringLiteral("Password_Form"), QStringLiteral("PasswordDlg")));
        QCOMPARE(f->program->newUserDialog()->windowTitle(), QStringLiteral("New user"));
        QCOMPARE(f->program->changePassDialog()->windowTitle(), QStringLiteral("Change password"));
        // No user yet: the first-run view counts as logged in, so the button offers to log out.
        QVERIFY(form()->isLoggedIn());
        QCOMPARE(control<QPushButton>(form(), "BRegister")->text(), QStringLiteral("Log out"));
        QCOMPARE(f->program->core().messages.text(4), QStringLiteral("\nClick here to log in\n(Password filling)"));
        QCOMPARE(form()->saveDialogTitle(), QStringLiteral("Save as"));
        QCOMPARE(f->stored(QStringLiteral("Language")).toString(), QStringLiteral("English"));
        QCOMPARE(control<QGroupBox>(form(), "GSecure")->title(), QStringLiteral(" Security "));
    }

    void polishGivesTheBuiltInTextsBack()
    {
        for (const char* name : {"English.ini", "Polski.ini"})
            QVERIFY(QFile::copy(QStringLiteral(SOURCE_LANG_DIR "/") + QString::fromLatin1(name), m_lang + QString::fromLatin1(name)));
        f->start();
        const QList<QWidget*> windows = {form(), f->prompt(), f->program->newUserDialog(), f->program->changePassDialog()};
        QTabWidget* tabs = control<QTabWidget>(form(), "PageControl");
        QList<QMap<QString, QString>> builtIn;
        for (QWidget* w : windows)
            builtIn << windowTexts(w, tabs);

        form()->loadLanguage(QStringLiteral("English"));
        QVERIFY(windowTexts(form(), tabs) != builtIn[0]);
        QCOMPARE(f->program->core().messages.text(12), QStringLiteral("You have the latest version of the program!"));
        // The box offers the way back.
        QVERIFY(control<QComboBox>(form(), "CLanguage")->findText(QStringLiteral("Polski")) >= 0);
        control<QComboBox>(form(), "CLanguage")->setEditText(QStringLiteral("Polski"));
        form()->onLanguageEdited();

        for (int i = 0; i < windows.size(); ++i) {
            const QMap<QString, QString> now = windowTexts(windows[i], tabs);
            QCOMPARE(now.keys(), builtIn[i].keys());
            for (auto it = builtIn[i].cbegin(); it != builtIn[i].cend(); ++it)
                QVERIFY2(now.value(it.key()) == it.value(),
                         qPrintable(it.key() + QStringLiteral(": \"") + now.value(it.key()) + QStringLiteral("\" is not \"") + it.value() + u'"'));
        }
        const MessageTable polish;
        for (int n = 0; n < MessageTable::Count; ++n)
            QCOMPARE(f->program->core().messages.text(n), polish.text(n));
        QCOMPARE(f->stored(QStringLiteral("Language")).toString(), QStringLiteral("Polski"));
    }

    void shippedFilesHaveTheSameKeys()
    {
        const QStringList english = profileKeys(QStringLiteral(SOURCE_LANG_DIR "/English.ini"));
        QVERIFY(english.contains(QStringLiteral("[Messages]20")));
        QVERIFY(english.contains(QStringLiteral("[ChangePass_Form]FormChangePass")));
        QCOMPARE(profileKeys(QStringLiteral(SOURCE_LANG_DIR "/Polski.ini")), english);
    }

    void registerButtonFollowsTheState()
    {
        QVERIFY(QFile::copy(QStringLiteral(SOURCE_LANG_DIR "/English.ini"), m_lang + QStringLiteral("English.ini")));
        QVERIFY(QFile::copy(QStringLiteral(SOURCE_LANG_DIR "/Polski.ini"), m_lang + QStringLiteral("Polski.ini")));
        f->seedUser(QStringLiteral("Ewa"), QStringLiteral("0010ewa-12"), 1);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Ewa"));
        f->seed(QStringLiteral("LUAutoUpdate"), QStringLiteral("0"));
        f->start();
        QVERIFY(!form()->isLoggedIn());
        form()->loadLanguage(QStringLiteral("English"));
        QCOMPARE(control<QPushButton>(form(), "BRegister")->text(), QStringLiteral("Log in"));

        ProgramFixture::answerPrompt(f->prompt(), QStringLiteral("ewa-12"));
        control<QPushButton>(form(), "BRegister")->click();
        QVERIFY(form()->isLoggedIn());
        QCOMPARE(control<QPushButton>(form(), "BRegister")->text(), QStringLiteral("Log out"));
        // A language chosen while logged in names the log-out too.
        form()->loadLanguage(QStringLiteral("Polski"));
        QCOMPARE(control<QPushButton>(form(), "BRegister")->text(), QStringLiteral("Wyrejestruj"));
        form()->loadLanguage(QStringLiteral("English"));
        QCOMPARE(control<QPushButton>(form(), "BRegister")->text(), QStringLiteral("Log out"));
        control<QPushButton>(form(), "BRegister")->click();
        QVERIFY(!form()->isLoggedIn());
        QCOMPARE(control<QPushButton>(form(), "BRegister")->text(), QStringLiteral("Log in"));
    }

    void loaderRules()
    {
        writeLanguage(QStringLiteral("Captions"), "[Panel_Button]\nBSave=Save|now\nBAddUser=\n[Panel_Menu]\nN1=Between||lines\n"
                                                  "[Password_Label]\nLEnterUser=Who?\n");
        f->start();
        QVERIFY(control<QComboBox>(form(), "CLanguage")->findText(QStringLiteral("Captions")) >= 0);
        QVERIFY(!f->stored(QStringLiteral("Language")).toString().size());

        form()->loadLanguage(QStringLiteral("Captions"));
        // Only captions in the file: every message becomes "-".
        for (int n = 0; n < MessageTable::Count; ++n)
            QCOMPARE(f->program->core().messages.text(n), QStringLiteral("-"));
        QCOMPARE(control<QPushButton>(form(), "BSave")->text(), QStringLiteral("Save\nnow"));
        // An empty value does not blank a caption.
        QCOMPARE(control<QPushButton>(form(), "BAddUser")->text(), QStringLiteral("Dodaj"));
        // A separator with a text is an item.
        QVERIFY(!control<QAction>(form(), "N1")->isSeparator());
        QCOMPARE(control<QAction>(form(), "N1")->text(), QStringLiteral("Between\n\nlines"));
        QCOMPARE(control<QLabel>(f->prompt(), "LEnterUser")->text(), QStringLiteral("Who?"));
        QCOMPARE(f->stored(QStringLiteral("Language")).toString(), QStringLiteral("Captions"));

        // A name without a file: Polish messages again, the captions stay, nothing written.
        form()->loadLanguage(QStringLiteral("Nothing"));
        QCOMPARE(f->program->core().messages.text(0), QStringLiteral("Stare hasło niepoprawne - wpisz jeszcze raz!"));
        QCOMPARE(control<QPushButton>(form(), "BSave")->text(), QStringLiteral("Save\nnow"));
        QCOMPARE(f->stored(QStringLiteral("Language")).toString(), QStringLiteral("Captions"));
    }

    void typedNamesLoadPerKeystroke()
    {
        writeLanguage(QStringLiteral("En"), "[Messages]\n00=zero\n[Panel_Button]\nBSave=Store\n");
        f->start();
        QLineEdit* edit = control<QComboBox>(form(), "CLanguage")->lineEdit();
        edit->clear();
        QTest::keyClicks(edit, QStringLiteral("Eng"));
        // "En" had a file and changed the caption; "Eng" has none and reset the messages.
        QCOMPARE(control<QPushButton>(form(), "BSave")->text(), QStringLiteral("Store"));
        QCOMPARE(f->program->core().messages.text(0), QStringLiteral("Stare hasło niepoprawne - wpisz jeszcze raz!"));
        QCOMPARE(f->stored(QStringLiteral("Language")).toString(), QStringLiteral("En"));
        // Closing stores the typed text.
        form()->close();
        QCOMPARE(f->stored(QStringLiteral("Language")).toString(), QStringLiteral("Eng"));
    }

    void savedLanguageAtStartAndStartIni()
    {
        writeLanguage(QStringLiteral("Start"), "[Panel_Button]\nBSave=From Start.ini\n");
        writeLanguage(QStringLiteral("Fr"), "[Messages]\n03=Mot de passe\n[Panel_Button]\nBSave=Enregistrer\n");
        f->seed(QStringLiteral("Language"), QStringLiteral("Fr"));
        f->start();
        QCOMPARE(control<QComboBox>(form(), "CLanguage")->currentText(), QStringLiteral("Fr"));
        QCOMPARE(control<QPushButton>(form(), "BSave")->text(), QStringLiteral("Enregistrer"));
        QCOMPARE(f->program->core().messages.text(3), QStringLiteral("Mot de passe"));
        QCOMPARE(control<QComboBox>(form(), "CLanguage")->count(), 2);
        // "Start" lists the folder again and loads the language saved at start, not Start.ini.
        control<QComboBox>(form(), "CLanguage")->setEditText(QStringLiteral("Start"));
        form()->onLanguageEdited();
        QCOMPARE(control<QComboBox>(form(), "CLanguage")->count(), 4);
        QCOMPARE(control<QPushButton>(form(), "BSave")->text(), QStringLiteral("Enregistrer"));
    }
};

int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestLanguage test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_language.moc"
