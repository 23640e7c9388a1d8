#pragma once

// A client of the line server for the tests: it collects what the server sends.
#include <QByteArray>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

inline const QByteArray kBanner = "Welcome to Torvane\r\n";

// A client of the line server; it collects what the server sends.
class Client : public QObject
{
public:
    Client()
    {
        connect(&socket, &QTcpSocket::readyRead, this, [this] { received += socket.readAll(); });
        connect(&socket, &QTcpSocket::disconnected, this, [this] { closedByServer = true; });
    }
    bool open(quint16 port)
    {
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        return QTest::qWaitFor([this] { return received.size() >= kBanner.size(); }, 5000);
    }
    void send(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    // What came after the banner, once `bytes` of it are there (or the time is up).
    QByteArray answer(qsizetype bytes = 1, int ms = 3000)
    {
        // A short answer shows in the comparison that follows.
        (void)QTest::qWaitFor([&] { return received.size() - kBanner.size() >= bytes; }, ms);
        return received.mid(kBanner.size());
    }
    // Nothing more arrives for a while.
    bool silent(int ms = 300)
    {
        const qsizetype before = received.size();
        QTest::qWait(ms);
        return received.size() == before;
    }

    QTcpSocket socket;
    QByteArray received;
    bool closedByServer = false;
};

inline QByteArray fill(const char* login, const char* password, const char* p1 = "", const char* p2 = "")
{
    return QByteArray("EL:") + login + "\r\nEP:" + password + "\r\nE1:" + p1 + "\r\nE2:" + p2 + "\r\n";
}

