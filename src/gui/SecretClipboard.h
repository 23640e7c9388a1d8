#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// A login or password put on the desktop's clipboard for a while: marked so that clipboard
// managers keep it out of their history, and taken off again after the delay, or when the
// program ends, unless something else has been copied since.
class SecretClipboard : public QObject
{
    Q_OBJECT

public:
    explicit SecretClipboard(QObject* parent = nullptr);
    ~SecretClipboard() override;

    void setClearDelay(int seconds);
    int clearDelay() const { return m_timer.interval() / 1000; }
    void copy(const QString& text);
    // Empties the clipboard if it still holds what was copied here.
    void clearIfOurs();
    const QTimer& timer() const { return m_timer; }

private:
    QTimer m_timer;
    QString m_copied;
};
