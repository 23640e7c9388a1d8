#include "gui/FileDialogs.h"

#include <QFileDialog>
#include <QFileInfo>

#include <optional>

namespace {

std::optional<QString> g_nextName;

QString run(QWidget* parent, const QString& extension, bool save, const QString& title,
            const QStringList& filters = {})
{
    if (g_nextName) {
        QString name = *g_nextName;
        g_nextName.reset();
        // As the dialog does with a name typed without an extension.
        if (save && !name.isEmpty() && QFileInfo(name).suffix().isEmpty())
            name += u'.' + extension;
        return name;
    }
    QFileDialog dialog(parent);
    dialog.setObjectName(save ? QStringLiteral("SaveDialog") : QStringLiteral("OpenDialog"));
    if (!title.isEmpty())
        dialog.setWindowTitle(title);
    if (filters.isEmpty()) {
        dialog.setNameFilter(QStringLiteral("Torvane (*.%1)").arg(extension));
        dialog.setDefaultSuffix(extension);
    } else {
        dialog.setNameFilters(filters);
    }
    if (save) {
        // Asks before replacing a file; only a folder that exists can be chosen.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setFilter(dialog.filter() | QDir::Hidden);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

} // namespace

namespace FileDialogs {

QString saveFileName(QWidget* parent, const QString& extension, const QString& title)
{
    return run(parent, extension, true, title);
}

QString openFileName(QWidget* parent, const QString& extension, const QString& title)
{
    return run(parent, extension, false, title);
}

QString importFileName(QWidget* parent, const QString& title)
{
    return run(parent, QString(), false, title,
               {QStringLiteral("CSV, JSON (*.csv *.json *.CSV *.JSON)"), QStringLiteral("* (*)")});
}

QString pictureFileName(QWidget* parent, const QString& title)
{
    return run(parent, QString(), false, title,
               {QStringLiteral("PNG, JPEG, BMP, GIF (*.png *.jpg *.jpeg *.bmp *.gif *.PNG *.JPG *.JPEG *.BMP *.GIF)"),
                QStringLiteral("* (*)")});
}

void setNextFileName(const QString& name)
{
    g_nextName = name;
}

} // namespace FileDialogs
