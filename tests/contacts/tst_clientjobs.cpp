// The client selection's search and the client group jobs (7-10, 13, 14) against the test server.
#include "contacts/clientjobs.h"
#include "contacts/clientsearch.h"
#include "core/packedrows.h"
#include "fixture.h"
#include "support/failtriggers.h"

#include <QtTest>
#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>
#include <thread>
#include <vector>

using namespace tlvx;
using fixture::rel;

namespace {

// Mirrors the CLIENTS2USER columns that insertClient fills; an invalid birthday is stored as NULL,
// and notMass goes into FLGNOTMASS, where the search treats 0 as mass mailing allowed and 1 as
// forbidden.
struct Person {
    QString NL, NF, NM, MPHONE, EMAIL, WWW, POL;
    QDate birthday;
    int notMass = 0;
};

// Inserts one client as the first test user with SEL fixed at 0 and returns the new ID from the
// returning clause, so the caller can link the client to groups and events.
qint64 insertClient(const Person &p)
{
    // An invalid QDate becomes a null QVariant, so DTDAYROJD is NULL and that client can never
    // match the birth-month or birthday-range criteria.
    return fixture::insertReturning(fixture::user1(),
                                    QStringLiteral("insert into CLIENTS2USER (NL,NF,NM,MPHONE,EMAIL,WWW,POL,DTDAYROJD,FLGNOTMASS,SEL) "
                                                   "values (?,?,?,?,?,?,?,?,?,0) returning ID"),
                                    {p.NL, p.NF, p.NM, p.MPHONE, p.EMAIL, p.WWW, p.POL,
                                     p.birthday.isValid() ? QVariant(p.birthday) : QVariant(), p.notMass});
}

// Last names of the clients the search finds, in the order it gives them.
QStringList found(const ClientCriteria &c)
{
    // Builds the statement from the criteria and reads every row it yields into a PackedRows
    // block, so the test checks the real SQL against the server and not only its text.
    const PackedRows rows = ReadPackedRows(fixture::user1(), ClientSearchQuery(c));
    QStringList names;
    // Keeps the row order the query gives, because the expected lists in the search cases depend
    // on that order, for example the ID order when no criterion is set.
    for (int r = 0; r < rows.size(); ++r)
        names << rows.text(r, rows.fieldIndex(QStringLiteral("NL")));
    return names;
}

// Makes a ticked text criterion; the leading true is the tick, as the case with {false, text}
// shows, where the text is then ignored.
TextCriterion on(const QString &text) { return {true, text}; }

// RunClientJob takes client IDs as text, so each qint64 becomes its decimal string in the same
// order.
QStringList ids(const QList<qint64> &list)
{
    QStringList out;
    for (qint64 id : list)
        out << QString::number(id);
    return out;
}

// count clients with the given FLGNOTMASS, in one transaction; their IDs as text.
QStringList manyClients(int count, int notMass)
{
    // Inserts all rows in one transaction through one prepared statement, so thousands of clients
    // take one commit; the returned IDs come back as text in insertion order, which later tests
    // rely on when they pick clients by index.
    QStringList out;
    RunOwnTransaction(fixture::user1(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
        fb::Statement ins(tr, QStringLiteral("insert into CLIENTS2USER (NL, FLGNOTMASS, SEL) values (?, ?, 0) returning ID"));
        for (int i = 0; i < count; ++i) {
            // Last names are К0, К1, and so on; notMass sets FLGNOTMASS for every inserted row
            // alike.
            ins.execute({QStringLiteral("К%1").arg(i), notMass});
            out << ins.value(0).toString();
        }
    });
    return out;
}

// Puts the clients into the group in one transaction.
void linkAll(qint64 group, const QStringList &clients)
{
    // Writes group memberships directly (RELTYPE 0, group in OB1, client in OB2) without checking
    // for existing pairs, so a client listed twice gets two rows, which the chunk test uses to
    // build a pair stored twice.
    RunOwnTransaction(fixture::user1(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
        fb::Statement ins(tr, QStringLiteral("insert into LINKS2USER (RELTYPE, OB1, OB2) values (0, ?, ?)"));
        for (const QString &c : clients)
            ins.execute({group, c.toLongLong()});
    });
}

int flagOf(qint64 client)
{
    // A NULL flag would read as 0 through toInt; the clients in these tests get the flag set
    // explicitly or by default.
    return fixture::scalar(QStringLiteral("select FLGNOTMASS from CLIENTS2USER where ID = ?"), {client}).toInt();
}

} // namespace

// Each slot runs against the test server as the first test user; the group and event jobs are
// selected by their numeric codes 7, 8, 9, 10, 13 and 14.
class TestClientJobs : public QObject {
    Q_OBJECT

private slots:
    // The fail triggers are installed once for the whole class so that markClient and kMark can
    // make the database refuse writes for a chosen client; they are removed at the end.
    void initTestCase() { failtriggers::install(); }
    void cleanupTestCase() { failtriggers::remove(); }
    // Runs before every test function and every data row, so IDs, links and flags of one case
    // never leak into the next.
    void init() { testenv::wipeUserData(); }

    // Five clients, two groups and two events are set up once; each case then ticks a fresh set of
    // criteria and compares the last names found, in order.
    void searchCriteriaAloneAndCombined()
    {
        const qint64 a = insertClient({QStringLiteral("Иванов"), QStringLiteral("Иван"), QStringLiteral("Иванович"),
                                       QStringLiteral("79130000001"), QStringLiteral("ivanov@mail.ru"), QStringLiteral("ivanov.ru"),
                                       QStringLiteral("М"), QDate(1990, 3, 15), 0});
        // The only client with FLGNOTMASS 1 and the only first name that matches; her birthday is
        // the lower end of the range case.
        const qint64 b = insertClient({QStringLiteral("Иванова"), QStringLiteral("Анна"), QStringLiteral("Петровна"),
                                       QStringLiteral("79130000002"), QStringLiteral("anna@mail.ru"), QString(),
                                       QStringLiteral("Ж"), QDate(1985, 3, 2), 1});
        // No birthday and no patronymic: this client is excluded from the month and range cases
        // and from the patronymic case.
        const qint64 c = insertClient({QStringLiteral("Петров"), QStringLiteral("Петр"), QString(), QStringLiteral("79990000003"),
                                       QStringLiteral("petrov@ya.ru"), QStringLiteral("petrov.com"), QStringLiteral("М"), QDate(), 0});
        const qint64 d = insertClient({QStringLiteral("Сидорова"), QStringLiteral("Ольга"), QString(), QStringLiteral("79130000004"),
                                       QStringLiteral("olga@ya.ru"), QString(), QStringLiteral("Ж"), QDate(2000, 7, 20), 0});
        // The apostrophe in the last name checks that the text reaches the statement as a
        // parameter and not spliced into the SQL; no ID is kept since this client is only ever
        // found by name.
        insertClient({QStringLiteral("О'Нил"), QStringLiteral("Шон"), QString(), QStringLiteral("35300000005"), QString(), QString(),
                      QStringLiteral("М"), QDate(1970, 12, 31), 0});
        // The second group is created under the first; membership is still tested per group, as
        // the "groups" cases show.
        const qint64 g1 = fixture::group(QStringLiteral("Все"), 0);
        const qint64 g2 = fixture::group(QStringLiteral("Вторая"), g1);
        const qint64 e1 = fixture::event(QStringLiteral("ДР"), true);
        const qint64 e2 = fixture::event(QStringLiteral("Праздник"), true);
        // Links of type 0 put clients into groups and links of type 1 bind them to events.
        fixture::link(0, g1, a);
        fixture::link(0, g1, b);
        fixture::link(0, g2, c);
        fixture::link(1, e1, b);
        fixture::link(1, e1, d);
        fixture::link(1, e2, a);
        // These two rows duplicate earlier pairs, so the group and event cases prove that a client
        // is still listed once.
        fixture::link(0, g1, a); // a pair stored twice finds its client once
        fixture::link(1, e1, b);

        // The expected order when nothing filters: the insertion order, which is also the ID
        // order.
        const QStringList all{QStringLiteral("Иванов"), QStringLiteral("Иванова"), QStringLiteral("Петров"),
                              QStringLiteral("Сидорова"), QStringLiteral("О'Нил")};
        // name labels a failing case, set ticks the criteria on a default ClientCriteria, and
        // expected holds last names in the order the query returns them.
        struct Case {
            const char *name;
            std::function<void(ClientCriteria &)> set;
            QStringList expected;
        };
        // Worked cases: "Иванов_" matches only Иванова because _ stands for exactly one character;
        // month 3 with the range 1989–2001 leaves only Иванов, since Иванова is born in 1985 and
        // Сидорова in July; groups {g1} with events {e1} intersect to Иванова alone.
        const QList<Case> cases{
            {"no criterion: everybody by ID", [](ClientCriteria &) {}, all},
            {"last name exact", [](ClientCriteria &k) { k.NL = on(QStringLiteral("Иванов")); }, {QStringLiteral("Иванов")}},
            {"last name with %", [](ClientCriteria &k) { k.NL = on(QStringLiteral("Иванов%")); },
             {QStringLiteral("Иванов"), QStringLiteral("Иванова")}},
            {"last name with _", [](ClientCriteria &k) { k.NL = on(QStringLiteral("Иванов_")); }, {QStringLiteral("Иванова")}},
            {"case-sensitive", [](ClientCriteria &k) { k.NL = on(QStringLiteral("иванов%")); }, {}},
            {"apostrophe is a plain character", [](ClientCriteria &k) { k.NL = on(QStringLiteral(" О'Нил ")); },
             {QStringLiteral("О'Нил")}},
            {"ticked but blank adds nothing", [](ClientCriteria &k) { k.NL = on(QStringLiteral("   ")); }, all},
            {"unticked text is ignored", [](ClientCriteria &k) { k.NL = {false, QStringLiteral("Петров")}; }, all},
            {"first name", [](ClientCriteria &k) { k.NF = on(QStringLiteral("Анна")); }, {QStringLiteral("Иванова")}},
            {"patronymic", [](ClientCriteria &k) { k.NM = on(QStringLiteral("%ич")); }, {QStringLiteral("Иванов")}},
            {"mobile", [](ClientCriteria &k) { k.MPHONE = on(QStringLiteral("7913%")); },
             {QStringLiteral("Иванов"), QStringLiteral("Иванова"), QStringLiteral("Сидорова")}},
            {"e-mail", [](ClientCriteria &k) { k.EMAIL = on(QStringLiteral("%@ya.ru")); },
             {QStringLiteral("Петров"), QStringLiteral("Сидорова")}},
            {"web address", [](ClientCriteria &k) { k.WWW = on(QStringLiteral("%.ru")); }, {QStringLiteral("Иванов")}},
            {"sex", [](ClientCriteria &k) { k.POL = on(QStringLiteral("Ж")); },
             {QStringLiteral("Иванова"), QStringLiteral("Сидорова")}},
            {"mass mailing allowed", [](ClientCriteria &k) { k.byMass = true; k.massText = QStringLiteral("ДА"); },
             {QStringLiteral("Иванов"), QStringLiteral("Петров"), QStringLiteral("Сидорова"), QStringLiteral("О'Нил")}},
            {"mass mailing forbidden", [](ClientCriteria &k) { k.byMass = true; k.massText = QStringLiteral("НЕТ"); },
             {QStringLiteral("Иванова")}},
            {"birth month", [](ClientCriteria &k) { k.byMonth = true; k.month = 3; },
             {QStringLiteral("Иванов"), QStringLiteral("Иванова")}},
            {"birthday range, ends included",
             [](ClientCriteria &k) { k.byRange = true; k.from = QDate(1985, 3, 2); k.to = QDate(1990, 3, 15); },
             {QStringLiteral("Иванов"), QStringLiteral("Иванова")}},
            {"month and range together",
             [](ClientCriteria &k) { k.byMonth = true; k.month = 3; k.byRange = true; k.from = QDate(1989, 1, 1); k.to = QDate(2001, 1, 1); },
             {QStringLiteral("Иванов")}},
            {"groups: member of any chosen", [&](ClientCriteria &k) { k.byGroups = true; k.groups = {g2, g1}; },
             {QStringLiteral("Иванов"), QStringLiteral("Иванова"), QStringLiteral("Петров")}},
            {"groups ticked, none chosen", [](ClientCriteria &k) { k.byGroups = true; }, all},
            {"events", [&](ClientCriteria &k) { k.byEvents = true; k.events = {e1}; },
             {QStringLiteral("Иванова"), QStringLiteral("Сидорова")}},
            {"groups and events", [&](ClientCriteria &k) { k.byGroups = true; k.groups = {g1}; k.byEvents = true; k.events = {e1}; },
             {QStringLiteral("Иванова")}},
            {"groups chosen, events ticked without choice",
             [&](ClientCriteria &k) { k.byGroups = true; k.groups = {g2}; k.byEvents = true; },
             {QStringLiteral("Петров")}},
            {"events chosen, groups unticked", [&](ClientCriteria &k) { k.groups = {g2}; k.byEvents = true; k.events = {e2}; },
             {QStringLiteral("Иванов")}},
            {"several criteria", [](ClientCriteria &k) { k.NL = on(QStringLiteral("Иванов%")); k.POL = on(QStringLiteral("Ж")); },
             {QStringLiteral("Иванова")}},
        };
        // A fresh ClientCriteria per case keeps ticks from one case out of the next.
        for (const Case &cs : cases) {
            ClientCriteria k;
            cs.set(k);
            QCOMPARE_EQ(found(k), cs.expected);
            if (QTest::currentTestFailed())
                QFAIL(cs.name);
        }
    }

    // Checks only the generated SQL text, so the default month and empty dates in the criteria
    // never reach the server.
    void monthAndRangeShareOneNullTest()
    {
        ClientCriteria k;
        // With both date criteria ticked, the DTDAYROJD null test must appear once and the range
        // bound must follow the month comparison directly.
        k.byMonth = true;
        k.byRange = true;
        const QString sql = ClientSearchQuery(k).sql;
        QCOMPARE(sql.count(QStringLiteral("is not NULL")), 1);
        QVERIFY(sql.contains(QStringLiteral("=? AND cast(DTDAYROJD AS DATE)>=?")));
        // With the month unticked, the range alone must carry the null test in front of its lower
        // bound.
        k.byMonth = false;
        QVERIFY(ClientSearchQuery(k).sql.contains(QStringLiteral("(DTDAYROJD is not NULL) and cast(DTDAYROJD AS DATE)>=?")));
    }

    // Three clients, the database refuses the second: the first keeps its change, the second and
    // third are untouched, and the title line reads the failure text.
    void jobStopsAtTheFailingClient_data()
    {
        // One row per job code; the same three-client setup serves group, event and mass-flag
        // jobs.
        QTest::addColumn<int>("code");
        for (int code : {7, 8, 9, 10, 13, 14})
            QTest::addRow("job %d", code) << code;
    }
    void jobStopsAtTheFailingClient()
    {
        QFETCH(int, code);
        // Three clients created in this order; c2 will be refused by the database, so c1 shows
        // what a job stores before a failure and c3 what it never reaches.
        const qint64 c1 = fixture::client(QStringLiteral("Первый"));
        const qint64 c2 = fixture::client(QStringLiteral("Второй"));
        const qint64 c3 = fixture::client(QStringLiteral("Третий"));
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        const qint64 e = fixture::event(QStringLiteral("ДР"), true);
        // Jobs 13 and 14 work on event bindings (type 1); the group jobs 7 and 8 use type 0.
        const bool events = code == 13 || code == 14;
        const int relType = events ? 1 : 0;
        const qint64 target = events ? e : g;
        // Jobs 8 and 14 take relations away, so every client is linked first; otherwise removal
        // would have nothing to remove and prove nothing.
        const bool removing = code == 8 || code == 14;
        if (removing)
            for (qint64 c : {c1, c2, c3})
                fixture::link(relType, target, c);
        // Job 9 allows mass mailings: the clients start forbidden.
        const int before = code == 9 ? 1 : 0;
        if (code == 9)
            for (qint64 c : {c1, c3})
                RunOwnTransaction(fixture::user1(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
                    fb::Statement(tr, QStringLiteral("update CLIENTS2USER set FLGNOTMASS = 1 where ID = ?")).execute({c});
                });
        // From here on the database refuses writes for c2, so the job must stop at the second
        // client.
        failtriggers::markClient(fixture::user1(), c2);

        RecordingProgress progress;
        // The target is passed as the only entry of the second list whatever the job.
        const BatchOutcome outcome =
            RunClientJob(code, fixture::user1(), ids({c1, c2, c3}), {QString::number(target)}, progress);
        QCOMPARE(outcome, BatchOutcome::Failed);
        QCOMPARE(progress.title(), QStringLiteral("Ошибка! Проблемы с БД."));
        // maximum is the selection size and position counts the clients finished, so 1 means only
        // c1 was done.
        QCOMPARE(progress.maximum, 3);
        QCOMPARE(progress.position, 1);

        if (code == 9 || code == 10) {
            QCOMPARE(flagOf(c1), 1 - before);
            QCOMPARE(flagOf(c3), before);
        } else {
            // For adding jobs only c1 gains the pair; for removing jobs only c1 loses it, while c2
            // and c3 keep the pair they started with.
            const QStringList links = fixture::links();
            QCOMPARE(links.contains(rel(relType, target, c1)), !removing);
            QCOMPARE(links.contains(rel(relType, target, c2)), removing);
            QCOMPARE(links.contains(rel(relType, target, c3)), removing);
            // The per-client title shows the job reached c2 and stopped before announcing c3.
            QVERIFY(progress.titles.contains(QStringLiteral("Обрабатываем клиента ID=%1").arg(c2)));
            QVERIFY(!progress.titles.contains(QStringLiteral("Обрабатываем клиента ID=%1").arg(c3)));
        }
    }

    void addingTwiceKeepsOnePairEach()
    {
        // c2's ID is later passed with spaces around it, so entries are trimmed before they are
        // used as IDs.
        const qint64 c1 = fixture::client(QStringLiteral("Первый"));
        const qint64 c2 = fixture::client(QStringLiteral("Второй"));
        const qint64 g1 = fixture::group(QStringLiteral("Все"), 0);
        const qint64 g2 = fixture::group(QStringLiteral("Друзья"), g1);
        const qint64 e = fixture::event(QStringLiteral("ДР"), true);
        // A pair already present before the job must not be stored a second time by job 7.
        fixture::link(0, g2, c1); // already a member before the job
        // Two rounds of the same jobs: the second round finds every pair present and must add
        // nothing.
        for (int round = 0; round < 2; ++round) {
            RecordingProgress p;
            QCOMPARE(RunClientJob(7, fixture::user1(), {QString::number(c1), QStringLiteral(" %1 ").arg(c2)},
                                  {QString::number(g1), QString::number(g2)}, p),
                     BatchOutcome::Done);
            QCOMPARE(p.title(), QStringLiteral("Все клиенты внесены в новые группы!"));
            // Two entries in the selection give position 2, even though some of their pairs
            // already existed.
            QCOMPARE(p.position, 2);
            RecordingProgress p13;
            QCOMPARE(RunClientJob(13, fixture::user1(), {QString::number(c1), QString::number(c2)}, {QString::number(e)}, p13),
                     BatchOutcome::Done);
            QCOMPARE(p13.title(), QStringLiteral("Всем клиентам назначены события!"));
        }
        // Sorted because the comparison with fixture::links() expects this order; six pairs, each
        // once.
        QStringList expected{rel(0, g1, c1), rel(0, g1, c2), rel(0, g2, c1), rel(0, g2, c2), rel(1, e, c1), rel(1, e, c2)};
        expected.sort();
        QCOMPARE(fixture::links(), expected);

        // Taking out of one group leaves the other group and the events alone.
        RecordingProgress p8;
        // Job 8 removes only c2 from g2; c1's membership in g2, both memberships in g1 and both
        // event bindings stay.
        QCOMPARE(RunClientJob(8, fixture::user1(), {QString::number(c2)}, {QString::number(g2)}, p8), BatchOutcome::Done);
        QCOMPARE(p8.title(), QStringLiteral("Клиенты удалены из указанных групп!"));
        expected.removeOne(rel(0, g2, c2));
        QCOMPARE(fixture::links(), expected);
        RecordingProgress p14;
        QCOMPARE(RunClientJob(14, fixture::user1(), {QString::number(c1), QString::number(c2)}, {QString::number(e)}, p14),
                 BatchOutcome::Done);
        QCOMPARE(p14.title(), QStringLiteral("Клиенты освобождены от событий!"));
        // Job 14 removes both event bindings; the three group pairs left by job 8 are untouched.
        QCOMPARE(fixture::links(), (QStringList{rel(0, g1, c1), rel(0, g1, c2), rel(0, g2, c1)}));
    }

    void twoDesksFillingOneGroupStoreEachPairOnce_data()
    {
        // Each desk must see the other's pairs whether they walk the clients in the same order or
        // in opposite orders.
        QTest::addColumn<bool>("opposite");
        QTest::addRow("same order") << false;
        // The second desk starts where the first ends: each meets, chunk after chunk, pairs the
        // other stored after it began.
        QTest::addRow("opposite orders") << true;
    }
    void twoDesksFillingOneGroupStoreEachPairOnce()
    {
        // Two desks of one user put the same clients into the same group at the same moment:
        // each must see the other's relations, so neither stores a pair twice.
        QFETCH(bool, opposite);
        // 6000 clients give each desk many chunks, so their chunks interleave while both run.
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        const QStringList clients = manyClients(6000, 0);
        QStringList reversed = clients;
        std::reverse(reversed.begin(), reversed.end());
        // The counter is a barrier: each thread increments it and spins until both are ready, so
        // both jobs start at nearly the same moment.
        std::atomic<int> ready{0};
        // Failed is the starting value, so a thread that never stored its outcome fails the
        // comparison below.
        BatchOutcome outcome[2] = {BatchOutcome::Failed, BatchOutcome::Failed};
        QString title[2];
        std::vector<std::thread> desks;
        for (int d = 0; d < 2; ++d)
            desks.emplace_back([&, d] {
                RecordingProgress p;
                ++ready;
                while (ready < 2)
                    std::this_thread::yield();
                // With opposite set, the second desk walks the reversed list, meeting first the
                // clients the other desk reaches last.
                outcome[d] = RunClientJob(7, fixture::user1(), opposite && d == 1 ? reversed : clients, {QString::number(g)}, p);
                title[d] = p.title();
            });
        // Joining both threads before reading outcome and title makes their writes to these arrays
        // visible here.
        for (std::thread &t : desks)
            t.join();
        for (int d = 0; d < 2; ++d) {
            QCOMPARE(outcome[d], BatchOutcome::Done);
            QCOMPARE(title[d], client_job_text::addDone);
        }
        // 6000 rows and 6000 distinct clients together mean no pair is missing and none is stored
        // twice.
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from LINKS2USER where RELTYPE = 0 and OB1 = ?"), {g}).toInt(),
                 6000);
        QCOMPARE(fixture::scalar(QStringLiteral("select count(distinct OB2) from LINKS2USER where RELTYPE = 0 and OB1 = ?"), {g})
                     .toInt(),
                 6000);
    }

    // Another desk changes the group between two chunks of a job (it walks the same clients the
    // other way round, so it reaches the clients of the job's later chunks first): the later
    // chunks see what it stored, as a job that looked each pair up again would.
    void anotherDeskBetweenTwoChunks_data()
    {
        // code is the job of the main desk; the other desk always runs job 7 over the reversed
        // list.
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("expected"); // pairs of the group at the end
        // Trace for job 7: the first chunk stores clients 0–499, the other desk then stores the
        // remaining 700 and skips those 500, and the later chunks must store nothing more, giving
        // 1200 rows.
        QTest::addRow("both put in: each pair once") << 7 << 1200;
        // Trace for job 8: the first chunk removes the 500 earlier members, the other desk puts
        // all 1200 in, and the later chunks remove clients 500–1199, leaving the first chunk's
        // 500.
        QTest::addRow("taking out while the other puts in: only the first chunk's stay") << 8 << 500;
    }
    void anotherDeskBetweenTwoChunks()
    {
        QFETCH(int, code);
        QFETCH(int, expected);
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        const QStringList clients = manyClients(1200, 0);
        // Only the clients of the first chunk start as members, so job 8's first chunk has
        // something to remove before the other desk runs.
        if (code == 8) // members before: the first chunk's clients only
            linkAll(g, clients.mid(0, 500));
        QStringList reversed = clients;
        std::reverse(reversed.begin(), reversed.end());
        // The other desk runs synchronously from inside the first position report of the main job.
        struct OtherDeskAfterFirstChunk : RecordingProgress {
            std::function<void()> other;
            void setPosition(int p) override
            {
                RecordingProgress::setPosition(p);
                // std::exchange clears the hook before calling it, so the other job runs once;
                // later position reports find it empty.
                if (other)
                    std::exchange(other, nullptr)();
            }
        } p;
        // Starts as Failed, so the check below also fails if the hook never ran.
        BatchOutcome otherOutcome = BatchOutcome::Failed;
        p.other = [&] {
            RecordingProgress q;
            otherOutcome = RunClientJob(7, fixture::user1(), reversed, {QString::number(g)}, q);
        };
        // The main job must still succeed after another job changed the group between its chunks.
        QCOMPARE(RunClientJob(code, fixture::user1(), clients, {QString::number(g)}, p), BatchOutcome::Done);
        QCOMPARE(otherOutcome, BatchOutcome::Done);
        // Count and distinct count must both equal the expected number, so no client is present
        // twice.
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from LINKS2USER where RELTYPE = 0 and OB1 = ?"), {g}).toInt(),
                 expected);
        QCOMPARE(fixture::scalar(QStringLiteral("select count(distinct OB2) from LINKS2USER where RELTYPE = 0 and OB1 = ?"), {g})
                     .toInt(),
                 expected);
    }

    // Chunks of the walk: an entry repeated across a chunk border, members already there and a
    // pair stored twice before; every pair ends up there once, and taking out removes every row
    // of the pairs taken out and nothing else.
    void chunksStoreEachPairOnceAndRemoveWholePairs()
    {
        // A second group with one member checks that removal from g does not touch another group's
        // rows.
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        const qint64 other = fixture::group(QStringLiteral("Другая"), g);
        QStringList clients = manyClients(1100, 0);
        QStringList before;
        // Every third client starts as a member: indices 0, 3, up to 1098, which is 367 clients.
        for (int i = 0; i < clients.size(); i += 3)
            before << clients.at(i);
        // Client 3 is added again, so the group starts with 368 rows and one pair stored twice.
        before << clients.at(3); // stored twice by other software
        linkAll(g, before);
        fixture::link(0, other, clients.at(7).toLongLong());
        QStringList selection = clients;
        // A copy of client 499 at index 500 puts the same entry on both sides of the border
        // between the first two chunks of 500.
        selection.insert(500, clients.at(499));
        // Two more repeated entries at the end make the selection 1103 entries for 1100 distinct
        // clients.
        selection << clients.at(0) << clients.at(501);

        RecordingProgress p;
        QCOMPARE(RunClientJob(7, fixture::user1(), selection, {QString::number(g)}, p), BatchOutcome::Done);
        // Every entry is counted in the progress, duplicates included, so the position is 1103.
        QCOMPARE(p.position, selection.size());
        // 1100 distinct pairs plus the second row of client 3 that existed before: 1101 rows.
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from LINKS2USER where RELTYPE = 0 and OB1 = ?"), {g}).toInt(),
                 1101);
        QCOMPARE(fixture::scalar(QStringLiteral("select count(distinct OB2) from LINKS2USER where RELTYPE = 0 and OB1 = ?"), {g})
                     .toInt(),
                 1100);

        RecordingProgress p8;
        // Removing the first 700 clients takes both rows of client 3 as well, so 400 rows remain.
        QCOMPARE(RunClientJob(8, fixture::user1(), clients.mid(0, 700), {QString::number(g)}, p8), BatchOutcome::Done);
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from LINKS2USER where RELTYPE = 0 and OB1 = ?"), {g}).toInt(),
                 400);
        // The smallest client left is the 701st, since the selection's IDs ascend in insertion
        // order.
        QCOMPARE(fixture::scalar(QStringLiteral("select min(OB2) from LINKS2USER where RELTYPE = 0 and OB1 = ?"), {g}).toString(),
                 clients.at(700));
        // The membership in the other group is left alone by job 8 on g.
        QCOMPARE(fixture::links().count(rel(0, other, clients.at(7).toLongLong())), 1);
    }

    // The chunk holding the failing client is rolled back and run client by client: the pairs
    // of that chunk's clients before it are stored, though the chunk stored them once before.
    void addingFailsInsideALaterChunkKeepingThePrefix_data()
    {
        QTest::addColumn<int>("code");
        QTest::addRow("groups") << 7;
        QTest::addRow("events") << 13;
    }
    void addingFailsInsideALaterChunkKeepingThePrefix()
    {
        QFETCH(int, code);
        // Jobs 7 and 13 share the chunk and fallback logic; only the relation type of the target
        // differs.
        const qint64 target = code == 7 ? fixture::group(QStringLiteral("Все"), 0) : fixture::event(QStringLiteral("ДР"), true);
        const QStringList clients = manyClients(900, 0);
        // Index 612 lies inside the second chunk of 500, so that chunk is rolled back and redone
        // client by client.
        failtriggers::markClient(fixture::user1(), clients.at(612).toLongLong());
        RecordingProgress p;
        QCOMPARE(RunClientJob(code, fixture::user1(), clients, {QString::number(target)}, p), BatchOutcome::Failed);
        // Clients 0–611 were handled before the refusal, so the position stops at 612.
        QCOMPARE(p.position, 612);
        QCOMPARE(p.title(), QStringLiteral("Ошибка! Проблемы с БД."));
        const QVector<QVariantList> stored =
            fixture::rows(QStringLiteral("select OB2 from LINKS2USER where OB1 = ? order by OB2"), {target});
        // 500 pairs from the first chunk plus 112 stored one by one in the second chunk before the
        // refused client.
        QCOMPARE(stored.size(), 612);
        // The highest client stored is the one just before the marked one; ordering by OB2 follows
        // insertion order here.
        QCOMPARE(stored.last().at(0).toString(), clients.at(611));
    }

    void anInterruptedWalkSaysHowFarItGot()
    {
        // "Прервать" while the second chunk runs: the first chunk stays, the title says so and
        // counts exactly what is stored.
        const QStringList clients = manyClients(1200, 1);
        struct StopAfterFirstChunk : RecordingProgress {
            // Cancellation is asked once the first chunk of 500 is reported, so the walk stops
            // before the second chunk commits.
            bool cancelRequested() const override { return position >= 500; }
        } p;
        QCOMPARE(RunClientJob(9, fixture::user1(), clients, {}, p), BatchOutcome::Cancelled);
        // The title must count what is really stored, read back from the database: 500 of 1200.
        const int stored = fixture::scalar(QStringLiteral("select count(*) from CLIENTS2USER where FLGNOTMASS = 0")).toInt();
        QCOMPARE(stored, 500);
        QCOMPARE(p.title(), batch_text::interrupted.arg(stored).arg(1200));
        // The success text for mass flags must not appear at any point of an interrupted walk.
        QVERIFY(!p.titles.contains(client_job_text::massDone));
    }

    void massFlagJobsChangeOnlyTheSelectedClients()
    {
        const qint64 c1 = fixture::client(QStringLiteral("Первый"));
        const qint64 c2 = fixture::client(QStringLiteral("Второй"));
        RecordingProgress p;
        // Job 10 sets the flag on c2 alone; c1 is outside the selection and must stay 0.
        QCOMPARE(RunClientJob(10, fixture::user1(), {QString::number(c2)}, {}, p), BatchOutcome::Done);
        QCOMPARE(p.title(), QStringLiteral("Информация обновлена!"));
        QCOMPARE(p.titles.size(), 1); // no per-client titles for the mass-mailing flag
        QCOMPARE(flagOf(c1), 0);
        QCOMPARE(flagOf(c2), 1);
        RecordingProgress p9;
        // Job 9 clears the flag on c2 again.
        QCOMPARE(RunClientJob(9, fixture::user1(), {QString::number(c2)}, {}, p9), BatchOutcome::Done);
        QCOMPARE(flagOf(c2), 0);
    }

    void emptySelectionSucceedsAtZeroOfZero()
    {
        RecordingProgress p;
        // Group "1" does not need to exist, since no client is processed.
        QCOMPARE(RunClientJob(7, fixture::user1(), {}, {QStringLiteral("1")}, p), BatchOutcome::Done);
        // The range is still set, to zero of zero, and the success title is shown.
        QVERIFY(p.ranged);
        QCOMPARE(p.maximum, 0);
        QCOMPARE(p.position, 0);
        QCOMPARE(p.title(), QStringLiteral("Все клиенты внесены в новые группы!"));
    }

    void aConnectionThatFailsWritesNothingAndSaysNothing()
    {
        const qint64 c1 = fixture::client(QStringLiteral("Первый"));
        // A wrong password makes the connection fail before any client is touched.
        main_settings_rec_type bad = fixture::user1();
        bad.DBFBpwd = QStringLiteral("wrong");
        RecordingProgress p;
        QCOMPARE(RunClientJob(10, bad, {QString::number(c1)}, {}, p), BatchOutcome::ConnectFailed);
        // The progress is left completely unused: no title and no range.
        QVERIFY(p.titles.isEmpty());
        QVERIFY(!p.ranged);
        QCOMPARE(flagOf(c1), 0);
    }

    void anEntryThatIsNoIdFailsThere()
    {
        const qint64 c1 = fixture::client(QStringLiteral("Первый"));
        const qint64 c2 = fixture::client(QStringLiteral("Второй"));
        RecordingProgress p;
        // "1;2" is not a client ID: c1 before it keeps its change, and c2 after it is never
        // reached.
        QCOMPARE(RunClientJob(10, fixture::user1(), {QString::number(c1), QStringLiteral("1;2"), QString::number(c2)}, {}, p),
                 BatchOutcome::Failed);
        QCOMPARE(p.title(), QStringLiteral("Ошибка! Проблемы с БД."));
        QCOMPARE(flagOf(c1), 1);
        QCOMPARE(flagOf(c2), 0);
    }

    // Many clients go in chunks; a failure deep inside a later chunk still keeps everything before it.
    void failureInsideALaterChunkKeepsThePrefix()
    {
        // Clients are built here instead of with manyClients because one of them needs a special
        // last name.
        QList<qint64> clients;
        RunOwnTransaction(fixture::user1(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
            fb::Statement st(tr, QStringLiteral("insert into CLIENTS2USER (NL, FLGNOTMASS, SEL) values (?, 0, 0) returning ID"));
            for (int i = 0; i < 700; ++i) {
                // The client at index 612 gets the marker text as its last name, so the fail
                // triggers refuse writes to it.
                st.execute({i == 612 ? failtriggers::kMark : QStringLiteral("К%1").arg(i)});
                clients << st.value(0).toLongLong();
            }
        });
        RecordingProgress p;
        // Job 10 sets the flag: the first chunk of 500 and then clients 500–611 one by one are
        // stored before the refusal.
        QCOMPARE(RunClientJob(10, fixture::user1(), ids(clients), {}, p), BatchOutcome::Failed);
        QCOMPARE(p.position, 612);
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from CLIENTS2USER where FLGNOTMASS = 1")).toInt(), 612);
        QCOMPARE(flagOf(clients.at(611)), 1);
        // The client right after the refused one keeps its flag at 0.
        QCOMPARE(flagOf(clients.at(613)), 0);
    }
};

QTEST_GUILESS_MAIN(TestClientJobs)
#include "tst_clientjobs.moc"
