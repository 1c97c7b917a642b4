// Client operations against the test server: saving a record with its relations, the loaders,
// the duplicate-number check, deleting clients, and the group filter of the client list.
#include "contacts/clientops.h"
#include "fixture.h"

#include <QtTest>

using namespace tlvx;
using fixture::rel;

namespace {
// Spaces around the last name and number, apostrophes in several fields, a leap day and a note
// with CRLF and quotes; the insert test expects NL, MPHONE and PRIM trimmed and the apostrophes
// stored as typed.
ClientRecord sample()
{
    ClientRecord c;
    c.NL = QStringLiteral("  О'Коннор ");
    c.NF = QStringLiteral("Д'Арси");
    c.NM = QStringLiteral("Иванович");
    c.PERS = QStringLiteral("Уважаемый");
    c.NDEF = QStringLiteral("Сан Саныч's");
    c.MPHONE = QStringLiteral(" 79131234567 ");
    c.EMAIL = QStringLiteral("o'connor@example.ru");
    c.WWW = QStringLiteral("example.ru");
    c.POL = QStringLiteral("М");
    c.DTDAYROJD = QDate(1980, 2, 29);
    c.FLGNOTMASS = true;
    c.PRIM = QStringLiteral(" Заметка: 'в кавычках'\r\nвторая строка ");
    return c;
}
} // namespace

class TestClientOps : public QObject {
    Q_OBJECT

private slots:
    // Each test and data row starts from an empty user data set, so counts and link lists cover
    // only what the test created.
    void init() { testenv::wipeUserData(); }

    void notesAreStoredWithCrLf()
    {
        // Only the last name is set, besides the note, so any other field is left at its default.
        ClientRecord c;
        c.NL = QStringLiteral("Строкин");
        c.PRIM = QStringLiteral("одна\nдве\rтри\r\nчетыре");
        QString id;
        QString error;
        // Inserts (the false flag) and fills id with the new client's ID, which the later update
        // reuses.
        QVERIFY2(SaveClient(fixture::user1(), c, false, id, {}, {}, error), qPrintable(error));
        auto stored = [&] { return fixture::scalar(QStringLiteral("select PRIM from CLIENTS2USER where ID = ?"), {id.toLongLong()}); };
        // Each of \n, \r and \r\n becomes \r\n: "одна\nдве\rтри\r\nчетыре" gives three CRLF
        // breaks.
        QCOMPARE(stored().toString(), QStringLiteral("одна\r\nдве\r\nтри\r\nчетыре"));
        // Line breaks at both ends are dropped, while the blank line inside stays as two CRLF
        // pairs.
        c.PRIM = QStringLiteral("\nправка\n\nещё\n");
        QVERIFY2(SaveClient(fixture::user1(), c, true, id, {}, {}, error), qPrintable(error));
        QCOMPARE(stored().toString(), QStringLiteral("правка\r\n\r\nещё"));
    }

    // The editor's limits come from the view the server has, not from our schema script.
    void fieldSizesFollowTheServersView()
    {
        // Against the schema as created, ten fields report a size.
        const FieldSizes ours = ReadClientFieldSizes(fixture::user1());
        QCOMPARE(ours.size(), 10);
        // While this object lives the server's view has narrower columns, and the sizes follow it:
        // 20, 16 and 120.
        const fixture::NarrowClientView narrow;
        const FieldSizes server = ReadClientFieldSizes(fixture::user1());
        QCOMPARE(server.value(QStringLiteral("NL")), 20);
        QCOMPARE(server.value(QStringLiteral("MPHONE")), 16);
        QCOMPARE(server.value(QStringLiteral("PRIM")), 120);
        QCOMPARE(server.value(QStringLiteral("NF")), ours.value(QStringLiteral("NF")));
        // ID and DTDAYROJD get no entry, so the editor sets no length limit for them.
        QVERIFY(!server.contains(QStringLiteral("ID")));
        QVERIFY(!server.contains(QStringLiteral("DTDAYROJD")));

        // No server: nothing is known, and the editor asks again later.
        main_settings_rec_type none = fixture::user1();
        none.DBFBpwd.clear();
        // With a cleared password the read fails and returns an empty map, not a partial one.
        QVERIFY(ReadClientFieldSizes(none).isEmpty());
    }

    void insertStoresTheRecordAsTypedWithItsRelations()
    {
        const qint64 g1 = fixture::group(QStringLiteral("Все"), 0);
        const qint64 g2 = fixture::group(QStringLiteral("Друзья"), g1);
        const qint64 e1 = fixture::event(QStringLiteral("ДР"), true);
        const qint64 older = fixture::client(QStringLiteral("Старый"));
        // id starts with junk to show that an insert replaces it with the new ID.
        QString id = QStringLiteral("garbage");
        QString error;
        // the same group twice, the same event twice: each pair is stored once
        QVERIFY2(SaveClient(fixture::user1(), sample(), false, id, {g2, g1, g2}, {e1, e1}, error), qPrintable(error));
        QVERIFY(error.isEmpty());
        // The new client's ID is above the one created before it.
        QVERIFY(id.toLongLong() > older);

        const auto r = fixture::rows(QStringLiteral("select NL, NF, NM, PERS, NDEF, MPHONE, EMAIL, WWW, POL, DTDAYROJD, "
                                                    "FLGNOTMASS, PRIM, SEL from CLIENTS2USER where ID = ?"),
                                     {id.toLongLong()});
        QCOMPARE(r.size(), 1);
        const QVariantList v = r.first();
        // The surrounding spaces of NL are gone and the apostrophes are kept; the number is
        // trimmed as well.
        QCOMPARE(v.at(0).toString(), QStringLiteral("О'Коннор"));
        QCOMPARE(v.at(1).toString(), QStringLiteral("Д'Арси"));
        QCOMPARE(v.at(4).toString(), QStringLiteral("Сан Саныч's"));
        QCOMPARE(v.at(5).toString(), QStringLiteral("79131234567"));
        QCOMPARE(v.at(6).toString(), QStringLiteral("o'connor@example.ru"));
        QCOMPARE(v.at(8).toString(), QStringLiteral("М"));
        QCOMPARE(v.at(9).toDate(), QDate(1980, 2, 29));
        QCOMPARE(v.at(10).toInt(), 1);
        QCOMPARE(v.at(11).toString(), QStringLiteral("Заметка: 'в кавычках'\r\nвторая строка"));
        // SEL ends at 0, so the row no longer carries the marker after the save.
        QCOMPARE(v.at(12).toInt(), 0); // the marker is reset
        const qint64 c = id.toLongLong();
        // g2 given twice and e1 given twice still give one pair each; the list is in sorted order.
        QCOMPARE(fixture::links(), (QStringList{rel(0, g1, c), rel(0, g2, c), rel(1, e1, c)}));
    }

    void insertWithoutRelationsAndWithNullBirthday()
    {
        ClientRecord c = sample();
        // An invalid date must reach the database as NULL, not as some fixed date.
        c.DTDAYROJD = QDate();
        QString id;
        QString error;
        QVERIFY2(SaveClient(fixture::user1(), c, false, id, {}, {}, error), qPrintable(error));
        QVERIFY(!id.isEmpty());
        QVERIFY(fixture::links().isEmpty());
        QVERIFY(fixture::scalar(QStringLiteral("select DTDAYROJD from CLIENTS2USER where ID = ?"), {id.toLongLong()}).isNull());
    }

    void insertFindsItsOwnRowAmongOldMarkers()
    {
        // A row of another user and an older row of this user, both still marked.
        fixture::insertReturning(testenv::settingsFor(QStringLiteral("TUSER2")),
                                 QStringLiteral("insert into CLIENTS2USER (NL, SEL) values ('чужой', 5) returning ID"), {});
        const qint64 stale = fixture::insertReturning(
            fixture::user1(), QStringLiteral("insert into CLIENTS2USER (NL, SEL) values ('старый', 5) returning ID"), {});
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        QString id;
        QString error;
        QVERIFY(SaveClient(fixture::user1(), sample(), false, id, {g}, {}, error));
        // The saved ID is newer than the stale marked row and holds the sample's last name, so the
        // group link goes to the new client.
        QVERIFY(id.toLongLong() > stale);
        QCOMPARE(fixture::scalar(QStringLiteral("select NL from CLIENTS2USER where ID = ?"), {id.toLongLong()}).toString(),
                 QStringLiteral("О'Коннор"));
        QCOMPARE(fixture::links(), QStringList{rel(0, g, id.toLongLong())});
    }

    void updateRewritesRelationsFromTheLists()
    {
        const qint64 g1 = fixture::group(QStringLiteral("Все"), 0);
        const qint64 g2 = fixture::group(QStringLiteral("B"), g1);
        const qint64 g3 = fixture::group(QStringLiteral("C"), g1);
        const qint64 e1 = fixture::event(QStringLiteral("E1"), true);
        const qint64 e2 = fixture::event(QStringLiteral("E2"), false);
        const qint64 c = fixture::client(QStringLiteral("Клиент"));
        const qint64 other = fixture::client(QStringLiteral("Другой"));
        // c starts in g1 and g2 and bound to e1 and e2; the other client has a group and an event
        // that must survive the update.
        for (qint64 g : {g1, g2})
            fixture::link(0, g, c);
        fixture::link(0, g2, c); // a duplicate written elsewhere goes with the rewrite
        fixture::link(1, e1, c);
        fixture::link(1, e2, c);
        fixture::link(0, g1, other);
        fixture::link(1, e1, other);

        QString id = QString::number(c);
        QString error;
        ClientRecord rec = sample();
        rec.DTDAYROJD = QDate();
        // Groups {g2, g3, g3} and event {e1}: g1 and e2 are dropped, g3 is added once, and the
        // duplicate g2 row collapses to one.
        QVERIFY2(SaveClient(fixture::user1(), rec, true, id, {g2, g3, g3}, {e1}, error), qPrintable(error));
        // An update keeps the ID it was given.
        QCOMPARE(id, QString::number(c));
        QCOMPARE(fixture::links(), (QStringList{rel(0, g1, other), rel(0, g2, c), rel(0, g3, c), rel(1, e1, c), rel(1, e1, other)}));
        QCOMPARE(fixture::scalar(QStringLiteral("select NL from CLIENTS2USER where ID = ?"), {c}).toString(), QStringLiteral("О'Коннор"));
        QVERIFY(fixture::scalar(QStringLiteral("select DTDAYROJD from CLIENTS2USER where ID = ?"), {c}).isNull());

        // nothing ticked: no group and no event is left
        QVERIFY(SaveClient(fixture::user1(), rec, true, id, {}, {}, error));
        QCOMPARE(fixture::links(), (QStringList{rel(0, g1, other), rel(1, e1, other)}));
    }

    void birthdayFollowsTheRecord_data()
    {
        // stored is written straight into the row before the save, and saved is the date in the
        // record that is then saved.
        QTest::addColumn<QDate>("stored");
        QTest::addColumn<QDate>("saved");
        QTest::newRow("null stays null") << QDate() << QDate();
        QTest::newRow("null to a date") << QDate() << QDate(1990, 5, 17);
        QTest::newRow("date kept") << QDate(1990, 5, 17) << QDate(1990, 5, 17);
    }

    void birthdayFollowsTheRecord()
    {
        QFETCH(QDate, stored);
        QFETCH(QDate, saved);
        const qint64 c = fixture::client(QStringLiteral("Клиент"));
        // The birthday is set directly by SQL, so the save must overwrite it or leave it NULL as
        // the record says.
        RunOwnTransaction(fixture::user1(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
            fb::Statement(tr, QStringLiteral("update CLIENTS2USER set DTDAYROJD = ? where ID = ?"))
                .execute({stored.isValid() ? QVariant(stored) : QVariant(), c});
        });
        ClientRecord rec = sample();
        rec.DTDAYROJD = saved;
        QString id = QString::number(c);
        QString error;
        QVERIFY(SaveClient(fixture::user1(), rec, true, id, {}, {}, error));
        const QVariant v = fixture::scalar(QStringLiteral("select DTDAYROJD from CLIENTS2USER where ID = ?"), {c});
        // NULL exactly when the saved date is invalid; otherwise the stored value equals it.
        QCOMPARE(v.isNull(), !saved.isValid());
        if (saved.isValid())
            QCOMPARE(v.toDate(), saved);
    }

    void updateOfAClientThatIsGoneFails()
    {
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        const qint64 c = fixture::client(QStringLiteral("Клиент"));
        // The row is deleted behind the editor's back before the update runs.
        RunOwnTransaction(fixture::user1(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
            fb::Statement(tr, QStringLiteral("delete from CLIENTS2USER where ID = ?")).execute({c});
        });
        QString id = QString::number(c);
        QString error;
        QVERIFY(!SaveClient(fixture::user1(), sample(), true, id, {g}, {}, error));
        // Named as what it is, not as a database problem.
        QCOMPARE(error, client_text::deletedElsewhere);
        // The failed update also stores no relation for the group it was given.
        QVERIFY(fixture::links().isEmpty());
    }

    void failuresReportTheirText()
    {
        QString id;
        QString error;
        auto broken = fixture::user1();
        // A wrong password fails the connection, and the error carries the connection text.
        broken.DBFBpwd = QStringLiteral("wrong");
        QVERIFY(!SaveClient(broken, sample(), false, id, {}, {}, error));
        QCOMPARE(error, QStringLiteral("Соединение с БД не было установлено!"));

        // a text the database cannot hold: nothing is written
        ClientRecord c = sample();
        // One character more than the column allows makes the insert fail on the server.
        c.NL = QString(testenv::columnLength(QStringLiteral("CLIENTS2USER"), QStringLiteral("NL")) + 1, QLatin1Char('x'));
        QVERIFY(!SaveClient(fixture::user1(), c, false, id, {}, {}, error));
        QCOMPARE(error, QStringLiteral("Ошибка! Информация не сохранена, проблемы с БД."));
        // id is still empty from the failed connection, and the failed insert leaves it so, with
        // no row written.
        QVERIFY(id.isEmpty());
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from CLIENTS2USER")).toLongLong(), 0);
    }

    void loaders()
    {
        // Spaces around the event name are trimmed in the list; the event created with false is
        // left out.
        const qint64 older = fixture::event(QStringLiteral(" День рождения "), true);
        fixture::event(QStringLiteral("Выключено"), false);
        const qint64 newer = fixture::event(QStringLiteral("Новый год"), true);
        QStringList events{QStringLiteral("old")};
        // The list is replaced, not appended to: "old" is gone afterwards.
        LoadActiveEvents(fixture::user1(), events);
        // Entries read "[ID] name", newest ID first.
        QCOMPARE(events, (QStringList{QStringLiteral("[%1] Новый год").arg(newer), QStringLiteral("[%1] День рождения").arg(older)}));

        const qint64 c = fixture::client(QStringLiteral("Клиент"));
        const qint64 other = fixture::client(QStringLiteral("Другой"));
        // Group IDs 30 and 4 come back as "4", "30", so they are ordered by number and not as
        // text.
        fixture::link(0, 30, c);
        fixture::link(0, 4, c);
        fixture::link(1, 7, c);
        fixture::link(0, 5, other);
        QStringList list;
        // The client ID is accepted with spaces around it.
        LoadClientGroups(fixture::user1(), QStringLiteral(" %1 ").arg(c), list);
        QCOMPARE(list, (QStringList{"4", "30"}));
        LoadClientEvents(fixture::user1(), QString::number(c), list);
        QCOMPARE(list, QStringList{"7"});
        // An empty client ID clears the list instead of keeping the previous result.
        LoadClientEvents(fixture::user1(), QString(), list);
        QVERIFY(list.isEmpty());
    }

    void duplicateCheck_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QStringList>("found"); // last names, in ID order
        const int checked = int(DuplicateCheckOutcome::Checked);
        // Fewer than four characters after trimming gives TooShort and no report.
        QTest::newRow("three characters: no answer") << "791" << int(DuplicateCheckOutcome::TooShort) << QStringList();
        QTest::newRow("three after trimming") << "  791  " << int(DuplicateCheckOutcome::TooShort) << QStringList();
        QTest::newRow("four characters match every number starting with them") << "7913" << checked
                                                                               << QStringList{"Первый", "Второй"};
        QTest::newRow("longer prefix") << "791312345" << checked << QStringList{"Первый"};
        QTest::newRow("whole number") << "79131234567" << checked << QStringList{"Первый"};
        // Matching is from the start of the number, so digits inside it do not match.
        QTest::newRow("inside the number is no match") << "1312" << checked << QStringList();
        QTest::newRow("no match") << "7000" << checked << QStringList();
        // % and _ are matched literally, so no stored number matches "79%_".
        QTest::newRow("wildcards are plain characters") << "79%_" << checked << QStringList();
    }

    void duplicateCheck()
    {
        QFETCH(QString, typed);
        QFETCH(int, outcome);
        QFETCH(QStringList, found);
        QHash<QString, qint64> ids;
        // Two of this user's numbers start with 7913; the third starts with 8, and another user's
        // identical number must not be reported.
        ids["Первый"] = fixture::client(QStringLiteral("Первый"), QStringLiteral("79131234567"));
        ids["Второй"] = fixture::client(QStringLiteral("Второй"), QStringLiteral("79139990000"));
        fixture::client(QStringLiteral("Третий"), QStringLiteral("89131234567"));
        fixture::client(QStringLiteral("Чужой"), QStringLiteral("79131234567"), testenv::settingsFor(QStringLiteral("TUSER2")));
        // Starts as junk to show the report is rewritten even when nothing is found.
        QString report = QStringLiteral("junk");
        QString error;
        QCOMPARE(int(FindNumberDuplicates(fixture::user1(), typed, report, error)), outcome);
        QString expected;
        for (const QString &nl : found) {
            const QString phone = nl == "Первый" ? "79131234567" : "79139990000";
            // One line per match in ID order, each ending with CRLF.
            expected += QStringLiteral("%1, %2 Имя %2, %3\r\n").arg(ids[nl]).arg(nl, phone);
        }
        QCOMPARE(report, expected);
        if (outcome == int(DuplicateCheckOutcome::Checked))
            QCOMPARE(DuplicateReportMessage(report),
                     found.isEmpty() ? QStringLiteral("Нет дубликатов!") : QStringLiteral("Найдено:\r\n") + expected);
    }

    void duplicateCheckWithoutConnectionIsNoAllClear()
    {
        auto broken = fixture::user1();
        broken.DBFBpwd = QStringLiteral("wrong");
        QString report;
        QString error;
        // A failed connection is reported as ConnectFailed with the connection text, never as
        // Checked with an empty report.
        QCOMPARE(FindNumberDuplicates(broken, QStringLiteral("79131234567"), report, error), DuplicateCheckOutcome::ConnectFailed);
        QCOMPARE(error, QStringLiteral("Соединение с БД не было установлено!"));
    }

    void deletingClientsRemovesTheirRelations()
    {
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        const qint64 e = fixture::event(QStringLiteral("E"), true);
        QList<qint64> c;
        for (int i = 0; i < 3; ++i) {
            c << fixture::client(QStringLiteral("К%1").arg(i));
            fixture::link(0, g, c.last());
            fixture::link(1, e, c.last());
        }
        // A type-2 relation of a deleted client stays; only group and event pairs go with the
        // clients.
        fixture::link(2, g, c[0]); // a relation of another kind stays
        DbConnection conn;
        QString error;
        bool opened = false;
        QVERIFY(ConnectDatabase(conn, fixture::user1(), error, opened));
        // DeleteClients works inside a connection the caller has opened and takes the clients by
        // ID.
        DeleteClients(conn.attachment(), {c[0], c[2]});
        // list(ID) returns the remaining IDs as one text; only the middle client is left.
        QCOMPARE(fixture::scalar(QStringLiteral("select list(ID) from CLIENTS2USER")).toString(), QString::number(c[1]));
        QCOMPARE(fixture::links(), (QStringList{rel(0, g, c[1]), rel(1, e, c[1]), rel(2, g, c[0])}));
    }

    void deletingManyClientsAtOnce()
    {
        // More than one IN list can hold, in one transaction.
        QList<qint64> ids;
        RunOwnTransaction(fixture::user1(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
            fb::Statement ins(tr, QStringLiteral("insert into CLIENTS2USER (NL) values ('x') returning ID"));
            fb::Statement lnk(tr, QStringLiteral("insert into LINKS2USER (RELTYPE, OB1, OB2) values (0, 1, ?)"));
            // 2100 clients, each linked to group 1, all in one transaction.
            for (int i = 0; i < 2100; ++i) {
                ins.execute();
                ids << ins.value(0).toLongLong();
                lnk.execute({ids.last()});
            }
        });
        const qint64 kept = fixture::client(QStringLiteral("остался"));
        DbConnection conn;
        QString error;
        bool opened = false;
        QVERIFY(ConnectDatabase(conn, fixture::user1(), error, opened));
        // All 2100 clients and their links go in one call, while the client created afterwards
        // stays.
        DeleteClients(conn.attachment(), ids);
        QCOMPARE(fixture::scalar(QStringLiteral("select list(ID) from CLIENTS2USER")).toString(), QString::number(kept));
        QVERIFY(fixture::links().isEmpty());
    }

    void clientListFollowsGroupAndSort_data()
    {
        // "a" and "b" select the subgroups created in the test; an empty text lists every client.
        QTest::addColumn<QString>("group"); // "" = no filter
        QTest::addColumn<QStringList>("clicks"); // column titles clicked, in order
        QTest::addColumn<QStringList>("expected"); // NL in list order
        const QStringList all{"Анна", "Борис", "Вера", "Глеб"};
        QTest::newRow("no group: everyone") << "" << QStringList() << all;
        QTest::newRow("subgroup: its direct members only") << "a" << QStringList() << QStringList{"Борис", "Глеб"};
        QTest::newRow("deeper subgroup") << "b" << QStringList() << QStringList{"Вера", "Глеб"};
        QTest::newRow("subgroup sorted by last name, descending")
            << "a" << QStringList{"NL", "NL"} << QStringList{"Глеб", "Борис"};
        QTest::newRow("subgroup sorted by number") << "b" << QStringList{"MPHONE"} << QStringList{"Глеб", "Вера"};
        QTest::newRow("everyone sorted descending") << "" << QStringList{"NL", "NL"} << QStringList{"Глеб", "Вера", "Борис", "Анна"};
        // A third click on the same column returns to ascending order.
        QTest::newRow("three clicks: ascending again") << "a" << QStringList{"NL", "NL", "NL"} << QStringList{"Борис", "Глеб"};
    }

    void clientListFollowsGroupAndSort()
    {
        QFETCH(QString, group);
        QFETCH(QStringList, clicks);
        QFETCH(QStringList, expected);
        // root > a > b; Анна only in root, Борис in a, Вера in b, Глеб in a and b
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const qint64 a = fixture::group(QStringLiteral("A"), root);
        const qint64 b = fixture::group(QStringLiteral("B"), a);
        const qint64 anna = fixture::client(QStringLiteral("Анна"), QStringLiteral("4"));
        const qint64 boris = fixture::client(QStringLiteral("Борис"), QStringLiteral("3"));
        const qint64 vera = fixture::client(QStringLiteral("Вера"), QStringLiteral("2"));
        const qint64 gleb = fixture::client(QStringLiteral("Глеб"), QStringLiteral("1"));
        fixture::link(0, root, anna);
        fixture::link(0, a, boris);
        fixture::link(0, b, vera);
        fixture::link(0, a, gleb);
        fixture::link(0, b, gleb);
        // Same OB1 as group a, but type 1, so Анна must not count as a member of a.
        fixture::link(1, a, anna); // an event binding with the same number is no membership
        // A repeated pair must not make Борис appear twice in the list.
        fixture::link(0, a, boris); // a pair stored twice by other software lists its client once

        DbConnection conn;
        QString error;
        bool opened = false;
        // The model reads through the attachment of this open connection.
        QVERIFY(ConnectDatabase(conn, fixture::user1(), error, opened));
        ListModel list;
        list.setAttachment(&conn.attachment());
        // Column 1 is MPHONE and column 2 is NL, which is what the clicks below select.
        list.setColumns({{"ID", "ID"}, {"MPHONE", "Сотовый"}, {"NL", "Фамилия"}});
        const std::optional<qint64> filter = group == "a" ? std::optional<qint64>(a)
                                             : group == "b" ? std::optional<qint64>(b)
                                                            : std::nullopt;
        // The model builds its statement from the current sort state, so each click turns into a
        // new ORDER BY.
        list.setQueryBuilder([&](const SortState &s) { return ClientListQuery(filter, s); });
        list.open();
        for (const QString &field : clicks)
            list.sortByColumn(field == "NL" ? 2 : 1);
        QStringList names;
        // Only the rows the model has read are compared.
        for (int r = 0; r < list.rowsRead(); ++r)
            names << list.value(r, QStringLiteral("NL")).toString();
        if (clicks.isEmpty())
            names.sort(); // without a sort column the order is the database's
        QCOMPARE(names, expected);
        list.close();
    }

    void onlyKnownFieldsReachTheStatement()
    {
        SortState s;
        s.click(QStringLiteral("NL"));
        // One click sorts ascending by NL, and with no group the statement reads every client.
        QCOMPARE(ClientListQuery(std::nullopt, s).sql, QStringLiteral("select * from CLIENTS2USER where 1=1 order by NL"));
        s.click(QStringLiteral("NL"));
        // A second click turns the order to descending; with a group the statement reads the
        // distinct members of type 0 only.
        const ListQuery q = ClientListQuery(42, s);
        QCOMPARE(q.sql, QStringLiteral("select c.* from (SELECT DISTINCT OB2 FROM LINKS2USER WHERE RELTYPE=0 AND OB1=?) l "
                                       "join CLIENTS2USER c on c.ID=l.OB2 order by NL DESC"));
        // The group ID goes in as a parameter, not into the SQL text.
        QCOMPARE(q.params, QVariantList{qint64(42)});
        // An unknown field name is not put into the statement: it is left with no ORDER BY at all.
        s.click(QStringLiteral("NL; delete from CLIENTS2USER"));
        QCOMPARE(ClientListQuery(std::nullopt, s).sql, QStringLiteral("select * from CLIENTS2USER where 1=1"));
    }
};

QTEST_GUILESS_MAIN(TestClientOps)
#include "tst_clientops.moc"
