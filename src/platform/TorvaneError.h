#pragma once

#include <QString>

#include <exception>

// An error meant for the user: its text is what the top-level error report shows.
class TorvaneError : public std::exception
{
public:
    explicit TorvaneError(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}

    const QString& text() const noexcept { return m_text; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};
