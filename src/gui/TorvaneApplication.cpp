#include "gui/TorvaneApplication.h"
#include "gui/AccessibilityGuard.h"

#include <QIcon>

TorvaneApplication::TorvaneApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Torvane"));
    setQuitOnLastWindowClosed(false);
    // Also for the message boxes that stand alone, without a window of ours.
    setWindowIcon(QIcon(QStringLiteral(":/torvane/torvane.svg")));
    AccessibilityGuard::install();
}
