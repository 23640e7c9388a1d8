#pragma once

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
    // While the program starts (until its last user is opened) every fill is a logged-out
    // fill and every capture is let be, whatever state the start has reached.
    void setStarting(bool starting) { m_starting = starting; }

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

    int scanMode = static_cast<int>(CaptureMode::LoginForms); // 1, 2 or 3
    CaptureRecord capture;
    bool offerOpen = false;
    int offerEntry = -1;
    // The cells the open offer would store, as captured when it was made: later captures
    // change `capture`, not what the person was asked about.
    CaptureRecord offerCells;

signals:
    // A fill found this entry; the window shows it.
    void entryFilled(int row);

private:
    void withdrawOfferOnListChange();

    CredentialList& m_list;
    Session& m_session;
    LinkFrontEnd* m_frontEnd = nullptr;
    bool m_starting = false;
};
