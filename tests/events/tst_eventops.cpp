// Event plans against the test server: saving with its normalised values, the user's own row,
// deleting events with their assignments, and the drop-down mappings.
#include "contacts/clientops.h"
#include "contacts/fixture.h"
#include "events/eventops.h"

#include <QtTest>

using namespace tlvx;
using fixture::rel;

namespace {
// The 450 ms on kNext let saveWritesNormalisedValues check that DTNEXT is stored without
// milliseconds and comes back as 09:05:17. kEnd has whole seconds, so it comes back unchanged.
const QDateTime kNext(QDate(2024, 1, 31), QTime(9, 5, 17, 450));
const QDateTime kEnd(QDate(2024, 2, 1), QTime(9, 5, 17));

// Runs as SYSDBA in its own write transaction. The user's SMSUSERS row is deleted first, so
// repeated calls never leave two rows. An invalid phone leaves the user with no row at all, which
// is how cleanupTestCase and the first step of ownUserInfoAndTheCopyOffer remove it.
void setOwnRow(const QString &user, const QVariant &phone)
{
    tlvx::RunOwnTransaction(testenv::sysdbaSettings(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
        fb::Statement(tr, QStringLiteral("delete from SMSUSERS where IDUS = ?")).execute({user});
        // FIO is written with spaces around it so that the read can be checked for trimming.
        if (phone.isValid())
            fb::Statement(tr, QStringLiteral("insert into SMSUSERS (IDUS, FIO, ACCBAL, CHKBAL, MPHONE, EMAIL, PRIM) "
                                             "values (?, ' Иванов И.И. ', 12.5, 1, ?, 'u@example.ru', 'прим')"))
                .execute({user, phone});
    });
}

// Returns the twelve columns in the order the tests index them, from 0 ACTSTAT to 11 SMSTATUS. It
// returns an empty list when no row has that ID, so a size check catches a missing row.
QVariantList eventRow(qint64 id)
{
    const auto r = fixture::rows(QStringLiteral("select ACTSTAT, DTNEXT, DTEND, WHATIF, EVTNAME, PERIOD, PERIODADD, TXTMSG, "
                                                "TXTMSGTYPE, OWCOPY, REPORTFLG, SMSTATUS from EVENTPLANUSER where ID = ?"),
                                 {id});
    return r.isEmpty() ? QVariantList() : r.first();
}

// Because init wipes the user data before every test, the highest ID is the row the test has just
// saved.
qint64 lastEventId() { return fixture::scalar(QStringLiteral("select max(ID) from EVENTPLANUSER")).toLongLong(); }
} // namespace

class TestEventOps : public QObject {
    Q_OBJECT

private slots:
    // The wipe before each test is what makes counts such as count(*) = 0 or 1 and lastEventId
    // hold for every test.
    void init() { testenv::wipeUserData(); }
    // Removes the TUSER1 row left behind by ownUserInfoAndTheCopyOffer.
    void cleanupTestCase() { setOwnRow(QStringLiteral("TUSER1"), QVariant()); }

    void saveWritesNormalisedValues_data()
    {
        QTest::addColumn<QString>("whatIf");
        QTest::addColumn<QString>("period");
        QTest::addColumn<QString>("periodAdd");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("wantWhatIf");
        QTest::addColumn<QString>("wantPeriod");
        QTest::addColumn<int>("wantPeriodAdd");
        QTest::addColumn<QString>("wantType");
        QTest::addColumn<QString>("wantText");
        // Blank inputs fall back to defaults. whatIf becomes 0, period becomes M, a lone space for
        // the period count becomes 0 and the type becomes L. A text of spaces is trimmed to empty.
        QTest::newRow("empty texts take their defaults") << "" << "" << " " << "" << "  " << 0 << "M" << 0 << "L" << "";
        // Every value is trimmed: " 12 " becomes 12, and the message loses its outer spaces while
        // the [%NF%] placeholder stays.
        QTest::newRow("as chosen") << "1" << "H" << " 12 " << "R" << " Привет, [%NF%]! " << 1 << "H" << 12 << "R"
                                   << "Привет, [%NF%]!";
        // Every apostrophe is removed from the message, so "Д'Артаньян's 'день'" becomes
        // "ДАртаньянs день". The event name " Д'Р " keeps its apostrophe, as v.at(4) checks.
        QTest::newRow("apostrophes leave the text only")
            << "0" << "D" << "3" << "L" << "Д'Артаньян's 'день'" << 0 << "D" << 3 << "L" << "ДАртаньянs день";
        // A CRLF break inside the message is written as it stands.
        QTest::newRow("line breaks stay") << "0" << "M" << "0" << "R" << "раз\r\nдва" << 0 << "M" << 0 << "R" << "раз\r\nдва";
    }
    void saveWritesNormalisedValues()
    {
        QFETCH(QString, whatIf);
        QFETCH(QString, period);
        QFETCH(QString, periodAdd);
        QFETCH(QString, type);
        QFETCH(QString, text);
        // error starts out non-empty, so the check after the save proves that a successful save
        // clears it.
        QString error = QStringLiteral("old");
        // Here the flag after the period is false and the ID is empty, which gives an insert.
        // updateRewritesEveryColumn passes true and an ID instead.
        QVERIFY2(SaveEventPlan(fixture::user1(), whatIf, QStringLiteral(" Д'Р "), period, false, error, QString(), kEnd, kNext,
                               true, false, true, false, type, text, periodAdd),
                 qPrintable(error));
        QVERIFY(error.isEmpty());
        const QVariantList v = eventRow(lastEventId());
        QCOMPARE(v.size(), 12);
        // ACTSTAT is 0 in every row of this table.
        QCOMPARE(v.at(0).toInt(), 0);
        // The stored DTNEXT has lost kNext's 450 ms: 09:05:17.450 becomes 09:05:17.
        QCOMPARE(v.at(1).toDateTime(), QDateTime(kNext.date(), QTime(9, 5, 17)));
        QCOMPARE(v.at(2).toDateTime(), kEnd);
        // Each QTEST compares one column against the matching want* entry of the current data row.
        QTEST(v.at(3).toInt(), "wantWhatIf");
        QCOMPARE(v.at(4).toString(), QStringLiteral("Д'Р")); // the name keeps its apostrophe
        QTEST(v.at(5).toString(), "wantPeriod");
        QTEST(v.at(6).toInt(), "wantPeriodAdd");
        QTEST(v.at(7).toString(), "wantText");
        QTEST(v.at(8).toString(), "wantType");
        QCOMPARE(v.at(9).toInt(), 1);  // OWCOPY
        QCOMPARE(v.at(10).toInt(), 0); // REPORTFLG
        QCOMPARE(v.at(11).toInt(), 1); // SMSTATUS
    }

    // A whatIf or a period count that is not a number makes the whole save fail.
    void saveRefusesWhatIsNoNumber_data()
    {
        QTest::addColumn<QString>("whatIf");
        QTest::addColumn<QString>("periodAdd");
        QTest::newRow("letter as the event type") << "б" << "1";
        QTest::newRow("letter as the period count") << "0" << "x";
    }
    void saveRefusesWhatIsNoNumber()
    {
        QFETCH(QString, whatIf);
        QFETCH(QString, periodAdd);
        QString error;
        QVERIFY(!SaveEventPlan(fixture::user1(), whatIf, QStringLiteral("x"), QStringLiteral("D"), false, error, QString(),
                               kEnd, kNext, false, false, false, true, QStringLiteral("R"), QStringLiteral("t"), periodAdd));
        // The refusal reports the general not-saved text.
        QCOMPARE(error, event_text::notSaved);
        // No row is written.
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from EVENTPLANUSER")).toInt(), 0);
    }

    void updateRewritesEveryColumn()
    {
        // Creates an existing event, whose ID is then passed with spaces around it. The update
        // succeeds, so the ID is trimmed before use.
        const qint64 id = fixture::event(QStringLiteral("Старое"), true);
        QString error;
        QVERIFY2(SaveEventPlan(fixture::user1(), QStringLiteral("1"), QStringLiteral("Новое"), QStringLiteral("H"), true, error,
                               QStringLiteral(" %1 ").arg(id), kEnd, kNext, false, true, false, false, QStringLiteral("L"),
                               QStringLiteral("текст"), QStringLiteral("2")),
                 qPrintable(error));
        const QVariantList v = eventRow(id);
        // ACTSTAT is 0 after the update even though the fixture event was created active.
        QCOMPARE(v.at(0).toInt(), 0);
        QCOMPARE(v.at(3).toInt(), 1);
        QCOMPARE(v.at(4).toString(), QStringLiteral("Новое"));
        QCOMPARE(v.at(5).toString(), QStringLiteral("H"));
        QCOMPARE(v.at(6).toInt(), 2);
        QCOMPARE(v.at(8).toString(), QStringLiteral("L"));
        QCOMPARE(v.at(10).toInt(), 1);
        // Still one row, so the save updated the row in place instead of inserting a new one.
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from EVENTPLANUSER")).toInt(), 1);

        // An event deleted meanwhile is not reported as saved.
        QVERIFY(!SaveEventPlan(fixture::user1(), QStringLiteral("0"), QStringLiteral("x"), QStringLiteral("D"), true, error,
                               QString::number(id + 1000), kEnd, kNext, false, false, false, true, QStringLiteral("R"),
                               QString(), QStringLiteral("0")));
        // The ID id + 1000 matches no row, so the update changes nothing and the save reports
        // notSaved instead of success.
        QCOMPARE(error, event_text::notSaved);
    }

    // Only one case is refused: the server moved DTNEXT and the user also typed a different value.
    // If the picker was left untouched, the save goes through and keeps the server's value.
    void nextProcessingTheServerMovedIsKept_data()
    {
        QTest::addColumn<bool>("serverMoves");  // the server processes the event while the dialog is open
        QTest::addColumn<bool>("userTypes");    // the user types another next processing
        QTest::addColumn<bool>("saved");
        QTest::newRow("untouched, server moved it") << true << false << true;
        QTest::newRow("typed, server moved it") << true << true << false;
        QTest::newRow("typed, nothing moved") << false << true << true;
        QTest::newRow("untouched, nothing moved") << false << false << true;
    }
    void nextProcessingTheServerMovedIsKept()
    {
        QFETCH(bool, serverMoves);
        QFETCH(bool, userTypes);
        QFETCH(bool, saved);
        const qint64 id = fixture::event(QStringLiteral("Старое"), true);
        // As the list read it, with the server's milliseconds.
        const QDateTime shown(QDate(2024, 3, 1), QTime(10, 0, 0, 123));
        // One day after shown, with the same milliseconds, as a processed event would read back.
        const QDateTime moved(QDate(2024, 3, 2), QTime(10, 0, 0, 123));
        const QDateTime typed(QDate(2024, 5, 5), QTime(8, 30, 0));
        // Writes DTNEXT directly in a separate transaction, so the save meets a value other than
        // the one the dialog read.
        auto setNext = [id](const QDateTime &dt) {
            RunOwnTransaction(fixture::user1(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
                fb::Statement(tr, QStringLiteral("update EVENTPLANUSER set DTNEXT = ? where ID = ?")).execute({dt, id});
            });
        };
        // The first write gives the value the list read. The second, when serverMoves is set,
        // changes it behind the save's back.
        setNext(shown);
        if (serverMoves)
            setNext(moved);
        QString error;
        std::optional<QDateTime> stored;
        // shown is passed as the moment the dialog read. &stored receives the database's current
        // DTNEXT when the save is refused.
        QCOMPARE(SaveEventPlan(fixture::user1(), QStringLiteral("0"), QStringLiteral("Новое"), QStringLiteral("D"), true,
                               error, QString::number(id), kEnd, userTypes ? typed : shown, false, false, false, true,
                               QStringLiteral("R"), QStringLiteral("текст"), QStringLiteral("1"), shown, &stored),
                 saved);
        const QVariantList v = eventRow(id);
        // now is whatever DTNEXT the database holds before the save.
        const QDateTime now = serverMoves ? moved : shown;
        // DTNEXT becomes the typed value only when the user typed and the save passed. Otherwise
        // the database value stays; for example, untouched with a server move keeps 2024-03-02
        // 10:00:00.123.
        QCOMPARE(v.at(1).toDateTime(), saved && userTypes ? typed : now);
        QCOMPARE(v.at(4).toString(), saved ? QStringLiteral("Новое") : QStringLiteral("Старое"));
        // stored is filled only when the save is refused.
        QCOMPARE(stored.has_value(), !saved);
        if (!saved) {
            QCOMPARE(*stored, moved);
            // The message shows the moved moment as dd.MM.yyyy hh:mm: 02.03.2024 10:00.
            QCOMPARE(error, event_text::dtNextMoved.arg(QStringLiteral("02.03.2024 10:00")));
        }
    }

    void saveWithoutConnectionShowsTheConnectText()
    {
        main_settings_rec_type s = fixture::user1();
        // With the password cleared, the save fails at the connection step and passes on the
        // connect text as the error.
        s.DBFBpwd.clear();
        QString error;
        QVERIFY(!SaveEventPlan(s, QStringLiteral("0"), QStringLiteral("x"), QStringLiteral("D"), false, error, QString(), kEnd,
                               kNext, false, false, false, true, QStringLiteral("R"), QString(), QStringLiteral("0")));
        QCOMPARE(error, QStringLiteral("Не указан пароль пользователя БД!"));
    }

    void ownUserInfoAndTheCopyOffer()
    {
        const QString user = QStringLiteral("TUSER1");
        TLVXUserInfo_type info;
        // With no SMSUSERS row the read fails, and the copy offer is disabled with a caption that
        // has no number.
        setOwnRow(user, QVariant());
        QVERIFY(!ReadOwnUserInfo(fixture::user1(), info));
        OwnCopyOffer offer = OwnCopyOfferFor(false, info);
        QVERIFY(!offer.enabled);
        QCOMPARE(offer.caption, QStringLiteral("отправлять копию на Ваш сотовый"));

        // A row whose phone is only spaces reads successfully, but the offer still stays disabled.
        setOwnRow(user, QStringLiteral("  "));
        QVERIFY(ReadOwnUserInfo(fixture::user1(), info));
        QVERIFY(!OwnCopyOfferFor(true, info).enabled); // a blank number is no number

        // Values are read back trimmed: both the phone and FIO lose their spaces.
        setOwnRow(user, QStringLiteral(" 79131234567 "));
        QVERIFY(ReadOwnUserInfo(fixture::user1(), info));
        QCOMPARE(info.IDUS, user);
        QCOMPARE(info.FIO, QStringLiteral("Иванов И.И."));
        QCOMPARE(info.MPHONE, QStringLiteral("79131234567"));
        QCOMPARE(info.EMAIL, QStringLiteral("u@example.ru"));
        QCOMPARE(info.PRIM, QStringLiteral("прим"));
        QCOMPARE(info.ACCBAL, 12.5);
        QVERIFY(info.CHKBAL);
        offer = OwnCopyOfferFor(true, info);
        QVERIFY(offer.enabled);
        // The enabled caption ends with the phone number.
        QCOMPARE(offer.caption, QStringLiteral("отправлять копию на Ваш сотовый 79131234567"));

        // Another user's row is not the connected user's.
        TLVXUserInfo_type other;
        // TUSER2's settings find no row, because only TUSER1 has one. A wrong password also makes
        // the read fail instead of returning stale data.
        QVERIFY(!ReadOwnUserInfo(testenv::settingsFor(QStringLiteral("TUSER2")), other));
        main_settings_rec_type broken = fixture::user1();
        broken.DBFBpwd = QStringLiteral("wrong");
        QVERIFY(!ReadOwnUserInfo(broken, other));
    }

    void deleteTakesTheEventsWithTheirAssignmentsOnly()
    {
        QList<qint64> ev;
        for (int i = 0; i < 4; ++i)
            ev << fixture::event(QStringLiteral("e%1").arg(i), true);
        const qint64 c = fixture::client(QStringLiteral("Клиент"));
        const qint64 c2 = fixture::client(QStringLiteral("Второй"));
        for (qint64 e : ev)
            fixture::link(reltype::event, e, c);
        // ev0 is also linked to a second client, so deleting ev0 must remove both of its links.
        fixture::link(reltype::event, ev.at(0), c2);
        // A group link that happens to carry the same number as a deleted event stays.
        fixture::link(reltype::group, ev.at(1), c);

        // The delete runs on a connection opened here, through its attachment, outside any dialog.
        DbConnection conn;
        QString error;
        bool opened = false;
        QVERIFY(ConnectDatabase(conn, fixture::user1(), error, opened));
        // ev2 is left out, so its row and its link must survive.
        DeleteEvents(conn.attachment(), {ev.at(0), ev.at(1), ev.at(3)});

        const auto left = fixture::rows(QStringLiteral("select ID from EVENTPLANUSER"));
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().at(0).toLongLong(), ev.at(2));
        // In rel, 0 marks a group link and 1 an event link, matching how the links were created
        // above. Only the group link numbered ev1 and ev2's event link remain.
        QCOMPARE(fixture::links(), QStringList({rel(0, ev.at(1), c), rel(1, ev.at(2), c)}));
    }

    // Period letters are trimmed and compared without regard to case: H gives 0, D gives 1, and
    // any other letter or an empty string gives 2. The event type gives item 1 only for "1".
    void dropDownPositions_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("whatIf");
        QTest::newRow("H") << "H" << 0 << 0;
        QTest::newRow("lower-case h") << " h " << 0 << 0;
        QTest::newRow("d") << "d" << 1 << 0;
        QTest::newRow("M") << "M" << 2 << 0;
        QTest::newRow("unknown letter") << "X" << 2 << 0;
        QTest::newRow("empty") << "" << 2 << 0;
        QTest::newRow("1") << " 1 " << 2 << 1;
    }
    void dropDownPositions()
    {
        QFETCH(QString, stored);
        QTEST(PeriodItemIndex(stored), "period");
        QTEST(WhatIfItemIndex(stored), "whatIf");
    }

};

// The test has no widgets, so it needs no GUI application.
QTEST_GUILESS_MAIN(TestEventOps)
#include "tst_eventops.moc"
