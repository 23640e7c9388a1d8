#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (the session ending, Ctrl+C, the terminal gone) end the program as
// its quit command does, from the event loop: the handler only writes a byte to a pipe that a
// notifier reads. A second signal while the first is being handled ends the program at once.
class QuitSignals : public QObject
{
    Q_OBJECT

public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;
    // False when the pipe or a handler could not be set up: the signals then end the program
    // as they would without it.
    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    void quitRequested(int signal);

private:
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};
