// The client tab and its two editors driven through the main window on the offscreen platform,
// against the test server.
#include "contacts/clientops.h"
#include "contacts/clientstab.h"
#include "contacts/importops.h"
#include "contacts/mod_clients.h"
#include "contacts/mod_group.h"
#include "contacts/mod_impclients.h"
#include "contacts/mod_selclients.h"
#include "core/checklistcombo.h"
#include "core/checkrowsmodel.h"
#include "core/connection.h"
#include "core/keyboard.h"
#include "core/resultgrid.h"
#include "support/mainwin.h"
#include "core/textlimit.h"
#include "fixture.h"
#include "messages/smseditor.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

using namespace tlvx;
using fixture::rel;

namespace {

// Answers every message box that shows while it lives, Yes where there is one, and keeps its text.
class BoxCatcher : public QObject {
public:
    // Starts polling as soon as it is made, so any box that opens during a test is answered
    // without the test having to wait for it.
    BoxCatcher()
    {
        // Each tick looks only at the active modal widget. A box that was already answered stays
        // active until it closes, so it is compared with m_last and is not clicked or recorded a
        // second time.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || box == m_last)
                return;
            m_last = box;
            texts << box->text();
            // The button is chosen in order: m_answer, then Ok, then the first button the box has.
            // An information box with only Ok is therefore answered even while m_answer is Yes or
            // No.
            QAbstractButton *b = box->button(m_answer);
            if (!b)
                b = box->button(QMessageBox::Ok);
            if (!b)
                b = box->buttons().value(0);
            b->click();
        });
        // Ticks every 10 ms, so a box is answered within a few event-loop turns. Tests that read
        // texts right after an action first wait (qWait or QTRY_COMPARE) for the tick to land.
        m_timer.start(10);
    }
    // Texts of the answered boxes in the order they appeared. take() empties it; cleanup() fails
    // the test if anything is left in it.
    QStringList texts;
    // The button used for every box answered after it is set. take() changes it, so a test sets
    // the answer for the next action in the same call that collects the previous texts.
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;

    // Returns what has been caught so far and empties the list. For example, take(QMessageBox::No)
    // hands back the earlier texts, and every later box is answered No until take() is called
    // again.
    QStringList take(QMessageBox::StandardButton nextAnswer = QMessageBox::Yes)
    {
        m_answer = nextAnswer;
        return std::exchange(texts, {});
    }

private:
    QTimer m_timer;
    // Held as a QPointer, so a deleted box reads as null and cannot be mistaken for a new box that
    // happens to reuse the same address.
    QPointer<QMessageBox> m_last;
};

// Sends Key_unknown carrying the text. The widget under test sees only the character, not a key
// code, so its filtering goes by the text alone.
void typeChar(QWidget *w, const QString &ch)
{
    // Cyrillic letters go one by one with their text; keyClicks cannot send them.
    QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, ch, Qt::NoModifier);
}

// A double click on a grid row as the user makes it: press, then the double-click event.
void doubleClick(QAbstractItemView *view, const QModelIndex &index)
{
    // Aims at the centre of the cell, so the press lands on the row given and not on its border.
    const QPoint pos = view->visualRect(index).center();
    // The press comes first, as a real double click makes it. The double-click event is then built
    // by hand and sent straight to the viewport, and the release closes the sequence.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, pos);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, pos, view->viewport()->mapToGlobal(pos), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &dbl);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, pos);
}

// Returns the field's value for each row the model has read, in the grid's current order. Tests
// use it to check both the content and the sort of the list.
QStringList gridColumn(ListGrid *grid, const QString &field)
{
    QStringList out;
    ListModel *m = grid->listModel();
    // The loop covers only rowsRead(), so the model is first asked to fetch up to 100000 rows.
    m->fetchUpTo(100000);
    for (int r = 0; r < m->rowsRead(); ++r)
        out << m->value(r, field).toString();
    return out;
}

// Three groups in a check-list drop-down, shown and opened; nullptr when it never opens.
QAbstractItemView *openCheckList(CheckListCombo &box)
{
    // Items follow the "[id] name" form. TFrmClientOper::checkedIds later reads the ids 1, 2 and 3
    // back out of this text.
    box.setItems({QStringLiteral("[1] Все"), QStringLiteral("[2] Друзья"), QStringLiteral("[3] Коллеги")});
    box.resize(200, 25);
    box.show();
    // A window that is never exposed yields nullptr, and the callers fail on QVERIFY(view).
    if (!QTest::qWaitForWindowExposed(&box))
        return nullptr;
    box.showPopup();
    QAbstractItemView *view = box.view();
    // qWaitFor polls until the popup's view is visible or its timeout runs out; in the second case
    // the caller gets nullptr.
    return QTest::qWaitFor([view] { return view->isVisible(); }) ? view : nullptr;
}

} // namespace

// Each test builds its data through the fixture, opens a fresh main window and drives dialogs
// through onModal(). It then checks both the widgets and the rows on the server.
class TestContactsGui : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Owned here and reset in cleanup(), so every test starts from a window built on the data it
    // has just written.
    std::unique_ptr<MainWindow> m_win;

    // Replaces any earlier window. The path ends with a slash, matching the directory where
    // initTestCase() wrote the settings file. The clients panel's first item is clicked before
    // tab() is used.
    MainWindow *openWindow()
    {
        m_win = testenv::openMainWindow(m_dir.path() + QLatin1Char('/'));
        m_win->show();
        m_win->XPBarClientsPanelItems0Click();
        return m_win.get();
    }
    // Valid only after openWindow(); before that m_win is null.
    ClientsTab *tab() const { return m_win->clientsTab; }

    // Every onModal() timer is kept here. QPointer lets cleanup() delete the ones still alive and
    // skip any already gone, since deleting a null pointer does nothing.
    QList<QPointer<QTimer>> m_watchers;
    // Answers every message box; a test takes the texts it expects, any left over fail it.
    std::unique_ptr<BoxCatcher> m_boxes;

    // Runs the action once on the first modal dialog of type T that shows; *done tells whether it
    // did. Watchers left from a failed test are stopped in cleanup().
    template <class T>
    std::shared_ptr<bool> onModal(std::function<void(T *)> act)
    {
        // Shared, so both the test and the timer's lambda see the flag after onModal() has
        // returned. The tests read it right after the triggering call with no wait, which means
        // the dialog runs and is handled inside that call.
        auto done = std::make_shared<bool>(false);
        // Parented to the test object, so it is also deleted with it; m_watchers lets cleanup()
        // stop it sooner.
        auto *timer = new QTimer(this);
        m_watchers << timer;
        // Polls every 10 ms for a visible modal widget of type T. A dialog of another type, or a
        // message box, is left to BoxCatcher.
        QObject::connect(timer, &QTimer::timeout, this, [timer, act, done] {
            auto *w = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!w || !w->isVisible())
                return;
            // Stopped before the action runs, because the action itself spins the event loop
            // (qWait, QTRY_*). Without this, the timer would fire again on the same dialog and run
            // the action a second time.
            timer->stop();
            *done = true;
            // The action may close and delete the dialog, so what happens after it goes through a
            // guard that reads as null in that case.
            const QPointer<T> guard(w);
            act(w);
            if (guard && guard->isVisible())
                guard->reject(); // an action that failed half-way must not leave the test waiting
        });
        timer->start(10);
        return done;
    }

    // On failure QVERIFY returns from this helper only. The failure is still recorded against the
    // running test.
    void selectGroup(qint64 id)
    {
        QTreeWidgetItem *item = tab()->groupItem(id);
        QVERIFY(item);
        tab()->DBTreeGroup->setCurrentItem(item);
    }
    // Searches the ID column row by row and makes the first match current at column 0. That row is
    // the one that EditClient, SendSMSClient and doubleClick act on.
    void selectClient(qint64 id)
    {
        ListModel *m = tab()->DBGridClients->listModel();
        m->fetchUpTo(100000);
        for (int r = 0; r < m->rowsRead(); ++r)
            if (m->value(r, QStringLiteral("ID")).toLongLong() == id) {
                tab()->DBGridClients->setCurrentIndex(m->index(r, 0));
                return;
            }
        QFAIL("client not in the list");
    }
    // Clicks 5 pixels inside the section's left edge at mid-height. Repeated clicks on the same
    // title switch between ascending and descending, as
    // treeSelectsListsAndKeepsTheFilterWhenSorting shows.
    void clickTitle(int section)
    {
        QHeaderView *h = tab()->DBGridClients->horizontalHeader();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(section) + 5, h->height() / 2));
    }

private slots:
    // Runs once for the whole class: the settings file for user1, of the client kind, is written
    // into the temporary directory that every window opens.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(WriteSettingsFile(m_dir.path() + QLatin1Char('/'), QLatin1String(SettingsFileName), fixture::user1(),
                                  SettingsKindClient));
    }
    // Runs before each test: the user's data is wiped, so each test creates its own groups,
    // clients and events, and a new catcher starts with an empty list.
    void init()
    {
        testenv::wipeUserData();
        m_boxes = std::make_unique<BoxCatcher>();
    }
    // The order matters. Texts are collected before the catcher goes, and watchers are deleted
    // before the window so none fires on a dialog being destroyed. The check comes last, so the
    // window is released even when it fails.
    void cleanup()
    {
        const QStringList unexpected = m_boxes->take();
        m_boxes.reset();
        for (const QPointer<QTimer> &t : std::as_const(m_watchers))
            delete t.data();
        m_watchers.clear();
        m_win.reset();
        QVERIFY2(unexpected.isEmpty(), qPrintable(QStringLiteral("unexpected message boxes: ") + unexpected.join(" | ")));
    }

    // Starts with no groups at all; the editor already offers the "Все" root at level 0, and the
    // new client is linked to it.
    void newClientOnEmptyTablesGoesIntoTheNewRoot()
    {
        const qint64 ev = fixture::event(QStringLiteral("Поздравление"), true);
        openWindow();
        QCOMPARE(tab()->DBTreeGroup->topLevelItemCount(), 0);
        QString title;
        QStringList groupItems;
        QStringList eventItems;
        QDate shownBirthday;
        // Reads what the editor shows before anything is changed, then fills the surname, phone
        // and memo and saves.
        auto shown = onModal<TFrmClientOper>([&](TFrmClientOper *dlg) {
            title = dlg->windowTitle();
            groupItems = dlg->ClientGroupRel->items();
            eventItems = dlg->ClientEventPlan->items();
            shownBirthday = dlg->ClientDR->birthday();
            dlg->ClientNL->setText(QStringLiteral("О'Нил"));
            // The typed text mixes digits, spaces, brackets, a letter and a star. Only
            // "89131234567" gets through, and it is stored as "79131234567": the leading 8 becomes
            // 7.
            QTest::keyClicks(dlg->mphone, QStringLiteral("8 (9a13) 123*-45-67"));
            dlg->ClientMemo->setPlainText(QStringLiteral("первая\nвторая"));
            dlg->BtnSave->click();
        });
        // Item 1 of the clients panel opens the same editor in its "new client" mode.
        m_win->XPBarClientsPanel->item(1)->click(); // "Новый клиент"
        QVERIFY(*shown);
        QCOMPARE(title, QStringLiteral("Добавление нового клиента"));
        // The root is the group with IDROD 0 named "Все"; its id is not known until the editor has
        // been shown.
        const qint64 root = fixture::scalar(QStringLiteral("select ID from GRCLIENTS2USER where IDROD = 0 and NAME = 'Все'")).toLongLong();
        QVERIFY(root > 0);
        QCOMPARE(groupItems, QStringList{QStringLiteral("[%1] Все").arg(root)});
        QCOMPARE(eventItems, QStringList{QStringLiteral("[%1] Поздравление").arg(ev)});
        // No birthday until one is typed: greetings must not go out on the day of entry.
        QVERIFY(shownBirthday.isNull());

        const auto c = fixture::rows(QStringLiteral("select ID, NL, MPHONE, DTDAYROJD, POL, PRIM from CLIENTS2USER"));
        QCOMPARE(c.size(), 1);
        const qint64 id = c.first().at(0).toLongLong();
        QCOMPARE(c.first().at(1).toString(), QStringLiteral("О'Нил"));
        // Letters and stars were never typed; the number is stored in its international form.
        QCOMPARE(c.first().at(2).toString(), QStringLiteral("79131234567"));
        QVERIFY(c.first().at(3).isNull());
        // No sex was chosen, and the row is stored with "Ж".
        QCOMPARE(c.first().at(4).toString(), QStringLiteral("Ж"));
        QCOMPARE(c.first().at(5).toString(), QStringLiteral("первая\r\nвторая")); // stored with CR LF
        // rel(0, group, client) is a group membership; no event link exists because the event was
        // offered but not ticked.
        QCOMPARE(fixture::links(), QStringList{rel(0, root, id)});

        // After the save the tree holds the new root, selects it, and the panel counts its one
        // client.
        QCOMPARE(tab()->DBTreeGroup->topLevelItemCount(), 1);
        QCOMPARE(tab()->DBTreeGroup->currentItem()->text(0), QStringLiteral("Все"));
        QCOMPARE(tab()->ClientInfoPanelGrName->text(), QStringLiteral("Группа: Все"));
        QCOMPARE(tab()->ClientInfoPanelCount->text(), QStringLiteral("количество 1"));
        QCOMPARE(gridColumn(tab()->DBGridClients, QStringLiteral("NL")), QStringList{QStringLiteral("О'Нил")});
    }

    // A client edit with the keyboard alone: Tab to the field, type, Tab to "Сохранить", Enter.
    void clientEditByKeyboard()
    {
        // A single client in the root; the grid opens with it as its first row.
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const qint64 id = fixture::client(QStringLiteral("Petrov"));
        fixture::link(0, root, id);
        openWindow();
        tab()->DBGridClients->setFocus();
        // Space is needed because EditClient acts on the selected rows, and selectedRowNumbers()
        // is empty until then.
        QTest::keyClick(tab()->DBGridClients, Qt::Key_Space); // the first row is current; Space selects it
        QCOMPARE(tab()->DBGridClients->selectedRowNumbers(), QList<int>{0});
        bool reached = false;
        auto shown = onModal<TFrmClientOper>([&](TFrmClientOper *dlg) {
            dlg->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(dlg));
            // A slow run (the sanitizers) may activate the window before its focus arrives.
            QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() && dlg->isAncestorOf(QApplication::focusWidget()), 5000);
            // The focus is walked with Tab for at most 40 steps, so a field that is never reached
            // ends the walk and shows up in `reached` rather than hanging the test.
            for (int i = 0; i < 40 && QApplication::focusWidget() != dlg->ClientNF; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached = QApplication::focusWidget() == dlg->ClientNF;
            // Ctrl+A selects what the field already holds, so the typed text replaces it.
            QTest::keyClick(dlg->ClientNF, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(dlg->ClientNF, QStringLiteral("Ivan"));
            // Enter in a field goes on to the next field here; Tab reaches "Сохранить", Enter presses it.
            for (int i = 0; i < 40 && QApplication::focusWidget() != dlg->BtnSave; ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        });
        tab()->EditClient->trigger();
        QVERIFY(*shown);
        QVERIFY(reached);
        // Compared trimmed, so trailing blanks in the stored value do not matter.
        QCOMPARE(fixture::scalar(QStringLiteral("select NF from CLIENTS2USER where ID = ?"), {id}).toString().trimmed(),
                 QStringLiteral("Ivan"));
    }

    // Only active events are offered, so "Выключено" is missing and the list has one item.
    void newClientInTickedGroupAndEvent()
    {
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const qint64 a = fixture::group(QStringLiteral("Друзья"), root);
        const qint64 ev = fixture::event(QStringLiteral("ДР"), true);
        fixture::event(QStringLiteral("Выключено"), false);
        openWindow();
        auto shown = onModal<TFrmClientOper>([&](TFrmClientOper *dlg) {
            QCOMPARE(dlg->ClientEventPlan->itemCount(), 1);
            dlg->ClientNL->setText(QStringLiteral("Петров"));
            // Items are the root at 0 and "Друзья" at 1. Ticking only item 1 makes the client a
            // member of "Друзья" and not of the root.
            dlg->ClientGroupRel->setChecked(1, true);
            dlg->ClientEventPlan->setChecked(0, true);
            dlg->BtnSave->click();
        });
        tab()->AddClient->trigger();
        QVERIFY(*shown);
        const qint64 id = fixture::scalar(QStringLiteral("select ID from CLIENTS2USER")).toLongLong();
        // Kind 1 links the client to an event plan. The links come back ordered with the group
        // first.
        QCOMPARE(fixture::links(), (QStringList{rel(0, a, id), rel(1, ev, id)}));
        // the tree moves to the client's group
        QCOMPARE(tab()->DBTreeGroup->currentItem()->text(0), QStringLiteral("Друзья"));
        QCOMPARE(tab()->ClientInfoPanelGrName->text(), QStringLiteral("Группа: Друзья"));
        QCOMPARE(tab()->ClientInfoPanelCount->text(), QStringLiteral("количество 1"));
    }

    // A sex value other than "Ж" and "М" is shown as it is and written back unchanged, unless
    // the user picks one of the two.
    void editShowsTheRecordAndKeepsANullBirthday_data()
    {
        // One row per stored sex and FLGNOTMASS value. Each gives what the editor must show and
        // what must be written back after a save.
        QTest::addColumn<QString>("pol");
        QTest::addColumn<int>("flag");
        QTest::addColumn<QString>("shownPol");
        QTest::addColumn<bool>("shownFlag");
        QTest::addColumn<QString>("picked"); // empty: the sex is left as shown
        QTest::addColumn<QString>("storedPol");
        QTest::newRow("male, left out") << "М" << 1 << "М" << true << "" << "М";
        QTest::newRow("female") << "Ж" << 0 << "Ж" << false << "" << "Ж";
        QTest::newRow("lower-case letter") << "м" << 0 << "м" << false << "" << "м";
        QTest::newRow("Latin M") << "M" << 0 << "M" << false << "" << "M";
        QTest::newRow("Latin M, М picked") << "M" << 0 << "M" << false << "М" << "М";
        // Worked case: an empty sex is shown as "не указан" and written back empty; FLGNOTMASS 2
        // is shown unticked and, like any unticked box, stored as 0.
        QTest::newRow("empty sex, flag 2") << "" << 2 << "не указан" << false << "" << "";
    }

    void editShowsTheRecordAndKeepsANullBirthday()
    {
        QFETCH(QString, pol);
        QFETCH(int, flag);
        QFETCH(QString, shownPol);
        QFETCH(bool, shownFlag);
        QFETCH(QString, picked);
        QFETCH(QString, storedPol);
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const qint64 a = fixture::group(QStringLiteral("A"), root);
        const qint64 active = fixture::event(QStringLiteral("Активное"), true);
        const qint64 inactive = fixture::event(QStringLiteral("Старое"), false);
        // The row is written directly so that any sex text and flag value can be stored, including
        // ones the editor would never produce. The birthday is null.
        const qint64 c = fixture::insertReturning(
            fixture::user1(),
            QStringLiteral("insert into CLIENTS2USER (NL, NF, MPHONE, POL, FLGNOTMASS, PRIM, DTDAYROJD) "
                           "values ('Иванов', 'Иван', '79130000001', ?, ?, 'заметка', null) returning ID"),
            {pol, flag});
        fixture::link(0, a, c);
        fixture::link(1, active, c);
        // A link to an inactive event. The editor does not offer it, and the save drops it.
        fixture::link(1, inactive, c);
        openWindow();
        selectClient(c);

        QString title, nf, shownPolText;
        bool birthdayEmpty = false, offline = false;
        QStringList groupsTicked, eventsTicked;
        auto shown = onModal<TFrmClientOper>([&](TFrmClientOper *dlg) {
            title = dlg->windowTitle();
            nf = dlg->ClientNF->text();
            shownPolText = dlg->ClientPol->currentText();
            offline = dlg->flgOffline->isChecked();
            // Empty means both that no date is held and that the mask shows only its placeholders.
            birthdayEmpty = dlg->ClientDR->isEmpty() && dlg->ClientDR->lineEdit()->displayText() == QStringLiteral("__.__.____");
            groupsTicked = dlg->ClientGroupRel->checkedItems();
            eventsTicked = dlg->ClientEventPlan->checkedItems();
            dlg->ClientNF->setText(QStringLiteral("Иван'Д"));
            // findText picks the Cyrillic "М"; in the "Latin M" row the combo shows the stored
            // Latin letter, and picking replaces it.
            if (!picked.isEmpty())
                dlg->ClientPol->setCurrentIndex(dlg->ClientPol->findText(picked));
            dlg->BtnSave->click();
        });
        // Double-clicking the current row opens the editor in its edit mode, the same as
        // EditClient.
        doubleClick(tab()->DBGridClients, tab()->DBGridClients->currentIndex());
        QVERIFY(*shown);
        QCOMPARE(title, QStringLiteral("Редактирование информации о клиенте"));
        QCOMPARE(nf, QStringLiteral("Иван"));
        QCOMPARE(shownPolText, shownPol);
        QCOMPARE(offline, shownFlag);
        QVERIFY(birthdayEmpty);
        QCOMPARE(groupsTicked, QStringList{QStringLiteral("[%1] A").arg(a)});
        QCOMPARE(eventsTicked, QStringList{QStringLiteral("[%1] Активное").arg(active)});

        const auto r = fixture::rows(QStringLiteral("select NF, DTDAYROJD, POL, FLGNOTMASS from CLIENTS2USER where ID = ?"), {c});
        QCOMPARE(r.first().at(0).toString(), QStringLiteral("Иван'Д"));
        QVERIFY(r.first().at(1).isNull()); // no date was set: none is written
        // Trimmed because the stored sex may come back padded; an empty sex stays empty.
        QCOMPARE(r.first().at(2).toString().trimmed(), storedPol);
        QCOMPARE(r.first().at(3).toInt(), shownFlag ? 1 : 0);
        // the assignment to the inactive event was not offered and is gone
        QCOMPARE(fixture::links(), (QStringList{rel(0, a, c), rel(1, active, c)}));
    }

    // A client deleted on another desk while its editor was open: the save says so, stores
    // nothing and the list no longer shows the client.
    void editOfAClientDeletedElsewhere()
    {
        // Two clients in the root, so the list still has a row after one of them is deleted.
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const qint64 gone = fixture::client(QStringLiteral("Удаленный"));
        const qint64 kept = fixture::client(QStringLiteral("Оставшийся"));
        fixture::link(0, root, gone);
        fixture::link(0, root, kept);
        openWindow();
        selectGroup(root);
        selectClient(gone);
        auto shown = onModal<TFrmClientOper>([&](TFrmClientOper *dlg) {
            // The deletion runs in its own transaction while the editor is open: the links are
            // removed first, then the client row.
            RunOwnTransaction(fixture::user1(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
                fb::Statement(tr, QStringLiteral("delete from LINKS2USER where OB2 = ?")).execute({gone});
                fb::Statement(tr, QStringLiteral("delete from CLIENTS2USER where ID = ?")).execute({gone});
            });
            dlg->ClientNF->setText(QStringLiteral("Изменено"));
            dlg->BtnSave->click();
        });
        tab()->EditClient->trigger();
        QVERIFY(*shown);
        // QTRY_COMPARE waits for BoxCatcher's next tick, since the box is answered on a timer and
        // not inside the click.
        QTRY_COMPARE(m_boxes->texts, QStringList{client_text::deletedElsewhere});
        // Emptied here, so cleanup() does not count the expected box as unexpected.
        m_boxes->take();
        QCOMPARE(gridColumn(tab()->DBGridClients, QStringLiteral("NL")), QStringList{QStringLiteral("Оставшийся")});
        QCOMPARE(tab()->ClientInfoPanelCount->text(), QStringLiteral("количество 1"));
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from CLIENTS2USER")).toLongLong(), 1);
        QCOMPARE(fixture::links(), QStringList{rel(0, root, kept)});
    }

    // The picker's sort arrow tells the order of its rows: by number as they come, by the column
    // the user chose, also for the rows of the next search.
    void pickerArrowMatchesTheRowOrder()
    {
        // Created in non-alphabetical order, so the order by number and the order by name differ.
        const qint64 a = fixture::client(QStringLiteral("Яковлев"));
        const qint64 b = fixture::client(QStringLiteral("Абрамов"));
        const qint64 c = fixture::client(QStringLiteral("Михайлов"));
        openWindow();
        QString arrowFirst, arrowChosen, arrowAgain;
        QStringList idsFirst, namesChosen, namesAgain;
        auto shown = onModal<TFrmSelClients>([&](TFrmSelClients *dlg) {
            CheckRowsModel *m = dlg->rowsModel();
            QHeaderView *h = dlg->GridSel->horizontalHeader();
            // Reads the header text of the section carrying the sort indicator, plus its
            // direction, e.g. "№ asc".
            auto arrow = [&] {
                const int section = h->sortIndicatorSection();
                return m->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString()
                       + (h->sortIndicatorOrder() == Qt::AscendingOrder ? QStringLiteral(" asc") : QStringLiteral(" desc"));
            };
            auto column = [&](const char *name) {
                QStringList out;
                for (int r = 0; r < m->rowCount(); ++r)
                    out << m->cellText(r, QLatin1String(name));
                return out;
            };
            // The first search, with the picker's default order: by "№", ascending.
            dlg->BtnSelect->click();
            arrowFirst = arrow();
            idsFirst = column("ID");
            const int fio = m->columnOf(QStringLiteral("FIO"));
            // One click on the "ФИО" title sorts by it ascending.
            QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(fio) + 5, h->height() / 2));
            arrowChosen = arrow();
            namesChosen = column("FIO");
            // A new search must keep the column and direction the user chose; it is not reset to
            // "№".
            dlg->BtnSelect->click();
            arrowAgain = arrow();
            namesAgain = column("FIO");
            dlg->BtnClose->click();
        });
        // Item 4 of the clients panel opens the client picker.
        m_win->XPBarClientsPanel->item(4)->click();
        QVERIFY(*shown);
        QCOMPARE(arrowFirst, QStringLiteral("№ asc"));
        QCOMPARE(idsFirst, (QStringList{QString::number(a), QString::number(b), QString::number(c)}));
        const QStringList byName{QStringLiteral("Абрамов Имя Абрамов"), QStringLiteral("Михайлов Имя Михайлов"),
                                 QStringLiteral("Яковлев Имя Яковлев")};
        QCOMPARE(arrowChosen, QStringLiteral("ФИО asc"));
        QCOMPARE(namesChosen, byName);
        QCOMPARE(arrowAgain, QStringLiteral("ФИО asc"));
        QCOMPARE(namesAgain, byName);
    }

    // "Первый" matches the first four digits typed; "Другой" starts with 8 and does not. The root
    // group lets the editor open.
    void numberFieldFiltersKeysAndChecksDuplicates()
    {
        const qint64 first = fixture::client(QStringLiteral("Первый"), QStringLiteral("79131234567"));
        fixture::client(QStringLiteral("Другой"), QStringLiteral("89131234567"));
        fixture::group(QStringLiteral("Все"), 0);
        openWindow();
        // Read inside the dialog, because the boxes raised while typing are checked before the
        // dialog closes.
        BoxCatcher &boxes = *m_boxes;
        QStringList afterShort, afterCheck;
        QString textAfterShort, textAfterCheck, textAfterJunk, textAfterBackspace;
        bool enterMovedOn = false;
        auto shown = onModal<TFrmClientOper>([&](TFrmClientOper *dlg) {
            dlg->mphone->setFocus();
            QTest::keyClicks(dlg->mphone, QStringLiteral("791"));
            // With only three digits typed the key raises no duplicate check, and the field keeps
            // "791".
            typeChar(dlg->mphone, QStringLiteral("й")); // three characters: no answer
            // Gives the catcher's 10 ms timer time to answer a box, if one was raised.
            QTest::qWait(100);
            afterShort = boxes.texts;
            textAfterShort = dlg->mphone->text();
            QTest::keyClicks(dlg->mphone, QStringLiteral("3"));
            // With four digits, each of these four keys raises a duplicate report and adds
            // nothing. afterCheck therefore holds four equal texts, and the field keeps "7913".
            typeChar(dlg->mphone, QStringLiteral("й"));
            typeChar(dlg->mphone, QStringLiteral("Й"));
            QTest::keyClick(dlg->mphone, Qt::Key_Q);
            QTest::keyClick(dlg->mphone, Qt::Key_Q, Qt::ShiftModifier);
            afterCheck = boxes.texts;
            textAfterCheck = dlg->mphone->text();
            // Letters and symbols are dropped without a report.
            for (const QString &junk : {QStringLiteral("ц"), QStringLiteral("a"), QStringLiteral("*"), QStringLiteral("/")})
                typeChar(dlg->mphone, junk);
            textAfterJunk = dlg->mphone->text();
            QTest::keyClick(dlg->mphone, Qt::Key_Backspace);
            textAfterBackspace = dlg->mphone->text();
            // Enter in the number field moves the focus to the e-mail field instead of closing the
            // dialog.
            QTest::keyClick(dlg->mphone, Qt::Key_Return);
            enterMovedOn = dlg->focusWidget() == dlg->email1;
            // the "@" button on a number nobody has
            dlg->mphone->setText(QStringLiteral("70001"));
            dlg->BtnTestMob->click();
            dlg->BtnClose->click();
        });
        tab()->AddClient->trigger();
        QVERIFY(*shown);
        QVERIFY(afterShort.isEmpty());
        QCOMPARE(textAfterShort, QStringLiteral("791"));
        const QString found = QStringLiteral("Найдено:\r\n%1, Первый Имя Первый, 79131234567\r\n").arg(first);
        // The report lists each match as "id, full name, number", with CR LF line ends.
        QCOMPARE(afterCheck, (QStringList{found, found, found, found}));
        QCOMPARE(textAfterCheck, QStringLiteral("7913"));
        QCOMPARE(textAfterJunk, QStringLiteral("7913"));
        QCOMPARE(textAfterBackspace, QStringLiteral("791"));
        QVERIFY(enterMovedOn);
        // last() because the "@" button's box comes after the four reports.
        QCOMPARE(boxes.take().last(), QStringLiteral("Нет дубликатов!"));
        // The dialog was closed, not saved: only the two fixture clients exist.
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from CLIENTS2USER")).toLongLong(), 2); // closed: nothing saved
    }

    // A date that does not exist is refused; it is not moved to a nearby valid date.
    void impossibleBirthdayIsRefusedNeverBent()
    {
        fixture::group(QStringLiteral("Все"), 0);
        openWindow();
        BoxCatcher &boxes = *m_boxes;
        QStringList refusals;
        bool stayedOpen = false;
        QDate kept;
        auto shown = onModal<TFrmClientOper>([&](TFrmClientOper *dlg) {
            dlg->ClientNL->setText(QStringLiteral("Датов"));
            QLineEdit *e = dlg->ClientDR->lineEdit();
            // A valid date is set first, so the test can tell that a refusal leaves the earlier
            // date in place.
            dlg->ClientDR->setBirthday(QDate(1990, 2, 1));
            e->setFocus();
            e->selectAll();
            // Typing the digits alone fills the mask, so the field reads "31.02.1990".
            QTest::keyClicks(e, QStringLiteral("31021990"));
            QCOMPARE(e->displayText(), QStringLiteral("31.02.1990"));
            dlg->BtnSave->click();
            // Lets the catcher answer the refusal before its text is collected.
            QTest::qWait(50);
            refusals = boxes.take();
            // flgSaved false together with a visible dialog means the save was refused, not
            // carried out.
            stayedOpen = dlg->isVisible() && !dlg->flgSaved;
            kept = dlg->ClientDR->birthday();
            // Emptied, then a click anywhere in it types from its first digit.
            dlg->ClientDR->setBirthday(QDate());
            // Clicked near the right end of an empty field: typing still fills from the first
            // position, giving 05.06.1985.
            QTest::mouseClick(e, Qt::LeftButton, {}, QPoint(e->width() - 4, e->height() / 2));
            QTest::keyClicks(e, QStringLiteral("05061985"));
            dlg->BtnSave->click();
        });
        tab()->AddClient->trigger();
        QVERIFY(*shown);
        QCOMPARE(refusals, QStringList{BirthdayEdit::kRefusalText});
        QVERIFY(stayedOpen);
        QCOMPARE(kept, QDate(1990, 2, 1));
        // The second save goes through with 5 June 1985.
        QCOMPARE(fixture::scalar(QStringLiteral("select DTDAYROJD from CLIENTS2USER")).toDate(), QDate(1985, 6, 5));
    }

    // Delete, cursor keys and undo must not be filtered like typed characters.
    void numberFieldLetsEditingKeysThrough()
    {
        fixture::group(QStringLiteral("Все"), 0);
        openWindow();
        QStringList after;
        auto shown = onModal<TFrmClientOper>([&](TFrmClientOper *dlg) {
            dlg->mphone->setFocus();
            dlg->mphone->setText(QStringLiteral("79131"));
            dlg->mphone->setCursorPosition(0);
            // Cursor at 0: Delete removes the "7", giving "9131".
            QTest::keyClick(dlg->mphone, Qt::Key_Delete);
            after << dlg->mphone->text();
            QTest::keyClick(dlg->mphone, Qt::Key_End);
            QTest::keyClick(dlg->mphone, Qt::Key_Left);
            // End then Left puts the cursor before the last digit, and Delete leaves "913".
            QTest::keyClick(dlg->mphone, Qt::Key_Delete);
            after << dlg->mphone->text();
            // Ctrl+Z undoes the last Delete and brings back "9131".
            QTest::keyClick(dlg->mphone, Qt::Key_Z, Qt::ControlModifier);
            after << dlg->mphone->text();
            dlg->BtnClose->click();
        });
        tab()->AddClient->trigger();
        QVERIFY(*shown);
        QCOMPARE(after, (QStringList{"9131", "913", "9131"}));
    }

    // A server whose columns are narrower than our script's: the editor holds the user to them.
    void editorTakesItsLimitsFromTheServer()
    {
        fixture::group(QStringLiteral("Все"), 0);
        // Kept for the whole test, so the window is built while the server reports the narrower
        // columns.
        const fixture::NarrowClientView narrow;
        openWindow();
        int nl = 0, nf = 0, memo = 0;
        QString pastedName, pastedPhone;
        auto shown = onModal<TFrmClientOper>([&](TFrmClientOper *dlg) {
            nl = dlg->ClientNL->maxLength();
            nf = dlg->ClientNF->maxLength();
            memo = PlainTextLimit(dlg->ClientMemo);
            dlg->ClientNL->setFocus();
            // Inserted in one go, as a paste would be. The 24 letters are cut to the 20 that the
            // NL column holds.
            dlg->ClientNL->insert(QStringLiteral("Абвгдежзийклмнопрстуфхцч")); // 24 letters, as a paste
            pastedName = dlg->ClientNL->text();
            // 19 digits pasted; the field keeps the first 16.
            dlg->mphone->insert(QStringLiteral("7913123456789012345"));
            pastedPhone = dlg->mphone->text();
            dlg->ClientMemo->setPlainText(QString(200, QLatin1Char('z')));
            dlg->BtnClose->click();
        });
        tab()->AddClient->trigger();
        QVERIFY(*shown);
        QCOMPARE(nl, 20);
        // The NF limit is not fixed in the test: it is whatever length the server reports for the
        // column.
        QCOMPARE(nf, testenv::columnLength(QStringLiteral("CLIENTS2USER"), QStringLiteral("NF")));
        QCOMPARE(memo, 120);
        QCOMPARE(pastedName, QStringLiteral("Абвгдежзийклмнопрсту"));
        QCOMPARE(pastedPhone, QStringLiteral("7913123456789012"));
        // Read after the dialog has closed, through the tab's dialog object: the 200 characters
        // set were cut to 120.
        QCOMPARE(m_win->clientsTab->FrmClientOper->ClientMemo->toPlainText().size(), 120);
    }

    // Ten presses of Enter from the surname move through the fields in tab order, and none of them
    // saves.
    void enterWalksTheFields()
    {
        fixture::group(QStringLiteral("Все"), 0);
        openWindow();
        QStringList walked;
        bool stillOpen = false;
        auto shown = onModal<TFrmClientOper>([&](TFrmClientOper *dlg) {
            QTRY_VERIFY(dlg->ClientNL->hasFocus());
            for (int i = 0; i < 10; ++i) {
                QWidget *w = QApplication::focusWidget();
                QTest::keyClick(w, Qt::Key_Return);
                QWidget *f = QApplication::focusWidget();
                // A field made of parts (the birthday) has the focus in its text part.
                if (f && f->objectName().isEmpty())
                    f = f->parentWidget();
                walked << (f ? f->objectName() : QString());
            }
            // Enter on any of these fields leaves the dialog open and unsaved.
            stillOpen = dlg->isVisible() && !dlg->flgSaved;
            dlg->BtnClose->click();
        });
        tab()->AddClient->trigger();
        QVERIFY(*shown);
        QCOMPARE(walked, (QStringList{"ClientNF", "ClientNM", "mphone", "email1", "www1", "ClientDR", "ClientPol", "ClientNDEF",
                                      "ClientPERS", "ClientGroupRel"}));
        QVERIFY(stillOpen);
        QVERIFY(!m_win->clientsTab->FrmClientOper->flgSaved);
    }

    // Glеб is linked to two groups, so the root list would show a repeat if it listed links
    // instead of clients.
    void treeSelectsListsAndKeepsTheFilterWhenSorting()
    {
        // root > a > b; Анна only in root, Борис in a, Вера in b, Глеб in a and b
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const qint64 a = fixture::group(QStringLiteral("A"), root);
        const qint64 b = fixture::group(QStringLiteral("B"), a);
        const qint64 anna = fixture::client(QStringLiteral("Анна"));
        const qint64 boris = fixture::client(QStringLiteral("Борис"));
        const qint64 vera = fixture::client(QStringLiteral("Вера"));
        const qint64 gleb = fixture::client(QStringLiteral("Глеб"));
        fixture::link(0, root, anna);
        fixture::link(0, a, boris);
        fixture::link(0, b, vera);
        fixture::link(0, a, gleb);
        fixture::link(0, b, gleb);
        openWindow();
        QCOMPARE(tab()->ClientInfoPanelGrName->text(), QStringLiteral("Группа: Все"));
        // The root shows all four clients, while a group below it shows only its own members;
        // "Вера" is in B, not in A.
        QCOMPARE(tab()->ClientInfoPanelCount->text(), QStringLiteral("количество 4"));
        QCOMPARE(gridColumn(tab()->DBGridClients, "NL").size(), 4);

        selectGroup(a);
        QCOMPARE(tab()->ClientInfoPanelGrName->text(), QStringLiteral("Группа: A"));
        QCOMPARE(tab()->ClientInfoPanelCount->text(), QStringLiteral("количество 2"));
        QStringList names = gridColumn(tab()->DBGridClients, "NL");
        names.sort();
        QCOMPARE(names, (QStringList{"Борис", "Глеб"}));

        // Section 5 is "Фамилия": the first click sorts ascending, the second descending. Both
        // keep the list limited to group A.
        clickTitle(5); // "Фамилия"
        QCOMPARE(gridColumn(tab()->DBGridClients, "NL"), (QStringList{"Борис", "Глеб"}));
        clickTitle(5);
        QCOMPARE(gridColumn(tab()->DBGridClients, "NL"), (QStringList{"Глеб", "Борис"}));
        QCOMPARE(tab()->ClientInfoPanelGrName->text(), QStringLiteral("Группа: A"));

        // The descending order chosen in A stays when another group is selected: B gives Глеб,
        // Вера, and the root gives all four in reverse name order.
        selectGroup(b);
        QCOMPARE(gridColumn(tab()->DBGridClients, "NL"), (QStringList{"Глеб", "Вера"}));
        selectGroup(root);
        QCOMPARE(gridColumn(tab()->DBGridClients, "NL"), (QStringList{"Глеб", "Вера", "Борис", "Анна"}));
    }

    // Every group is shown and every group with children is expanded, including groups whose
    // parent is missing and two groups that are each other's parent.
    void treeShowsEveryGroupExpanded()
    {
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const qint64 a = fixture::group(QStringLiteral("A"), root);
        fixture::group(QStringLiteral("B"), a);
        // written elsewhere: a group whose parent is gone, and two groups under each other
        fixture::group(QStringLiteral("Сирота"), 99999);
        const qint64 x = fixture::group(QStringLiteral("X"), 0);
        const qint64 y = fixture::group(QStringLiteral("Y"), x);
        // x's parent is set to y while y's parent is x, which closes a loop of two groups.
        RunOwnTransaction(fixture::user1(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
            fb::Statement(tr, QStringLiteral("update GRCLIENTS2USER set IDROD = ? where ID = ?")).execute({y, x});
        });
        openWindow();
        QStringList shown;
        int expanded = 0;
        for (QTreeWidgetItemIterator it(tab()->DBTreeGroup); *it; ++it) {
            shown << (*it)->text(0);
            if ((*it)->childCount() > 0 && (*it)->isExpanded())
                ++expanded;
        }
        shown.sort();
        QCOMPARE(shown, (QStringList{"A", "B", "X", "Y", "Все", "Сирота"}));
        // Expanded items are those with children: Все, A and one of X or Y. The loop is shown
        // once, as a single parent and child.
        QCOMPARE(expanded, 3); // Все, A and the first of the loop
        QCOMPARE(tab()->groupItem(a)->parent(), tab()->groupItem(root));
    }

    // When A is edited, A itself and its descendant B are not offered as parents, since either
    // would cut A and B off from the root.
    void groupEditorOffersOnlyParentsThatKeepTheTree()
    {
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const qint64 a = fixture::group(QStringLiteral("A"), root);
        fixture::group(QStringLiteral("B"), a);
        const qint64 d = fixture::group(QStringLiteral("D"), root);
        openWindow();
        selectGroup(a);
        QStringList offered;
        QString preselected;
        auto shown = onModal<TFrmGroupOper>([&](TFrmGroupOper *dlg) {
            for (int i = 0; i < dlg->GroupRod->count(); ++i)
                offered << dlg->GroupRod->itemText(i);
            preselected = dlg->GroupRod->currentText();
            dlg->GroupName->setText(QStringLiteral("A'2"));
            // Index 1 is D in the offered list, so the save moves A under D and renames it at the
            // same time.
            dlg->GroupRod->setCurrentIndex(1);
            dlg->BtnSave->click();
        });
        tab()->GroupEdit->trigger();
        QVERIFY(*shown);
        QCOMPARE(offered, (QStringList{QStringLiteral("[%1] Все").arg(root), QStringLiteral("[%1] D").arg(d)}));
        QCOMPARE(preselected, QStringLiteral("[%1] Все").arg(root));
        QCOMPARE(fixture::scalar(QStringLiteral("select IDROD from GRCLIENTS2USER where ID = ?"), {a}).toLongLong(), d);
        QCOMPARE(tab()->groupItem(a)->parent(), tab()->groupItem(d));
        QCOMPARE(tab()->groupItem(a)->text(0), QStringLiteral("A'2"));
        // The new parent is expanded, so the moved group stays in view.
        QVERIFY(tab()->groupItem(d)->isExpanded());

        // the root stays at the top: no parent is offered for it
        selectGroup(root);
        bool rodEnabled = true;
        offered.clear();
        // The first watcher stopped when its dialog showed, so a second one is needed for the
        // second edit.
        shown = onModal<TFrmGroupOper>([&](TFrmGroupOper *dlg) {
            rodEnabled = dlg->GroupRod->isEnabled();
            for (int i = 0; i < dlg->GroupRod->count(); ++i)
                offered << dlg->GroupRod->itemText(i);
            dlg->GroupName->setText(QStringLiteral("Все"));
            dlg->GroupDesc->setPlainText(QStringLiteral("корень"));
            dlg->BtnSave->click();
        });
        tab()->GroupEdit->trigger();
        QVERIFY(*shown);
        // For the root the parent box is disabled and holds only the top-level entry with id 0.
        // The save keeps IDROD 0 and writes only the description.
        QVERIFY(!rodEnabled);
        QCOMPARE(offered, QStringList{QStringLiteral("[0] верхний уровень")});
        const auto r = fixture::rows(QStringLiteral("select IDROD, GRDESC from GRCLIENTS2USER where ID = ?"), {root});
        QCOMPARE(r.first().at(0).toLongLong(), 0);
        QCOMPARE(r.first().at(1).toString(), QStringLiteral("корень"));
        QCOMPARE(tab()->DBTreeGroup->topLevelItemCount(), 1);
    }

    // With no groups, adding one makes the "Все" root first and offers it as the only parent.
    void addGroupOnEmptyTableCreatesTheRootFirst()
    {
        openWindow();
        QStringList offered;
        QString title;
        auto shown = onModal<TFrmGroupOper>([&](TFrmGroupOper *dlg) {
            title = dlg->windowTitle();
            for (int i = 0; i < dlg->GroupRod->count(); ++i)
                offered << dlg->GroupRod->itemText(i);
            QVERIFY(dlg->GroupName->text().isEmpty());
            // The name carries quotes, so it must be stored as typed, not broken by the SQL.
            QTest::keyClicks(dlg->GroupName, QStringLiteral("Friends of 'O'"));
            dlg->GroupDesc->setPlainText(QStringLiteral("описание"));
            dlg->BtnSave->click();
        });
        tab()->GroupAdd->trigger();
        QVERIFY(*shown);
        QCOMPARE(title, QStringLiteral("Добавление новой группы"));
        const qint64 root = fixture::scalar(QStringLiteral("select ID from GRCLIENTS2USER where IDROD = 0")).toLongLong();
        QCOMPARE(offered, QStringList{QStringLiteral("[%1] Все").arg(root)});
        const auto r = fixture::rows(QStringLiteral("select NAME, IDROD, GRDESC from GRCLIENTS2USER where ID <> ?"), {root});
        QCOMPARE(r.size(), 1);
        QCOMPARE(r.first().at(0).toString(), QStringLiteral("Friends of 'O'"));
        QCOMPARE(r.first().at(1).toLongLong(), root);
        QCOMPARE(tab()->DBTreeGroup->topLevelItemCount(), 1);
        QCOMPARE(tab()->DBTreeGroup->topLevelItem(0)->childCount(), 1);
        // The tree holds the root with the new group under it, expanded.
        QVERIFY(tab()->DBTreeGroup->topLevelItem(0)->isExpanded());
    }

    // Tab reads the group pane top down: its buttons, then the tree they act on, then the clients.
    void groupButtonsComeBeforeTheTree()
    {
        // Four group buttons are expected in the tab order, ahead of the tree.
        openWindow();
        const QList<QToolButton *> buttons = tab()->groupButtons;
        QCOMPARE(buttons.size(), 4);
        // Follows the focus chain and skips widgets that Tab does not stop on.
        auto nextTabStop = [](QWidget *w) {
            do
                w = w->nextInFocusChain();
            while (!(w->focusPolicy() & Qt::TabFocus));
            return w;
        };
        for (int i = 0; i + 1 < buttons.size(); ++i)
            QCOMPARE(nextTabStop(buttons.at(i)), static_cast<QWidget *>(buttons.at(i + 1)));
        QCOMPARE(nextTabStop(buttons.last()), static_cast<QWidget *>(tab()->DBTreeGroup));
        QWidget *w = tab()->DBTreeGroup;
        // Goes from the tree to the clients grid in at most 50 stops without meeting any group
        // button again.
        for (int steps = 0; w != tab()->DBGridClients && steps < 50; ++steps) {
            w = nextTabStop(w);
            QVERIFY(!buttons.contains(qobject_cast<QToolButton *>(w)));
        }
        QCOMPARE(w, static_cast<QWidget *>(tab()->DBGridClients));
    }

    // A has a subgroup and a member; B is empty.
    void deletingGroupsFromTheTree()
    {
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const qint64 a = fixture::group(QStringLiteral("A"), root);
        const qint64 b = fixture::group(QStringLiteral("B"), a);
        fixture::link(0, a, fixture::client(QStringLiteral("Член")));
        openWindow();
        {
            // The question is answered Yes, the default at that time. Deleting then fails because
            // of B, so two texts come back. take(No) sets the answer for the next delete.
            selectGroup(a);
            tab()->GroupDel->trigger();
            QCOMPARE(m_boxes->take(QMessageBox::No), (QStringList{QStringLiteral("Удалить группу \"A\"?\r\nОтменить это будет нельзя."),
                                               QStringLiteral("Ошибка! Удалить не удалось,\r\nт.к. есть вложенные группы.")}));
        }
        selectGroup(b);
        tab()->GroupDel->trigger();
        // The No was set by the take() above. This take() sets Yes again for the next attempt.
        QCOMPARE(m_boxes->take().size(), 1); // answered No
        QVERIFY(tab()->groupItem(b));
        selectGroup(b);
        tab()->GroupDel->trigger();
        QCOMPARE(m_boxes->take().size(), 1); // answered Yes
        QVERIFY(!tab()->groupItem(b));
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from GRCLIENTS2USER where ID = ?"), {b}).toLongLong(), 0);
        // the tree falls back to its first group
        QCOMPARE(tab()->DBTreeGroup->currentItem(), tab()->groupItem(root));
    }

    void deletingSelectedClients_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    // Three clients, each in the root and in one event, so each has two links.
    void deletingSelectedClients()
    {
        QFETCH(bool, confirm);
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const qint64 ev = fixture::event(QStringLiteral("E"), true);
        QList<qint64> c;
        for (const char *nl : {"Анна", "Борис", "Вера"}) {
            c << fixture::client(QString::fromUtf8(nl));
            fixture::link(0, root, c.last());
            fixture::link(1, ev, c.last());
        }
        openWindow();
        // Sorting by "Фамилия" ascending fixes the rows: 0 is Анна, 1 Борис, 2 Вера.
        clickTitle(5);
        QItemSelectionModel *sel = tab()->DBGridClients->selectionModel();
        ListModel *m = tab()->DBGridClients->listModel();
        sel->clearSelection();
        // Rows 0 and 2 are selected, so Анна and Вера are to be deleted and Борис kept.
        sel->select(m->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        sel->select(m->index(2, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Nothing has been caught yet; the call only sets the answer that DelClient's question
        // will get.
        m_boxes->take(confirm ? QMessageBox::Yes : QMessageBox::No);
        tab()->DelClient->trigger();
        QCOMPARE(m_boxes->take(),
                 QStringList{ClientDeleteQuestion(2)});
        if (confirm) {
            // Deleting removes the clients together with their group and event links.
            QCOMPARE(gridColumn(tab()->DBGridClients, "NL"), QStringList{"Борис"});
            QCOMPARE(fixture::links(), (QStringList{rel(0, root, c[1]), rel(1, ev, c[1])}));
            QCOMPARE(tab()->ClientInfoPanelCount->text(), QStringLiteral("количество 1"));
        } else {
            QCOMPARE(gridColumn(tab()->DBGridClients, "NL").size(), 3);
            // Refused: all three clients and their six links stay.
            QCOMPARE(fixture::links().size(), 6);
        }
    }

    // Two clients, so the number must come from the selected one and not from the first row.
    void sendSmsTakesTheClientsNumber()
    {
        fixture::group(QStringLiteral("Все"), 0);
        fixture::client(QStringLiteral("Анна"), QStringLiteral("79130000001"));
        const qint64 boris = fixture::client(QStringLiteral("Борис"), QStringLiteral("79130000002"));
        openWindow();
        selectClient(boris);
        QString number;
        auto shown = onModal<TFrmSMS1Create>([&](TFrmSMS1Create *dlg) {
            number = dlg->cr1smsNom->text();
            // The dialog is closed from inside, so onModal's guard finds it hidden and does not
            // reject it again.
            dlg->reject();
        });
        QVERIFY(tab()->SendSMSClient->isEnabled());
        tab()->SendSMSClient->trigger();
        QVERIFY(*shown);
        QCOMPARE(number, QStringLiteral("79130000002"));
    }

    // The import dialog refuses a file that is not text on opening, shows a bounded preview of a
    // file with huge lines, and keeps what the user set when it is hidden and shown again.
    void importDialogRefusesBinaryAndBoundsThePreview()
    {
        // Uses qFatal instead of QVERIFY, because QVERIFY returns void and cannot be used in a
        // lambda that returns the path.
        auto write = [this](const QString &name, const QByteArray &bytes) {
            const QString path = m_dir.filePath(name);
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                qFatal("cannot write the test file");
            return path;
        };
        // A readable first line followed by 4096 generated bytes, so the check must look beyond
        // the first line.
        QByteArray garbage("79131;A\r\n");
        for (int i = 0; i < 4096; ++i)
            garbage += char((i * 37 + 11) % 256);
        // One line of "colN;" fields of over 2 MiB, then a short second line: two lines in all.
        QByteArray huge;
        for (int i = 0; huge.size() < 2 * 1024 * 1024; ++i)
            huge += "col" + QByteArray::number(i) + ";";
        huge += "\r\n79131;N\r\n";

        TFrmImportClients d;
        d.openFile(write(QStringLiteral("garbage.bin"), garbage));
        QVERIFY(!d.refusalNote->isHidden());
        // The note names the first control character found and its line.
        QVERIFY2(d.refusalNote->text().startsWith(QStringLiteral("Это не текстовый файл: управляющий символ с кодом 0x0b в строке 2.")),
                 qPrintable(d.refusalNote->text()));
        QVERIFY(!d.BtnLoadClients->isEnabled());
        // A refused file leaves the column boxes empty and loading disabled.
        QCOMPARE(d.columnBoxes[0]->count(), 0);

        d.openFile(write(QStringLiteral("huge.txt"), huge));
        QVERIFY(d.refusalNote->isHidden());
        QVERIFY(d.BtnLoadClients->isEnabled());
        QCOMPARE(d.Lab1->text(), QStringLiteral("Первые строчки файла:  (всего в файле 2 стр.)"));
        const QStringList shown = d.First15Str->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(shown.size(), 2);
        // The huge first line is shown cut to at most 302 characters, and the column list offers
        // at most 200 columns.
        QVERIFY2(shown.at(0).size() <= 302, qPrintable(QString::number(shown.at(0).size())));
        QVERIFY(d.columnBoxes[0]->count() > 1 && d.columnBoxes[0]->count() <= 200);

        // Phone is set to be read from the file, from column 1, so the test can check that hiding
        // and showing keep both settings.
        d.fromFileBoxes[ImpMPHONE]->click();
        d.columnBoxes[ImpMPHONE]->setCurrentIndex(1);
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        d.hide();
        d.show();
        QVERIFY(d.fromFileBoxes[ImpMPHONE]->isChecked());
        QCOMPARE(d.columnBoxes[ImpMPHONE]->currentIndex(), 1);
        d.hide();
    }

    // A header row maps the fields it names and is skipped; the preview shows the columns as they
    // will load, quotes undone; another separator reads the file again; a file without a header
    // then leaves the skip box as the user had it.
    void importDialogMapsAHeaderRowAndShowsTheColumns()
    {
        // Encoded in cp1251, with quoted fields. The last field holds doubled quotes and a
        // semicolon inside the quotes, so a plain split would break it.
        const QString withHeader = fixture::writeFile(
            m_dir, QStringLiteral("header.csv"),
            fixture::cp1251(QStringLiteral("\"Фамилия\";\"Имя\";\"Телефон\";\"Организация\"\r\n"
                                           "\"Иванов\";\"Иван\";\"79131234501\";\"ООО \"\"Ромашка\"\"; опт\"\r\n")));
        TFrmImportClients d;
        // Unchecked before opening, so the test shows that a header row turns it on by itself.
        d.flgSkipFirst->setChecked(false);
        d.openFile(withHeader);
        QVERIFY(d.BtnLoadClients->isEnabled());
        QVERIFY(d.flgSkipFirst->isChecked());
        // Header names map surname to column 0, first name to 1 and phone to 2; no column names
        // the middle name.
        for (const auto &[field, column] : {std::pair{ImpNL, 0}, {ImpNF, 1}, {ImpMPHONE, 2}}) {
            QVERIFY(d.fromFileBoxes[field]->isChecked());
            QVERIFY(d.columnBoxes[field]->isEnabled());
            QCOMPARE(d.columnBoxes[field]->currentIndex(), column);
        }
        QVERIFY(!d.fromFileBoxes[ImpNM]->isChecked());
        QCOMPARE(d.PreviewColumns->columnCount(), 4);
        QCOMPARE(d.PreviewColumns->horizontalHeaderItem(0)->text(), QStringLiteral("1. Фамилия"));
        // Row 1 is the data row: quotes are removed, doubled quotes become one, and the inner
        // semicolon stays.
        QCOMPARE(d.PreviewColumns->item(1, 3)->text(), QStringLiteral("ООО \"Ромашка\"; опт"));

        d.sepChoice->setCurrentIndex(d.sepChoice->findData(QStringLiteral(",")));
        // setCurrentIndex does not emit activated, which is sent only for a user's choice, so the
        // signal is emitted by hand to make the dialog read the file again.
        emit d.sepChoice->activated(d.sepChoice->currentIndex());
        // The file has no comma outside the quoted fields, so each line becomes one column.
        QCOMPARE(d.PreviewColumns->columnCount(), 1);

        const QString plain = fixture::writeFile(m_dir, QStringLiteral("plain.csv"), "79131234501;A\r\n");
        d.openFile(plain);
        // A new file puts the separator back to the first entry. Without a header, the skip box
        // returns to the user's unchecked setting and no field stays mapped.
        QCOMPARE(d.sepChoice->currentIndex(), 0);
        QVERIFY(!d.flgSkipFirst->isChecked());
        QVERIFY(!d.fromFileBoxes[ImpNL]->isChecked());
        QCOMPARE(d.PreviewColumns->columnCount(), 2);
        QCOMPARE(d.PreviewColumns->horizontalHeaderItem(0)->text(), QStringLiteral("1"));
    }

    // Opening a large file counts its lines off the window's thread: the window keeps running.
    void importDialogCountsALargeFileWithTheWindowAlive()
    {
        // 1000 lines of 37 bytes written 1500 times: 1,500,000 lines, about 55 MB.
        const QString path = m_dir.filePath(QStringLiteral("large.txt"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QByteArray chunk;
            for (int i = 0; i < 1000; ++i)
                chunk += "79130000000;Name;Surname;01.01.1990\r\n";
            for (int i = 0; i < 1500; ++i)
                QCOMPARE(f.write(chunk), chunk.size());
        }
        int ticks = 0;
        QTimer timer;
        timer.setInterval(5);
        // Counts ticks while openFile runs. A tick can only be counted if events are processed
        // during the count.
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        TFrmImportClients d;
        d.openFile(path);
        // Stopped right after openFile, so ticks counts only what happened while the file was
        // opened.
        timer.stop();
        QCOMPARE(d.Lab1->text(), QStringLiteral("Первые строчки файла:  (всего в файле 1500000 стр.)"));
        QVERIFY2(ticks > 0, "the window stood still while the file was read");
    }

    void checkListDropDownTicksByClickAndStaysOpen()
    {
        CheckListCombo box;
        QAbstractItemView *view = openCheckList(box);
        QVERIFY(view);
        // A click on the text of row 1 ticks it, and the popup stays open for further clicks.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(box.model()->index(1, 0)).center());
        QVERIFY(box.isChecked(1));
        QVERIFY(view->isVisible());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(box.model()->index(2, 0)).center());
        // Space toggles the current row; row 1 is ticked, so Space unticks it and only row 2
        // remains.
        view->setCurrentIndex(box.model()->index(1, 0));
        QTest::keyClick(view, Qt::Key_Space);
        QCOMPARE(box.checkedItems(), QStringList{QStringLiteral("[3] Коллеги")});
        QCOMPARE(box.summaryText(), QStringLiteral("[3] Коллеги"));
        box.hidePopup();
        // The summary joins every ticked item with ", ", and checkedIds reads their ids back in
        // list order.
        box.setAllChecked(true);
        QCOMPARE(box.summaryText(), QStringLiteral("[1] Все, [2] Друзья, [3] Коллеги"));
        QCOMPARE(TFrmClientOper::checkedIds(&box), (QList<qint64>{1, 2, 3}));
        // New items replace the old ones and start unticked.
        box.setItems({QStringLiteral("[7] X")});
        QVERIFY(box.checkedItems().isEmpty());
    }

    // The open list marks the line that Space ticks (its lines are not selectable, so the style
    // marks none), well above 3:1, and the mark follows the arrows.
    void checkListDropDownShowsItsCurrentLine()
    {
        // The mark on the current line is measured by comparing pixels, not by reading styles.
        CheckListCombo box;
        QAbstractItemView *view = openCheckList(box);
        QVERIFY(view);
        QTRY_VERIFY(view->hasFocus());
        auto line = [&](int row) {
            // Processes pending events first, so the grab shows the line as last painted.
            QApplication::processEvents();
            return view->viewport()->grab(view->visualRect(box.model()->index(row, 0))).toImage();
        };
        view->setCurrentIndex(box.model()->index(0, 0));
        // Row 1 is grabbed while row 0 is current, then again after Down has made it current.
        const QImage plain = line(1);
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(view->currentIndex().row(), 1);
        const QImage marked = line(1);
        // A frame: at least a line's length above and below the text, each pixel 3:1 or more
        // against what was there.
        int strong = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x)
                if (ContrastRatio(QColor(plain.pixel(x, y)), QColor(marked.pixel(x, y))) >= 3.0)
                    ++strong;
        QVERIFY2(strong >= 2 * plain.width(), qPrintable(QStringLiteral("%1 pixels of a line %2 wide").arg(strong).arg(plain.width())));
        // Space ticks the line the mark is on, so only "[2] Друзья" is ticked.
        QTest::keyClick(view, Qt::Key_Space);
        QCOMPARE(box.checkedItems(), QStringList{QStringLiteral("[2] Друзья")});
        box.hidePopup();
    }
};

// QTEST_MAIN builds the application object that the widgets need and runs each private slot as a
// test.
QTEST_MAIN(TestContactsGui)
#include "tst_contactsgui.moc"
