// Main-window entries that compose a mailing in the wizard and then store it.
#include "core/mainwindow.h"
#include "mailings/mailingrun.h"
#include "mailings/mailingstab.h"
#include "mailings/mod_createlist.h"

#include <QRadioButton>

namespace tlvx {

TFrmListCreate *TFrmSMSClient1::listCreate()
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
void storeConfirmed(TFrmSMSClient1 *main, TFrmListCreate *wizard)
{
    if (!wizard->TargetList.isEmpty() && wizard->flgConfirmed) {
        RunStoreNewMailing(main, wizard->params(), wizard->TargetList);
        wizard->TargetList.clear();
        if (main->IBDBFBsms.isOpen())
            main->mailingsTab->DBGridRasList->reopenList();
    }
    wizard->SelectionList.clear();
    wizard->TargetList.clear();
}
} // namespace

void TFrmSMSClient1::XPBarRasPanelItems3Click()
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

void TFrmSMSClient1::CreateMailingForClients(const QStringList &clientIds)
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
