#include "users/UsersFolderWatch.h"

#include <QFileInfo>

#include <algorithm>

UsersFolderWatch::UsersFolderWatch(QObject* parent) : QObject(parent)
{
    // A sync writes a temporary file, then renames it: one change, a moment later.
    m_settle.setSingleShot(true);
    m_settle.setInterval(250);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, &m_settle, qOverload<>(&QTimer::start));
    connect(&m_settle, &QTimer::timeout, this, [this] {
        // The file that was renamed over is another file now: watch the new one.
        arm(m_folder.chopped(5), m_file);
        emit changed();
    });
    m_again.setSingleShot(true);
    connect(&m_again, &QTimer::timeout, &m_settle, qOverload<>(&QTimer::start));
}

void UsersFolderWatch::askAgainIn(qint64 ms)
{
    if (ms <= 0)
        return m_again.stop();
    m_again.start(int(std::min<qint64>(ms, 24 * 3600 * 1000)));
}

void UsersFolderWatch::arm(const QString& dataDir, const QString& userFile)
{
    const QString folder = dataDir + QStringLiteral("Users");
    const QStringList watched = m_watcher.files() + m_watcher.directories();
    if (!watched.isEmpty())
        m_watcher.removePaths(watched);
    m_folder = folder;
    m_file = userFile;
    if (QFileInfo(folder).isDir())
        m_watcher.addPath(folder);
    if (!userFile.isEmpty() && QFileInfo::exists(userFile))
        m_watcher.addPath(userFile);
}
