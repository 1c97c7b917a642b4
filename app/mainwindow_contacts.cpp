// Main-window handlers of the clients that live outside the client tab: "Новый клиент" and
// "Групповые операции", whose chosen clients may go on into the mailing wizard.
#include "app/mainwindow.h"

#include "contacts/clientops.h"
#include "contacts/clientstab.h"
#include "contacts/groupops.h"
#include "contacts/mod_selclients.h"
#include "core/checklistcombo.h"
#include "core/dbcall.h"
#include "core/sharedlists.h"

#include <QComboBox>
#include <QMessageBox>

namespace tlvx {

void MainWindow::XPBarClientsPanelItems1Click()
{
    if (PCMain->currentWidget() != TSClients) {
        XPBarClientsPanelItems0Click();
        // Without the main connection the window fell back to its settings.
        if (PCMain->currentWidget() != TSClients)
            return;
    }
    clientsTab->AddClientClick();
}

bool MainWindow::EnsureRootGroup() { return clientsTab->EnsureRootGroup(); }

TFrmSelClients *MainWindow::selClients()
{
    if (!FrmSelClients)
        FrmSelClients = new TFrmSelClients(procList(), this);
    return FrmSelClients;
}

void MainWindow::XPBarClientsPanelItems4Click()
{
    TFrmSelClients *dlg = selClients();
    dlg->ClientGroupRel->setItems({});
    if (!clientsTab->EnsureRootGroup())
        return;
    QStringList groups;
    QStringList events;
    try {
        RunDbCall(this, [&, settings = MainSettings] {
            LoadActiveEvents(settings, events);
            LoadGroupList(settings, groups);
        });
    } catch (const DbCallAborted &e) {
        QMessageBox::warning(this, QStringLiteral("Внимание"), e.text());
        return;
    }
    dlg->resetForOpening(groups, events);
    dlg->setMailingActionEnabled(true);
    QStringList chosen;
    bool makeMailing = false;
    {
        SharedListOwner selection(SharedList::Selection);
        SharedListOwner target(SharedList::Target);
        makeMailing = dlg->exec() == QDialog::Accepted;
        if (makeMailing)
            chosen = selection.list();
    }
    // "Создать СМС-рассылку": the chosen clients go to the mailing wizard, on its text page.
    if (makeMailing && !chosen.isEmpty())
        CreateMailingForClients(chosen);
}

} // namespace tlvx
