#include "link/BrowserLink.h"

#include "link/LineCommand.h"
#include "platform/AsciiCase.h"
#include "store/CredentialList.h"
#include "users/Session.h"

#include <QPointer>

namespace {
const QString kNothing = QStringLiteral("NIE");
} // namespace

BrowserLink::BrowserLink(CredentialList& list, Session& session, QObject* parent)
    : QObject(parent), m_list(list), m_session(session)
{
    withdrawOfferOnListChange();
}

void BrowserLink::withdrawOfferOnListChange()
{
    // The offer names its entry by position; once the list changes under it (a delete, a
    // sort, another user's list) that position may name another entry, so the offer goes.
    auto withdraw = [this] {
        if (offerOpen && m_frontEnd)
            m_frontEnd->withdrawOffer();
    };
    connect(&m_list, &QAbstractItemModel::modelReset, this, withdraw);
    connect(&m_list, &QAbstractItemModel::rowsRemoved, this, withdraw);
    connect(&m_list, &QAbstractItemModel::rowsInserted, this, withdraw);
    connect(&m_list, &QAbstractItemModel::layoutChanged, this, withdraw);
    connect(&m_list, &QAbstractItemModel::dataChanged, this, withdraw);
}

bool BrowserLink::handleLine(LineClient& client)
{
    // Without a front end (the windows are gone) there is nobody to tell or to save for.
    if (!m_frontEnd)
        return false;
    const LineCommand command = LineCommand::parse(client.lastLine);
    switch (command.kind) {
    case LineCommand::Url:
        fillReplyFor(command.text, &client);
        return true;
    case LineCommand::DataFilled:
        m_frontEnd->tell(LinkFrontEnd::Notice::FormFilled);
        break;
    case LineCommand::EName:
        capture.Name = command.text;
        break;
    case LineCommand::EWWW:
        capture.WWW = command.text;
        break;
    case LineCommand::ELogin:
        capture.Login = command.text;
        break;
    case LineCommand::EPass:
        capture.Password = command.text;
        break;
    case LineCommand::E1:
        capture.P1 = command.text;
        break;
    case LineCommand::E2:
        capture.P2 = command.text;
        handleCapture();
        return true;
    case LineCommand::None:
        break;
    }
    return false;
}

QString BrowserLink::fillReplyOf(int row) const
{
    return QStringLiteral("EL:") + m_list.cell(row, CredentialEntry::Login) +
           QStringLiteral("\r\nEP:") + m_list.cell(row, CredentialEntry::Password) +
           QStringLiteral("\r\nE1:") + m_list.cell(row, CredentialEntry::P1) +
           QStringLiteral("\r\nE2:") + m_list.cell(row, CredentialEntry::P2);
}

QString BrowserLink::fillReplyFor(const QString& address, LineClient* asker)
{
    if (offerOpen)
        return kNothing;
    if (m_starting || !m_session.isLoggedIn()) {
        if (address != m_session.lastLockedUrl)
            m_frontEnd->tell(LinkFrontEnd::Notice::LoggedOutAtFill);
        m_session.lastLockedUrl = address;
        return kNothing;
    }
    const int row = m_list.findByUrl(address);
    if (row < 0)
        return kNothing;

    // The prompt may wait long; the connection can be gone when the answer is ready.
    QPointer<LineClient> to(asker);
    QString result = kNothing;
    if (m_session.releasesWithoutAsking()) {
        // Nothing to wait for: the page has its answer first, and the window shows the entry
        // straight after, before anything else runs, so the form does not wait on the window.
        result = fillReplyOf(row);
        if (to)
            to->send(result);
        to.clear(); // answered
        emit entryFilled(row);
    } else {
        emit entryFilled(row);
        // The prompt waited while the list could change (another user, a capture, a delete):
        // the reply carries the page's entry as the list stands now, or nothing.
        if (m_session.mayReleaseData()) {
            const int now = m_list.findByUrl(address);
            if (now >= 0)
                result = fillReplyOf(now);
        }
    }
    if (m_session.level == SecurityLevel::High)
        m_session.logOut();
    if (to && result != kNothing)
        to->send(result);
    return result;
}

void BrowserLink::handleCapture()
{
    if (offerOpen)
        return;
    offerEntry = -1;
    if (m_starting || !m_session.isLoggedIn() || scanMode == static_cast<int>(CaptureMode::FillOnly))
        return;
    if (fieldValue(capture.Login).isEmpty() && fieldValue(capture.Password).isEmpty() &&
        fieldValue(capture.P1).isEmpty() && fieldValue(capture.P2).isEmpty())
        return;
    capture.WWW = normalizeUrl(capture.WWW);

    const int row = m_list.findByUrl(capture.WWW);
    if (row >= 0) {
        const CredentialEntry& entry = m_list.entry(row);
        if (entry[CredentialEntry::Login] == capture.Login &&
            entry[CredentialEntry::Password] == capture.Password &&
            entry[CredentialEntry::P1] == capture.P1 && entry[CredentialEntry::P2] == capture.P2)
            return;
        // The notice on screen closes (and its close handling runs) before the offer is made.
        m_frontEnd->offerUpdate();
        offerOpen = true;
        offerEntry = row;
        offerCells = capture;
        return;
    }

    if (upperAsciiLetters(capture.Login).contains(u"PAS") &&
        !upperAsciiLetters(capture.Password).contains(u"PAS"))
        std::swap(capture.Login, capture.Password);
    if (scanMode == static_cast<int>(CaptureMode::LoginForms)) {
        const QString all = upperAsciiLetters(capture.Login + u' ' + capture.Password + u' ' +
                                              capture.P1 + u' ' + capture.P2);
        const bool looksLikeLogin =
            all.contains(u"PASSWORD") ||
            (all.contains(u"PAS") && (all.contains(u"LOG") || all.contains(u"NAME") || all.contains(u"ID")));
        if (!looksLikeLogin)
            return;
    }
    m_list.addEntry(capture.Name, capture.WWW, capture.Login, capture.Password, capture.P1,
                    capture.P2);
    // "Stored" only once it is on disk; a failed write is said and the entry waits in the list.
    if (m_frontEnd->saveList())
        m_frontEnd->tell(LinkFrontEnd::Notice::EntryAdded);
}

void BrowserLink::acceptOffer()
{
    offerOpen = false;
    const int row = offerEntry;
    if (row < 0)
        return;
    m_frontEnd->withdrawOffer();
    m_list.setFormCells(row, offerCells.Login, offerCells.Password, offerCells.P1, offerCells.P2);
    m_frontEnd->saveList();
}

void BrowserLink::declineOffer()
{
    offerOpen = false;
    m_frontEnd->withdrawOffer();
}

void BrowserLink::offerClosed()
{
    offerOpen = false;
    offerEntry = -1;
}
