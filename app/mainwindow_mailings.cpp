// Main-window entries that compose a mailing in the wizard and then store it: from the navigation
// bar, from the client selection and from a group of the client tree.
#include "app/mainwindow.h"

#include "contacts/clientstab.h"
#include "core/dbcall.h"
#include "mailings/mailingrun.h"
#include "mailings/mailingstab.h"
#include "mailings/mod_createlist.h"

#include <QMessageBox>
#include <QRadioButton>

namespace tlvx {

TFrmListCreate *MainWindow::listCreate()
{
    if (!FrmListCreate) {
        FrmListCreate = new TFrmListCreate(this);
        // TODO(lead): with the client selection dialog merged, give the wizard its picker here:
        // FrmListCreate->pickClients = run EnsureRootGroup, prepare TFrmSelClients as a picker
        // (groups loaded and unticked, CallerMode 1, WhatDo1 on item 0 and disabled, grid empty),
        // show it and copy its selection list into clientIds; true when it holds any. Until then the
        // database source opens only from the group tree (CreateMailingForClients).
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
    try {
        read = RunDbCall(clientsTab, [&] { return LoadGroupRecipients(MainSettings, groupId, true, members); });
    } catch (const DbCallAborted &e) {
        QMessageBox::critical(clientsTab, QStringLiteral("Ошибка"), e.text());
        return;
    }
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
