// The search above the list, and the login or password of the selected entry copied to the
// clipboard.
#include "gui/EntryFilter.h"
#include "gui/MainWindow.h"
#include "gui/SecretClipboard.h"
#include "store/CredentialList.h"

#include <QAction>

namespace {

// What the person types into the page's field: the cell after the field's name, all of it.
QString valueOfCell(const QString& cell)
{
    const qsizetype equals = cell.indexOf(u'=');
    return equals < 0 ? cell : cell.mid(equals + 1);
}

} // namespace

void MainWindow::connectSearchAndCopy()
{
    connect(ui.ESearch, &QLineEdit::textChanged, m_filter, &EntryFilter::setSearchText);
    // Another user's list, or a restored one, starts unfiltered.
    connect(&m_list, &QAbstractItemModel::modelReset, ui.ESearch, &QLineEdit::clear);

    auto* find = new QAction(this);
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, &MainWindow::focusSearch);
    addAction(find);
    auto* clear = new QAction(ui.ESearch);
    clear->setShortcut(Qt::Key_Escape);
    clear->setShortcutContext(Qt::WidgetShortcut);
    connect(clear, &QAction::triggered, ui.ESearch, &QLineEdit::clear);
    ui.ESearch->addAction(clear);
    // Enter goes from the search to the first entry it found.
    connect(ui.ESearch, &QLineEdit::returnPressed, this, [this] {
        if (m_filter->rowCount() == 0)
            return;
        const int row = m_filter->listRow(0);
        selectRow(row);
        showEntry(row);
    });

    // Ctrl+B and Ctrl+C anywhere on the entries tab (an edit field with text selected copies
    // that text instead, as edit fields do); the tab is there only while logged in.
    MCopyLogin->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    MCopyPassword->setShortcut(QKeySequence::Copy);
    for (QAction* copy : {MCopyLogin, MCopyPassword}) {
        copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        ui.TabSheet1->addAction(copy);
    }
    connect(MCopyLogin, &QAction::triggered, this, [this] { copySelectedCell(CredentialEntry::Login); });
    connect(MCopyPassword, &QAction::triggered, this, [this] { copySelectedCell(CredentialEntry::Password); });
}

void MainWindow::focusSearch()
{
    QTabWidget* tabs = ui.PageControl;
    if (!isLoggedIn() || !tabs->isTabVisible(tabs->indexOf(ui.TabSheet1)))
        return;
    tabs->setCurrentWidget(ui.TabSheet1);
    ui.ESearch->setFocus(Qt::ShortcutFocusReason);
    ui.ESearch->selectAll();
}

int MainWindow::shownRowClearingSearch(int row)
{
    if (row < 0 || row >= m_list.count())
        return -1;
    int shown = m_filter->shownRow(row);
    if (shown < 0 && !ui.ESearch->text().isEmpty()) {
        // An entry chosen elsewhere (a fill found it) is shown, whatever was searched for.
        ui.ESearch->clear();
        shown = m_filter->shownRow(row);
    }
    return shown;
}

void MainWindow::copySelectedCell(CredentialEntry::Cell cell)
{
    const int row = m_list.currentRow();
    if (!isLoggedIn() || row < 0 || row >= m_list.count())
        return;
    const QString value = valueOfCell(m_list.cell(row, cell));
    if (!value.isEmpty())
        m_clipboard->copy(value);
}
