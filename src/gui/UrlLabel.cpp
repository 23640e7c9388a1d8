#include "gui/UrlLabel.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

UrlLabel::UrlLabel(QWidget* parent) : QLabel(parent)
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    setPalette(p);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
}

void UrlLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    const QPoint at = event->position().toPoint();
    // Both bounds count as inside.
    if (event->button() != Qt::LeftButton || at.x() < 0 || at.y() < 0 || at.x() > width() ||
        at.y() > height())
        return;
    const QString address = target();
    QDesktopServices::openUrl(QUrl::fromUserInput(address));
    emit opened(address);
}

void UrlLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    // A font set later (the form makes the links bold) must not lose the underline.
    if (event->type() == QEvent::FontChange && !font().underline()) {
        QFont f = font();
        f.setUnderline(true);
        setFont(f);
    }
}
