#pragma once

#include <QString>

// The result of a step that can fail at a file or network boundary: done, or why not, in words
// the user is shown. Failures travel as these values; the windows turn them into messages.
class [[nodiscard]] Result
{
public:
    Result() = default; // done
    static Result failure(QString text)
    {
        Result failed;
        failed.m_failed = true;
        failed.m_text = std::move(text);
        return failed;
    }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const QString& text() const { return m_text; }

private:
    bool m_failed = false;
    QString m_text;
};
