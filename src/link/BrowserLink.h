#pragma once

#include "link/HeldFills.h"
#include "link/LineServer.h"

#include <QObject>
#include <QString>

class CredentialList;
class Session;

// The one capture record that every connection of the browser link fills.
struct CaptureRecord
{
    QString Name, WWW, Login, Password, P1, P2;
};

// What the browser link needs of the rest of the program: notices to the person and the
// saving of the list.
class LinkFrontEnd
{
public:
    enum class Notice { LoggedOutAtFill, FormFilled, EntryAdded };

    virtual ~LinkFrontEnd() = default;
    virtual void tell(Notice notice) = 0;
    // The offer to store a changed login; a notice still on screen closes first.
    virtual void offerUpdate() = 0;
    // Closes the offer at once; its close handling runs.
    virtual void withdrawOffer() = 0;
    // Writes the list to the current user's file, telling the person when it cannot. False
    // when nothing was written.
    virtual bool saveList() = 0;
};

// The browser link's rules: the fill of a page's fields and the capture of submitted logins,
// stored at once for a new page and offered for a changed one.
class BrowserLink : public QObject, public LineHandler
{
    Q_OBJECT

public:
    enum class CaptureMode { All = 1, LoginForms = 2, FillOnly = 3 };

    BrowserLink(CredentialList& list, Session& session, QObject* parent = nullptr);

    void setFrontEnd(LinkFrontEnd* frontEnd) { m_frontEnd = frontEnd; }
    // While the program starts (until its last user is opened) a fill waits on its connection,
    // and is answered once the start is done; every capture is let be, whatever state the
    // start has reached.
    void setStarting(bool starting);

    bool handleLine(LineClient& client) override;
    // The fill reply for an address, or "NIE" for nothing to send; sent to `asker` (when given
    // and still connected) unless it is "NIE".
    QString fillReplyFor(const QString& address, LineClient* asker = nullptr);
    QString fillReplyOf(int row) const;
    // A capture is complete (its E2 line came): store it, offer it, or let it be.
    void handleCapture();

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
    // Whether the offer to store a changed login is open, and for which entry (-1: none).
    bool offerOpen() const { return m_offerOpen; }
    int offerEntry() const { return m_offerEntry; }

signals:
    // A fill found this entry; the window shows it.
    void entryFilled(int row);

private:
    void withdrawOfferOnListChange();
    // The offer for `row`, with the cells it would store; the two go together.
    void openOffer(int row, const CaptureRecord& cells);
    void closeOffer();

    int m_captureMode = static_cast<int>(CaptureMode::LoginForms);
    CaptureRecord m_capture;
    bool m_offerOpen = false;
    int m_offerEntry = -1;
    // The cells the open offer would store, as captured when it was made: later captures
    // change `m_capture`, not what the person was asked about.
    CaptureRecord m_offerCells;

    CredentialList& m_list;
    Session& m_session;
    LinkFrontEnd* m_frontEnd = nullptr;
    bool m_starting = false;
    HeldFills m_heldFills;
    // The held fills are being answered: a start that ended logged out says so once.
    bool m_releasing = false;
    bool m_toldWhileReleasing = false;
};
