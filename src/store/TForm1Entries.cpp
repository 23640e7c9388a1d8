// The editor fields of the first tab and the list view's selection.
#include "shell/TForm1.h"
#include "store/CredentialList.h"

void TForm1::ShowEntry(int row)
{
    if (row < 0 || row >= m_list.count())
        return;
    ui.EName->setText(m_list.cell(row, CredentialEntry::Name));
    ui.EWWW->setText(m_list.cell(row, CredentialEntry::WWW));
    ui.ELogin->setText(FieldValue(m_list.cell(row, CredentialEntry::Login)));
    ui.EPass->setText(FieldValue(m_list.cell(row, CredentialEntry::Password)));
    ui.E1->setText(FieldValue(m_list.cell(row, CredentialEntry::P1)));
    ui.E2->setText(FieldValue(m_list.cell(row, CredentialEntry::P2)));
}

void TForm1::Select(int row)
{
    m_list.setCurrentRow(row);
    QTableView* view = ui.ListPass;
    if (row >= 0 && row < m_list.count())
        view->selectRow(row);
    // Without a place to put the focus (a hidden tab, a hidden window) this is left alone.
    if (view->isVisible() && view->isEnabled())
        view->setFocus(Qt::OtherFocusReason);
}
