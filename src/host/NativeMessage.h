#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QList>

// The browsers' native messaging: each message is a 32-bit length in this machine's byte order,
// then that many bytes of UTF-8 JSON. A browser drops a host that sends more than 1 MiB in one
// message, so the host keeps to that size both ways.
namespace NativeMessage {

constexpr quint32 MaxSize = 1024 * 1024;

// The message with its length in front; empty when it would be larger than MaxSize.
QByteArray frame(const QJsonObject& message);

} // namespace NativeMessage

// Cuts what the browser writes into messages. The bytes of a message above MaxSize are skipped
// as they come, never kept, so that the next message is read from the right place.
class MessageReader
{
public:
    struct Message
    {
        enum Kind { Object, TooLarge, Malformed };
        Kind kind = Object;
        QJsonObject object;
    };

    QList<Message> feed(QByteArrayView bytes);
    // True while part of a message is still to come.
    bool midMessage() const { return !m_buffer.isEmpty() || m_skip > 0; }

private:
    QByteArray m_buffer;
    quint64 m_skip = 0;
};
