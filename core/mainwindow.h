#pragma once
// The main window: navigation bar, the page control with eight tabs, the lists kept open on the
// main connection, settings-only mode when there is no connection.
#include "core/connection.h"
#include "core/dbcall.h"
#include "core/listgrid.h"
#include "core/listmodel.h"
#include "core/navbar.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

namespace tlvx {

class OutgoingTab;
class SentTab;
class ReceivedTab;
class MailingsTab;
class ClientsTab;
class EventsTab;
class AdminTab;
class StatsTab;
class TFrmSMS1Create;
class TFrmGroupOper;
class TFrmClientOper;
class TFrmListCreate;
class TFrmImportClients;
class TFrmExpSms;
class TFrmProcList;
class TFrmSelClients;
class TFrmSelSMSout;

class TFrmSMSClient1 : public QMainWindow {
    Q_OBJECT
public:
    // folder: the program folder; the settings file is found from it by ClientSettingsFile.
    explicit TFrmSMSClient1(const QString &folder = ProgramFolder(), QWidget *parent = nullptr);
    // Another settings file (--config); before FormCreate.
    void setSettingsFile(const QString &path) { m_settingsFile = path; }
    QString settingsFile() const { return m_settingsFile; }
    ~TFrmSMSClient1() override;

    // The start routine: settings, main connection, lists. Shows its failure box unless quiet.
    void FormCreate();
    void setQuietStart(bool quiet) { m_quiet = quiet; }

    bool CheckMainConnection();
    // Tabs of the set become enabled and visible, all others disabled and hidden; then active.
    void ShowTabs(const QList<QWidget *> &set, QWidget *active);
    QString programFolder() const { return m_folder; }

    // Navigation handlers.
    void XPBarSMSpanelItems0Click();
    void XPBarSMSpanelItems1Click();
    void XPBarSMSpanelItems2Click();
    // "Создать СМС": the single message editor for a new message. A menu item as caller
    // (AnswerSMS, RepeatSMS, SendSMSClient) copies its list's current row (messages/messagehandlers.cpp).
    void XPBarSMSpanelItems3Click(QObject *caller = nullptr);
    // "Статистика": the statistics tab alone, its figures read afresh (messages/mainwindow_stats.cpp).
    void XPBarSMSpanelItems4Click();
    // The mailing edit dialog for one mailing, from the statistics tab (mailings/).
    void OpenMailingById(qint64 mailingId);
    void XPBarRasPanelItems0Click();
    // "Создать рассылку": the mailing wizard for any source, then the mailing stored (mailings/).
    void XPBarRasPanelItems3Click();
    // The wizard opened on its text page for these client IDs, then the mailing stored.
    void CreateMailingForClients(const QStringList &clientIds);
    void XPBarClientsPanelItems0Click();
    void XPBarClientsPanelItems3Click();
    // "Новый клиент": the client tab, then the client editor for a new client (contacts/).
    void XPBarClientsPanelItems1Click();
    // "Импорт клиентов": asks for a text file, then ImportClientsFromFile (contacts/mainwindow_import.cpp).
    void XPBarClientsPanelItems2Click();
    void ImportClientsFromFile(const QString &path);
    // Creates the root group "Все" when the group list is empty; false (after an error box) when it fails.
    bool EnsureRootGroup();
    void XPBarServicePanelItems0Click();
    void XPBarServicePanelItems1Click();
    void XPBarExitClick();

    // Settings tab handlers.
    void TSsetDBShow();
    void MainSetDBFBlocalClick();
    void MainSetDBFBnetClick();
    void BtnMainSetDBFBfileClick();
    void BtnSaveSetClick();
    void BtnDBFBtestConClick();

    // The main connection and its lists.
    DbConnection IBDBFBsms;
    ListModel *IBDSetSmsOut;
    ListModel *IBDSetSmsIn;
    ListModel *IBDSetSmsSend;
    ListModel *IBDSetRasList;
    ListModel *IBDSetClients;
    ListModel *IBDSetGrClients;
    ListModel *IBDSetEventPlan;

    QLabel *Label1;
    NavBar *XPBar;
    NavGroup *XPBarSMSpanel;
    NavGroup *XPBarRasPanel;
    NavGroup *XPBarClientsPanel;
    NavGroup *XPBarServicePanel;
    NavGroup *XPBarExit;

    QTabWidget *PCMain;
    QWidget *TSsmsOut;
    QWidget *TSsmsSend;
    QWidget *TSsmsIn;
    QWidget *TSsetDB;
    QWidget *TSRasList;
    QWidget *TSClients;
    QWidget *TSsetAdmDB;
    QWidget *TSEventPlan;
    QWidget *TSStats;

    OutgoingTab *outgoingTab;
    SentTab *sentTab;
    ReceivedTab *receivedTab;
    MailingsTab *mailingsTab;
    ClientsTab *clientsTab;
    EventsTab *eventsTab;
    AdminTab *adminTab;
    StatsTab *statsTab = nullptr;

    // The single message editor, made on first use and reused.
    TFrmSMS1Create *FrmSMS1Create = nullptr;
    // The group and client editors, made on first use and reused (contacts/).
    TFrmGroupOper *FrmGroupOper = nullptr;
    TFrmClientOper *FrmClientOper = nullptr;
    TFrmGroupOper *groupOper();
    TFrmClientOper *clientOper();
    // The mailing wizard, made on first use and reused (mailings/).
    TFrmListCreate *FrmListCreate = nullptr;
    TFrmListCreate *listCreate();
    // The import and export dialogs, made on first use and reused.
    TFrmImportClients *FrmImportClients = nullptr;
    TFrmExpSms *FrmExpSms = nullptr;
    TFrmImportClients *importClients();
    TFrmExpSms *expSms();
    // The batch window with every job registered, and the two selection dialogs; made on first
    // use and reused, so the dialogs keep their criteria.
    TFrmProcList *FrmProcList = nullptr;
    TFrmSelClients *FrmSelClients = nullptr;
    TFrmSelSMSout *FrmSelSMSout = nullptr;
    TFrmProcList *procList();
    TFrmSelClients *selClients();
    TFrmSelSMSout *selSmsOut();
    // "Групповые операции" of the clients: the client selection and its group operations.
    void XPBarClientsPanelItems4Click();

    QRadioButton *MainSetDBFBlocal;
    QRadioButton *MainSetDBFBnet;
    QLineEdit *MainSetDBFBserver;
    QLineEdit *MainSetDBFBfile;
    QPushButton *BtnMainSetDBFBfile;
    QLineEdit *MainSetDBFBusername;
    QLineEdit *MainSetDBFBpwd;
    QComboBox *MainSetDBFBrole;
    QPushButton *BtnDBFBtestCon;
    QPushButton *BtnSaveSet;
    QLabel *LblSettingsFile; // which settings file is in use

    // Administrator tab pieces opened by an administrator login.
    QWidget *DopPanAdm;
    QPushButton *BtnAdmDisConnect;

    // The lists in the order the start routine opens them.
    QList<ListModel *> lists() const;

    // The main connection was found dead: opens it again from the settings (once) and reopens the
    // lists that were open. When that fails the window falls back to its settings tab and
    // ConnectFailed is thrown.
    void ReconnectMain();
    // Runs job(attachment of the main connection) off the GUI thread (RunDbCall); a dead main
    // connection is reopened once and the job run again. Throws what the job throws.
    template <class Job>
    auto RunOnMain(const QString &waitText, Job &&job)
    {
        DbCallOptions options;
        options.waitText = waitText;
        auto once = [&] { return RunDbCall(this, [&] { return job(IBDBFBsms.attachment()); }, options); };
        try {
            return once();
        } catch (const fb::Error &e) {
            if (!e.isConnectionLost())
                throw;
        }
        ReconnectMain();
        return once();
    }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildNavigation();
    void buildSettingsTab();
    void buildStatsTab(); // messages/mainwindow_stats.cpp
    void FormClose();
    // Ends the lists' cursors and closes the main connection (a dead one is given up).
    void closeMainConnection();
    // Guarded navigation: nothing happens without the main connection.
    void showGuarded(const QList<QWidget *> &set, QWidget *active);

    QString m_folder;
    QString m_settingsFile;
    bool m_quiet = false;
    bool m_closed = false;
    bool m_reconnecting = false;
};

// Caption of the window and application: product slogan, site and version.
QString ProductCaption();

} // namespace tlvx
