#include "NativeMessage.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cstring>

namespace NativeMessage {

QByteArray frame(const QJsonObject& message)
{
    const QByteArray json = QJsonDocument(message).toJson(QJsonDocument::Compact);
    if (json.size() > qsizetype(MaxSize))
        return {};
    const quint32 length = quint32(json.size());
    QByteArray bytes(sizeof(length), Qt::Uninitialized);
    std::memcpy(bytes.data(), &length, sizeof(length));
    return bytes + json;
}

} // namespace NativeMessage

QList<MessageReader::Message> MessageReader::feed(QByteArrayView bytes)
{
    QList<Message> messages;
    while (!bytes.isEmpty()) {
        if (m_skip > 0) {
            const qsizetype n = qsizetype(std::min<quint64>(m_skip, quint64(bytes.size())));
            m_skip -= quint64(n);
            bytes = bytes.sliced(n);
            continue;
        }
        // The length first, then the body; each may come in pieces.
        constexpr qsizetype header = sizeof(quint32);
        if (m_buffer.size() < header) {
            const qsizetype n = std::min(header - m_buffer.size(), bytes.size());
            m_buffer.append(bytes.first(n));
            bytes = bytes.sliced(n);
            if (m_buffer.size() < header)
                break;
        }
        quint32 length = 0;
        std::memcpy(&length, m_buffer.constData(), sizeof(length));
        if (length > NativeMessage::MaxSize) {
            m_buffer.clear();
            m_skip = length;
            messages.append(Message{Message::TooLarge, {}});
            continue;
        }
        const qsizetype n = std::min(qsizetype(length) - (m_buffer.size() - header), bytes.size());
        m_buffer.append(bytes.first(n));
        bytes = bytes.sliced(n);
        if (m_buffer.size() - header < qsizetype(length))
            break;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(m_buffer.sliced(header), &error);
        m_buffer.clear();
        if (error.error != QJsonParseError::NoError || !document.isObject())
            messages.append(Message{Message::Malformed, {}});
        else
            messages.append(Message{Message::Object, document.object()});
    }
    return messages;
}
