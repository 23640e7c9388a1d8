// Not a test: a stand-in for the panel's org.kde.StatusNotifierWatcher, for the window tests on a
// desktop whose notification area is reached over D-Bus (tests/with_tray.sh --sni). It speaks the
// watcher's interface on the session bus it is started on: items register with it (by their bus
// name, or by an object path on the caller's connection), a host is always there (the panel),
// and an item is forgotten when its bus name leaves. It prints "ready" once it owns its name.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusServiceWatcher>

#include <cstdio>

class StatusNotifierWatcher : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit StatusNotifierWatcher(const QDBusConnection& bus)
    {
        m_owners.setConnection(bus);
        m_owners.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
        connect(&m_owners, &QDBusServiceWatcher::serviceUnregistered, this, &StatusNotifierWatcher::ownerLeft);
    }

    // Each item as "bus name" + "object path".
    QStringList registeredItems() const { return m_items; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString& serviceOrPath)
    {
        const bool byPath = serviceOrPath.startsWith(u'/');
        const QString service = byPath ? message().service() : serviceOrPath;
        const QString item = service + (byPath ? serviceOrPath : QStringLiteral("/StatusNotifierItem"));
        if (m_items.contains(item))
            return;
        m_items << item;
        m_owners.addWatchedService(service);
        emit StatusNotifierItemRegistered(item);
    }
    void RegisterStatusNotifierHost(const QString& service)
    {
        Q_UNUSED(service);
        emit StatusNotifierHostRegistered();
    }

signals:
    void StatusNotifierItemRegistered(const QString& item);
    void StatusNotifierItemUnregistered(const QString& item);
    void StatusNotifierHostRegistered();
    void StatusNotifierHostUnregistered();

private:
    void ownerLeft(const QString& service)
    {
        m_owners.removeWatchedService(service);
        for (qsizetype i = m_items.size() - 1; i >= 0; --i) {
            if (m_items[i].startsWith(service + u'/')) {
                const QString item = m_items.takeAt(i);
                emit StatusNotifierItemUnregistered(item);
            }
        }
    }

    QStringList m_items;
    QDBusServiceWatcher m_owners;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "sni_watcher: no session bus\n");
        return 1;
    }
    StatusNotifierWatcher watcher(bus);
    if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher, QDBusConnection::ExportAllContents) ||
        !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        std::fprintf(stderr, "sni_watcher: cannot take org.kde.StatusNotifierWatcher\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "sni_watcher.moc"
