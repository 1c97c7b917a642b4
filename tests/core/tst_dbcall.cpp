// Database calls on a worker thread: the event loop lives meanwhile, results and errors come
// back to the caller, and "Отмена" interrupts a statement running on the server.
#include "core/connection.h"
#include "core/dbcall.h"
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
};

QTEST_MAIN(TestDbCall)
#include "tst_dbcall.moc"
