// SIGTERM and SIGINT to the window program (logout, shutdown, Ctrl-C in its terminal): it ends as
// "Выход" would, a running job cancelled and rolled back, within seconds, with no crash.
#include "core/mainwindow.h"
#include "core/mod_proclist.h"
#include "core/stopsignals.h"
#include "core/userfiles.h"
#include "mailings/mailingrun.h"
#include "messages/msgfixture.h"
#include "support/mainwin.h"
#include "support/testenv.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <unistd.h>

using namespace tlvx;

namespace {

const QString user1 = QStringLiteral("TUSER1");

qint64 mailingRows()
{
    return msgfixture::asSysdba([](fb::Transaction &tr) {
        return fb::Statement(tr, testenv::onBaseTables(QStringLiteral("select (select count(*) from RASSYLKI) + "
                                                                      "(select count(*) from SMSOUT) from RDB$DATABASE")))
            .scalar()
            .toLongLong();
    });
}

} // namespace

class TestStopSignals : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString writeSettings(const QString &folder)
    {
        QDir().mkpath(folder);
        main_settings_rec_type s = testenv::settingsFor(user1);
        if (!WriteSettingsFile(folder + QLatin1Char('/'), QLatin1String(SettingsFileName), s, SettingsKindClient))
            return QString();
        return folder + QLatin1Char('/') + QLatin1String(SettingsFileName);
    }

private slots:
    void init() { testenv::wipeUserData(); }

    // The built program, offscreen, on its lists: the signal ends it within 5 s with 128 + the
    // signal (it used to end in a segmentation fault), having closed as "Выход" does.
    void programEndsOnSignal_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void programEndsOnSignal()
    {
        QFETCH(int, signal);
        const QString folder = m_dir.filePath(QStringLiteral("prog%1").arg(signal));
        const QString ini = writeSettings(folder);
        QVERIFY(!ini.isEmpty());
        msgfixture::insertOutgoing(user1, QStringLiteral("79001110001"), QStringLiteral("в очереди"));
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), folder + QStringLiteral("/state"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TLVXCLIENT_PROGRAM), {QStringLiteral("--config"), ini});
        QVERIFY(p.waitForStarted(10000));
        // Up with its lists: the window has been logged as shown.
        const QString log = folder + QStringLiteral("/state/tlvxclient/tlvxclient.log");
        QElapsedTimer up;
        up.start();
        while (up.elapsed() < 30000) {
            QFile f(log);
            if (f.open(QIODevice::ReadOnly) && f.readAll().contains("главное окно показано"))
                break;
            QTest::qWait(100);
        }
        QTest::qWait(1000);
        QCOMPARE(p.state(), QProcess::Running);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(::kill(pid_t(p.processId()), signal), 0);
        QVERIFY2(p.waitForFinished(5000), "still running 5 s after the signal");
        qInfo("ended %lld ms after the signal", clock.elapsed());
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 128 + signal);
        // As "Выход": the window's size was kept.
        QVERIFY(QFileInfo::exists(WindowStateFile(ini)));
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().contains(QStringLiteral("завершен, код %1").arg(128 + signal).toUtf8()));
    }

    // In this process, last (a signal stays received): a mailing of 200,000 messages is being
    // stored in the batch window when SIGTERM comes. The job is cancelled and rolled back, the
    // batch window and the main window close, all within 5 s.
    void runningJobIsCancelledAndTheWindowEnds()
    {
        const QString folder = m_dir.filePath(QStringLiteral("inproc"));
        QVERIFY(!writeSettings(folder).isEmpty());
        auto win = testenv::openMainWindow(folder + QLatin1Char('/'));
        MainWindow &w = *win;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        MailingParams params;
        params.name = QStringLiteral("Сигнал");
        params.planned = QDateTime::currentDateTime();
        QStringList lines;
        lines.reserve(200000);
        for (int i = 0; i < 200000; ++i)
            lines << QStringLiteral("79%1;Текст рассылки %1").arg(i, 9, 10, QLatin1Char('0'));
        // The batch window runs modally: the signal is sent from inside its loop once the job has
        // worked for a while.
        QElapsedTimer clock;
        QElapsedTimer running;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, &w, [&] {
            if (clock.isValid() || !w.procList()->jobRunning())
                return;
            if (!running.isValid())
                running.start();
            else if (running.elapsed() > 700) {
                clock.start();
                ::kill(::getpid(), SIGTERM);
            }
        });
        poll.start();
        const bool stored = RunStoreNewMailing(w.procList(), params, lines);
        poll.stop();
        QVERIFY2(clock.isValid(), qPrintable(w.procList()->title()));
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 5000);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QStringLiteral("%1 ms").arg(clock.elapsed())));
        qInfo("job cancelled and the window closed %lld ms after the signal: %s", clock.elapsed(),
              qPrintable(w.procList()->title()));
        QVERIFY(!stored);
        QVERIFY(!DbCallRunning());
        QCOMPARE(StopSignalReceived(), int(SIGTERM));
        QCOMPARE(ExitCodeAfterSignal(0), 143);
        QCOMPARE(mailingRows(), 0);
    }
};

int main(int argc, char *argv[])
{
    // As the program does: the signals go to the watcher thread, never to a handler (Qt Test's
    // own crash handler among them).
    StartStopSignals(WindowStopSignal);
    qputenv("QTEST_DISABLE_CRASH_HANDLER", "1");
    QApplication app(argc, argv);
    TestStopSignals test;
    const int rc = QTest::qExec(&test, argc, argv);
    FinishDatabaseUse();
    return rc;
}

#include "tst_stopsignals.moc"
