#pragma once

#include <QWidget>

// What the three account dialogs share: always on top, centred, the pale blue background, a
// fixed client area, shown and hidden but never modal.
void setUpDialogWindow(QWidget* dialog, Qt::WindowFlags frame);
// Shows the dialog in the centre of the screen and brings it forward.
void showDialogWindow(QWidget* dialog);
