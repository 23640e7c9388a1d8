// The browser link as the window shows it: its notices, the save offer with its two buttons,
// and the entry a fill found.
#include "gui/DesktopAlert.h"
#include "gui/MainWindow.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace {

QIcon saveImage()
{
    return QApplication::style()->standardIcon(QStyle::SP_DialogSaveButton);
}

QIcon noImage()
{
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(200, 30, 30), 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(5, 5, 19, 19);
    painter.drawLine(19, 5, 5, 19);
    return QIcon(pixmap);
}

} // namespace

void MainWindow::connectNotice()
{
    BrowserLink& link = m_core.link;
    link.setFrontEnd(this);
    connect(&link, &BrowserLink::entryFilled, this, [this](int row) {
        selectRow(row);
        showEntry(row);
    });
    connect(notice, &DesktopAlert::buttonClicked, this, [&link](int index) {
        if (index == 0)
            link.acceptOffer();
        else
            link.declineOffer();
    });
    connect(notice, &DesktopAlert::closed, this, [this, &link] {
        notice->setButtonImages(QIcon(), QIcon());
        link.offerClosed();
    });
    connect(notice, &DesktopAlert::messageClicked, this, [this] {
        if (!isLoggedIn())
            logIn();
    });
}

void MainWindow::tell(Notice what)
{
    switch (what) {
    case Notice::LoggedOutAtFill:
        showNotice(m_messages.text(Message::LoggedOutAtFill));
        break;
    case Notice::FormFilled:
        showNotice(m_messages.text(Message::FormFilled));
        break;
    case Notice::EntryAdded:
        showNotice(m_messages.text(Message::EntryAdded));
        break;
    }
}

void MainWindow::offerUpdate(const QString& login)
{
    if (notice->isShowingNotice())
        notice->dismiss();
    notice->setButtonImages(saveImage(), noImage());
    // The login the offer changes, on a line of its own under the question: a site may have
    // several.
    QString text = m_messages.text(Message::OfferToUpdate);
    if (!login.isEmpty())
        text += u'\n' + notice->asOneLine(m_messages.text(Message::OfferLogin).arg(login));
    // Showing does not close this notice: the old one is already gone.
    notice->showNotice(text, 9000);
}

void MainWindow::withdrawOffer()
{
    notice->dismissNow();
}

void MainWindow::tellCapturesNotTaken(int count)
{
    showNotice(m_messages.text(Message::CapturesNotTaken).arg(count));
}
