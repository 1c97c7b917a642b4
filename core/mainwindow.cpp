#include "core/mainwindow.h"

#include "contacts/clientstab.h"
#include "events/eventstab.h"
#include "mailings/mailingstab.h"
#include "messages/messagetabs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QVBoxLayout>

namespace tlvx {

QString ProductCaption()
{
    return QStringLiteral("Talvex — SMS-рассылки из вашего офиса, talvex.ru (v 1.4.7.4)");
}

namespace {
const QString roleUser = QStringLiteral("Пользователь");
const QString roleOper = QStringLiteral("Оператор");
const QString roleAdmin = QStringLiteral("Администратор");
} // namespace

TFrmSMSClient1::TFrmSMSClient1(const QString &folder, QWidget *parent)
    : QMainWindow(parent), m_folder(folder)
{
    setObjectName(QStringLiteral("FrmSMSClient1"));
    resize(1100, 700);

    IBDSetSmsOut = new ListModel(this);
    IBDSetSmsIn = new ListModel(this);
    IBDSetSmsSend = new ListModel(this);
    IBDSetRasList = new ListModel(this);
    IBDSetClients = new ListModel(this);
    IBDSetGrClients = new ListModel(this);
    IBDSetEventPlan = new ListModel(this);
    for (ListModel *m : lists())
        m->setAttachment(&IBDBFBsms.attachment());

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

    PCMain = new QTabWidget(central);
    TSsmsOut = new QWidget;
    TSsmsSend = new QWidget;
    TSsmsIn = new QWidget;
    TSsetDB = new QWidget;
    TSRasList = new QWidget;
    TSClients = new QWidget;
    TSsetAdmDB = new QWidget;
    TSEventPlan = new QWidget;
    PCMain->addTab(TSsmsOut, QStringLiteral("Исходящие"));
    PCMain->addTab(TSsmsSend, QStringLiteral("Отправленные"));
    PCMain->addTab(TSsmsIn, QStringLiteral("Полученные"));
    PCMain->addTab(TSsetDB, QStringLiteral("Базы данных"));
    PCMain->addTab(TSRasList, QStringLiteral("Список рассылок"));
    PCMain->addTab(TSClients, QStringLiteral("Список клиентов"));
    PCMain->addTab(TSsetAdmDB, QStringLiteral("Администратор"));
    PCMain->addTab(TSEventPlan, QStringLiteral("Планировщик"));
    right->addWidget(PCMain, 1);
    outer->addLayout(right, 1);
    setCentralWidget(central);

    auto fill = [](QWidget *page, QWidget *content) {
        auto *lay = new QVBoxLayout(page);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->addWidget(content);
    };
    outgoingTab = new OutgoingTab(this, IBDSetSmsOut);
    fill(TSsmsOut, outgoingTab);
    sentTab = new SentTab(this, IBDSetSmsSend);
    fill(TSsmsSend, sentTab);
    receivedTab = new ReceivedTab(this, IBDSetSmsIn);
    fill(TSsmsIn, receivedTab);
    mailingsTab = new MailingsTab(this, IBDSetRasList);
    fill(TSRasList, mailingsTab);
    clientsTab = new ClientsTab(this, IBDSetClients, IBDSetGrClients);
    fill(TSClients, clientsTab);
    eventsTab = new EventsTab(this, IBDSetEventPlan);
    fill(TSEventPlan, eventsTab);

    // The administrator tab: its panels open after an administrator login.
    auto *admLay = new QVBoxLayout(TSsetAdmDB);
    DopPanAdm = new QWidget(TSsetAdmDB);
    BtnAdmDisConnect = new QPushButton(QStringLiteral("Отключиться"), TSsetAdmDB);
    admLay->addWidget(BtnAdmDisConnect, 0, Qt::AlignLeft);
    admLay->addWidget(DopPanAdm, 1);

    buildSettingsTab();
    buildNavigation();
    connect(PCMain, &QTabWidget::currentChanged, this, [this](int index) {
        if (PCMain->widget(index) == TSsetDB)
            TSsetDBShow();
    });
}

TFrmSMSClient1::~TFrmSMSClient1() { FormClose(); }

QList<ListModel *> TFrmSMSClient1::lists() const
{
    return {IBDSetSmsOut, IBDSetSmsIn, IBDSetSmsSend, IBDSetRasList, IBDSetClients, IBDSetGrClients, IBDSetEventPlan};
}

void TFrmSMSClient1::buildNavigation()
{
    XPBarSMSpanel = XPBar->addGroup(QStringLiteral("СМС Сообщения"));
    connect(XPBarSMSpanel->addItem(QStringLiteral("Исходящие")), &QToolButton::clicked, this,
            &TFrmSMSClient1::XPBarSMSpanelItems0Click);
    connect(XPBarSMSpanel->addItem(QStringLiteral("Отправленные")), &QToolButton::clicked, this,
            &TFrmSMSClient1::XPBarSMSpanelItems1Click);
    connect(XPBarSMSpanel->addItem(QStringLiteral("Полученные")), &QToolButton::clicked, this,
            &TFrmSMSClient1::XPBarSMSpanelItems2Click);
    QToolButton *createSms = XPBarSMSpanel->addItem(QStringLiteral("Создать СМС"));
    connect(createSms, &QToolButton::clicked, this, [this, createSms] { XPBarSMSpanelItems3Click(createSms); });

    XPBarRasPanel = XPBar->addGroup(QStringLiteral("Рассылки"));
    connect(XPBarRasPanel->addItem(QStringLiteral("Список рассылок")), &QToolButton::clicked, this,
            &TFrmSMSClient1::XPBarRasPanelItems0Click);
    XPBarRasPanel->addItem(QStringLiteral("Создать рассылку"))->setEnabled(false);

    XPBarClientsPanel = XPBar->addGroup(QStringLiteral("Клиенты"));
    connect(XPBarClientsPanel->addItem(QStringLiteral("Список клиентов")), &QToolButton::clicked, this,
            &TFrmSMSClient1::XPBarClientsPanelItems0Click);
    connect(XPBarClientsPanel->addItem(QStringLiteral("Новый клиент")), &QToolButton::clicked, this,
            &TFrmSMSClient1::XPBarClientsPanelItems1Click);
    XPBarClientsPanel->addItem(QStringLiteral("Импорт клиентов"), QStringLiteral("Загрузка списка клиентов из текстового файла"))
        ->setEnabled(false);
    connect(XPBarClientsPanel->addItem(QStringLiteral("Планировщик")), &QToolButton::clicked, this,
            &TFrmSMSClient1::XPBarClientsPanelItems3Click);
    connect(XPBarClientsPanel->addItem(QStringLiteral("Групповые операции")), &QToolButton::clicked, this,
            &TFrmSMSClient1::XPBarClientsPanelItems4Click);

    XPBarServicePanel = XPBar->addGroup(QStringLiteral("Служебное"), true);
    connect(XPBarServicePanel->addItem(QStringLiteral("Настройки базы данных")), &QToolButton::clicked, this,
            &TFrmSMSClient1::XPBarServicePanelItems0Click);
    QToolButton *adm = XPBarServicePanel->addItem(QStringLiteral("Администрирование"));
    connect(adm, &QToolButton::clicked, this, &TFrmSMSClient1::XPBarServicePanelItems1Click);
    adm->setEnabled(false); // the administration screens are not part of this build yet
    XPBarServicePanel->setCollapsed(true);

    XPBarExit = XPBar->addGroup(QStringLiteral("Выход"));
    connect(XPBarExit, &NavGroup::headerClicked, this, &TFrmSMSClient1::XPBarExitClick);
    XPBar->finish();
}

void TFrmSMSClient1::buildSettingsTab()
{
    auto *page = new QVBoxLayout(TSsetDB);
    auto *GrBoxUseDBFirebird = new QGroupBox(QStringLiteral(" База данных FireBird: "), TSsetDB);
    auto *outer = new QVBoxLayout(GrBoxUseDBFirebird);

    auto *GroupBox3 = new QGroupBox(QStringLiteral(" Параметры соединения: "), GrBoxUseDBFirebird);
    auto *conn = new QGridLayout(GroupBox3);
    MainSetDBFBlocal = new QRadioButton(QStringLiteral("локальная БД"), GroupBox3);
    MainSetDBFBnet = new QRadioButton(QStringLiteral("сетевая БД"), GroupBox3);
    // Both buttons are driven by the handlers, as a pair of their own.
    MainSetDBFBlocal->setAutoExclusive(false);
    MainSetDBFBnet->setAutoExclusive(false);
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
    page->addWidget(GrBoxUseDBFirebird);
    page->addWidget(BtnSaveSet, 0, Qt::AlignLeft);
    page->addStretch(1);

    connect(MainSetDBFBlocal, &QRadioButton::clicked, this, &TFrmSMSClient1::MainSetDBFBlocalClick);
    connect(MainSetDBFBnet, &QRadioButton::clicked, this, &TFrmSMSClient1::MainSetDBFBnetClick);
    connect(BtnMainSetDBFBfile, &QPushButton::clicked, this, &TFrmSMSClient1::BtnMainSetDBFBfileClick);
    connect(BtnSaveSet, &QPushButton::clicked, this, &TFrmSMSClient1::BtnSaveSetClick);
    connect(BtnDBFBtestCon, &QPushButton::clicked, this, &TFrmSMSClient1::BtnDBFBtestConClick);
}

void TFrmSMSClient1::FormCreate()
{
    ReadSettingsFile(m_folder, QLatin1String(SettingsFileName), MainSettings, SettingsKindClient);
    QCoreApplication::setApplicationName(ProductCaption());
    setWindowTitle(ProductCaption());
    DopPanAdm->setVisible(false);
    DopPanAdm->setEnabled(false);
    BtnAdmDisConnect->setEnabled(false);

    if (IBDBFBsms.isOpen())
        IBDBFBsms.close();
    QString error;
    bool opened = false;
    if (!ConnectDatabase(IBDBFBsms, MainSettings, error, opened)) {
        if (!m_quiet)
            QMessageBox::critical(this, QStringLiteral("Ошибка"),
                                  QStringLiteral("Подключиться к БД не удалось, проверьте настройки."));
        CheckMainConnection();
        return;
    }

    XPBarServicePanel->setCollapsed(true);
    for (ListModel *m : lists()) {
        try {
            m->open();
        } catch (const std::exception &e) {
            if (!m_quiet)
                ShowListError(this, QString::fromUtf8(e.what()));
        }
    }
    XPBarSMSpanelItems0Click();
    clientsTab->DBTreeGroup->expandAll();
}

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

void TFrmSMSClient1::ShowTabs(const QList<QWidget *> &set, QWidget *active)
{
    for (int i = 0; i < PCMain->count(); ++i) {
        const bool in = set.contains(PCMain->widget(i));
        PCMain->setTabEnabled(i, in);
        PCMain->setTabVisible(i, in);
    }
    PCMain->setCurrentWidget(active);
}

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

void TFrmSMSClient1::XPBarClientsPanelItems3Click()
{
    ShowTabs({TSEventPlan}, TSEventPlan);
    XPBarServicePanel->setCollapsed(true);
}

void TFrmSMSClient1::XPBarServicePanelItems0Click()
{
    ShowTabs({TSsetDB}, TSsetDB);
    XPBarServicePanel->setCollapsed(true);
}

void TFrmSMSClient1::XPBarServicePanelItems1Click()
{
    ShowTabs({TSsetAdmDB, TSsetDB}, TSsetAdmDB);
    XPBarServicePanel->setCollapsed(true);
}

void TFrmSMSClient1::XPBarExitClick() { close(); }

void TFrmSMSClient1::TSsetDBShow()
{
    MainSetDBFBfile->setText(MainSettings.DBFBfile);
    MainSetDBFBusername->setText(MainSettings.DBFBusername);
    MainSetDBFBpwd->setText(MainSettings.DBFBpwd);
    MainSetDBFBserver->setText(MainSettings.DBFBserver);
    MainSetDBFBlocal->setChecked(MainSettings.DBFBlocal);
    if (MainSettings.DBFBrole == QLatin1String("TLVXADMIN"))
        MainSetDBFBrole->setCurrentText(roleAdmin);
    else if (MainSettings.DBFBrole == QLatin1String("TLVXOPER"))
        MainSetDBFBrole->setCurrentText(roleOper);
    else
        MainSetDBFBrole->setCurrentText(roleUser);
    MainSetDBFBlocalClick();
}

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

void TFrmSMSClient1::BtnMainSetDBFBfileClick()
{
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Если файл БД хранится на этом компьютере, то покажите его"), m_folder);
    if (!file.isEmpty())
        MainSetDBFBfile->setText(file.trimmed());
}

void TFrmSMSClient1::BtnSaveSetClick()
{
    if (!MainSetDBFBfile->text().isEmpty())
        MainSettings.DBFBfile = MainSetDBFBfile->text();
    if (!MainSetDBFBserver->text().isEmpty())
        MainSettings.DBFBserver = MainSetDBFBserver->text();
    if (!MainSetDBFBusername->text().isEmpty())
        MainSettings.DBFBusername = MainSetDBFBusername->text().trimmed();
    if (!MainSetDBFBpwd->text().isEmpty())
        MainSettings.DBFBpwd = MainSetDBFBpwd->text().trimmed();
    MainSettings.DBFBlocal = MainSetDBFBlocal->isChecked();
    const QString role = MainSetDBFBrole->currentText();
    MainSettings.DBFBrole = role == roleAdmin  ? QStringLiteral("TLVXADMIN")
                            : role == roleOper ? QStringLiteral("TLVXOPER")
                                               : QStringLiteral("TLVXUSER");
    // A save that did not reach the disk must not pass for one.
    if (!WriteSettingsFile(m_folder, QLatin1String(SettingsFileName), MainSettings, SettingsKindClient))
        QMessageBox::critical(this, QStringLiteral("Ошибка"),
                              QStringLiteral("Не удалось записать файл настроек %1").arg(m_folder + QLatin1String(SettingsFileName)));
}

void TFrmSMSClient1::BtnDBFBtestConClick()
{
    DbConnection test;
    QString error;
    bool opened = true;
    if (ConnectDatabase(test, MainSettings, error, opened)) {
        test.close();
        QMessageBox::information(this, QStringLiteral("Информация"), QStringLiteral("Соединение с БД работает!"));
    } else {
        QMessageBox::critical(this, QStringLiteral("Ошибка"), error);
    }
}

void TFrmSMSClient1::FormClose()
{
    if (m_closed)
        return;
    m_closed = true;
    if (IBDBFBsms.isOpen()) {
        for (ListModel *m : lists()) {
            try {
                m->close();
            } catch (...) {
            }
        }
        try {
            IBDBFBsms.close();
        } catch (...) {
        }
    }
}

void TFrmSMSClient1::closeEvent(QCloseEvent *event)
{
    FormClose();
    event->accept();
}

} // namespace tlvx
