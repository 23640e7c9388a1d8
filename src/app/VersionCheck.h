#pragma once

#include "app/VersionReply.h"

#include <QNetworkAccessManager>
#include <QObject>

class QNetworkReply;

// Asks the maker's server which version is current.
class VersionCheck : public QObject
{
    Q_OBJECT

public:
    explicit VersionCheck(QObject* parent = nullptr);

    // Posts the question to `server` (host and port; none: no answer) and waits for the reply
    // in a nested event loop that keeps the rest of the program served. Failures and error
    // statuses count as no answer.
    VersionReply ask(const QString& server);
    // Ends a wait that is under way, as a failure.
    void abort();

    // Without progress for this long a check ends as failed.
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

private:
    int m_timeoutMs = 30000;
    QNetworkAccessManager m_network;
    QNetworkReply* m_request = nullptr;
};
