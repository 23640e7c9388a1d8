#pragma once

#include <QLabel>

// A label that opens a web address in the desktop's browser: its URL, or its caption when the
// URL is empty, on a left-button release inside the label.
class UrlLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString URL READ url WRITE setURL)

public:
    explicit UrlLabel(QWidget* parent = nullptr);

    QString url() const { return m_url; }
    void setURL(const QString& url) { m_url = url; }
    // The address a click opens.
    QString target() const { return m_url.isEmpty() ? text() : m_url; }

signals:
    void opened(const QString& address);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString m_url;
};
