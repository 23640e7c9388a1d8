#include "gui/DialogWindow.h"

#include "gui/MainWindow.h"
#include "gui/MessageBoxes.h"

#include <QGuiApplication>
#include <QScreen>

void setUpDialogWindow(QWidget* dialog, Qt::WindowFlags frame)
{
    dialog->setWindowFlags(frame | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    dialog->setFixedSize(dialog->size());
    dialog->setAutoFillBackground(true);
    QPalette p = dialog->palette();
    p.setColor(QPalette::Window, QColor(240, 251, 255));
    dialog->setPalette(p);
    QFont f(QStringLiteral("Sans Serif"), 8);
    f.setStyleHint(QFont::SansSerif);
    dialog->setFont(f);
    // Password fields show "*", not the style's bullet.
    dialog->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
}

void showDialogWindow(QWidget* dialog)
{
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void refuseEntry(MainWindow& form, Message message, QWidget* field)
{
    refuseWithText(form.messages().text(message), field);
}

void refuseWithText(const QString& text, QWidget* field)
{
    // The box belongs to the dialog that refused, so that the dialog, not the main window
    // (both stay on top), is in front when it closes.
    QWidget* dialog = field->window();
    MessageBoxes::showMessage(dialog, text);
    dialog->raise();
    dialog->activateWindow();
    field->setFocus(Qt::OtherFocusReason);
}
