// The administration tab, the user editor and the range editor, driven through the main
// window on the offscreen platform against the test server's security database.
#include "admin/admingrid.h"
#include "admin/admintab.h"
#include "admin/mod_admnom.h"
#include "admin/mod_admuser.h"
#include "adminfixture.h"
#include "support/mainwin.h"
#include "core/navbar.h"
#include "core/windowstate.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace tlvx;
using namespace adminfixture;

namespace {

// Acts on the modal windows that open while it lives, one scripted step per window (a nested
// message box is a window of its own). A window without a step left is closed, a message box
// answered with its default; the texts of all message boxes are kept. The wait box of a
// database call is left alone.
class ModalScript : public QObject {
public:
    using Step = std::function<void(QWidget *)>;
    // The timer polls the active modal widget every 15 ms for as long as the script lives, so a
    // script made on the stack covers the calls that follow it in the test.
    ModalScript()
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalScript::tick);
        m_timer.start(15);
    }
    // Steps are used in the order they were added, one for each modal window seen, nested message
    // boxes included.
    void step(Step s) { m_steps << std::move(s); }
    // Presses a button of the next message box.
    void answer(QMessageBox::StandardButton button)
    {
        // A window that is not a message box, or that lacks this button, is closed instead, so the
        // test does not wait on it.
        step([button](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->button(button))
                box->button(button)->click();
            else
                w->close();
        });
    }
    // Texts of every message box seen, in the order they appeared, including boxes answered by the
    // default step.
    QStringList boxes;
    int stepsLeft() const { return int(m_steps.size()); }

private:
    void tick()
    {
        QWidget *w = QApplication::activeModalWidget();
        // A different window on top clears the memory of the last one. A window is then acted on
        // only once while it stays on top, and a new one is taken up on the next tick.
        if (w != m_last)
            m_last = nullptr;
        // Progress dialogs are passed over, so the wait box of a database call runs on its own.
        if (!w || w == m_last || !w->isVisible() || qobject_cast<QProgressDialog *>(w))
            return;
        // Remembered before its step runs, so later ticks do nothing while this window is still
        // open.
        m_last = w;
        // The same dialog may open again right after it closed.
        if (auto *dialog = qobject_cast<QDialog *>(w))
            connect(dialog, &QDialog::finished, this, [this] { m_last = nullptr; }, Qt::SingleShotConnection);
        if (auto *box = qobject_cast<QMessageBox *>(w))
            boxes << box->text();
        // With no step left, a message box is finished with Cancel and any other window is closed.
        Step s = m_steps.isEmpty() ? Step([](QWidget *x) {
            if (auto *box = qobject_cast<QMessageBox *>(x))
                box->done(QMessageBox::Cancel);
            else
                x->close();
        })
                                   : m_steps.takeFirst();
        // Run outside the timer: the step may open a nested modal box of its own. A step whose
        // check failed may leave its window open: close it, so the test ends instead of hanging.
        QTimer::singleShot(0, w, [s, w] {
            // Because w is the context of the call, the call is dropped if the window is destroyed
            // first; the guard tells whether the step itself destroyed it.
            const QPointer<QWidget> guard(w);
            s(w);
            // A window still open is closed here only after a failed check; after a passing step
            // it stays as the step left it.
            if (QTest::currentTestFailed() && guard && guard->isVisible()) {
                if (auto *dialog = qobject_cast<QDialog *>(guard.data()))
                    dialog->reject();
                else
                    guard->close();
            }
        });
    }

    QTimer m_timer;
    // Steps not yet used, taken from the front.
    QList<Step> m_steps;
    // The window last acted on, or null once it has finished or another window is on top.
    QWidget *m_last = nullptr;
};

// Index of the first grid row whose field equals value, or -1 when no row does.
int rowOf(AdminGrid *grid, const QString &field, const QString &value)
{
    for (int r = 0; r < grid->rows(); ++r)
        if (grid->value(r, field) == value)
            return r;
    return -1;
}

QStringList ruleRow(const QString &b)
{
    // PRICE is cast to text with the decimals the table keeps, five here, so 0.35 reads as
    // "0.35000".
    const auto r = rows(QStringLiteral("select RULETYPE, B, E, PRIM, cast(PRICE as varchar(30)) from NOMACCESS where B = ?"), {b});
    // An empty list means no rule starts at b; when several rules do, only the first row fetched
    // is returned.
    if (r.isEmpty())
        return {};
    QStringList out;
    for (const QVariant &v : r.first())
        out << v.toString();
    return out;
}

// Connects with the given user, password and role, and closes again at once on success; the error
// text is dropped, so only whether the login works is returned.
bool canLogIn(const QString &user, const QString &password, const QString &roleName)
{
    main_settings_rec_type s = testenv::settingsFor(user, roleName);
    s.DBFBpwd = password;
    DbConnection conn;
    QString error;
    bool opened = false;
    const bool ok = ConnectDatabase(conn, s, error, opened);
    if (ok)
        conn.close();
    return ok;
}

} // namespace

class TestAdminGui : public QObject {
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;
    // Released from the pointer openMainWindow returns, and deleted in cleanup.
    MainWindow *m_win = nullptr;
    AdminTab *m_tab = nullptr;
    Accounts m_acc;

    // Ends with a slash because the settings file name is appended directly.
    QString folder() const { return m_dir->path() + QLatin1Char('/'); }

    // Fills both fields and calls the connect slot directly; any box it shows is handled by a
    // ModalScript the caller made beforehand.
    void connectAs(const QString &login, const QString &password)
    {
        m_tab->PanAdmLogin->setText(login);
        m_tab->PanAdmPWD->setText(password);
        m_tab->BtnAdmConnectClick();
    }
    void connectAdmin()
    {
        // Checks that the tab took the connection: the service is active and the connect button is
        // off.
        connectAs(QStringLiteral("TADMIN1"), testenv::password());
        QVERIFY(m_tab->serviceActive());
        QVERIFY(!m_tab->BtnAdmConnect->isEnabled());
    }

private slots:
    void init()
    {
        // Under the C locale the decimal fields take and show a point, which expected texts such
        // as "12.5" rely on; editorKeyFilters later switches to Russian to see a comma.
        QLocale::setDefault(QLocale::c());
        // Empties the rules, so each range test starts with empty allowed and forbidden lists.
        exec(QStringLiteral("delete from NOMACCESS"));
        m_dir = new QTemporaryDir;
        // The global settings start empty in each test; the window then reads them from the file
        // written next for TUSER1.
        MainSettings = main_settings_rec_type{};
        QVERIFY(WriteSettingsFile(folder(), QLatin1String(SettingsFileName), testenv::settingsFor(QStringLiteral("TUSER1")),
                                  SettingsKindClient));
        m_win = testenv::openMainWindow(folder()).release();
        m_win->show();
        m_tab = m_win->adminTab;
    }
    void cleanup()
    {
        // The window goes before its folder, and the run's accounts are removed after both,
        // whether the test passed or failed.
        delete m_win;
        m_win = nullptr;
        delete m_dir;
        m_acc.cleanup();
    }

    void administrationItemOpensTheDisconnectedTab()
    {
        // Item 1 of the service group is the administration entry, as the text check confirms.
        NavGroup *service = m_win->XPBarServicePanel;
        QToolButton *item = service->item(1);
        QCOMPARE(item->text().remove(QLatin1Char('&')), QStringLiteral("Администрирование"));
        QVERIFY(item->isEnabled());
        service->setCollapsed(false);
        item->click();
        QCOMPARE(m_win->PCMain->currentWidget(), m_win->TSsetAdmDB);
        QVERIFY(m_win->PCMain->isTabVisible(m_win->PCMain->indexOf(m_win->TSsetDB)));
        QVERIFY(service->isCollapsed());
        QVERIFY(!m_tab->DopPanAdm->isVisible());
        QVERIFY(!m_tab->BtnAdmDisConnect->isEnabled());
        QVERIFY(m_tab->BtnAdmConnect->isEnabled());
        QCOMPARE(m_tab->PanAdmPWD->echoMode(), QLineEdit::Password);
    }

    void wrongLoginWarnsAndShowsTheSettingsTab()
    {
        m_win->XPBarServicePanelItems1Click();
        // The settings file is read before the failed login, so that its bytes can be compared
        // afterwards: a rejected login must leave it unchanged.
        QFile file(folder() + QLatin1String(SettingsFileName));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();
        ModalScript script;
        connectAs(QStringLiteral("TADMIN1"), QStringLiteral("wrong-password"));
        // A wrong password gives exactly one box and switches to the database settings tab, while
        // the main settings keep TUSER1.
        QCOMPARE(script.boxes, QStringList{admin_text::noAccess});
        QCOMPARE(m_win->PCMain->currentWidget(), m_win->TSsetDB);
        QVERIFY(!m_tab->serviceActive());
        QVERIFY(m_tab->BtnAdmConnect->isEnabled());
        QVERIFY(m_tab->PanAdmLogin->isEnabled());
        QVERIFY(!m_tab->DopPanAdm->isVisible());
        QCOMPARE(MainSettings.DBFBusername, QStringLiteral("TUSER1"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // A login that may not read the tab's tables: the box names the right, the tab stays off.
    void aLoginWithoutTheRightsIsToldWhichOne()
    {
        m_win->XPBarServicePanelItems1Click();
        ModalScript script;
        connectAs(QStringLiteral("TUSER1"), testenv::password());
        // TUSER1 can log in but may not read NOMACCESS, so the box names both that user and that
        // right.
        QCOMPARE(script.boxes, QStringList{admin_text::noRight.arg(QStringLiteral("TUSER1"),
                                                                   QStringLiteral("SELECT (чтение) на таблицу NOMACCESS"))});
        QVERIFY(!m_tab->serviceActive());
        QVERIFY(m_tab->BtnAdmConnect->isEnabled());
        QVERIFY(m_tab->PanAdmLogin->isEnabled());
        QVERIFY(!m_tab->DopPanAdm->isVisible());
    }

    void connectListsEveryoneAndDisconnectClears()
    {
        m_win->XPBarServicePanelItems1Click();
        ModalScript script;
        connectAdmin();
        QVERIFY(script.boxes.isEmpty());
        QVERIFY(m_tab->DopPanAdm->isVisible());
        QVERIFY(m_tab->DopPanAdm->isEnabled());
        QVERIFY(m_tab->BtnAdmDisConnect->isEnabled());
        QVERIFY(!m_tab->PanAdmLogin->isEnabled());
        QVERIFY(!m_tab->PanAdmPWD->isEnabled());
        AdminGrid *users = m_tab->PanAdmUserList;
        // TUSER1 holds the ordinary user role, which the grid shows by its word.
        const int r = rowOf(users, QStringLiteral("Username"), QStringLiteral("TUSER1"));
        QVERIFY(r >= 0);
        QCOMPARE(users->value(r, QStringLiteral("Role")), QStringLiteral("Пользователь"));
        QVERIFY(rowOf(users, QStringLiteral("Username"), QStringLiteral("SYSDBA")) >= 0);
        // Sorted by role, descending.
        for (int i = 1; i < users->rows(); ++i)
            QVERIFY(users->value(i - 1, QStringLiteral("Role")) >= users->value(i, QStringLiteral("Role")));

        // Disconnecting empties the list and both login fields, and enables the fields again.
        m_tab->BtnAdmDisConnectClick();
        QVERIFY(!m_tab->serviceActive());
        QCOMPARE(users->rows(), 0);
        QVERIFY(!m_tab->DopPanAdm->isVisible());
        QVERIFY(m_tab->BtnAdmConnect->isEnabled());
        QVERIFY(!m_tab->BtnAdmDisConnect->isEnabled());
        QVERIFY(m_tab->PanAdmLogin->isEnabled() && m_tab->PanAdmLogin->text().isEmpty());
        QVERIFY(m_tab->PanAdmPWD->isEnabled() && m_tab->PanAdmPWD->text().isEmpty());
    }

    void userIsAddedEditedAndDeleted()
    {
        // A name unique to this run, removed in cleanup even if a check fails halfway.
        const QString name = m_acc.fresh();
        m_win->XPBarServicePanelItems1Click();
        connectAdmin();
        ModalScript script;

        // Add.
        script.step([&](QWidget *w) {
            auto *ed = qobject_cast<TFrmAdmOperUser *>(w);
            QVERIFY(ed);
            QCOMPARE(ed->windowTitle(), admuser_text::captionAdd);
            QVERIFY(ed->username->isEnabled() && ed->username->text().isEmpty());
            QCOMPARE(ed->SqlRole->currentText(), QStringLiteral("Пользователь"));
            QCOMPARE(ed->SqlRole->count(), 3);
            QCOMPARE(ed->PriceKoef->text(), QStringLiteral("1"));
            QCOMPARE(ed->AccBal->text(), QStringLiteral("0"));
            QVERIFY(!ed->ChkBal->isChecked());
            ed->username->setText(name);
            ed->Pwd1->setText(QStringLiteral("pw1"));
            ed->Pwd2->setText(QStringLiteral("pw1"));
            ed->fio->setText(QStringLiteral("Новый Пользователь"));
            ed->mphone->setText(QStringLiteral("79001112233"));
            // Typed with a comma under the C locale, the balance is stored as 12.5000 and shown in
            // the grid as 12.5.
            ed->AccBal->setText(QStringLiteral("12,50"));
            ed->ChkBal->setChecked(true);
            ed->SqlRole->setCurrentText(QStringLiteral("Модем"));
            ed->BtnSave->click();
        });
        // AddUserClick runs the editor modally; the step above fills and saves it inside this
        // call, so the checks below see the result.
        m_tab->AddUserClick();
        QCOMPARE(script.stepsLeft(), 0);
        QCOMPARE(script.boxes, QStringList());
        QVERIFY(accountExists(name));
        // The role chosen in the editor becomes the account's only granted role.
        QCOMPARE(grantsOf(name), QStringList{role::modem});
        QStringList row = userRow(name);
        QCOMPARE(row.value(1), QStringLiteral("Новый Пользователь"));
        QCOMPARE(row.value(2), QStringLiteral("12.5000"));
        QCOMPARE(row.value(3), QStringLiteral("1"));
        AdminGrid *users = m_tab->PanAdmUserList;
        int r = rowOf(users, QStringLiteral("Username"), name);
        QVERIFY(r >= 0);
        QCOMPARE(users->value(r, QStringLiteral("Role")), QStringLiteral("Модем"));
        QCOMPARE(users->value(r, QStringLiteral("ACCBAL")), QStringLiteral("12.5"));
        QCOMPARE(users->value(r, QStringLiteral("CHKBAL")), QStringLiteral("1"));
        // Password and role are proved by a real login, not just read back.
        QVERIFY(canLogIn(name, QStringLiteral("pw1"), role::modem));

        // Edit without a password: role and balance change, the password stays.
        QVERIFY(users->selectRow(QStringLiteral("Username"), name));
        script.step([&](QWidget *w) {
            auto *ed = qobject_cast<TFrmAdmOperUser *>(w);
            QVERIFY(ed);
            QCOMPARE(ed->windowTitle(), admuser_text::captionEdit);
            QCOMPARE(ed->username->text(), name);
            QVERIFY(!ed->username->isEnabled());
            QVERIFY(ed->Pwd1->text().isEmpty());
            QCOMPARE(ed->fio->text(), QStringLiteral("Новый Пользователь"));
            QCOMPARE(ed->AccBal->text(), QStringLiteral("12.5"));
            QVERIFY(ed->ChkBal->isChecked());
            QVERIFY(ed->SqlRole->isEnabled());
            QCOMPARE(ed->SqlRole->currentText(), QStringLiteral("Модем"));
            ed->SqlRole->setCurrentText(QStringLiteral("Оператор"));
            // An emptied balance is stored as 0.0000, as checked below.
            ed->AccBal->setText(QString());
            ed->BtnSave->click();
        });
        m_tab->PanAdmUserListDblClick();
        QCOMPARE(script.boxes, QStringList());
        QCOMPARE(grantsOf(name), QStringList{role::oper});
        QCOMPARE(userRow(name).value(2), QStringLiteral("0.0000"));
        // The old password still logs in, now with the new role.
        QVERIFY(canLogIn(name, QStringLiteral("pw1"), role::oper));
        r = rowOf(users, QStringLiteral("Username"), name);
        QCOMPARE(users->value(r, QStringLiteral("Role")), QStringLiteral("Оператор"));

        // Edit with a new password typed twice.
        QVERIFY(users->selectRow(QStringLiteral("Username"), name));
        script.step([&](QWidget *w) {
            auto *ed = qobject_cast<TFrmAdmOperUser *>(w);
            QVERIFY(ed);
            QVERIFY(ed->Pwd1->text().isEmpty());
            ed->Pwd1->setText(QStringLiteral("pw2"));
            ed->Pwd2->setText(QStringLiteral("pw2"));
            ed->BtnSave->click();
        });
        m_tab->EditUserClick();
        QCOMPARE(script.boxes, QStringList());
        QVERIFY(canLogIn(name, QStringLiteral("pw2"), role::oper));
        // After the change only the new password works, and the role is untouched.
        QVERIFY(!canLogIn(name, QStringLiteral("pw1"), role::oper));
        QCOMPARE(grantsOf(name), QStringList{role::oper});

        // Delete.
        QVERIFY(users->selectRow(QStringLiteral("Username"), name));
        // The confirmation is answered Yes; its text names the user and warns that deleting cannot
        // be undone.
        script.answer(QMessageBox::Yes);
        m_tab->DelUserClick();
        QCOMPARE(script.boxes, QStringList{QStringLiteral("Вы хотите удалить пользователя ") + name
                                           + QStringLiteral("\r\nиз БД, отменить это будет нельзя. Вы уверены?")});
        QVERIFY(!accountExists(name));
        QCOMPARE(grantsOf(name), QStringList());
        QVERIFY(userRow(name).isEmpty());
        QCOMPARE(rowOf(users, QStringLiteral("Username"), name), -1);
    }

    void aServerThatDroppedTheTabIsReachedAgain()
    {
        const QString name = m_acc.fresh();
        m_acc.create(name, QStringLiteral("pw"), role::user);
        exec(QStringLiteral("insert into SMSUSERS (IDUS, FIO) values (?, 'Удаляемый')"), {name});
        m_win->XPBarServicePanelItems1Click();
        // Sockets open before connecting are subtracted, so that only the tab's own connections to
        // the server are cut.
        const QSet<int> before = serverSockets();
        connectAdmin();
        const QSet<int> tabs = serverSockets() - before;
        QVERIFY(!tabs.isEmpty());
        ModalScript script;

        // The server restarts: the tab's attachment is dead on our side.
        dropConnections(tabs);
        QVERIFY(m_tab->PanAdmUserList->selectRow(QStringLiteral("Username"), name));
        script.step([](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            // A question before what cannot be undone: Enter answers "Нет".
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
            box->button(QMessageBox::Yes)->click();
        });
        m_tab->DelUserClick();
        // A single box means the dead attachment was replaced without any error being shown.
        QCOMPARE(script.boxes.size(), 1); // the question only
        QVERIFY(!accountExists(name));
        QCOMPARE(grantsOf(name), QStringList());
        QVERIFY(userRow(name).isEmpty());
        QCOMPARE(rowOf(m_tab->PanAdmUserList, QStringLiteral("Username"), name), -1);

        // Dropped again: a refresh still shows who is there now.
        dropConnections(serverSockets() - before);
        // An account made after the second drop must appear after the refresh, which shows the
        // list was read over a working connection.
        const QString other = m_acc.fresh();
        m_acc.create(other, QStringLiteral("pw"));
        m_tab->BtnAdmListRefrClick();
        QVERIFY(rowOf(m_tab->PanAdmUserList, QStringLiteral("Username"), other) >= 0);
        QCOMPARE(script.boxes.size(), 1);
    }

    void aBalanceTheServerChangedIsNotOverwritten()
    {
        const QString name = m_acc.fresh();
        m_acc.create(name, QStringLiteral("pw"), role::user);
        exec(QStringLiteral("insert into SMSUSERS (IDUS, FIO, ACCBAL, MPHONE) values (?, 'Клиент', 10, '7900')"), {name});
        m_win->XPBarServicePanelItems1Click();
        connectAdmin();
        ModalScript script;
        AdminGrid *users = m_tab->PanAdmUserList;

        // The server charges while the editor is open; only the name is edited.
        QVERIFY(users->selectRow(QStringLiteral("Username"), name));
        script.step([&](QWidget *w) {
            auto *ed = qobject_cast<TFrmAdmOperUser *>(w);
            QVERIFY(ed);
            QCOMPARE(ed->AccBal->text(), QStringLiteral("10"));
            // The server moves the balance from 10 to 8.5 while the editor still shows 10; the
            // balance field is left alone, so saving keeps 8.5.
            exec(QStringLiteral("update SMSUSERS set ACCBAL = 8.5 where IDUS = ?"), {name});
            ed->fio->setText(QStringLiteral("Клиент Второй"));
            ed->BtnSave->click();
        });
        m_tab->PanAdmUserListDblClick();
        QCOMPARE(script.boxes, QStringList());
        QCOMPARE(userRow(name).value(1), QStringLiteral("Клиент Второй"));
        QCOMPARE(userRow(name).value(2), QStringLiteral("8.5000"));

        // A balance typed over one the server changed: said so, the editor comes back with
        // what was typed and the stored balance, and the next save stores the new one.
        QVERIFY(users->selectRow(QStringLiteral("Username"), name));
        script.step([&](QWidget *w) {
            auto *ed = qobject_cast<TFrmAdmOperUser *>(w);
            QVERIFY(ed);
            QCOMPARE(ed->AccBal->text(), QStringLiteral("8.5"));
            // Here the stored balance moves to 7 under a field that showed 8.5 and is then
            // overwritten with 100.
            exec(QStringLiteral("update SMSUSERS set ACCBAL = 7 where IDUS = ?"), {name});
            ed->AccBal->setText(QStringLiteral("100"));
            ed->email->setText(QStringLiteral("k@example.org"));
            ed->BtnSave->click();
        });
        // Steps follow the windows in order: the warning box, then the editor again with the
        // balance now 7 and the typed email kept.
        script.answer(QMessageBox::Ok);
        script.step([&](QWidget *w) {
            auto *ed = qobject_cast<TFrmAdmOperUser *>(w);
            QVERIFY(ed);
            QCOMPARE(ed->AccBal->text(), QStringLiteral("7"));
            QCOMPARE(ed->email->text(), QStringLiteral("k@example.org"));
            ed->AccBal->setText(QStringLiteral("107"));
            ed->BtnSave->click();
        });
        m_tab->PanAdmUserListDblClick();
        QCOMPARE(script.stepsLeft(), 0);
        // The only box is the warning naming the stored balance 7, and the second save stores 107.
        QCOMPARE(script.boxes, QStringList{admin_text::balanceMoved.arg(QStringLiteral("7"))});
        QCOMPARE(userRow(name).value(2), QStringLiteral("107.0000"));
        QCOMPARE(userRow(name).value(5), QStringLiteral("k@example.org"));
    }

    void editorsHoldNamesAndDecimalsToTheServer()
    {
        m_win->XPBarServicePanelItems1Click();
        connectAdmin();
        ModalScript script;
        int nameMax = 0;
        script.step([&](QWidget *w) {
            auto *ed = qobject_cast<TFrmAdmOperUser *>(w);
            QVERIFY(ed);
            // Kept so that the limit on the name's length can be checked after the editor has
            // closed.
            nameMax = ed->username->maxLength();
            // Four places is what the server keeps here: 12,505 is no more than that.
            ed->username->setText(QStringLiteral("U1"));
            ed->Pwd1->setText(QStringLiteral("p"));
            ed->Pwd2->setText(QStringLiteral("p"));
            ed->fio->setText(QStringLiteral("Ф"));
            ed->mphone->setText(QStringLiteral("7"));
            // 12,50505 has five decimals against the four the balance keeps, so saving is refused
            // with a box, and the editor stays open with focus on the balance.
            ed->AccBal->setText(QStringLiteral("12,50505"));
            ed->BtnSave->click();
        });
        script.answer(QMessageBox::Ok);
        script.step([&](QWidget *w) {
            auto *ed = qobject_cast<TFrmAdmOperUser *>(w);
            QVERIFY(ed);
            QVERIFY(!ed->flgSaved);
            QCOMPARE(ed->focusWidget(), ed->AccBal);
            ed->BtnClose->click();
        });
        m_tab->AddUserClick();
        QCOMPARE(script.stepsLeft(), 0);
        QCOMPARE(script.boxes,
                 QStringList{admin_text::tooManyDecimals.arg(admin_text::balanceCaption, QStringLiteral("4 знаков"))});
        // The server's own limit for names (31 in Firebird 3), below the stand-in's IDUS.
        QCOMPARE(nameMax, 31);
        script.boxes.clear();

        script.step([&](QWidget *w) {
            auto *ed = qobject_cast<TFrmAdmNomAccess *>(w);
            QVERIFY(ed);
            ed->nomBegin->setText(QStringLiteral("7900"));
            // 0,123456 has six decimals against the five of the price; it is refused the same way,
            // and no rule starting at 7900 is stored.
            ed->PriceInter->setText(QStringLiteral("0,123456"));
            ed->BtnSave->click();
        });
        script.answer(QMessageBox::Ok);
        script.step([&](QWidget *w) {
            auto *ed = qobject_cast<TFrmAdmNomAccess *>(w);
            QVERIFY(ed);
            QCOMPARE(ed->focusWidget(), ed->PriceInter);
            ed->BtnClose->click();
        });
        m_tab->AddNomAccClick();
        QCOMPARE(script.boxes,
                 QStringList{admin_text::tooManyDecimals.arg(admin_text::priceCaption, QStringLiteral("5 знаков"))});
        QVERIFY(ruleRow(QStringLiteral("7900")).isEmpty());
    }

    void everyColumnFitsTheWindowAsItOpens()
    {
        const QString name = m_acc.fresh();
        m_acc.create(name, QStringLiteral("pw"), role::user);
        // Values that need wide columns: a seven-digit balance with four decimals, eleven-digit
        // numbers and a price with five decimals.
        exec(QStringLiteral("insert into SMSUSERS (IDUS, FIO, ACCBAL, CHKBAL) values (?, 'Ф', 1234567.8912, 1)"), {name});
        exec(QStringLiteral("insert into NOMACCESS (RULETYPE, B, E, PRIM, PRICE) values (1, 79000000000, 79999999999, 'x', 12345.12345)"));
        exec(QStringLiteral("insert into NOMACCESS (RULETYPE, B, E, PRIM, PRICE) values (0, 79112223344, 79112229999, 'y', 0)"));
        // The size the window first opens with, and the smallest it can be made.
        for (const QSize size : {QSize(1100, 700), kMinimumWindowSize}) {
            m_win->resize(size);
            m_win->XPBarServicePanelItems1Click();
            // Connects only on the first pass; on the second pass the tab is still connected.
            if (m_tab->BtnAdmConnect->isEnabled())
                connectAdmin();
            m_tab->BtnAdmListRefrClick();
            // Lets the grids lay out at the new size before the scroll bars are read.
            QTest::qWait(50);
            for (AdminGrid *grid : {m_tab->PanAdmUserList, m_tab->PanAdmAccNom1List, m_tab->PanAdmAccNom0List}) {
                QVERIFY(grid->rows() > 0);
                // A horizontal scroll bar maximum of 0 means every column fits without scrolling.
                QVERIFY2(grid->horizontalScrollBar()->maximum() == 0,
                         qPrintable(QStringLiteral("%1 at %2x%3").arg(grid->objectName()).arg(size.width()).arg(size.height())));
            }
        }
    }

    void rolesOutsideTheEditableThreeCannotBeChanged()
    {
        const QString bare = m_acc.fresh();
        m_acc.create(bare, QStringLiteral("pw"));
        m_win->XPBarServicePanelItems1Click();
        connectAdmin();
        ModalScript script;
        // Kept to show afterwards that opening and closing the editor changed no grants.
        const QStringList adminGrants = grantsOf(QStringLiteral("TADMIN1"));

        struct Case {
            QString user;
            QString word;
        };
        for (const Case &c : {Case{QStringLiteral("TADMIN1"), QStringLiteral("Администратор")}, Case{bare, QString()}}) {
            QVERIFY(m_tab->PanAdmUserList->selectRow(QStringLiteral("Username"), c.user));
            bool seen = false;
            script.step([&](QWidget *w) {
                auto *ed = qobject_cast<TFrmAdmOperUser *>(w);
                QVERIFY(ed);
                seen = true;
                QVERIFY(!ed->SqlRole->isEnabled());
                // Four entries against the three of the add editor: the account's role is outside
                // the editable three, so the box is disabled and shows that role's word, or
                // nothing for an account without a role.
                QCOMPARE(ed->SqlRole->count(), 4);
                QCOMPARE(ed->SqlRole->currentText(), c.word);
                ed->BtnClose->click();
            });
            m_tab->PanAdmUserListDblClick();
            QVERIFY(seen);
        }
        // Closing without saving leaves the grants of both accounts as they were.
        QCOMPARE(grantsOf(QStringLiteral("TADMIN1")), adminGrants);
        QCOMPARE(grantsOf(bare), QStringList());
        QVERIFY(script.boxes.isEmpty());
    }

    void editorChecksInOrder_data()
    {
        QTest::addColumn<bool>("adding");
        QTest::addColumn<QStringList>("fields"); // Pwd1, Pwd2, username, fio, mphone
        QTest::addColumn<QString>("message");    // empty: saved
        QTest::addColumn<QString>("focus");
        // Each row fills Pwd1, Pwd2, username, fio and mphone and names the first box expected;
        // together the rows show the order: passwords, then user name, then full name, then
        // mobile.
        QTest::newRow("passwords differ first") << false << QStringList{"a", "b", "", "", ""} << admuser_text::passwordsDiffer
                                                << "Pwd1";
        // An empty second password counts as different from the first.
        QTest::newRow("only the first password") << false << QStringList{"a", "", "U1", "Ф", "7"}
                                                  << admuser_text::passwordsDiffer << "Pwd1";
        // An empty password is refused only when adding; when editing it means keeping the current
        // password.
        QTest::newRow("new user needs a password") << true << QStringList{"", "", "", "", ""} << admuser_text::passwordRequired
                                                   << "Pwd1";
        // A name of a single space counts as empty.
        QTest::newRow("user name") << false << QStringList{"", "", " ", "", ""} << admuser_text::userNameEmpty << "username";
        // A second password that differs from the first only by spaces passes the comparison, so
        // the full name is the first field reported.
        QTest::newRow("full name") << true << QStringList{"p", " p ", "U1", "", ""} << admuser_text::fioEmpty << "fio";
        QTest::newRow("mobile") << false << QStringList{"", "", "U1", "Ф", ""} << admuser_text::mphoneEmpty << "mphone";
        // When editing, an empty first password skips the comparison, even with text in the second
        // field.
        QTest::newRow("edit without password") << false << QStringList{"", "x", "U1", "Ф", "7"} << "" << "";
        QTest::newRow("new user complete") << true << QStringList{"p", "p", "U1", "Ф", "7"} << "" << "";
    }
    void editorChecksInOrder()
    {
        QFETCH(bool, adding);
        QFETCH(QStringList, fields);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        // The editor is built and shown on its own, so BtnSaveClick runs only its checks, straight
        // from the test.
        TFrmAdmOperUser ed;
        ed.flgNewUser = adding;
        ed.show();
        QLineEdit *edits[] = {ed.Pwd1, ed.Pwd2, ed.username, ed.fio, ed.mphone};
        for (int i = 0; i < 5; ++i)
            edits[i]->setText(fields.at(i));
        // No steps are added: any box gets the default Cancel, and only its text is recorded.
        ModalScript script;
        ed.BtnSaveClick();
        // Retries until the timer has had time to see the box, or until no box has come.
        QTRY_COMPARE(script.boxes.size(), message.isEmpty() ? 0 : 1);
        if (message.isEmpty()) {
            QVERIFY(ed.flgSaved);
            return;
        }
        QCOMPARE(script.boxes.first(), message);
        QVERIFY(!ed.flgSaved);
        QVERIFY(ed.isVisible());
        QCOMPARE(ed.focusWidget()->objectName(), focus);
    }

    void editorKeyFilters()
    {
        TFrmAdmOperUser ed;
        ed.show();
        // Only letters and digits get into the name: "ab_c 1Z-" leaves "abc1Z".
        QTest::keyClicks(ed.username, QStringLiteral("ab_c 1Z-"));
        QCOMPARE(ed.username->text(), QStringLiteral("abc1Z"));
        // Only digits get into the mobile: "+7 (900) 1" leaves "79001".
        QTest::keyClicks(ed.mphone, QStringLiteral("+7 (900) 1"));
        QCOMPARE(ed.mphone->text(), QStringLiteral("79001"));
        // Traced: the leading comma and the minus are refused, the second comma shows as the C
        // locale's point, and the final 6 is refused, which leaves 12.345.
        QTest::keyClicks(ed.AccBal, QStringLiteral(",-12,3456"));
        QCOMPARE(ed.AccBal->text(), QStringLiteral("12.345"));
        QTest::keyClick(ed.AccBal, Qt::Key_Backspace);
        QCOMPARE(ed.AccBal->text(), QStringLiteral("12.34"));
        // A second point is refused, so "1.5.5" leaves 1.55.
        QTest::keyClicks(ed.PriceKoef, QStringLiteral("1.5.5"));
        QCOMPARE(ed.PriceKoef->text(), QStringLiteral("1.55"));

        TFrmAdmNomAccess nom;
        nom.show();
        // The price stops at five decimals: the final 6 and 7 are refused.
        QTest::keyClicks(nom.PriceInter, QStringLiteral("0,1234567"));
        QCOMPARE(nom.PriceInter->text(), QStringLiteral("0.12345"));

        // Under the Russian locale a typed point is shown as a comma.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        ed.AccBal->clear();
        QTest::keyClicks(ed.AccBal, QStringLiteral("7.25"));
        QCOMPARE(ed.AccBal->text(), QStringLiteral("7,25"));
    }

    void rangesAreAddedEditedAndDeleted()
    {
        m_win->XPBarServicePanelItems1Click();
        connectAdmin();
        ModalScript script;
        AdminGrid *allowed = m_tab->PanAdmAccNom1List;
        AdminGrid *forbidden = m_tab->PanAdmAccNom0List;

        // An allowed single number, priced with a comma.
        script.step([&](QWidget *w) {
            auto *ed = qobject_cast<TFrmAdmNomAccess *>(w);
            QVERIFY(ed);
            QCOMPARE(ed->windowTitle(), QStringLiteral("Добавление РАЗРЕШЕНИЯ отправки смс"));
            QVERIFY(ed->PriceInter->isEnabled());
            QCOMPARE(ed->PriceInter->text(), QStringLiteral("0"));
            // A rule with only a first number is stored with E 0 and shown with an empty E; the
            // price typed with a comma is stored with five decimals.
            ed->nomBegin->setText(QStringLiteral("79001234567"));
            ed->PriceInter->setText(QStringLiteral("0,35"));
            ed->nomPrim->setPlainText(QStringLiteral("один номер"));
            ed->BtnSave->click();
        });
        m_tab->AddNomAccClick();
        QCOMPARE(ruleRow(QStringLiteral("79001234567")),
                 (QStringList{"1", "79001234567", "0", "один номер", "0.35000"}));
        QCOMPARE(allowed->rows(), 1);
        QCOMPARE(allowed->value(0, QStringLiteral("E")), QString());
        QCOMPARE(allowed->value(0, QStringLiteral("PRICE")), QStringLiteral("0.35"));

        // A forbidden range: price 0 whatever the field held.
        script.step([&](QWidget *w) {
            auto *ed = qobject_cast<TFrmAdmNomAccess *>(w);
            QVERIFY(ed);
            QCOMPARE(ed->windowTitle(), QStringLiteral("Добавление ЗАПРЕТА отправки смс"));
            QVERIFY(!ed->PriceInter->isEnabled());
            QVERIFY(ed->PriceInter->text().isEmpty());
            // The disabled price field is filled anyway, to show that a forbidden rule stores
            // price 0 whatever it holds.
            ed->PriceInter->setText(QStringLiteral("5"));
            ed->nomBegin->setText(QStringLiteral("7800"));
            ed->nomEnd->setText(QStringLiteral("7899"));
            ed->BtnSave->click();
        });
        m_tab->AddNomAcc0Click();
        QCOMPARE(ruleRow(QStringLiteral("7800")), (QStringList{"0", "7800", "7899", "", "0.00000"}));
        QCOMPARE(forbidden->rows(), 1);

        // Editing the forbidden range into a single number keeps its type and price.
        QVERIFY(forbidden->selectRow(QStringLiteral("B"), QStringLiteral("7800")));
        script.step([&](QWidget *w) {
            auto *ed = qobject_cast<TFrmAdmNomAccess *>(w);
            QVERIFY(ed);
            QCOMPARE(ed->windowTitle(), QStringLiteral("Редактирование ЗАПРЕТА отправки смс"));
            QVERIFY(!ed->PriceInter->isEnabled());
            QCOMPARE(ed->PriceInter->text(), QStringLiteral("0"));
            QCOMPARE(ed->nomEnd->text(), QStringLiteral("7899"));
            // Clearing the end turns the range into a single number stored with E 0, while its
            // type and price stay.
            ed->nomEnd->clear();
            ed->BtnSave->click();
        });
        m_tab->PanAdmAccNom0ListDblClick();
        QCOMPARE(ruleRow(QStringLiteral("7800")), (QStringList{"0", "7800", "0", "", "0.00000"}));

        // The single number saved as it is stays a single number.
        QVERIFY(allowed->selectRow(QStringLiteral("B"), QStringLiteral("79001234567")));
        script.step([&](QWidget *w) {
            auto *ed = qobject_cast<TFrmAdmNomAccess *>(w);
            QVERIFY(ed);
            QCOMPARE(ed->windowTitle(), QStringLiteral("Редактирование РАЗРЕШЕНИЯ отправки смс"));
            QVERIFY(ed->nomEnd->text().isEmpty());
            QCOMPARE(ed->PriceInter->text(), QStringLiteral("0.35"));
            // Saved unchanged, the empty end stays E 0 and nothing else in the row moves.
            ed->BtnSave->click();
        });
        m_tab->EditNomAccClick();
        QCOMPARE(ruleRow(QStringLiteral("79001234567")),
                 (QStringList{"1", "79001234567", "0", "один номер", "0.35000"}));
        QCOMPARE(script.boxes, QStringList());

        // A first number that is no number: the change is refused, and the administrator told.
        QVERIFY(allowed->selectRow(QStringLiteral("B"), QStringLiteral("79001234567")));
        script.step([&](QWidget *w) {
            auto *ed = qobject_cast<TFrmAdmNomAccess *>(w);
            QVERIFY(ed);
            // A letter in the first number means the rule is not stored: one box says so, and the
            // stored rule keeps type 1.
            ed->nomBegin->setText(QStringLiteral("79o0"));
            ed->BtnSave->click();
        });
        m_tab->EditNomAccClick();
        QCOMPARE(script.boxes, QStringList{admin_text::ruleNotStored});
        QCOMPARE(ruleRow(QStringLiteral("79001234567")).value(0), QStringLiteral("1"));
        script.boxes.clear();

        // The first number is required; the editor stays open.
        script.step([&](QWidget *w) {
            auto *ed = qobject_cast<TFrmAdmNomAccess *>(w);
            QVERIFY(ed);
            // With the first number empty, the box comes first, then the third step closes the
            // editor, which is still unsaved.
            ed->nomBegin->clear();
            ed->BtnSave->click();
        });
        script.step([](QWidget *w) { static_cast<QMessageBox *>(w)->button(QMessageBox::Ok)->click(); });
        script.step([&](QWidget *w) {
            auto *ed = qobject_cast<TFrmAdmNomAccess *>(w);
            QVERIFY(ed);
            QVERIFY(!ed->flgSaved);
            ed->BtnClose->click();
        });
        m_tab->AddNomAccClick();
        QCOMPARE(script.stepsLeft(), 0);
        QCOMPARE(script.boxes, QStringList{admnom_text::beginRequired});
        // Still the two earlier rules: neither the refused edit nor the empty add stored anything.
        QCOMPARE(rows(QStringLiteral("select count(*) from NOMACCESS")).first().at(0).toInt(), 2);
        script.boxes.clear();

        // Deleting the single number names it with nothing after the dash; Enter would say "Нет".
        QVERIFY(allowed->selectRow(QStringLiteral("B"), QStringLiteral("79001234567")));
        script.step([](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            // No is the default button, so Enter keeps the rule.
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
            box->button(QMessageBox::Yes)->click();
        });
        m_tab->DelNomAccClick();
        // For a single number nothing follows the dash.
        QCOMPARE(script.boxes, QStringList{QStringLiteral("Вы хотите удалить интервал: \r\n79001234567 - \r\nиз БД, "
                                                          "отменить это будет нельзя. Вы уверены?")});
        QVERIFY(ruleRow(QStringLiteral("79001234567")).isEmpty());
        QCOMPARE(allowed->rows(), 0);
        QCOMPARE(forbidden->rows(), 1);
    }

    void actionsNeedTheSecurityService()
    {
        // Disconnected: no editor opens.
        ModalScript script;
        // Counts windows the three steps see; zero means none of the three actions opened anything
        // while disconnected.
        int opened = 0;
        for (int i = 0; i < 3; ++i)
            script.step([&](QWidget *w) {
                ++opened;
                w->close();
            });
        m_win->XPBarServicePanelItems1Click();
        m_tab->AddUserClick();
        m_tab->AddNomAccClick();
        m_tab->AddNomAcc0Click();
        // Gives the 15 ms timer several ticks to see any window.
        QTest::qWait(100);
        QCOMPARE(opened, 0);
        QVERIFY(script.boxes.isEmpty());
    }
};

// QTEST_MAIN makes the application object the widgets need and runs each private slot as a test,
// with init before and cleanup after each one.
QTEST_MAIN(TestAdminGui)
#include "tst_admingui.moc"
