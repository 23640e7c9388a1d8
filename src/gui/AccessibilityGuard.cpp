#include "gui/AccessibilityGuard.h"
#include "app/AccessibilityBridgeGuard.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QStyle>
#include <QTimer>

#include <memory>

namespace {

// ---------------------------------------------------------------- text events of masked fields

void onAccessibilityUpdate(QAccessibleEvent* event);

// Hands an event on to the platform's bridge, as Qt does when no handler is installed.
void forward(QAccessibleEvent* event)
{
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&onAccessibilityUpdate);
}

// What the field shows in place of `length` typed characters.
QString maskOf(const QLineEdit* field, qsizetype length)
{
    if (field->echoMode() == QLineEdit::NoEcho)
        return {};
    const QChar mask(field->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, field));
    return QString(length, mask);
}

void onAccessibilityUpdate(QAccessibleEvent* event)
{
    // Qt has already brought the table's cells up to date before calling us, and Qt 6.4's
    // bridge says nothing of this event; handing it on would move the cells a second time.
    if (event->type() == QAccessible::TableModelChanged)
        return;
    const auto* field = qobject_cast<const QLineEdit*>(event->object());
    if (!field || field->echoMode() == QLineEdit::Normal) {
        forward(event);
        return;
    }
    switch (event->type()) {
    case QAccessible::TextInserted: {
        const auto* typed = static_cast<const QAccessibleTextInsertEvent*>(event);
        QAccessibleTextInsertEvent masked(event->object(), typed->changePosition(),
                                          maskOf(field, typed->textInserted().size()));
        masked.setCursorPosition(typed->cursorPosition());
        forward(&masked);
        return;
    }
    case QAccessible::TextRemoved: {
        const auto* removed = static_cast<const QAccessibleTextRemoveEvent*>(event);
        QAccessibleTextRemoveEvent masked(event->object(), removed->changePosition(),
                                          maskOf(field, removed->textRemoved().size()));
        masked.setCursorPosition(removed->cursorPosition());
        forward(&masked);
        return;
    }
    case QAccessible::TextUpdated: {
        const auto* updated = static_cast<const QAccessibleTextUpdateEvent*>(event);
        QAccessibleTextUpdateEvent masked(event->object(), updated->changePosition(),
                                          maskOf(field, updated->textRemoved().size()),
                                          maskOf(field, updated->textInserted().size()));
        masked.setCursorPosition(updated->cursorPosition());
        forward(&masked);
        return;
    }
    default:
        forward(event);
        return;
    }
}

// The bridge names each object by its id at the end of its path; the application is "root".
int textLength(const QString& path)
{
    bool number = false;
    const QAccessible::Id id = path.mid(path.lastIndexOf(u'/') + 1).toUInt(&number);
    QAccessibleInterface* object = number ? QAccessible::accessibleInterface(id) : nullptr;
    QAccessibleTextInterface* text = object && object->isValid() ? object->textInterface() : nullptr;
    return text ? text->characterCount() : -1;
}

// The bridge connects to the bus from the event loop and registers its object right after it
// becomes active: the guard is put in place from the next turn of the loop, looked for a little
// while longer should the registration come later.
class BridgeWatch : public QAccessible::ActivationObserver
{
public:
    void accessibilityActiveChanged(bool active) override
    {
        if (!active)
            return;
        auto* timer = new QTimer(qApp);
        timer->setInterval(50);
        auto tries = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, tries] {
            if (AccessibilityBridgeGuard::guard(&textLength) || ++*tries > 200)
                timer->deleteLater();
        });
        QTimer::singleShot(0, timer, [timer] {
            if (AccessibilityBridgeGuard::guard(&textLength))
                timer->deleteLater();
            else
                timer->start();
        });
    }
};

} // namespace

void AccessibilityGuard::install()
{
    QAccessible::installUpdateHandler(&onAccessibilityUpdate);
    static BridgeWatch watch;
    QAccessible::installActivationObserver(&watch);
    if (QAccessible::isActive())
        watch.accessibilityActiveChanged(true);
}
