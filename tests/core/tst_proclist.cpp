// The batch window: dispatch by operation code, the title line and progress of a job, the status
// argument written back, codes without a job, and a connection that cannot be opened.
#include "contacts/clientjobs.h"
#include "core/connection.h"
#include "core/mod_proclist.h"
#include "core/sharedlists.h"
#include "mailings/mailingrun.h"
#include <QAbstractButton>
#include "support/modal.h"
#include "support/testenv.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

using namespace tlvx;

namespace {

// The test user's settings serve both as the global MainSettings and for the helpers' own
// transactions.
main_settings_rec_type user1() { return testenv::settingsFor(QStringLiteral("TUSER1")); }

// The client row is inserted with FLGNOTMASS 0 in a write transaction of its own, and the
// generated ID comes back through the returning clause.
qint64 client(const QString &name)
{
    return RunOwnTransaction(user1(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
        fb::Statement st(tr, QStringLiteral("insert into CLIENTS2USER (NL, FLGNOTMASS, SEL) values (?, 0, 0) returning ID"));
        st.execute({name});
        return st.value(0).toLongLong();
    });
}

// A separate read transaction reads the flag, so it sees only what the job committed.
int flagOf(qint64 id)
{
    return RunOwnTransaction(user1(), fb::TxAccess::Read, [&](fb::Transaction &tr) {
        return fb::Statement(tr, QStringLiteral("select FLGNOTMASS from CLIENTS2USER where ID = ?")).scalar({id}).toInt();
    });
}

// Shows the window modally and closes it with its button as soon as the job has ended. Returns
// whether the window was still there to be closed (codes without a job close by themselves).
bool runWindow(TFrmProcList &w, int code, int *exitCode = nullptr)
{
    w.OperationCode = code;
    bool closedByButton = false;
    QTimer poll;
    poll.setInterval(10);
    // The timer fires inside exec()'s event loop. The close button is enabled only once the job
    // has ended, and clicking it ends exec(). Connecting with the window as context ties the
    // connection to the window's lifetime.
    QObject::connect(&poll, &QTimer::timeout, &w, [&] {
        if (w.isVisible() && w.BtnClose->isEnabled()) {
            closedByButton = true;
            w.BtnClose->click();
        }
    });
    poll.start();
    // exec() blocks until the window closes, either through the button or, for a code without a
    // job, by itself.
    const int rc = w.exec();
    if (exitCode)
        *exitCode = rc;
    return closedByButton;
}

} // namespace

class TestProcList : public QObject {
    Q_OBJECT

    std::unique_ptr<TFrmProcList> m_w;

private slots:
    void init()
    {
        // Wiping user data first means every test starts with no clients or mailings.
        testenv::wipeUserData();
        // MainSettings is global. The registered-job test below shows that jobs receive these
        // settings in their arguments.
        MainSettings = user1();
        m_w = std::make_unique<TFrmProcList>();
        // Only the client jobs are registered here. Mailing jobs are added by the tests that need
        // them, which is why UpdateMailing finds no job.
        RegisterClientJobs(m_w->jobs());
    }
    void cleanup() { m_w.reset(); }

    // These codes have no entry in the table, so the window closes itself without ever enabling
    // its button for the poll.
    void codesOutsideTheTableCloseAtOnce_data()
    {
        QTest::addColumn<int>("code");
        QTest::newRow("0") << 0;
        QTest::newRow("16") << 16;
        QTest::newRow("-1") << -1;
    }
    void codesOutsideTheTableCloseAtOnce()
    {
        QFETCH(int, code);
        SharedListOwner selection(SharedList::Selection);
        const qint64 c = client(QStringLiteral("Первый"));
        selection.list() << QString::number(c);
        QElapsedTimer t;
        t.start();
        QVERIFY(!runWindow(*m_w, code));
        // The window must close promptly, and the unchanged flag shows no job ran.
        QVERIFY(t.elapsed() < 5000);
        QVERIFY(m_w->title().isEmpty());
        QCOMPARE(flagOf(c), 0);
    }

    void aListJobShowsItsTextsAndProgress()
    {
        SharedListOwner selection(SharedList::Selection);
        const qint64 c1 = client(QStringLiteral("Первый"));
        const qint64 c2 = client(QStringLiteral("Второй"));
        const qint64 c3 = client(QStringLiteral("Третий"));
        // The second entry has blanks around it and is still applied, so entries are trimmed. c2
        // is not selected and keeps flag 0. Two entries give a progress range of 2.
        selection.list() << QString::number(c1) << QStringLiteral(" %1 ").arg(c3);
        QVERIFY(runWindow(*m_w, batch_code::ForbidMass));
        QCOMPARE(m_w->title(), QStringLiteral("Информация обновлена!"));
        QCOMPARE(m_w->txtProc1->text(), QStringLiteral("Информация обновлена!"));
        QVERIFY(!m_w->ProcSteps->isHidden());
        QCOMPARE(m_w->progressMaximum(), 2);
        QCOMPARE(m_w->progressPosition(), 2);
        QCOMPARE(m_w->ProcSteps->value(), 2);
        QCOMPARE(flagOf(c1), 1);
        QCOMPARE(flagOf(c2), 0);
        QCOMPARE(flagOf(c3), 1);

        // The same code again repeats the job on what the list holds now.
        selection.list() = QStringList{QString::number(c2)};
        QVERIFY(runWindow(*m_w, batch_code::ForbidMass));
        QCOMPARE(m_w->progressMaximum(), 1);
        QCOMPARE(flagOf(c2), 1);
    }

    void anEmptySelectionSucceedsAtZeroOfZero()
    {
        SharedListOwner selection(SharedList::Selection);
        // The target list gets one entry while the selection stays empty. The job still ends with
        // its success title and a visible bar at 0 of 0.
        SharedListOwner target(SharedList::Target);
        target.list() << QStringLiteral("1");
        QVERIFY(runWindow(*m_w, batch_code::AddToGroups));
        QCOMPARE(m_w->title(), QStringLiteral("Все клиенты внесены в новые группы!"));
        QCOMPARE(m_w->progressMaximum(), 0);
        QCOMPARE(m_w->progressPosition(), 0);
        QVERIFY(!m_w->ProcSteps->isHidden());
    }

    void aJobWithoutConnectionKeepsItsFirstText()
    {
        SharedListOwner selection(SharedList::Selection);
        const qint64 c = client(QStringLiteral("Первый"));
        selection.list() << QString::number(c);
        // A wrong password means the connection cannot be opened. The title keeps the job's first
        // text, the button stays usable, and no flag changes.
        MainSettings.DBFBpwd = QStringLiteral("wrong");
        QVERIFY(runWindow(*m_w, batch_code::ForbidMass));
        QCOMPARE(m_w->title(), QStringLiteral("Запрещаем получать рассылки"));
        QVERIFY(m_w->BtnClose->isEnabled());
        QCOMPARE(flagOf(c), 0);
    }

    void aCodeWithoutItsJobSaysSo()
    {
        QVERIFY(runWindow(*m_w, batch_code::UpdateMailing));
        QCOMPARE(m_w->title(), batch_text::notInThisVersion.arg(3));
        // A code without a job shows no progress bar.
        QVERIFY(m_w->ProcSteps->isHidden());
    }

    // A job registered later (the mailing jobs) gets the window's fields and returns its status.
    void aRegisteredJobReadsTheFieldsAndWritesTheStatusBack()
    {
        BatchJobArgs seen;
        BatchJob job;
        // firstText picks the opening title from the status argument. run copies the arguments it
        // receives, then writes status "1" back, which the window must copy into StatusArg.
        job.firstText = [](const BatchJobArgs &a) {
            return a.statusArg == QLatin1String("0") ? QStringLiteral("Активируем рассылку") : QStringLiteral("Останавливаем рассылку");
        };
        job.run = [&seen](BatchJobArgs &a, BatchProgress &p) {
            seen = a;
            a.statusArg = QStringLiteral("1");
            p.setTitle(QStringLiteral("Рассылка успешно Активирована!"));
        };
        m_w->jobs().add(batch_code::StartStopRassylka, job);
        // MailingArg, StatusArg and TextArg are the window fields the job sees as mailingArg,
        // statusArg and textArg.
        m_w->MailingArg = QStringLiteral("42");
        m_w->StatusArg = QStringLiteral("0");
        m_w->TextArg = QStringLiteral("новый текст");
        QVERIFY(runWindow(*m_w, batch_code::StartStopRassylka));
        QCOMPARE(seen.code, 2);
        QCOMPARE(seen.mailingArg, QStringLiteral("42"));
        QCOMPARE(seen.textArg, QStringLiteral("новый текст"));
        QCOMPARE(seen.settings.DBFBusername, QStringLiteral("TUSER1"));
        QCOMPARE(m_w->StatusArg, QStringLiteral("1"));
        QCOMPARE(m_w->title(), QStringLiteral("Рассылка успешно Активирована!"));
        // The job does not set walksList, so the progress bar stays hidden.
        QVERIFY(m_w->ProcSteps->isHidden());
    }

    // A job runs once per opening: the window hidden and shown again keeps its outcome instead of
    // clearing it and running the job again.
    void aJobRunsOncePerOpening()
    {
        int runs = 0;
        BatchJob job;
        job.run = [&runs](BatchJobArgs &, BatchProgress &p) {
            ++runs;
            p.setTitle(QStringLiteral("Готово %1").arg(runs));
        };
        m_w->jobs().add(batch_code::StartStopRassylka, job);
        m_w->OperationCode = batch_code::StartStopRassylka;
        bool shownAgain = false;
        QTimer poll;
        poll.setInterval(10);
        // The first tick after the job ends hides and re-shows the window. The next tick closes
        // it. Re-showing must neither clear the title nor run the job again.
        QObject::connect(&poll, &QTimer::timeout, m_w.get(), [&] {
            if (!m_w->isVisible() || !m_w->BtnClose->isEnabled())
                return;
            if (!shownAgain) {
                shownAgain = true;
                m_w->hide();
                m_w->show();
                return;
            }
            m_w->BtnClose->click();
        });
        poll.start();
        m_w->exec();
        QVERIFY(shownAgain);
        QCOMPARE(runs, 1);
        QCOMPARE(m_w->title(), QStringLiteral("Готово 1"));
        // Opened for the next job, it runs again.
        shownAgain = true;
        // A new exec() counts as a new opening, so the job runs a second time.
        m_w->exec();
        QCOMPARE(runs, 2);
    }

    // While a job runs the window's thread keeps turning: its texts repaint and it cannot be closed.
    void theWindowStaysAliveAndOpenWhileAJobRuns()
    {
        // The job's thread reads the flag while the timer on the window's thread sets it, so it
        // must be atomic.
        std::atomic<bool> release{false};
        BatchJob job;
        // walksList makes the window show the bar with the range and position the job sets.
        job.walksList = true;
        job.firstText = [](const BatchJobArgs &) { return QStringLiteral("Работаем"); };
        job.run = [&release](BatchJobArgs &, BatchProgress &p) {
            p.setRange(2);
            p.setPosition(1);
            while (!release)
                QThread::msleep(5);
            p.setPosition(2);
            p.setTitle(QStringLiteral("Готово"));
        };
        m_w->jobs().add(batch_code::DeleteOutgoing, job);
        int ticks = 0;
        bool sawHalfway = false;
        bool closeRefused = false;
        QTimer watch;
        watch.setInterval(10);
        // Ticks count only while the job runs, so reaching 10 proves the event loop keeps turning.
        // At tick 5 Escape is pressed, and the window must still be visible with close disabled.
        // From tick 10 the job is released.
        connect(&watch, &QTimer::timeout, this, [&] {
            if (!m_w->jobRunning())
                return;
            ++ticks;
            if (m_w->progressPosition() == 1 && m_w->title() == QStringLiteral("Работаем"))
                sawHalfway = true;
            if (ticks == 5) {
                // The close key does nothing while the job runs.
                QTest::keyClick(m_w.get(), Qt::Key_Escape);
                closeRefused = m_w->isVisible() && !m_w->BtnClose->isEnabled();
            }
            if (ticks >= 10)
                release = true;
        });
        watch.start();
        QVERIFY(runWindow(*m_w, batch_code::DeleteOutgoing));
        QVERIFY(ticks >= 10);
        QVERIFY(sawHalfway);
        QVERIFY(closeRefused);
        QCOMPARE(m_w->title(), QStringLiteral("Готово"));
        QCOMPARE(m_w->progressPosition(), 2);
    }

    // The mailing jobs run here too: all or nothing, so "Отмена" stops one at once, without a
    // question, and nothing of it stays; a job over a selection offers no such button.
    void aMailingJobStoppedWithItsCancelButtonStoresNothing()
    {
        RegisterMailingJobs(m_w->jobs());
        MailingJobInput in;
        in.params.name = QStringLiteral("Отменяемая");
        in.params.planned = QDateTime::currentDateTime();
        // Thirty thousand lines keep the job busy long enough for the 1 ms timer to catch it. Each
        // number is 7913 plus seven zero-padded digits, so i = 5 gives 79130000005.
        for (int i = 0; i < 30000; ++i)
            in.lines << QStringLiteral("7913%1;текст").arg(i, 7, 10, QLatin1Char('0'));
        m_w->JobInput = in;
        bool pressed = false;
        QTimer press;
        press.setInterval(1);
        connect(&press, &QTimer::timeout, this, [&] {
            // The click is made only once, and only when Cancel is shown and enabled while the job
            // runs.
            if (!pressed && m_w->jobRunning() && m_w->BtnCancel->isVisible() && m_w->BtnCancel->isEnabled()) {
                pressed = true;
                m_w->BtnCancel->click();
            }
        });
        press.start();
        QVERIFY(runWindow(*m_w, batch_code::StoreNewMailing));
        QVERIFY(pressed);
        QCOMPARE(m_w->title(), mailing_text::jobCancelled);
        QVERIFY(!m_w->jobSucceeded());
        const auto stored = RunOwnTransaction(user1(), fb::TxAccess::Read, [](fb::Transaction &tr) {
            return QPair<int, int>(fb::Statement(tr, QStringLiteral("select count(*) from RASSYLKIUSER")).scalar().toInt(),
                                   fb::Statement(tr, QStringLiteral("select count(*) from SMSOUTUSER")).scalar().toInt());
        });
        // Both the mailing table and the outgoing message table stay empty after the cancel.
        QCOMPARE(stored, (QPair<int, int>(0, 0)));

        // Stopping the timer keeps it from pressing Cancel during the next run. A job over a
        // selection must keep Cancel hidden, even with an empty selection.
        press.stop();
        SharedListOwner selection(SharedList::Selection);
        QVERIFY(runWindow(*m_w, batch_code::AllowMass));
        QVERIFY(m_w->BtnCancel->isHidden());
    }
};

// The window is a widget, so a full GUI application is needed here.
QTEST_MAIN(TestProcList)
#include "tst_proclist.moc"
