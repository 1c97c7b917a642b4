#pragma once
// app/ is the composition root: it owns main(), the assembled main window and the wiring between
// subsystems. It is the one place that includes every subsystem; reading it tells how the program
// hangs together. Nothing below it includes it.
//
// The main window as the program runs it: core's frame with every subsystem's tab on its page,
// the handlers of the navigation items that start a subsystem's work, the flows between
// subsystems (a group's clients into the mailing wizard, a changed mailing refreshing the message
// lists) and the batch window's table from operation code to job.
#include "core/mainwindow.h"

namespace tlvx {

class OutgoingTab;
class SentTab;
class ReceivedTab;
class MailingsTab;
class ClientsTab;
class EventsTab;
class AdminTab;
class StatsTab;
class TFrmListCreate;
class TFrmImportClients;
class TFrmExpSms;
class TFrmSelClients;

class MainWindow : public TFrmSMSClient1 {
    Q_OBJECT
public:
    // folder: the program folder; the settings file is found from it by ClientSettingsFile.
    explicit MainWindow(const QString &folder = ProgramFolder(), QWidget *parent = nullptr);
    ~MainWindow() override;

    void XPBarSMSpanelItems3Click(QObject *caller = nullptr) override;
    void XPBarSMSpanelItems4Click() override;
    void XPBarRasPanelItems3Click() override;
    void XPBarClientsPanelItems1Click() override;
    void XPBarClientsPanelItems2Click() override;
    void XPBarClientsPanelItems4Click() override;

    // The wizard opened on its text page for these client IDs, then the mailing stored.
    void CreateMailingForClients(const QStringList &clientIds);
    // "Создать рассылку группе": the group's members accepting mass mailings, into the wizard.
    void CreateMailingForGroup(const QString &groupId);
    // The client import of this file (what "Импорт клиентов" does after its file dialog).
    void ImportClientsFromFile(const QString &path);
    // The mailing edit dialog for one mailing (from the statistics tab).
    void OpenMailingById(qint64 mailingId);
    // Creates the root group "Все" when the group list is empty; false (after an error box) when it fails.
    bool EnsureRootGroup();

    OutgoingTab *outgoingTab;
    SentTab *sentTab;
    ReceivedTab *receivedTab;
    MailingsTab *mailingsTab;
    ClientsTab *clientsTab;
    EventsTab *eventsTab;
    AdminTab *adminTab;
    StatsTab *statsTab = nullptr;

    // The mailing wizard, made on first use and reused.
    TFrmListCreate *FrmListCreate = nullptr;
    TFrmListCreate *listCreate();
    // The import dialog and the client selection, made on first use and reused, so the selection
    // keeps its criteria.
    TFrmImportClients *FrmImportClients = nullptr;
    TFrmSelClients *FrmSelClients = nullptr;
    TFrmImportClients *importClients();
    TFrmSelClients *selClients();
    // The export dialog of the sent and received tabs.
    TFrmExpSms *expSms();

protected:
    void prepareStart() override;
    void buildStatsTab();
    void listsOpened() override;
    void closing() override;
    void registerBatchJobs(BatchJobTable &jobs) override;
};

} // namespace tlvx
