// The planner tab with its event dialog, the client import dialog and the export dialog,
// driven through the main window on the offscreen platform against the test server.
#include "contacts/clientops.h"
#include "contacts/fixture.h"
#include "contacts/importops.h"
#include "contacts/mod_impclients.h"
#include "core/checklistcombo.h"
#include "core/datetimeguard.h"
#include "support/mainwin.h"
#include "events/eventops.h"
#include "events/eventstab.h"
#include "events/mod_eventplan.h"
#include "messages/messagetabs.h"
#include "messages/msgfixture.h"
#include "messages/mod_expsms.h"
#include "support/modal.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace tlvx;
using fixture::rel;

namespace {
// Acts on the next modal dialog; one left open by a failed check is closed so the test ends.
void onNextDialog(std::function<void(QWidget *)> act)
{
    // The QPointer notices if act closed and deleted the dialog. A dialog still visible
    // afterwards, for example after a failed check returned early from act, is rejected so that
    // exec returns and the test can end.
    testenv::onNextModal([act](QWidget *w) {
        const QPointer<QWidget> guard(w);
        act(w);
        if (auto *d = qobject_cast<QDialog *>(guard.data()); d && d->isVisible())
            d->reject();
    });
}

// Replaces TUSER1's SMSUSERS row with one that holds only the phone. An invalid QVariant leaves no
// row, so the dialog has no number to offer a copy to.
void setOwnPhone(const QVariant &phone)
{
    RunOwnTransaction(testenv::sysdbaSettings(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
        fb::Statement(tr, QStringLiteral("delete from SMSUSERS where IDUS = 'TUSER1'")).execute();
        if (phone.isValid())
            fb::Statement(tr, QStringLiteral("insert into SMSUSERS (IDUS, MPHONE) values ('TUSER1', ?)")).execute({phone});
    });
}

// Inserts an event with the given period letter and OWCOPY. It is active, due 2024-01-31 09:05,
// with WHATIF 1, a period count of 7, type L and REPORTFLG 1. It returns the new ID.
qint64 storedEvent(const QString &period, int owCopy)
{
    return fixture::insertReturning(fixture::user1(),
                                    QStringLiteral("insert into EVENTPLANUSER (EVTNAME, ACTSTAT, DTNEXT, DTEND, WHATIF, PERIOD, "
                                                   "PERIODADD, TXTMSG, TXTMSGTYPE, OWCOPY, REPORTFLG, SMSTATUS) values "
                                                   "('Старое', 1, '2024-01-31 09:05:00', '2024-02-29 10:00:00', 1, ?, 7, "
                                                   "'Текст', 'L', ?, 1, 0) returning ID"),
                                    {period, owCopy});
}
} // namespace

class TestPlannerGui : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Owned here and reset in cleanup, so every test starts with a fresh window.
    std::unique_ptr<MainWindow> m_win;

    // Builds the window from the settings file in m_dir, which initTestCase writes. It then clicks
    // the planner item so that the events tab is current before any of its actions are triggered.
    MainWindow *openWindow()
    {
        m_win = testenv::openMainWindow(m_dir.path() + QLatin1Char('/'));
        m_win->show();
        m_win->XPBarClientsPanelItems3Click();
        return m_win.get();
    }
    // The tab belongs to m_win, so it is only valid after openWindow.
    EventsTab *tab() const { return m_win->eventsTab; }

    // Fetches up to 1000 rows so that every event the test made is loaded. It selects each listed
    // ID and makes that row current without changing the selection. A row beyond those read would
    // not be selected.
    void selectEvents(const QList<qint64> &ids)
    {
        ListGrid *g = tab()->DBGridEventPlan;
        g->clearSelection();
        ListModel *m = g->listModel();
        m->fetchUpTo(1000);
        for (int r = 0; r < m->rowsRead(); ++r)
            if (ids.contains(m->value(r, QStringLiteral("ID")).toLongLong())) {
                g->selectionModel()->select(m->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
                g->selectionModel()->setCurrentIndex(m->index(r, 0), QItemSelectionModel::NoUpdate);
            }
    }

    // Runs act on the event dialog when it shows (before exec), then lets act decide how it closes.
    void onEventDialog(std::function<void(TFrmEventPlan *)> act)
    {
        // The tab calls this hook with the dialog before exec. The hook only arms onNextDialog, so
        // act runs once the dialog is the modal widget.
        tab()->beforeDialogShown = [act](TFrmEventPlan *dlg) {
            onNextDialog([act, dlg](QWidget *) { act(dlg); });
        };
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The client settings file is written once and read by every openWindow.
        QVERIFY(WriteSettingsFile(m_dir.path() + QLatin1Char('/'), QLatin1String(SettingsFileName), fixture::user1(),
                                  SettingsKindClient));
    }
    void init()
    {
        testenv::wipeUserData();
        // Removes any phone row, so the copy checkbox starts disabled unless a test sets a phone.
        setOwnPhone(QVariant());
    }
    // Destroying the window also drops the tab and its beforeDialogShown hook.
    void cleanup() { m_win.reset(); }
    void cleanupTestCase() { setOwnPhone(QVariant()); }

    void newEventTakesTheDefaults()
    {
        openWindow();
        // openWindow must leave the planner tab current, since the tab's actions are triggered
        // directly.
        QCOMPARE(m_win->PCMain->currentWidget(), m_win->TSEventPlan);
        QDateTime shownNext, shownEnd;
        bool ok = false;
        onEventDialog([&](TFrmEventPlan *d) {
            shownNext = d->EvPlDTNEXT->value();
            shownEnd = d->EvPlDTEND->value();
            // Checks the defaults in one pass. They are the title, an empty name, "0" periods,
            // period item 1 (D), type item 0, active on, and the type box, the copy, report and
            // status options all off. The copy option is also disabled because there is no phone
            // row.
            ok = d->windowTitle() == QStringLiteral("Создаем новое событие") && d->EvPlName->text().isEmpty()
                 && d->EvPlPERIODADD->text() == QStringLiteral("0") && d->EvPlPERIOD->currentIndex() == 1
                 && d->EvPlWHATIF->currentIndex() == 0 && d->EvPlACTSTAT->isChecked() && !d->EvPlTXTMSGTYPE->isChecked()
                 && !d->EvPlOWCOPY->isChecked() && !d->EvPlOWCOPY->isEnabled() && !d->EvPlREPORTFLG->isChecked()
                 && !d->EvPlSMSTATUS->isChecked() && d->cr1smsCurLength->text() == QStringLiteral("длина сообщения: 0");
            d->EvPlName->setText(QStringLiteral("ДР"));
            // Typing "1a-2" stores 12, so the period count accepts only digits.
            d->EvPlPERIODADD->clear();
            QTest::keyClicks(d->EvPlPERIODADD, QStringLiteral("1a-2"));
            d->EvPlTXTMSG->setPlainText(QStringLiteral("С днем рождения, [%NF%]!\nВаш магазин"));
            // The count is 37 because the line break counts as two characters. The first line has
            // 24, the break adds 2 and "Ваш магазин" adds 11.
            QVERIFY(d->cr1smsCurLength->text() == QStringLiteral("длина сообщения: 37"));
            QVERIFY(d->smsPartCount->text().startsWith(QStringLiteral("частей СМС: 1,")));
            d->BtnSaveEventPlan->click();
        });
        // A second of slack below the trigger. The shown DTNEXT must fall between this and the
        // moment the dialog has closed.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        tab()->AddEventPlan->trigger();
        QVERIFY(ok);
        QVERIFY(shownNext >= before && shownNext <= QDateTime::currentDateTime());
        // A new event ends one day after its first processing.
        QCOMPARE(shownEnd, shownNext.addDays(1));
        const auto r = fixture::rows(QStringLiteral("select EVTNAME, ACTSTAT, PERIOD, PERIODADD, WHATIF, TXTMSGTYPE, OWCOPY, "
                                                    "REPORTFLG, SMSTATUS, TXTMSG from EVENTPLANUSER"));
        QCOMPARE(r.size(), 1);
        QStringList got;
        for (const QVariant &v : r.first())
            got << v.toString();
        // Period item 1 is saved as D and "1a-2" as 12. The unticked type box gives R, and the
        // typed \n is stored as \r\n.
        QCOMPARE(got, QStringList({"ДР", "1", "D", "12", "0", "R", "0", "0", "0", "С днем рождения, [%NF%]!\r\nВаш магазин"}));
        // Saving reloads the list, so the new row is read without a manual refresh.
        QCOMPARE(tab()->DBGridEventPlan->listModel()->rowsRead(), 1); // the list was reloaded
    }

    // The part counter follows the dialog's own Latin box; showing the dialog again (the main
    // window restored from minimised) keeps what was typed into a new event.
    void newEventCounterAndShowingAgain()
    {
        openWindow();
        QStringList parts;
        QString nameAfter, textAfter;
        QDateTime nextAfter;
        QDateTime nextBefore;
        bool activeAfter = true;
        onEventDialog([&](TFrmEventPlan *d) {
            d->EvPlName->setText(QStringLiteral("Акция"));
            // In Cyrillic, 72 letters need two parts with 62 left, so two parts hold 134 here.
            // Ticking the Latin box gives one part with 160 − 72 = 88 left.
            d->EvPlTXTMSG->setPlainText(QString(72, QChar(0x0430))); // 72 Cyrillic letters
            parts << d->smsPartCount->text();
            d->EvPlTXTMSGTYPE->setChecked(true);
            parts << d->smsPartCount->text();
            d->EvPlACTSTAT->setChecked(false);
            nextBefore = QDateTime(QDate(2030, 5, 6), QTime(7, 8));
            d->EvPlDTNEXT->setValue(nextBefore);
            // A second QShowEvent is sent straight to the open dialog. The name, text, active
            // flag, DTNEXT and the part count must all survive it.
            QShowEvent shown;
            QCoreApplication::sendEvent(d, &shown);
            nameAfter = d->EvPlName->text();
            textAfter = d->EvPlTXTMSG->toPlainText();
            activeAfter = d->EvPlACTSTAT->isChecked();
            nextAfter = d->EvPlDTNEXT->value();
            parts << d->smsPartCount->text();
            // Closing saves nothing, which the count of 0 below confirms.
            d->BtnClose->click();
        });
        tab()->AddEventPlan->trigger();
        QCOMPARE(parts, QStringList({QStringLiteral("частей СМС: 2, осталось: 62"), QStringLiteral("частей СМС: 1, осталось: 88"),
                                     QStringLiteral("частей СМС: 1, осталось: 88")}));
        QCOMPARE(nameAfter, QStringLiteral("Акция"));
        QCOMPARE(textAfter, QString(72, QChar(0x0430)));
        QVERIFY(!activeAfter);
        QCOMPARE(nextAfter, nextBefore);
        QCOMPARE(fixture::rows(QStringLiteral("select count(*) from EVENTPLANUSER")).first().first().toInt(), 0);
    }

    // "h" shows item 0 and is saved back as H. "X" shows item 2 and is saved as M. OWCOPY is
    // stored as 1, but it stays checked only when a phone is known; otherwise the option is
    // disabled and the save writes 0.
    void editShowsStoredValuesAndTheCopyRule_data()
    {
        QTest::addColumn<QString>("period");
        QTest::addColumn<QVariant>("phone");
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("savedPeriod");
        QTest::addColumn<int>("savedCopy");
        QTest::newRow("lower-case h, no phone") << "h" << QVariant() << 0 << "H" << 0;
        QTest::newRow("unknown letter, phone known") << "X" << QVariant(QStringLiteral("79131234567")) << 2 << "M" << 1;
    }
    void editShowsStoredValuesAndTheCopyRule()
    {
        QFETCH(QString, period);
        QFETCH(QVariant, phone);
        QFETCH(int, item);
        setOwnPhone(phone);
        const qint64 id = storedEvent(period, 1);
        openWindow();
        selectEvents({id});
        bool seen = false;
        onEventDialog([&](TFrmEventPlan *d) {
            QCOMPARE(d->EvPlPERIOD->currentIndex(), item);
            QCOMPARE(d->EvPlName->text(), QStringLiteral("Старое"));
            QCOMPARE(d->EvPlPERIODADD->text(), QStringLiteral("7"));
            QCOMPARE(d->EvPlWHATIF->currentIndex(), 1);
            QVERIFY(d->EvPlTXTMSGTYPE->isChecked());
            QVERIFY(d->EvPlREPORTFLG->isChecked());
            QCOMPARE(d->EvPlDTNEXT->value(), QDateTime(QDate(2024, 1, 31), QTime(9, 5)));
            QCOMPARE(d->EvPlOWCOPY->isEnabled(), phone.isValid());
            QCOMPARE(d->EvPlOWCOPY->isChecked(), phone.isValid());
            QCOMPARE(d->EvPlOWCOPY->text(), phone.isValid() ? QStringLiteral("отправлять копию на Ваш сотовый 79131234567")
                                                            : QStringLiteral("отправлять копию на Ваш сотовый"));
            seen = true;
            d->BtnSaveEventPlan->click();
        });
        tab()->EditEventPlan->trigger();
        QVERIFY(seen);
        // Saving without changes keeps the period count and the type as stored.
        const auto r = fixture::rows(QStringLiteral("select PERIOD, OWCOPY, PERIODADD, WHATIF from EVENTPLANUSER where ID = ?"), {id});
        QTEST(r.first().at(0).toString(), "savedPeriod");
        QTEST(r.first().at(1).toInt(), "savedCopy");
        QCOMPARE(r.first().at(2).toInt(), 7);
        QCOMPARE(r.first().at(3).toInt(), 1);
    }

    void aNextProcessingTheServerMovedIsShownAndKept()
    {
        const qint64 id = storedEvent(QStringLiteral("D"), 0);
        openWindow();
        selectEvents({id});
        // The server's new moment, one day after the stored 2024-01-31 09:05.
        const QDateTime moved(QDate(2024, 2, 1), QTime(9, 5));
        const QDateTime typed(QDate(2024, 6, 1), QTime(12, 0));
        QString boxText;
        bool reopened = false;
        onEventDialog([&](TFrmEventPlan *d) {
            // The server processes the event while the dialog is open.
            RunOwnTransaction(fixture::user1(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
                fb::Statement(tr, QStringLiteral("update EVENTPLANUSER set DTNEXT = ? where ID = ?")).execute({moved, id});
            });
            d->EvPlName->setText(QStringLiteral("Новое"));
            d->EvPlDTNEXT->setValue(typed);
            // Armed before the save click, so it catches the message box that the refused save
            // raises.
            testenv::onNextModal(
                [&, d](QWidget *w) {
                    auto *box = qobject_cast<QMessageBox *>(w);
                    QVERIFY(box);
                    boxText = box->text();
                    // The handler for the reopened dialog is armed before Ok is clicked, because
                    // the dialog comes back as soon as the box closes.
                    testenv::onNextModal(
                        [&, d](QWidget *) {
                            // Back with the stored moment and the rest as typed; this save writes.
                            reopened = true;
                            // The dialog reopens with the stored moment in place of the typed
                            // 2024-06-01 12:00, and with the new name still there.
                            QCOMPARE(d->EvPlDTNEXT->value(), moved);
                            QCOMPARE(d->EvPlName->text(), QStringLiteral("Новое"));
                            d->BtnSaveEventPlan->click();
                        },
                        box);
                    box->button(QMessageBox::Ok)->click();
                },
                d);
            d->BtnSaveEventPlan->click();
        });
        tab()->EditEventPlan->trigger();
        // Polls the event loop until the nested dialog has run, since it opens only after the box
        // is answered.
        QTRY_VERIFY(reopened);
        // The box names the moved moment as 01.02.2024 09:05.
        QCOMPARE(boxText, event_text::dtNextMoved.arg(QStringLiteral("01.02.2024 09:05")));
        const auto r = fixture::rows(QStringLiteral("select EVTNAME, DTNEXT from EVENTPLANUSER where ID = ?"), {id});
        QCOMPARE(r.first().at(0).toString(), QStringLiteral("Новое"));
        // The second save wrote the new name together with the server's DTNEXT.
        QCOMPARE(r.first().at(1).toDateTime(), moved);
    }

    void closeSavesNothing()
    {
        const qint64 id = storedEvent(QStringLiteral("D"), 0);
        openWindow();
        selectEvents({id});
        onEventDialog([](TFrmEventPlan *d) {
            d->EvPlName->setText(QStringLiteral("Другое"));
            d->BtnClose->click();
        });
        tab()->EditEventPlan->trigger();
        // Only the name was changed before closing, and the stored name stays as it was.
        QCOMPARE(fixture::scalar(QStringLiteral("select EVTNAME from EVENTPLANUSER")).toString(), QStringLiteral("Старое"));
    }

    void deleteSelectedEventsWithTheirAssignments()
    {
        QList<qint64> ev;
        for (int i = 0; i < 4; ++i)
            ev << storedEvent(QStringLiteral("D"), 0);
        const qint64 c = fixture::client(QStringLiteral("Клиент"));
        for (qint64 e : ev)
            fixture::link(reltype::event, e, c);
        openWindow();
        selectEvents({ev.at(0), ev.at(2), ev.at(3)});

        // Another tab active: nothing happens, nothing is asked.
        m_win->ShowTabs({m_win->TSEventPlan, m_win->TSClients}, m_win->TSClients);
        tab()->DelEventPlan->trigger();
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from EVENTPLANUSER")).toInt(), 4);

        m_win->XPBarClientsPanelItems3Click();
        QString asked;
        // Answering No leaves all four events in place.
        testenv::answerNextMessageBox(&asked, QMessageBox::No);
        tab()->DelEventPlan->trigger();
        // The question counts the three selected events.
        QCOMPARE(asked, event_text::confirmDelete(3));
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from EVENTPLANUSER")).toInt(), 4);

        // Yes deletes ev0, ev2 and ev3 along with their links. Only ev1 and its link remain, and
        // the list is reloaded to one row.
        testenv::answerNextMessageBox(&asked, QMessageBox::Yes);
        tab()->DelEventPlan->trigger();
        const auto left = fixture::rows(QStringLiteral("select ID from EVENTPLANUSER"));
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().at(0).toLongLong(), ev.at(1));
        QCOMPARE(fixture::links(), QStringList({rel(1, ev.at(1), c)}));
        QCOMPARE(tab()->DBGridEventPlan->listModel()->rowsRead(), 1);
    }

    void importDialogLoadsTheFile()
    {
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        const QString path = m_dir.filePath(QStringLiteral("clients.txt"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file has a UTF-8 BOM, a header line, an empty line and two clients. The preview
            // drops the BOM and the empty line, and the count gives 3 lines.
            f.write(QByteArray("\xEF\xBB\xBF")
                    + QStringLiteral("Телефон;Фамилия\r\n\r\n+79131111111;Ёжиков\r\n79132222222;Щукин\r\n").toUtf8());
        }
        openWindow();
        QStringList boxes;
        bool checked = false;
        onNextDialog([&](QWidget *w) {
            auto *d = qobject_cast<TFrmImportClients *>(w);
            QVERIFY(d);
            QCOMPARE(d->First15Str->toPlainText(), QStringLiteral("Телефон;Фамилия\n+79131111111;Ёжиков\n79132222222;Щукин"));
            QCOMPARE(d->Lab1->text(), QStringLiteral("Первые строчки файла:  (всего в файле 3 стр.)"));
            QVERIFY(!d->encodingNote->text().isEmpty());
            // The header splits into two columns, so each column box offers two items.
            QCOMPARE(d->columnBoxes[0]->count(), 2);
            QVERIFY(!d->ProcPbar->isVisible());
            // The first line names the columns: both are mapped, and it is not loaded.
            QVERIFY(d->fromFileBoxes[ImpMPHONE]->isChecked() && d->fromFileBoxes[ImpNL]->isChecked());
            QCOMPARE(d->columnBoxes[ImpMPHONE]->currentIndex(), 0);
            QCOMPARE(d->columnBoxes[ImpNL]->currentIndex(), 1);
            QVERIFY(d->flgSkipFirst->isChecked());
            QVERIFY(d->columnBoxes[ImpMPHONE]->isEnabled() && !d->myMPHONE2->isEnabled());
            // Nothing from the file: nothing loads.
            d->fromFileBoxes[ImpMPHONE]->click();
            d->fromFileBoxes[ImpNL]->click();
            QString text;
            testenv::answerNextMessageBox(&text);
            d->BtnLoadClients->click();
            boxes << text;
            d->fromFileBoxes[ImpMPHONE]->click();
            d->fromFileBoxes[ImpNL]->click();
            // With the fields back but no group ticked, the group message comes next.
            d->columnBoxes[ImpNL]->setCurrentIndex(1);
            testenv::answerNextMessageBox(&text);
            d->BtnLoadClients->click();
            boxes << text;
            d->ClientGroupRel->setChecked(0, true);
            d->flgSkipFirst->setChecked(true);
            // The summary box comes after the load has run in the background; the dialog is
            // the modal widget until then.
            QTimer poll;
            poll.setInterval(20);
            // Each tick checks whether the summary box has become modal. If so, it takes the box's
            // text and closes it, after which the load click below returns.
            QObject::connect(&poll, &QTimer::timeout, [&] {
                if (auto *b = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    poll.stop();
                    text = b->text();
                    b->done(0);
                }
            });
            poll.start();
            d->BtnLoadClients->click();
            boxes << text;
            // The progress counts all three lines, header included, while two clients are loaded.
            QCOMPARE(d->ProcPbarTXT->text(), QStringLiteral("3 / 3"));
            QCOMPARE(d->ProcPbar->value(), 3);
            // After a finished run the load button stays disabled.
            QVERIFY(!d->BtnLoadClients->isEnabled());
            checked = true;
            d->BtnClose->click();
        });
        m_win->ImportClientsFromFile(path);
        QVERIFY(checked);
        QCOMPARE(boxes, QStringList({"Вам необходимо выбрать\r\nхотя бы 2 поля для загрузки из файла!",
                                     "Вам необходимо выбрать\r\nхотя бы 1 группу!",
                                     "Загружено клиентов: 2, обновлено: 0, пропущено (номер уже есть): 0, отклонено строк: 0"}));
        const auto r = fixture::rows(QStringLiteral("select MPHONE, NL, ID from CLIENTS2USER order by ID"));
        QCOMPARE(r.size(), 2);
        // Sorted by ID, the first client is Ёжиков, stored with "+79131111111" reduced to
        // 79131111111.
        QCOMPARE(r.at(0).at(1).toString(), QStringLiteral("Ёжиков"));
        QCOMPARE(r.at(0).at(0).toString(), QStringLiteral("79131111111"));
        // Both clients got a group link to the ticked group g.
        QCOMPARE(fixture::links(), QStringList({rel(0, g, r.at(0).at(2).toLongLong()), rel(0, g, r.at(1).at(2).toLongLong())}));
    }

    void exportDialogFromTheReceivedList()
    {
        openWindow();
        const QString path = m_dir.filePath(QStringLiteral("in.csv"));
        QString proposed;
        // Replaces the file dialog: it records the proposed name and returns path.
        m_win->expSms()->chooseFile = [&](const QString &name) {
            proposed = name;
            return path;
        };
        bool checked = false;
        onNextDialog([&](QWidget *w) {
            auto *d = qobject_cast<TFrmExpSms *>(w);
            QVERIFY(d);
            // Opened from the received list, the dialog preselects item 1, ends now and begins 24
            // hours earlier.
            QCOMPARE(d->whatExp->currentIndex(), 1);
            QVERIFY(qAbs(d->DTend->value().secsTo(QDateTime::currentDateTime())) < 60);
            QCOMPARE(d->DTbegin->value().secsTo(d->DTend->value()), 24 * 3600);
            // The pickers show minutes: both shown minutes count whole, whatever seconds they hide.
            const auto minuteOf = [](QDateTime t) {
                t.setTime(QTime(t.time().hour(), t.time().minute()));
                return t;
            };
            // There are three messages: one at the begin minute, one at 59.999 s into the end
            // minute, and one a minute after that. Only the first two fall inside the range.
            msgfixture::insertReceived(QStringLiteral("TUSER1"), QStringLiteral("79001110031"), QStringLiteral("первая минута"),
                                       minuteOf(d->DTbegin->value()));
            msgfixture::insertReceived(QStringLiteral("TUSER1"), QStringLiteral("79001110032"), QStringLiteral("последняя минута"),
                                       minuteOf(d->DTend->value()).addMSecs(59999));
            msgfixture::insertReceived(QStringLiteral("TUSER1"), QStringLiteral("79001110033"), QStringLiteral("после"),
                                       minuteOf(d->DTend->value()).addSecs(60));
            d->BtnSaveSMS->click();
            checked = true;
            d->BtnClose->click();
        });
        m_win->receivedTab->ExpSmsIn->trigger();
        QVERIFY(checked);
        // The proposed name is smsin__ followed by today's date as yyyy_MM_dd.
        QCOMPARE(proposed, QStringLiteral("smsin__") + QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd")));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        // A header line and two rows, each ending in CRLF. Splitting on \n leaves a fourth, empty
        // piece.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.at(0), QByteArray("NOMABON;DTREAD;DTSEND;FLGOK;PARTCNT;TXTMSG\r"));
        // The later message comes first, so rows are written newest first.
        QVERIFY(lines.at(1).startsWith("\"79001110032\";"));
        QVERIFY(lines.at(2).startsWith("\"79001110031\";"));
    }
};

// The dialogs are widgets, so a full application is needed rather than the GUI-less main.
QTEST_MAIN(TestPlannerGui)
#include "tst_plannergui.moc"
