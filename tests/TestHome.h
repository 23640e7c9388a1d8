#pragma once

#include <QDir>
#include <QTemporaryDir>

#include <memory>

// A temporary home for one test: the XDG folders point into it, so that nothing touches the
// real settings, data or runtime folder, and the browser link takes a free port.
class TestHome
{
public:
    TestHome()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        for (const char* var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            const QString path = m_dir->path() + u'/' + QString::fromLatin1(var);
            QDir().mkpath(path);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner);
            qputenv(var, QFile::encodeName(path));
        }
        // The browser link of a test listens on a free port, never on the real one.
        qputenv("TORVANE_LINK_PORT", "0");
    }

    QString path() const { return m_dir->path(); }
    QString config() const { return path() + QStringLiteral("/XDG_CONFIG_HOME"); }
    QString data() const { return path() + QStringLiteral("/XDG_DATA_HOME"); }
    QString runtime() const { return path() + QStringLiteral("/XDG_RUNTIME_DIR"); }
    QString settingsFile() const { return config() + QStringLiteral("/Torvane/Torvane.conf"); }
    QString autostartEntry() const { return config() + QStringLiteral("/autostart/Torvane.desktop"); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};
