#pragma once

#include <QWidget>

class MainWindow;
enum class Message : int;

// What the three account dialogs share: always on top, centred, the pale blue background, a
// fixed client area, shown and hidden but never modal.
void setUpDialogWindow(QWidget* dialog, Qt::WindowFlags frame);
// Shows the dialog in the centre of the screen and brings it forward.
void showDialogWindow(QWidget* dialog);
// A refused entry: the message box with message `message` of the table, then the focus into
// the field that has to change.
void refuseEntry(MainWindow& form, Message message, QWidget* field);
// The same with a text of its own (a file that could not be written).
void refuseWithText(const QString& text, QWidget* field);
