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
        if (m_offerOpen && m_frontEnd)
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
    const LineCommand command = LineCommand::parse(client.lastLine());
    switch (command.kind) {
    case LineCommand::Url:
        fillReplyFor(command.text, &client);
        return true;
    case LineCommand::DataFilled:
        m_frontEnd->tell(LinkFrontEnd::Notice::FormFilled);
        break;
    case LineCommand::EName:
        m_capture.Name = command.text;
        break;
    case LineCommand::EWWW:
        m_capture.WWW = command.text;
        break;
    case LineCommand::ELogin:
        m_capture.Login = command.text;
        break;
    case LineCommand::EPass:
        m_capture.Password = command.text;
        break;
    case LineCommand::E1:
        m_capture.P1 = command.text;
        break;
    case LineCommand::E2:
        m_capture.P2 = command.text;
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

void BrowserLink::setStarting(bool starting)
{
    const bool ended = m_starting && !starting;
    m_starting = starting;
    if (!ended)
        return;
    m_releasing = true;
    m_toldWhileReleasing = false;
    m_heldFills.release([this](const QString& address, LineClient* client) { fillReplyFor(address, client); });
    m_releasing = false;
}

QString BrowserLink::fillReplyFor(const QString& address, LineClient* asker)
{
    if (m_starting) {
        // Nobody is open yet to answer for, and the start goes on meanwhile: the fill waits on
        // its connection, with no notice, until the start has opened its user.
        if (asker)
            m_heldFills.hold(*asker, address);
        return kNothing;
    }
    if (m_offerOpen)
        return kNothing;
    if (!m_session.isLoggedIn()) {
        if (m_session.noteLockedFill(address) && !(m_releasing && m_toldWhileReleasing)) {
            m_toldWhileReleasing = m_releasing;
            m_frontEnd->tell(LinkFrontEnd::Notice::LoggedOutAtFill);
        }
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
    if (m_session.level() == SecurityLevel::High)
        m_session.logOut();
    if (to && result != kNothing)
        to->send(result);
    return result;
}

void BrowserLink::handleCapture()
{
    if (m_offerOpen)
        return;
    m_offerEntry = -1;
    if (m_starting || !m_session.isLoggedIn() || m_captureMode == static_cast<int>(CaptureMode::FillOnly))
        return;
    if (fieldValue(m_capture.Login).isEmpty() && fieldValue(m_capture.Password).isEmpty() &&
        fieldValue(m_capture.P1).isEmpty() && fieldValue(m_capture.P2).isEmpty())
        return;
    m_capture.WWW = normalizeUrl(m_capture.WWW);

    const int row = m_list.findByUrl(m_capture.WWW);
    if (row >= 0) {
        const CredentialEntry& entry = m_list.entry(row);
        if (entry[CredentialEntry::Login] == m_capture.Login &&
            entry[CredentialEntry::Password] == m_capture.Password &&
            entry[CredentialEntry::P1] == m_capture.P1 && entry[CredentialEntry::P2] == m_capture.P2)
            return;
        // The notice on screen closes (and its close handling runs) before the offer is made.
        m_frontEnd->offerUpdate();
        openOffer(row, m_capture);
        return;
    }

    if (upperAsciiLetters(m_capture.Login).contains(u"PAS") &&
        !upperAsciiLetters(m_capture.Password).contains(u"PAS"))
        std::swap(m_capture.Login, m_capture.Password);
    if (m_captureMode == static_cast<int>(CaptureMode::LoginForms)) {
        const QString all = upperAsciiLetters(m_capture.Login + u' ' + m_capture.Password + u' ' +
                                              m_capture.P1 + u' ' + m_capture.P2);
        const bool looksLikeLogin =
            all.contains(u"PASSWORD") ||
            (all.contains(u"PAS") && (all.contains(u"LOG") || all.contains(u"NAME") || all.contains(u"ID")));
        if (!looksLikeLogin)
            return;
    }
    m_list.addEntry(m_capture.Name, m_capture.WWW, m_capture.Login, m_capture.Password, m_capture.P1,
                    m_capture.P2);
    // "Stored" only once it is on disk; a failed write is said and the entry waits in the list.
    if (m_frontEnd->saveList())
        m_frontEnd->tell(LinkFrontEnd::Notice::EntryAdded);
}

void BrowserLink::acceptOffer()
{
    m_offerOpen = false;
    const int row = m_offerEntry;
    if (row < 0)
        return;
    m_frontEnd->withdrawOffer();
    m_list.setFormCells(row, m_offerCells.Login, m_offerCells.Password, m_offerCells.P1, m_offerCells.P2);
    m_frontEnd->saveList();
}

void BrowserLink::declineOffer()
{
    m_offerOpen = false;
    m_frontEnd->withdrawOffer();
}

void BrowserLink::offerClosed()
{
    closeOffer();
}

void BrowserLink::openOffer(int row, const CaptureRecord& cells)
{
    m_offerOpen = true;
    m_offerEntry = row;
    m_offerCells = cells;
}

void BrowserLink::closeOffer()
{
    m_offerOpen = false;
    m_offerEntry = -1;
}
