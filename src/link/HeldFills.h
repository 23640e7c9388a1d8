#pragma once

#include "link/LineCommand.h"
#include "link/LineServer.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <utility>

// Page requests (a fill, a site's list, a pick) asked while the program starts: each waits on
// its connection (which reads nothing more meanwhile) until the start has opened its user, and
// is then answered by the usual rules.
class HeldFills
{
public:
    void hold(LineClient& client, LineCommand::Kind kind, const QString& text)
    {
        client.holdLines();
        m_held.append({QPointer<LineClient>(&client), kind, text});
    }
    // Answers each held request, in the order they came, on its connection when that is still
    // open; then the connection's further lines are taken up again.
    template <class Answer>
    void release(Answer answer)
    {
        const QList<Held> held = std::exchange(m_held, {});
        for (const Held& request : held) {
            if (request.client && request.client->isOpen())
                answer(request.kind, request.text, request.client.data());
            if (request.client)
                request.client->releaseLines();
        }
    }

private:
    struct Held
    {
        QPointer<LineClient> client;
        LineCommand::Kind kind;
        QString text;
    };
    QList<Held> m_held;
};
