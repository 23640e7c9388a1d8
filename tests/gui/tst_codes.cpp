// Two-factor codes in the main window, offscreen: a key pasted as a bare secret or an otpauth URI
// or read from a picture of its QR code (made here by Debian's qrencode), each key that does not
// read refused with its reason and nothing stored, the code shown and counted only while it is on
// screen, copied and cleared like a password, and the key removed only when the person agrees.
#include "ProgramFixture.h"
#include "gui/FileDialogs.h"
#include "gui/MessageBoxes.h"
#include "gui/TorvaneApplication.h"
#include "store/OneTimeCode.h"
#include "store/UserDatabase.h"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

class TestCodes : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProgramFixture> f;
    std::unique_ptr<CredentialList> m_saved;
    QTemporaryDir m_pictures;

    MainWindow* form() const { return f->form(); }
    CredentialList& list() const { return f->program->core().list; }
    const MessageTable& messages() const { return f->program->core().messages; }
    static QClipboard* clipboard() { return QGuiApplication::clipboard(); }
    QTimer* codeTimer() const { return control<QTimer>(form(), "TimerCode"); }
    QString shownCode() const { return control<QLineEdit>(form(), "ECode")->text(); }

    // Anna, never asked, logged in, with two entries, the first selected on the shown window.
    void start()
    {
        f->seedUser(QStringLiteral("Anna"), QStringLiteral("1000haslo1"), 0);
        f->seed(QStringLiteral("LastUser"), QStringLiteral("Anna"));
        f->start();
        QVERIFY(form()->isLoggedIn());
        list().addEntry(QStringLiteral("Poczta"), QStringLiteral("https://poczta.pl/"), QStringLiteral("user=anna"),
                        QStringLiteral("pass=tajne"), {}, {});
        list().addEntry(QStringLiteral("Bank"), QStringLiteral("https://bank.pl/"), QStringLiteral("id=7"),
                        QStringLiteral("pin=1"), {}, {});
        control<QTabWidget>(form(), "PageControl")->setCurrentWidget(control<QWidget>(form(), "TabSheet1"));
        form()->show();
        QVERIFY(QTest::qWaitForWindowExposed(form()));
        select(0);
    }
    void select(int row)
    {
        auto* view = control<QTableView>(form(), "ListPass");
        view->selectRow(row);
        view->setCurrentIndex(view->model()->index(row, CredentialEntry::Name));
        QCOMPARE(list().currentRow(), row);
    }
    const CredentialList& saved()
    {
        m_saved = std::make_unique<CredentialList>();
        loadUserFile(*m_saved, f->dataDir(), f->session().currentUser(), f->session().masterPassword());
        return *m_saved;
    }
    // A PNG of `text` as a QR code, by qrencode.
    QString qrPicture(const QString& text)
    {
        const QString path = m_pictures.filePath(QStringLiteral("qr%1.png").arg(QDateTime::currentMSecsSinceEpoch()));
        QProcess qrencode;
        qrencode.start(QStringLiteral("qrencode"), {QStringLiteral("-o"), path, QStringLiteral("-s"), QStringLiteral("6"), text});
        if (!qrencode.waitForFinished(30000) || qrencode.exitCode() != 0)
            qFatal("qrencode failed: %s", qrencode.readAllStandardError().constData());
        return path;
    }
    // Pastes `text` into the key field and stores it, or opens `picture`, answering a message.
    // Returns the message's text, empty when none was shown.
    QString giveKey(const QString& text, const QString& picture = {})
    {
        MessageBoxes::setNextAnswer(QMessageBox::Ok);
        if (picture.isEmpty()) {
            control<QLineEdit>(form(), "ECodeKey")->setText(text);
            control<QPushButton>(form(), "BCodeKey")->click();
        } else {
            FileDialogs::setNextFileName(picture);
            control<QPushButton>(form(), "BCodeQr")->click();
        }
        return MessageBoxes::takeUnusedAnswer() ? QString() : MessageBoxes::lastAnsweredText();
    }
    // Whether `code` is the key's code of a second between `before` and now.
    static bool isCodeSince(const OneTimeCodeKey& key, const QString& code, qint64 before)
    {
        for (qint64 t = before; t <= QDateTime::currentSecsSinceEpoch(); ++t) {
            if (oneTimeCodeAt(key, t) == code)
                return true;
        }
        return false;
    }
    static OneTimeCodeKey keyOf(const QString& text)
    {
        return std::get<OneTimeCodeKey>(readOneTimeCodeKey(text));
    }

private slots:
    void init()
    {
        clipboard()->clear();
        f = std::make_unique<ProgramFixture>();
    }
    void cleanup()
    {
        f.reset();
        clipboard()->clear();
    }

    void keyStoredAndItsCodeShown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("asPicture");
        QTest::addColumn<QString>("stored");
        QTest::newRow("a bare secret, in groups and small letters")
            << QStringLiteral("jbsw y3dp ehpk 3pxp") << false << QStringLiteral("otpauth://totp/?secret=JBSWY3DPEHPK3PXP");
        const QString uri = QStringLiteral("otpauth://totp/Poczta:anna?secret=GEZDGNBVGY3TQOJQ&issuer=Poczta&algorithm=SHA256&digits=8&period=60");
        QTest::newRow("an otpauth URI") << uri << false << oneTimeCodeKeyUri(keyOf(uri));
        QTest::newRow("a QR picture") << uri << true << oneTimeCodeKeyUri(keyOf(uri));
    }
    void keyStoredAndItsCodeShown()
    {
        QFETCH(QString, text);
        QFETCH(bool, asPicture);
        QFETCH(QString, stored);
        start();
        QVERIFY(!codeTimer()->isActive());
        QVERIFY(shownCode().isEmpty());
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        QCOMPARE(giveKey(text, asPicture ? qrPicture(text) : QString()), QString());
        QCOMPARE(list().codeKeyOf(0), stored);
        QCOMPARE(saved().codeKeyOf(0), stored);
        QVERIFY(saved().codeKeyOf(1).isEmpty());
        QVERIFY(control<QLineEdit>(form(), "ECodeKey")->text().isEmpty());
        const OneTimeCodeKey key = keyOf(stored);
        QVERIFY2(isCodeSince(key, shownCode(), before), qPrintable(shownCode()));
        QVERIFY(control<QLabel>(form(), "LCodeLeft")->text().endsWith(u" s"));
        QVERIFY(codeTimer()->isActive());
        // The code is counted only while it is on screen.
        select(1);
        QVERIFY(!codeTimer()->isActive());
        QVERIFY(shownCode().isEmpty());
        select(0);
        QVERIFY(codeTimer()->isActive());
        control<QTabWidget>(form(), "PageControl")->setCurrentIndex(1);
        QVERIFY(!codeTimer()->isActive());
        control<QTabWidget>(form(), "PageControl")->setCurrentIndex(0);
        QVERIFY(codeTimer()->isActive());
        form()->hide();
        QTRY_VERIFY_WITH_TIMEOUT(!codeTimer()->isActive(), 5000);
    }

    void badKeysAreRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("asPicture");
        QTest::addColumn<int>("problem");
        QTest::newRow("nothing") << QStringLiteral("  ") << false << int(CodeKeyProblem::Empty);
        QTest::newRow("not base32") << QStringLiteral("JBSWY3DP1") << false << int(CodeKeyProblem::SecretNotBase32);
        QTest::newRow("a counter's URI") << QStringLiteral("otpauth://hotp/x?secret=JBSWY3DP&counter=1") << false
                                         << int(CodeKeyProblem::NotTotpUri);
        QTest::newRow("another scheme") << QStringLiteral("https://x.pl/?secret=JBSWY3DP") << false
                                        << int(CodeKeyProblem::NotTotpUri);
        QTest::newRow("no secret") << QStringLiteral("otpauth://totp/x?issuer=X") << false << int(CodeKeyProblem::NoSecret);
        QTest::newRow("unknown algorithm") << QStringLiteral("otpauth://totp/x?secret=JBSWY3DP&algorithm=MD5") << false
                                           << int(CodeKeyProblem::UnknownAlgorithm);
        QTest::newRow("5 digits") << QStringLiteral("otpauth://totp/x?secret=JBSWY3DP&digits=5") << false
                                  << int(CodeKeyProblem::DigitsOutOfRange);
        QTest::newRow("9 digits") << QStringLiteral("otpauth://totp/x?secret=JBSWY3DP&digits=9") << false
                                  << int(CodeKeyProblem::DigitsOutOfRange);
        QTest::newRow("period 0") << QStringLiteral("otpauth://totp/x?secret=JBSWY3DP&period=0") << false
                                  << int(CodeKeyProblem::PeriodOutOfRange);
        QTest::newRow("period 301") << QStringLiteral("otpauth://totp/x?secret=JBSWY3DP&period=301") << false
                                    << int(CodeKeyProblem::PeriodOutOfRange);
        QTest::newRow("a QR picture of a counter's URI") << QStringLiteral("otpauth://hotp/x?secret=JBSWY3DP&counter=1")
                                                         << true << int(CodeKeyProblem::NotTotpUri);
    }
    void badKeysAreRefused()
    {
        QFETCH(QString, text);
        QFETCH(bool, asPicture);
        QFETCH(int, problem);
        start();
        const QString shown = giveKey(text, asPicture ? qrPicture(text) : QString());
        QCOMPARE(shown, messages().text(Message::CodeKeyRefused).arg(reasonText(CodeKeyProblem(problem))));
        QVERIFY(list().codeKeyOf(0).isEmpty());
        const CredentialList& file = saved();
        for (int row = 0; row < file.count(); ++row)
            QVERIFY(file.codeKeyOf(row).isEmpty());
        QVERIFY(!codeTimer()->isActive());
    }

    void pictureWithoutACode()
    {
        start();
        const QString blank = m_pictures.filePath(QStringLiteral("blank.png"));
        QImage white(120, 120, QImage::Format_RGB32);
        white.fill(Qt::white);
        QVERIFY(white.save(blank));
        QCOMPARE(giveKey({}, blank), messages().text(Message::CodeKeyNoQrCode).arg(blank));
        const QString notAPicture = m_pictures.filePath(QStringLiteral("text.png"));
        QFile file(notAPicture);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a picture") > 0);
        file.close();
        QCOMPARE(giveKey({}, notAPicture), messages().text(Message::CodeKeyPictureNotRead).arg(notAPicture));
        QVERIFY(list().codeKeyOf(0).isEmpty());
    }

    void codeCopiedAndCleared()
    {
        f->seed(QStringLiteral("ClipboardSeconds"), 1);
        start();
        const QString secret = QStringLiteral("JBSWY3DPEHPK3PXP");
        QCOMPARE(giveKey(secret), QString());
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        control<QAction>(form(), "MCopyCode")->trigger();
        QVERIFY(isCodeSince(keyOf(secret), clipboard()->text(), before));
        QCOMPARE(clipboard()->mimeData()->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
        QTRY_VERIFY_WITH_TIMEOUT(clipboard()->text().isEmpty(), 10000);
        // Its own shortcut, on the entries' tab.
        QCOMPARE(control<QAction>(form(), "MCopyCode")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_K));
        // An entry without a key copies nothing.
        clipboard()->setText(QStringLiteral("mine"));
        select(1);
        control<QAction>(form(), "MCopyCode")->trigger();
        QCOMPARE(clipboard()->text(), QStringLiteral("mine"));
    }

    void removingAsksFirst()
    {
        start();
        QCOMPARE(giveKey(QStringLiteral("JBSWY3DPEHPK3PXP")), QString());
        auto* remove = control<QPushButton>(form(), "BCodeDel");
        QVERIFY(remove->isEnabled());
        MessageBoxes::setNextAnswer(QMessageBox::No);
        remove->click();
        QCOMPARE(MessageBoxes::lastAnsweredText(), messages().text(Message::CodeKeyRemoveAsk));
        QVERIFY(!saved().codeKeyOf(0).isEmpty());
        MessageBoxes::setNextAnswer(QMessageBox::Yes);
        remove->click();
        QVERIFY(list().codeKeyOf(0).isEmpty());
        QVERIFY(saved().codeKeyOf(0).isEmpty());
        QVERIFY(!remove->isEnabled());
        QVERIFY(shownCode().isEmpty());
    }

private:
    QString reasonText(CodeKeyProblem problem) const
    {
        const Message texts[] = {Message::CodeKeyEmpty,           Message::CodeKeyNotTotpUri,
                                 Message::CodeKeyNoSecret,        Message::CodeKeySecretNotBase32,
                                 Message::CodeKeyUnknownAlgorithm, Message::CodeKeyDigitsOutOfRange,
                                 Message::CodeKeyPeriodOutOfRange};
        return messages().text(texts[int(problem)]);
    }
};

int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestCodes test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_codes.moc"
