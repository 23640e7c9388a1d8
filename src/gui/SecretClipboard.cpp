#include "gui/SecretClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

SecretClipboard::SecretClipboard(QObject* parent) : QObject(parent)
{
    // A child, so that it is found by its name like the window's other timers.
    m_timer.setParent(this);
    m_timer.setObjectName(QStringLiteral("TimerClipboard"));
    m_timer.setSingleShot(true);
    m_timer.setInterval(20 * 1000);
    connect(&m_timer, &QTimer::timeout, this, &SecretClipboard::clearIfOurs);
}

SecretClipboard::~SecretClipboard()
{
    clearIfOurs();
}

void SecretClipboard::setClearDelay(int seconds)
{
    m_timer.setInterval(seconds * 1000);
}

void SecretClipboard::copy(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    // KDE's Klipper and the managers that follow it leave entries with this hint out of their
    // history.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    m_copied = text;
    m_timer.start();
}

void SecretClipboard::clearIfOurs()
{
    m_timer.stop();
    // Without the application there is no clipboard left to clear.
    if (m_copied.isNull() || !qGuiApp)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // What the person copied since, from us or elsewhere, is theirs to keep.
    if (clipboard->text(QClipboard::Clipboard) == m_copied)
        clipboard->clear(QClipboard::Clipboard);
    m_copied = QString();
}
