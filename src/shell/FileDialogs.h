#pragma once

#include <QString>

class QWidget;

// The save and open dialogs ("Torvane" filter, the default extension added to a name typed
// without one). Empty when the user cancels. A test can give the name the next dialog returns;
// the dialog is then not shown.
namespace FileDialogs {

QString saveFileName(QWidget* parent, const QString& extension);
QString openFileName(QWidget* parent, const QString& extension);

// An empty name stands for a cancelled dialog.
void setNextFileName(const QString& name);

} // namespace FileDialogs
