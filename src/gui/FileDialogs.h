#pragma once

#include <QString>

class QWidget;

// The save and open dialogs ("Torvane" filter, the default extension added to a name typed
// without one). Empty when the user cancels. A test can give the name the next dialog returns;
// the dialog is then not shown.
namespace FileDialogs {

// An empty title leaves the platform's own.
QString saveFileName(QWidget* parent, const QString& extension, const QString& title = {});
QString openFileName(QWidget* parent, const QString& extension, const QString& title = {});

// The open dialog of an import: CSV and JSON files, or any file, whatever its name.
QString importFileName(QWidget* parent, const QString& title = {});

// The open dialog of a picture (a site's QR code).
QString pictureFileName(QWidget* parent, const QString& title = {});

// An empty name stands for a cancelled dialog.
void setNextFileName(const QString& name);

} // namespace FileDialogs
