#include "link/BrowserLink.h"

#include "link/CaptureAccount.h"
#include "link/LineCommand.h"
#include "link/PasswordChange.h"
#include "link/SiteReply.h"
#include "platform/AsciiCase.h"
#include "store/CredentialList.h"
#include "store/OneTimeCode.h"
#include "users/Session.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {
const QString kNothing = QStringLiteral("NIE");
} // namespace

BrowserLink::BrowserLink(CredentialList& list, Session& session, QObject* parent)
    : QObject(parent), m_list(list), m_sites(list), m_session(session)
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
    // A merge of what changed on disk is told apart: the offer follows its entry by id.
    connect(&m_list, &QAbstractItemModel::modelReset, this, [this, withdraw] {
        if (!m_list.isMerging())
            withdraw();
    });
    connect(&m_list, &CredentialList::merged, this, &BrowserLink::followOfferAfterMerge);
    connect(&m_list, &QAbstractItemModel::rowsRemoved, this, withdraw);
    connect(&m_list, &QAbstractItemModel::rowsInserted, this, withdraw);
    connect(&m_list, &QAbstractItemModel::layoutChanged, this, withdraw);
    connect(&m_list, &QAbstractItemModel::dataChanged, this, withdraw);
}

void BrowserLink::followOfferAfterMerge()
{
    if (!m_offerOpen || m_offerAddsEntry)
        return;
    int now = -1;
    for (int row = 0; row < m_list.count() && now < 0; ++row) {
        if (m_list.stamp(row).id == m_offerEntryId)
            now = row;
    }
    // A list without ids (the older form) pairs its entries by their cells in a merge, and
    // the offered one may come back under the other copy's id.
    for (int row = 0; row < m_list.count() && now < 0; ++row) {
        if (m_list.entry(row) == m_offerEntryWas)
            now = row;
    }
    if (now >= 0 && m_list.entry(now) == m_offerEntryWas) {
        m_offerEntry = now;
        return;
    }
    if (m_frontEnd)
        m_frontEnd->withdrawOffer();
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
        // The notice would take the place of an open offer: fills go on while it waits, and
        // the page says itself that it was filled.
        if (!m_offerOpen)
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
    case LineCommand::Site:
        siteReplyFor(command.text, &client);
        return true;
    case LineCommand::Pick:
        pickReplyFor(command.text, &client);
        return true;
    case LineCommand::Code:
        codeReplyFor(command.text, &client);
        return true;
    case LineCommand::CName:
        m_change.Name = command.text;
        break;
    case LineCommand::CWWW:
        m_change.WWW = command.text;
        break;
    case LineCommand::CLogin:
        m_change.Login = command.text;
        break;
    case LineCommand::COld:
        m_change.Current = command.text;
        break;
    case LineCommand::CNew:
        m_change.New = command.text;
        handlePasswordChange();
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

bool BrowserLink::isLocked() const
{
    return m_starting || !m_session.isLoggedIn();
}

void BrowserLink::setStarting(bool starting)
{
    const bool ended = m_starting && !starting;
    m_starting = starting;
    if (!ended)
        return;
    m_releasing = true;
    m_toldWhileReleasing = false;
    m_heldFills.release([this](LineCommand::Kind kind, const QString& text, LineClient* client) {
        if (kind == LineCommand::Site)
            siteReplyFor(text, client);
        else if (kind == LineCommand::Pick)
            pickReplyFor(text, client);
        else if (kind == LineCommand::Code)
            codeReplyFor(text, client);
        else
            fillReplyFor(text, client);
    });
    m_releasing = false;
}

bool BrowserLink::heldWhileStarting(LineCommand::Kind kind, const QString& text,
                                    LineClient* asker)
{
    // Nobody is open yet to answer for, and the start goes on meanwhile: the request waits on
    // its connection, with no notice, until the start has opened its user.
    if (!m_starting)
        return false;
    if (asker)
        m_heldFills.hold(*asker, kind, text);
    return true;
}

void BrowserLink::noteLockedFill(const QString& address)
{
    // The requests held through a start that ended logged out make one notice between them.
    if (m_session.noteLockedFill(address) && !(m_releasing && m_toldWhileReleasing)) {
        m_toldWhileReleasing = m_releasing;
        m_frontEnd->tell(LinkFrontEnd::Notice::LoggedOutAtFill);
    }
}

int BrowserLink::rowFilledAtOnce(const QString& address) const
{
    const int row = m_list.findByUrl(address);
    if (row >= 0)
        return row;
    return m_sites.onlyRowOfHost(address);
}

int BrowserLink::candidateRow(const QString& address, const EntryId& id) const
{
    for (const SiteLookup::Candidate& c : m_sites.candidatesFor(address)) {
        if (m_list.stamp(c.row).id == id)
            return c.row;
    }
    return -1;
}

BrowserLink::Released BrowserLink::releaseFill(int row, const std::function<int()>& refind,
                                               LineClient* asker,
                                               const std::function<QString(int)>& replyOf)
{
    const auto answerOf = [this, &replyOf](int at) { return replyOf ? replyOf(at) : fillReplyOf(at); };
    // The prompt may wait long; the connection can be gone when the answer is ready.
    QPointer<LineClient> to(asker);
    Released released{kNothing};
    if (m_session.releasesWithoutAsking()) {
        // Nothing to wait for: the page has its answer first, and the window shows the entry
        // straight after, before anything else runs, so the form does not wait on the window.
        released.reply = answerOf(row);
        if (to && !released.reply.isEmpty())
            to->send(released.reply);
        to.clear(); // answered
        emit entryFilled(row);
    } else {
        emit entryFilled(row);
        // The prompt waited while the list could change (another user, a capture, a delete):
        // the reply carries the request's entry as the list stands now, or nothing.
        if (m_session.mayReleaseData()) {
            const int now = refind();
            if (now >= 0)
                released.reply = answerOf(now);
        } else {
            released.refused = true;
        }
    }
    if (m_session.level() == SecurityLevel::High)
        m_session.logOut();
    if (to && released.reply != kNothing && !released.reply.isEmpty())
        to->send(released.reply);
    return released;
}

QString BrowserLink::fillReplyFor(const QString& address, LineClient* asker)
{
    if (heldWhileStarting(LineCommand::Url, address, asker))
        return kNothing;
    if (isLocked()) {
        noteLockedFill(address);
        return kNothing;
    }
    const int row = rowFilledAtOnce(address);
    if (row < 0)
        return kNothing;
    return releaseFill(row, [this, address] { return rowFilledAtOnce(address); }, asker).reply;
}

QString BrowserLink::siteReplyFor(const QString& address, LineClient* asker)
{
    // Names and logins only, never a password: no prompt, and no log-out at level High.
    if (heldWhileStarting(LineCommand::Site, address, asker))
        return {};
    QString reply;
    if (isLocked()) {
        noteLockedFill(address);
        reply = SiteReply::kLocked;
    } else {
        reply = SiteReply::candidates(m_list, m_sites.candidatesFor(address));
    }
    if (asker)
        asker->send(reply);
    return reply;
}

QString BrowserLink::pickReplyFor(const QString& text, LineClient* asker)
{
    QPointer<LineClient> to(asker);
    const std::optional<SiteReply::Pick> pick = SiteReply::parsePick(text);
    QString reply;
    if (!pick) {
        reply = SiteReply::kPickMalformed;
    } else if (heldWhileStarting(LineCommand::Pick, text, asker)) {
        return {};
    } else if (isLocked()) {
        noteLockedFill(pick->address);
        reply = SiteReply::kPickLocked;
    } else if (const int row = candidateRow(pick->address, pick->id); row < 0) {
        // Only the page's own site: an id of another site's entry fills nothing.
        reply = SiteReply::kPickUnknown;
    } else {
        const Released released = releaseFill(
            row, [this, pick] { return candidateRow(pick->address, pick->id); }, to);
        if (released.reply != kNothing)
            return released.reply; // sent
        reply = released.refused ? SiteReply::kPickRefused : SiteReply::kPickUnknown;
    }
    if (to)
        to->send(reply);
    return reply;
}

QString BrowserLink::codeReplyOf(int row, QPointer<LineClient> to)
{
    const auto read = readOneTimeCodeKey(m_list.codeKeyOf(row));
    const OneTimeCodeKey* key = std::get_if<OneTimeCodeKey>(&read);
    if (!key)
        return SiteReply::kCodeNone;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const int left = secondsOfCodeLeft(*key, now);
    const auto lineAt = [](const OneTimeCodeKey& k, qint64 at) -> QString {
        const std::optional<QString> code = oneTimeCodeAt(k, at);
        if (!code)
            return SiteReply::kCodeNone;
        return QStringLiteral("CODE:") + *code + u' ' + QString::number(secondsOfCodeLeft(k, at));
    };
    if (left > SiteReply::kCodeLeastSeconds)
        return lineAt(*key, now);
    // Too short for a page to send it before it is over: the next code, once it holds. The
    // key waits in memory only for those few seconds.
    const qint64 next = now + left;
    QTimer::singleShot(std::chrono::milliseconds(left * 1000 + 100), Qt::PreciseTimer, this,
                       [to, next, key = *key, lineAt] {
                           if (to && to->isOpen())
                               to->send(lineAt(key, std::max(next, QDateTime::currentSecsSinceEpoch())));
                       });
    return {};
}

QString BrowserLink::codeReplyFor(const QString& text, LineClient* asker)
{
    QPointer<LineClient> to(asker);
    const std::optional<SiteReply::Pick> pick = SiteReply::parsePick(text);
    QString reply;
    if (!pick) {
        reply = SiteReply::kCodeMalformed;
    } else if (heldWhileStarting(LineCommand::Code, text, asker)) {
        return {};
    } else if (isLocked()) {
        noteLockedFill(pick->address);
        reply = SiteReply::kCodeLocked;
    } else if (const int row = candidateRow(pick->address, pick->id); row < 0) {
        // The same rule as a pick's: a code only for an entry of the page's own site.
        reply = SiteReply::kCodeUnknown;
    } else if (m_list.codeKeyOf(row).isEmpty()) {
        reply = SiteReply::kCodeNone;
    } else {
        // A code is a fill: the levels hold as for the fill of the entry.
        const Released released = releaseFill(
            row, [this, pick] { return candidateRow(pick->address, pick->id); }, to,
            [this, to](int at) { return codeReplyOf(at, to); });
        if (released.reply.isEmpty() || released.reply != kNothing)
            return released.reply; // sent, or on its way
        reply = released.refused ? SiteReply::kCodeRefused : SiteReply::kCodeUnknown;
    }
    if (to)
        to->send(reply);
    return reply;
}

void BrowserLink::handleCapture()
{
    if (!m_offerOpen)
        m_offerEntry = -1;
    if (isLocked() || m_captureMode == static_cast<int>(CaptureMode::FillOnly))
        return;
    if (fieldValue(m_capture.Login).isEmpty() && fieldValue(m_capture.Password).isEmpty() &&
        fieldValue(m_capture.P1).isEmpty() && fieldValue(m_capture.P2).isEmpty())
        return;
    if (m_offerOpen) {
        keep({false, m_capture, {}, m_session.currentUser()});
        return;
    }
    takeCapture(m_capture);
}

void BrowserLink::handlePasswordChange()
{
    if (isLocked() || m_captureMode == static_cast<int>(CaptureMode::FillOnly))
        return;
    if (m_offerOpen) {
        keep({true, {}, m_change, m_session.currentUser()});
        return;
    }
    takeChange(m_change);
}

void BrowserLink::takeCapture(CaptureRecord& capture)
{
    capture.WWW = normalizeUrl(capture.WWW);
    // A login cell that holds the password field: the two are put in place before the capture
    // is compared with the site's logins, so that it is compared as it would be stored.
    if (upperAsciiLetters(capture.Login).contains(u"PAS") &&
        !upperAsciiLetters(capture.Password).contains(u"PAS"))
        std::swap(capture.Login, capture.Password);

    const CaptureAccount account = accountOfCapture(m_list, m_sites, capture);
    if (account.kind == CaptureAccount::Kind::Known)
        return;
    if (account.kind == CaptureAccount::Kind::Update) {
        // The notice on screen closes (and its close handling runs) before the offer is made.
        m_frontEnd->offerUpdate(fieldValue(m_list.cell(account.row, CredentialEntry::Login)));
        openOffer(account.row, account.cells);
        return;
    }

    // Another login of the site, or the site's first: a new entry.
    if (m_captureMode == static_cast<int>(CaptureMode::LoginForms)) {
        const QString all = upperAsciiLetters(capture.Login + u' ' + capture.Password + u' ' +
                                              capture.P1 + u' ' + capture.P2);
        const bool looksLikeLogin =
            all.contains(u"PASSWORD") ||
            (all.contains(u"PAS") && (all.contains(u"LOG") || all.contains(u"NAME") || all.contains(u"ID")));
        if (!looksLikeLogin)
            return;
    }
    m_list.addEntry(capture.Name, capture.WWW, capture.Login, capture.Password, capture.P1, capture.P2);
    // "Stored" only once it is on disk; a failed write is said and the entry waits in the list.
    if (m_frontEnd->saveList())
        m_frontEnd->tell(LinkFrontEnd::Notice::EntryAdded);
}

void BrowserLink::takeChange(const PasswordChangeReport& report)
{
    const PasswordChangeOffer offer = offerForPasswordChange(m_list, m_sites, report);
    if (offer.kind == PasswordChangeOffer::Kind::Nothing)
        return;
    const QString login = offer.row >= 0 ? m_list.cell(offer.row, CredentialEntry::Login) : offer.cells.Login;
    m_frontEnd->offerUpdate(fieldValue(login));
    openOffer(offer.row, offer.cells, offer.kind == PasswordChangeOffer::Kind::NewEntry);
}

void BrowserLink::keep(Kept kept)
{
    // A bound, for a peer that sends without end; what goes beyond it is said, not lost unsaid.
    if (m_kept.size() < size_t(kMaxKept))
        m_kept.push_back(std::move(kept));
    else
        ++m_notTaken;
}

void BrowserLink::takeKept()
{
    m_keptBooked = false;
    // Each in the order it came, until one of them opens an offer of its own; those for a
    // user who is no longer the open one are let be.
    while (!m_offerOpen && !m_kept.empty() && m_frontEnd) {
        Kept kept = std::move(m_kept.front());
        m_kept.pop_front();
        if (m_starting || kept.user != m_session.currentUser()) {
            ++m_notTaken;
            continue;
        }
        if (kept.isChange)
            takeChange(kept.change);
        else
            takeCapture(kept.capture);
    }
    // Said last, once nothing waits any more: a notice would close an offer.
    if (m_notTaken > 0 && !m_offerOpen && m_kept.empty() && m_frontEnd) {
        const int count = m_notTaken;
        m_notTaken = 0;
        m_frontEnd->tellCapturesNotTaken(count);
    }
}

void BrowserLink::acceptOffer()
{
    const bool addsEntry = m_offerOpen && m_offerAddsEntry;
    m_offerOpen = false;
    const int row = m_offerEntry;
    if (row < 0 && !addsEntry)
        return;
    const CaptureRecord cells = m_offerCells;
    m_frontEnd->withdrawOffer();
    if (addsEntry) {
        m_list.addEntry(cells.Name, cells.WWW, cells.Login, cells.Password, cells.P1, cells.P2);
        if (m_frontEnd->saveList())
            m_frontEnd->tell(LinkFrontEnd::Notice::EntryAdded);
        return;
    }
    m_list.setFormCells(row, cells.Login, cells.Password, cells.P1, cells.P2);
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

void BrowserLink::openOffer(int row, const CaptureRecord& cells, bool addsEntry)
{
    m_offerOpen = true;
    m_offerEntry = row;
    m_offerCells = cells;
    m_offerAddsEntry = addsEntry;
    if (row >= 0) {
        m_offerEntryWas = m_list.entry(row);
        m_offerEntryId = m_list.stamp(row).id;
    }
}

void BrowserLink::closeOffer()
{
    m_offerOpen = false;
    m_offerEntry = -1;
    m_offerAddsEntry = false;
    // The kept captures are taken once the closing is done: the notice that closes is still
    // in its close handling, and one of them may open the next offer.
    if (!m_kept.empty() && !m_keptBooked) {
        m_keptBooked = true;
        QMetaObject::invokeMethod(this, &BrowserLink::takeKept, Qt::QueuedConnection);
    }
}
