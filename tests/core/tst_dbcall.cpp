// Database calls on a worker thread: the event loop lives meanwhile, results and errors come
// back to the caller, and "Отмена" interrupts a statement running on the server. A call whose own
// connection goes without an answer while the server lives is given up, unless the server shows
// the call's statement at work.
#include "core/connection.h"
#include "core/dbcall.h"
#include "support/tcpproxy.h"
#include "support/testenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <thread>

using namespace tlvx;

namespace {
// Counts to n on the server: a statement that keeps the server busy for a while.
const QString busyLoop = QStringLiteral(
    "EXECUTE BLOCK RETURNS (N BIGINT) AS BEGIN N = 0; WHILE (N < 400000000) DO N = N + 1; SUSPEND; END");

// A statement the server executes for about ms with nothing on the wire, as a long sort.
QString serverWorksFor(int ms)
{
    return QStringLiteral("EXECUTE BLOCK RETURNS (N INTEGER) AS DECLARE T TIMESTAMP; BEGIN "
                          "T = CAST('NOW' AS TIMESTAMP); N = 0; "
                          "WHILE (DATEDIFF(MILLISECOND FROM T TO CAST('NOW' AS TIMESTAMP)) < %1) DO N = N + 1; "
                          "SUSPEND; END")
        .arg(ms);
}

QProgressDialog *waitBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QProgressDialog *>(w); box && box->isVisible())
            return box;
    return nullptr;
}
} // namespace

class TestDbCall : public QObject {
    Q_OBJECT
private slots:
    void resultAndLiveLoop()
    {
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(20);
        const int value = RunDbCall(nullptr, [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            return 42;
        });
        QCOMPARE(value, 42);
        QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
        QVERIFY(!DbCallRunning());
    }

    void errorReachesCaller()
    {
        bool caught = false;
        try {
            RunDbCall(nullptr, [] {
                RunOwnTransaction(testenv::settingsFor(QStringLiteral("TUSER1")), fb::TxAccess::Read,
                                  [](fb::Transaction &tr) { fb::Statement(tr, QStringLiteral("SELECT * FROM NO_SUCH_VIEW")); });
            });
        } catch (const fb::Error &e) {
            caught = e.text().contains(QLatin1String("NO_SUCH_VIEW"), Qt::CaseInsensitive);
        }
        QVERIFY(caught);
    }

    void cancelStopsServerStatement()
    {
        QTimer::singleShot(1500, [] {
            if (QProgressDialog *box = waitBox())
                box->findChild<QPushButton *>()->click();
        });
        QElapsedTimer clock;
        clock.start();
        bool aborted = false;
        try {
            RunDbCall(nullptr, [] {
                RunOwnTransaction(testenv::settingsFor(QStringLiteral("TUSER1")), fb::TxAccess::Read,
                                  [](fb::Transaction &tr) { fb::Statement(tr, busyLoop).scalar(); });
            });
        } catch (const DbCallAborted &e) {
            aborted = e.reason() == DbCallAborted::Reason::Cancelled;
        }
        QVERIFY(aborted);
        QVERIFY2(clock.elapsed() < 6000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!waitBox());
    }

    // The call's own connection stops getting answers while the server lives and shows its
    // attachment in the monitoring tables: the call is given up once the connection has been
    // silent for the limit, with one extra attachment for the looks, and the window lives.
    void deafConnectionIsGivenUpAtTheLimit_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("a statement's answer") << "statement";
        QTest::newRow("a login's answer") << "login";
    }

    void deafConnectionIsGivenUpAtTheLimit()
    {
        QFETCH(QString, where);
        testproxy::TcpRelay relay(testenv::server());
        main_settings_rec_type s = testenv::settingsFor(QStringLiteral("TUSER1"));
        s.DBFBserver = relay.server();
        if (where == QLatin1String("login"))
            relay.dropAnswersAfterRequests(2);
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(100);
        DbCallOptions call;
        call.showWaitBox = false;
        QElapsedTimer clock;
        std::atomic<qint64> deafAt{0};
        QString reason;
        clock.start();
        try {
            RunDbCall(nullptr, [&] {
                RunOwnTransaction(s, fb::TxAccess::Read, [&](fb::Transaction &tr) {
                    fb::Statement(tr, QStringLiteral("SELECT 1 FROM RDB$DATABASE")).scalar();
                    relay.dropAnswersNow();
                    deafAt = clock.elapsed();
                    fb::Statement(tr, QStringLiteral("SELECT 2 FROM RDB$DATABASE")).scalar();
                });
            }, call);
            reason = QStringLiteral("answered");
        } catch (const DbCallAborted &e) {
            reason = e.reason() == DbCallAborted::Reason::ServerSilent ? QStringLiteral("silent") : e.text();
        } catch (const std::exception &e) {
            reason = QString::fromUtf8(e.what());
        }
        const qint64 silentFor = clock.elapsed() - deafAt;
        QCOMPARE(reason, QStringLiteral("silent"));
        QCOMPARE(relay.deaf(), 1);
        // Given up at the limit, not before: the server showed nothing of the call at work.
        QVERIFY2(silentFor >= 15000 && silentFor < 17500, qPrintable(QString::number(silentFor)));
        QVERIFY2(ticks >= clock.elapsed() / 100 / 2, qPrintable(QString::number(ticks)));
        // The job's own connection and one for the looks, however many looks were made.
        QVERIFY2(relay.accepted() <= 2, qPrintable(QString::number(relay.accepted())));
    }

    // A statement the server executes longer than the limit with nothing on the wire (a sort of
    // a big list) is waited for: the monitoring tables show it running.
    void longServerWorkIsWaitedFor()
    {
        DbCallOptions call;
        call.showWaitBox = false;
        call.silentLimitMs = 5000;
        QElapsedTimer clock;
        clock.start();
        const int n = RunDbCall(nullptr, [] {
            return RunOwnTransaction(testenv::settingsFor(QStringLiteral("TUSER1")), fb::TxAccess::Read,
                                     [](fb::Transaction &tr) { return fb::Statement(tr, serverWorksFor(9000)).scalar().toInt(); });
        }, call);
        QVERIFY(n > 0);
        QVERIFY2(clock.elapsed() >= 9000, qPrintable(QString::number(clock.elapsed())));
    }

    // "Отмена" while a login gets no answer: the box stays and says so until the call is over,
    // which is within the cancel's bound, and the call ends as cancelled.
    void cancelOfAStuckLoginIsBoundedAndTold()
    {
        testproxy::TcpRelay relay(testenv::server());
        main_settings_rec_type s = testenv::settingsFor(QStringLiteral("TUSER1"));
        s.DBFBserver = relay.server();
        relay.dropAnswersAfterRequests(2);
        QElapsedTimer sinceCancel;
        QString labelAfterCancel;
        bool shownAfterCancel = false;
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QProgressDialog *box = waitBox();
            if (!sinceCancel.isValid()) {
                if (box && relay.deaf() == 1) {
                    sinceCancel.start();
                    box->findChild<QPushButton *>()->click();
                }
            } else if (sinceCancel.elapsed() > 500 && !shownAfterCancel && box) {
                shownAfterCancel = true;
                labelAfterCancel = box->labelText();
            }
        });
        watch.start();
        QString reason;
        try {
            RunDbCall(nullptr, [&] { RunOwnTransaction(s, fb::TxAccess::Read, [](fb::Transaction &) {}); });
        } catch (const DbCallAborted &e) {
            reason = e.reason() == DbCallAborted::Reason::Cancelled ? QStringLiteral("cancelled") : e.text();
        } catch (const std::exception &e) {
            reason = QString::fromUtf8(e.what());
        }
        QVERIFY(sinceCancel.isValid());
        const qint64 took = sinceCancel.elapsed();
        QCOMPARE(reason, QStringLiteral("cancelled"));
        QVERIFY(shownAfterCancel);
        QCOMPARE(labelAfterCancel, dbcall_text::cancelling);
        QVERIFY2(took < 5000, qPrintable(QString::number(took)));
        QVERIFY(!waitBox());
    }
};

QTEST_MAIN(TestDbCall)
#include "tst_dbcall.moc"
