#include "app/VersionCheck.h"

#include "platform/AnsiCodePage.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

VersionCheck::VersionCheck(QObject* parent) : QObject(parent)
{
    m_network.setObjectName(QStringLiteral("CheckVersion"));
}

VersionReply VersionCheck::ask(const QString& server)
{
    QString text;
    if (!server.isEmpty()) {
        QNetworkRequest request(QUrl(QStringLiteral("http://") + server + QStringLiteral("/Torvane/check.php")));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QStringLiteral("application/x-www-form-urlencoded"));
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Mozilla/4.0 (compatible; ICS)"));
        request.setRawHeader("Accept", "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(5);
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        request.setTransferTimeout(m_timeoutMs);
        QPointer<QNetworkReply> reply = m_network.post(request, AnsiCodePage::fromUnicode(u"program=PASSWORD"));
        m_request = reply;
        QEventLoop wait;
        connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
        wait.exec();
        m_request = nullptr;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 400)
            text = AnsiCodePage::toUnicode(reply->readAll());
        reply->deleteLater();
    }
    return VersionReply::parse(text);
}

void VersionCheck::abort()
{
    if (m_request)
        m_request->abort();
}
