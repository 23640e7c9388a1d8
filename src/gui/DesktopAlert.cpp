#include "gui/DesktopAlert.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScreen>

namespace {
constexpr int kAnimationMs = 150;
}

DesktopAlert::DesktopAlert(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus)
{
    setObjectName(QStringLiteral("DesktopAlert"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(Width, Height);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(255, 255, 225));
    setPalette(p);

    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    m_header = new QLabel(QStringLiteral("Torvane"), this);
    QFont headerFont = tahoma;
    headerFont.setBold(true);
    m_header->setFont(headerFont);
    m_header->setGeometry(8, 4, Width - 16, 14);

    m_message = new QLabel(this);
    m_message->setFont(tahoma);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_message->setWordWrap(true);
    // A notice may name what a page sent (a login): it is text, never markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setGeometry(8, 18, Width - 16, Height - 22);
    m_message->setCursor(Qt::PointingHandCursor);
    m_message->installEventFilter(this);

    for (int i = 0; i < 2; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QStringLiteral("DesktopAlertButton%1").arg(i));
        b->setAutoRaise(true);
        b->setGeometry(100 + 50 * i, Height - 28, 21, 21);
        b->setIconSize(QSize(19, 19));
        // What a button does, and whether it closes the notice, is its handler's business.
        connect(b, &QToolButton::clicked, this, [this, i] { emit buttonClicked(i); });
        m_buttons[i] = b;
    }

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DesktopAlert::dismiss);
}

QRect DesktopAlert::fullGeometry() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    return QRect(area.right() - Width + 1, area.bottom() - Height + 1, Width, Height);
}

void DesktopAlert::animateTo(const QRect& from, const QRect& to)
{
    if (m_animation)
        m_animation->stop();
    auto* animation = new QPropertyAnimation(this, "geometry", this);
    animation->setDuration(kAnimationMs);
    animation->setStartValue(from);
    animation->setEndValue(to);
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QString DesktopAlert::asOneLine(QString text) const
{
    for (QChar& c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = u'?';
    }
    return m_message->fontMetrics().elidedText(text, Qt::ElideMiddle, m_message->width());
}

void DesktopAlert::setButtonImages(const QIcon& first, const QIcon& second)
{
    const QIcon icons[2] = {first, second};
    for (int i = 0; i < 2; ++i)
        m_buttons[i]->setIcon(icons[i]);
}

void DesktopAlert::showNotice(const QString& text, int displayMs)
{
    if (m_showing)
        dismiss();
    m_message->setText(text);
    m_showing = true;
    const QRect full = fullGeometry();
    // Grow from the centre: fixed size is lifted while the animation runs.
    setMinimumSize(0, 0);
    setMaximumSize(Width, Height);
    const QRect start(full.center(), QSize(1, 1));
    setGeometry(start);
    show();
    raise();
    animateTo(start, full);
    m_timer.start(displayMs);
    emit noticeShown(text);
}

void DesktopAlert::dismiss()
{
    close(true);
}

void DesktopAlert::dismissNow()
{
    close(false);
}

void DesktopAlert::close(bool animated)
{
    if (!m_showing)
        return;
    m_showing = false;
    m_timer.stop();
    if (animated) {
        // The notice is gone for the program at once; the shrinking is only what the eye sees.
        const QRect full = fullGeometry();
        animateTo(geometry(), QRect(full.center(), QSize(1, 1)));
        connect(m_animation, &QAbstractAnimation::finished, this, [this] {
            if (!m_showing)
                hide();
        });
    } else {
        if (m_animation)
            m_animation->stop();
        hide();
    }
    emit closed();
}

bool DesktopAlert::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_message && event->type() == QEvent::MouseButtonRelease && m_showing) {
        emit messageClicked();
        dismiss();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
