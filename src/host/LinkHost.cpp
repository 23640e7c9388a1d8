#include "LinkHost.h"

#include <QJsonDocument>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// Ids are numbers or strings; 1 and "1" are different requests.
std::optional<QString> idKey(const QJsonValue& id)
{
    if (id.isDouble())
        return QStringLiteral("n:") + QString::number(id.toDouble(), 'g', 17);
    if (id.isString())
        return QStringLiteral("s:") + id.toString();
    return std::nullopt;
}

QString text(const QJsonObject& message, const char* key)
{
    return message.value(QLatin1String(key)).toString();
}

} // namespace

LinkHost::LinkHost(int input, int output, quint16 port, LinkRequest::Timeouts timeouts,
                   QObject* parent)
    : QObject(parent), m_input(input), m_inputFlags(::fcntl(input, F_GETFL)), m_output(output),
      m_port(port), m_timeouts(timeouts), m_notifier(input, QSocketNotifier::Read)
{
    ::fcntl(m_input, F_SETFL, m_inputFlags | O_NONBLOCK);
    connect(&m_notifier, &QSocketNotifier::activated, this, &LinkHost::readInput);
    m_spareTimer.setSingleShot(true);
    connect(&m_spareTimer, &QTimer::timeout, this, &LinkHost::openSpare);
    openSpare();
}

LinkHost::~LinkHost()
{
    // The input may be a terminal that others go on reading.
    ::fcntl(m_input, F_SETFL, m_inputFlags);
}

quint16 LinkHost::configuredPort()
{
    bool ok = false;
    const uint port = qEnvironmentVariable("TORVANE_LINK_PORT").toUInt(&ok);
    return ok && port > 0 && port <= 65535 ? quint16(port) : quint16(10583);
}

void LinkHost::readInput()
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(m_input, buffer, sizeof(buffer));
        if (n > 0) {
            for (const MessageReader::Message& message : m_reader.feed(QByteArrayView(buffer, n))) {
                if (message.kind == MessageReader::Message::TooLarge)
                    error(QJsonValue::Null, QStringLiteral("Message larger than 1 MiB"));
                else if (message.kind == MessageReader::Message::Malformed)
                    error(QJsonValue::Null, QStringLiteral("Message is not a JSON object"));
                else
                    handle(message.object);
                if (m_ended)
                    return;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // End of input (or an input that cannot be read): the browser is done with us.
        end();
        return;
    }
}

void LinkHost::handle(const QJsonObject& message)
{
    const QJsonValue id = message.value(QStringLiteral("id"));
    if (!idKey(id)) {
        error(QJsonValue::Null, QStringLiteral("Request without a number or text \"id\""));
        return;
    }
    const QString command = text(message, "command");
    if (command == u"cancel" || command == u"settle") {
        LinkRequest* request = m_requests.value(*idKey(id));
        if (!request)
            error(id, QStringLiteral("No pending request with this id"));
        else if (command == u"cancel")
            request->cancel();
        else
            request->settle();
        return;
    }
    if (m_requests.contains(*idKey(id))) {
        error(id, QStringLiteral("A request with this id is pending"));
        return;
    }
    if (command == u"fill") {
        if (!message.value(QStringLiteral("url")).isString()) {
            error(id, QStringLiteral("A fill needs a \"url\""));
            return;
        }
        start(id, LinkRequest::Kind::Fill, LinkLines::fillRequest(text(message, "url")));
    } else if (command == u"capture") {
        const LinkLines::Capture capture{text(message, "name"),     text(message, "url"),
                                         text(message, "login"),    text(message, "password"),
                                         text(message, "extra1"),   text(message, "extra2")};
        start(id, LinkRequest::Kind::Capture, LinkLines::captureLines(capture));
    } else if (command == u"candidates") {
        if (!message.value(QStringLiteral("url")).isString()) {
            error(id, QStringLiteral("A list of candidates needs a \"url\""));
            return;
        }
        start(id, LinkRequest::Kind::Site, LinkLines::siteRequest(text(message, "url")));
    } else if (command == u"fill-entry") {
        if (!message.value(QStringLiteral("url")).isString() || !LinkLines::isEntryId(text(message, "entry"))) {
            error(id, QStringLiteral("A fill of an entry needs a \"url\" and an \"entry\" of 32 hexadecimal digits"));
            return;
        }
        start(id, LinkRequest::Kind::Pick, LinkLines::pickRequest(text(message, "entry"), text(message, "url")));
    } else if (command == u"code") {
        if (!message.value(QStringLiteral("url")).isString() || !LinkLines::isEntryId(text(message, "entry"))) {
            error(id, QStringLiteral("A code needs a \"url\" and an \"entry\" of 32 hexadecimal digits"));
            return;
        }
        start(id, LinkRequest::Kind::Code, LinkLines::codeRequest(text(message, "entry"), text(message, "url")));
    } else if (command == u"password-change") {
        if (text(message, "current").isEmpty() || text(message, "new").isEmpty()) {
            error(id, QStringLiteral("A password change needs a \"current\" and a \"new\" password"));
            return;
        }
        const LinkLines::PasswordChange change{text(message, "name"), text(message, "url"),
                                               text(message, "login"), text(message, "current"),
                                               text(message, "new")};
        start(id, LinkRequest::Kind::Change, LinkLines::passwordChangeLines(change));
    } else if (command == u"filled") {
        start(id, LinkRequest::Kind::Filled, QByteArrayLiteral("DATAFILLED\r\n"));
    } else if (command == u"hello") {
        start(id, LinkRequest::Kind::Hello, {});
    } else {
        error(id, QStringLiteral("Unknown command \"%1\"").arg(command.left(100)));
    }
}

void LinkHost::start(const QJsonValue& id, LinkRequest::Kind kind, const QByteArray& lines)
{
    if (m_requests.size() >= MaxRequests) {
        error(id, QStringLiteral("Too many requests at once"));
        return;
    }
    const QString key = *idKey(id);
    auto* request = new LinkRequest(kind, lines, m_port, m_timeouts, this);
    m_requests.insert(key, request);
    connect(request, &LinkRequest::finished, this, [this, id, key, request](const QJsonObject& fields) {
        // Out of the list before the reply, which may end the host and every listed request;
        // the answer before anything else.
        m_requests.remove(key);
        reply(id, fields);
        request->deleteLater();
        if (request->servedByTorvane()) {
            // Torvane is there: have the next connection ready now.
            m_retryMs = 0;
            if (!m_spare) {
                m_spareTimer.stop();
                openSpare();
            }
        }
    });
    request->start(takeSpare());
    // The next one at once, side by side with this request, unless the last one failed and
    // its retry is waiting.
    if (!m_spareTimer.isActive())
        openSpare();
}

void LinkHost::openSpare()
{
    if (m_ended || m_spare)
        return;
    m_spare = std::make_unique<LinkConnection>(m_port);
    // Nothing may come before a request: whatever it is, it would be taken for the answer.
    connect(m_spare.get(), &LinkConnection::received, this, &LinkHost::dropSpare);
    connect(m_spare.get(), &LinkConnection::failed, this, &LinkHost::dropSpare);
    m_spare->open();
}

void LinkHost::dropSpare()
{
    if (!m_spare)
        return;
    m_spare->close();
    m_spare->disconnect(this);
    m_spare.release()->deleteLater();
    m_retryMs = m_retryMs == 0 ? FirstRetryMs : std::min(2 * m_retryMs, LongestRetryMs);
    if (!m_ended)
        m_spareTimer.start(m_retryMs);
}

std::unique_ptr<LinkConnection> LinkHost::takeSpare()
{
    if (!m_spare)
        return nullptr;
    m_spare->disconnect(this);
    return std::move(m_spare);
}

void LinkHost::reply(const QJsonValue& id, QJsonObject fields)
{
    if (m_ended)
        return;
    fields.insert(QStringLiteral("id"), id);
    QByteArray bytes = NativeMessage::frame(fields);
    if (bytes.isEmpty()) {
        // Only a fill can be this large; the browser would drop the host for it.
        bytes = NativeMessage::frame(
            QJsonObject{{QStringLiteral("id"), id},
                        {QStringLiteral("status"), QStringLiteral("error")},
                        {QStringLiteral("error"), QStringLiteral("Answer larger than 1 MiB")}});
    }
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_output, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // An output that shares its file with a non-blocking input: wait until it drains.
            pollfd ready{m_output, POLLOUT, 0};
            ::poll(&ready, 1, 1000);
            continue;
        }
        if (n <= 0) {
            end();
            return;
        }
        data += n;
        left -= n;
    }
}

void LinkHost::error(const QJsonValue& id, const QString& text)
{
    reply(id, QJsonObject{{QStringLiteral("status"), QStringLiteral("error")},
                          {QStringLiteral("error"), text}});
}

void LinkHost::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_notifier.setEnabled(false);
    // Every connection closes with its request, and the one kept ahead with them.
    qDeleteAll(m_requests);
    m_requests.clear();
    m_spareTimer.stop();
    if (m_spare) {
        m_spare->close();
        m_spare->disconnect(this);
        m_spare.release()->deleteLater();
    }
    emit inputEnded();
}
