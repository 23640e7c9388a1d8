#include "app/AccessibilityBridgeGuard.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QXmlStreamReader>

namespace {

// The name and object path under which Qt's bridge serves every accessible object.
const QString BridgeConnection = QStringLiteral("a11y");
const QString BridgePath = QStringLiteral("/org/a11y/atspi/accessible");
const QString PropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString TextInterface = QStringLiteral("org.a11y.atspi.Text");

// Stands in front of the bridge's object and passes on the calls it can answer safely.
class BridgeGuard : public QDBusVirtualObject
{
public:
    BridgeGuard(QDBusVirtualObject* bridge, AccessibilityBridgeGuard::TextLength textLength)
        : QDBusVirtualObject(bridge), m_bridge(bridge), m_textLength(std::move(textLength))
    {
    }

    QString introspect(const QString& path) const override
    {
        return m_bridge ? m_bridge->introspect(path) : QString();
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (!m_bridge)
            return false;
        if (message.type() == QDBusMessage::MethodCallMessage) {
            if (message.interface() == PropertiesInterface && message.member() == u"GetAll") {
                connection.send(message.createErrorReply(
                    QDBusError::NotSupported, QStringLiteral("Read the properties one by one with Get.")));
                return true;
            }
            if (!takesArguments(message)) {
                connection.send(message.createErrorReply(
                    QDBusError::InvalidArgs,
                    QStringLiteral("%1.%2 does not take the arguments (%3).")
                        .arg(message.interface(), message.member(), message.signature())));
                return true;
            }
            if (answerPastTheEnd(message, connection))
                return true;
        }
        return m_bridge->handleMessage(message, connection);
    }

private:
    // The text at or after a place at or past the end of a text: nothing, at its end.
    bool answerPastTheEnd(const QDBusMessage& message, const QDBusConnection& connection)
    {
        if (message.interface() != TextInterface ||
            (message.member() != u"GetTextAtOffset" && message.member() != u"GetTextAfterOffset"))
            return false;
        const int length = m_textLength(message.path());
        if (length < 0 || message.arguments().value(0).toInt() < length)
            return false;
        connection.send(message.createReply(QVariantList{QString(), length, length}));
        return true;
    }

    // Whether the call's arguments are those its method takes, where the bridge says which.
    bool takesArguments(const QDBusMessage& message)
    {
        if (message.interface() == PropertiesInterface) {
            if (message.member() == u"Get")
                return message.signature() == u"ss";
            if (message.member() == u"Set")
                return message.signature() == u"ssv";
            return true;
        }
        if (!m_learnt.contains(message.interface())) {
            m_learnt.insert(message.interface());
            learn(message.path());
        }
        const auto known = m_arguments.constFind(message.interface() + u'.' + message.member());
        return known == m_arguments.constEnd() || *known == message.signature();
    }

    // The methods of the object's interfaces with the arguments each takes, as the bridge
    // describes them.
    void learn(const QString& path)
    {
        QXmlStreamReader xml(QStringLiteral("<node>") + m_bridge->introspect(path) + QStringLiteral("</node>"));
        QString interface, method, arguments;
        bool inMethod = false;
        while (!xml.atEnd() && !xml.hasError()) {
            xml.readNext();
            const QStringView element = xml.name();
            if (xml.isStartElement()) {
                const QXmlStreamAttributes attributes = xml.attributes();
                if (element == u"interface") {
                    interface = attributes.value(QLatin1String("name")).toString();
                    m_learnt.insert(interface);
                } else if (element == u"method") {
                    method = attributes.value(QLatin1String("name")).toString();
                    arguments.clear();
                    inMethod = true;
                } else if (element == u"arg" && inMethod && attributes.value(QLatin1String("direction")) != u"out") {
                    arguments += attributes.value(QLatin1String("type"));
                }
            } else if (xml.isEndElement() && element == u"method") {
                m_arguments.insert(interface + u'.' + method, arguments);
                inMethod = false;
            }
        }
    }

    QPointer<QDBusVirtualObject> m_bridge;
    AccessibilityBridgeGuard::TextLength m_textLength;
    QSet<QString> m_learnt;
    QHash<QString, QString> m_arguments;
};

} // namespace

bool AccessibilityBridgeGuard::guard(TextLength textLength)
{
    QDBusConnection bus(BridgeConnection);
    if (!bus.isConnected())
        return false;
    auto* bridge = qobject_cast<QDBusVirtualObject*>(bus.objectRegisteredAt(BridgePath));
    if (!bridge)
        return false;
    if (dynamic_cast<BridgeGuard*>(bridge))
        return true;
    auto* guard = new BridgeGuard(bridge, std::move(textLength));
    bus.unregisterObject(BridgePath, QDBusConnection::UnregisterNode);
    if (bus.registerVirtualObject(BridgePath, guard, QDBusConnection::SubPath))
        return true;
    delete guard;
    bus.registerVirtualObject(BridgePath, bridge, QDBusConnection::SubPath);
    return false;
}
