// The mailing wizard, the mailing list tab and the edit dialogs, driven on the offscreen platform
// against the private test server.
#include "contacts/clientstab.h"
#include "contacts/mod_selclients.h"
#include "core/checklistcombo.h"
#include "core/checkrowsmodel.h"
#include "core/dbcall.h"
#include "support/mainwin.h"
#include "mailfixture.h"
#include "core/mod_proclist.h"
#include "mailings/mailingrun.h"
#include "mailings/mailingstab.h"
#include "mailings/mod_createlist.h"
#include "mailings/mod_getnomlist.h"
#include "mailings/mod_rasedit.h"
#include "mailings/mod_rasmsgupd.h"
#include "messages/statschart.h"
#include "support/serverstopped.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QtTest>

#include <deque>
#include <functional>

using namespace tlvx;
using namespace mailfixture;

namespace {

// Acts on the modal windows as they come up, one step at a time. A step returns false while what
// it waits for is not there yet (it is tried again); whatever comes up when the steps are used up
// is recorded and closed, so a wrong turn fails the test instead of hanging it.
class Script {
public:
    using Step = std::function<bool(QWidget *)>;

    // Polling starts with the object, so a Script is built before the call that opens the first
    // modal window. That call returns only after the windows it opens are closed, and meanwhile
    // only this timer, firing inside their event loops, can act on them.
    Script()
    {
        // The active modal window is looked at every 15 ms. The short waits later in the tests (60
        // and 100 ms) therefore leave room for several ticks.
        m_timer.setInterval(15);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }
    // Stopping here ends the polling before the steps are destroyed. A script that has gone out of
    // scope then no longer acts on the windows meant for the next one.
    ~Script() { m_timer.stop(); }

    // Adds a step bound to window class W. Steps run in the order they are added, one per modal
    // window that comes up. For a W, the step's own return value decides whether it is used up or
    // tried again on the next tick.
    template <class W>
    Script &on(std::function<bool(W *)> act)
    {
        m_steps.push_back([this, act](QWidget *w) {
            auto *t = qobject_cast<W *>(w);
            if (!t) {
                unexpected << QStringLiteral("expected %1, got %2: %3")
                                  .arg(QLatin1String(W::staticMetaObject.className()),
                                       QLatin1String(w->metaObject()->className()), describe(w));
                // Closing the wrong window lets the code that opened it carry on, so the test
                // reaches VERIFY_SCRIPT and fails there instead of waiting on a window nobody
                // answers.
                close(w);
                // The mismatched step counts as used even though its action never ran, so the
                // script moves on rather than meeting the same wrong window forever.
                return true;
            }
            // False from the action puts the step back at the front; see the end of tick().
            return act(t);
        });
        return *this;
    }
    // A message box: its text is recorded and it is closed.
    Script &box()
    {
        // Any message box is accepted, whatever its buttons. Tests that must press a particular
        // button, such as "Нет" or "Да", use on<QMessageBox> with their own action instead.
        return on<QMessageBox>([this](QMessageBox *b) {
            boxTexts << b->text();
            b->accept();
            return true;
        });
    }
    // The job window: waits for the job's end, records the final text, closes it.
    Script &job()
    {
        // The close button is enabled only when the job has ended. Returning false while it is
        // disabled retries on the next tick, so a running job is simply waited out.
        return on<TFrmProcList>([this](TFrmProcList *w) {
            if (!w->BtnClose->isEnabled())
                return false;
            // The window title carries the job's final text, which the tests compare with the
            // mailing_text constants.
            jobTexts << w->title();
            w->BtnClose->click();
            return true;
        });
    }
    // A dialog that opens after a call of its own: the opener stays on top until then.
    template <class W, class Opener>
    Script &after(std::function<bool(W *)> act)
    {
        // Built on QWidget so every window passes the cast. While Opener is still the active modal
        // window, the step returns false and waits, since the opener may stay on top while it
        // reads before showing W. For example, after<TFrmSelClients, Wizard> waits out the wizard
        // until the picker appears. Any other window is a mismatch, handled as in on().
        return on<QWidget>([this, act](QWidget *w) {
            if (qobject_cast<Opener *>(w))
                return false;
            if (auto *t = qobject_cast<W *>(w))
                return act(t);
            unexpected << QStringLiteral("expected %1, got %2: %3")
                              .arg(QLatin1String(W::staticMetaObject.className()),
                                   QLatin1String(w->metaObject()->className()), describe(w));
            close(w);
            return true;
        });
    }
    // True once every step has been used. VERIFY_SCRIPT requires it, so a script whose last window
    // never appeared fails.
    bool done() const { return m_steps.empty(); }

    // Texts of the boxes answered by box(), in the order they came; the tests compare the whole
    // list.
    QStringList boxTexts;
    // One final job title per job() step that ran.
    QStringList jobTexts;
    // One entry per wrong or surplus window; any entry fails VERIFY_SCRIPT.
    QStringList unexpected;

private:
    // Used only in failure messages: a box is named by its text, any other window by its title.
    static QString describe(QWidget *w)
    {
        auto *b = qobject_cast<QMessageBox *>(w);
        return b ? b->text() : w->windowTitle();
    }
    // A dialog is rejected so that it ends with a result; a plain widget is just closed.
    static void close(QWidget *w)
    {
        if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
        else
            w->close();
    }
    // Runs on every timer tick and acts on the active modal window, unless none is shown or a step
    // is already queued.
    void tick()
    {
        QWidget *w = QApplication::activeModalWidget();
        // A progress box comes and goes by itself while its call runs; a window reading the
        // database (the edit dialog after an action) is acted on once the read is over.
        if (!w || !w->isVisible() || m_busy || qobject_cast<QProgressDialog *>(w) || DbCallRunning())
            return;
        // With every step used, any window that still comes up is surplus. It is recorded and
        // closed, so a test whose code opens one window too many fails instead of hanging.
        if (m_steps.empty()) {
            // The job window shows the final text until closed: only then is it unexpected.
            if (auto *jw = qobject_cast<TFrmProcList *>(w); jw && !jw->BtnClose->isEnabled())
                return;
            unexpected << QStringLiteral("unexpected %1: %2").arg(QLatin1String(w->metaObject()->className()), describe(w));
            close(w);
            return;
        }
        // Outside the timer's slot: a step may open the next modal window in a loop of its own.
        m_busy = true;
        // m_busy keeps later ticks from queuing the same window again before this call runs. The
        // QPointer becomes null if the window is deleted in between.
        QTimer::singleShot(0, [this, w = QPointer<QWidget>(w)] {
            m_busy = false;
            // A window that vanished meanwhile uses no step; the step waits for the next window.
            if (!w || !w->isVisible() || m_steps.empty())
                return;
            // The step is copied before it is popped. When it returns false it can go back to the
            // front unchanged and keep its place before the others.
            Step step = m_steps.front();
            m_steps.pop_front();
            if (!step(w))
                m_steps.push_front(step);
        });
    }

    // Steps in run order; the front one is the one tried on the current window.
    std::deque<Step> m_steps;
    QTimer m_timer;
    // True from queuing a step until the queued call starts.
    bool m_busy = false;
};

// Checks the unexpected windows first, so their descriptions show up in the failure, then that all
// steps ran. The do/while(0) makes the macro a single statement, for example after an if.
#define VERIFY_SCRIPT(s)                                                                                               \
    do {                                                                                                               \
        QVERIFY2((s).unexpected.isEmpty(), qPrintable((s).unexpected.join(QStringLiteral("; "))));                    \
        QVERIFY2((s).done(), "the script did not run to its end");                                                     \
    } while (0)

using Wizard = TFrmListCreate;

// The wizard's pages are the tabs of PGmainCr; the tests compare the current one with TSstep1 to
// TSstep4.
QWidget *page(Wizard *w) { return w->PGmainCr->currentWidget(); }

// Counts only the shown tabs. The first test expects 1, meaning page 1 is shown alone when the
// wizard opens.
int visibleTabs(QTabWidget *t)
{
    int n = 0;
    for (int i = 0; i < t->count(); ++i)
        n += t->isTabVisible(i) ? 1 : 0;
    return n;
}

} // namespace

// Each test gets a fresh main window over wiped user data. Mailings, clients and groups are
// written with helpers such as newMailing, client and group, and the screens are then driven
// through a Script.
class TestMailingScreens : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Created in init and deleted in cleanup, so each test starts from a new window.
    MainWindow *m_main = nullptr;

    // The trailing slash lets the path be used as a folder prefix for the settings file.
    QString folder() const { return m_dir.path() + QLatin1Char('/'); }

    // The model is asked to fetch up to 1000 rows, and only the rows read are searched. A result
    // of -1 means the id is not listed, which the deletion tests check for.
    int mailingRow(qint64 id)
    {
        ListModel *m = m_main->IBDSetRasList;
        m->fetchUpTo(1000);
        for (int r = 0; r < m->rowsRead(); ++r)
            if (m->value(r, QStringLiteral("ID")).toLongLong() == id)
                return r;
        return -1;
    }

    // Opens the edit dialog on the mailing's row as a double click does.
    void openMailing(qint64 id)
    {
        // Reopened first, because mailings written straight into the database are not in the list
        // model until it reads again.
        m_main->IBDSetRasList->reopen();
        const int row = mailingRow(id);
        QVERIFY(row >= 0);
        ListGrid *grid = m_main->mailingsTab->DBGridRasList;
        // The double-click handler acts on the grid's current row, so that row is made current
        // before the handler is called.
        grid->setCurrentIndex(grid->model()->index(row, 0));
        m_main->mailingsTab->DBGridRasListDblClick();
    }

private slots:
    // The settings file for user1 is written once into the temporary folder; each init opens its
    // main window from there.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(WriteSettingsFile(folder(), QLatin1String(SettingsFileName), user1(), SettingsKindClient));
    }

    // Runs before each test. release() hands the window to m_main, which cleanup deletes, and the
    // database has to be open before any screen is driven.
    void init()
    {
        testenv::wipeUserData();
        m_main = testenv::openMainWindow(folder()).release();
        QVERIFY(m_main->IBDBFBsms.isOpen());
        m_main->show();
    }

    void cleanup()
    {
        delete m_main;
        m_main = nullptr;
    }

    // Numbers typed by hand, taken through all four pages. Each required-field check is hit once
    // on the way, so the boxes arrive in a fixed order: empty text, empty name, bad time window.
    void typedNumbersThroughAllPages()
    {
        QString lengthLabel, partsLabel, summary, preview;
        QStringList gridNumbers;
        int gridRows = -1;
        bool dbSourceEnabled = true;
        Script s;
        s.on<Wizard>([&](Wizard *w) {
             if (page(w) != w->TSstep1 || visibleTabs(w->PGmainCr) != 1)
                 s.unexpected << QStringLiteral("not on page 1 alone");
             dbSourceEnabled = w->RBflgAlltxtNom2DB->isEnabled();
             // Choosing typed numbers makes Next open the number dialog.
             w->RBflgAlltxtNom2User->setChecked(true);
             w->BtnStep1Next->click();
             return true;
         })
            .on<TFrmGetNomList>([](TFrmGetNomList *d) {
                // Six lines: two blank, one with a blank inside, and one written with a leading 8,
                // blanks and dashes. The grid keeps three numbers and the summary counts one
                // repeat, so that last line is taken as the first number again.
                d->Memo1->setPlainText(QStringLiteral("+79130000001\n   \n\n7913 0000009\n79130000002\n8 913 000-00-01"));
                d->BtnStep1Next->click();
                return true;
            })
            .on<Wizard>([&](Wizard *w) {
                if (page(w) != w->TSstep2)
                    s.unexpected << QStringLiteral("not on page 2");
                w->BtnStep2Next->click(); // no text yet
                return true;
            })
            .box()
            .on<Wizard>([&](Wizard *w) {
                // The counter counts the text as typed: "Привет, " is 8 characters, the macro 6,
                // "!" 1, the line break 1 and "Ждём" 4, which gives the 20 checked below.
                w->CrListTXT->setPlainText(QStringLiteral("Привет, [%NF%]!\nЖдём"));
                lengthLabel = w->cr1smsCurLength->text();
                partsLabel = w->cr1smsParts->text();
                // The preview fills the macro and comes up as a box, which the next step reads.
                w->BtnTestViewSMS->click();
                return true;
            })
            .on<QMessageBox>([&](QMessageBox *b) {
                preview = b->text();
                b->accept();
                return true;
            })
            .on<Wizard>([&](Wizard *w) {
                w->BtnStep2Next->click();
                if (page(w) != w->TSstep3)
                    s.unexpected << QStringLiteral("not on page 3");
                w->BtnStep3Next->click(); // no name
                return true;
            })
            .box()
            .on<Wizard>([&](Wizard *w) {
                w->CrListName->setText(QStringLiteral("Typed"));
                w->CrListTIMEON->clear(); // the window ticked with an empty time
                w->BtnStep3Next->click();
                return true;
            })
            .box()
            .on<Wizard>([&](Wizard *w) {
                // A valid start of the time window, the delivery report and a planned start; the
                // summary checked below reports each of them.
                w->CrListTIMEON->setText(QStringLiteral("08:30"));
                w->CrListFLGREPORT->setChecked(true);
                w->CrListDTPLANEdate->setDate(QDate(2026, 12, 31));
                w->CrListDTPLANEtime->setTime(QTime(10, 5));
                w->BtnStep3Next->click();
                if (page(w) != w->TSstep4)
                    s.unexpected << QStringLiteral("not on page 4");
                // Read on page 4 before GO starts the storing job.
                summary = w->AllStepTxtResult->toPlainText();
                gridRows = w->StepLastSG->rowCount();
                for (int r = 0; r < gridRows; ++r)
                    gridNumbers << w->StepLastSG->item(r, 0)->text();
                w->BtnGO->click();
                return true;
            })
            .job();
        // Opens the wizard modally; the script answers every window until the call returns.
        m_main->XPBarRasPanelItems3Click();
        VERIFY_SCRIPT(s);

        QVERIFY(dbSourceEnabled);
        QCOMPARE(s.boxTexts, QStringList({mailing_text::emptyText, mailing_text::emptyName, mailing_text::badTimeWindow}));
        QCOMPARE(lengthLabel, QStringLiteral("длина сообщения: 20"));
        QVERIFY2(partsLabel.startsWith(QStringLiteral("частей СМС: 1,")), qPrintable(partsLabel));
        // Latin is ticked on show: the preview is transliterated; the line break became a blank.
        QCOMPARE(preview, mailing_text::previewHead + QStringLiteral("Privet, Ivan! ZHdjom"));
        QCOMPARE(summary, QStringLiteral("Предварительное количество смс: 3\n"
                                         "повторы номеров: 1 (каждому номеру этот текст уйдет один раз)\n"
                                         "Рассылка начнется  31.12.2026 10:05\n"
                                         "Рассылка будет производится между 08:30 и 21:00\n"
                                         "Получатели рассылки увидят текст latinskimi bukvami. Но при этом Вы сможете "
                                         "отправить больше текста в одной смс.\n"
                                         "Также Вы отметили запрос отчетов о доставке по отправленным смс."));
        // One row per recipient, none empty below them; each number in the form it is stored in,
        // the blank line no recipient.
        QCOMPARE(gridRows, 3);
        QCOMPARE(gridNumbers, QStringList({QStringLiteral("79130000001"), QStringLiteral("79130000009"),
                                           QStringLiteral("79130000002")}));
        QCOMPARE(s.jobTexts, QStringList{mailing_text::storeDone});

        // Stored as a draft: the blank skipped, the number with a blank inside taken, macros left as typed.
        const auto msgs = rows(QStringLiteral("select NOMABON, TXTMSG, TXTMSGTYPE, STATUS, REPORTFLG from smsoutuser order by NOMABON"));
        QCOMPARE(msgs.size(), 3);
        QCOMPARE(msgs.at(0).at(0).toString(), QStringLiteral("79130000001"));
        // The line break is stored as a blank, and the macro is stored unfilled.
        QCOMPARE(msgs.at(0).at(1).toString(), QStringLiteral("Привет, [%NF%]! Ждём"));
        // "L" is stored while Latin is ticked; with Latin off the group test stores "R".
        QCOMPARE(msgs.at(0).at(2).toString(), QStringLiteral("L"));
        // STATUS 0 is a draft, as the list's title hint spells out. REPORTFLG 1 follows the ticked
        // report box.
        QCOMPARE(msgs.at(1).at(3).toInt(), 0);
        QCOMPARE(msgs.at(1).at(4).toInt(), 1);
        // The mailing list tab shows the new mailing.
        QCOMPARE(m_main->PCMain->currentWidget(), m_main->TSRasList);
        QCOMPARE(m_main->IBDSetRasList->rowsRead(), 1);
        QCOMPARE(m_main->IBDSetRasList->value(0, QStringLiteral("NAME")).toString(), QStringLiteral("Typed"));
    }

    // A file of numbers with texts takes the wizard from page 1 straight to page 3, and Back from
    // page 3 returns to page 1.
    void numbersAndTextsFileSkipsTheTextPage()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.txt"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Written in windows-1251 with CRLF line ends; the Cyrillic must come back intact in
            // TargetList.
            QStringEncoder enc("windows-1251");
            // The line without a semicolon is dropped. The first line, which has a second
            // semicolon inside its text, is kept whole.
            f.write(enc(QStringLiteral("79130000001;Первый; с точкой с запятой\r\nплохая строка\r\n79130000002;Второй\r\n")));
        }
        QStringList target;
        QWidget *afterNext = nullptr;
        QWidget *afterBack = nullptr;
        Script s;
        s.on<Wizard>([&](Wizard *w) {
             // The chooseFile hook answers with the prepared path, so no file dialog comes up.
             w->chooseFile = [&](const QString &, const QString &) { return path; };
             w->RBflgTxtNom2file->setChecked(true);
             w->BtnStep1Next->click();
             // Pages are read right after each click, before anything else can move the wizard.
             afterNext = page(w);
             target = w->TargetList;
             w->BtnStep3Prev->click();
             afterBack = page(w);
             w->BtnStepCancel->click();
             return true;
         });
        m_main->XPBarRasPanelItems3Click();
        VERIFY_SCRIPT(s);
        // listCreate() returns the same wizard after it closed, so its pages and fields can still
        // be checked.
        Wizard *w = m_main->listCreate();
        QCOMPARE(afterNext, w->TSstep3);
        QCOMPARE(afterBack, w->TSstep1);
        QCOMPARE(target, QStringList({QStringLiteral("79130000001;Первый; с точкой с запятой"),
                                      QStringLiteral("79130000002;Второй")}));
        // Cancelled: nothing kept, nothing stored.
        QVERIFY(!w->flgConfirmed);
        QVERIFY(w->TargetList.isEmpty());
        QCOMPARE(scalar(QStringLiteral("select count(*) from RASSYLKIUSER")).toInt(), 0);
        // The hook captures this test's locals by reference, so it is cleared before they go out
        // of scope.
        w->chooseFile = {};
    }

    void groupMailingFillsMacros()
    {
        const qint64 root = group(QStringLiteral("Все"));
        const qint64 g = group(QStringLiteral("VIP"), root);
        const qint64 a = client({QStringLiteral("Петров"), QStringLiteral("Иван"), QStringLiteral("Ильич"), QStringLiteral("Ув."),
                                 QString(), QStringLiteral("79130000001")});
        const qint64 b = client({QStringLiteral("Сидорова"), QStringLiteral("Мария"), QString(), QString(), QString(),
                                 QStringLiteral("79130000002")});
        // The last field set to true marks this client as opted out; the target below leaves them
        // out.
        const qint64 out = client({QStringLiteral("Отказ"), QStringLiteral("Нет"), {}, {}, {}, QStringLiteral("79130000003"), {}, true});
        member(g, b);
        member(g, a);
        member(g, out);
        // The groups are reread so the new group can be selected in the clients tab.
        m_main->IBDSetGrClients->reopen();
        m_main->clientsTab->selectGroup(g);

        QWidget *firstPage = nullptr;
        QStringList target;
        Script s;
        // Opened from a group, the wizard starts on page 2.
        s.on<Wizard>([&](Wizard *w) {
             firstPage = page(w);
             // Filled per client: for Петров, "[%PERS%] [%nf%] [%NM%]" gives "Ув. Иван Ильич", so
             // the lowercase nf is filled too. For Сидорова, the empty macros leave their blanks:
             // " Мария ".
             w->CrListTXT->setPlainText(QStringLiteral("[%PERS%] [%nf%] [%NM%], ждём!"));
             w->CrListFLGDEFLANGMSG->click(); // Latin off
             w->BtnStep2Next->click();
             return true;
         })
            .on<Wizard>([&](Wizard *w) {
             // The clients are read off the GUI thread; the page changes when they are in.
             if (page(w) != w->TSstep3)
                 return false;
             target = w->TargetList;
             w->CrListName->setText(QStringLiteral("VIP"));
             w->BtnStep3Next->click();
             // On page 4 GO is pressed at once; the job step then waits for storing to end.
             w->BtnGO->click();
             return true;
         })
            .job();
        // The group action opens the wizard modally.
        m_main->clientsTab->GroupCrListSMS->trigger();
        VERIFY_SCRIPT(s);
        QCOMPARE(firstPage, m_main->listCreate()->TSstep2);
        QCOMPARE(target, QStringList({QStringLiteral("79130000001;Ув. Иван Ильич, ждём!"),
                                      QStringLiteral("79130000002; Мария , ждём!")}));
        const auto msgs = rows(QStringLiteral("select NOMABON, TXTMSG, TXTMSGTYPE from smsoutuser order by NOMABON"));
        QCOMPARE(msgs.size(), 2);
        QCOMPARE(msgs.at(0).at(1).toString(), QStringLiteral("Ув. Иван Ильич, ждём!"));
        // The stored text drops the leading blank that the target line still has: " Мария , ждём!"
        // becomes "Мария , ждём!".
        QCOMPARE(msgs.at(1).at(1).toString(), QStringLiteral("Мария , ждём!"));
        // "R" is stored because Latin was switched off.
        QCOMPARE(msgs.at(1).at(2).toString(), QStringLiteral("R"));
        QCOMPARE(m_main->PCMain->currentWidget(), m_main->TSRasList);
    }

    void groupWithEveryoneOptedOut()
    {
        const qint64 root = group(QStringLiteral("Все"));
        const qint64 g = group(QStringLiteral("Пусто"), root);
        // The group's only member is opted out.
        member(g, client({QStringLiteral("Отказ"), {}, {}, {}, {}, QStringLiteral("7913"), {}, true}));
        m_main->IBDSetGrClients->reopen();
        m_main->clientsTab->selectGroup(g);
        Script s;
        // A single box step: a wizard opening after it would be surplus and fail the test.
        s.box();
        m_main->clientsTab->GroupCrListSMS->trigger();
        VERIFY_SCRIPT(s);
        QCOMPARE(s.boxTexts, QStringList{mailing_text::groupEmpty});
    }

    // The report and the chart are read when the dialog opens and again after every action,
    // with no box to close for them.
    void editDialogFollowsTheStatus()
    {
        // Two messages, with 7902 set to status 9. The draft report lists that one as "не удалось
        // отправить" and the chart counts it among errors.
        const qint64 id = newMailing({QStringLiteral("7901;a"), QStringLiteral("7902;b")});
        setMessageStatus(id, QStringLiteral("7902"), 9);
        struct Seen {
            QString status, caption, report;
            bool saveEnabled = false, stopStartEnabled = false, nameEnabled = false;
            QVector<qint64> chart;
        };
        Seen draft, active, afterReport;
        // Takes one snapshot per moment, so the three states can be compared after the dialog has
        // closed.
        auto look = [](TFrmRasEdit *d) {
            return Seen{d->txtStatus->text(),     d->RasStopStart->text(),      d->RasJobReport->toPlainText(),
                        d->BtnSave->isEnabled(),  d->RasStopStart->isEnabled(), d->RasName->isEnabled(),
                        d->RasChart->values()};
        };
        QString name, timeOn;
        Script s;
        s.on<TFrmRasEdit>([&](TFrmRasEdit *d) {
             draft = look(d);
             name = d->RasName->text();
             timeOn = d->RasTIMEON->text();
             // On a draft this button activates. Its job window comes next, then the dialog again,
             // read anew.
             d->RasStopStart->click();
             return true;
         })
            .job()
            .on<TFrmRasEdit>([&](TFrmRasEdit *d) {
                // Activation queues both messages, the failed one included: the chart goes from
                // one draft and one error to 2 waiting.
                active = look(d);
                // Another desk's server sends one meanwhile; "Обновить отчет" shows it in place.
                sent(id, 2, QStringLiteral("00"));
                // The report is refreshed in place; a box here would be a surplus window.
                d->BtnJobReport->click();
                afterReport = look(d);
                d->BtnClose->click();
                return true;
            });
        openMailing(id);
        VERIFY_SCRIPT(s);
        QCOMPARE(name, QStringLiteral("Весна"));
        QCOMPARE(timeOn, QStringLiteral("09:00"));
        QCOMPARE(draft.status, QStringLiteral("ЧЕРНОВИК (не активна)"));
        QCOMPARE(draft.caption, QStringLiteral("Активировать рассылку"));
        QVERIFY(draft.saveEnabled && draft.stopStartEnabled);
        QCOMPARE(draft.report, QStringLiteral("В отправленных: ничего.\n\nВ исходящих: черновики (ожидают активации "
                                              "рассылки) 1, не удалось отправить 1."));
        // delivered, not delivered, no report, waiting, drafts, errors
        QCOMPARE(draft.chart, (QVector<qint64>{0, 0, 0, 0, 1, 1}));
        QCOMPARE(active.status, QStringLiteral("АКТИВНА"));
        QCOMPARE(active.caption, QStringLiteral("Остановить рассылку"));
        // Once active, saving is off while the name stays editable.
        QVERIFY(!active.saveEnabled && active.stopStartEnabled && active.nameEnabled);
        QCOMPARE(active.report, QStringLiteral("В отправленных: ничего.\n\nВ исходящих: в очереди на отправку 2."));
        QCOMPARE(active.chart, (QVector<qint64>{0, 0, 0, 2, 0, 0}));
        // Only the action's own window came up: the report asked for no box.
        QCOMPARE(s.jobTexts, QStringList{mailing_text::activated});
        QCOMPARE(afterReport.report,
                 QStringLiteral("В отправленных: клиенты должны были получить 1 смс, а количество \"операторских\" "
                                "отправленных смс=2. Отчетами о доставке подтверждено 1 смс (клиентских).\n\n"
                                "В исходящих: в очереди на отправку 2."));
        // The message reported sent and delivered moves into the first column; the two in the
        // outbox stay waiting.
        QCOMPARE(afterReport.chart, (QVector<qint64>{1, 0, 0, 2, 0, 0}));
        QCOMPARE(messageStatuses(id), (QMap<QString, int>{{"7901", 1}, {"7902", 1}}));
        // The list shows the new status after the dialog.
        QCOMPARE(m_main->IBDSetRasList->value(mailingRow(id), QStringLiteral("STATUS")).toInt(), 1);
    }

    void finishedMailingOffersOnlyTheReport()
    {
        const qint64 id = newMailing({QStringLiteral("7901;a")});
        // Marked finished directly in the database, before the dialog opens.
        exec(QStringLiteral("update RASSYLKIUSER set STATUS=2 where ID=?"), {id});
        QList<bool> enabled;
        QString status;
        Script s;
        s.on<TFrmRasEdit>([&](TFrmRasEdit *d) {
            status = d->txtStatus->text();
            // Listed in the same order as the expected values below: only BtnJobReport and
            // BtnClose stay enabled.
            for (QWidget *w : std::initializer_list<QWidget *>{d->RasStopStart, d->BtnSave, d->BtnRasMsgEdit, d->RasDelOut,
                                                               d->RasDel, d->RasFlgLat, d->RasTIMEON, d->BtnJobReport,
                                                               d->BtnClose})
                enabled << w->isEnabled();
            d->BtnClose->click();
            return true;
        });
        openMailing(id);
        VERIFY_SCRIPT(s);
        QCOMPARE(status, QStringLiteral("ЗАКОНЧЕНА"));
        QCOMPARE(enabled, (QList<bool>{false, false, false, false, false, false, false, true, true}));
    }

    // Both deletions ask first, naming how many messages go; Enter answers "Нет" and keeps them.
    void newTextAndDeletion()
    {
        // Two old messages, one of them reported sent; that sent message is why deleting the whole
        // mailing is refused further on.
        const qint64 id = newMailing({QStringLiteral("7901;старый"), QStringLiteral("7902;старый")});
        sent(id, 1, QStringLiteral("00"));
        QString counter;
        QString reportAfterText;
        QStringList questions;
        QList<bool> defaultIsNo;
        bool closedAfterRefusal = true;
        QMap<QString, int> keptAfterNo;
        // Builds a step that records the question and whether "Нет" is its default, then clicks
        // the given button. The button is captured by value because the factory's argument is gone
        // when the step runs.
        auto answer = [&](QMessageBox::StandardButton button) {
            return [&, button](QMessageBox *b) {
                questions << b->text();
                defaultIsNo << (b->defaultButton() == b->button(QMessageBox::No));
                b->button(button)->click();
                return true;
            };
        };
        {
        // This block ends the script, and its timer, before the second script is built further
        // down.
        Script s;
        s.on<TFrmRasEdit>([&](TFrmRasEdit *d) {
             d->BtnRasMsgEdit->click();
             return true;
         })
            .on<TFrmRasMsgUpd>([&](TFrmRasMsgUpd *t) {
                t->BtnStep2Next->click(); // empty
                return true;
            })
            .box()
            .on<TFrmRasMsgUpd>([&](TFrmRasMsgUpd *t) {
                // "Новый д'текст" is 13 characters: 5, a blank, д, the apostrophe and 5 more.
                t->RasMsg->setPlainText(QStringLiteral("Новый д'текст"));
                counter = t->cr1smsCurLength->text() + QLatin1Char('|') + t->cr1smsParts->text();
                t->BtnStep2Next->click();
                return true;
            })
            .job()
            .on<TFrmRasEdit>([&](TFrmRasEdit *d) {
                // After the new text both messages are drafts again, as the report's last line
                // shows.
                reportAfterText = d->RasJobReport->toPlainText();
                d->RasDelOut->click();
                return true;
            })
            .on<QMessageBox>([&](QMessageBox *b) {
                questions << b->text();
                defaultIsNo << (b->defaultButton() == b->button(QMessageBox::No));
                QTest::keyClick(b, Qt::Key_Return); // Enter: "Нет"
                return true;
            })
            .on<TFrmRasEdit>([&](TFrmRasEdit *d) {
                // Read while the dialog is still open: after "Нет" both messages are still there.
                keptAfterNo = messageStatuses(id);
                d->RasDel->click(); // refused: a message was sent
                return true;
            })
            .on<QMessageBox>(answer(QMessageBox::Yes))
            .job()
            .on<TFrmRasEdit>([&](TFrmRasEdit *d) {
                // The deletion was refused because a message had been sent, and the dialog stayed
                // open.
                closedAfterRefusal = !d->isVisible();
                // Deletes only the unsent messages; this time "Да" is pressed.
                d->RasDelOut->click();
                return true;
            })
            .on<QMessageBox>(answer(QMessageBox::Yes))
            .job()
            .on<TFrmRasEdit>([&](TFrmRasEdit *d) {
                d->BtnClose->click();
                return true;
            });
        openMailing(id);
        VERIFY_SCRIPT(s);
        QCOMPARE(s.boxTexts, QStringList{mailing_text::emptyText});
        QVERIFY2(counter.startsWith(QStringLiteral("длина сообщения: 13|частей СМС: 1,")), qPrintable(counter));
        QVERIFY(reportAfterText.endsWith(QStringLiteral("В исходящих: черновики (ожидают активации рассылки) 2.")));
        QCOMPARE(keptAfterNo, (QMap<QString, int>{{"7901", 0}, {"7902", 0}}));
        QCOMPARE(questions, (QStringList{rasedit_text::deleteUnsentQuestion(QStringLiteral("Весна"), 2),
                                         rasedit_text::deleteMailingQuestion(QStringLiteral("Весна"), 2),
                                         rasedit_text::deleteUnsentQuestion(QStringLiteral("Весна"), 2)}));
        QCOMPARE(defaultIsNo, (QList<bool>{true, true, true}));
        // The number in the question counts the mailing's messages, 2 here.
        QVERIFY(questions.first().contains(QStringLiteral("(2 шт.)")));
        QVERIFY(!closedAfterRefusal);
        QCOMPARE(s.jobTexts, QStringList({mailing_text::updateDone, mailing_text::deleteHasSent, mailing_text::unsentDeleted}));
        QVERIFY(messageStatuses(id).isEmpty());
        }

        // A mailing with nothing sent is deleted after "Да", and the dialog closes by itself.
        const qint64 fresh = newMailing({QStringLiteral("7903;x")});
        // Cleared because the answer steps keep appending to the same lists.
        questions.clear();
        defaultIsNo.clear();
        // No step follows the job, so the dialog has to close by itself; otherwise it would be
        // reported as surplus.
        Script d;
        d.on<TFrmRasEdit>([](TFrmRasEdit *e) {
             e->RasDel->click();
             return true;
         })
            .on<QMessageBox>(answer(QMessageBox::Yes))
            .job();
        openMailing(fresh);
        VERIFY_SCRIPT(d);
        QCOMPARE(questions, QStringList{rasedit_text::deleteMailingQuestion(QStringLiteral("Весна"), 1)});
        QCOMPARE(d.jobTexts, QStringList{mailing_text::deleted});
        // The mailing no longer appears in the list.
        QCOMPARE(mailingRow(fresh), -1);
        QCOMPARE(scalar(QStringLiteral("select count(*) from smsoutuser where IDRASSYLKI=?"), {fresh}).toInt(), 0);
    }

    // The whole road from the navigation bar: clients picked in the directory, a personalised text,
    // back and forth between the pages, stored, activated and reported.
    void pickedClientsFromTheNavigationBar()
    {
        const qint64 a = client({QStringLiteral("Петров"), QStringLiteral("Иван"), QStringLiteral("Ильич"), QStringLiteral("Ув."),
                                 QString(), QStringLiteral("79130000001")});
        // Opted out of mass mailings, but picked by hand: taken as ticked.
        const qint64 b = client({QStringLiteral("Сидорова"), QStringLiteral("Мария"), {}, {}, QStringLiteral("Маша"),
                                 QStringLiteral("79130000002"), {}, true});
        const qint64 unticked = client({QStringLiteral("Козлов"), QStringLiteral("Пётр"), {}, {}, {}, QStringLiteral("79130000003")});
        const qint64 noPhone = client({QStringLiteral("Без"), QStringLiteral("Номера"), {}, {}, {}, QString()});
        // No group exists yet when the picker first opens.
        QCOMPARE(scalar(QStringLiteral("select count(*) from GRCLIENTS2USER")).toInt(), 0);
        // Left from an earlier group operation: the picker starts without it.
        TFrmSelClients *sel = m_main->selClients();
        // Criteria left set in the picker from before; the checks below expect them cleared.
        sel->flgWhereNL->setChecked(true);
        sel->ClientNL->setText(QStringLiteral("Никто"));
        sel->WhatDo1->setCurrentIndex(TFrmSelClients::AddToGroups);

        // The picker's state as seen the first time it opens.
        struct Picker {
            int callerMode = -1, action = -1, rows = -1;
            bool actionEnabled = true, nameTicked = true, handOverEnabled = true;
            QStringList groups;
        } first;
        int rowsAgain = -1, tickedAgain = -1;
        bool handOverAgain = false;
        QStringList picked, pickedAgain, target, grid;
        QString textAfterBack;
        {
        Script s;
        s.on<Wizard>([&](Wizard *w) {
             w->RBflgAlltxtNom2DB->setChecked(true);
             w->BtnStep1Next->click();
             return true;
         })
            // The wizard stays on top while the root group and the group list are read.
            .after<TFrmSelClients, Wizard>([&](TFrmSelClients *d) {
                first = {d->CallerMode,        d->WhatDo1->currentIndex(),   d->rowsModel()->rowCount(),
                         d->WhatDo1->isEnabled(), d->flgWhereNL->isChecked(), d->BtnWhatDo->isEnabled(),
                         d->ClientGroupRel->items()};
                d->BtnSelect->click(); // no criterion: every client
                CheckRowsModel *m = d->rowsModel();
                // Unticks Козлов by ID, leaving three ticked, the client without a phone among
                // them.
                for (int r = 0; r < m->rowCount(); ++r)
                    if (m->cellText(r, QStringLiteral("ID")) == QString::number(unticked))
                        m->setTicked(r, false);
                // Hands the ticked clients over to the wizard.
                d->BtnWhatDo->click();
                return true;
            })
            // The picker stays on top while its search runs.
            .after<Wizard, TFrmSelClients>([&](Wizard *w) {
                if (page(w) != w->TSstep2)
                    s.unexpected << QStringLiteral("not on page 2 after the pick");
                // SelectionList holds the handed-over clients' IDs.
                picked = w->SelectionList;
                // [%NDEF%] is new here: empty for Петров, "Маша" for Сидорова.
                w->CrListTXT->setPlainText(QStringLiteral("[%PERS%] [%NF%] [%NDEF%], ждём!"));
                w->CrListFLGDEFLANGMSG->click(); // Latin off
                w->BtnStep2Next->click();
                return true;
            })
            .on<Wizard>([&](Wizard *w) {
                if (page(w) != w->TSstep3)
                    return false;
                // Back from page 3 to page 2 to page 1; Next then opens the picker a second time.
                w->BtnStep3Prev->click();
                w->BtnStep2Prev->click();
                w->BtnStep1Next->click(); // the picker again
                return true;
            })
            .after<TFrmSelClients, Wizard>([&](TFrmSelClients *d) {
                // The earlier search and ticks should have survived: 4 rows and 3 ticked.
                rowsAgain = d->rowsModel()->rowCount();
                tickedAgain = d->rowsModel()->tickedCount();
                handOverAgain = d->BtnWhatDo->isEnabled();
                d->BtnWhatDo->click();
                return true;
            })
            .after<Wizard, TFrmSelClients>([&](Wizard *w) {
                if (page(w) != w->TSstep2)
                    s.unexpected << QStringLiteral("not on page 2 after the second pick");
                pickedAgain = w->SelectionList;
                textAfterBack = w->CrListTXT->toPlainText();
                w->BtnStep2Next->click();
                return true;
            })
            .on<Wizard>([&](Wizard *w) {
                if (page(w) != w->TSstep3)
                    return false;
                target = w->TargetList;
                w->CrListName->setText(QStringLiteral("Клиентам"));
                w->BtnStep3Next->click();
                // Each grid row read as number|text.
                for (int r = 0; r < w->StepLastSG->rowCount(); ++r)
                    grid << w->StepLastSG->item(r, 0)->text() + QLatin1Char('|') + w->StepLastSG->item(r, 1)->text();
                w->BtnGO->click();
                return true;
            })
            .job();
        // Opened from the navigation bar instead of a tab action.
        m_main->XPBarRasPanel->item(1)->click(); // "Создать рассылку"
        VERIFY_SCRIPT(s);
        QCOMPARE(s.jobTexts, QStringList{mailing_text::storeDone});
        }

        // The picker: the root group made and listed, criteria cleared, only the mailing action.
        const qint64 root = scalar(QStringLiteral("select ID from GRCLIENTS2USER where IDROD=0")).toLongLong();
        QCOMPARE(first.groups, QStringList{QStringLiteral("[%1] Все").arg(root)});
        QCOMPARE(first.callerMode, 1);
        QCOMPARE(first.action, int(TFrmSelClients::MakeMailing));
        // The action box is locked, the name criterion cleared, and hand-over is off until a
        // search runs.
        QVERIFY(!first.actionEnabled && !first.nameTicked && !first.handOverEnabled);
        // No rows before Select is pressed.
        QCOMPARE(first.rows, 0);
        const QStringList chosen{QString::number(a), QString::number(b), QString::number(noPhone)};
        QCOMPARE(picked, chosen);
        // Back to page 1 and into the picker again: the clients found and the ticks are still there.
        QCOMPARE(rowsAgain, 4);
        QCOMPARE(tickedAgain, 3);
        QVERIFY(handOverAgain);
        QCOMPARE(pickedAgain, chosen);
        QCOMPARE(textAfterBack, QStringLiteral("[%PERS%] [%NF%] [%NDEF%], ждём!"));
        // The macros filled per client; the client without a mobile number gets no line.
        const QStringList lines{QStringLiteral("79130000001;Ув. Иван , ждём!"), QStringLiteral("79130000002; Мария Маша, ждём!")};
        QCOMPARE(target, lines);
        QCOMPARE(grid, QStringList({QStringLiteral("79130000001|Ув. Иван , ждём!"), QStringLiteral("79130000002|Мария Маша, ждём!")}));

        // Activated and reported in the edit dialog.
        const qint64 id = scalar(QStringLiteral("select ID from RASSYLKIUSER")).toLongLong();
        QString report;
        Script e;
        e.on<TFrmRasEdit>([](TFrmRasEdit *d) {
             d->RasStopStart->click();
             return true;
         })
            .job()
            .on<TFrmRasEdit>([&](TFrmRasEdit *d) {
                report = d->RasJobReport->toPlainText();
                d->BtnClose->click();
                return true;
            });
        openMailing(id);
        VERIFY_SCRIPT(e);
        QCOMPARE(e.jobTexts, QStringList{mailing_text::activated});
        QCOMPARE(report, QStringLiteral("В отправленных: ничего.\n\nВ исходящих: в очереди на отправку 2."));
        const auto msgs = rows(QStringLiteral("select NOMABON, TXTMSG, TXTMSGTYPE, STATUS from smsoutuser order by NOMABON"));
        QCOMPARE(msgs.size(), 2);
        QCOMPARE(msgs.at(0).at(1).toString(), QStringLiteral("Ув. Иван , ждём!"));
        QCOMPARE(msgs.at(1).at(1).toString(), QStringLiteral("Мария Маша, ждём!"));
        // After activation every message is "R" and has status 1.
        for (const auto &m : msgs) {
            QCOMPARE(m.at(2).toString(), QStringLiteral("R"));
            QCOMPARE(m.at(3).toInt(), 1);
        }
    }

    // Minimising the main window and restoring it shows the wizard again: it stays where it was.
    void wizardShownAgainKeepsItsPage()
    {
        QWidget *pageAfter = nullptr;
        QString textAfter, numbersAgain;
        QStringList selectionAfter;
        bool dbSourceEnabled = false;
        Script s;
        s.on<Wizard>([&](Wizard *w) {
             dbSourceEnabled = w->RBflgAlltxtNom2DB->isEnabled();
             w->RBflgAlltxtNom2User->setChecked(true);
             w->BtnStep1Next->click();
             return true;
         })
            .on<TFrmGetNomList>([](TFrmGetNomList *d) {
                d->Memo1->setPlainText(QStringLiteral("79130000001\n79130000002"));
                d->BtnStep1Next->click();
                return true;
            })
            .on<Wizard>([&](Wizard *w) {
                w->CrListTXT->setPlainText(QStringLiteral("Текст"));
                // A show event is sent straight to the wizard, running its show handling as
                // restoring the main window would; the page, text and selection must survive it.
                QShowEvent shown;
                QCoreApplication::sendEvent(w, &shown);
                pageAfter = page(w);
                textAfter = w->CrListTXT->toPlainText();
                selectionAfter = w->SelectionList;
                // Back to the sources and forward: the typed numbers come back.
                w->BtnStep2Prev->click();
                w->BtnStep1Next->click();
                return true;
            })
            .on<TFrmGetNomList>([&](TFrmGetNomList *d) {
                numbersAgain = d->Memo1->toPlainText();
                d->BtnStep1Next->click();
                return true;
            })
            .on<Wizard>([](Wizard *w) {
                // Cancelled on page 2, so nothing is stored.
                w->BtnStep2Cancel->click();
                return true;
            });
        // Opened from the mailing tab's action.
        m_main->mailingsTab->RasListAdd->trigger();
        VERIFY_SCRIPT(s);
        QVERIFY(dbSourceEnabled);
        QCOMPARE(pageAfter, m_main->listCreate()->TSstep2);
        QCOMPARE(textAfter, QStringLiteral("Текст"));
        QCOMPARE(selectionAfter, QStringList({QStringLiteral("79130000001"), QStringLiteral("79130000002")}));
        QCOMPARE(numbersAgain, QStringLiteral("79130000001\n79130000002"));
    }

    void wizardRefusesAMailingWithoutOneUsableNumber()
    {
        QWidget *pageAfter = nullptr;
        bool goEnabled = true;
        QString summary;
        Script s;
        s.on<Wizard>([](Wizard *w) {
             w->RBflgAlltxtNom2User->setChecked(true);
             w->BtnStep1Next->click();
             return true;
         })
            .on<TFrmGetNomList>([](TFrmGetNomList *d) {
                // None of the three is usable: " 7913 000" has 7 digits, "+" has none, and "абв"
                // has letters.
                d->Memo1->setPlainText(QStringLiteral(" 7913 000\n+\nабв"));
                d->BtnStep1Next->click();
                return true;
            })
            .on<Wizard>([&](Wizard *w) {
                w->CrListTXT->setPlainText(QStringLiteral("Текст"));
                w->BtnStep2Next->click();
                w->CrListName->setText(QStringLiteral("Никому"));
                w->BtnStep3Next->click();
                // GO stays disabled on page 4 because no number is left.
                goEnabled = w->BtnGO->isEnabled();
                summary = w->AllStepTxtResult->toPlainText();
                pageAfter = page(w);
                // This click has to end the wizard: no step follows it.
                w->JvTransparentButton12->click();
                return true;
            });
        m_main->XPBarRasPanelItems3Click();
        VERIFY_SCRIPT(s);
        // Every number is refused on its way to the target list; the summary names them.
        QVERIFY(!goEnabled);
        // The refused number is quoted without its leading blank.
        QVERIFY2(summary.contains(QStringLiteral("Номера, которые не годятся (им смс не будет): 3\n"
                                                 "  Номер «7913 000» не годится: слишком короткий номер (цифр: 7).\n"
                                                 "  Номер «+» не годится: в номере нет цифр.\n"
                                                 "  Номер «абв» не годится: в номере буквы.")),
                 qPrintable(summary));
        QCOMPARE(pageAfter, m_main->listCreate()->TSstep4);
        QCOMPARE(scalar(QStringLiteral("select count(*) from RASSYLKIUSER")).toInt(), 0);
    }

    // "Отмена" while the group's members are read: the user's own choice, no database error after it.
    void cancellingTheGroupReadBlamesNothing()
    {
        const qint64 g = group(QStringLiteral("Все"));
        member(g, client({QStringLiteral("Петров"), {}, {}, {}, {}, QStringLiteral("79130000001")}));
        m_main->IBDSetGrClients->reopen();
        m_main->clientsTab->selectGroup(g);

        bool cancelled = false;
        // A timer of its own, because the Script ignores progress dialogs; it checks for one every
        // 20 ms.
        QTimer cancel;
        cancel.setInterval(20);
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
            if (!box || cancelled)
                return;
            // The first push button found in the progress dialog is clicked.
            if (auto *button = box->findChild<QPushButton *>()) {
                // The flag is set before the click, so the click happens only once.
                cancelled = true;
                button->click();
            }
        });
        cancel.start();
        Script s; // any box or wizard is unexpected
        {
            // The group action runs while this guard exists; stopped() confirms the server was
            // brought down.
            testenv::ServerStopped stopped;
            QVERIFY(stopped.stopped());
            m_main->clientsTab->GroupCrListSMS->trigger();
        }
        // Gives any late box 100 ms to show up, so the script can catch it.
        QTest::qWait(100);
        VERIFY_SCRIPT(s);
        // Proves the progress dialog did come up and was cancelled.
        QVERIFY(cancelled);
    }

    // An edit dialog left open while another desk activates the mailing, then deletes it.
    void editDialogLeftOpenWhileTheMailingChanges()
    {
        const qint64 id = newMailing({QStringLiteral("7901;a"), QStringLiteral("7902;b")});
        QString statusShown;
        bool saveEnabled = true;
        int storedStatus = -1;
        QMap<QString, int> messagesAfterSave;
        Script s;
        s.on<TFrmRasEdit>([&](TFrmRasEdit *d) {
             // Both the messages and the mailing are made active behind the open dialog.
             exec(QStringLiteral("update smsoutuser set STATUS=1 where IDRASSYLKI=?"), {id});
             exec(QStringLiteral("update RASSYLKIUSER set STATUS=1 where ID=?"), {id});
             d->BtnSave->click(); // the dialog still shows a draft
             return true;
         })
            .job()
            .on<TFrmRasEdit>([&](TFrmRasEdit *d) {
                // Read after the mailingChanged job, once the dialog has reread the stored state.
                statusShown = d->txtStatus->text();
                saveEnabled = d->BtnSave->isEnabled();
                storedStatus = scalar(QStringLiteral("select STATUS from RASSYLKIUSER where ID=?"), {id}).toInt();
                messagesAfterSave = messageStatuses(id);
                // Messages are deleted first, then the mailing, leaving the dialog pointing at
                // nothing.
                exec(QStringLiteral("delete from smsoutuser where IDRASSYLKI=?"), {id});
                exec(QStringLiteral("delete from RASSYLKIUSER where ID=?"), {id});
                // Acting on a mailing that no longer exists.
                d->RasStopStart->click();
                return true;
            })
            .job(); // then the dialog closes by itself: nothing is left to edit
        openMailing(id);
        VERIFY_SCRIPT(s);
        QCOMPARE(s.jobTexts, QStringList({mailing_text::mailingChanged, mailing_text::mailingGone}));
        // The stale "Обновить рассылку" left the active mailing and its messages active, and the
        // dialog now shows what is stored.
        QCOMPARE(storedStatus, 1);
        QCOMPARE(messagesAfterSave, (QMap<QString, int>{{"7901", 1}, {"7902", 1}}));
        QCOMPARE(statusShown, QStringLiteral("АКТИВНА"));
        QVERIFY(!saveEnabled);
        QCOMPARE(scalar(QStringLiteral("select count(*) from RASSYLKIUSER")).toInt(), 0);
        QCOMPARE(mailingRow(id), -1);
    }

    void mailingListColumnsAndHints()
    {
        const auto &cols = m_main->IBDSetRasList->shownColumns();
        QStringList fields;
        for (const ListColumn &c : cols)
            fields << c.field;
        // The shown columns in display order.
        QCOMPARE(fields, QStringList({"ID", "NAME", "FLGUSETIME", "TIMEON", "TIMEOFF", "DTCREATE", "DTPLAN", "STATUS"}));
        // ID has no hint, while the lowercase "status" still gets the status hint.
        QVERIFY(MailingsTab::DBGridRasListShowTitleHint(QStringLiteral("ID")).isEmpty());
        QCOMPARE(MailingsTab::DBGridRasListShowTitleHint(QStringLiteral("status")),
                 QStringLiteral("статус: 0-черновик, 1-активна, 2-закончена"));
        // Double click on an empty list opens nothing (a dialog would be reported by the script).
        Script s;
        // The list is empty here because init wiped the user data.
        m_main->mailingsTab->DBGridRasListDblClick();
        // 60 ms covers about four script ticks, time enough for a wrongly opened dialog to be
        // caught.
        QTest::qWait(60);
        VERIFY_SCRIPT(s);
    }
};

// QTEST_MAIN creates the application and runs every private slot, with init and cleanup around
// each test.
QTEST_MAIN(TestMailingScreens)
#include "tst_mailingscreens.moc"
