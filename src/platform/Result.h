#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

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

// A value, or why there is none (a failed Result).
template <class T>
class [[nodiscard]] ResultOf
{
public:
    ResultOf(T value) : m_value(std::move(value)) {}
    ResultOf(Result failure) : m_failure(std::move(failure)) {}

    bool ok() const { return m_value.has_value(); }
    explicit operator bool() const { return ok(); }
    // Only for a result that is ok: asking a failure for its value is a fault of the caller.
    const T& value() const { return checked(); }
    T& value() { return const_cast<T&>(checked()); }
    const T& operator*() const { return checked(); }
    const T* operator->() const { return &checked(); }
    const QString& text() const { return m_failure.text(); }
    // The outcome without the value.
    Result result() const { return ok() ? Result() : m_failure; }

private:
    const T& checked() const
    {
        if (!m_value)
            qFatal("the value of a failed result was asked for: %s", qPrintable(m_failure.text()));
        return *m_value;
    }

    std::optional<T> m_value;
    Result m_failure;
};
