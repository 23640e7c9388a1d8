#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QTimer>

// Watches the Users folder and the open user's file, so that a change another program makes
// (a sync engine renaming a new copy over the file, a second Torvane, a conflict copy) is
// merged while this one is idle. A rename over the file ends the watch of it, so the watch is
// armed again after every change. Changes close together are taken as one.
class UsersFolderWatch : public QObject
{
    Q_OBJECT

public:
    explicit UsersFolderWatch(QObject* parent = nullptr);
    // Watches DataDir + "Users" and `userFile` (empty: none) from now on.
    void arm(const QString& dataDir, const QString& userFile);
    // Says changed() again in `ms`, whether or not anything changes meanwhile (0: not).
    void askAgainIn(qint64 ms);

signals:
    // Something changed there a moment ago.
    void changed();

private:
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
    QTimer m_again;
    QString m_folder;
    QString m_file;
};
