// The main window with the keyboard alone, against the private test server: the usual keys of
// every list tab, the main jobs from start to stored rows, the navigation bar's keys and focus
// ring, leaving with work open, and where the focus stands when a dialog opens.
#include "../contacts/fixture.h"
#include "../messages/msgfixture.h"
#include "admin/mod_admnom.h"
#include "admin/admintab.h"
#include "admin/mod_admuser.h"
#include "contacts/clientstab.h"
#include "contacts/mod_clients.h"
#include "contacts/mod_group.h"
#include "contacts/mod_impclients.h"
#include "contacts/mod_selclients.h"
#include "core/boxes.h"
#include "core/dbcall.h"
#include "core/keyboard.h"
#include "events/eventstab.h"
#include "events/mod_eventplan.h"
#include "mailings/mailingstab.h"
#include "mailings/mod_createlist.h"
#include "mailings/mod_getnomlist.h"
#include "mailings/mod_rasedit.h"
#include "mailings/mod_rasmsgupd.h"
#include "messages/messagetabs.h"
#include "messages/mod_expsms.h"
#include "messages/mod_selsmsout.h"
#include "messages/smseditor.h"
#include "support/mainwin.h"
#include "support/modal.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>
#include <utility>

using namespace tlvx;
using msgfixture::countOf;
using msgfixture::idsOf;

namespace {

const QString user1 = QStringLiteral("TUSER1");

QWidget *focused() { return QApplication::focusWidget(); }

bool tabTo(QWidget *target, int most = 40)
{
    QStringList walked;
    for (int i = 0; i < most && focused() && focused() != target; ++i) {
        walked << focused()->objectName() + QLatin1Char(':') + QLatin1String(focused()->metaObject()->className());
        QTest::keyClick(focused(), Qt::Key_Tab);
    }
    if (focused() != target)
        qWarning("Tab never reached %s: %s", qPrintable(target->objectName()), qPrintable(walked.join(QLatin1Char(' '))));
    return focused() == target;
}

// A dialog a step left open after a failed check is closed, so the test fails instead of hanging.
struct CloseLeftOpen {
    QWidget *w;
    ~CloseLeftOpen()
    {
        if (w->isVisible())
            w->close();
    }
};

void activate(QWidget *w)
{
    w->activateWindow();
    // The offscreen platform sometimes leaves a just closed dialog's window as the focus window.
    if (!QTest::qWaitForWindowActive(w, 1000))
        QApplication::setActiveWindow(w);
    QVERIFY(QTest::qWaitForWindowActive(w));
}

// The window that comes up modally: its class is noted, then act() runs on it (closing it
// unless act is given).
struct ModalSeen {
    QString className;
    QString text;
};
// Watchers still waiting when a test ends; they must not act on the next test's windows.
QList<QPointer<QTimer>> &pendingWatchers()
{
    static QList<QPointer<QTimer>> timers;
    return timers;
}

// The next modal window other than a wait box (which comes and goes by itself) and notThis.
void nextModal(std::function<void(QWidget *)> act, QWidget *notThis = nullptr)
{
    auto *timer = new QTimer;
    pendingWatchers() << timer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act), notThis] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w == notThis || qobject_cast<QProgressDialog *>(w))
            return;
        timer->stop();
        timer->deleteLater();
        act(w);
    });
    timer->start();
}

std::shared_ptr<ModalSeen> onModal(std::function<void(QWidget *)> act = {})
{
    auto seen = std::make_shared<ModalSeen>();
    nextModal([seen, act](QWidget *w) {
        seen->className = QLatin1String(w->metaObject()->className());
        if (auto *box = qobject_cast<QMessageBox *>(w))
            seen->text = box->text();
        // Keys go to the active window: wait until it is the one that came up.
        w->activateWindow();
        if (!QTest::qWaitForWindowActive(w))
            qWarning("%s did not become active", w->metaObject()->className());
        if (act) {
            act(w);
        } else if (auto *box = qobject_cast<QMessageBox *>(w)) {
            testenv::pressEnterOn(box); // the default answer
        } else {
            w->close();
        }
    });
    return seen;
}

// The smallest contrast between the pixels that differ in two pictures of a control; 0 when
// none differs.
double leastContrast(const QImage &plain, const QImage &ring)
{
    double least = 100;
    int changed = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (plain.pixel(x, y) != ring.pixel(x, y)) {
                ++changed;
                least = std::min(least, ContrastRatio(QColor(plain.pixel(x, y)), QColor(ring.pixel(x, y))));
            }
    return changed > 0 ? least : 0;
}

// The smallest contrast between a control's pixels with the focus and the same pixels without:
// the ring against what it is drawn on.
double ringContrast(QWidget *w)
{
    w->clearFocus();
    QApplication::processEvents();
    const QImage plain = w->grab().toImage();
    w->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage ring = w->grab().toImage();
    return leastContrast(plain, ring);
}

using Factory = std::function<QDialog *()>;
using FieldOf = std::function<QWidget *(QDialog *)>;

template <class D, class W>
FieldOf field(W *D::*member)
{
    return [member](QDialog *d) -> QWidget * { return static_cast<D *>(d)->*member; };
}

} // namespace

Q_DECLARE_METATYPE(Factory)
Q_DECLARE_METATYPE(FieldOf)

class TstKeyboardJobs : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    MainWindow *m_main = nullptr;

    QString folder() const { return m_dir.path() + QLatin1Char('/'); }

    void openWindow()
    {
        m_main = testenv::openMainWindow(folder()).release();
        QVERIFY(m_main->IBDBFBsms.isOpen());
        m_main->show();
        activate(m_main);
    }

    // One row in every list the tabs show.
    void fillEveryList()
    {
        msgfixture::insertOutgoing(user1, QStringLiteral("79000000001"), QStringLiteral("out"));
        msgfixture::insertSent(user1, QStringLiteral("79000000002"), QStringLiteral("sent"));
        msgfixture::insertReceived(user1, QStringLiteral("79000000003"), QStringLiteral("in"));
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        fixture::link(0, root, fixture::client(QStringLiteral("Petrov"), QStringLiteral("79000000004")));
        fixture::event(QStringLiteral("Event"), true);
        fixture::insertReturning(fixture::user1(),
                                 QStringLiteral("insert into RASSYLKIUSER (NAME,TXTDESC,FLGUSETIME,TIMEON,TIMEOFF,DTPLAN,"
                                                "DEFLANGMSG,FLGDEFLANGMSG,STATUS,FLGREPORT) values "
                                                "('Spring','',0,'00:00:00','00:00:00',current_timestamp,'R',0,0,0) returning ID"),
                                 {});
    }

    // Shows the tab through its navigation item and puts the focus on its list's first row.
    QAbstractItemView *enterList(const QString &tab)
    {
        QAbstractItemView *view = nullptr;
        if (tab == QLatin1String("out")) {
            m_main->XPBarSMSpanelItems0Click();
            view = m_main->outgoingTab->DBGridOUT;
        } else if (tab == QLatin1String("sent")) {
            m_main->XPBarSMSpanelItems1Click();
            view = m_main->sentTab->DBGridSEND;
        } else if (tab == QLatin1String("in")) {
            m_main->XPBarSMSpanelItems2Click();
            view = m_main->receivedTab->DBGridIN;
        } else if (tab == QLatin1String("mailings")) {
            m_main->XPBarRasPanelItems0Click();
            view = m_main->mailingsTab->DBGridRasList;
        } else if (tab == QLatin1String("clients")) {
            m_main->XPBarClientsPanelItems0Click();
            view = m_main->clientsTab->DBGridClients;
        } else if (tab == QLatin1String("groups")) {
            m_main->XPBarClientsPanelItems0Click();
            view = m_main->clientsTab->DBTreeGroup;
        } else if (tab == QLatin1String("events")) {
            m_main->XPBarClientsPanelItems3Click();
            view = m_main->eventsTab->DBGridEventPlan;
        }
        activate(m_main);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Home);
        if (view->selectionModel()->selectedRows().isEmpty())
            QTest::keyClick(view, Qt::Key_Space);
        return view;
    }

    static ListModel *modelOf(QAbstractItemView *view)
    {
        auto *grid = qobject_cast<ListGrid *>(view);
        return grid ? grid->listModel() : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(WriteSettingsFile(folder(), QLatin1String(SettingsFileName), testenv::settingsFor(user1), SettingsKindClient));
        InstallDialogKeys(qApp);
    }

    void init() { testenv::wipeUserData(); }

    void cleanup()
    {
        for (const QPointer<QTimer> &t : std::exchange(pendingWatchers(), {}))
            delete t.data();
        delete m_main;
        m_main = nullptr;
    }

    // The same keys in every tab: F5 reads the list again, Enter and F4 open the current row,
    // Ctrl+N a new one, Ctrl+F the selection dialog, Delete asks first and "Нет" (Enter) keeps
    // every row.
    void listKeysInEveryTab_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("opens"); // the modal window's class; empty: the list is read again
        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        const QString box = QStringLiteral("QMessageBox");
        const QString editor = QStringLiteral("tlvx::TFrmSMS1Create");
        struct Row {
            const char *tab;
            int key;
            int mods;
            QString opens;
        };
        const QList<Row> rows{
            {"out", Qt::Key_F5, none, {}},
            {"out", Qt::Key_Return, none, editor},
            {"out", Qt::Key_F4, none, editor},
            {"out", Qt::Key_N, ctrl, editor},
            {"out", Qt::Key_F, ctrl, QStringLiteral("tlvx::TFrmSelSMSout")},
            {"out", Qt::Key_Delete, none, box},
            {"sent", Qt::Key_F5, none, {}},
            {"sent", Qt::Key_Return, none, editor},
            {"sent", Qt::Key_N, ctrl, editor},
            {"sent", Qt::Key_Delete, none, box},
            {"in", Qt::Key_F5, none, {}},
            {"in", Qt::Key_Enter, none, editor},
            {"in", Qt::Key_N, ctrl, editor},
            {"in", Qt::Key_Delete, none, box},
            {"mailings", Qt::Key_F5, none, {}},
            {"mailings", Qt::Key_Return, none, QStringLiteral("tlvx::TFrmRasEdit")},
            {"mailings", Qt::Key_N, ctrl, QStringLiteral("tlvx::TFrmListCreate")},
            {"clients", Qt::Key_F5, none, {}},
            {"clients", Qt::Key_Return, none, QStringLiteral("tlvx::TFrmClientOper")},
            {"clients", Qt::Key_N, ctrl, QStringLiteral("tlvx::TFrmClientOper")},
            {"clients", Qt::Key_F, ctrl, QStringLiteral("tlvx::TFrmSelClients")},
            {"clients", Qt::Key_Delete, none, box},
            {"groups", Qt::Key_Return, none, QStringLiteral("tlvx::TFrmGroupOper")},
            {"groups", Qt::Key_Delete, none, box},
            {"events", Qt::Key_F5, none, {}},
            {"events", Qt::Key_F4, none, QStringLiteral("tlvx::TFrmEventPlan")},
            {"events", Qt::Key_N, ctrl, QStringLiteral("tlvx::TFrmEventPlan")},
            {"events", Qt::Key_Delete, none, box},
        };
        for (const Row &r : rows)
            QTest::addRow("%s %s", r.tab, qPrintable(QKeySequence(r.key | r.mods).toString()))
                << QString::fromLatin1(r.tab) << r.key << r.mods << r.opens;
    }

    void listKeysInEveryTab()
    {
        QFETCH(QString, tab);
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, opens);
        fillEveryList();
        openWindow();
        QAbstractItemView *view = enterList(tab);
        QVERIFY(view->hasFocus());
        QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
        ListModel *model = tab == QLatin1String("groups") ? m_main->IBDSetGrClients : modelOf(view);
        const int before = model->rowsRead();
        QVERIFY(before > 0);
        QSignalSpy reread(tab == QLatin1String("clients") ? m_main->IBDSetGrClients : model, &ListModel::reopened);

        std::shared_ptr<ModalSeen> seen;
        if (!opens.isEmpty())
            seen = onModal();
        QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(mods));
        if (opens.isEmpty()) {
            QCOMPARE(reread.size(), 1);
        } else {
            QTRY_COMPARE(seen->className, opens);
            if (opens == QLatin1String("QMessageBox"))
                QVERIFY2(seen->text.startsWith(QStringLiteral("Удалить")), qPrintable(seen->text));
        }
        // Nothing went: the list read afresh still has every row.
        model->reopen();
        QCOMPARE(model->rowsRead(), before);
    }

    // Every action with a key names it in its menu and in its tooltip.
    void keysShownInMenusAndTooltips()
    {
        openWindow();
        const QList<QMenu *> menus{m_main->outgoingTab->PopupMSmsOut, m_main->sentTab->PopMSmsSend,
                                   m_main->receivedTab->PopMSmsIN,    m_main->mailingsTab->PopMRasList,
                                   m_main->clientsTab->PopMClientUser, m_main->clientsTab->PopMGrClientUser,
                                   m_main->eventsTab->PopMEventPlan,  m_main->adminTab->PopMAdmUser,
                                   m_main->adminTab->PopMAdmNomAcc,   m_main->adminTab->PopMAdmNomAcc0};
        int withKeys = 0;
        for (QMenu *menu : menus)
            for (QAction *a : menu->actions()) {
                if (a->isSeparator() || a->shortcut().isEmpty())
                    continue;
                ++withKeys;
                QVERIFY2(a->isShortcutVisibleInContextMenu(), qPrintable(a->text()));
                QVERIFY2(a->toolTip().endsWith(QStringLiteral(" (%1)").arg(a->shortcut().toString(QKeySequence::NativeText))),
                         qPrintable(a->toolTip()));
            }
        // Refresh, open and delete at least, in the ten menus.
        QVERIFY(withKeys >= 27);
        QCOMPARE(m_main->outgoingTab->DelSMS->shortcut(), QKeySequence(QKeySequence::Delete));
        QCOMPARE(m_main->eventsTab->EventPlanRefresh->shortcut(), QKeySequence(Qt::Key_F5));
    }

    // Tab reaches the toolbar's buttons, before the list they act on; Enter on the list's
    // toolbar button runs it.
    void toolbarsReachableByTab()
    {
        openWindow();
        m_main->XPBarSMSpanelItems0Click();
        QToolBar *bar = m_main->outgoingTab->toolBar;
        QWidget *refresh = bar->widgetForAction(m_main->outgoingTab->RefreshSMSOut);
        QWidget *group = bar->widgetForAction(m_main->outgoingTab->GroupSMSout);
        m_main->XPBarSMSpanel->item(0)->setFocus();
        QVERIFY(tabTo(refresh));
        QVERIFY(tabTo(group, 6));
        QTest::keyClick(focused(), Qt::Key_Tab);
        QCOMPARE(focused(), m_main->outgoingTab->DBGridOUT);
        // Every tab's toolbar the same way.
        for (QToolBar *b : m_main->findChildren<QToolBar *>())
            for (QAction *a : b->actions())
                if (QWidget *w = b->widgetForAction(a); w && !a->isSeparator())
                    QVERIFY2(w->focusPolicy() & Qt::TabFocus, qPrintable(a->text()));
    }

    // The jobs with the keyboard alone: a message queued, a deletion declined with Enter and
    // then confirmed, a client edited, a mailing through the wizard.
    void mainJobsByKeyboard()
    {
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const qint64 clientId = fixture::client(QStringLiteral("Petrov"), QStringLiteral("79000000004"));
        fixture::link(0, root, clientId);
        openWindow();

        // Ctrl+N on the outgoing list: the editor opens on the number.
        QAbstractItemView *out = enterList(QStringLiteral("out"));
        bool onNumber = false;
        auto editor = onModal([&](QWidget *w) {
            CloseLeftOpen guard{w};
            auto *d = qobject_cast<TFrmSMS1Create *>(w);
            if (!d)
                return;
            activate(d);
            QTRY_VERIFY(focused() && d->isAncestorOf(focused()));
            onNumber = focused() == d->cr1smsNom;
            QTest::keyClicks(d->cr1smsNom, QStringLiteral("79001112233"));
            QVERIFY(tabTo(d->cr1smsMSG));
            QTest::keyClicks(d->cr1smsMSG, QStringLiteral("Hello"));
            QVERIFY(tabTo(d->BtnSaveSMS));
            nextModal([](QWidget *box) { box->close(); }, d); // "queued"
            QTest::keyClick(focused(), Qt::Key_Return);
        });
        QTest::keyClick(out, Qt::Key_N, Qt::ControlModifier);
        QTRY_COMPARE(editor->className, QStringLiteral("tlvx::TFrmSMS1Create"));
        QVERIFY(onNumber);
        QTRY_COMPARE(countOf(QStringLiteral("SMSOUT"), user1), qint64(1));
        QTRY_COMPARE(m_main->IBDSetSmsOut->rowsRead(), 1);

        // Delete: Enter answers the question "Нет" and the row stays; Shift+Tab and Space say "Да".
        out = enterList(QStringLiteral("out"));
        auto declined = onModal();
        QTest::keyClick(out, Qt::Key_Delete);
        QTRY_COMPARE(declined->className, QStringLiteral("QMessageBox"));
        QCOMPARE(countOf(QStringLiteral("SMSOUT"), user1), qint64(1));
        out = enterList(QStringLiteral("out"));
        auto confirmed = onModal([](QWidget *w) {
            QTest::keyClick(w->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QTest::keyClick(w->focusWidget(), Qt::Key_Space);
        });
        QTest::keyClick(out, Qt::Key_Delete);
        QTRY_COMPARE(confirmed->className, QStringLiteral("QMessageBox"));
        QTRY_COMPARE(countOf(QStringLiteral("SMSOUT"), user1), qint64(0));

        // Enter on the client list: the editor opens on the client's first field.
        QAbstractItemView *clients = enterList(QStringLiteral("clients"));
        bool onFirst = false;
        auto clientEditor = onModal([&](QWidget *w) {
            CloseLeftOpen guard{w};
            auto *d = qobject_cast<TFrmClientOper *>(w);
            if (!d)
                return;
            activate(d);
            QTRY_VERIFY(focused() && d->isAncestorOf(focused()));
            onFirst = focused() == d->ClientNL;
            QVERIFY(tabTo(d->ClientNF));
            QTest::keyClick(d->ClientNF, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(d->ClientNF, QStringLiteral("Ivan"));
            QVERIFY(tabTo(d->BtnSave));
            QTest::keyClick(focused(), Qt::Key_Return);
        });
        QTest::keyClick(clients, Qt::Key_Return);
        QTRY_COMPARE(clientEditor->className, QStringLiteral("tlvx::TFrmClientOper"));
        QVERIFY(onFirst);
        QTRY_COMPARE(fixture::scalar(QStringLiteral("select NF from CLIENTS2USER where ID = ?"), {clientId}).toString().trimmed(),
                     QStringLiteral("Ivan"));

    }

    // Ctrl+N on the mailing list: the wizard, typed numbers, a text, a name, "Готово", stored.
    void mailingThroughTheWizardByKeyboard()
    {
        openWindow();
        QAbstractItemView *mailings = enterList(QStringLiteral("mailings"));
        bool finished = false;
        auto wizard = onModal([&](QWidget *w) {
            CloseLeftOpen guard{w};
            auto *d = qobject_cast<TFrmListCreate *>(w);
            if (!d)
                return;
            activate(d);
            QTRY_VERIFY(focused() && d->isAncestorOf(focused()));
            // The option for typed numbers: arrows choose within the group.
            for (int i = 0; i < 4 && !d->RBflgAlltxtNom2User->isChecked(); ++i)
                QTest::keyClick(focused(), Qt::Key_Up);
            QVERIFY(d->RBflgAlltxtNom2User->isChecked());
            nextModal(
                [](QWidget *list) {
                    auto *l = qobject_cast<TFrmGetNomList *>(list);
                    if (!l) {
                        list->close();
                        return;
                    }
                    QTest::keyClicks(l->Memo1, QStringLiteral("79130000001"));
                    QTest::keyClick(l->Memo1, Qt::Key_Tab);
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                },
                d);
            QTest::keyClick(focused(), Qt::Key_Return);
            QTRY_COMPARE(d->PGmainCr->currentWidget(), d->TSstep2);
            activate(d);
            QTRY_COMPARE(focused(), static_cast<QWidget *>(d->CrListTXT));
            QTest::keyClicks(d->CrListTXT, QStringLiteral("Privet"));
            QVERIFY(tabTo(d->BtnStep2Next));
            QTest::keyClick(focused(), Qt::Key_Return);
            QTRY_COMPARE(focused(), static_cast<QWidget *>(d->CrListName));
            QTest::keyClicks(d->CrListName, QStringLiteral("Klavishi"));
            QTest::keyClick(d->CrListName, Qt::Key_Return);
            QCOMPARE(d->PGmainCr->currentWidget(), d->TSstep4);
            QVERIFY(tabTo(d->BtnGO));
            finished = true;
            // The batch window that stores it closes by itself or with its button.
            nextModal([](QWidget *batch) {
                // Closed once its job is over (the job's own loop must get back first).
                auto *poll = new QTimer(batch);
                poll->setInterval(50);
                QObject::connect(poll, &QTimer::timeout, batch, [batch, poll] {
                    if (!DbCallRunning()) {
                        poll->stop();
                        batch->close();
                    }
                });
                poll->start();
            }, d);
            QTest::keyClick(focused(), Qt::Key_Return);
        });
        QTest::keyClick(mailings, Qt::Key_N, Qt::ControlModifier);
        QTRY_COMPARE(wizard->className, QStringLiteral("tlvx::TFrmListCreate"));
        QVERIFY(finished);
        QTRY_COMPARE_WITH_TIMEOUT(fixture::scalar(QStringLiteral("select count(*) from RASSYLKIUSER where NAME = 'Klavishi'")).toInt(),
                                  1, 10000);
        QTRY_COMPARE(fixture::scalar(QStringLiteral("select count(*) from SMSOUTUSER where NOMABON = '79130000001'")).toInt(), 1);
    }

    // Space and Enter on a navigation item open it and leave the focus on the item, its group
    // open; a mouse click (no focus on the item) still folds the service group.
    void navigationKeysKeepTheFocus()
    {
        openWindow();
        NavGroup *service = m_main->XPBarServicePanel;
        QVERIFY(service->isCollapsed());
        service->header()->setFocus();
        QTRY_VERIFY(service->header()->hasFocus());
        QTest::keyClick(service->header(), Qt::Key_Space);
        QVERIFY(!service->isCollapsed());
        QVERIFY(tabTo(service->item(0), 4));

        QTest::keyClick(focused(), Qt::Key_Space);
        QCOMPARE(m_main->PCMain->currentWidget(), m_main->TSsetDB);
        QCOMPARE(focused(), service->item(0));
        QVERIFY(!service->isCollapsed());

        QTest::keyClick(focused(), Qt::Key_Tab);
        QCOMPARE(focused(), service->item(1));
        QTest::keyClick(focused(), Qt::Key_Return);
        QCOMPARE(m_main->PCMain->currentWidget(), m_main->TSsetAdmDB);
        QCOMPARE(focused(), service->item(1));
        QVERIFY(!service->isCollapsed());
        QVERIFY(m_main->isVisible());

        // Enter on another group's item works the same.
        QToolButton *sent = m_main->XPBarSMSpanel->item(1);
        sent->setFocus();
        QTest::keyClick(sent, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(m_main->PCMain->currentWidget(), m_main->TSsmsSend);
        QCOMPARE(focused(), sent);

        // The mouse: focus elsewhere, a click folds the group as before.
        service->item(0)->click();
        QVERIFY(service->isCollapsed());

    }

    // A list picked on the navigation bar takes its tab's F5, Ctrl+N and Ctrl+F there, without
    // stepping into it.
    void listKeysFromTheNavigationBar_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("opens"); // the modal window's class; empty: the list is read again
        const int none = Qt::NoModifier;
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("sent F5") << "sent" << int(Qt::Key_F5) << none << QString();
        QTest::newRow("sent Ctrl+N") << "sent" << int(Qt::Key_N) << ctrl << QStringLiteral("tlvx::TFrmSMS1Create");
        QTest::newRow("outgoing Ctrl+F") << "out" << int(Qt::Key_F) << ctrl << QStringLiteral("tlvx::TFrmSelSMSout");
        QTest::newRow("clients F5") << "clients" << int(Qt::Key_F5) << none << QString();
        QTest::newRow("clients Ctrl+N") << "clients" << int(Qt::Key_N) << ctrl << QStringLiteral("tlvx::TFrmClientOper");
        QTest::newRow("events Ctrl+N") << "events" << int(Qt::Key_N) << ctrl << QStringLiteral("tlvx::TFrmEventPlan");
    }

    void listKeysFromTheNavigationBar()
    {
        QFETCH(QString, item);
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, opens);
        fillEveryList();
        openWindow();
        QToolButton *button = item == QLatin1String("sent")      ? m_main->XPBarSMSpanel->item(1)
                              : item == QLatin1String("out")     ? m_main->XPBarSMSpanel->item(0)
                              : item == QLatin1String("clients") ? m_main->XPBarClientsPanel->item(0)
                                                                 : m_main->XPBarClientsPanel->item(3);
        ListModel *model = item == QLatin1String("sent")      ? m_main->IBDSetSmsSend
                           : item == QLatin1String("out")     ? m_main->IBDSetSmsOut
                           : item == QLatin1String("clients") ? m_main->IBDSetGrClients
                                                              : m_main->IBDSetEventPlan;
        button->setFocus();
        QTRY_VERIFY(button->hasFocus());
        QTest::keyClick(button, Qt::Key_Space);
        QCOMPARE(focused(), button);
        QSignalSpy reread(model, &ListModel::reopened);
        std::shared_ptr<ModalSeen> seen;
        if (!opens.isEmpty())
            seen = onModal();
        QTest::keyClick(button, Qt::Key(key), Qt::KeyboardModifiers(mods));
        if (opens.isEmpty())
            QCOMPARE(reread.size(), 1);
        else
            QTRY_COMPARE(seen->className, opens);
    }

    // The ring of the focused navigation item and group caption stands out at least 3:1 from
    // what is under it.
    void navigationFocusRingContrast()
    {
        openWindow();
        const double item = ringContrast(m_main->XPBarSMSpanel->item(0));
        const double header = ringContrast(m_main->XPBarExit->header());
        qInfo("focus ring contrast: item %.2f:1, caption %.2f:1", item, header);
        QVERIFY2(item >= 3.0, qPrintable(QString::number(item)));
        QVERIFY2(header >= 3.0, qPrintable(QString::number(header)));
    }

    // Focus rings other than the navigation bar's: options, check boxes, tab titles, drop-downs
    // and the read-only details stand out at least 3:1 from what is under them.
    void focusRingsStandOut_data()
    {
        QTest::addColumn<QString>("what");
        for (const char *what : {"option", "check box", "tab titles", "drop-down", "read-only field", "read-only text"})
            QTest::newRow(what) << QString::fromLatin1(what);
    }

    void focusRingsStandOut()
    {
        QFETCH(QString, what);
        openWindow();
        std::unique_ptr<TFrmSMS1Create> editor;
        QWidget *w = nullptr;
        if (what == QLatin1String("option") || what == QLatin1String("drop-down")) {
            m_main->XPBarServicePanelItems0Click();
            w = what == QLatin1String("option") ? static_cast<QWidget *>(m_main->MainSetDBFBlocal) : m_main->MainSetDBFBrole;
        } else if (what == QLatin1String("check box")) {
            editor = std::make_unique<TFrmSMS1Create>();
            editor->show();
            activate(editor.get());
            w = editor->cr1smsLAT;
        } else if (what == QLatin1String("tab titles")) {
            m_main->XPBarServicePanelItems1Click(); // two tabs shown
            w = m_main->PCMain->tabBar();
        } else {
            m_main->XPBarSMSpanelItems1Click();
            w = what == QLatin1String("read-only field") ? static_cast<QWidget *>(m_main->sentTab->sendNomabon)
                                                         : m_main->sentTab->sendText;
        }
        // As after Tab or Shift+Tab in the window: the style shows rings only then.
        w->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        const double contrast = ringContrast(w);
        qInfo("%s: %.2f:1", qPrintable(what), contrast);
        QVERIFY2(contrast >= 3.0, qPrintable(QString::number(contrast)));
    }

    // A dialog opened by a key shows the focus of its first control at once (a check box or a
    // drop-down shows none until Tab otherwise).
    void dialogsOpenedByKeysShowTheFocusAtOnce_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<FieldOf>("first");
        QTest::newRow("Ctrl+F on the clients") << "clients" << field(&TFrmSelClients::flgWhereGroups);
        QTest::newRow("Ctrl+F on the outgoing messages") << "out" << field(&TFrmSelSMSout::flgSelIDRASSYLKI);
        QTest::newRow("Space on the export button") << "sent" << field(&TFrmExpSms::whatExp);
    }

    void dialogsOpenedByKeysShowTheFocusAtOnce()
    {
        QFETCH(QString, tab);
        QFETCH(FieldOf, first);
        fillEveryList();
        openWindow();
        QWidget *from = enterList(tab);
        if (tab == QLatin1String("sent")) {
            from = m_main->sentTab->toolBar->widgetForAction(m_main->sentTab->ExpSmsSend);
            from->setFocus();
            QTRY_VERIFY(from->hasFocus());
        }
        bool onFirst = false;
        double contrast = -1;
        auto seen = onModal([&](QWidget *d) {
            QTRY_VERIFY(focused() && d->isAncestorOf(focused()));
            QWidget *f = focused();
            onFirst = qobject_cast<QDialog *>(d) && f == first(static_cast<QDialog *>(d));
            QApplication::processEvents();
            const QImage shown = f->grab().toImage();
            f->clearFocus();
            QApplication::processEvents();
            contrast = leastContrast(f->grab().toImage(), shown);
            d->close();
        });
        if (tab == QLatin1String("sent"))
            QTest::keyClick(from, Qt::Key_Space);
        else
            QTest::keyClick(from, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(contrast >= 0);
        QVERIFY(onFirst);
        QVERIFY2(contrast >= 3.0, qPrintable(QString::number(contrast)));
    }

    // Delete on a list with nothing selected says so, deletes nothing.
    void deleteWithNothingSelectedSaysSo_data()
    {
        QTest::addColumn<QString>("tab");
        for (const char *tab : {"out", "sent", "in", "clients", "events"})
            QTest::newRow(tab) << QString::fromLatin1(tab);
    }

    void deleteWithNothingSelectedSaysSo()
    {
        QFETCH(QString, tab);
        fillEveryList();
        openWindow();
        QAbstractItemView *view = enterList(tab);
        view->clearSelection();
        ListModel *model = modelOf(view);
        const int before = model->rowsRead();
        QVERIFY(before > 0);
        // Closed by its button: a key could reach the list's own shortcuts while the box is not
        // active yet.
        auto seen = onModal([](QWidget *w) {
            if (auto *box = qobject_cast<QMessageBox *>(w); box && box->button(QMessageBox::Ok))
                box->button(QMessageBox::Ok)->click();
            else
                w->close();
        });
        QTest::keyClick(view, Qt::Key_Delete);
        QTRY_COMPARE(seen->className, QStringLiteral("QMessageBox"));
        QCOMPARE(seen->text, nothingSelectedText);
        model->reopen();
        QCOMPARE(model->rowsRead(), before);
    }

    // "Выход" with nothing open ends at once; with a dialog open it asks, "Нет" (Enter) keeps
    // the program and the dialog, "Да" closes the dialog unsaved and then the window.
    void exitAsksWithWorkOpen()
    {
        openWindow();
        bool stillOpen = false;
        std::shared_ptr<ModalSeen> question;
        auto editor = onModal([&](QWidget *d) {
            question = onModal(); // Enter: "Нет"
            m_main->XPBarExit->header()->click();
            QTRY_VERIFY(!question->className.isEmpty());
            stillOpen = d->isVisible() && m_main->isVisible();
            // Now "Да": the editor goes without storing, then the window.
            question = onModal([](QWidget *box) {
                QTest::keyClick(box->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
                QTest::keyClick(box->focusWidget(), Qt::Key_Space);
            });
            m_main->XPBarExit->header()->click();
        });
        QTest::keyClick(m_main->XPBarSMSpanel->item(3), Qt::Key_Space); // "Создать СМС"
        QCOMPARE(editor->className, QStringLiteral("tlvx::TFrmSMS1Create"));
        QVERIFY(stillOpen);
        QCOMPARE(question->text, exit_text::workOpen);
        QTRY_VERIFY(!m_main->isVisible());
        QCOMPARE(countOf(QStringLiteral("SMSOUT"), user1), qint64(0));

        // Nothing open: no question.
        delete m_main;
        openWindow();
        auto nothing = onModal();
        m_main->XPBarExit->header()->setFocus();
        QTest::keyClick(m_main->XPBarExit->header(), Qt::Key_Space);
        QVERIFY(!m_main->isVisible());
        QTest::qWait(80);
        QVERIFY(nothing->className.isEmpty());
    }

    // Tab walks the sent message's details as they read, line by line.
    void sentDetailsInReadingOrder()
    {
        openWindow();
        m_main->XPBarSMSpanelItems1Click();
        SentTab *t = m_main->sentTab;
        t->sendNomabon->setFocus();
        QTRY_VERIFY(t->sendNomabon->hasFocus());
        QList<QWidget *> seen;
        for (int i = 0; i < 7; ++i) {
            QTest::keyClick(focused(), Qt::Key_Tab);
            seen << focused();
        }
        QCOMPARE(seen, (QList<QWidget *>{t->sendId, t->sendPartCnt, t->sendPrice, t->sendDtCreate, t->sendDtPlan,
                                         t->sendDtSend, t->sendText}));
    }

    // Ctrl+Down and Down in each tab: the details show the row that Delete would take.
    void detailsFollowTheRowActedOn()
    {
        msgfixture::insertSent(user1, QStringLiteral("79000000001"), QStringLiteral("one"));
        msgfixture::insertSent(user1, QStringLiteral("79000000002"), QStringLiteral("two"));
        msgfixture::insertReceived(user1, QStringLiteral("79000000003"), QStringLiteral("one"));
        msgfixture::insertReceived(user1, QStringLiteral("79000000004"), QStringLiteral("two"));
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        fixture::link(0, root, fixture::client(QStringLiteral("Aa"), QStringLiteral("7901")));
        fixture::link(0, root, fixture::client(QStringLiteral("Bb"), QStringLiteral("7902")));
        fixture::event(QStringLiteral("E1"), true);
        fixture::event(QStringLiteral("E2"), true);
        openWindow();
        struct Case {
            QString tab;
            std::function<QString()> shown;
            QString field;
        };
        const QList<Case> cases{
            {QStringLiteral("sent"), [this] { return m_main->sentTab->sendId->text(); }, QStringLiteral("ID")},
            {QStringLiteral("in"), [this] { return m_main->receivedTab->inId->text(); }, QStringLiteral("ID")},
            {QStringLiteral("clients"), [this] { return m_main->clientsTab->DBEditID->text(); }, QStringLiteral("ID")},
            {QStringLiteral("events"), [this] { return m_main->eventsTab->TXTMSGField->toPlainText(); }, QStringLiteral("TXTMSG")},
        };
        for (const Case &c : cases) {
            auto *grid = qobject_cast<ListGrid *>(enterList(c.tab));
            QVERIFY(grid);
            for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::KeyboardModifiers()}) {
                QTest::keyClick(grid, Qt::Key_Home);
                QTest::keyClick(grid, Qt::Key_Down, mods);
                QCOMPARE(grid->currentRowIndex(), 1);
                QCOMPARE(grid->selectedRowNumbers(), QList<int>{1});
                QCOMPARE(c.shown(), ListModel::displayText(grid->currentValue(c.field)).trimmed());
            }
        }
    }

    // Every dialog opens with the focus in its first field, also when it is opened again after
    // the focus was left elsewhere.
    void dialogsOpenOnTheirFirstField_data()
    {
        QTest::addColumn<Factory>("make");
        QTest::addColumn<FieldOf>("first");
        auto row = [](const char *name, Factory f, FieldOf first) { QTest::newRow(name) << f << first; };
        row("message editor", [] { return new TFrmSMS1Create; }, field(&TFrmSMS1Create::cr1smsNom));
        row("export", [] { return new TFrmExpSms; }, field(&TFrmExpSms::whatExp));
        row("client editor", [] { return new TFrmClientOper; }, field(&TFrmClientOper::ClientNL));
        row("group editor", [] { return new TFrmGroupOper; }, field(&TFrmGroupOper::GroupName));
        row("event", [] { return new TFrmEventPlan; }, field(&TFrmEventPlan::EvPlName));
        row("user", [] { return new TFrmAdmOperUser; }, field(&TFrmAdmOperUser::username));
        row("number range", [] { return new TFrmAdmNomAccess; }, field(&TFrmAdmNomAccess::nomBegin));
        row("mailing edit", [] { return new TFrmRasEdit(nullptr); }, field(&TFrmRasEdit::RasName));
        row("mailing text", [] { return new TFrmRasMsgUpd; }, field(&TFrmRasMsgUpd::RasMsg));
        row("number list", [] { return new TFrmGetNomList; }, field(&TFrmGetNomList::Memo1));
        row("outgoing selection", [] { return new TFrmSelSMSout(nullptr); }, field(&TFrmSelSMSout::flgSelIDRASSYLKI));
        row("client selection", [] { return new TFrmSelClients(nullptr); }, field(&TFrmSelClients::flgWhereGroups));
    }

    void dialogsOpenOnTheirFirstField()
    {
        QFETCH(Factory, make);
        QFETCH(FieldOf, first);
        std::unique_ptr<QDialog> d(make());
        for (int round = 0; round < 2; ++round) {
            // Opened as the screens open it: modally, through exec().
            QString wrong;
            bool looked = false;
            bool leftFirst = false;
            QTimer poll;
            poll.setInterval(10);
            QObject::connect(&poll, &QTimer::timeout, d.get(), [&] {
                QApplication::setActiveWindow(d.get());
                if (!focused() || !d->isAncestorOf(focused()))
                    return;
                poll.stop();
                looked = true;
                if (focused() != first(d.get()))
                    wrong = QStringLiteral("round %1: %2 %3")
                                .arg(round)
                                .arg(focused()->objectName(), QLatin1String(focused()->metaObject()->className()));
                // Left on another control before it closes.
                QTest::keyClick(focused(), Qt::Key_Tab);
                QTest::keyClick(focused(), Qt::Key_Tab);
                leftFirst = focused() != first(d.get());
                d->reject();
            });
            QTimer guard;
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, d.get(), [&] { d->reject(); });
            poll.start();
            guard.start(5000);
            d->exec();
            QVERIFY2(looked, "the focus never arrived in the dialog");
            QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
            QVERIFY(leftFirst);
        }
    }

    // Each button of a dialog gets an Alt+letter of its own, and no window uses a letter twice.
    void mnemonicsUniqueInEveryWindow()
    {
        openWindow();
        QList<QWidget *> windows{m_main};
        std::vector<std::unique_ptr<QDialog>> dialogs;
        dialogs.emplace_back(new TFrmSMS1Create);
        dialogs.emplace_back(new TFrmClientOper);
        dialogs.emplace_back(new TFrmEventPlan);
        dialogs.emplace_back(new TFrmAdmOperUser);
        dialogs.emplace_back(new TFrmImportClients);
        for (auto &d : dialogs) {
            d->show();
            windows << d.get();
        }
        for (QWidget *w : windows) {
            QHash<QChar, QString> letters;
            for (QAbstractButton *b : w->findChildren<QAbstractButton *>()) {
                if (auto *tb = qobject_cast<QToolButton *>(b); (tb && tb->defaultAction()) || b->window() != w)
                    continue; // an action's button, or one of a calendar's pop-up
                const QString text = b->text();
                const qsizetype amp = text.indexOf(QLatin1Char('&'));
                bool hasLetter = false;
                for (QChar c : text)
                    hasLetter = hasLetter || (c.isLetter() && c != QChar(0x44C) && c != QChar(0x44A));
                if (!hasLetter)
                    continue;
                // The main window has more buttons than letters: there only no letter twice.
                if (w == m_main && amp < 0)
                    continue;
                QVERIFY2(amp >= 0 && amp + 1 < text.size(), qPrintable(w->objectName() + QLatin1String(": ") + text));
                const QChar letter = text.at(amp + 1).toLower();
                QVERIFY2(!letters.contains(letter),
                         qPrintable(QStringLiteral("%1: %2 and %3").arg(w->objectName(), letters.value(letter), text)));
                letters.insert(letter, text);
            }
        }
    }
};

QTEST_MAIN(TstKeyboardJobs)
#include "tst_keyboardjobs.moc"
