#include "LinkRequest.h"

#include <QHostAddress>

namespace {

QJsonObject status(const char* name, const QString& error = {})
{
    QJsonObject reply{{QStringLiteral("status"), QString::fromLatin1(name)}};
    if (!error.isEmpty())
        reply.insert(QStringLiteral("error"), error);
    return reply;
}

} // namespace

LinkRequest::LinkRequest(Kind kind, QByteArray lines, quint16 port, Timeouts timeouts,
                         QObject* parent)
    : QObject(parent), m_kind(kind), m_lines(std::move(lines)), m_port(port), m_timeouts(timeouts)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &LinkRequest::timedOut);
    connect(&m_socket, &QTcpSocket::readyRead, this, &LinkRequest::readBytes);
    connect(&m_socket, &QTcpSocket::bytesWritten, this, &LinkRequest::wrote);
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &LinkRequest::failed);
}

void LinkRequest::start()
{
    m_timer.start(m_timeouts.answerMs);
    m_socket.connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
    m_stage = Stage::Banner;
}

void LinkRequest::cancel()
{
    finish(status("cancelled"));
}

void LinkRequest::readBytes()
{
    if (m_done)
        return;
    QByteArray bytes = m_socket.readAll();
    if (m_stage == Stage::Banner) {
        m_banner += bytes;
        const qsizetype end = m_banner.indexOf("\r\n");
        if (end < 0) {
            // The server's own line limit: a banner that long is not Torvane's.
            if (m_banner.size() > 80)
                finish(status("error", QStringLiteral("Not Torvane on this port")));
            return;
        }
        if (m_banner.first(end) != LinkLines::Banner) {
            finish(status("error", QStringLiteral("Not Torvane on this port")));
            return;
        }
        bytes = m_banner.sliced(end + 2);
        m_banner.clear();
        // The whole request in one write, so that no line reaches the server in two pieces.
        m_socket.write(m_lines);
        if (m_kind == Kind::Fill) {
            m_stage = Stage::Answer;
            m_timer.start(m_timeouts.fillMs);
        } else {
            m_stage = Stage::Writing;
            m_timer.start(m_timeouts.answerMs);
        }
    }
    if (m_stage != Stage::Answer || bytes.isEmpty())
        return;
    switch (m_reply.feed(bytes)) {
    case LinkLines::FillReplyReader::State::Waiting:
        break;
    case LinkLines::FillReplyReader::State::Invalid:
        finish(status("error", QStringLiteral("Torvane's answer could not be read")));
        break;
    case LinkLines::FillReplyReader::State::Complete: {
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

void LinkRequest::wrote(qint64 bytes)
{
    m_written += bytes;
    if (m_done || m_stage != Stage::Writing || m_written < m_lines.size())
        return;
    // Closed from our side only now: the server reads the lines before it sees the end.
    finish(status("sent"), true);
}

void LinkRequest::failed(QAbstractSocket::SocketError error)
{
    if (m_done)
        return;
    if (error == QAbstractSocket::ConnectionRefusedError) {
        finish(status("not-running", QStringLiteral("Torvane is not running")));
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError && m_stage == Stage::Answer) {
        // Torvane ended, or refused the connection, while the page waited.
        finish(status("not-running", QStringLiteral("Torvane closed the connection")));
        return;
    }
    finish(status("not-running", m_socket.errorString()));
}

void LinkRequest::timedOut()
{
    if (m_stage == Stage::Answer)
        finish(status("no-entry"));
    else
        finish(status("not-running", QStringLiteral("Torvane did not answer")));
}

void LinkRequest::finish(QJsonObject reply, bool gracefully)
{
    if (m_done)
        return;
    m_done = true;
    m_timer.stop();
    if (gracefully)
        m_socket.disconnectFromHost();
    else
        m_socket.abort();
    emit finished(reply);
}
