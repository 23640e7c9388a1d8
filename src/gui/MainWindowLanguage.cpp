// Language files: the message table and the captions and hints of the four windows.
#include "app/DataFolders.h"
#include "app/MessageTable.h"
#include "gui/ChangePasswordDialog.h"
#include "gui/MainWindow.h"
#include "gui/NewUserDialog.h"
#include "gui/PasswordDialog.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

void MainWindow::loadLanguage(const QString& requested)
{
    // Beside the program, else where it is installed (share/torvane/LANG/).
    const QString folder = languageFolder(m_state.AppDir);
    QString name = requested;
    if (name == u"Start") {
        // Unsorted, as the folder gives them; never cleared, so a second "Start" adds again.
        const QString typed = ui.CLanguage->currentText();
        ui.CLanguage->addItems(languageNames(folder));
        // Adding items must not replace the text the box holds.
        ui.CLanguage->setCurrentIndex(ui.CLanguage->findText(typed));
        ui.CLanguage->setEditText(typed);
    }
    m_messages.reset();
    if (name == u"Start")
        name = m_state.LanguageName;

    const QString path = folder + name + QStringLiteral(".ini");
    if (name.isEmpty() || !QFileInfo(path).isFile())
        return;
    const ProfileFile file = ProfileFile::load(path);
    m_messages.readFrom(file);
    writeSettingReporting([&] { return m_settings.writeString(QStringLiteral("Language"), name); });
    for (const char* window : {"Panel", "Password", "NewUser", "ChangePass"})
        translateWindow(QString::fromLatin1(window), file);
}

void MainWindow::translateWindow(const QString& windowKey, const ProfileFile& file)
{
    QWidget* window = windowKey == u"Panel"      ? static_cast<QWidget*>(this)
                      : windowKey == u"Password" ? static_cast<QWidget*>(m_passwordDlg)
                      : windowKey == u"NewUser"  ? static_cast<QWidget*>(m_newUserDlg)
                                                 : static_cast<QWidget*>(m_changePassDlg);
    auto read = [&](const char* suffix, const QString& name) {
        const QString value = file.read(windowKey + QString::fromLatin1(suffix), name);
        return value.isEmpty() ? QString() : barsToLineBreaks(value);
    };
    // An empty value leaves a caption or hint as it is.
    auto apply = [](const QString& value, auto&& set) {
        if (!value.isEmpty())
            set(value);
    };

    // The window's parts in the order they were made.
    for (QObject* part : window->findChildren<QObject*>()) {
        const QString name = part->objectName();
        if (name.isEmpty())
            continue;
        if (auto* button = qobject_cast<QPushButton*>(part)) {
            apply(read("_Button", name), [&](const QString& v) { button->setText(v); });
            apply(read("_Button_Hint", name), [&](const QString& v) { button->setToolTip(v); });
        }
        if (auto* item = qobject_cast<QAction*>(part)) {
            apply(read("_Menu", name), [&](const QString& v) {
                // A separator that gets a text becomes an item.
                item->setSeparator(false);
                item->setText(v);
            });
        }
        if (auto* page = qobject_cast<QWidget*>(part); page && window == this && ui.PageControl->indexOf(page) >= 0)
            apply(read("_TabSheet", name), [&](const QString& v) { ui.PageControl->setTabText(ui.PageControl->indexOf(page), v); });
        if (auto* label = qobject_cast<QLabel*>(part)) {
            apply(read("_Label", name), [&](const QString& v) { label->setText(v); });
            apply(read("_Label_Hint", name), [&](const QString& v) { label->setToolTip(v); });
        }
        if (auto* box = qobject_cast<QCheckBox*>(part)) {
            apply(read("_CheckBox", name), [&](const QString& v) { box->setText(v); });
            apply(read("_CheckBox_Hint", name), [&](const QString& v) { box->setToolTip(v); });
        }
        if (auto* radio = qobject_cast<QRadioButton*>(part)) {
            apply(read("_RadioButton", name), [&](const QString& v) { radio->setText(v); });
            apply(read("_RadioButton_Hint", name), [&](const QString& v) { radio->setToolTip(v); });
        }
        // An edit field's text is the person's; what it says while empty is ours.
        if (auto* edit = qobject_cast<QLineEdit*>(part))
            apply(read("_Edit", name), [&](const QString& v) { edit->setPlaceholderText(v); });
        if (auto* group = qobject_cast<QGroupBox*>(part)) {
            apply(read("_GroupBox", name), [&](const QString& v) { group->setTitle(v); });
            apply(read("_GroupBox_Hint", name), [&](const QString& v) { group->setToolTip(v); });
        }
    }
    if (window != this) {
        // A dialog's title, under the dialog's own name; the main window's holds the version.
        apply(read("_Form", window->objectName()), [&](const QString& v) { window->setWindowTitle(v); });
        return;
    }
    // The file dialogs are made when they are used; their titles wait here.
    apply(read("_Open_Dialog", QStringLiteral("SaveDialog")), [&](const QString& v) { m_saveDialogTitle = v; });
    apply(read("_Open_Dialog", QStringLiteral("OpenDialog")), [&](const QString& v) { m_openDialogTitle = v; });
    // The users tab's button does what the tray's log-in or log-out item does now, and says
    // it in that item's words; a caption of its own would go stale at the next change.
    ui.BRegister->setText(isLoggedIn() ? MRegister0->text() : MRegister1->text());
}

void MainWindow::showSavedLanguage(const QString& name)
{
    ui.CLanguage->setEditText(name);
    m_state.LanguageName = ui.CLanguage->currentText();
}

void MainWindow::onLanguageEdited()
{
    loadLanguage(ui.CLanguage->currentText());
}
