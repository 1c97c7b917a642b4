/*
 * Builds the administration tab: a login row for an administrator account and, once connected, a
 * panel with the user grid and the allowed and forbidden number-range grids, each with a context
 * menu and keys for edit, add and delete. Connecting attaches the services manager and reads the
 * lists under the typed login. Every later action rebuilds the administrator settings from the
 * login fields, runs its database work through run() or runChange() so that failures become
 * message boxes, and then reloads the lists. The user and range editors are created once and
 * reused, so each action refills their fields before showing them. m_service is the shared state:
 * each edit, add and delete action does nothing while it is not attached, and it is detached on
 * disconnect and on destruction.
 */
#include "admin/admintab.h"

#include "core/keyboard.h"

#include "admin/admingrid.h"
#include "admin/mod_admnom.h"
#include "admin/mod_admuser.h"
#include "core/boxes.h"
#include "core/connection.h"
#include "core/dbcall.h"
#include "core/mainwindow.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace tlvx {

namespace {

// Title of every warning box on the tab.
const QString kWarning = QStringLiteral("Предупреждение");

// Columns of the user grid, in the order fillGrids appends each row's values. Their names are the
// keys currentValue looks up. CHKBAL is held as "1" or "0", and PanAdmUserListDblClick reads it
// back by the same text.
const QVector<AdminColumn> kUserColumns{{QStringLiteral("Username"), QStringLiteral("Username"), false, AdminColumn::Text, 110},
                                        {QStringLiteral("Role"), QStringLiteral("Роль"), false, AdminColumn::Text, 115},
                                        {QStringLiteral("CHKBAL"), QStringLiteral("$"), false, AdminColumn::Check, 30},
                                        {QStringLiteral("ACCBAL"), QStringLiteral("Баланс"), false, AdminColumn::Number},
                                        {QStringLiteral("FIO"), QString(), true},
                                        {QStringLiteral("MPHONE"), QString(), true},
                                        {QStringLiteral("EMAIL"), QString(), true},
                                        {QStringLiteral("PRIM"), QString(), true},
                                        {QStringLiteral("PRICEKOEF"), QString(), true}};

// Allowed-range columns. The order B, E, ID, PRIM, PRICE matches fillGrids, and ID is what
// editRule and deleteRule read to find the rule.
const QVector<AdminColumn> kAllowedColumns{{QStringLiteral("B"), QStringLiteral("Начало"), false, AdminColumn::Number, 100},
                                           {QStringLiteral("E"), QStringLiteral("Конец"), false, AdminColumn::Number, 100},
                                           {QStringLiteral("ID"), QString(), true},
                                           {QStringLiteral("PRIM"), QString(), true},
                                           {QStringLiteral("PRICE"), QStringLiteral("$"), false, AdminColumn::Number}};

// Forbidden-range columns: the allowed set without PRICE, matching the four values fillGrids
// appends.
const QVector<AdminColumn> kForbiddenColumns{{QStringLiteral("B"), QStringLiteral("Начало"), false, AdminColumn::Number, 100},
                                             {QStringLiteral("E"), QStringLiteral("Конец"), false, AdminColumn::Number},
                                             {QStringLiteral("ID"), QString(), true},
                                             {QStringLiteral("PRIM"), QString(), true}};

// A label in the widget's own font made bold, used for the section headings.
QLabel *heading(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

// Builds the Edit, Add and Delete menu of one grid and hands its actions back through the three
// out-parameters, so the constructor can bind them to keys and slots. The requested position is in
// viewport coordinates, hence the mapping through viewport() before popup.
QMenu *gridMenu(AdminGrid *grid, QAction **edit, QAction **add, QAction **del, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    *edit = menu->addAction(QStringLiteral("Редактировать"));
    *add = menu->addAction(QStringLiteral("Добавить"));
    menu->addSeparator();
    *del = menu->addAction(QStringLiteral("Удалить"));
    QObject::connect(grid, &QWidget::customContextMenuRequested, menu,
                     Guarded(menu, [grid, menu](const QPoint &pos) { menu->popup(grid->viewport()->mapToGlobal(pos)); }));
    return menu;
}

// A price as the editor shows it: points and commas become the locale's decimal separator.
QString localPrice(QString price)
{
    // With a locale whose separator is a comma, "12.5" and "12,5" both become "12,5"; with a point
    // locale both become "12.5".
    const QString sep = QLocale().decimalPoint();
    price.replace(QLatin1Char('.'), sep);
    price.replace(QLatin1Char(','), sep);
    return price;
}

} // namespace

// Builds the widgets and layouts, the three grid menus and their keys, and connects every button
// and action to its slot. The tab starts disconnected.
AdminTab::AdminTab(TFrmSMSClient1 *main, QWidget *parent)
    : QWidget(parent), m_main(main)
{
    setObjectName(QStringLiteral("AdminTab"));

    PanAdmLogin = new QLineEdit(this);
    PanAdmLogin->setObjectName(QStringLiteral("PanAdmLogin"));
    PanAdmPWD = new QLineEdit(this);
    PanAdmPWD->setObjectName(QStringLiteral("PanAdmPWD"));
    PanAdmPWD->setEchoMode(QLineEdit::Password);
    BtnAdmConnect = new QPushButton(QStringLiteral("Соединиться"), this);
    BtnAdmConnect->setObjectName(QStringLiteral("BtnAdmConnect"));
    BtnAdmDisConnect = new QPushButton(QStringLiteral("Отключиться"), this);
    BtnAdmDisConnect->setObjectName(QStringLiteral("BtnAdmDisConnect"));

    auto *login = new QHBoxLayout;
    login->addWidget(new QLabel(QStringLiteral("Логин администратора БД:"), this));
    login->addWidget(PanAdmLogin);
    login->addSpacing(8);
    login->addWidget(new QLabel(QStringLiteral("Пароль:"), this));
    login->addWidget(PanAdmPWD);
    login->addSpacing(8);
    login->addWidget(BtnAdmConnect);
    login->addWidget(BtnAdmDisConnect);
    login->addStretch(1);

    DopPanAdm = new QWidget(this);
    DopPanAdm->setObjectName(QStringLiteral("DopPanAdm"));
    BtnAdmListRefr = new QToolButton(DopPanAdm);
    BtnAdmListRefr->setObjectName(QStringLiteral("BtnAdmListRefr"));
    BtnAdmListRefr->setText(QStringLiteral("@"));
    BtnAdmListRefr->setToolTip(QStringLiteral("Обновить информацию"));
    PanAdmUserList = new AdminGrid(kUserColumns, DopPanAdm);
    PanAdmUserList->setObjectName(QStringLiteral("PanAdmUserList"));
    // Initial sort: users by role descending, allowed ranges by price descending, forbidden ranges
    // by start ascending.
    PanAdmUserList->setSortColumn(QStringLiteral("Role"), Qt::DescendingOrder);
    PanAdmAccNom1List = new AdminGrid(kAllowedColumns, DopPanAdm);
    PanAdmAccNom1List->setObjectName(QStringLiteral("PanAdmAccNom1List"));
    PanAdmAccNom1List->setSortColumn(QStringLiteral("PRICE"), Qt::DescendingOrder);
    PanAdmAccNom0List = new AdminGrid(kForbiddenColumns, DopPanAdm);
    PanAdmAccNom0List->setObjectName(QStringLiteral("PanAdmAccNom0List"));
    PanAdmAccNom0List->setSortColumn(QStringLiteral("B"), Qt::AscendingOrder);

    auto *usersBox = new QWidget(DopPanAdm);
    auto *usersLay = new QVBoxLayout(usersBox);
    usersLay->setContentsMargins(0, 0, 0, 0);
    auto *usersHead = new QHBoxLayout;
    usersHead->addWidget(BtnAdmListRefr);
    usersHead->addWidget(heading(QStringLiteral("Действия над пользователями:"), usersBox), 1);
    usersLay->addLayout(usersHead);
    usersLay->addWidget(PanAdmUserList, 1);

    auto *rulesBox = new QWidget(DopPanAdm);
    auto *rulesLay = new QVBoxLayout(rulesBox);
    rulesLay->setContentsMargins(0, 0, 0, 0);
    rulesLay->addWidget(heading(QStringLiteral("Список разрешенных/                                  запрешенных номеров:"),
                                rulesBox));
    auto *rulesGrids = new QHBoxLayout;
    // The allowed ranges carry a price beside the two numbers.
    rulesGrids->addWidget(PanAdmAccNom1List, 3);
    rulesGrids->addWidget(PanAdmAccNom0List, 2);
    rulesLay->addLayout(rulesGrids, 1);

    auto *split = new QSplitter(Qt::Horizontal, DopPanAdm);
    split->addWidget(usersBox);
    split->addWidget(rulesBox);
    split->setStretchFactor(0, 4);
    split->setStretchFactor(1, 5);
    split->setSizes({360, 640});
    auto *dopLay = new QVBoxLayout(DopPanAdm);
    dopLay->setContentsMargins(0, 0, 0, 0);
    dopLay->addWidget(split);

    auto *outer = new QVBoxLayout(this);
    outer->addLayout(login);
    outer->addWidget(DopPanAdm, 1);
    outer->addStretch(0);

    // Each call fills its three action pointers, and the InstallListKeys calls and connects below
    // use them, so this call must come first.
    PopMAdmUser = gridMenu(PanAdmUserList, &EditUser, &AddUser, &DelUser, this);
    PopMAdmNomAcc = gridMenu(PanAdmAccNom1List, &EditNomAcc, &AddNomAcc, &DelNomAcc, this);
    PopMAdmNomAcc0 = gridMenu(PanAdmAccNom0List, &EditNomAcc0, &AddNomAcc0, &DelNomAcc0, this);
    // Each grid's keys act on that grid; F5 reads all three afresh.
    InstallListKeys(PanAdmUserList, PanAdmUserList, {.create = AddUser, .edit = EditUser, .remove = DelUser});
    InstallListKeys(PanAdmAccNom1List, PanAdmAccNom1List, {.create = AddNomAcc, .edit = EditNomAcc, .remove = DelNomAcc});
    InstallListKeys(PanAdmAccNom0List, PanAdmAccNom0List, {.create = AddNomAcc0, .edit = EditNomAcc0, .remove = DelNomAcc0});
    // One refresh action serves the tab's keys, and its text also becomes the tool button's
    // tooltip.
    auto *refresh = new QAction(BtnAdmListRefr->toolTip(), this);
    refresh->setObjectName(QStringLiteral("AdmListRefresh"));
    connect(refresh, &QAction::triggered, this, Guarded(this, [this] {
        // The panel is visible only after a successful connect, so before that the key does
        // nothing.
        if (DopPanAdm->isVisible())
            BtnAdmListRefrClick();
    }));
    InstallListKeys(this, nullptr, {.refresh = refresh});
    BtnAdmListRefr->setToolTip(refresh->toolTip());

    connect(BtnAdmConnect, &QPushButton::clicked, this, Guarded(this, &AdminTab::BtnAdmConnectClick));
    connect(PanAdmPWD, &QLineEdit::returnPressed, this, Guarded(this, [this] {
        // Enter in the password field connects only while the connect button is enabled, that is,
        // while the tab is not connected.
        if (BtnAdmConnect->isEnabled())
            BtnAdmConnectClick();
    }));
    connect(BtnAdmDisConnect, &QPushButton::clicked, this, Guarded(this, &AdminTab::BtnAdmDisConnectClick));
    connect(BtnAdmListRefr, &QToolButton::clicked, this, Guarded(this, &AdminTab::BtnAdmListRefrClick));
    connect(PanAdmUserList, &AdminGrid::rowDoubleClicked, this, Guarded(this, &AdminTab::PanAdmUserListDblClick));
    connect(EditUser, &QAction::triggered, this, Guarded(this, &AdminTab::EditUserClick));
    connect(AddUser, &QAction::triggered, this, Guarded(this, &AdminTab::AddUserClick));
    connect(DelUser, &QAction::triggered, this, Guarded(this, &AdminTab::DelUserClick));
    connect(PanAdmAccNom1List, &AdminGrid::rowDoubleClicked, this, Guarded(this, &AdminTab::PanAdmAccNom1ListDblClick));
    connect(EditNomAcc, &QAction::triggered, this, Guarded(this, &AdminTab::EditNomAccClick));
    connect(AddNomAcc, &QAction::triggered, this, Guarded(this, &AdminTab::AddNomAccClick));
    connect(DelNomAcc, &QAction::triggered, this, Guarded(this, &AdminTab::DelNomAccClick));
    connect(PanAdmAccNom0List, &AdminGrid::rowDoubleClicked, this, Guarded(this, &AdminTab::PanAdmAccNom0ListDblClick));
    connect(EditNomAcc0, &QAction::triggered, this, Guarded(this, &AdminTab::EditNomAcc0Click));
    connect(AddNomAcc0, &QAction::triggered, this, Guarded(this, &AdminTab::AddNomAcc0Click));
    connect(DelNomAcc0, &QAction::triggered, this, Guarded(this, &AdminTab::DelNomAcc0Click));

    // Disconnected until an administrator logs in.
    DopPanAdm->setVisible(false);
    DopPanAdm->setEnabled(false);
    BtnAdmDisConnect->setEnabled(false);
}

// Detaching here means the services manager never outlives the tab.
AdminTab::~AdminTab() { stopService(); }

// Created on first use with the top-level window as parent and then kept, so the same dialog is
// reused; every caller resets its fields before exec.
TFrmAdmOperUser *AdminTab::userEditor()
{
    if (!m_userEditor)
        m_userEditor = new TFrmAdmOperUser(window());
    return m_userEditor;
}

TFrmAdmNomAccess *AdminTab::rangeEditor()
{
    if (!m_rangeEditor)
        m_rangeEditor = new TFrmAdmNomAccess(window());
    return m_rangeEditor;
}

bool AdminTab::serviceActive() const { return m_service.isAttached(); }

void AdminTab::stopService() { m_service.detach(); }

// Built fresh from the current login fields on each call; nothing of it is kept on the tab.
main_settings_rec_type AdminTab::adminSettings() const
{
    return AdminSettings(MainSettings, PanAdmLogin->text(), PanAdmPWD->text());
}

// Runs job through RunDbCall and reports any failure. DbCallAborted is caught before the general
// handler and gets a warning with its own text; any other std::exception gets a critical box with
// FailureText. Returns true only when job returned normally, and callers skip their follow-up
// otherwise.
bool AdminTab::run(const std::function<void()> &job)
{
    try {
        RunDbCall(this, job);
        return true;
    } catch (const DbCallAborted &e) {
        QMessageBox::warning(this, kWarning, e.text());
    } catch (const std::exception &e) {
        QMessageBox::critical(this, QStringLiteral("Ошибка"), FailureText(e));
    }
    return false;
}

// The reason, usually the server's text, goes into the box's details so the main text stays short.
// An empty reason leaves no details at all.
void AdminTab::warnNotDone(const QString &text, const QString &reason)
{
    QMessageBox box(QMessageBox::Warning, kWarning, text, QMessageBox::Ok, this);
    if (!reason.isEmpty())
        box.setDetailedText(reason);
    box.exec();
}

bool AdminTab::confirm(const QString &question)
{
    return AskConfirmation(this, QMessageBox::Question, question);
}

// Clears the rule grids, attaches the services manager under the typed login and loads the lists.
// Only when loading succeeds are the login fields locked and the panel shown.
void AdminTab::BtnAdmConnectClick()
{
    PanAdmAccNom1List->clearRows();
    PanAdmAccNom0List->clearRows();
    // A login left over from an attempt that failed must not serve the next one.
    stopService();
    const main_settings_rec_type admin = adminSettings();
    try {
        RunDbCall(this, [&] {
            try {
                m_service.attach(admin);
            } catch (const fb::Error &) {
                // Without the service the tab still shows the number ranges.
            }
        });
    } catch (const std::exception &) {
    }
    // The panel is enabled only with the service attached. Without the service the grids are shown
    // after a successful load but stay disabled.
    if (serviceActive())
        DopPanAdm->setEnabled(true);
    // A failed load detaches again and disables the panel, leaving the login fields editable for
    // another attempt.
    if (!LoadAdminLists()) {
        stopService();
        DopPanAdm->setEnabled(false);
        return;
    }
    BtnAdmConnect->setEnabled(false);
    BtnAdmDisConnect->setEnabled(true);
    DopPanAdm->setVisible(true);
    PanAdmLogin->setEnabled(false);
    PanAdmPWD->setEnabled(false);
}

// Errors from detaching are ignored. The tab returns to its disconnected state whatever the server
// answered, and the typed login and password are wiped.
void AdminTab::BtnAdmDisConnectClick()
{
    try {
        RunDbCall(this, [&] { m_service.detach(); });
    } catch (const std::exception &) {
    }
    // Only the user grid is cleared here; the rule grids are cleared by the next connect.
    PanAdmUserList->clearRows();
    BtnAdmConnect->setEnabled(true);
    BtnAdmDisConnect->setEnabled(false);
    DopPanAdm->setVisible(false);
    DopPanAdm->setEnabled(false);
    PanAdmLogin->setEnabled(true);
    PanAdmPWD->setEnabled(true);
    PanAdmLogin->clear();
    PanAdmPWD->clear();
}

void AdminTab::BtnAdmListRefrClick() { LoadAdminLists(); }

// Reads all lists under the current login and fills the grids. outcome starts as NoAccess but is
// examined only after run succeeded, by which point tlvx::LoadAdminLists has returned it. When the
// job throws, run has already shown a message and false comes back at once.
bool AdminTab::LoadAdminLists()
{
    const main_settings_rec_type admin = adminSettings();
    // Taken before the call. When alive() then fails, svc stays null, lists.usersListed stays
    // false, and fillGrids keeps the user grid's old rows.
    const bool withUsers = serviceActive();
    AdminLists lists;
    AdminLoadOutcome outcome = AdminLoadOutcome::NoAccess;
    if (!run([&] {
            fb::ServiceManager *svc = nullptr;
            if (withUsers) {
                try {
                    svc = &m_service.alive();
                } catch (const fb::Error &) {
                    // The user list stays as it was; the rules are still read.
                }
            }
            outcome = tlvx::LoadAdminLists(admin, svc, lists);
        }))
        return false;
    switch (outcome) {
    case AdminLoadOutcome::NoAccess:
        QMessageBox::warning(this, kWarning, admin_text::noAccess);
        // m_main may be null; with a main window, NoAccess also turns it to the database-settings
        // page where the connection parameters are typed.
        if (m_main)
            m_main->PCMain->setCurrentWidget(m_main->TSsetDB);
        return false;
    case AdminLoadOutcome::NoRoles:
        QMessageBox::critical(this, QStringLiteral("Ошибка"), admin_text::noRoles);
        return false;
    case AdminLoadOutcome::NoRight:
    case AdminLoadOutcome::Failed:
        // NoRight and Failed share one box: the failure as its text and the server's own text as
        // details.
        ShowDbFailure(this, lists.failure, QString(), lists.failureDetail);
        return false;
    case AdminLoadOutcome::Loaded:
        break;
    }
    fillGrids(lists);
    return true;
}

// Both rule grids are always replaced; the user grid is replaced only when lists.usersListed is
// set.
void AdminTab::fillGrids(const AdminLists &lists)
{
    // Rows appended into a sorted grid would each be sorted on arrival.
    for (AdminGrid *g : {PanAdmAccNom1List, PanAdmAccNom0List, PanAdmUserList})
        g->setUpdatesEnabled(false);
    PanAdmAccNom1List->clearRows();
    PanAdmAccNom0List->clearRows();
    for (const NumberRuleRow &r : lists.allowed)
        PanAdmAccNom1List->appendRow({r.B, r.E, r.ID, r.PRIM, r.PRICE});
    for (const NumberRuleRow &r : lists.forbidden)
        PanAdmAccNom0List->appendRow({r.B, r.E, r.ID, r.PRIM});
    if (lists.usersListed) {
        PanAdmUserList->clearRows();
        for (const AdminUserRow &u : lists.users)
            PanAdmUserList->appendRow({u.Username, u.Role, u.CHKBAL ? QStringLiteral("1") : QStringLiteral("0"), u.ACCBAL,
                                       u.FIO, u.MPHONE, u.EMAIL, u.PRIM, u.PRICEKOEF});
    }
    for (AdminGrid *g : {PanAdmAccNom1List, PanAdmAccNom0List, PanAdmUserList}) {
        g->fitColumns();
        g->setUpdatesEnabled(true);
    }
    // QHash::insert of another hash adds its keys and overwrites equal ones, so sizes and scales
    // learned by an earlier load stay when a later load lacks them.
    m_textLengths.insert(lists.textLengths);
    m_decimals.insert(lists.decimals);
}

// ---------------------------------------------------------------------------------------------
// Users

bool AdminTab::runChange(const std::function<UserChange()> &change, UserChange &result)
{
    return run([&] { result = change(); });
}

// Opens the user editor on the selected row and saves through UpdateDatabaseUser, repeating the
// editor while the stored balance moved underneath.
void AdminTab::PanAdmUserListDblClick()
{
    const QString name = PanAdmUserList->currentValue(QStringLiteral("Username"));
    if (!serviceActive())
        return;
    if (Trimmed(name).isEmpty()) {
        TellNothingSelected(this);
        return;
    }
    auto value = [this](const char *field) { return PanAdmUserList->currentValue(QLatin1String(field)); };
    const QString oldWord = value("Role");

    TFrmAdmOperUser *ed = userEditor();
    ed->setWindowTitle(admuser_text::captionEdit);
    ed->setTextLengths(m_textLengths);
    ed->setDecimals(m_decimals);
    ed->username->setText(name);
    ed->username->setEnabled(false);
    ed->Pwd1->clear();
    ed->Pwd2->clear();
    ed->fio->setText(value("FIO"));
    ed->mphone->setText(value("MPHONE"));
    ed->email->setText(value("EMAIL"));
    ed->PriceKoef->setText(value("PRICEKOEF"));
    QString shownBalance = value("ACCBAL");
    ed->AccBal->setText(shownBalance);
    ed->ChkBal->setChecked(value("CHKBAL") == QLatin1String("1"));
    ed->UserPrim->setPlainText(value("PRIM"));
    ed->setRoleWord(oldWord);
    ed->flgNewUser = false;
    const main_settings_rec_type admin = adminSettings();
    for (;;) {
        ed->exec();
        if (!ed->flgSaved)
            return;
        AdminUserRecord rec = ed->record();
        // The balance as first shown, or as stored after a moved-balance retry, so
        // UpdateDatabaseUser writes the balance only if the stored one still equals it.
        rec.shownAccBal = shownBalance;
        const QString newWord = ed->SqlRole->currentText();
        const QString p1 = Trimmed(ed->Pwd1->text());
        // A password is passed only when the first field is non-empty and both fields match after
        // trimming. Otherwise it is empty and no password change is requested.
        const QString password = !p1.isEmpty() && p1 == Trimmed(ed->Pwd2->text()) ? p1 : QString();
        UserChange change;
        if (!runChange([&] { return UpdateDatabaseUser(admin, m_service, rec, oldWord, newWord, password); }, change))
            return;
        if (change.movedBalance) {
            // Everything else the administrator typed stays in the editor; the balance field
            // now shows what is stored, and the next save compares with that.
            QMessageBox::warning(this, kWarning, change.text);
            shownBalance = *change.movedBalance;
            ed->AccBal->setText(shownBalance);
            // Back to exec with the stored balance. Example: shown 100, now stored 120; the editor
            // shows 120, and the next save writes only if the stored value is still 120.
            continue;
        }
        if (!change.done)
            warnNotDone(change.text, change.detail);
        break;
    }
    // Reached after any save, successful or not; a cancelled editor returns above without a
    // reload.
    LoadAdminLists();
}

void AdminTab::EditUserClick() { PanAdmUserListDblClick(); }

// Fresh editor for a new user. The role defaults to the first editable word, the coefficient to 1
// and the balance to 0, the same defaults StoreUserRecord applies to empty fields.
void AdminTab::AddUserClick()
{
    if (!serviceActive())
        return;
    TFrmAdmOperUser *ed = userEditor();
    ed->setWindowTitle(admuser_text::captionAdd);
    ed->setTextLengths(m_textLengths);
    ed->setDecimals(m_decimals);
    ed->username->clear();
    ed->username->setEnabled(true);
    ed->setRoleWord(EditableRoleWords().first());
    for (QLineEdit *e : {ed->Pwd1, ed->Pwd2, ed->fio, ed->mphone, ed->email})
        e->clear();
    ed->UserPrim->clear();
    ed->PriceKoef->setText(QStringLiteral("1"));
    ed->AccBal->setText(QStringLiteral("0"));
    ed->ChkBal->setChecked(false);
    ed->flgNewUser = true;
    ed->exec();
    // A cancelled add still reloads the lists.
    if (!ed->flgSaved) {
        LoadAdminLists();
        return;
    }

    const main_settings_rec_type admin = adminSettings();
    const AdminUserRecord rec = ed->record();
    // Only the first password field is passed here.
    const QString password = Trimmed(ed->Pwd1->text());
    const QString word = ed->SqlRole->currentText();
    UserChange change;
    if (!runChange([&] { return AddDatabaseUser(admin, m_service, rec, password, word); }, change))
        return;
    if (!change.done)
        warnNotDone(change.text, change.detail);
    LoadAdminLists();
}

// Deletes the selected user after confirmation. The role word read from the grid lets
// DeleteDatabaseUser revoke the grant only when that word is editable.
void AdminTab::DelUserClick()
{
    const QString name = PanAdmUserList->currentValue(QStringLiteral("Username"));
    if (!serviceActive())
        return;
    if (Trimmed(name).isEmpty()) {
        TellNothingSelected(this);
        return;
    }
    if (!confirm(QStringLiteral("Вы хотите удалить пользователя ") + name + QStringLiteral("\r\n")
                 + QStringLiteral("из БД, отменить это будет нельзя. Вы уверены?")))
        return;
    const main_settings_rec_type admin = adminSettings();
    const QString word = PanAdmUserList->currentValue(QStringLiteral("Role"));
    UserChange change;
    if (!runChange([&] { return DeleteDatabaseUser(admin, m_service, name, word); }, change))
        return;
    if (!change.done)
        warnNotDone(change.text, change.detail);
    LoadAdminLists();
}

// ---------------------------------------------------------------------------------------------
// Number ranges

void AdminTab::editRule(bool allowed)
{
    // Shared by both rule grids: allowed chooses the grid, the window title, and whether the price
    // field is editable.
    AdminGrid *grid = allowed ? PanAdmAccNom1List : PanAdmAccNom0List;
    const QString id = grid->currentValue(QStringLiteral("ID"));
    // Without a service or a selected rule nothing happens, without the notice deleteRule gives.
    if (!serviceActive() || Trimmed(id).isEmpty())
        return;
    TFrmAdmNomAccess *ed = rangeEditor();
    ed->setDecimals(m_decimals);
    ed->setWindowTitle(allowed ? QStringLiteral("Редактирование РАЗРЕШЕНИЯ отправки смс")
                               : QStringLiteral("Редактирование ЗАПРЕТА отправки смс"));
    ed->nomBegin->setText(grid->currentValue(QStringLiteral("B")));
    ed->nomEnd->setText(grid->currentValue(QStringLiteral("E")));
    ed->nomPrim->setPlainText(grid->currentValue(QStringLiteral("PRIM")));
    ed->PriceInter->setEnabled(allowed);
    // Forbidden rules show 0 in a disabled price field; allowed ones show the stored price with
    // the locale's separator.
    ed->PriceInter->setText(allowed ? localPrice(grid->currentValue(QStringLiteral("PRICE"))) : QStringLiteral("0"));
    ed->exec();
    // storeRule returns false only when run failed and already reported it, and the reload is
    // skipped then. A cancel, a successful store and a refused store all reload.
    if (ed->flgSaved && !storeRule(allowed, id))
        return;
    LoadAdminLists();
}

void AdminTab::addRule(bool allowed)
{
    if (!serviceActive())
        return;
    TFrmAdmNomAccess *ed = rangeEditor();
    ed->setDecimals(m_decimals);
    ed->setWindowTitle(allowed ? QStringLiteral("Добавление РАЗРЕШЕНИЯ отправки смс")
                               : QStringLiteral("Добавление ЗАПРЕТА отправки смс"));
    ed->nomBegin->clear();
    ed->nomEnd->clear();
    ed->nomPrim->clear();
    ed->PriceInter->setEnabled(allowed);
    // For a forbidden rule the field is disabled and empty; storeRule sends 0 whatever it holds.
    ed->PriceInter->setText(allowed ? QStringLiteral("0") : QString());
    ed->exec();
    if (ed->flgSaved && !storeRule(allowed, QString()))
        return;
    LoadAdminLists();
}

// Builds a NumberRule from the editor's fields; an empty id makes it an insert and any other id an
// update. Returns false only when run reported an exception. A refusal by StoreNumberRule is shown
// with its reason and still returns true.
bool AdminTab::storeRule(bool allowed, const QString &id)
{
    const TFrmAdmNomAccess *ed = rangeEditor();
    NumberRule rule;
    rule.id = id;
    rule.b = ed->nomBegin->text();
    rule.e = ed->nomEnd->text();
    rule.prim = ed->nomPrim->toPlainText();
    // Forbidden ranges cost nothing, whatever the field holds.
    rule.price = allowed ? ed->PriceInter->text() : QStringLiteral("0");
    rule.ruleType = allowed ? 1 : 0;
    const main_settings_rec_type admin = adminSettings();
    bool stored = false;
    QString reason;
    if (!run([&] { stored = StoreNumberRule(admin, rule, !id.isEmpty(), &reason); }))
        return false;
    if (!stored)
        warnNotDone(admin_text::ruleNotStored, reason);
    return true;
}

// Unlike editRule, deleting with no selection tells the user so, and the range's start and end are
// shown in the confirmation.
void AdminTab::deleteRule(bool allowed)
{
    AdminGrid *grid = allowed ? PanAdmAccNom1List : PanAdmAccNom0List;
    const QString id = grid->currentValue(QStringLiteral("ID"));
    if (!serviceActive())
        return;
    if (Trimmed(id).isEmpty()) {
        TellNothingSelected(this);
        return;
    }
    if (!confirm(QStringLiteral("Вы хотите удалить интервал: \r\n") + grid->currentValue(QStringLiteral("B"))
                 + QStringLiteral(" - ") + grid->currentValue(QStringLiteral("E")) + QStringLiteral("\r\n")
                 + QStringLiteral("из БД, отменить это будет нельзя. Вы уверены?")))
        return;
    const main_settings_rec_type admin = adminSettings();
    bool deleted = false;
    QString reason;
    if (!run([&] { deleted = DeleteNumberRule(admin, id, &reason); }))
        return;
    if (!deleted)
        warnNotDone(admin_text::ruleNotDeleted, reason);
    LoadAdminLists();
}

// The double click and the Edit, Add and Delete actions of each grid map onto the three shared
// methods, with true for allowed ranges and false for forbidden ones.
void AdminTab::PanAdmAccNom1ListDblClick() { editRule(true); }
void AdminTab::EditNomAccClick() { editRule(true); }
void AdminTab::AddNomAccClick() { addRule(true); }
void AdminTab::DelNomAccClick() { deleteRule(true); }
void AdminTab::PanAdmAccNom0ListDblClick() { editRule(false); }
void AdminTab::EditNomAcc0Click() { editRule(false); }
void AdminTab::AddNomAcc0Click() { addRule(false); }
void AdminTab::DelNomAcc0Click() { deleteRule(false); }

} // namespace tlvx
