#include "gui/MessageBoxes.h"

#include <QPointer>
#include <QPushButton>

namespace {

std::optional<QMessageBox::StandardButton> g_nextAnswer;
QString g_lastAnsweredText;
bool g_holding = false;
struct HeldMessage
{
    QPointer<QWidget> parent; // null once that window is gone: the box then stands alone
    QString text;
};
QList<HeldMessage> g_held;

// Gives the test's answer when one is set; otherwise the box is shown.
QMessageBox::StandardButton run(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                QMessageBox::StandardButtons buttons)
{
    if (g_nextAnswer) {
        const auto answer = *g_nextAnswer;
        g_nextAnswer.reset();
        g_lastAnsweredText = text;
        return answer;
    }
    QMessageBox box(icon, QStringLiteral("Torvane"), text, buttons, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

namespace MessageBoxes {

void showMessage(QWidget* parent, const QString& text)
{
    if (g_holding) {
        g_held.append({parent, text});
        return;
    }
    run(parent, QMessageBox::NoIcon, text, QMessageBox::Ok);
}

bool askYesNo(QWidget* parent, const QString& text)
{
    return run(parent, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QMessageBox::StandardButton askChoice(QWidget* parent, const QString& text, const QString& details,
                                      const QList<std::pair<QMessageBox::StandardButton, QString>>& buttons)
{
    if (g_nextAnswer) {
        const auto answer = *g_nextAnswer;
        g_nextAnswer.reset();
        g_lastAnsweredText = text;
        return answer;
    }
    QMessageBox box(QMessageBox::Question, QStringLiteral("Torvane"), text, QMessageBox::NoButton, parent);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    for (const auto& [answer, caption] : buttons)
        box.addButton(answer)->setText(caption);
    if (!details.isEmpty())
        box.setDetailedText(details);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void holdMessages()
{
    g_holding = true;
}

void releaseHeldMessages()
{
    g_holding = false;
    while (!g_held.isEmpty()) {
        const HeldMessage message = g_held.takeFirst();
        run(message.parent.data(), QMessageBox::NoIcon, message.text, QMessageBox::Ok);
    }
}

void dropHeldMessages()
{
    g_holding = false;
    g_held.clear();
}

void setNextAnswer(QMessageBox::StandardButton answer)
{
    g_nextAnswer = answer;
}

bool takeUnusedAnswer()
{
    const bool unused = g_nextAnswer.has_value();
    g_nextAnswer.reset();
    return unused;
}

QString lastAnsweredText()
{
    return g_lastAnsweredText;
}

} // namespace MessageBoxes
