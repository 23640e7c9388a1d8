#include "gui/TorvaneApplication.h"

#include "gui/MessageBoxes.h"
#include "platform/TorvaneError.h"

#include <QIcon>

TorvaneApplication::TorvaneApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Torvane"));
    setQuitOnLastWindowClosed(false);
    // Also for the message boxes that stand alone, without a window of ours.
    setWindowIcon(QIcon(QStringLiteral(":/torvane/torvane.svg")));
}

bool TorvaneApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const TorvaneError& e) {
        reportError(e.text());
    } catch (const std::exception& e) {
        reportError(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

void TorvaneApplication::reportError(const QString& text)
{
    MessageBoxes::showMessage(nullptr, text);
}
