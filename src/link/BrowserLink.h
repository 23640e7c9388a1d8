#pragma once

#include "link/HeldFills.h"
#include "link/LineServer.h"
#include "store/CredentialEntry.h"
#include "store/EntryHistory.h"
#include "store/SiteLookup.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>

class CredentialList;
class Session;

// The one capture record that every connection of the browser link fills.
struct CaptureRecord
{
    QString Name, WWW, Login, Password, P1, P2;
};

// A password changed on a site's own form, as the add-on reports it: the page's name and
// address, the login cell when the page shows one ("name=value"), the current password's value
// and the new password's cell. One record for every connection, as the capture's.
struct PasswordChangeReport
{
    QString Name, WWW, Login, Current, New;
};

// What the browser link needs of the rest of the program: notices to the person and the
// saving of the list.
class LinkFrontEnd
{
public:
    enum class Notice { LoggedOutAtFill, FormFilled, EntryAdded };

    virtual ~LinkFrontEnd() = default;
    virtual void tell(Notice notice) = 0;
    // The offer to store a changed login, naming the login it changes (empty: none); a notice
    // still on screen closes first.
    virtual void offerUpdate(const QString& login) = 0;
    // Closes the offer at once; its close handling runs.
    virtual void withdrawOffer() = 0;
    // Submitted logins that came while offers waited and were not taken: too many of them, or
    // for a user no longer open.
    virtual void tellCapturesNotTaken(int count) = 0;
    // Writes the list to the current user's file, telling the person when it cannot. False
    // when nothing was written.
    virtual bool saveList() = 0;
};

// The browser link's rules: the fill of a page's fields and the capture of submitted logins,
// stored at once for a login the site does not have yet, and offered for a stored login with
// another password.
//
// A page is filled without asking from its one entry by address or, without one, from its one
// entry by host; "SITE:" names all of the site's entries, and "PICK:" fills the one the person
// chose. A password changed on a site's form is offered for the entry that holds the current
// one. An offer concerns its one entry: fills go on while it waits, captures that come
// meanwhile are kept and taken when it closes, and a merge of changes from outside leaves it
// open unless that entry changed.
class BrowserLink : public QObject, public LineHandler
{
    Q_OBJECT

public:
    enum class CaptureMode { All = 1, LoginForms = 2, FillOnly = 3 };

    BrowserLink(CredentialList& list, Session& session, QObject* parent = nullptr);

    void setFrontEnd(LinkFrontEnd* frontEnd) { m_frontEnd = frontEnd; }
    // While the program starts (until its last user is opened) a fill, a site's list or a pick
    // waits on its connection, and is answered once the start is done; every capture is let be, whatever state the
    // start has reached.
    void setStarting(bool starting);

    bool handleLine(LineClient& client) override;
    // The fill reply for an address, or "NIE" for nothing to send; sent to `asker` (when given
    // and still connected) unless it is "NIE".
    QString fillReplyFor(const QString& address, LineClient* asker = nullptr);
    QString fillReplyOf(int row) const;
    // The answer to "SITE:" for an address, and to "PICK:" with its line's text; each is sent
    // to `asker` when given.
    QString siteReplyFor(const QString& address, LineClient* asker = nullptr);
    QString pickReplyFor(const QString& text, LineClient* asker = nullptr);
    // The answer to "CODE:" with its line's text, sent to `asker`; empty while it waits for
    // the next code, which is sent once it holds.
    QString codeReplyFor(const QString& text, LineClient* asker = nullptr);
    // A capture is complete (its E2 line came): store it, offer it, or let it be.
    void handleCapture();
    // A password change is complete (its CNew line came): offer it, or let it be.
    void handlePasswordChange();

    // The offer's buttons and its closing.
    void acceptOffer();
    void declineOffer();
    void offerClosed();

    // What a complete capture does: 1, 2 or 3 (CaptureMode).
    int captureMode() const { return m_captureMode; }
    void setCaptureMode(int mode) { m_captureMode = mode; }
    // The capture so far, from the lines that came; setCapture stands for those lines.
    const CaptureRecord& capture() const { return m_capture; }
    void setCapture(const CaptureRecord& capture) { m_capture = capture; }
    // The change so far, from the lines that came; setPasswordChange stands for those lines.
    const PasswordChangeReport& passwordChange() const { return m_change; }
    void setPasswordChange(const PasswordChangeReport& report) { m_change = report; }
    // Captures and changes that came while an offer was open, taken when it closes; at most
    // kMaxKept of them. Those beyond, and those for a user no longer open when they are taken,
    // are counted and told once the last kept one is taken.
    static constexpr int kMaxKept = 32;
    int keptCount() const { return int(m_kept.size()); }
    // Whether the open offer would store a new entry instead of changing offerEntry().
    bool offerAddsEntry() const { return m_offerAddsEntry; }
    // Whether the offer to store a changed login is open, and for which entry (-1: none).
    bool offerOpen() const { return m_offerOpen; }
    int offerEntry() const { return m_offerEntry; }

signals:
    // A fill found this entry; the window shows it.
    void entryFilled(int row);

private:
    struct Released
    {
        QString reply;
        bool refused = false;
    };
    // Whether the person is there for fills and captures: logged in, the start done.
    bool isLocked() const;
    // While the program starts, the request is held on its connection (true) to be answered
    // once the start is done.
    bool heldWhileStarting(LineCommand::Kind kind, const QString& text, LineClient* asker);
    // The lock's answer to a fill of `address`: the person is told once per address.
    void noteLockedFill(const QString& address);
    // The entry a fill of `address` gives without asking, or -1.
    int rowFilledAtOnce(const QString& address) const;
    // The row of the entry `id` among the candidates of `address`, or -1.
    int candidateRow(const QString& address, const EntryId& id) const;
    // The fill of `row` as the session allows it, sent to `asker`; after a prompt, `refind`
    // says which row the list now has for the request (-1: none). `replyOf` makes the answer
    // of a row (the four fill lines unless given); an empty one is sent by it later.
    Released releaseFill(int row, const std::function<int()>& refind, LineClient* asker,
                         const std::function<QString(int)>& replyOf = {});
    // The "CODE:" line of the row's key now, or empty when that code is nearly over: the
    // next one then goes to `to` once it holds.
    QString codeReplyOf(int row, QPointer<LineClient> to);
    void takeCapture(CaptureRecord& capture);
    void takeChange(const PasswordChangeReport& report);
    // A capture or a change kept while an offer was open, with the user it came for.
    struct Kept
    {
        bool isChange = false;
        CaptureRecord capture;
        PasswordChangeReport change;
        QString user;
    };
    void keep(Kept kept);
    void takeKept();
    void withdrawOfferOnListChange();
    // After a merge: the open offer follows its entry to where it is now, or goes when the
    // merge changed or removed it.
    void followOfferAfterMerge();
    // The offer for `row` (or, with `addsEntry`, a new entry), with the cells it would store.
    void openOffer(int row, const CaptureRecord& cells, bool addsEntry = false);
    void closeOffer();

    int m_captureMode = static_cast<int>(CaptureMode::LoginForms);
    CaptureRecord m_capture;
    bool m_offerOpen = false;
    int m_offerEntry = -1;
    // The cells the open offer would store, as captured when it was made: later captures
    // change `m_capture`, not what the person was asked about.
    CaptureRecord m_offerCells;
    bool m_offerAddsEntry = false;
    // The offered entry as it was when the offer was made, and its id.
    CredentialEntry m_offerEntryWas;
    EntryId m_offerEntryId{};
    PasswordChangeReport m_change;
    std::deque<Kept> m_kept;
    bool m_keptBooked = false;
    int m_notTaken = 0;

    CredentialList& m_list;
    SiteLookup m_sites;
    Session& m_session;
    LinkFrontEnd* m_frontEnd = nullptr;
    bool m_starting = false;
    HeldFills m_heldFills;
    // The held fills are being answered: a start that ended logged out says so once.
    bool m_releasing = false;
    bool m_toldWhileReleasing = false;
};
