/*
 * The main window: a navigation bar of groups on the left and a tab widget on the right, seven
 * list models that share the main connection's attachment, and a settings tab for the connection.
 * FormCreate reads the settings, connects and opens every list; when a setting is missing, the
 * connection fails or the role lacks rights, CheckMainConnection leaves only the settings tab
 * usable. Database work runs through RunDbCall or RunDbCallVoid with a wait text, and a list that
 * finds the connection dead calls ReconnectMain, which reconnects and reopens the lists that were
 * open. Closing goes through closeEvent, which asks first while work is open; a stop signal
 * reaches the same path through EndOnSignal. FormClose, guarded so it runs once, saves the window
 * state and hands the lists' cursors over before the connection is closed.
 */
#include "core/mainwindow.h"

#include "core/boxes.h"
#include "core/connectdetail.h"
#include "core/keyboard.h"
#include "core/mod_proclist.h"
#include "core/stopsignals.h"
#include "core/userfiles.h"
#include "core/windowstate.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <unistd.h>

namespace tlvx {

// The window title; FormCreate sets it after the settings and window state are read.
QString ProductCaption()
{
    return QStringLiteral("Talvex — SMS-рассылки из вашего офиса, talvex.ru (v 1.4.7.4)");
}

namespace {
// Texts of the role combo box; settingsOnScreen maps them to stored role names, and TSsetDBShow
// maps them back, with an unknown stored role shown as the user role.
const QString roleUser = QStringLiteral("Пользователь");
const QString roleOper = QStringLiteral("Оператор");
const QString roleAdmin = QStringLiteral("Администратор");
} // namespace

namespace {
// The window a stop signal ends (the program has one main window at a time).
QPointer<TFrmSMSClient1> signalWindow;
} // namespace

// The settings file path is derived from the folder here, and FormCreate reads it; nothing touches
// the database until FormCreate runs.
TFrmSMSClient1::TFrmSMSClient1(const QString &folder, QWidget *parent)
    : QMainWindow(parent), m_folder(folder), m_settingsFile(ClientSettingsFile(QString(), folder))
{
    // signalWindow is a QPointer, so it turns null when this window is destroyed; the queued call
    // in WindowStopSignal checks it before use.
    signalWindow = this;
    setObjectName(QStringLiteral("FrmSMSClient1"));
    resize(1100, 700);

    IBDSetSmsOut = new ListModel(this);
    IBDSetSmsIn = new ListModel(this);
    IBDSetSmsSend = new ListModel(this);
    IBDSetRasList = new ListModel(this);
    IBDSetClients = new ListModel(this);
    IBDSetGrClients = new ListModel(this);
    IBDSetEventPlan = new ListModel(this);
    // Every list gets the same attachment of the main connection, which is still closed here; the
    // lists are opened in FormCreate once ConnectDatabase succeeds.
    for (ListModel *m : lists()) {
        m->setAttachment(&IBDBFBsms.attachment());
        // List reads leave the window alive; a dead main connection is reopened once.
        m->setRunner(
            [this](const std::function<void()> &job, const QString &text) {
                DbCallOptions options;
                options.waitText = text;
                RunDbCallVoid(this, job, options);
            },
            &DbCallRunning);
        // ReconnectMain throws when it cannot connect, which is what ListModel expects of its
        // reconnect function before it retries a job once.
        m->setReconnect([this] { ReconnectMain(); });
        // A failed read during scrolling keeps the rows read so far; the box tells the user to
        // refresh.
        connect(m, &ListModel::fetchFailedWith, this, [this](const QString &cause, const QString &detail) {
            ShowDbFailure(this, QStringLiteral("Не удалось дочитать список: показаны не все строки. Обновите список."),
                          cause, detail);
        });
    }

    auto *central = new QWidget(this);
    auto *outer = new QHBoxLayout(central);
    XPBar = new NavBar(central);
    outer->addWidget(XPBar);

    auto *right = new QVBoxLayout;
    Label1 = new QLabel(QStringLiteral("Клиентская часть для программы Talvex"), central);
    QFont f = Label1->font();
    f.setPointSize(f.pointSize() + 4);
    f.setBold(true);
    Label1->setFont(f);
    right->addWidget(Label1);

    // The pages are created without a parent; addTab reparents them into PCMain.
    PCMain = new QTabWidget(central);
    TSsmsOut = new QWidget;
    TSsmsSend = new QWidget;
    TSsmsIn = new QWidget;
    TSsetDB = new QWidget;
    TSRasList = new QWidget;
    TSClients = new QWidget;
    TSsetAdmDB = new QWidget;
    TSEventPlan = new QWidget;
    TSStats = new QWidget;
    PCMain->addTab(TSsmsOut, QStringLiteral("Исходящие"));
    PCMain->addTab(TSsmsSend, QStringLiteral("Отправленные"));
    PCMain->addTab(TSsmsIn, QStringLiteral("Полученные"));
    PCMain->addTab(TSsetDB, QStringLiteral("Базы данных"));
    PCMain->addTab(TSRasList, QStringLiteral("Список рассылок"));
    PCMain->addTab(TSClients, QStringLiteral("Список клиентов"));
    PCMain->addTab(TSsetAdmDB, QStringLiteral("Администратор"));
    PCMain->addTab(TSEventPlan, QStringLiteral("Планировщик"));
    PCMain->addTab(TSStats, QStringLiteral("Статистика"));
    right->addWidget(PCMain, 1);
    outer->addLayout(right, 1);
    setCentralWidget(central);

    // Both builders need the pages and PCMain created above: buildSettingsTab lays out TSsetDB,
    // and buildNavigation forwards keys to PCMain.
    buildSettingsTab();
    buildNavigation();
    // Each time the settings tab becomes current its fields are refilled from MainSettings, so
    // edits that were not saved are dropped.
    connect(PCMain, &QTabWidget::currentChanged, this, [this](int index) {
        if (PCMain->widget(index) == TSsetDB)
            TSsetDBShow();
    });
}

// After closeEvent has already run FormClose, the m_closed guard makes this call do nothing.
TFrmSMSClient1::~TFrmSMSClient1() { FormClose(); }

// Zero margins let the content fill the whole page.
void TFrmSMSClient1::setTabContent(QWidget *page, QWidget *content)
{
    auto *lay = new QVBoxLayout(page);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(content);
}

void TFrmSMSClient1::frameComplete()
{
    setMinimumSize(kMinimumWindowSize);
}

// Created on first use only; its jobs are registered once, at creation.
TFrmProcList *TFrmSMSClient1::procList()
{
    if (!FrmProcList) {
        FrmProcList = new TFrmProcList(this);
        registerBatchJobs(FrmProcList->jobs());
    }
    return FrmProcList;
}

// FormCreate opens the lists in this order, and its box reports the cause of the first one that
// failed.
QList<ListModel *> TFrmSMSClient1::lists() const
{
    return {IBDSetSmsOut, IBDSetSmsIn, IBDSetSmsSend, IBDSetRasList, IBDSetClients, IBDSetGrClients, IBDSetEventPlan};
}

// Every handler is wrapped by Guarded with this window; the items of the first three groups are
// disabled by CheckMainConnection while the main connection is closed.
void TFrmSMSClient1::buildNavigation()
{
    XPBarSMSpanel = XPBar->addGroup(QStringLiteral("СМС Сообщения"));
    connect(XPBarSMSpanel->addItem(QStringLiteral("&Исходящие")), &QToolButton::clicked,
            this, Guarded(this, &TFrmSMSClient1::XPBarSMSpanelItems0Click));
    connect(XPBarSMSpanel->addItem(QStringLiteral("&Отправленные")), &QToolButton::clicked,
            this, Guarded(this, &TFrmSMSClient1::XPBarSMSpanelItems1Click));
    connect(XPBarSMSpanel->addItem(QStringLiteral("&Полученные")), &QToolButton::clicked,
            this, Guarded(this, &TFrmSMSClient1::XPBarSMSpanelItems2Click));
    // The lambda captures the button so the handler receives the one that was clicked.
    QToolButton *createSms = XPBarSMSpanel->addItem(QStringLiteral("&Создать СМС"));
    connect(createSms, &QToolButton::clicked, this,
            Guarded(this, [this, createSms] { XPBarSMSpanelItems3Click(createSms); }));
    connect(XPBarSMSpanel->addItem(QStringLiteral("С&татистика"), QStringLiteral("Отправлено, доставлено и стоимость за период")),
            &QToolButton::clicked, this, Guarded(this, &TFrmSMSClient1::XPBarSMSpanelItems4Click));

    XPBarRasPanel = XPBar->addGroup(QStringLiteral("Рассылки"));
    connect(XPBarRasPanel->addItem(QStringLiteral("Список &рассылок")), &QToolButton::clicked,
            this, Guarded(this, &TFrmSMSClient1::XPBarRasPanelItems0Click));
    connect(XPBarRasPanel->addItem(QStringLiteral("Создать р&ассылку")), &QToolButton::clicked,
            this, Guarded(this, &TFrmSMSClient1::XPBarRasPanelItems3Click));

    XPBarClientsPanel = XPBar->addGroup(QStringLiteral("Клиенты"));
    connect(XPBarClientsPanel->addItem(QStringLiteral("Список &клиентов")), &QToolButton::clicked,
            this, Guarded(this, &TFrmSMSClient1::XPBarClientsPanelItems0Click));
    connect(XPBarClientsPanel->addItem(QStringLiteral("&Новый клиент")), &QToolButton::clicked,
            this, Guarded(this, &TFrmSMSClient1::XPBarClientsPanelItems1Click));
    connect(XPBarClientsPanel->addItem(QStringLiteral("И&мпорт клиентов"), QStringLiteral("Загрузка списка клиентов из текстового файла")),
            &QToolButton::clicked, this, Guarded(this, &TFrmSMSClient1::XPBarClientsPanelItems2Click));
    connect(XPBarClientsPanel->addItem(QStringLiteral("П&ланировщик")), &QToolButton::clicked,
            this, Guarded(this, &TFrmSMSClient1::XPBarClientsPanelItems3Click));
    connect(XPBarClientsPanel->addItem(QStringLiteral("&Групповые операции")), &QToolButton::clicked,
            this, Guarded(this, &TFrmSMSClient1::XPBarClientsPanelItems4Click));

    // The service group is folded right after its items are added; its items and the exit group
    // stay usable without a connection.
    XPBarServicePanel = XPBar->addGroup(QStringLiteral("Слу&жебное"), true);
    connect(XPBarServicePanel->addItem(QStringLiteral("Настройки &базы данных")), &QToolButton::clicked,
            this, Guarded(this, &TFrmSMSClient1::XPBarServicePanelItems0Click));
    QToolButton *adm = XPBarServicePanel->addItem(QStringLiteral("А&дминистрирование"));
    connect(adm, &QToolButton::clicked, this, Guarded(this, &TFrmSMSClient1::XPBarServicePanelItems1Click));
    XPBarServicePanel->setCollapsed(true);

    // The exit group has no items: a click on its header closes the window through closeEvent.
    XPBarExit = XPBar->addGroup(QStringLiteral("&Выход"));
    connect(XPBarExit, &NavGroup::headerClicked, this, Guarded(this, &TFrmSMSClient1::XPBarExitClick));
    XPBar->finish();
    ForwardListKeys(XPBar, PCMain);
    ForwardListKeys(PCMain->tabBar(), PCMain);
}

// Lays out the settings page: a hint shown only on first start, the connection fields, the save
// row with its status text, and the settings file's path, all capped at 520 pixels wide.
void TFrmSMSClient1::buildSettingsTab()
{
    auto *page = new QVBoxLayout(TSsetDB);
    auto *GrBoxUseDBFirebird = new QGroupBox(QStringLiteral(" База данных FireBird: "), TSsetDB);
    auto *outer = new QVBoxLayout(GrBoxUseDBFirebird);

    auto *GroupBox3 = new QGroupBox(QStringLiteral(" Параметры соединения: "), GrBoxUseDBFirebird);
    auto *conn = new QGridLayout(GroupBox3);
    MainSetDBFBlocal = new QRadioButton(QStringLiteral("локальная БД"), GroupBox3);
    MainSetDBFBnet = new QRadioButton(QStringLiteral("сетевая БД"), GroupBox3);
    // One of the two is always checked: clicking the checked one changes nothing.
    auto *mode = new QButtonGroup(GroupBox3);
    mode->addButton(MainSetDBFBlocal);
    mode->addButton(MainSetDBFBnet);
    MainSetDBFBserver = new QLineEdit(QStringLiteral("localhost"), GroupBox3);
    MainSetDBFBfile = new QLineEdit(GroupBox3);
    BtnMainSetDBFBfile = new QPushButton(QStringLiteral("..."), GroupBox3);
    BtnMainSetDBFBfile->setFixedWidth(32);
    conn->addWidget(MainSetDBFBlocal, 0, 0);
    conn->addWidget(MainSetDBFBnet, 0, 1);
    conn->addWidget(new QLabel(QStringLiteral("IP-адрес сервера:"), GroupBox3), 1, 0);
    conn->addWidget(MainSetDBFBserver, 1, 1, 1, 2);
    conn->addWidget(new QLabel(QStringLiteral("Файл БД (пример: C\\talvex\\db\\SMSERV.FDB)"), GroupBox3), 2, 0, 1, 3);
    conn->addWidget(MainSetDBFBfile, 3, 0, 1, 2);
    conn->addWidget(BtnMainSetDBFBfile, 3, 2);
    outer->addWidget(GroupBox3);

    auto *form = new QGridLayout;
    MainSetDBFBusername = new QLineEdit(GrBoxUseDBFirebird);
    MainSetDBFBpwd = new QLineEdit(GrBoxUseDBFirebird);
    MainSetDBFBpwd->setEchoMode(QLineEdit::Password);
    MainSetDBFBrole = new QComboBox(GrBoxUseDBFirebird);
    MainSetDBFBrole->addItems({roleUser, roleOper, roleAdmin});
    // Not editable, so currentText is always one of the three role texts that settingsOnScreen
    // compares against.
    MainSetDBFBrole->setEditable(false);
    BtnDBFBtestCon = new QPushButton(QStringLiteral("тест"), GrBoxUseDBFirebird);
    form->addWidget(new QLabel(QStringLiteral("Имя пользователя:"), GrBoxUseDBFirebird), 0, 0);
    form->addWidget(MainSetDBFBusername, 0, 1);
    form->addWidget(new QLabel(QStringLiteral("Пароль:"), GrBoxUseDBFirebird), 1, 0);
    form->addWidget(MainSetDBFBpwd, 1, 1);
    form->addWidget(new QLabel(QStringLiteral("Роль:"), GrBoxUseDBFirebird), 2, 0);
    form->addWidget(MainSetDBFBrole, 2, 1);
    form->addWidget(BtnDBFBtestCon, 2, 2);
    outer->addLayout(form);

    BtnSaveSet = new QPushButton(QStringLiteral("Сохранить"), TSsetDB);
    GrBoxUseDBFirebird->setMaximumWidth(520);
    LblSetupHint = new QLabel(TSsetDB);
    LblSetupHint->setObjectName(QStringLiteral("LblSetupHint"));
    LblSetupHint->setWordWrap(true);
    LblSetupHint->setMaximumWidth(520);
    LblSetupHint->hide();
    page->addWidget(LblSetupHint);
    page->addWidget(GrBoxUseDBFirebird);
    LblSaveState = new QLabel(TSsetDB);
    LblSaveState->setObjectName(QStringLiteral("LblSaveState"));
    LblSaveState->setWordWrap(true);
    auto *saveRow = new QHBoxLayout;
    saveRow->addWidget(BtnSaveSet);
    saveRow->addWidget(LblSaveState, 1);
    auto *saveRowBox = new QWidget(TSsetDB);
    saveRowBox->setMaximumWidth(520);
    saveRow->setContentsMargins(0, 0, 0, 0);
    saveRowBox->setLayout(saveRow);
    page->addWidget(saveRowBox);
    LblSettingsFile = new QLabel(TSsetDB);
    LblSettingsFile->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LblSettingsFile->setWordWrap(true);
    page->addWidget(LblSettingsFile);
    page->addStretch(1);

    connect(MainSetDBFBlocal, &QRadioButton::clicked, this, Guarded(this, &TFrmSMSClient1::MainSetDBFBlocalClick));
    connect(MainSetDBFBnet, &QRadioButton::clicked, this, Guarded(this, &TFrmSMSClient1::MainSetDBFBnetClick));
    connect(BtnMainSetDBFBfile, &QPushButton::clicked, this, Guarded(this, &TFrmSMSClient1::BtnMainSetDBFBfileClick));
    connect(BtnSaveSet, &QPushButton::clicked, this, Guarded(this, &TFrmSMSClient1::BtnSaveSetClick));
    connect(BtnDBFBtestCon, &QPushButton::clicked, this, Guarded(this, &TFrmSMSClient1::BtnDBFBtestConClick));
    // "Сохранено" speaks of the fields as they were saved, not of what is typed since.
    for (QLineEdit *e : {MainSetDBFBserver, MainSetDBFBfile, MainSetDBFBusername, MainSetDBFBpwd})
        connect(e, &QLineEdit::textEdited, LblSaveState, &QLabel::clear);
}

// An empty missing text hides the hint; otherwise the text is inserted into the sentence and the
// hint is shown.
void TFrmSMSClient1::showSetupHint(const QString &missing)
{
    LblSetupHint->setText(QStringLiteral("Соединение с БД еще не настроено: %1 Укажите адрес сервера, файл БД, имя "
                                         "пользователя, пароль и роль, нажмите «Сохранить», проверьте кнопкой «тест» "
                                         "и запустите программу снова: откроются списки.")
                              .arg(missing));
    LblSetupHint->setVisible(!missing.isEmpty());
    // The cursor waits in the field that is missing.
    const QList<std::pair<QString, QLineEdit *>> fields{{connect_text::noFile, MainSetDBFBfile},
                                                        {connect_text::noUser, MainSetDBFBusername},
                                                        {connect_text::noPassword, MainSetDBFBpwd},
                                                        {connect_text::noServer, MainSetDBFBserver}};
    // Focus moves only when missing equals one of these four texts; any other refusal leaves the
    // focus where it was.
    for (const auto &[text, field] : fields)
        if (text == missing)
            field->setFocus();
}

// The order matters: settings are read first, since the window state file and the checks below
// depend on them; every early return leaves only the settings tab through CheckMainConnection.
void TFrmSMSClient1::FormCreate()
{
    // An installed program's defaults point into the user's documents, not into /usr/bin.
    ReadClientSettings(m_settingsFile, DefaultDataFolder(m_folder), MainSettings);
    RestoreWindowState(this, WindowStateFile(m_settingsFile));
    setWindowTitle(ProductCaption());
    prepareStart();

    // Settings that lack a value are the first start, not a failure: the tab says what to fill in.
    if (const QString missing = ConnectSettingsRefusal(MainSettings); !missing.isEmpty()) {
        // CheckMainConnection shows the tab and fills its fields before showSetupHint moves the
        // focus into the empty field.
        CheckMainConnection();
        showSetupHint(missing);
        return;
    }

    QString error;
    QString serverText;
    bool opened = false;
    bool connected = false;
    DbCallOptions connecting;
    connecting.waitText = QStringLiteral("Подключение к БД...");
    // A connection left open is closed first, so ConnectDatabase always starts from a closed
    // connection.
    try {
        connected = RunDbCall(
            this,
            [&] {
                if (IBDBFBsms.isOpen())
                    IBDBFBsms.close();
                return ConnectDatabase(IBDBFBsms, MainSettings, error, opened, &serverText);
            },
            connecting);
    } catch (const std::exception &e) {
        connected = false;
        serverText = FailureText(e);
    }
    // m_quiet suppresses the boxes; the tabs are still reduced to the settings tab.
    if (!connected) {
        // The box stays as it always was; the cause is in its details.
        if (!m_quiet)
            ShowDbFailure(this, QStringLiteral("Подключиться к БД не удалось, проверьте настройки."), QString(),
                          serverText.isEmpty() ? error : serverText);
        CheckMainConnection();
        return;
    }

    XPBarServicePanel->setCollapsed(true);
    // One box for the whole start, not one per list.
    QString cause;
    QString detail;
    bool failed = false;
    bool noRights = false;
    // Every list is tried even after one fails; cause and detail keep the first failure only,
    // while noRights looks at all of them.
    for (ListModel *m : lists()) {
        try {
            m->open();
        } catch (const std::exception &e) {
            if (!failed) {
                cause = FailureCause(e);
                detail = FailureDetail(e);
            }
            failed = true;
            if (auto *f = dynamic_cast<const fb::Error *>(&e); f && f->isNoPermission())
                noRights = true;
        }
    }
    // The connection is closed before CheckMainConnection, which otherwise would find it open and
    // keep the list tabs visible.
    if (noRights) {
        // Without the role's rights nothing but the settings can work.
        closeMainConnection();
        if (!m_quiet)
            ShowDbFailure(this, QStringLiteral("Списки БД не открыты."), failure_text::noPermission, detail);
        CheckMainConnection();
        return;
    }
    // Lists that did fail stay closed while the others are shown.
    if (failed && !m_quiet)
        ShowDbFailure(this, QStringLiteral("Не все списки БД удалось открыть."), cause, detail);
    // Start shows the outgoing, sent and received tabs with the outgoing one current.
    XPBarSMSpanelItems0Click();
    listsOpened();
}

// Cursors are released on this thread first, which empties the lists without a server call; the
// database call then finishes them and closes the connection, abandoning the attachment when close
// throws.
void TFrmSMSClient1::closeMainConnection()
{
    std::vector<std::unique_ptr<ListModel::Cursor>> cursors;
    for (ListModel *m : lists())
        cursors.push_back(m->releaseCursor());
    DbCallOptions options;
    options.waitText = QStringLiteral("Закрытие соединения с БД...");
    try {
        RunDbCallVoid(
            this,
            [&] {
                for (auto &c : cursors)
                    ListModel::FinishCursor(std::move(c));
                try {
                    IBDBFBsms.close();
                } catch (const fb::Error &) {
                    IBDBFBsms.attachment().abandon();
                }
            },
            options);
    } catch (const std::exception &) {
        // The server went silent meanwhile: give the attachment up.
        IBDBFBsms.attachment().abandon();
    }
}

// A second call while one is under way throws at once; the Done guard clears m_reconnecting on
// every exit, including a throw.
void TFrmSMSClient1::ReconnectMain()
{
    if (m_reconnecting)
        throw ConnectFailed(connect_text::notEstablished);
    m_reconnecting = true;
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{m_reconnecting};

    // Which lists were open is read before releaseCursor, since releasing makes isOpen false for
    // every list.
    QList<ListModel *> wereOpen;
    for (ListModel *m : lists())
        if (m->isOpen())
            wereOpen << m;
    std::vector<std::unique_ptr<ListModel::Cursor>> cursors;
    for (ListModel *m : lists())
        cursors.push_back(m->releaseCursor());
    QString error;
    bool connected = false;
    DbCallOptions options;
    options.waitText = QStringLiteral("Восстановление соединения с БД...");
    try {
        connected = RunDbCall(
            this,
            [&] {
                for (auto &c : cursors)
                    ListModel::FinishCursor(std::move(c));
                // The old attachment is abandoned rather than closed, since the connection is
                // dead, before ConnectDatabase opens a new one.
                IBDBFBsms.attachment().abandon();
                bool opened = false;
                return ConnectDatabase(IBDBFBsms, MainSettings, error, opened);
            },
            options);
    } catch (const std::exception &e) {
        error = FailureText(e);
    }
    // On failure the tabs are reduced to the settings tab and ConnectFailed is thrown, so the
    // list's work fails with the reason; an empty error falls back to the generic text.
    if (!connected) {
        CheckMainConnection();
        throw ConnectFailed(error.isEmpty() ? connect_text::notEstablished : error);
    }
    // Each list that was open is reopened on the new connection; one that fails stays empty and
    // the others still reopen.
    for (ListModel *m : std::as_const(wereOpen)) {
        try {
            m->reopen();
        } catch (const std::exception &) {
            // That list stays empty; its own refresh reports why.
        }
    }
}

// Returns true while the main connection is open; otherwise only the settings tab stays visible
// and enabled, and the three list groups are disabled while service and exit stay usable.
bool TFrmSMSClient1::CheckMainConnection()
{
    if (IBDBFBsms.isOpen())
        return true;
    for (int i = 0; i < PCMain->count(); ++i) {
        QWidget *w = PCMain->widget(i);
        PCMain->setTabVisible(i, w == TSsetDB);
        PCMain->setTabEnabled(i, w == TSsetDB);
    }
    PCMain->setCurrentWidget(TSsetDB);
    TSsetDBShow();
    XPBarSMSpanel->setEnabled(false);
    XPBarRasPanel->setEnabled(false);
    XPBarClientsPanel->setEnabled(false);
    return false;
}

// Tabs outside set are both disabled and hidden; active should be one of set, or the current tab
// may become a hidden one.
void TFrmSMSClient1::ShowTabs(const QList<QWidget *> &set, QWidget *active)
{
    for (int i = 0; i < PCMain->count(); ++i) {
        const bool in = set.contains(PCMain->widget(i));
        PCMain->setTabEnabled(i, in);
        PCMain->setTabVisible(i, in);
    }
    PCMain->setCurrentWidget(active);
}

// Used by the list tabs only: without a connection the click leads to the settings tab instead.
void TFrmSMSClient1::showGuarded(const QList<QWidget *> &set, QWidget *active)
{
    if (!CheckMainConnection())
        return;
    ShowTabs(set, active);
}

void TFrmSMSClient1::XPBarSMSpanelItems0Click() { showGuarded({TSsmsOut, TSsmsSend, TSsmsIn}, TSsmsOut); }
void TFrmSMSClient1::XPBarSMSpanelItems1Click() { showGuarded({TSsmsOut, TSsmsSend, TSsmsIn}, TSsmsSend); }
void TFrmSMSClient1::XPBarSMSpanelItems2Click() { showGuarded({TSsmsOut, TSsmsSend, TSsmsIn}, TSsmsIn); }
void TFrmSMSClient1::XPBarRasPanelItems0Click() { showGuarded({TSRasList}, TSRasList); }
void TFrmSMSClient1::XPBarClientsPanelItems0Click() { showGuarded({TSClients}, TSClients); }

// Shown without the connection check, as are the settings and administration tabs below.
void TFrmSMSClient1::XPBarClientsPanelItems3Click()
{
    ShowTabs({TSEventPlan}, TSEventPlan);
    collapseServiceGroup();
}

void TFrmSMSClient1::XPBarServicePanelItems0Click()
{
    ShowTabs({TSsetDB}, TSsetDB);
    collapseServiceGroup();
}

void TFrmSMSClient1::XPBarServicePanelItems1Click()
{
    ShowTabs({TSsetAdmDB, TSsetDB}, TSsetAdmDB);
    collapseServiceGroup();
}

// Called after a click on a service or planner item.
void TFrmSMSClient1::collapseServiceGroup()
{
    // A key pressed on one of its items leaves the group open: folding it would take the focus
    // from under the user and hand it to "Выход". A mouse click folds it as always.
    const QWidget *f = QApplication::focusWidget();
    if (f && XPBarServicePanel->isAncestorOf(f))
        return;
    XPBarServicePanel->setCollapsed(true);
}

void TFrmSMSClient1::XPBarExitClick() { close(); }

// m_exitPending stops closeEvent from asking again; the work ends from the event loop, not from
// inside the signal's queued call.
void TFrmSMSClient1::EndOnSignal()
{
    // An exit question already open is closed as one of the dialogs.
    m_exitPending = true;
    QTimer::singleShot(0, this, [this] { finishOpenWork(); });
}

// The second signal ends the process at once with 128 plus its number, so SIGINT (2) gives 130;
// the first cancels running database calls and posts EndOnSignal to the application's thread.
void WindowStopSignal(int signal)
{
    static std::atomic<int> seen{0};
    if (++seen > 1)
        ::_exit(128 + signal); // asked twice: no waiting for the job's end
    CancelRunningDbCalls();
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] {
                if (signalWindow)
                    signalWindow->EndOnSignal();
            },
            Qt::QueuedConnection);
}

// Work is open while a database call runs or while another visible modal top-level widget exists.
bool TFrmSMSClient1::workInProgress() const
{
    if (DbCallRunning())
        return true;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible() && w->isModal())
            return true;
    return false;
}

// Repeats every 50 ms: while a database call runs it only waits; otherwise it closes one active
// modal per round, and when none is left it sets m_exitAsked so that close passes closeEvent
// without asking.
void TFrmSMSClient1::finishOpenWork()
{
    // The job runs to its end; open dialogs close as with "Отмена" (nothing of theirs is stored).
    if (!DbCallRunning()) {
        if (QWidget *m = QApplication::activeModalWidget(); m && m != this) {
            if (auto *d = qobject_cast<QDialog *>(m))
                d->reject();
            else
                m->close();
        } else {
            m_exitAsked = true;
            close();
            return;
        }
    }
    QTimer::singleShot(50, this, [this] { finishOpenWork(); });
}

// Fills the fields from MainSettings, not from the screen; the final call syncs the server field's
// enabled state with the checked radio button.
void TFrmSMSClient1::TSsetDBShow()
{
    LblSaveState->clear();
    LblSettingsFile->setText(QStringLiteral("Файл настроек: %1").arg(QDir::toNativeSeparators(m_settingsFile)));
    MainSetDBFBfile->setText(MainSettings.DBFBfile);
    MainSetDBFBusername->setText(MainSettings.DBFBusername);
    MainSetDBFBpwd->setText(MainSettings.DBFBpwd);
    MainSetDBFBserver->setText(MainSettings.DBFBserver);
    (MainSettings.DBFBlocal ? MainSetDBFBlocal : MainSetDBFBnet)->setChecked(true);
    if (MainSettings.DBFBrole == QLatin1String("TLVXADMIN"))
        MainSetDBFBrole->setCurrentText(roleAdmin);
    else if (MainSettings.DBFBrole == QLatin1String("TLVXOPER"))
        MainSetDBFBrole->setCurrentText(roleOper);
    else
        MainSetDBFBrole->setCurrentText(roleUser);
    MainSetDBFBlocalClick();
}

// Keeps the two buttons opposite and enables the server field only for a network database.
void TFrmSMSClient1::MainSetDBFBlocalClick()
{
    if (MainSetDBFBlocal->isChecked()) {
        MainSetDBFBnet->setChecked(false);
        MainSetDBFBserver->setEnabled(false);
    } else {
        MainSetDBFBnet->setChecked(true);
        MainSetDBFBserver->setEnabled(true);
    }
}

void TFrmSMSClient1::MainSetDBFBnetClick()
{
    if (MainSetDBFBnet->isChecked()) {
        MainSetDBFBlocal->setChecked(false);
        MainSetDBFBserver->setEnabled(true);
    } else {
        MainSetDBFBlocal->setChecked(true);
        MainSetDBFBserver->setEnabled(false);
    }
}

// The dialog starts in the default data folder; cancelling returns an empty name and leaves the
// field as it was.
void TFrmSMSClient1::BtnMainSetDBFBfileClick()
{
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Если файл БД хранится на этом компьютере, то покажите его"), DefaultDataFolder(m_folder));
    if (!file.isEmpty())
        MainSetDBFBfile->setText(file.trimmed());
}

// Starts from MainSettings, so a field emptied on screen cannot clear a stored value; user name
// and password are trimmed, file and server are not.
main_settings_rec_type TFrmSMSClient1::settingsOnScreen() const
{
    main_settings_rec_type s = MainSettings;
    // An empty field keeps the stored value.
    if (!MainSetDBFBfile->text().isEmpty())
        s.DBFBfile = MainSetDBFBfile->text();
    if (!MainSetDBFBserver->text().isEmpty())
        s.DBFBserver = MainSetDBFBserver->text();
    if (!MainSetDBFBusername->text().isEmpty())
        s.DBFBusername = MainSetDBFBusername->text().trimmed();
    if (!MainSetDBFBpwd->text().isEmpty())
        s.DBFBpwd = MainSetDBFBpwd->text().trimmed();
    s.DBFBlocal = MainSetDBFBlocal->isChecked();
    const QString role = MainSetDBFBrole->currentText();
    // Any text other than the administrator or operator role is stored as the user role.
    s.DBFBrole = role == roleAdmin  ? QStringLiteral("TLVXADMIN")
                 : role == roleOper ? QStringLiteral("TLVXOPER")
                                    : QStringLiteral("TLVXUSER");
    return s;
}

void TFrmSMSClient1::BtnSaveSetClick()
{
    // A refused value must reach neither the file nor the jobs.
    const main_settings_rec_type saved = MainSettings;
    // WriteSettingsFileAt is given MainSettings, so the screen values are put in place first and
    // the copy above restores them when writing fails.
    MainSettings = settingsOnScreen();
    // A save that did not reach the disk must not pass for one.
    QString error;
    if (!WriteSettingsFileAt(m_settingsFile, MainSettings, SettingsKindClient, &error)) {
        MainSettings = saved;
        LblSaveState->clear();
        QMessageBox::critical(this, QStringLiteral("Ошибка"), error);
        return;
    }
    // The main connection stays as it was opened at start (its lists keep their rows); every
    // job opens its own connection from the saved settings.
    LblSaveState->setText(QStringLiteral("Настройки сохранены в %1. Операции и «тест» работают с ними сразу, списки "
                                         "подключатся к БД с ними после перезапуска программы.")
                              .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
    // While the first-start hint is shown it is redone from the saved settings, and an empty
    // refusal hides it.
    if (!LblSetupHint->isHidden())
        showSetupHint(ConnectSettingsRefusal(MainSettings));
}

void TFrmSMSClient1::BtnDBFBtestConClick()
{
    // The fields as they are on screen (what "Сохранить" would store), so a message never
    // contradicts what the user sees; nothing is saved.
    const main_settings_rec_type s = settingsOnScreen();
    // The test uses the screen's values even when unsaved; these six fields decide whether the
    // success box also tells the user to save.
    const bool unsaved = s.DBFBfile != MainSettings.DBFBfile || s.DBFBserver != MainSettings.DBFBserver
                         || s.DBFBusername != MainSettings.DBFBusername || s.DBFBpwd != MainSettings.DBFBpwd
                         || s.DBFBlocal != MainSettings.DBFBlocal || s.DBFBrole != MainSettings.DBFBrole;
    if (const QString missing = ConnectSettingsRefusal(s); !missing.isEmpty()) {
        ShowDbFailure(this, missing, QString(), QString());
        return;
    }
    // A separate connection, so the test never touches the main connection or its lists, and it is
    // closed again when it opens.
    DbConnection test;
    QString error;
    QString serverText;
    bool opened = true;
    DbCallOptions options;
    options.waitText = QStringLiteral("Проверка соединения с БД...");
    bool ok = false;
    try {
        ok = RunDbCall(
            this,
            [&] {
                if (!ConnectDatabase(test, s, error, opened, &serverText))
                    return false;
                test.close();
                return true;
            },
            options);
    } catch (const std::exception &e) {
        ShowDbFailure(this, connect_text::notEstablished, e);
        return;
    }
    // A false result without a throw shows ConnectDatabase's error as the title, with the server's
    // text as details.
    if (ok)
        QMessageBox::information(this, QStringLiteral("Информация"),
                                 unsaved ? QStringLiteral("Соединение с БД работает!\r\nНастройки на экране еще не "
                                                          "сохранены: нажмите «Сохранить».")
                                         : QStringLiteral("Соединение с БД работает!"));
    else
        ShowDbFailure(this, error, QString(), serverText);
}

// Runs once, from closeEvent or the destructor; the window state is saved before closing() and the
// connection close.
void TFrmSMSClient1::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    SaveWindowState(this, WindowStateFile(m_settingsFile));
    closing();
    closeMainConnection();
}

void TFrmSMSClient1::closeEvent(QCloseEvent *event)
{
    // The question appears only while work is open and neither the window is already closed nor
    // the exit has already been confirmed.
    if (!m_closed && !m_exitAsked && workInProgress()) {
        event->ignore();
        // An exit already under way, from the question or a stop signal, is not asked twice.
        if (m_exitPending)
            return; // asked already
        m_exitPending = true;
        if (!AskConfirmation(this, QMessageBox::Question, exit_text::workOpen)) {
            m_exitPending = false;
            return;
        }
        // finishOpenWork later calls close with m_exitAsked set, and this handler then goes
        // straight to FormClose.
        finishOpenWork();
        return;
    }
    FormClose();
    event->accept();
}

} // namespace tlvx
