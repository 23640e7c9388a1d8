#pragma once

#include "link/LineServer.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <utility>

// Fills asked while the program starts: each waits on its connection (which reads nothing more
// meanwhile) until the start has opened its user, and is then answered by the usual rules.
class HeldFills
{
public:
    void hold(LineClient& client, const QString& address)
    {
        client.holdLines();
        m_fills.append({QPointer<LineClient>(&client), address});
    }
    // Answers each held fill, in the order they came, on its connection when that is still
    // open; then the connection's further lines are taken up again.
    template <class Answer>
    void release(Answer answer)
    {
        const QList<std::pair<QPointer<LineClient>, QString>> fills = std::exchange(m_fills, {});
        for (const auto& [client, address] : fills) {
            if (client && client->isOpen())
                answer(address, client.data());
            if (client)
                client->releaseLines();
        }
    }

private:
    QList<std::pair<QPointer<LineClient>, QString>> m_fills;
};
