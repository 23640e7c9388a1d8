// Captured logins: new pages stored at once, changed ones offered in the notice window.
#include "gui/DesktopAlert.h"
#include "gui/MainWindow.h"
#include "platform/AsciiCase.h"
#include "store/CredentialList.h"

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

void MainWindow::connectAlert()
{
    connect(notice, &DesktopAlert::buttonClicked, this, [this](int index) {
        if (index == 0)
            onOfferAccepted();
        else
            onOfferDeclined();
    });
    connect(notice, &DesktopAlert::closed, this, &MainWindow::onNoticeClosed);
    connect(notice, &DesktopAlert::messageClicked, this, &MainWindow::onNoticeClicked);
    dropOfferOnListChange();
}

void MainWindow::dropOfferOnListChange()
{
    // The offer names its entry by position; once the list changes under it (a delete, a
    // sort, another user's list) that position may name another entry, so the offer goes.
    auto drop = [this] {
        if (m_state.OfferOpen)
            notice->dismissNow();
    };
    connect(&m_list, &QAbstractItemModel::modelReset, this, drop);
    connect(&m_list, &QAbstractItemModel::rowsRemoved, this, drop);
    connect(&m_list, &QAbstractItemModel::rowsInserted, this, drop);
    connect(&m_list, &QAbstractItemModel::layoutChanged, this, drop);
    connect(&m_list, &QAbstractItemModel::dataChanged, this, drop);
}

void MainWindow::handleCapture()
{
    if (m_state.OfferOpen)
        return;
    m_state.OfferEntry = -1;
    if (!isLoggedIn() || m_state.ScanMode == 3)
        return;
    CaptureRecord& capture = m_state.TPassrec;
    if (FieldValue(capture.Login).isEmpty() && FieldValue(capture.Password).isEmpty() &&
        FieldValue(capture.P1).isEmpty() && FieldValue(capture.P2).isEmpty())
        return;
    capture.WWW = NormalizeUrl(capture.WWW);

    const int row = m_list.FindByUrl(capture.WWW);
    if (row >= 0) {
        const CredentialEntry& entry = m_list.entry(row);
        if (entry[CredentialEntry::Login] == capture.Login &&
            entry[CredentialEntry::Password] == capture.Password &&
            entry[CredentialEntry::P1] == capture.P1 && entry[CredentialEntry::P2] == capture.P2)
            return;
        if (notice->isShowingNotice())
            notice->dismiss();
        m_state.OfferOpen = true;
        m_state.OfferEntry = row;
        m_state.OfferCells = capture;
        notice->setButtonImages(saveImage(), noImage());
        // Showing does not close this notice: the old one is already gone.
        notice->showNotice(m_messages.text(Message::OfferToUpdate), 9000);
        return;
    }

    if (UpperAsciiLetters(capture.Login).contains(u"PAS") && !UpperAsciiLetters(capture.Password).contains(u"PAS"))
        std::swap(capture.Login, capture.Password);
    if (m_state.ScanMode == 2) {
        const QString all = UpperAsciiLetters(capture.Login + u' ' + capture.Password + u' ' + capture.P1 +
                                       u' ' + capture.P2);
        const bool looksLikeLogin =
            all.contains(u"PASSWORD") ||
            (all.contains(u"PAS") && (all.contains(u"LOG") || all.contains(u"NAME") || all.contains(u"ID")));
        if (!looksLikeLogin)
            return;
    }
    m_list.AddEntry(capture.Name, capture.WWW, capture.Login, capture.Password, capture.P1,
                    capture.P2);
    // "Stored" only once it is on disk; a failed write is said and the entry waits in the list.
    if (saveListReporting())
        showNotice(m_messages.text(Message::EntryAdded));
}

void MainWindow::onOfferAccepted()
{
    m_state.OfferOpen = false;
    const int row = m_state.OfferEntry;
    if (row < 0)
        return;
    notice->dismissNow();
    const CaptureRecord& offered = m_state.OfferCells;
    m_list.SetFormCells(row, offered.Login, offered.Password, offered.P1, offered.P2);
    saveListReporting();
}

void MainWindow::onOfferDeclined()
{
    m_state.OfferOpen = false;
    notice->dismissNow();
}

void MainWindow::onNoticeClosed()
{
    notice->setButtonImages(QIcon(), QIcon());
    m_state.OfferOpen = false;
    m_state.OfferEntry = -1;
}

void MainWindow::onNoticeClicked()
{
    if (!isLoggedIn())
        logIn();
}
