// What the user sees when the database fails: a server that stops answering, a main connection
// that dies, a role without rights, a list that cannot be read to its end. Every action comes
// back with a Russian box, and the window lives meanwhile.
#include "core/connection.h"
#include "core/mainwindow.h"
#include "messages/messagetabs.h"
#include "messages/smseditor.h"
#include "support/serverstopped.h"
#include "support/testenv.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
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

#include <functional>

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

QStringList visibleTabs(TFrmSMSClient1 &w)
{
    QStringList names;
    for (int i = 0; i < w.PCMain->count(); ++i)
        if (w.PCMain->isTabVisible(i) && w.PCMain->isTabEnabled(i))
            names << w.PCMain->tabText(i);
    return names;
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
            TFrmSMSClient1 w(folder());
            w.setQuietStart(true);
            w.FormCreate();
            QCOMPARE(w.IBDSetSmsOut->rowsRead(), 3);
            w.show();

            int ticks = 0;
            QTimer tick;
            QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
            tick.start(100);
            BoxWatch boxes;
            QElapsedTimer clock;
            {
                ServerStopped stopped;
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
        TFrmSMSClient1 w(folder());
        w.setQuietStart(true);
        w.FormCreate();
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
        TFrmSMSClient1 w(folder());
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
        TFrmSMSClient1 w(folder());
        w.setQuietStart(true);
        w.FormCreate();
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
    }
};

QTEST_MAIN(TestDbFailures)
#include "tst_dbfailures.moc"
