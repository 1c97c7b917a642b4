#include "app/mainwindow.h"

#include "admin/admintab.h"
#include "contacts/clientstab.h"
#include "events/eventstab.h"
#include "mailings/mailingstab.h"
#include "core/keyboard.h"
#include "messages/messagetabs.h"

#include <QPushButton>

namespace tlvx {

MainWindow::MainWindow(const QString &folder, QWidget *parent)
    : TFrmSMSClient1(folder, parent)
{
    outgoingTab = new OutgoingTab(this, IBDSetSmsOut);
    setTabContent(TSsmsOut, outgoingTab);
    sentTab = new SentTab(this, IBDSetSmsSend);
    setTabContent(TSsmsSend, sentTab);
    receivedTab = new ReceivedTab(this, IBDSetSmsIn);
    setTabContent(TSsmsIn, receivedTab);
    mailingsTab = new MailingsTab(this, IBDSetRasList);
    setTabContent(TSRasList, mailingsTab);
    clientsTab = new ClientsTab(this, IBDSetClients, IBDSetGrClients);
    setTabContent(TSClients, clientsTab);
    eventsTab = new EventsTab(this, IBDSetEventPlan);
    setTabContent(TSEventPlan, eventsTab);
    // The administrator tab: its panels open after an administrator login.
    adminTab = new AdminTab(this);
    setTabContent(TSsetAdmDB, adminTab);
    buildStatsTab();

    // Flows between subsystems: each screen asks, the root decides who answers.
    connect(clientsTab, &ClientsTab::mailingForGroupRequested, this,
            [this](const QString &groupId) { Guarded(this, [this, groupId] { CreateMailingForGroup(groupId); })(); });
    connect(mailingsTab, &MailingsTab::mailingsChanged, this,
            Guarded(this, [this] { outgoingTab->DBGridOUT->reopenList(); }));

    frameComplete();
    // The buttons of the settings and administrator tabs get letters the navigation bar leaves.
    AssignMnemonics(this);
}

MainWindow::~MainWindow()
{
    // Here, while the tabs still exist: the frame's own destructor no longer reaches closing().
    FormClose();
}

void MainWindow::prepareStart()
{
    adminTab->DopPanAdm->setVisible(false);
    adminTab->DopPanAdm->setEnabled(false);
    adminTab->BtnAdmDisConnect->setEnabled(false);
}

void MainWindow::listsOpened() { clientsTab->DBTreeGroup->expandAll(); }

void MainWindow::closing() { adminTab->stopService(); }

} // namespace tlvx
