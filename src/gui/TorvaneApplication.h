#pragma once

#include <QApplication>

// The application object: an error that no handler catches while an event is handled is shown
// in a message box with its text, and the program goes on.
class TorvaneApplication : public QApplication
{
    Q_OBJECT

public:
    TorvaneApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // The top-level error report, also for code that catches an error to report it.
    static void reportError(const QString& text);
};
