// Main-window entries that compose a mailing in the wizard and then store it: from the navigation
// bar, from the client selection and from a group of the client tree; the wizard's client picker.
#include "app/mainwindow.h"

#include "contacts/clientops.h"
#include "contacts/clientstab.h"
#include "contacts/groupops.h"
#include "contacts/mod_selclients.h"
#include "core/checklistcombo.h"
#include "core/dbcall.h"
#include "core/sharedlists.h"
#include "mailings/mailingrun.h"
#include "mailings/mailingstab.h"
#include "mailings/mod_createlist.h"

#include <QMessageBox>
#include <QRadioButton>

namespace tlvx {

namespace {
// The client selection dialog as the wizard's picker. The first pick of a wizard run prepares it
// (root group ensured, groups loaded, criteria cleared, grid emptied); a later pick of the same run
// shows what was found and ticked before. False when no client was chosen.
bool pickClientsForWizard(MainWindow *main, QWidget *over, QStringList &clientIds, bool &prepared)
{
    TFrmSelClients *dlg = main->selClients();
    if (!prepared) {
        dlg->ClientGroupRel->setItems({});
        if (!main->EnsureRootGroup())
            return false;
        QStringList groups;
        QStringList events;
        // Events are read once; after that the event criterion keeps what the user set there.
        const bool readEvents = dlg->ClientEventPlan->itemCount() == 0;
        try {
            RunDbCall(over, [&, settings = MainSettings] {
                LoadGroupList(settings, groups);
                if (readEvents)
                    LoadActiveEvents(settings, events);
            });
        } catch (const DbCallAborted &e) {
            if (e.reason() != DbCallAborted::Reason::Cancelled)
                ShowDbFailure(over, QStringLiteral("Не удалось прочитать список групп."), e);
            return false;
        } catch (const std::exception &e) {
            ShowDbFailure(over, QStringLiteral("Не удалось прочитать список групп."), e);
            return false;
        }
        dlg->prepareAsPicker(groups, readEvents ? &events : nullptr);
        prepared = true;
    }
    SharedListOwner selection(SharedList::Selection);
    SharedListOwner target(SharedList::Target);
    if (dlg->exec() != QDialog::Accepted)
        return false;
    clientIds = selection.list();
    return !clientIds.isEmpty();
}
} // namespace

TFrmListCreate *MainWindow::listCreate()
{
    if (!FrmListCreate) {
        FrmListCreate = new TFrmListCreate(this);
        FrmListCreate->pickClients = [this](QStringList &clientIds, bool &prepared) {
            return pickClientsForWizard(this, FrmListCreate, clientIds, prepared);
        };
    }
    return FrmListCreate;
}

namespace {
// After the wizard: a confirmed mailing with lines is stored, and the mailing list shows it.
void storeConfirmed(MainWindow *main, TFrmListCreate *wizard)
{
    if (!wizard->TargetList.isEmpty() && wizard->flgConfirmed) {
        RunStoreNewMailing(main->procList(), wizard->params(), wizard->TargetList);
        wizard->TargetList.clear();
        if (main->IBDBFBsms.isOpen())
            main->mailingsTab->DBGridRasList->reopenList();
    }
    wizard->SelectionList.clear();
    wizard->TargetList.clear();
}
} // namespace

void MainWindow::XPBarRasPanelItems3Click()
{
    TFrmListCreate *wizard = listCreate();
    wizard->TargetList.clear();
    wizard->SelectionList.clear();
    wizard->RBflgTxtNom2file->setChecked(true);
    wizard->flgConfirmed = false;
    wizard->WizardMode = 1;
    wizard->exec();
    storeConfirmed(this, wizard);
    XPBarRasPanelItems0Click();
}

void MainWindow::CreateMailingForClients(const QStringList &clientIds)
{
    if (clientIds.isEmpty())
        return;
    TFrmListCreate *wizard = listCreate();
    wizard->TargetList.clear();
    wizard->SelectionList = clientIds;
    wizard->RBflgAlltxtNom2DB->setChecked(true);
    wizard->flgConfirmed = false;
    wizard->WizardMode = 2;
    wizard->exec();
    const bool stored = wizard->flgConfirmed && !wizard->TargetList.isEmpty();
    storeConfirmed(this, wizard);
    if (stored)
        XPBarRasPanelItems0Click();
}

} // namespace tlvx

namespace tlvx {

void MainWindow::CreateMailingForGroup(const QString &groupId)
{
    QStringList members;
    bool read = false;
    bool cancelled = false;
    try {
        read = RunDbCall(clientsTab, [&] {
            const bool ok = LoadGroupRecipients(MainSettings, groupId, true, members);
            // "Отмена" makes the read fail: the user's own choice, not a database problem.
            const fb::CallCancel *c = CurrentDbCallCancel();
            cancelled = c && c->requested();
            return ok;
        });
    } catch (const DbCallAborted &e) {
        if (e.reason() != DbCallAborted::Reason::Cancelled)
            QMessageBox::critical(clientsTab, QStringLiteral("Ошибка"), e.text());
        return;
    }
    if (cancelled)
        return;
    // A group that could not be read is not called empty.
    if (!read) {
        QMessageBox::critical(clientsTab, QStringLiteral("Ошибка"), mailing_text::readFailed);
        return;
    }
    if (members.isEmpty()) {
        QMessageBox::critical(clientsTab, QStringLiteral("Ошибка"), mailing_text::groupEmpty);
        return;
    }
    CreateMailingForClients(members);
}

} // namespace tlvx
