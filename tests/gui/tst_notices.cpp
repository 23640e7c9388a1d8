#include "gui/DesktopAlert.h"
#include "gui/MessageBoxes.h"
#include "gui/TorvaneApplication.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>

class TestNotices : public QObject
{
    Q_OBJECT

private slots:
    void noticeWindow()
    {
        DesktopAlert alert;
        alert.showNotice(QStringLiteral("\nDopisałem dane do bazy!"));
        QVERIFY(alert.isShowingNotice());
        QCOMPARE(alert.displayTime(), 5000);
        QCOMPARE(alert.message(), QStringLiteral("\nDopisałem dane do bazy!"));
        // Full size at the bottom right of the work area once it has grown.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QTRY_COMPARE(alert.geometry(), QRect(area.right() - 249, area.bottom() - 75, 250, 76));
        QCOMPARE(alert.button(0)->geometry(), QRect(100, 48, 21, 21));
        QCOMPARE(alert.button(1)->geometry(), QRect(150, 48, 21, 21));
        QVERIFY((alert.windowFlags() & Qt::WindowStaysOnTopHint) && (alert.windowFlags() & Qt::FramelessWindowHint));
    }

    void aLineFromAPageStaysOneLineOfText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << QStringLiteral("Login: ola") << QStringLiteral("Login: ola");
        QTest::newRow("line breaks and direction marks")
            << QStringLiteral("Login: a\nb\r\u202Ec") << QStringLiteral("Login: a?b??c");
    }
    void aLineFromAPageStaysOneLineOfText()
    {
        QFETCH(QString, text);
        DesktopAlert alert;
        QTEST(alert.asOneLine(text), "shown");
        // A login as long as a line may carry is cut in its middle to the message's width.
        const QString longer = QStringLiteral("Login: ") + QString(500, u'x') + QStringLiteral("@end.pl");
        const QString cut = alert.asOneLine(longer);
        QVERIFY(cut.size() < longer.size() && cut.startsWith(u"Login: x") && cut.endsWith(u"@end.pl"));
        // Markup a page sends is shown as it is, never rendered.
        alert.showNotice(QStringLiteral("Dane\n<b>ola</b>"));
        const QList<QLabel*> labels = alert.findChildren<QLabel*>();
        const auto message = std::find_if(labels.begin(), labels.end(),
                                          [&](const QLabel* l) { return l->text() == alert.message(); });
        QVERIFY(message != labels.end());
        QCOMPARE((*message)->textFormat(), Qt::PlainText);
    }

    void secondNoticeReplacesTheFirst()
    {
        DesktopAlert alert;
        QStringList events;
        connect(&alert, &DesktopAlert::closed, this, [&] { events << QStringLiteral("closed:") + alert.message(); });
        alert.showNotice(QStringLiteral("first"));
        alert.showNotice(QStringLiteral("second"), 9000);
        // The first one's close handling ran before the second text was set.
        QCOMPARE(events, QStringList{QStringLiteral("closed:first")});
        QVERIFY(alert.isShowingNotice());
        QCOMPARE(alert.message(), QStringLiteral("second"));
        QCOMPARE(alert.displayTime(), 9000);
    }

    void closesByItselfAndOnClicks()
    {
        DesktopAlert alert;
        QSignalSpy closed(&alert, &DesktopAlert::closed);
        QSignalSpy clicked(&alert, &DesktopAlert::messageClicked);
        QSignalSpy buttons(&alert, &DesktopAlert::buttonClicked);

        alert.showNotice(QStringLiteral("short"), 200);
        QTRY_COMPARE(closed.size(), 1);
        QVERIFY(!alert.isShowingNotice());
        QTRY_VERIFY(alert.isHidden());

        // The buttons report their clicks; closing is up to the handler.
        alert.showNotice(QStringLiteral("buttons"));
        QVERIFY(alert.button(0)->icon().isNull());
        alert.button(0)->click();
        QCOMPARE(buttons.size(), 1);
        QVERIFY(alert.isShowingNotice());

        QTest::mouseClick(alert.findChildren<QLabel*>().at(1), Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(closed.size(), 2);

        QPixmap image(19, 19);
        image.fill(Qt::green);
        alert.setButtonImages(QIcon(image), QIcon(image));
        alert.showNotice(QStringLiteral("offer"), 9000);
        QVERIFY(!alert.button(1)->icon().isNull());
        alert.button(1)->click();
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons.at(1).at(0).toInt(), 1);
        alert.dismissNow();
        QVERIFY(alert.isHidden());
        QCOMPARE(closed.size(), 3);
    }

    void messageBoxSeam()
    {
        MessageBoxes::setNextAnswer(QMessageBox::No);
        QVERIFY(!MessageBoxes::askYesNo(nullptr, QStringLiteral("Czy na pewno?")));
        QCOMPARE(MessageBoxes::lastAnsweredText(), QStringLiteral("Czy na pewno?"));
        MessageBoxes::setNextAnswer(QMessageBox::Yes);
        QVERIFY(MessageBoxes::askYesNo(nullptr, QStringLiteral("Czy?")));
    }

    void messageBoxIsTitledTorvane()
    {
        // A real box: found on screen, checked, and closed by the test.
        QString title;
        QTimer::singleShot(0, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    title = box->windowTitle() + u'|' + box->text();
                    box->accept();
                }
            }
        });
        MessageBoxes::showMessage(nullptr, QStringLiteral("Hasło musi się składać z minimum 5 znaków"));
        QCOMPARE(title, QStringLiteral("Torvane|Hasło musi się składać z minimum 5 znaków"));
    }
};

int main(int argc, char** argv)
{
    TorvaneApplication app(argc, argv);
    TestNotices test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_notices.moc"
