// What the user sees when the database fails: a server that stops answering, a main connection
// that dies, a role without rights, a list that cannot be read to its end. Every action comes
// back with a Russian box, and the window lives meanwhile.
#include "contacts/importops.h"
#include "core/connection.h"
#include "support/mainwin.h"
#include "messages/messagetabs.h"
#include "core/mod_proclist.h"
#include "mailings/mailingrun.h"
#include "messages/messageops.h"
#include "messages/smseditor.h"
#include "support/serverstopped.h"
#include "support/tcpproxy.h"
#include "support/testenv.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <firebird/Interface.h>
#include <ibase.h>
#include <signal.h>

#include <atomic>
#include <functional>
#include <memory>

using namespace tlvx;

namespace {

const QString user1 = QStringLiteral("TUSER1");

using testenv::ServerStopped;

// Closes every message box as it comes up, remembering its text, detail and when it came
// (questions are answered Yes and kept apart); fills and saves the message editor.
class BoxWatch {
public:
    BoxWatch()
    {
        m_clock.start();
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }
    QStringList texts;
    QStringList details;
    QStringList questions;
    qint64 firstAt = -1;
    // Runs right before the editor's "Отправить" is clicked.
    std::function<void()> beforeSave;

private:
    void tick()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || m_busy)
            return;
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            if (QAbstractButton *yes = box->button(QMessageBox::Yes)) {
                questions << box->text();
                yes->click();
                return;
            }
            if (firstAt < 0)
                firstAt = m_clock.elapsed();
            texts << box->text();
            details << box->detailedText();
            box->done(0);
        } else if (auto *editor = qobject_cast<TFrmSMS1Create *>(w)) {
            editor->cr1smsNom->setText(QStringLiteral("79001112233"));
            editor->setMessageText(QStringLiteral("проверка"));
            // The save runs its own loops: start it outside this timer's slot.
            m_busy = true;
            QTimer::singleShot(0, editor, [this, editor] {
                m_busy = false;
                if (beforeSave)
                    beforeSave();
                editor->BtnSaveSMS->click();
            });
        }
    }
    QElapsedTimer m_clock;
    QTimer m_timer;
    bool m_busy = false;
};

// Kills the client side of an attachment the way a restarted server or a dropped network does.
void killAttachment(fb::Attachment &att)
{
    Firebird::IMaster *master = Firebird::fb_get_master_interface();
    Firebird::ThrowStatusWrapper st(master->getStatus());
    try {
        att.raw()->cancelOperation(&st, fb_cancel_abort);
    } catch (const Firebird::FbException &) {
    }
    st.dispose();
}

bool hasEnglishWords(const QString &text)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{4,}"));
    return word.match(text).hasMatch();
}

void insertOutgoing(const QString &user, int count)
{
    RunOwnTransaction(testenv::settingsFor(user), fb::TxAccess::Write, [&](fb::Transaction &tr) {
        fb::Statement ins(tr, QStringLiteral("insert into SMSOUTUSER (NOMABON, TXTMSG, NOMABONFRMT, TXTMSGTYPE, IDRASSYLKI, "
                                             "REPORTFLG, STATUS, DTPLAN, PRIOR, REPEATINTVL) "
                                             "values (?, 'текст', 'M', 'R', 0, 0, 1, current_timestamp, 1, 0)"));
        for (int i = 0; i < count; ++i)
            ins.execute({QStringLiteral("7900%1").arg(i, 7, 10, QLatin1Char('0'))});
    });
}

// The root group of TUSER1's clients.
qint64 rootGroup()
{
    return RunOwnTransaction(testenv::settingsFor(user1), fb::TxAccess::Write, [](fb::Transaction &tr) {
        fb::Statement st(tr, QStringLiteral("insert into GRCLIENTS2USER (NAME, IDROD) values ('Все', 0) returning ID"));
        st.execute();
        return st.value(0).toLongLong();
    });
}

// An import file of count lines "number;name".
QString clientFile(const QTemporaryDir &dir, int count)
{
    QFile f(dir.filePath(QStringLiteral("clients.txt")));
    if (!f.open(QIODevice::WriteOnly))
        return {};
    for (int i = 0; i < count; ++i)
        f.write(QStringLiteral("7902%1;Имя\r\n").arg(i, 7, 10, QLatin1Char('0')).toUtf8());
    return f.fileName();
}

QStringList visibleTabs(TFrmSMSClient1 &w)
{
    QStringList names;
    for (int i = 0; i < w.PCMain->count(); ++i)
        if (w.PCMain->isTabVisible(i) && w.PCMain->isTabEnabled(i))
            names << w.PCMain->tabText(i);
    return names;
}


// Runs job as the batch window runs a mailing job (all or nothing, with "Отмена") and returns
// what the window ends with: whether the work is stored, and the final title.
JobResult runInBatchWindow(const QString &firstText, const std::function<JobResult(const JobTitle &)> &job)
{
    TFrmProcList proc;
    BatchJob b;
    b.walksList = true;
    b.cancelButton = true;
    b.firstText = [firstText](const BatchJobArgs &) { return firstText; };
    b.run = [&job](BatchJobArgs &a, BatchProgress &p) {
        const JobResult r = job([&p](const QString &t) { p.setTitle(t); });
        a.succeeded = r.ok;
        p.setTitle(r.text);
    };
    proc.jobs().add(batch_code::StoreNewMailing, b);
    proc.OperationCode = batch_code::StoreNewMailing;
    proc.exec();
    return {proc.jobSucceeded(), proc.title()};
}

} // namespace

class TestDbFailures : public QObject {
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;
    QString folder() const { return m_dir->path() + QLatin1Char('/'); }
    void writeSettings(const main_settings_rec_type &s)
    {
        QVERIFY(WriteSettingsFile(folder(), QLatin1String(SettingsFileName), s, SettingsKindClient));
    }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        MainSettings = main_settings_rec_type{};
        testenv::wipeUserData();
    }
    void cleanup() { delete m_dir; }

    void silentServerGivesControlBack_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("expected");
        QTest::newRow("refresh") << "refresh" << dbcall_text::serverSilent;
        QTest::newRow("sort") << "sort" << dbcall_text::serverSilent;
        QTest::newRow("save") << "save" << dbcall_text::serverSilent;
        QTest::newRow("test connection") << "test" << connect_text::notEstablished;
    }

    void silentServerGivesControlBack()
    {
        QFETCH(QString, action);
        QFETCH(QString, expected);
        insertOutgoing(user1, 3);
        writeSettings(testenv::settingsFor(user1));
        {
            auto win = testenv::openMainWindow(folder());
            MainWindow &w = *win;
            QCOMPARE(w.IBDSetSmsOut->rowsRead(), 3);
            w.show();

            int ticks = 0;
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
            tick.start(100);
            BoxWatch boxes;
            QElapsedTimer clock;
            {
                testenv::ServerStopped stopped;
                QVERIFY(stopped.stopped());
                clock.start();
                if (action == QLatin1String("refresh"))
                    w.outgoingTab->RefreshSMSOut->trigger();
                else if (action == QLatin1String("sort"))
                    emit w.outgoingTab->DBGridOUT->horizontalHeader()->sectionClicked(1);
                else if (action == QLatin1String("save"))
                    w.XPBarSMSpanelItems3Click();
                else {
                    w.XPBarServicePanelItems0Click();
                    w.BtnDBFBtestCon->click();
                }
            }
            const qint64 took = clock.elapsed();
            QVERIFY2(!boxes.texts.isEmpty(), qPrintable(action));
            QVERIFY2(boxes.firstAt < 15000, qPrintable(QString::number(boxes.firstAt)));
            QVERIFY2(took < 16000, qPrintable(QString::number(took)));
            // The window painted and ran its timers all along.
            QVERIFY2(ticks >= boxes.firstAt / 100 / 2, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(took)));
            QVERIFY2(boxes.texts.first().contains(expected), qPrintable(boxes.texts.join(QLatin1Char('|'))));
            for (const QString &t : std::as_const(boxes.texts))
                QVERIFY2(!hasEnglishWords(t), qPrintable(t));
            QVERIFY(!DbCallRunning());
        }
        // The server answers again, for the next tests and for a new start of the window.
        const int rows = RunOwnTransaction(testenv::settingsFor(user1), fb::TxAccess::Read, [](fb::Transaction &tr) {
            return fb::Statement(tr, QStringLiteral("select count(*) from SMSOUTUSER")).scalar().toInt();
        });
        QCOMPARE(rows, 3);
    }

    void deadMainConnectionIsReopenedOnce()
    {
        insertOutgoing(user1, 2);
        writeSettings(testenv::settingsFor(user1));
        auto win = testenv::openMainWindow(folder());
        MainWindow &w = *win;
        QCOMPARE(w.IBDSetSmsOut->rowsRead(), 2);
        BoxWatch boxes;

        // A refresh on a dead connection reconnects and reads the list anew, without a box;
        // the other lists come back with it.
        insertOutgoing(user1, 1);
        killAttachment(w.IBDBFBsms.attachment());
        w.outgoingTab->RefreshSMSOut->trigger();
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(w.IBDSetSmsOut->rowsRead(), 3);
        QVERIFY(w.IBDSetSmsSend->isOpen());
        QVERIFY(w.IBDBFBsms.attachment().isAlive());

        // So does a deletion from a list.
        testenv::wipeUserData();
        insertOutgoing(user1, 1);
        w.outgoingTab->RefreshSMSOut->trigger();
        QCOMPARE(w.IBDSetSmsOut->rowsRead(), 1);
        killAttachment(w.IBDBFBsms.attachment());
        w.outgoingTab->DBGridOUT->selectAll();
        w.outgoingTab->DelSMS->trigger();
        QCOMPARE(boxes.questions.size(), 1);
        QCOMPARE(boxes.texts, QStringList());
        QCOMPARE(w.IBDSetSmsOut->rowsRead(), 0);

        // When the connection cannot be made again, the connect failure is shown once and the
        // window falls back to its settings.
        killAttachment(w.IBDBFBsms.attachment());
        MainSettings.DBFBpwd = QStringLiteral("wrong");
        w.outgoingTab->RefreshSMSOut->trigger();
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().contains(connect_text::notEstablished), qPrintable(boxes.texts.first()));
        QCOMPARE(visibleTabs(w), QStringList{QStringLiteral("Базы данных")});
    }

    void roleWithoutRightsShowsOneBox_data()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("empty role") << "";
        QTest::newRow("role not granted") << "TLVXADMIN";
    }

    void roleWithoutRightsShowsOneBox()
    {
        QFETCH(QString, role);
        writeSettings(testenv::settingsFor(user1, role));
        MainWindow w(folder());
        BoxWatch boxes;
        w.FormCreate();
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().contains(failure_text::noPermission), qPrintable(boxes.texts.first()));
        QVERIFY2(!hasEnglishWords(boxes.texts.first()), qPrintable(boxes.texts.first()));
        QVERIFY(boxes.details.first().contains(QLatin1String("permission"), Qt::CaseInsensitive));
        QCOMPARE(visibleTabs(w), QStringList{QStringLiteral("Базы данных")});
        QVERIFY(!w.IBDBFBsms.isOpen());
    }

    void failedFetchIsShownAndReadAgain()
    {
        insertOutgoing(user1, 1005);
        writeSettings(testenv::settingsFor(user1));
        auto win = testenv::openMainWindow(folder());
        MainWindow &w = *win;
        ListModel *m = w.IBDSetSmsOut;
        m->fetchUpTo(600);
        QCOMPARE(m->rowsRead(), 600);
        BoxWatch boxes;

        killAttachment(w.IBDBFBsms.attachment());
        QVERIFY(m->canFetchMore({}));
        m->fetchMore({});
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY2(boxes.texts.first().contains(failure_text::connectionLost), qPrintable(boxes.texts.first()));
        // Not cut off silently: the list knows it is incomplete and stops asking.
        QCOMPARE(m->rowsRead(), 600);
        QVERIFY(!m->atEnd());
        QVERIFY(m->fetchFailed());
        QVERIFY(!m->canFetchMore({}));

        // A refresh reads it again, over a new connection.
        w.outgoingTab->RefreshSMSOut->trigger();
        QCOMPARE(boxes.texts.size(), 1);
        QVERIFY(!m->fetchFailed());
        m->fetchUpTo(2000);
        QCOMPARE(m->rowsRead(), 1005);
        QVERIFY(m->atEnd());
    }

    // The server stops just before the job's commit reaches it and resumes only after the client
    // has given it up. The outcome is looked up on a fresh attachment and told as it is: never a
    // plain "repeat" for work that may be stored.
    void commitCutOnItsWayIsLookedUp_data()
    {
        QTest::addColumn<QString>("job");
        QTest::newRow("mailing") << "mailing";
        QTest::newRow("import") << "import";
    }

    void commitCutOnItsWayIsLookedUp()
    {
        QFETCH(QString, job);
        const main_settings_rec_type s = testenv::settingsFor(user1);
        constexpr int rows = 3000;
        std::unique_ptr<ServerStopped> stopped;
        std::atomic<bool> stopNow{false};
        // Called on the worker after the last row, right before the commit.
        auto progress = [&](qint64 done, qint64 total) {
            if (done == total && total > 0 && !stopped) {
                stopped = std::make_unique<ServerStopped>();
                stopNow = true;
            }
        };
        QStringList said;
        QElapsedTimer clock;
        clock.start();
        QString finalText;
        bool ok = false;
        if (job == QLatin1String("mailing")) {
            QStringList lines;
            for (int i = 0; i < rows; ++i)
                lines << QStringLiteral("7901%1;привет").arg(i, 7, 10, QLatin1Char('0'));
            MailingParams params;
            params.name = QStringLiteral("Сбой");
            params.planned = QDateTime::currentDateTime();
            // Resumes the server once the window says the outcome is being looked for; closes the
            // window once the job is over.
            QTimer watch;
            watch.setInterval(20);
            QObject::connect(&watch, &QTimer::timeout, [&] {
                auto *w = qobject_cast<TFrmProcList *>(QApplication::activeModalWidget());
                if (!w)
                    return;
                const QString text = w->title();
                if (said.isEmpty() || said.last() != text)
                    said << text;
                if (stopNow && text == dbcall_text::commitChecking)
                    stopped->resume();
                if (w->BtnClose->isEnabled())
                    w->BtnClose->click();
            });
            watch.start();
            const JobResult r = runInBatchWindow(QStringLiteral("Вносим"), [&](const JobTitle &title) { return StoreNewMailing(s, params, lines, progress, title); });
            ok = r.ok;
            finalText = r.text;
        } else {
            QTemporaryDir dir;
            const QString file = clientFile(dir, rows);
            const qint64 g = rootGroup();
            ImportOptions options;
            options.fields[ImpMPHONE].fromFile = true;
            options.fields[ImpNF].fromFile = true;
            options.fields[ImpNF].column = 1;
            options.fields[ImpPOL].defaultValue = QStringLiteral("М");
            options.groupIds = {g};
            DbCallOptions call;
            call.showWaitBox = false;
            call.statusText = [&](const QString &text) {
                said << text;
                if (stopNow)
                    stopped->resume();
            };
            ImportResult result;
            QString error;
            try {
                RunDbCall(nullptr, [&] {
                    return ImportClients(s, file, options, [&](int d, int t) { progress(d, t); }, {}, result, error);
                }, call);
                finalText = error;
            } catch (const DbCallAborted &e) {
                ok = e.workStored();
                finalText = e.text();
            }
        }
        QVERIFY(stopNow);
        QVERIFY2(said.contains(dbcall_text::commitChecking), qPrintable(said.join(QLatin1Char('|'))));
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        // Whether the commit reached the server before the client let its connection go is up to
        // the network; what the user is told must be what the database holds.
        const QString count = job == QLatin1String("mailing") ? QStringLiteral("select count(*) from SMSOUTUSER")
                                                             : QStringLiteral("select count(*) from CLIENTS2USER");
        const int stored = RunOwnTransaction(s, fb::TxAccess::Read,
                                             [&](fb::Transaction &tr) { return fb::Statement(tr, count).scalar().toInt(); });
        QVERIFY2(stored == rows || stored == 0, qPrintable(QString::number(stored)));
        QCOMPARE(finalText, stored == rows ? dbcall_text::commitStored : dbcall_text::commitNotStored);
        QCOMPARE(ok, stored == rows);
    }

    // The job's own connection gets no answer after its commit was sent, while the server lives,
    // commits and shows the attachment alive. The window gives the call up once the connection
    // has been silent for the limit, looks the work up on its prober's attachment and tells the
    // truth: stored, without a word of "not accepted".
    void lostCommitAnswerInTheWindow_data()
    {
        QTest::addColumn<QString>("job");
        QTest::newRow("message save") << "message";
        QTest::newRow("mailing of 20,000") << "mailing";
    }

    void lostCommitAnswerInTheWindow()
    {
        QFETCH(QString, job);
        testproxy::TcpRelay relay(testenv::server());
        main_settings_rec_type s = testenv::settingsFor(user1);
        QElapsedTimer sinceCommit;
        QString told;
        bool stored = false;
        int rows = 0;
        if (job == QLatin1String("message")) {
            writeSettings(s);
            auto win = testenv::openMainWindow(folder());
            MainWindow &w = *win;
            BoxWatch boxes;
            // The lists keep their connection; the save's own connection goes through the relay.
            boxes.beforeSave = [&] {
                MainSettings.DBFBserver = relay.server();
                relay.dropAnswersAfterCommit(1000);
                sinceCommit.start();
            };
            w.XPBarSMSpanelItems3Click();
            QCOMPARE(boxes.texts.size(), 1);
            told = boxes.texts.first();
            stored = told.startsWith(sms_text::queued) && told.contains(dbcall_text::commitStored);
            rows = 1;
        } else {
            s.DBFBserver = relay.server();
            constexpr int count = 20000;
            QStringList lines;
            for (int i = 0; i < count; ++i)
                lines << QStringLiteral("7904%1;привет").arg(i, 7, 10, QLatin1Char('0'));
            MailingParams params;
            params.name = QStringLiteral("Без ответа");
            params.planned = QDateTime::currentDateTime();
            relay.dropAnswersAfterCommit(100000);
            auto progress = [&](qint64 done, qint64 total) {
                if (done == total && total > 0)
                    sinceCommit.start();
            };
            QTimer watch;
            watch.setInterval(20);
            QObject::connect(&watch, &QTimer::timeout, [&] {
                auto *w = qobject_cast<TFrmProcList *>(QApplication::activeModalWidget());
                if (w && w->BtnClose->isEnabled())
                    w->BtnClose->click();
            });
            watch.start();
            const JobResult r = runInBatchWindow(QStringLiteral("Вносим"), [&](const JobTitle &title) {
                return StoreNewMailing(s, params, lines, progress, title);
            });
            told = r.text;
            stored = r.ok && told == dbcall_text::commitStored;
            rows = count;
        }
        const qint64 took = sinceCommit.elapsed();
        QCOMPARE(relay.deaf(), 1);
        QVERIFY2(stored, qPrintable(told));
        QVERIFY2(!told.contains(QStringLiteral("не принят")), qPrintable(told));
        QVERIFY2(took >= 15000 && took < 19000, qPrintable(QString::number(took)));
        QCOMPARE(RunOwnTransaction(testenv::settingsFor(user1), fb::TxAccess::Read,
                                   [](fb::Transaction &tr) {
                                       return fb::Statement(tr, QStringLiteral("select count(*) from SMSOUTUSER")).scalar().toInt();
                                   }),
                 rows);
    }

    // A write committed with no way to look its work up (the single message, the editors): when
    // its answer is lost the user is told it may be stored, never to repeat it.
    void lostCommitOfAPlainWriteIsUnknown()
    {
        const main_settings_rec_type s = testenv::settingsFor(user1);
        std::unique_ptr<ServerStopped> stopped;
        DbCallOptions call;
        call.showWaitBox = false;
        QString text;
        try {
            RunDbCall(nullptr, [&] {
                RunOwnTransaction(s, fb::TxAccess::Write, [&](fb::Transaction &tr) {
                    fb::Statement(tr, QStringLiteral("INSERT INTO SMSOUTUSER (NOMABON, TXTMSG) VALUES ('79010000001', 'x')"))
                        .execute();
                    // Frozen between the last statement and the commit.
                    stopped = std::make_unique<ServerStopped>();
                });
            }, call);
        } catch (const DbCallAborted &e) {
            text = e.text();
        }
        QVERIFY(stopped && stopped->stopped());
        stopped.reset();
        QCOMPARE(text, dbcall_text::commitUnknown);
    }

    // "Отмена" in the mailing job window while the server is frozen: the window gives the job up
    // within a few seconds instead of waiting for the server.
    void cancelOfAFrozenMailingJobIsBounded()
    {
        const main_settings_rec_type s = testenv::settingsFor(user1);
        // Enough lines for many packs: the server freezes after the first, in the middle of the
        // inserts (a freeze at the commit is the commit check's case, bounded by its own time).
        QStringList lines;
        for (int i = 0; i < 20000; ++i)
            lines << QStringLiteral("7903%1;привет").arg(i, 7, 10, QLatin1Char('0'));
        MailingParams params;
        params.name = QStringLiteral("Отмена");
        params.planned = QDateTime::currentDateTime();
        std::unique_ptr<ServerStopped> stopped;
        std::atomic<bool> frozen{false};
        auto progress = [&](qint64 done, qint64) {
            if (done > 0 && !stopped) {
                stopped = std::make_unique<ServerStopped>();
                frozen = true;
            }
        };
        QElapsedTimer sinceCancel;
        QString shownAtEnd;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto *w = qobject_cast<TFrmProcList *>(QApplication::activeModalWidget());
            if (!w)
                return;
            if (frozen && !sinceCancel.isValid() && w->BtnCancel->isEnabled()) {
                sinceCancel.start();
                w->BtnCancel->click();
            }
            if (w->BtnClose->isEnabled()) {
                shownAtEnd = w->title();
                w->BtnClose->click();
            }
        });
        watch.start();
        // Should the cancel not be bounded, the server comes back after 20 s and the test fails.
        QTimer::singleShot(20000, [&] {
            if (frozen)
                stopped->resume();
        });
        const JobResult r = runInBatchWindow(QStringLiteral("Вносим"), [&](const JobTitle &title) { return StoreNewMailing(s, params, lines, progress, title); });
        const qint64 took = sinceCancel.elapsed();
        stopped.reset();
        QVERIFY(frozen);
        QVERIFY(!r.ok);
        QVERIFY2(took < 6000, qPrintable(QString::number(took)));
        QCOMPARE(shownAtEnd, mailing_text::jobCancelled);
        QCOMPARE(RunOwnTransaction(s, fb::TxAccess::Read,
                                   [](fb::Transaction &tr) {
                                       return fb::Statement(tr, QStringLiteral("select count(*) from RASSYLKIUSER")).scalar().toInt();
                                   }),
                 0);
    }

    // The server drops a running import's attachment (as an administrator deleting it from the
    // monitoring table) and the connection's close never reaches the client, while the server
    // itself still answers. The watchdog finds the attachment gone and ends the job with the
    // import's own failure instead of waiting for ever.
    void droppedAttachmentEndsTheJob()
    {
        main_settings_rec_type s = testenv::settingsFor(user1);
        const QString direct = testenv::server();
        testproxy::TcpRelay relay(direct.mid(direct.indexOf(QLatin1Char('/')) + 1).toInt());
        s.DBFBserver = relay.server();

        QTemporaryDir dir;
        const QString file = clientFile(dir, 20000);
        const qint64 g = rootGroup();
        ImportOptions options;
        options.fields[ImpMPHONE].fromFile = true;
        options.fields[ImpPOL].defaultValue = QStringLiteral("М");
        options.groupIds = {g};

        // Some lines in, the job's connection is cut and its attachment deleted on the server.
        std::atomic<int> cut{0};
        auto progress = [&](int done, int) {
            if (done < 500 || cut)
                return;
            const std::vector<qint64> ids = CurrentDbCallCancel()->attachmentIds();
            cut = relay.cutServers();
            RunOwnTransaction(testenv::settingsFor(user1), fb::TxAccess::Write, [&](fb::Transaction &tr) {
                fb::Statement del(tr, QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = ?"));
                for (qint64 id : ids)
                    del.execute({id});
            });
        };
        ImportResult result;
        QString error;
        bool ok = true;
        QElapsedTimer clock;
        clock.start();
        DbCallOptions call;
        call.showWaitBox = false;
        // Without the watchdog's look at the attachment this would wait for ever: the relay
        // lets the client side go after 40 s so that the test ends either way.
        QTimer::singleShot(40000, [&] { relay.release(); });
        try {
            ok = RunDbCall(nullptr, [&] { return ImportClients(s, file, options, progress, {}, result, error); }, call);
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        const qint64 took = clock.elapsed();
        QCOMPARE(cut.load(), 1);
        QVERIFY(!ok);
        QCOMPARE(error, import_text::notSaved);
        QVERIFY2(took < 15000, qPrintable(QString::number(took)));
        QCOMPARE(RunOwnTransaction(testenv::settingsFor(user1), fb::TxAccess::Read,
                                   [](fb::Transaction &tr) {
                                       return fb::Statement(tr, QStringLiteral("select count(*) from CLIENTS2USER")).scalar().toInt();
                                   }),
                 0);
    }

    void handlerExceptionReachesGeneralBox()
    {
        BoxWatch boxes;
        QPushButton button;
        QObject::connect(&button, &QPushButton::clicked, &button,
                         Guarded(&button, [] { throw fb::Error(QStringLiteral("no permission for SELECT access"), {fb::code::noPermission}, {}); }));
        button.click();
        QTRY_COMPARE(boxes.texts.size(), 1);
        QVERIFY(boxes.texts.first().contains(failure_text::noPermission));
        QCOMPARE(boxes.details.first(), QStringLiteral("no permission for SELECT access"));

        // A handler that takes the signal's argument gets it, and is guarded the same way.
        QCheckBox tick;
        bool seen = false;
        QObject::connect(&tick, &QCheckBox::toggled, &tick, Guarded(&tick, [&seen](bool on) {
                             seen = on;
                             throw std::runtime_error("boom");
                         }));
        tick.setChecked(true);
        QVERIFY(seen);
        QTRY_COMPARE(boxes.texts.size(), 2);
    }
};

QTEST_MAIN(TestDbFailures)
#include "tst_dbfailures.moc"
