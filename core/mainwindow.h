#pragma once
// The main window's frame: navigation bar, the page control with eight tabs, the lists kept open on
// the main connection, the settings tab, settings-only mode when there is no connection. The tabs'
// content, the handlers of the items that start a subsystem's work and the batch window's jobs
// come from above (app/ derives the assembled window from this class).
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

class BatchJobTable;
class TFrmProcList;

class TFrmSMSClient1 : public QMainWindow {
    Q_OBJECT
public:
    // folder: the program folder; the settings file is found from it by ClientSettingsFile.
    explicit TFrmSMSClient1(const QString &folder = ProgramFolder(), QWidget *parent = nullptr);
    // Another settings file (--config); before FormCreate.
    void setSettingsFile(const QString &path) { m_settingsFile = path; }
    QString settingsFile() const { return m_settingsFile; }
    ~TFrmSMSClient1() override;

    // Puts a tab's content on its page of the page control.
    void setTabContent(QWidget *page, QWidget *content);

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
    // The items below start work of a subsystem; their handlers come from above and do nothing here.
    // "Создать СМС": the single message editor for a new message. A menu item as caller
    // (AnswerSMS, RepeatSMS, SendSMSClient) copies its list's current row.
    virtual void XPBarSMSpanelItems3Click(QObject *caller = nullptr) { Q_UNUSED(caller); }
    // "Статистика": the statistics tab alone, its figures read afresh.
    virtual void XPBarSMSpanelItems4Click() {}
    void XPBarRasPanelItems0Click();
    // "Создать рассылку": the mailing wizard for any source, then the mailing stored.
    virtual void XPBarRasPanelItems3Click() {}
    void XPBarClientsPanelItems0Click();
    void XPBarClientsPanelItems3Click();
    // "Новый клиент": the client tab, then the client editor for a new client.
    virtual void XPBarClientsPanelItems1Click() {}
    // "Импорт клиентов": asks for a text file, then the client import.
    virtual void XPBarClientsPanelItems2Click() {}
    // "Групповые операции" of the clients: the client selection and its group operations.
    virtual void XPBarClientsPanelItems4Click() {}
    void XPBarServicePanelItems0Click();
    void XPBarServicePanelItems1Click();
    void XPBarExitClick();
    // SIGINT or SIGTERM: ends the program as "Выход" answered "Да" would, without the question;
    // the running job was cancelled already (CancelRunningDbCalls), so it ends rolled back.
    void EndOnSignal();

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

    // The batch window, made on first use and reused; its jobs are registered from above
    // (registerBatchJobs) when it is made.
    TFrmProcList *FrmProcList = nullptr;
    TFrmProcList *procList();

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
    QLabel *LblSetupHint;    // what to fill in while the settings lack a value
    QLabel *LblSaveState;    // what "Сохранить" did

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
    // Called by the derived window once its tabs are in place: size limits and the kept state.
    void frameComplete();
    // Hooks for the window above: before the connection is opened at start, after the lists
    // were opened and the message tabs shown, and as the window closes (before the connection).
    virtual void prepareStart() {}
    virtual void listsOpened() {}
    virtual void closing() {}
    // Fills the batch window's table from operation code to job.
    virtual void registerBatchJobs(BatchJobTable &jobs) { Q_UNUSED(jobs); }
    // Saves the window's state, runs closing() and closes the main connection; once.
    void FormClose();
    // A database job runs or a dialog is open: closing the window then asks first.
    bool workInProgress() const;

private:
    void buildNavigation();
    void buildSettingsTab();
    // The settings as "Сохранить" stores them from the tab: MainSettings with the fields on screen.
    main_settings_rec_type settingsOnScreen() const;
    void showSetupHint(const QString &missing);
    // Ends the lists' cursors and closes the main connection (a dead one is given up).
    void closeMainConnection();
    // Guarded navigation: nothing happens without the main connection.
    void showGuarded(const QList<QWidget *> &set, QWidget *active);
    void collapseServiceGroup();
    // After "Да" to leaving with work open: waits for the running job, closes the open dialogs
    // unsaved, then closes the window.
    void finishOpenWork();

    QString m_folder;
    QString m_settingsFile;
    bool m_quiet = false;
    bool m_closed = false;
    bool m_reconnecting = false;
    bool m_exitAsked = false;
    bool m_exitPending = false;
};

namespace exit_text {
inline const QString workOpen = QStringLiteral(
    "Открыто окно или выполняется операция с БД.\r\nВыйти из программы? Несохраненные данные в открытых окнах "
    "будут потеряны, начатая операция будет доведена до конца.");
} // namespace exit_text

// The handler of SIGINT and SIGTERM for the window program (StartStopSignals): the running
// database job is cancelled and the window ends as with "Выход"; a second signal ends the
// program at once. Safe to install before the window exists.
void WindowStopSignal(int signal);

// Caption of the main window: product slogan, site and version (not the application name).
QString ProductCaption();

} // namespace tlvx
