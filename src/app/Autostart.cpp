#include "app/Autostart.h"

#include "platform/SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace {

// A path with blanks or other reserved characters must be quoted in an Exec line, or the
// desktop would split it into a program and its arguments.
QString execValue(const QString& program)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // "%" starts a field code in any Exec line.
    QString quoted = QString(program).replace(u'%', QStringLiteral("%%"));
    if (std::none_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); }))
        return quoted;
    quoted.replace(u'\\', QStringLiteral("\\\\"))
        .replace(u'"', QStringLiteral("\\\""))
        .replace(u'`', QStringLiteral("\\`"))
        .replace(u'$', QStringLiteral("\\$"));
    return u'"' + quoted + u'"';
}

} // namespace

namespace Autostart {

QString entryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/Torvane.desktop");
}

QString executableName()
{
    // The real file: /proc/self/exe, with its links resolved.
    const QString running = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return running.isEmpty() ? QStringLiteral("torvane") : running;
}

Result writeEntry(const QString& appDir, const QString& executable)
{
    const QString path = entryPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QString text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=Torvane\n"
                                        "Comment=Password manager\n"
                                        "Icon=org.torvane.Torvane\n"
                                        "Exec=%1\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(execValue(appDir + executable));
    return writeFileSafely(path, text.toUtf8());
}

void removeEntry()
{
    QFile::remove(entryPath());
}

} // namespace Autostart
