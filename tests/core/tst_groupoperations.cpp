// "Групповые операции" from the main window: the client selection with a group operation in the
// batch window, and the outgoing selection with its file and deletion, driven as a user would.
#include "contacts/clientstab.h"
#include "contacts/mod_selclients.h"
#include "core/checklistcombo.h"
#include "core/checkrowsmodel.h"
#include "support/mainwin.h"
#include "core/mod_proclist.h"
#include "core/resultgrid.h"
#include "core/sharedlists.h"
#include "core/win1251.h"
#include "mailings/mod_createlist.h"
#include "messages/messagetabs.h"
#include "messages/mod_selsmsout.h"
#include <QAbstractButton>
#include "support/modal.h"
#include "support/testenv.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

using namespace tlvx;

namespace {

main_settings_rec_type user1() { return testenv::settingsFor(QStringLiteral("TUSER1")); }

// Runs one statement as TUSER1 in a write transaction of its own and returns column 0 of its
// result as a 64-bit integer. The inserts below end with "returning ID", so the caller gets the
// new row's key.
qint64 insert(const QString &sql, const QVariantList &params)
{
    return RunOwnTransaction(user1(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
        fb::Statement st(tr, sql);
        st.execute(params);
        return st.value(0).toLongLong();
    });
}

// Reads every row of a query as TUSER1 in a read transaction of its own. Each row comes back as
// its column values in select order.
QVector<QVariantList> rows(const QString &sql)
{
    return RunOwnTransaction(user1(), fb::TxAccess::Read, [&](fb::Transaction &tr) { return fb::Statement(tr, sql).fetchAll(); });
}

// Closes the batch window with its button once its job is over; keeps the final title.
void closeBatchWindowWhenDone(QString *title)
{
    // The handler fires for the next modal window, which must be the batch window. The job runs
    // while that window is modal, so the close button is polled every 10 ms instead of being
    // clicked at once.
    testenv::onNextModal([title](QWidget *w) {
        auto *proc = qobject_cast<TFrmProcList *>(w);
        QVERIFY(proc);
        // Parented to the batch window, so the timer goes away with it.
        auto *poll = new QTimer(proc);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, proc, [proc, poll, title] {
            // The close button stays disabled while the job is still running, and each tick before
            // then does nothing.
            if (!proc->BtnClose->isEnabled())
                return;
            // Stopped first, so no further tick reaches a window that is being closed.
            poll->stop();
            *title = proc->title();
            proc->BtnClose->click();
        });
        poll->start();
    });
}

} // namespace

// Each test starts from wiped user data and a fresh main window connected as TUSER1. Modal dialogs
// are driven by handlers armed before the click that opens them, because that click returns only
// once the dialog has closed.
class TestGroupOperations : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Rebuilt in every init and destroyed in cleanup, so no window outlives its test.
    std::unique_ptr<MainWindow> m_win;

private slots:
    void init()
    {
        testenv::wipeUserData();
        // One temporary folder serves all tests, and the settings file in it is rewritten on each
        // init. It is written in network mode (DBFBlocal=0) with TUSER1's server, database file,
        // user, password and role, as CRLF-separated lines, and the window is then opened on that
        // folder.
        QFile ini(m_dir.filePath(QStringLiteral("tlvxclient.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        const main_settings_rec_type s = user1();
        ini.write(QStringLiteral("[DataSource]\r\nDBFBlocal=0\r\nDBFBserver=%1\r\nDBFBfile=%2\r\nDBFBusername=%3\r\n"
                                 "DBFBpwd=%4\r\nDBFBrole=%5\r\n")
                      .arg(s.DBFBserver, s.DBFBfile, s.DBFBusername, s.DBFBpwd, s.DBFBrole)
                      .toUtf8());
        ini.close();
        m_win = testenv::openMainWindow(m_dir.path() + QLatin1Char('/'));
        m_win->show();
        // Without an open connection, every later step would fail inside the dialogs rather than
        // here.
        QVERIFY(m_win->IBDBFBsms.isOpen());
    }
    // The window is dropped before the next init wipes the data it was showing.
    void cleanup() { m_win.reset(); }

    void clientsAreFoundTickedAndPutIntoAGroup()
    {
        // A two-level group tree: the root has IDROD 0 and the second group points at it, so the
        // dialog's group list has exactly two entries.
        const qint64 root = insert(QStringLiteral("insert into GRCLIENTS2USER (NAME, IDROD) values ('Все', 0) returning ID"), {});
        const qint64 friends =
            insert(QStringLiteral("insert into GRCLIENTS2USER (NAME, IDROD) values ('Друзья', ?) returning ID"), {root});
        // Three clients. Two of them start with the same stem and match the pattern typed below;
        // the third does not.
        const QString add = QStringLiteral("insert into CLIENTS2USER (NL, FLGNOTMASS, SEL) values (?, 0, 0) returning ID");
        const qint64 ivanov = insert(add, {QStringLiteral("Иванов")});
        insert(add, {QStringLiteral("Иванова")});
        insert(add, {QStringLiteral("Петров")});
        // The group list keeps what it read when it opened, so it is read again to include the
        // groups just inserted.
        m_win->IBDSetGrClients->reopen();

        QString batchTitle;
        bool dialogSeen = false;
        // Runs while the selection dialog is modal, inside the panel click at the end of this
        // block. Every check on the dialog must be made here, before it closes.
        testenv::onNextModal([&](QWidget *w) {
            auto *dlg = qobject_cast<TFrmSelClients *>(w);
            QVERIFY(dlg);
            dialogSeen = true;
            // The shared lists exist only while the dialog is open; once it closes, the opener
            // frees them, as checked further down.
            QVERIFY(SelectionList() && TargetList());
            auto *actions = qobject_cast<QStandardItemModel *>(dlg->WhatDo1->model());
            QVERIFY(actions->item(0)->isEnabled()); // hands the chosen clients to the mailing wizard
            // Nothing has been selected yet, so no action can run. The name edit stays off until
            // its criterion is ticked.
            QVERIFY(!dlg->BtnWhatDo->isEnabled());
            QVERIFY(!dlg->ClientNL->isEnabled());
            // Each group is listed as its ID in square brackets followed by its name.
            QCOMPARE(dlg->ClientGroupRelSet->items(),
                     (QStringList{QStringLiteral("[%1] Все").arg(root), QStringLiteral("[%1] Друзья").arg(friends)}));

            dlg->flgWhereNL->setChecked(true);
            QVERIFY(dlg->ClientNL->isEnabled());
            // With the trailing % the pattern matches both names that begin with the stem and
            // leaves the third client out. Found rows arrive ticked.
            dlg->ClientNL->setText(QStringLiteral("Иванов%"));
            dlg->BtnSelect->click();
            CheckRowsModel *m = dlg->rowsModel();
            QCOMPARE(m->rowCount(), 2);
            QCOMPARE(m->tickedCount(), 2);
            QCOMPARE(m->cellText(1, QStringLiteral("FIO")), QStringLiteral("Иванова"));
            QVERIFY(dlg->BtnWhatDo->isEnabled());
            // Unticking the second row leaves a single client in the job, which is why exactly one
            // link is expected afterwards.
            m->setData(m->index(1, 0), Qt::Unchecked, Qt::CheckStateRole);

            // Choosing "add to groups" shows the group checklist and hides the event-plan list.
            dlg->WhatDo1->setCurrentIndex(TFrmSelClients::AddToGroups);
            QVERIFY(dlg->ClientGroupRelSet->isVisibleTo(dlg));
            QVERIFY(!dlg->ClientEventPlanSet->isVisibleTo(dlg));
            // Index 1 is the second group, the child created above.
            dlg->ClientGroupRelSet->setChecked(1, true);
            // Armed before the click, because the batch window opens modally inside it.
            closeBatchWindowWhenDone(&batchTitle);
            dlg->BtnWhatDo->click();
            // After a job the shared lists are emptied but still exist.
            QVERIFY(SelectionList()->isEmpty() && TargetList()->isEmpty());
            QVERIFY(dlg->isVisible()); // the dialog stays open after a job
            dlg->BtnClose->click();
        });
        // Item 4 of the clients panel opens the selection dialog, and the handler above runs
        // inside this call.
        m_win->XPBarClientsPanel->item(4)->click();
        QVERIFY(dialogSeen);
        QVERIFY(!SelectionList() && !TargetList()); // the opener freed its lists
        QCOMPARE(batchTitle, QStringLiteral("Все клиенты внесены в новые группы!"));
        // A single link: RELTYPE 0 joins the child group (OB1) to the one ticked client (OB2).
        const auto links = rows(QStringLiteral("select RELTYPE, OB1, OB2 from LINKS2USER"));
        QCOMPARE(links.size(), 1);
        QCOMPARE(links.first(), (QVariantList{0, friends, ivanov}));

        // Opened again: the criteria ticks are reset, the typed text stays, the grid is empty.
        bool again = false;
        // The second opening goes through the clients tab's action instead of the panel item.
        testenv::onNextModal([&](QWidget *w) {
            auto *dlg = qobject_cast<TFrmSelClients *>(w);
            QVERIFY(dlg);
            again = true;
            QVERIFY(!dlg->flgWhereNL->isChecked());
            QCOMPARE(dlg->ClientNL->text(), QStringLiteral("Иванов%"));
            QCOMPARE(dlg->rowsModel()->rowCount(), 0);
            QVERIFY(dlg->ClientGroupRelSet->isVisibleTo(dlg)); // the last action comes back with its list
            QVERIFY(!dlg->ClientGroupRelSet->isChecked(1));
            // Rejecting closes the dialog so that the trigger call can return.
            dlg->reject();
        });
        m_win->clientsTab->GroupOperations->trigger();
        QVERIFY(again);
    }

    // "Создать СМС-рассылку": the ticked clients, and only they, open the wizard on its text page.
    void chosenClientsOpenTheMailingWizard()
    {
        // Two clients with mobile numbers, both matched by the same pattern.
        const QString add = QStringLiteral("insert into CLIENTS2USER (NL, MPHONE, FLGNOTMASS, SEL) values (?, ?, 0, 0) returning ID");
        const qint64 first = insert(add, {QStringLiteral("Сидоров"), QStringLiteral("79130000011")});
        const qint64 second = insert(add, {QStringLiteral("Сидорова"), QStringLiteral("79130000012")});
        m_win->IBDSetGrClients->reopen();

        QStringList handed;
        int mode = 0;
        bool wizardSeen = false;
        testenv::onNextModal([&](QWidget *w) {
            auto *dlg = qobject_cast<TFrmSelClients *>(w);
            QVERIFY(dlg);
            dlg->flgWhereNL->setChecked(true);
            dlg->ClientNL->setText(QStringLiteral("Сидоров%"));
            dlg->BtnSelect->click();
            CheckRowsModel *m = dlg->rowsModel();
            QCOMPARE(m->rowCount(), 2);
            // Unticking row 0 leaves only the second client to be handed on.
            m->setData(m->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
            dlg->WhatDo1->setCurrentIndex(TFrmSelClients::MakeMailing);
            // The wizard opens from inside BtnWhatDo's click, so its handler is armed from within
            // this one, with dlg given as the second argument.
            testenv::onNextModal([&](QWidget *next) {
                auto *wizard = qobject_cast<TFrmListCreate *>(next);
                wizardSeen = wizard != nullptr;
                if (wizard) {
                    handed = wizard->SelectionList;
                    mode = wizard->WizardMode;
                }
                // Closing the wizard lets BtnWhatDo's click return.
                next->close();
            }, dlg);
            dlg->BtnWhatDo->click();
        });
        m_win->XPBarClientsPanel->item(4)->click();
        QVERIFY(wizardSeen);
        // The wizard receives mode 2 and only the still-ticked client's ID, as text; the unticked
        // client is not passed.
        QCOMPARE(mode, 2);
        QCOMPARE(handed, QStringList{QString::number(second)});
        Q_UNUSED(first);
        // Once the dialog is gone, the shared lists are freed again.
        QVERIFY(!SelectionList() && !TargetList());
    }

    void outgoingMessagesAreSavedThenDeleted()
    {
        // Three queued messages: two under mailing 5 and one under mailing 6, all with format 'M',
        // type 'R' and status 1.
        const QString add = QStringLiteral("insert into SMSOUTUSER (NOMABON,TXTMSG,NOMABONFRMT,TXTMSGTYPE,IDRASSYLKI,STATUS,PRIOR) "
                                           "values (?,?,'M','R',?,1,0) returning ID");
        const qint64 m1 = insert(add, {QStringLiteral("79130000001"), QStringLiteral("Привет"), 5});
        // This text contains semicolons, the same character that separates fields in the saved
        // file, and it is written out unchanged.
        const qint64 m2 = insert(add, {QStringLiteral("79130000002"), QStringLiteral("a;b;c"), 5});
        const qint64 m3 = insert(add, {QStringLiteral("79130000003"), QStringLiteral("другая"), 6});
        QString written;

        QString refusal;
        QString proposed;
        QString batchTitle;
        bool dialogSeen = false;
        testenv::onNextModal([&](QWidget *w) {
            auto *dlg = qobject_cast<TFrmSelSMSout *>(w);
            QVERIFY(dlg);
            dialogSeen = true;
            QVERIFY(!dlg->BtnWhatDo->isEnabled());
            QCOMPARE(dlg->WhatDo1->currentIndex(), -1);
            dlg->flgSelIDRASSYLKI->setChecked(true);
            // A mailing number that is not an integer is refused with a message box before any
            // search, so the grid stays empty. The box text lands in refusal.
            dlg->SelIDRASSYLKI->setText(QStringLiteral("5 or 1=1"));
            testenv::answerNextMessageBox(&refusal);
            dlg->BtnSelect->click();
            QCOMPARE(dlg->rowsModel()->rowCount(), 0);

            dlg->SelIDRASSYLKI->setText(QStringLiteral("5"));
            dlg->BtnSelect->click();
            // Mailing 5 matches two of the three messages.
            QCOMPARE(dlg->rowsModel()->rowCount(), 2);
            // The status cell shows the code in parentheses before its label.
            QCOMPARE(dlg->rowsModel()->cellText(0, QStringLiteral("STATUS")), QStringLiteral("(1) к отправке"));

            // Saving to a file does not show the status setter.
            dlg->WhatDo1->setCurrentIndex(TFrmSelSMSout::SavePlexsend);
            QVERIFY(!dlg->SetSTATUS->isVisibleTo(dlg));
            // The save dialog's handler records the file name on offer, points the dialog at the
            // temporary folder so that name is kept there, and accepts it.
            testenv::onNextModal([&](QWidget *fw) {
                auto *fd = qobject_cast<QFileDialog *>(fw);
                QVERIFY(fd);
                proposed = QFileInfo(fd->selectedFiles().value(0)).fileName();
                fd->setDirectory(m_dir.path());
                static_cast<QDialog *>(fd)->done(QDialog::Accepted);
            });
            dlg->BtnWhatDo->click();
            // SaveDlg1 keeps the accepted path, which is the file checked after the dialog has
            // gone.
            written = dlg->SaveDlg1->selectedFiles().value(0);
            // After a save the action button stays off until a new selection is made, hence the
            // second select below.
            QVERIFY(!dlg->BtnWhatDo->isEnabled());

            dlg->BtnSelect->click();
            dlg->WhatDo1->setCurrentIndex(TFrmSelSMSout::Delete);
            // Deletion asks for confirmation first. The batch window appears only after Yes, so
            // its closer is armed inside the box's handler.
            testenv::onNextModal([&](QWidget *qw) {
                auto *box = qobject_cast<QMessageBox *>(qw);
                QVERIFY(box);
                QCOMPARE(box->text(), QStringLiteral("Вы уверены, что хотите удалить выбранные сообщения?"));
                closeBatchWindowWhenDone(&batchTitle);
                box->button(QMessageBox::Yes)->click();
            });
            dlg->BtnWhatDo->click();
            dlg->BtnClose->click();
        });
        // The outgoing tab's action opens the dialog, and every step above runs inside this call.
        m_win->outgoingTab->GroupSMSout->trigger();
        QVERIFY(dialogSeen);
        QVERIFY(refusal.startsWith(QStringLiteral("Номер рассылки должен быть целым числом")));
        // The offered name is ProposedFileName for today plus ".txt", and the file is written
        // under that name in the temporary folder.
        QCOMPARE(proposed, TFrmSelSMSout::ProposedFileName(QDate::currentDate()) + QStringLiteral(".txt"));
        QCOMPARE(written, m_dir.filePath(proposed));
        QFile f(written);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file is in Windows-1251, with one CRLF-ended line per message in the form
        // number;format;type;text. The two mailing 5 messages appear in insertion order.
        QCOMPARE(f.readAll(), toWin1251(QStringLiteral("79130000001;M;R;Привет\r\n79130000002;M;R;a;b;c\r\n")));
        QCOMPARE(batchTitle, QStringLiteral("Сообщения удалены!"));
        // Only the mailing 6 message remains after the deletion.
        const auto left = rows(QStringLiteral("select ID from SMSOUTUSER"));
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().first().toLongLong(), m3);
        Q_UNUSED(m1);
        Q_UNUSED(m2);
    }
};

QTEST_MAIN(TestGroupOperations)
#include "tst_groupoperations.moc"
