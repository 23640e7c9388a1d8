#pragma once

// torvane-link-host as a child process of the test, and a plain line server of the test's:
// what the host tests share.
#include "host/BrowserIds.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <vector>

inline const QByteArray kBanner = "Welcome to Torvane\r\n";

inline QByteArray frame(const QByteArray& body)
{
    const quint32 length = quint32(body.size());
    QByteArray bytes(sizeof(length), Qt::Uninitialized);
    std::memcpy(bytes.data(), &length, sizeof(length));
    return bytes + body;
}

inline QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

inline QJsonObject fillRequest(int id, const QString& url)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("command"), QStringLiteral("fill")},
            {QStringLiteral("url"), url}};
}

inline QJsonObject captureRequest(int id, const QString& url, const QString& login, const QString& password,
                           const QString& extra1 = {}, const QString& extra2 = {})
{
    return {{QStringLiteral("id"), id},          {QStringLiteral("command"), QStringLiteral("capture")},
            {QStringLiteral("name"), QStringLiteral("Strona")}, {QStringLiteral("url"), url},
            {QStringLiteral("login"), login},    {QStringLiteral("password"), password},
            {QStringLiteral("extra1"), extra1},  {QStringLiteral("extra2"), extra2}};
}

inline QJsonObject filledReply(int id, const QString& login, const QString& password, const QString& extra1 = {},
                        const QString& extra2 = {})
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("status"), QStringLiteral("filled")},
            {QStringLiteral("fields"), QJsonObject{{QStringLiteral("login"), login},
                                                   {QStringLiteral("password"), password},
                                                   {QStringLiteral("extra1"), extra1},
                                                   {QStringLiteral("extra2"), extra2}}}};
}

inline QJsonObject candidatesRequest(int id, const QString& url)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("command"), QStringLiteral("candidates")},
            {QStringLiteral("url"), url}};
}

inline QJsonObject fillEntryRequest(int id, const QString& entry, const QString& url)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("command"), QStringLiteral("fill-entry")},
            {QStringLiteral("entry"), entry}, {QStringLiteral("url"), url}};
}

inline QJsonObject codeRequest(int id, const QString& entry, const QString& url)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("command"), QStringLiteral("code")},
            {QStringLiteral("entry"), entry}, {QStringLiteral("url"), url}};
}

inline QJsonObject passwordChangeRequest(int id, const QString& url, const QString& login, const QString& current,
                                  const QString& next)
{
    return {{QStringLiteral("id"), id},       {QStringLiteral("command"), QStringLiteral("password-change")},
            {QStringLiteral("name"), QStringLiteral("Zmiana")}, {QStringLiteral("url"), url},
            {QStringLiteral("login"), login}, {QStringLiteral("current"), current},
            {QStringLiteral("new"), next}};
}

inline QJsonObject statusReply(int id, const char* status)
{
    return {{QStringLiteral("id"), id}, {QStringLiteral("status"), QString::fromLatin1(status)}};
}

// The host as a browser starts it: messages in on stdin, replies out on stdout.
class HostProcess : public QObject
{
public:
    // `arguments` after the origin Chromium passes for our add-on, or (`asChromium` false)
    // alone, as another caller may start it.
    explicit HostProcess(quint16 port, const QStringList& arguments = {}, bool asChromium = true)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TORVANE_LINK_PORT"), QString::number(port));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(&process, &QProcess::readyReadStandardOutput, this, [this] {
            out += process.readAllStandardOutput();
            while (out.size() >= 4) {
                quint32 length = 0;
                std::memcpy(&length, out.constData(), sizeof(length));
                if (out.size() < qsizetype(4 + length))
                    break;
                replies.append(QJsonDocument::fromJson(out.mid(4, length)).object());
                out.remove(0, 4 + length);
            }
        });
        // As Chromium starts it: with the add-on's origin.
        const QStringList origin{QStringLiteral("chrome-extension://%1/").arg(QLatin1String(BrowserIds::ChromiumExtensionId))};
        process.start(QStringLiteral(LINK_HOST), asChromium ? origin + arguments : arguments);
        started = process.waitForStarted(10000);
    }
    ~HostProcess() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    void sendRaw(const QByteArray& bytes)
    {
        process.write(bytes);
        process.waitForBytesWritten(10000);
    }
    void send(const QJsonObject& message) { sendRaw(frame(json(message))); }

    // The next reply; an empty object when none comes in time.
    QJsonObject reply(int ms = 10000)
    {
        if (!QTest::qWaitFor([this] { return !replies.isEmpty(); }, ms))
            return {};
        return replies.takeFirst();
    }
    bool ends(int ms = 10000)
    {
        return QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, ms);
    }
    // Returns once the host has handled what reached it before: two messages that get an
    // answer at once, the second read in a later turn of its loop than the first.
    bool caughtUp()
    {
        for (int i = 0; i < 2; ++i) {
            send({{QStringLiteral("id"), QStringLiteral("sync")}, {QStringLiteral("command"), QStringLiteral("cancel")}});
            if (reply().value(QStringLiteral("id")) != QJsonValue(QStringLiteral("sync")))
                return false;
        }
        return true;
    }
    // A stopped host reads nothing: what happens meanwhile is all there when it goes on.
    void pause() { ::kill(pid_t(process.processId()), SIGSTOP); }
    void resume() { ::kill(pid_t(process.processId()), SIGCONT); }

    QProcess process;
    QByteArray out;
    QList<QJsonObject> replies;
    bool started = false;
};

// A line server of the test's: sends `banner` to each connection, keeps what each sends, and
// answers the lines it has an answer for. The host keeps one connection open ahead of its
// requests, so the connections that carried a request are the ones that received something.
class StubServer : public QObject
{
public:
    struct Connection
    {
        QTcpSocket* socket;
        QByteArray received;
        qsizetype handled = 0;
        bool closed = false;
    };

    explicit StubServer(quint16 port = 0)
    {
        // Room for a burst of connections: past the backlog the kernel makes them retry later.
        server.setListenBacklogSize(SOMAXCONN);
        listening = server.listen(QHostAddress(QHostAddress::LocalHost), port);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server.nextPendingConnection()) {
                auto* c = new Connection{socket, {}};
                connections.emplace_back(c);
                connect(socket, &QTcpSocket::readyRead, this, [this, c] {
                    c->received += c->socket->readAll();
                    qsizetype end;
                    while ((end = c->received.indexOf("\r\n", c->handled)) >= 0) {
                        const QByteArray line = c->received.mid(c->handled, end - c->handled);
                        c->handled = end + 2;
                        if (answers.contains(line))
                            c->socket->write(answers.value(line));
                    }
                });
                connect(socket, &QTcpSocket::disconnected, this, [c] { c->closed = true; });
                socket->write(connections.size() == 1 ? banner + firstExtra : banner);
                socket->flush();
                if (closeAfterBanner)
                    socket->close();
            }
        });
    }
    ~StubServer() override
    {
        // The sockets die with the server after the connections they report to: no signal of
        // theirs may reach those any more.
        for (const auto& c : connections)
            c->socket->disconnect(this);
    }
    quint16 port() const { return server.serverPort(); }
    bool allClosed() const
    {
        return std::all_of(connections.begin(), connections.end(), [](const auto& c) { return c->closed; });
    }
    QList<Connection*> used() const
    {
        QList<Connection*> list;
        for (const auto& c : connections) {
            if (!c->received.isEmpty())
                list.append(c.get());
        }
        return list;
    }
    // As Torvane ending: no more listening, and every connection closed from this side.
    void stop()
    {
        server.close();
        for (const auto& c : connections)
            c->socket->close();
    }

    QTcpServer server;
    bool listening = false;
    QByteArray banner = kBanner;
    // Sent right after the banner, to the first connection only.
    QByteArray firstExtra;
    bool closeAfterBanner = false;
    QHash<QByteArray, QByteArray> answers;
    std::vector<std::unique_ptr<Connection>> connections;
};

// A port on which nothing listens.
inline quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost));
    return probe.serverPort();
}

