// The mailing wizard, the mailing list tab and the edit dialogs, driven on the offscreen platform
// against the private test server.
#include "contacts/clientstab.h"
#include "support/mainwin.h"
#include "mailfixture.h"
#include "core/mod_proclist.h"
#include "mailings/mailingrun.h"
#include "mailings/mailingstab.h"
#include "mailings/mod_createlist.h"
#include "mailings/mod_getnomlist.h"
#include "mailings/mod_rasedit.h"
#include "mailings/mod_rasmsgupd.h"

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

    Script()
    {
        m_timer.setInterval(15);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }
    ~Script() { m_timer.stop(); }

    template <class W>
    Script &on(std::function<bool(W *)> act)
    {
        m_steps.push_back([this, act](QWidget *w) {
            auto *t = qobject_cast<W *>(w);
            if (!t) {
                unexpected << QStringLiteral("expected %1, got %2: %3")
                                  .arg(QLatin1String(W::staticMetaObject.className()),
                                       QLatin1String(w->metaObject()->className()), describe(w));
                close(w);
                return true;
            }
            return act(t);
        });
        return *this;
    }
    // A message box: its text is recorded and it is closed.
    Script &box()
    {
        return on<QMessageBox>([this](QMessageBox *b) {
            boxTexts << b->text();
            b->accept();
            return true;
        });
    }
    // The job window: waits for the job's end, records the final text, closes it.
    Script &job()
    {
        return on<TFrmProcList>([this](TFrmProcList *w) {
            if (!w->BtnClose->isEnabled())
                return false;
            jobTexts << w->title();
            w->BtnClose->click();
            return true;
        });
    }
    bool done() const { return m_steps.empty(); }

    QStringList boxTexts;
    QStringList jobTexts;
    QStringList unexpected;

private:
    static QString describe(QWidget *w)
    {
        auto *b = qobject_cast<QMessageBox *>(w);
        return b ? b->text() : w->windowTitle();
    }
    static void close(QWidget *w)
    {
        if (auto *d = qobject_cast<QDialog *>(w))
            d->reject();
        else
            w->close();
    }
    void tick()
    {
        QWidget *w = QApplication::activeModalWidget();
        // A progress box comes and goes by itself while its call runs.
        if (!w || !w->isVisible() || m_busy || qobject_cast<QProgressDialog *>(w))
            return;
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
        QTimer::singleShot(0, [this, w = QPointer<QWidget>(w)] {
            m_busy = false;
            if (!w || !w->isVisible() || m_steps.empty())
                return;
            Step step = m_steps.front();
            m_steps.pop_front();
            if (!step(w))
                m_steps.push_front(step);
        });
    }

    std::deque<Step> m_steps;
    QTimer m_timer;
    bool m_busy = false;
};

#define VERIFY_SCRIPT(s)                                                                                               \
    do {                                                                                                               \
        QVERIFY2((s).unexpected.isEmpty(), qPrintable((s).unexpected.join(QStringLiteral("; "))));                    \
        QVERIFY2((s).done(), "the script did not run to its end");                                                     \
    } while (0)

using Wizard = TFrmListCreate;

QWidget *page(Wizard *w) { return w->PGmainCr->currentWidget(); }

int visibleTabs(QTabWidget *t)
{
    int n = 0;
    for (int i = 0; i < t->count(); ++i)
        n += t->isTabVisible(i) ? 1 : 0;
    return n;
}

} // namespace

class TestMailingScreens : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    MainWindow *m_main = nullptr;

    QString folder() const { return m_dir.path() + QLatin1Char('/'); }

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
        m_main->IBDSetRasList->reopen();
        const int row = mailingRow(id);
        QVERIFY(row >= 0);
        ListGrid *grid = m_main->mailingsTab->DBGridRasList;
        grid->setCurrentIndex(grid->model()->index(row, 0));
        m_main->mailingsTab->DBGridRasListDblClick();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(WriteSettingsFile(folder(), QLatin1String(SettingsFileName), user1(), SettingsKindClient));
    }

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
             w->RBflgAlltxtNom2User->setChecked(true);
             w->BtnStep1Next->click();
             return true;
         })
            .on<TFrmGetNomList>([](TFrmGetNomList *d) {
                d->Memo1->setPlainText(QStringLiteral("+79130000001\n   \n\n7913 0000009\n79130000002"));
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
                w->CrListTXT->setPlainText(QStringLiteral("Привет, [%NF%]!\nЖдём"));
                lengthLabel = w->cr1smsCurLength->text();
                partsLabel = w->cr1smsParts->text();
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
                w->CrListTIMEON->setText(QStringLiteral("08:30"));
                w->CrListFLGREPORT->setChecked(true);
                w->CrListDTPLANEdate->setDate(QDate(2026, 12, 31));
                w->CrListDTPLANEtime->setTime(QTime(10, 5));
                w->BtnStep3Next->click();
                if (page(w) != w->TSstep4)
                    s.unexpected << QStringLiteral("not on page 4");
                summary = w->AllStepTxtResult->toPlainText();
                gridRows = w->StepLastSG->rowCount();
                for (int r = 0; r + 1 < gridRows; ++r)
                    gridNumbers << w->StepLastSG->item(r, 0)->text();
                w->BtnGO->click();
                return true;
            })
            .job();
        m_main->XPBarRasPanelItems3Click();
        VERIFY_SCRIPT(s);

        QVERIFY(!dbSourceEnabled);
        QCOMPARE(s.boxTexts, QStringList({mailing_text::emptyText, mailing_text::emptyName, mailing_text::badTimeWindow}));
        QCOMPARE(lengthLabel, QStringLiteral("длина сообщения: 20"));
        QVERIFY2(partsLabel.startsWith(QStringLiteral("частей СМС: 1,")), qPrintable(partsLabel));
        // Latin is ticked on show: the preview is transliterated; the line break became a blank.
        QCOMPARE(preview, mailing_text::previewHead + QStringLiteral("Privet, Ivan! ZHdjom"));
        QCOMPARE(summary, QStringLiteral("Предварительное количество смс: 4\n"
                                         "Рассылка начнется  31.12.2026 10:05\n"
                                         "Рассылка будет производится между 08:30 и 21:00\n"
                                         "Получатели рассылки увидят текст latinskimi bukvami. Но при этом Вы сможете "
                                         "отправить больше текста в одной смс.\n"
                                         "Также Вы отметили запрос отчетов о доставке по отправленным смс."));
        QCOMPARE(gridRows, 5);
        QCOMPARE(gridNumbers, QStringList({QStringLiteral("+79130000001"), QString(), QStringLiteral("7913 0000009"),
                                           QStringLiteral("79130000002")}));
        QCOMPARE(s.jobTexts, QStringList{mailing_text::storeDone});

        // Stored as a draft: the blank and the broken number skipped, macros left as typed.
        const auto msgs = rows(QStringLiteral("select NOMABON, TXTMSG, TXTMSGTYPE, STATUS, REPORTFLG from smsoutuser order by NOMABON"));
        QCOMPARE(msgs.size(), 2);
        QCOMPARE(msgs.at(0).at(0).toString(), QStringLiteral("79130000001"));
        QCOMPARE(msgs.at(0).at(1).toString(), QStringLiteral("Привет, [%NF%]! Ждём"));
        QCOMPARE(msgs.at(0).at(2).toString(), QStringLiteral("L"));
        QCOMPARE(msgs.at(1).at(3).toInt(), 0);
        QCOMPARE(msgs.at(1).at(4).toInt(), 1);
        // The mailing list tab shows the new mailing.
        QCOMPARE(m_main->PCMain->currentWidget(), m_main->TSRasList);
        QCOMPARE(m_main->IBDSetRasList->rowsRead(), 1);
        QCOMPARE(m_main->IBDSetRasList->value(0, QStringLiteral("NAME")).toString(), QStringLiteral("Typed"));
    }

    void numbersAndTextsFileSkipsTheTextPage()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.txt"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QStringEncoder enc("windows-1251");
            f.write(enc(QStringLiteral("79130000001;Первый; с точкой с запятой\r\nплохая строка\r\n79130000002;Второй\r\n")));
        }
        QStringList target;
        QWidget *afterNext = nullptr;
        QWidget *afterBack = nullptr;
        Script s;
        s.on<Wizard>([&](Wizard *w) {
             w->chooseFile = [&](const QString &, const QString &) { return path; };
             w->RBflgTxtNom2file->setChecked(true);
             w->BtnStep1Next->click();
             afterNext = page(w);
             target = w->TargetList;
             w->BtnStep3Prev->click();
             afterBack = page(w);
             w->BtnStepCancel->click();
             return true;
         });
        m_main->XPBarRasPanelItems3Click();
        VERIFY_SCRIPT(s);
        Wizard *w = m_main->listCreate();
        QCOMPARE(afterNext, w->TSstep3);
        QCOMPARE(afterBack, w->TSstep1);
        QCOMPARE(target, QStringList({QStringLiteral("79130000001;Первый; с точкой с запятой"),
                                      QStringLiteral("79130000002;Второй")}));
        // Cancelled: nothing kept, nothing stored.
        QVERIFY(!w->flgConfirmed);
        QVERIFY(w->TargetList.isEmpty());
        QCOMPARE(scalar(QStringLiteral("select count(*) from RASSYLKIUSER")).toInt(), 0);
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
        const qint64 out = client({QStringLiteral("Отказ"), QStringLiteral("Нет"), {}, {}, {}, QStringLiteral("79130000003"), {}, true});
        member(g, b);
        member(g, a);
        member(g, out);
        m_main->IBDSetGrClients->reopen();
        m_main->clientsTab->selectGroup(g);

        QWidget *firstPage = nullptr;
        QStringList target;
        Script s;
        s.on<Wizard>([&](Wizard *w) {
             firstPage = page(w);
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
             w->BtnGO->click();
             return true;
         })
            .job();
        m_main->clientsTab->GroupCrListSMS->trigger();
        VERIFY_SCRIPT(s);
        QCOMPARE(firstPage, m_main->listCreate()->TSstep2);
        QCOMPARE(target, QStringList({QStringLiteral("79130000001;Ув. Иван Ильич, ждём!"),
                                      QStringLiteral("79130000002; Мария , ждём!")}));
        const auto msgs = rows(QStringLiteral("select NOMABON, TXTMSG, TXTMSGTYPE from smsoutuser order by NOMABON"));
        QCOMPARE(msgs.size(), 2);
        QCOMPARE(msgs.at(0).at(1).toString(), QStringLiteral("Ув. Иван Ильич, ждём!"));
        QCOMPARE(msgs.at(1).at(1).toString(), QStringLiteral("Мария , ждём!"));
        QCOMPARE(msgs.at(1).at(2).toString(), QStringLiteral("R"));
        QCOMPARE(m_main->PCMain->currentWidget(), m_main->TSRasList);
    }

    void groupWithEveryoneOptedOut()
    {
        const qint64 root = group(QStringLiteral("Все"));
        const qint64 g = group(QStringLiteral("Пусто"), root);
        member(g, client({QStringLiteral("Отказ"), {}, {}, {}, {}, QStringLiteral("7913"), {}, true}));
        m_main->IBDSetGrClients->reopen();
        m_main->clientsTab->selectGroup(g);
        Script s;
        s.box();
        m_main->clientsTab->GroupCrListSMS->trigger();
        VERIFY_SCRIPT(s);
        QCOMPARE(s.boxTexts, QStringList{mailing_text::groupEmpty});
    }

    void editDialogFollowsTheStatus()
    {
        const qint64 id = newMailing({QStringLiteral("7901;a"), QStringLiteral("7902;b")});
        setMessageStatus(id, QStringLiteral("7902"), 9);
        struct Seen {
            QString status, caption, report;
            bool saveEnabled = false, stopStartEnabled = false, nameEnabled = false;
        };
        Seen draft, active, afterReport;
        auto look = [](TFrmRasEdit *d) {
            return Seen{d->txtStatus->text(), d->RasStopStart->text(), d->RasJobReport->toPlainText(), d->BtnSave->isEnabled(),
                        d->RasStopStart->isEnabled(), d->RasName->isEnabled()};
        };
        QString name, timeOn;
        Script s;
        s.on<TFrmRasEdit>([&](TFrmRasEdit *d) {
             draft = look(d);
             name = d->RasName->text();
             timeOn = d->RasTIMEON->text();
             d->RasStopStart->click();
             return true;
         })
            .job()
            .on<TFrmRasEdit>([&](TFrmRasEdit *d) {
                active = look(d);
                d->BtnJobReport->click();
                return true;
            })
            .job()
            .on<TFrmRasEdit>([&](TFrmRasEdit *d) {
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
        QCOMPARE(active.status, QStringLiteral("АКТИВНА"));
        QCOMPARE(active.caption, QStringLiteral("Остановить рассылку"));
        QVERIFY(!active.saveEnabled && active.stopStartEnabled && active.nameEnabled);
        QCOMPARE(s.jobTexts, QStringList({mailing_text::activated, mailing_text::reportDone}));
        QCOMPARE(afterReport.report, QStringLiteral("В отправленных:  ничего.\r\n\r\nВ исходящих:  в очереди на отправку 2, ")
                                         .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        QCOMPARE(messageStatuses(id), (QMap<QString, int>{{"7901", 1}, {"7902", 1}}));
        // The list shows the new status after the dialog.
        QCOMPARE(m_main->IBDSetRasList->value(mailingRow(id), QStringLiteral("STATUS")).toInt(), 1);
    }

    void finishedMailingOffersOnlyTheReport()
    {
        const qint64 id = newMailing({QStringLiteral("7901;a")});
        exec(QStringLiteral("update RASSYLKIUSER set STATUS=2 where ID=?"), {id});
        QList<bool> enabled;
        QString status;
        Script s;
        s.on<TFrmRasEdit>([&](TFrmRasEdit *d) {
            status = d->txtStatus->text();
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

    void newTextAndDeletion()
    {
        const qint64 id = newMailing({QStringLiteral("7901;старый"), QStringLiteral("7902;старый")});
        sent(id, 1, QStringLiteral("00"));
        QString counter;
        bool closedAfterRefusal = true;
        {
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
                t->RasMsg->setPlainText(QStringLiteral("Новый д'текст"));
                counter = t->cr1smsCurLength->text() + QLatin1Char('|') + t->cr1smsParts->text();
                t->BtnStep2Next->click();
                return true;
            })
            .job()
            .on<TFrmRasEdit>([&](TFrmRasEdit *d) {
                d->RasDel->click(); // refused: a message was sent
                return true;
            })
            .job()
            .on<TFrmRasEdit>([&](TFrmRasEdit *d) {
                closedAfterRefusal = !d->isVisible();
                d->RasDelOut->click();
                return true;
            })
            .job()
            .on<TFrmRasEdit>([&](TFrmRasEdit *d) {
                d->BtnClose->click();
                return true;
            });
        openMailing(id);
        VERIFY_SCRIPT(s);
        QCOMPARE(s.boxTexts, QStringList{mailing_text::emptyText});
        QVERIFY2(counter.startsWith(QStringLiteral("длина сообщения: 13|частей СМС: 1,")), qPrintable(counter));
        QVERIFY(!closedAfterRefusal);
        QCOMPARE(s.jobTexts, QStringList({mailing_text::updateDone, mailing_text::deleteHasSent, mailing_text::unsentDeleted}));
        QVERIFY(messageStatuses(id).isEmpty());
        }

        // A mailing with nothing sent is deleted, and the dialog closes by itself.
        const qint64 fresh = newMailing({QStringLiteral("7903;x")});
        Script d;
        d.on<TFrmRasEdit>([](TFrmRasEdit *e) {
             e->RasDel->click();
             return true;
         }).job();
        openMailing(fresh);
        VERIFY_SCRIPT(d);
        QCOMPARE(d.jobTexts, QStringList{mailing_text::deleted});
        QCOMPARE(mailingRow(fresh), -1);
        QCOMPARE(scalar(QStringLiteral("select count(*) from smsoutuser where IDRASSYLKI=?"), {fresh}).toInt(), 0);
    }

    void mailingListColumnsAndHints()
    {
        const auto &cols = m_main->IBDSetRasList->shownColumns();
        QStringList fields;
        for (const ListColumn &c : cols)
            fields << c.field;
        QCOMPARE(fields, QStringList({"ID", "NAME", "FLGUSETIME", "TIMEON", "TIMEOFF", "DTCREATE", "DTPLAN", "STATUS"}));
        QVERIFY(MailingsTab::DBGridRasListShowTitleHint(QStringLiteral("ID")).isEmpty());
        QCOMPARE(MailingsTab::DBGridRasListShowTitleHint(QStringLiteral("status")),
                 QStringLiteral("статус: 0-черновик, 1-активна, 2-закончена"));
        // Double click on an empty list opens nothing (a dialog would be reported by the script).
        Script s;
        m_main->mailingsTab->DBGridRasListDblClick();
        QTest::qWait(60);
        VERIFY_SCRIPT(s);
    }
};

QTEST_MAIN(TestMailingScreens)
#include "tst_mailingscreens.moc"
