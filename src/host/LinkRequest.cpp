#include "LinkRequest.h"

#include <QJsonArray>

namespace {

QJsonObject status(const char* name, const QString& error = {})
{
    QJsonObject reply{{QStringLiteral("status"), QString::fromLatin1(name)}};
    if (!error.isEmpty())
        reply.insert(QStringLiteral("error"), error);
    return reply;
}

// A connection that is done with but may still be inside one of its own signals.
void discard(std::unique_ptr<LinkConnection>& connection)
{
    if (!connection)
        return;
    connection->close();
    connection->disconnect();
    connection.release()->deleteLater();
}

} // namespace

LinkRequest::LinkRequest(Kind kind, QByteArray lines, quint16 port, Timeouts timeouts,
                         QObject* parent)
    : QObject(parent), m_kind(kind), m_lines(std::move(lines)), m_port(port), m_timeouts(timeouts)
{
    if (kind == Kind::Pick)
        m_reply.allowRefusal();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LinkRequest::timedOut);
}

LinkRequest::~LinkRequest()
{
    discard(m_connection);
}

void LinkRequest::start(std::unique_ptr<LinkConnection> spare)
{
    m_timer.start(m_timeouts.answerMs);
    if (spare) {
        switch (spare->state()) {
        case LinkConnection::State::Open:
            if (spare->unused()) {
                use(std::move(spare), true);
                opened();
                return;
            }
            break;
        case LinkConnection::State::Connecting:
        case LinkConnection::State::Banner:
            // Still on its way: it gets there no later than a new one would.
            use(std::move(spare), true);
            return;
        case LinkConnection::State::Idle:
        case LinkConnection::State::Closed:
            break;
        }
        discard(spare);
    }
    openNew();
}

void LinkRequest::cancel()
{
    finish(status("cancelled"));
}

void LinkRequest::settle()
{
    if (m_kind != Kind::Fill || m_done || m_settling)
        return;
    m_settling = true;
    // Not sent yet: it goes out behind the address.
    if (m_stage == Stage::Answer)
        m_connection->send(LinkLines::overLineLimit());
}

void LinkRequest::use(std::unique_ptr<LinkConnection> connection, bool spare)
{
    m_connection = std::move(connection);
    m_onSpare = spare;
    LinkConnection* c = m_connection.get();
    connect(c, &LinkConnection::opened, this, &LinkRequest::opened);
    connect(c, &LinkConnection::received, this, &LinkRequest::received);
    connect(c, &LinkConnection::drained, this, &LinkRequest::drained);
    connect(c, &LinkConnection::failed, this, &LinkRequest::failed);
}

void LinkRequest::openNew()
{
    use(std::make_unique<LinkConnection>(m_port), false);
    m_connection->open();
}

void LinkRequest::opened()
{
    if (m_done)
        return;
    if (m_kind == Kind::Hello) {
        m_served = true;
        finish(status("running"));
        return;
    }
    sendLines();
}

void LinkRequest::sendLines()
{
    m_onSpare = false;
    // The whole request in one write, so that no line reaches the server in two pieces.
    if (!m_connection->send(m_settling ? m_lines + LinkLines::overLineLimit() : m_lines))
        return; // failed() follows
    if (m_kind == Kind::Fill || m_kind == Kind::Site || m_kind == Kind::Pick || m_kind == Kind::Code) {
        // A pick may wait for the master password, and Torvane says when the person did not
        // give it: its answer is waited for a little longer than the prompt waits.
        m_stage = Stage::Answer;
        m_timer.start(m_kind == Kind::Fill ? m_timeouts.fillMs : m_timeouts.fillMs + m_timeouts.answerMs);
    } else if (m_connection->unsent() == 0) {
        // Closed from our side only now: the lines are with the system, which delivers them
        // before the end of the connection.
        m_served = true;
        finish(status("sent"));
    } else {
        m_stage = Stage::Writing;
        m_timer.start(m_timeouts.answerMs);
    }
}

void LinkRequest::received(QByteArrayView bytes)
{
    if (m_done || m_stage != Stage::Answer)
        return;
    if (m_kind == Kind::Site)
        receivedSite(bytes);
    else if (m_kind == Kind::Code)
        receivedCode(bytes);
    else
        receivedFill(bytes);
}

void LinkRequest::receivedFill(QByteArrayView bytes)
{
    switch (m_reply.feed(bytes)) {
    case LinkLines::FillReplyReader::State::Waiting:
        break;
    case LinkLines::FillReplyReader::State::Invalid:
        finish(status("error", QStringLiteral("Torvane's answer could not be read")));
        break;
    case LinkLines::FillReplyReader::State::Complete: {
        m_served = true;
        const QString& refusal = m_reply.refusal();
        if (refusal == u"LOCKED") {
            finish(status("logged-out"));
            break;
        }
        if (refusal == u"REFUSED") {
            finish(status("refused"));
            break;
        }
        if (refusal == u"UNKNOWN") {
            finish(status("no-entry"));
            break;
        }
        if (!refusal.isEmpty()) {
            finish(status("error", QStringLiteral("Torvane refused the request")));
            break;
        }
        const LinkLines::FillCells& cells = m_reply.cells();
        QJsonObject reply = status("filled");
        reply.insert(QStringLiteral("fields"),
                     QJsonObject{{QStringLiteral("login"), cells.login},
                                 {QStringLiteral("password"), cells.password},
                                 {QStringLiteral("extra1"), cells.extra1},
                                 {QStringLiteral("extra2"), cells.extra2}});
        finish(reply);
        break;
    }
    }
}

void LinkRequest::receivedCode(QByteArrayView bytes)
{
    switch (m_codeReply.feed(bytes)) {
    case LinkLines::CodeReplyReader::State::Waiting:
        break;
    case LinkLines::CodeReplyReader::State::Invalid:
        finish(status("error", QStringLiteral("Torvane's answer could not be read")));
        break;
    case LinkLines::CodeReplyReader::State::Refusal: {
        m_served = true;
        const QString& word = m_codeReply.refusal();
        if (word == u"LOCKED")
            finish(status("logged-out"));
        else if (word == u"REFUSED")
            finish(status("refused"));
        else if (word == u"UNKNOWN")
            finish(status("no-entry"));
        else if (word == u"NONE")
            finish(status("no-key"));
        else
            finish(status("error", QStringLiteral("Torvane refused the request")));
        break;
    }
    case LinkLines::CodeReplyReader::State::Code: {
        m_served = true;
        QJsonObject reply = status("code");
        reply.insert(QStringLiteral("code"), m_codeReply.code());
        reply.insert(QStringLiteral("seconds"), m_codeReply.seconds());
        finish(reply);
        break;
    }
    }
}

void LinkRequest::receivedSite(QByteArrayView bytes)
{
    switch (m_siteReply.feed(bytes)) {
    case LinkLines::SiteReplyReader::State::Waiting:
        break;
    case LinkLines::SiteReplyReader::State::Invalid:
        finish(status("error", QStringLiteral("Torvane's answer could not be read")));
        break;
    case LinkLines::SiteReplyReader::State::Locked:
        m_served = true;
        finish(status("logged-out"));
        break;
    case LinkLines::SiteReplyReader::State::Complete: {
        QJsonArray entries;
        for (const LinkLines::SiteEntry& e : m_siteReply.entries())
            entries.append(QJsonObject{{QStringLiteral("entry"), e.entry},
                                       {QStringLiteral("match"), e.match},
                                       {QStringLiteral("name"), e.name},
                                       {QStringLiteral("login"), e.login}});
        QJsonObject reply = status("candidates");
        reply.insert(QStringLiteral("fill"), m_siteReply.fillsFirst());
        reply.insert(QStringLiteral("candidates"), entries);
        m_served = true;
        finish(reply);
        break;
    }
    }
}

void LinkRequest::drained()
{
    if (!m_done && m_stage == Stage::Writing) {
        m_served = true;
        finish(status("sent"));
    }
}

void LinkRequest::failed(LinkConnection::Failure failure, const QString& text)
{
    if (m_done)
        return;
    if (m_onSpare) {
        // The spare went bad before it carried anything: the page is not told, it gets a new
        // connection at once.
        discard(m_connection);
        openNew();
        return;
    }
    switch (failure) {
    case LinkConnection::Failure::Refused:
        finish(status("not-running", QStringLiteral("Torvane is not running")));
        break;
    case LinkConnection::Failure::NotTorvane:
        finish(status("error", text));
        break;
    case LinkConnection::Failure::Closed:
        if (m_settling && m_stage == Stage::Answer) {
            // Done with the address, and nothing came: nothing to fill.
            m_served = true;
            finish(status("no-entry"));
            break;
        }
        // Torvane ended, or refused the connection, while the page waited.
        finish(status("not-running", QStringLiteral("Torvane closed the connection")));
        break;
    case LinkConnection::Failure::Error:
        finish(status("not-running", text));
        break;
    }
}

void LinkRequest::timedOut()
{
    if (m_stage == Stage::Answer && m_kind == Kind::Fill) {
        m_served = true;
        finish(status("no-entry"));
    }
    else
        finish(status("not-running", QStringLiteral("Torvane did not answer")));
}

void LinkRequest::finish(const QJsonObject& reply)
{
    if (m_done)
        return;
    m_done = true;
    m_timer.stop();
    // The answer first, the closing after: the page waits for the one, not the other.
    emit finished(reply);
    discard(m_connection);
}
