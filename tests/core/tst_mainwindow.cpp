// The main window frame on the offscreen platform against the test server.
#include "contacts/clientstab.h"
#include "core/applog.h"
#include "core/connection.h"
#include "support/mainwin.h"
#include "core/mod_proclist.h"
#include "core/windowstate.h"
#include "messages/messagetabs.h"
#include "support/modal.h"
#include "support/testenv.h"

#include <QFile>
#include <QHeaderView>
#include <QRadioButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

using namespace tlvx;

// Each test gets a fresh temporary folder for settings, log and window state, plus a default
// MainSettings and wiped user data. Windows are built either directly as MainWindow, which leaves
// FormCreate to the test, or through openMainWindow.
class TestMainWindow : public QObject {
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;
    // Ends with a slash, because file names are appended to it directly.
    QString folder() const { return m_dir->path() + QLatin1Char('/'); }

    // Writes s as the client settings file in the test folder, which is the file a window built on
    // folder() reads.
    void writeSettings(const main_settings_rec_type &s)
    {
        QVERIFY(WriteSettingsFile(folder(), QLatin1String(SettingsFileName), s, SettingsKindClient));
    }

    // Returns, in tab order, the text of every tab that is both visible and enabled. The tests
    // compare it with the tabs a step should leave on screen.
    static QStringList visibleTabs(TFrmSMSClient1 &w)
    {
        QStringList names;
        for (int i = 0; i < w.PCMain->count(); ++i)
            if (w.PCMain->isTabVisible(i) && w.PCMain->isTabEnabled(i))
                names << w.PCMain->tabText(i);
        return names;
    }

    // All numbers go in one write transaction as TUSER1, with the prepared statement executed once
    // per number. Each row is queued (STATUS 1) under mailing 0 and planned for the current time.
    static void insertOutgoing(const QStringList &numbers)
    {
        RunOwnTransaction(testenv::settingsFor(QStringLiteral("TUSER1")), fb::TxAccess::Write, [&](fb::Transaction &tr) {
            fb::Statement ins(tr, QStringLiteral("insert into SMSOUTUSER (NOMABON, TXTMSG, NOMABONFRMT, TXTMSGTYPE, IDRASSYLKI, "
                                                 "REPORTFLG, STATUS, DTPLAN, PRIOR, REPEATINTVL) "
                                                 "values (?, 'текст', 'M', 'R', 0, 0, 1, current_timestamp, 1, 0)"));
            for (const QString &n : numbers)
                ins.execute({n});
        });
    }

    // Covers only the rows the model has read so far (rowsRead), not rows still waiting on the
    // server.
    static QStringList column(ListModel *m, const QString &field)
    {
        QStringList values;
        for (int r = 0; r < m->rowsRead(); ++r)
            values << m->value(r, field).toString();
        return values;
    }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        // MainSettings is global, so it is reset to stop one test's settings from carrying into
        // the next.
        MainSettings = main_settings_rec_type{};
        testenv::wipeUserData();
    }
    // Deleting the folder removes the settings, log and window-state files written in it.
    void cleanup() { delete m_dir; }

    // The very first start is no failure: no box, the settings tab says what to fill in; "тест"
    // tests the fields as they are on screen, "Сохранить" says what it did, and the lists connect
    // at the next start. The window class (application name) stays as it was.
    void firstStartOpensTheSettingsTabToFillIn()
    {
        // Set beforehand, so the check after FormCreate shows the name was left unchanged.
        QCoreApplication::setApplicationName(QStringLiteral("tlvxclient"));
        // The log is written into the test folder and read back near the end of the test.
        StartLog(m_dir->filePath(QStringLiteral("client.log")));
        MainWindow w(folder());
        QString shown;
        // Armed now, but nothing appears at start, so shown stays empty through FormCreate and
        // catches the first "тест" box instead.
        testenv::answerNextMessageBox(&shown); // none at start: it answers the first "тест" below
        w.FormCreate();
        QCOMPARE(shown, QString());
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("tlvxclient"));
        // With no user set, only the settings tab is shown and current. The panels that need the
        // database are off, while service and exit stay on.
        QCOMPARE(visibleTabs(w), QStringList{QStringLiteral("Базы данных")});
        QCOMPARE(w.PCMain->currentWidget(), w.TSsetDB);
        QVERIFY(!w.XPBarSMSpanel->isEnabled());
        QVERIFY(!w.XPBarRasPanel->isEnabled());
        QVERIFY(!w.XPBarClientsPanel->isEnabled());
        QVERIFY(w.XPBarServicePanel->isEnabled());
        QVERIFY(w.XPBarExit->isEnabled());
        // No list opens without a connection.
        for (ListModel *m : w.lists())
            QVERIFY(!m->isOpen());
        QVERIFY(!w.LblSetupHint->isHidden());
        QVERIFY2(w.LblSetupHint->text().contains(connect_text::noUser), qPrintable(w.LblSetupHint->text()));
        // The settings tab shows what was read: the defaults.
        QCOMPARE(w.MainSetDBFBserver->text(), QStringLiteral("localhost"));
        QVERIFY(w.MainSetDBFBnet->isChecked());
        QCOMPARE(w.MainSetDBFBrole->currentText(), QStringLiteral("Пользователь"));

        // The user typed shows: "тест" asks for what is really missing.
        w.MainSetDBFBusername->setText(QStringLiteral("TUSER1"));
        // With a user but no password, the check stops before asking the server and reports the
        // missing password.
        w.BtnDBFBtestCon->click();
        QCOMPARE(shown, connect_text::noPassword);

        // The fields are filled from TUSER1's settings but not saved: the test connects, says the
        // fields are unsaved, and the settings file does not exist yet.
        const auto s = testenv::settingsFor(QStringLiteral("TUSER1"));
        w.MainSetDBFBserver->setText(s.DBFBserver);
        w.MainSetDBFBfile->setText(s.DBFBfile);
        w.MainSetDBFBpwd->setText(s.DBFBpwd);
        testenv::answerNextMessageBox(&shown);
        w.BtnDBFBtestCon->click();
        QVERIFY2(shown.startsWith(QStringLiteral("Соединение с БД работает!")) && shown.contains(QStringLiteral("не сохранены")),
                 qPrintable(shown));
        QVERIFY(!QFileInfo::exists(w.settingsFile()));

        // Saving writes the file, says the change applies after a restart, and hides the
        // first-start hint.
        w.BtnSaveSet->click();
        QVERIFY2(w.LblSaveState->text().contains(QStringLiteral("Настройки сохранены"))
                     && w.LblSaveState->text().contains(QStringLiteral("после перезапуска")),
                 qPrintable(w.LblSaveState->text()));
        QVERIFY(w.LblSetupHint->isHidden());
        testenv::answerNextMessageBox(&shown);
        w.BtnDBFBtestCon->click();
        QCOMPARE(shown, QStringLiteral("Соединение с БД работает!"));
        // Typing again takes "сохранены" back.
        QTest::keyClicks(w.MainSetDBFBusername, QStringLiteral("2"));
        QCOMPARE(w.LblSaveState->text(), QString());

        // Refusals made before the server is asked are in the log with their reason.
        QFile log(m_dir->filePath(QStringLiteral("client.log")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(log.readAll());
        StopLog();
        QVERIFY2(logged.contains(QStringLiteral("сервер не спрошен: ") + connect_text::noUser), qPrintable(logged));
        QVERIFY2(logged.contains(QStringLiteral("сервер не спрошен: ") + connect_text::noPassword), qPrintable(logged));
        // No call is reported as done before the first one that really connected.
        const qsizetype firstConnect = logged.indexOf(QStringLiteral("подключение установлено"));
        QVERIFY(firstConnect > 0);
        QVERIFY2(!logged.left(firstConnect).contains(QStringLiteral("готово")), qPrintable(logged));

        // Reset so the new window takes everything from the saved file rather than from the
        // global.
        MainSettings = main_settings_rec_type{};
        auto win = testenv::openMainWindow(folder());
        QVERIFY(win->IBDBFBsms.isOpen());
        QCOMPARE(visibleTabs(*win), (QStringList{"Исходящие", "Отправленные", "Полученные"}));
    }

    void wrongPasswordThenFixedSettingsConnectAfterRestart()
    {
        // The wrong password is written to the file, and the good one is kept for typing in later.
        auto s = testenv::settingsFor(QStringLiteral("TUSER1"));
        const QString goodPassword = s.DBFBpwd;
        s.DBFBpwd = QStringLiteral("wrong");
        writeSettings(s);
        {
            auto win = testenv::openMainWindow(folder());
            MainWindow &w = *win;
            QCOMPARE(visibleTabs(w), QStringList{QStringLiteral("Базы данных")});
            // A wrong password is a failure, not a first start.
            QVERIFY(w.LblSetupHint->isHidden());

            // "тест" takes the fields on screen and says they are not saved yet.
            QString shown;
            testenv::answerNextMessageBox(&shown);
            // The wrong password from the file fails on "тест". With the good one typed in, the
            // test connects but reports the fields as unsaved.
            w.BtnDBFBtestCon->click();
            QCOMPARE(shown, QStringLiteral("Соединение с БД не было установлено!"));
            w.MainSetDBFBpwd->setText(goodPassword);
            testenv::answerNextMessageBox(&shown);
            w.BtnDBFBtestCon->click();
            QVERIFY2(shown.contains(QStringLiteral("не сохранены")), qPrintable(shown));
            // "тест" does not copy the fields into MainSettings.
            QCOMPARE(MainSettings.DBFBpwd, QStringLiteral("wrong"));

            // Saving writes the file without reconnecting. The block then ends, so this window is
            // gone before the restart below.
            w.BtnSaveSet->click();
            QVERIFY(!w.LblSaveState->text().isEmpty());
            // The main connection is not opened by saving.
            QVERIFY(!w.IBDBFBsms.isOpen());
        }
        MainSettings = main_settings_rec_type{};
        // After a restart with the corrected file, the message tabs appear and the outgoing tab is
        // current.
        auto win = testenv::openMainWindow(folder());
        MainWindow &w = *win;
        QVERIFY(w.IBDBFBsms.isOpen());
        QCOMPARE(visibleTabs(w), (QStringList{"Исходящие", "Отправленные", "Полученные"}));
        QCOMPARE(w.PCMain->currentWidget(), w.TSsmsOut);
    }

    void saveKeepsStoredValuesForEmptyEdits()
    {
        // The stored role TLVXOPER is shown as "Оператор", and because the settings are in network
        // mode the server edit is on.
        auto s = testenv::settingsFor(QStringLiteral("TUSER1"));
        s.DBFBrole = QStringLiteral("TLVXOPER");
        writeSettings(s);
        auto win = testenv::openMainWindow(folder());
        MainWindow &w = *win;
        w.XPBarServicePanelItems0Click();
        QCOMPARE(w.MainSetDBFBrole->currentText(), QStringLiteral("Оператор"));
        QVERIFY(w.MainSetDBFBnet->isChecked());
        QVERIFY(w.MainSetDBFBserver->isEnabled());

        // Empty server and file edits keep their stored values on save. The username is saved
        // trimmed, and "Администратор" is stored as TLVXADMIN.
        w.MainSetDBFBserver->clear();
        w.MainSetDBFBfile->clear();
        w.MainSetDBFBusername->setText(QStringLiteral("  TUSER2  "));
        w.MainSetDBFBrole->setCurrentText(QStringLiteral("Администратор"));
        // A real mouse click on the local button unchecks network mode and turns the server edit
        // off.
        QTest::mouseClick(w.MainSetDBFBlocal, Qt::LeftButton);
        QVERIFY(!w.MainSetDBFBnet->isChecked());
        QVERIFY(!w.MainSetDBFBserver->isEnabled());
        w.BtnSaveSet->click();

        main_settings_rec_type back;
        // Read back from the file, not from the window, to see what Save actually wrote.
        ReadSettingsFile(folder(), QLatin1String(SettingsFileName), back, SettingsKindClient);
        QCOMPARE(back.DBFBserver, s.DBFBserver);
        QCOMPARE(back.DBFBfile, s.DBFBfile);
        QCOMPARE(back.DBFBusername, QStringLiteral("TUSER2"));
        QCOMPARE(back.DBFBrole, QStringLiteral("TLVXADMIN"));
        QCOMPARE(back.DBFBlocal, true);
    }

    // Each row names a navigation handler, the tabs it must leave visible and the tab that must be
    // current. The administration item keeps the settings tab beside its own.
    void navigationShowsTheRightTabs_data()
    {
        QTest::addColumn<QString>("handler");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<QString>("active");
        const QStringList messages{"Исходящие", "Отправленные", "Полученные"};
        QTest::newRow("outgoing") << "XPBarSMSpanelItems0Click" << messages << "Исходящие";
        QTest::newRow("sent") << "XPBarSMSpanelItems1Click" << messages << "Отправленные";
        QTest::newRow("received") << "XPBarSMSpanelItems2Click" << messages << "Полученные";
        QTest::newRow("mailings") << "XPBarRasPanelItems0Click" << QStringList{"Список рассылок"} << "Список рассылок";
        QTest::newRow("clients") << "XPBarClientsPanelItems0Click" << QStringList{"Список клиентов"} << "Список клиентов";
        QTest::newRow("planner") << "XPBarClientsPanelItems3Click" << QStringList{"Планировщик"} << "Планировщик";
        QTest::newRow("settings") << "XPBarServicePanelItems0Click" << QStringList{"Базы данных"} << "Базы данных";
        QTest::newRow("administration") << "XPBarServicePanelItems1Click" << QStringList{"Базы данных", "Администратор"}
                                        << "Администратор";
    }
    void navigationShowsTheRightTabs()
    {
        QFETCH(QString, handler);
        QFETCH(QStringList, tabs);
        QFETCH(QString, active);
        writeSettings(testenv::settingsFor(QStringLiteral("TUSER1")));
        auto win = testenv::openMainWindow(folder());
        MainWindow &w = *win;
        // The service group starts collapsed. It is opened here so the end of the test can tell
        // whether the handler rolled it up again.
        QVERIFY(w.XPBarServicePanel->isCollapsed());
        w.XPBarServicePanel->setCollapsed(false);
        // Maps each row's handler name to the member function; at() throws std::out_of_range for a
        // name that is not listed.
        const std::map<QString, void (TFrmSMSClient1::*)()> handlers{
            {"XPBarSMSpanelItems0Click", &TFrmSMSClient1::XPBarSMSpanelItems0Click},
            {"XPBarSMSpanelItems1Click", &TFrmSMSClient1::XPBarSMSpanelItems1Click},
            {"XPBarSMSpanelItems2Click", &TFrmSMSClient1::XPBarSMSpanelItems2Click},
            {"XPBarRasPanelItems0Click", &TFrmSMSClient1::XPBarRasPanelItems0Click},
            {"XPBarClientsPanelItems0Click", &TFrmSMSClient1::XPBarClientsPanelItems0Click},
            {"XPBarClientsPanelItems3Click", &TFrmSMSClient1::XPBarClientsPanelItems3Click},
            {"XPBarServicePanelItems0Click", &TFrmSMSClient1::XPBarServicePanelItems0Click},
            {"XPBarServicePanelItems1Click", &TFrmSMSClient1::XPBarServicePanelItems1Click}};
        (w.*handlers.at(handler))();
        QCOMPARE(visibleTabs(w), tabs);
        QCOMPARE(w.PCMain->tabText(w.PCMain->currentIndex()), active);
        // The unguarded items roll the service group up again.
        if (handler.startsWith(QLatin1String("XPBarServicePanel")) || handler == QLatin1String("XPBarClientsPanelItems3Click"))
            QVERIFY(w.XPBarServicePanel->isCollapsed());
        else
            QVERIFY(!w.XPBarServicePanel->isCollapsed());
    }

    // Closing every list and the connection by hand stands in for a lost connection. A guarded
    // panel item then leaves only the settings tab, and the clients panel turns off.
    void lostConnectionTurnsGuardedItemsIntoSettingsOnly()
    {
        writeSettings(testenv::settingsFor(QStringLiteral("TUSER1")));
        auto win = testenv::openMainWindow(folder());
        MainWindow &w = *win;
        for (ListModel *m : w.lists())
            m->close();
        w.IBDBFBsms.close();
        w.XPBarRasPanel->item(0)->click();
        QCOMPARE(visibleTabs(w), QStringList{QStringLiteral("Базы данных")});
        QVERIFY(!w.XPBarClientsPanel->isEnabled());
    }

    void listsOpenWithTheUsersRowsAndSortInThreeClicks()
    {
        // Inserted out of order, so the effect of each sort can be seen.
        insertOutgoing({"79000000002", "79000000001", "79000000003"});
        // Another user's row never shows.
        RunOwnTransaction(testenv::settingsFor(QStringLiteral("TUSER2")), fb::TxAccess::Write, [](fb::Transaction &tr) {
            // Inserted as TUSER2, so TUSER1's grid must still count three rows.
            fb::Statement(tr, QStringLiteral("insert into SMSOUTUSER (NOMABON, TXTMSG, NOMABONFRMT, TXTMSGTYPE, IDRASSYLKI, "
                                             "REPORTFLG, STATUS, DTPLAN, PRIOR, REPEATINTVL) "
                                             "values ('70000000000', 'чужое', 'M', 'R', 0, 0, 1, current_timestamp, 1, 0)"))
                .execute();
        });
        writeSettings(testenv::settingsFor(QStringLiteral("TUSER1")));
        auto win = testenv::openMainWindow(folder());
        MainWindow &w = *win;
        for (ListModel *m : w.lists())
            QVERIFY(m->isOpen());
        ListGrid *grid = w.outgoingTab->DBGridOUT;
        QCOMPARE(grid->model()->rowCount(), 3);
        QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Кому"));

        const int numberColumn = 0;
        const QStringList asc{"79000000001", "79000000002", "79000000003"};
        const QStringList desc{"79000000003", "79000000002", "79000000001"};
        // Clicks 5 pixels into the number column's header section, in viewport coordinates.
        const auto click = [&] {
            QHeaderView *h = grid->horizontalHeader();
            QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(numberColumn) + 5, 5));
        };
        // The first click sorts ascending and requeries with an order by clause. The second sorts
        // descending, and the third returns to ascending with the header indicator following.
        click();
        QCOMPARE(column(w.IBDSetSmsOut, "NOMABON"), asc);
        QCOMPARE(w.IBDSetSmsOut->currentQuery().sql, QStringLiteral("Select * from smsoutuser order by NOMABON"));
        click();
        QCOMPARE(column(w.IBDSetSmsOut, "NOMABON"), desc);
        QCOMPARE(w.IBDSetSmsOut->currentQuery().sql, QStringLiteral("Select * from smsoutuser order by NOMABON DESC"));
        click();
        QCOMPARE(column(w.IBDSetSmsOut, "NOMABON"), asc);
        QCOMPARE(grid->horizontalHeader()->sortIndicatorSection(), numberColumn);
        QCOMPARE(grid->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    }

    void listKeepsItsSnapshotUntilReopened()
    {
        writeSettings(testenv::settingsFor(QStringLiteral("TUSER1")));
        auto win = testenv::openMainWindow(folder());
        MainWindow &w = *win;
        QCOMPARE(w.IBDSetSmsOut->rowCount(), 0);
        // Inserted after the list opened, so it stays out until the list is reopened.
        insertOutgoing({"79000000009"});
        QCOMPARE(w.IBDSetSmsOut->rowCount(), 0);
        w.IBDSetSmsOut->reopen();
        QCOMPARE(w.IBDSetSmsOut->rowCount(), 1);
    }

    void largeListReadsOnlyWhatIsShown()
    {
        QStringList many;
        // Each number is "7900" followed by i padded to seven digits, which makes the 1000 numbers
        // distinct.
        for (int i = 0; i < 1000; ++i)
            many << QStringLiteral("7900%1").arg(i, 7, 10, QLatin1Char('0'));
        insertOutgoing(many);
        writeSettings(testenv::settingsFor(QStringLiteral("TUSER1")));
        auto win = testenv::openMainWindow(folder());
        MainWindow &w = *win;
        // The first open reads only part of the 1000 rows; the rest are fetched on demand.
        QVERIFY(w.IBDSetSmsOut->rowsRead() < 1000);
        QVERIFY(w.IBDSetSmsOut->canFetchMore({}));
        // A bound far above the row count reads to the end and stops at 1000.
        w.IBDSetSmsOut->fetchUpTo(100000);
        QCOMPARE(w.IBDSetSmsOut->rowsRead(), 1000);
        QVERIFY(w.IBDSetSmsOut->atEnd());
    }

    // Rows queued while the user pages on stay out of the list until it is refreshed: paging
    // neither repeats nor skips a row. A refresh after reading far (more rows than the list
    // keeps on the window's thread when it lets them go) shows the new rows from the top.
    void pagingKeepsItsSnapshotAndRefreshStartsAgain()
    {
        const int many = 25000;
        // Inserts count rows in a single execute block. Row i gets number 79000000000 + from + i
        // and a creation time of start plus i seconds; for example, from 25000 and i 9 give
        // 79000000000 + 25009.
        const auto queue = [](int from, int count, const QString &start) {
            RunOwnTransaction(testenv::settingsFor(QStringLiteral("TUSER1")), fb::TxAccess::Write, [&](fb::Transaction &tr) {
                fb::Statement(tr, QStringLiteral("execute block (f integer = ?, n integer = ?, t timestamp = ?) as "
                                                 "declare i integer = 0; begin while (i < n) do begin "
                                                 "insert into SMSOUTUSER (NOMABON, TXTMSG, NOMABONFRMT, TXTMSGTYPE, IDRASSYLKI, "
                                                 "REPORTFLG, STATUS, DTCREATE, DTPLAN, PRIOR, REPEATINTVL) values "
                                                 "(79000000000 + :f + :i, 'текст', 'M', 'R', 0, 0, 1, "
                                                 "dateadd(:i second to :t), current_timestamp, 1, 0); "
                                                 "i = i + 1; end end"))
                    .execute({from, count, start});
            });
        };
        // The first 25000 rows get earlier creation times than the 10 queued later.
        queue(0, many, QStringLiteral("2026-01-01 00:00:00"));
        writeSettings(testenv::settingsFor(QStringLiteral("TUSER1")));
        auto win = testenv::openMainWindow(folder());
        ListModel *list = win->IBDSetSmsOut;
        QVERIFY(list->rowsRead() < many);
        // The size of the first batch is kept to compare with the refresh below.
        const int firstBatch = list->rowsRead();

        // Ten rows queued after the list opened, with later creation times.
        queue(many, 10, QStringLiteral("2027-01-01 00:00:00"));
        // Reading to the end yields all 25000 rows of the snapshot with numbers descending, and
        // none of the 10 new ones.
        list->fetchUpTo(std::numeric_limits<int>::max());
        QVERIFY(list->atEnd());
        QStringList expected;
        for (int i = many - 1; i >= 0; --i)
            expected << QString::number(79000000000LL + i);
        QCOMPARE(column(list, "NOMABON"), expected);

        // The refresh reads a first batch of the same size again, now starting with the newest
        // queued row, 79000000000 + 25000 + 9.
        QVERIFY(win->outgoingTab->DBGridOUT->reopenList());
        QCOMPARE(list->rowsRead(), firstBatch);
        QCOMPARE(list->rowCount(), firstBatch);
        QCOMPARE(list->value(0, "NOMABON").toString(), QString::number(79000000000LL + many + 9));
        // After reading everything there are 25010 rows, and the last one is the first row ever
        // queued (from 0, i 0).
        list->fetchUpTo(std::numeric_limits<int>::max());
        QCOMPARE(list->rowsRead(), many + 10);
        QCOMPARE(list->value(many + 9, "NOMABON").toString(), QStringLiteral("79000000000"));
    }

    void closingEndsListsAndConnection()
    {
        writeSettings(testenv::settingsFor(QStringLiteral("TUSER1")));
        auto win = testenv::openMainWindow(folder());
        MainWindow &w = *win;
        w.show();
        // Clicking the exit header hides the window and closes the connection and every list.
        w.XPBarExit->header()->click();
        QVERIFY(!w.isVisible());
        QVERIFY(!w.IBDBFBsms.isOpen());
        for (ListModel *m : w.lists())
            QVERIFY(!m->isOpen());
    }

    // Clicking the checked one of "локальная БД" / "сетевая БД" changes nothing; saving
    // writes the mode on screen.
    void modeButtonsAreAnExclusivePair()
    {
        writeSettings(testenv::settingsFor(QStringLiteral("TUSER1"))); // network mode
        auto win = testenv::openMainWindow(folder());
        MainWindow &w = *win;
        w.XPBarServicePanelItems0Click();
        // Reads DBFBlocal back from the file after each save.
        auto saved = [this] {
            main_settings_rec_type back;
            ReadSettingsFile(folder(), QLatin1String(SettingsFileName), back, SettingsKindClient);
            return back.DBFBlocal;
        };
        QVERIFY(w.MainSetDBFBnet->isChecked());
        // Network twice, then local twice: a click on the already checked button keeps it checked.
        // After every click the pair stays exclusive, the server edit follows network mode, and
        // the file stores local only when the local button was clicked.
        for (QRadioButton *b : {w.MainSetDBFBnet, w.MainSetDBFBnet, w.MainSetDBFBlocal, w.MainSetDBFBlocal}) {
            QTest::mouseClick(b, Qt::LeftButton);
            QVERIFY(b->isChecked());
            QCOMPARE(w.MainSetDBFBlocal->isChecked(), !w.MainSetDBFBnet->isChecked());
            QCOMPARE(w.MainSetDBFBserver->isEnabled(), w.MainSetDBFBnet->isChecked());
            w.BtnSaveSet->click();
            QCOMPARE(saved(), b == w.MainSetDBFBlocal);
        }
        // Shown again from the settings: the stored mode, whichever was on screen.
        QTest::mouseClick(w.MainSetDBFBnet, Qt::LeftButton);
        w.TSsetDBShow();
        QVERIFY(w.MainSetDBFBlocal->isChecked());
        QVERIFY(!w.MainSetDBFBnet->isChecked());
    }

    void windowKeepsItsSizeAndSplittersBetweenRuns()
    {
        writeSettings(testenv::settingsFor(QStringLiteral("TUSER1")));
        int treeWidth = 0;
        {
            auto win = testenv::openMainWindow(folder());
            MainWindow &w = *win;
            QCOMPARE(w.minimumSize(), kMinimumWindowSize);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // For example, with 1180x760 the first splitter pane is set to 320 and the second gets
            // the rest, so the total width stays the same.
            w.resize(1180, 760);
            w.XPBarClientsPanelItems0Click();
            auto *split = w.findChild<QSplitter *>(QStringLiteral("ClientsSplit"));
            QVERIFY(split);
            // Waits until layout has given the splitter real sizes before they are changed.
            QTRY_VERIFY(split->sizes().value(0) > 0);
            split->setSizes({320, split->sizes().value(0) + split->sizes().value(1) - 320});
            treeWidth = split->sizes().value(0);
            // The window is closed and destroyed at the end of this block, and the next window
            // reads back the size and splitter state it left.
            w.close();
        }
        auto win = testenv::openMainWindow(folder());
        MainWindow &w = *win;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.size(), QSize(1180, 760));
        w.XPBarClientsPanelItems0Click();
        auto *split = w.findChild<QSplitter *>(QStringLiteral("ClientsSplit"));
        // Waits for layout before comparing. The first pane returns at the stored width, and the
        // state file sits in the settings folder.
        QTRY_COMPARE(split->sizes().value(0), treeWidth);
        QVERIFY(QFileInfo::exists(folder() + QStringLiteral("tlvxclient-window.ini")));
    }

    // An installed program (in /usr/bin) keeps the window's state beside the user's settings file
    // and leaves the system folder alone, even when run by root.
    void installedProgramKeepsWindowStateInConfigFolder()
    {
        // The config home is pointed into the test folder, so the state for the installed path is
        // written there.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder() + QStringLiteral("xdg")));
        const QString system = QStringLiteral("/usr/bin/tlvxclient-window.ini");
        // Recorded so the check below shows the run neither created nor removed the system file.
        const bool systemFileBefore = QFileInfo::exists(system);
        {
            auto win = testenv::openMainWindow(QStringLiteral("/usr/bin/"));
            MainWindow &w = *win;
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            w.resize(1170, 750);
            w.close();
        }
        // The state file is in tlvxclient under the config home, and the system file is as it was.
        QVERIFY(QFileInfo::exists(folder() + QStringLiteral("xdg/tlvxclient/tlvxclient-window.ini")));
        QCOMPARE(QFileInfo::exists(system), systemFileBefore);
        auto win = testenv::openMainWindow(QStringLiteral("/usr/bin/"));
        MainWindow &w = *win;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.size(), QSize(1170, 750));
        qunsetenv("XDG_CONFIG_HOME");
    }

    // The start box and the "тест" box keep their texts and carry the server's message as details.
    void failureBoxesShowTheServersMessage()
    {
        // A wrong password is stored, and the window is built directly so the box FormCreate shows
        // can be caught.
        auto s = testenv::settingsFor(QStringLiteral("TUSER1"));
        s.DBFBpwd = QStringLiteral("wrong");
        writeSettings(s);
        MainWindow w(folder());
        QString text;
        QString details;
        // Arms a handler for the next modal window that records a message box's text and details,
        // then closes the window so the call can return.
        auto readBox = [&] {
            testenv::onNextModal([&](QWidget *m) {
                auto *box = qobject_cast<QMessageBox *>(m);
                if (box) {
                    text = box->text();
                    details = box->detailedText();
                }
                m->close();
            });
        };
        readBox();
        w.FormCreate();
        QCOMPARE(text, QStringLiteral("Подключиться к БД не удалось, проверьте настройки."));
        // The details carry the server's error, which mentions the password.
        QVERIFY2(details.contains(QStringLiteral("password")), qPrintable(details));
        text.clear();
        details.clear();
        readBox();
        // The "тест" button shows its own text but carries the same server message in its details.
        w.BtnDBFBtestCon->click();
        QCOMPARE(text, QStringLiteral("Соединение с БД не было установлено!"));
        QVERIFY2(details.contains(QStringLiteral("password")), qPrintable(details));
    }

    // The assembled window's batch window runs every operation code: none says "not in this version".
    void theBatchWindowHasAJobForEveryCode()
    {
        // Built without FormCreate. Every code from batch_code::First to batch_code::Last, both
        // included, must have a job.
        MainWindow w(folder());
        for (int code = batch_code::First; code <= batch_code::Last; ++code)
            QVERIFY2(w.procList()->jobs().find(code), qPrintable(QString::number(code)));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
