// Group members and the group operations on a user who already holds many relations.
//   bench_groups fill                 100,000 clients, 200 groups ("Группа 20000" with 20,000
//                                     members, "Пустая" with none), 150,000 relations, 20 events
//   bench_groups members [ROUNDS]     the group mailing's member read of "Группа 20000"
//   bench_groups lists [ROUNDS]       first rows of the client list of that group and of the
//                                     client selection with two groups ticked
//   bench_groups jobs N               jobs 7 (twice), 8, 13 (twice), 14, 10, 9 over the first N clients
//   bench_groups old-members          the member read as it was (per client row), for the record
// Each prints its figure beside its baseline, the ratio and "met" / "not met".
// Connection: TLVX_BENCH_DB (server:path), TLVX_BENCH_USER, TLVX_BENCH_PASSWORD.
#include "bench/benchenv.h"
#include "contacts/clientjobs.h"
#include "contacts/clientops.h"
#include "contacts/clientsearch.h"
#include "core/listmodel.h"
#include "core/packedrows.h"
#include "mailings/mailingops.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

using namespace tlvx;

namespace {

// Sorting a copy leaves the caller's list as it was. For an even count this takes the upper middle
// value: {1,2,3,4} gives index 2, which is 3. An empty list gives 0.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

const char *verdict(bool met) { return met ? "met" : "not met"; }

// Each call runs in a read transaction of its own.
QVariant scalar(const QString &sql, const QVariantList &params = {})
{
    return RunOwnTransaction(benchenv::user(), fb::TxAccess::Read,
                             [&](fb::Transaction &tr) { return fb::Statement(tr, sql).scalar(params); });
}

// Of several groups with the same name, the lowest ID wins. A missing group ends the program with
// code 2.
qint64 groupNamed(const QString &name)
{
    const QVariant v = scalar(QStringLiteral("select first 1 ID from GRCLIENTS2USER where NAME = ? order by ID"), {name});
    if (v.isNull()) {
        std::fprintf(stderr, "no group \"%s\"\n", qPrintable(name));
        std::exit(2);
    }
    return v.toLongLong();
}

// A second group with members, for the selection with two groups ticked.
qint64 anotherGroupWithMembers(qint64 besides)
{
    // The group that holds the most RELTYPE 0 relations, other than besides. When no other group
    // qualifies, the null result gives 0 through toLongLong.
    return scalar(QStringLiteral("select first 1 OB1 from LINKS2USER where RELTYPE = 0 and OB1 <> ? and OB1 in "
                                 "(select ID from GRCLIENTS2USER) group by OB1 order by count(*) desc"),
                  {besides})
        .toLongLong();
}

// Seconds of a raw cursor read to its end; rows counts them.
double rawRead(const QString &sql, const QVariantList &params, int *rows = nullptr)
{
    // The timing covers the whole RunOwnTransaction call as well as the fetches. Rows are only
    // counted; their values are never read.
    QElapsedTimer t;
    t.start();
    int n = 0;
    RunOwnTransaction(benchenv::user(), fb::TxAccess::Read, [&](fb::Transaction &tr) {
        fb::Statement q(tr, sql);
        q.open(params);
        while (q.fetch())
            ++n;
        q.closeCursor();
    });
    if (rows)
        *rows = n;
    return t.nsecsElapsed() / 1e9;
}

void fill()
{
    QElapsedTimer t;
    t.start();
    // One execute block in one write transaction. Every client with i mod 10 = 3 gets FLGNOTMASS
    // 1, which is 10,000 clients. "Группа 20000" receives clients m, m+5, …, m+99995. The 110,000
    // spread relations cycle OB1 through root+2 to root+198, so i = 1 goes to group root+3 and
    // client m+7919. The last loop writes 20,000 RELTYPE 1 relations with OB1 from 1 to 20.
    RunOwnTransaction(benchenv::user(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
        fb::Statement(tr, QStringLiteral(
                              "execute block as declare i integer = 0; declare root integer; declare g integer; declare m integer; begin "
                              "while (i < 100000) do begin insert into CLIENTS2USER (NL,NF,NM,MPHONE,POL,FLGNOTMASS,SEL) "
                              "values ('Фамилия' || :i, 'Имя', 'Отчество', '7913' || :i, 'Ж', iif(mod(:i, 10) = 3, 1, 0), 0); "
                              "i = i + 1; end "
                              "select min(ID) from CLIENTS2USER into :m; "
                              "insert into GRCLIENTS2USER (NAME, IDROD) values ('Все', 0) returning ID into :root; "
                              "insert into GRCLIENTS2USER (NAME, IDROD) values ('Пустая', :root); "
                              "i = 0; while (i < 197) do begin "
                              "insert into GRCLIENTS2USER (NAME, IDROD) values ('Группа ' || :i, :root); i = i + 1; end "
                              "insert into GRCLIENTS2USER (NAME, IDROD) values ('Группа 20000', :root) returning ID into :g; "
                              "i = 0; while (i < 20000) do begin "
                              "insert into LINKS2USER (RELTYPE, OB1, OB2) values (0, :g, :m + :i * 5); i = i + 1; end "
                              "i = 0; while (i < 110000) do begin "
                              "insert into LINKS2USER (RELTYPE, OB1, OB2) values (0, :root + 2 + mod(:i, 197), "
                              ":m + mod(:i * 7919, 100000)); i = i + 1; end "
                              "i = 0; while (i < 20000) do begin "
                              "insert into LINKS2USER (RELTYPE, OB1, OB2) values (1, 1 + mod(:i, 20), "
                              ":m + mod(:i * 104729, 100000)); i = i + 1; end "
                              "end"))
            .execute();
    });
    // elapsed is in milliseconds, so it is divided by 1000 to print seconds.
    std::printf("fill: 100000 clients, 200 groups, 150000 relations in %.1f s\n", t.elapsed() / 1000.0);
}

void members(int rounds)
{
    const qint64 g = groupNamed(QStringLiteral("Группа 20000"));
    QList<double> figure, base;
    int n = 0, pass = 0;
    // Each round stores one baseline and one figure. n and pass keep the last round's counts: the
    // recipients read and the raw relations seen.
    for (int r = 0; r < rounds; ++r) {
        // Alternated with the baseline, so both see the same machine.
        base << rawRead(QStringLiteral("select OB2 from LINKS2USER where RELTYPE=0 and OB1=?"), {g}, &pass);
        QStringList list;
        QElapsedTimer t;
        t.start();
        // A failed member read ends the program with code 1, because a median of failures would
        // mean nothing.
        if (!LoadGroupRecipients(benchenv::user(), QString::number(g), true, list)) {
            std::fprintf(stderr, "the member read failed\n");
            std::exit(1);
        }
        figure << t.nsecsElapsed() / 1e9;
        n = int(list.size());
    }
    // The ratio is printed as 0 when the baseline median is 0, so nothing is divided by zero.
    const double f = median(figure), b = median(base);
    std::printf("goal 3: group members %d (of %d relations, only those open to mailings): %.2f s (goal <= 1 s) %s; "
                "one raw pass over the group's relations %.2f s, ratio %.2f\n",
                n, pass, f, verdict(f <= 1.0), b, b > 0 ? f / b : 0.0);
}

// Seconds of work run on a thread of its own, or a negative value when the server was told to
// cancel it after limit seconds (a client that just goes away leaves the server working on).
double capped(double limit, const std::function<void()> &work)
{
    // The Scope installs cancel for the worker thread only. Exceptions thrown by work are
    // swallowed, so done is always set and the wait loop always ends.
    fb::CallCancel cancel;
    std::atomic<bool> done{false};
    QElapsedTimer t;
    t.start();
    std::thread worker([&] {
        fb::CallCancel::Scope scope(&cancel);
        try {
            work();
        } catch (const std::exception &) {
        }
        done = true;
    });
    // The poll wakes every 50 ms. Because the finished figure is read after the loop, it can
    // include up to about 50 ms of that sleep.
    while (!done && t.elapsed() < limit * 1000)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool stopped = !done;
    // Only an overrun is cancelled. join then waits until the work actually returns, so the
    // function's own duration can run past limit.
    if (stopped)
        cancel.cancel(false);
    worker.join();
    // Called after join, once no thread can still be using the cancel.
    cancel.finish();
    return stopped ? -1.0 : t.nsecsElapsed() / 1e9;
}

// A negative value marks a cancelled run. The flush makes each line appear before the next capped
// case, which may take minutes.
void printBefore(const char *what, double s, double limit)
{
    if (s < 0)
        std::printf("before: %s: > %.0f s (cancelled)\n", what, limit);
    else
        std::printf("before: %s: %.2f s\n", what, s);
    std::fflush(stdout);
}

// In seconds: capped waits 120000 ms before it cancels.
constexpr double kBeforeLimit = 120;

void oldMembers()
{
    const qint64 g = groupNamed(QStringLiteral("Группа 20000"));
    const double s = capped(kBeforeLimit, [&] {
        // The IN subquery form, filtered on FLGNOTMASS and ordered, read to its end under the cap.
        rawRead(QStringLiteral("SELECT ID FROM CLIENTS2USER WHERE FLGNOTMASS=0 AND ID IN "
                               "(SELECT OB2 FROM LINKS2USER WHERE RELTYPE=0 AND OB1=?) ORDER BY ID"),
                {g});
    });
    printBefore("group members 20000 by the per-row statement", s, kBeforeLimit);
}

// Seconds of a raw cursor to its first rows (as many as a list reads first).
double rawFirst(DbConnection &conn, const ListQuery &query)
{
    // Opens its own read transaction on the given connection. The time stops before the cursor is
    // closed and the commit runs, so those two steps are not counted.
    QElapsedTimer t;
    t.start();
    fb::Transaction tr(conn.attachment(), fb::TxAccess::Read);
    fb::Statement q(tr, query.sql);
    q.open(query.params);
    for (int i = 0; i < 200 && q.fetch(); ++i) {
    }
    const double s = t.nsecsElapsed() / 1e9;
    q.closeCursor();
    tr.commit();
    return s;
}

// Seconds to the first rows of the list through the list model, as the window opens it.
double firstRows(DbConnection &conn, const ListQuery &query, int *rows)
{
    // The builder ignores the sort state and always returns the fixed query. The time covers
    // open() alone, and rowsRead() reports how many rows the model read there.
    ListModel list;
    list.setAttachment(&conn.attachment());
    list.setQueryBuilder([&](const SortState &) { return query; });
    QElapsedTimer t;
    t.start();
    list.open();
    const double s = t.nsecsElapsed() / 1e9;
    *rows = list.rowsRead();
    list.close();
    return s;
}

void lists(int rounds)
{
    const qint64 g = groupNamed(QStringLiteral("Группа 20000"));
    const qint64 g2 = anotherGroupWithMembers(g);
    DbConnection conn;
    benchenv::connectOrDie(conn);

    struct Case {
        const char *name;
        ListQuery query;
        QString pass; // the one pass over the relations every correct answer needs
        QVariantList passParams;
    };
    // One click on NL sorts the group's client list by last name; SortState{} leaves it unsorted.
    SortState byName;
    byName.click(QStringLiteral("NL"));
    ClientCriteria two;
    // A search restricted to the two groups g and g2.
    two.byGroups = true;
    two.groups = {g, g2};
    const QList<Case> cases{
        {"client list of the group", ClientListQuery(g, SortState{}),
         QStringLiteral("select OB2 from LINKS2USER where RELTYPE=0 and OB1=?"), {g}},
        {"client list of the group sorted by last name", ClientListQuery(g, byName),
         QStringLiteral("select OB2 from LINKS2USER where RELTYPE=0 and OB1=?"), {g}},
        {"client selection, two groups ticked", ClientSearchQuery(two),
         QStringLiteral("select OB2 from LINKS2USER where RELTYPE=0 and OB1 in (?,?)"), {g, g2}},
    };
    for (const Case &c : cases) {
        QList<double> figure, base, pass;
        int n = 0;
        // Each round takes pass, then base, then figure, so all three see the same machine state.
        // Each figure keeps only its median.
        for (int r = 0; r < rounds; ++r) {
            pass << rawRead(c.pass, c.passParams);
            base << rawFirst(conn, c.query);
            figure << firstRows(conn, c.query, &n);
        }
        const double f = median(figure), b = median(base), p = median(pass);
        const double ratio = b > 0 ? f / b : 0.0;
        std::printf("first rows: %s: %d rows in %.2f s; raw cursor of the statement %.2f s, ratio %.2f (goal <= 1.5) %s; "
                    "one raw pass over its relations read whole %.2f s (ratio to it %.2f)\n",
                    c.name, n, f, b, ratio, verdict(ratio <= 1.5), p, p > 0 ? f / p : 0.0);
    }
    // The capped runs of these statements only happen when this variable is set, because each can
    // take up to two minutes.
    if (qEnvironmentVariableIsSet("TLVX_BENCH_BEFORE")) {
        // The statements as they were: a check per client row.
        const ListQuery old{QStringLiteral("select * from CLIENTS2USER where ID in (select OB2 from LINKS2USER where "
                                           "RELTYPE=0 and OB1=?) order by NL"),
                            {g}};
        const ListQuery oldTwo{QStringLiteral("SELECT ID,MPHONE,NL,NF,NM,PERS,NDEF,EMAIL,WWW,POL,DTDAYROJD FROM CLIENTS2USER "
                                              "WHERE ID IN (SELECT OB2 FROM LINKS2USER WHERE RELTYPE=0 AND OB1 IN (?,?)) ORDER BY ID"),
                               {g, g2}};
        // On a connection of the cancelled thread's own, so the cancel reaches it.
        auto ownFirst = [](const ListQuery &q) {
            // The closure keeps its own copy of the query. It connects inside the worker thread,
            // so the capped time includes connecting.
            return [q] {
                DbConnection own;
                benchenv::connectOrDie(own);
                rawFirst(own, q);
            };
        };
        printBefore("first rows of the group sorted by last name", capped(kBeforeLimit, ownFirst(old)), kBeforeLimit);
        printBefore("first rows of the selection, two groups ticked", capped(kBeforeLimit, ownFirst(oldTwo)), kBeforeLimit);
    }
}

void jobs(int count)
{
    QStringList ids;
    RunOwnTransaction(benchenv::user(), fb::TxAccess::Read, [&](fb::Transaction &tr) {
        // The count is formatted into the statement as an integer. The IDs come in ascending
        // order, so repeated runs cover the same clients.
        fb::Statement q(tr, QStringLiteral("select first %1 ID from CLIENTS2USER order by ID").arg(count));
        q.open();
        while (q.fetch())
            ids << q.value(0).toString();
    });
    const QString group = QString::number(groupNamed(QStringLiteral("Группа 20000")));
    // The event with the lowest ID, or "1" when the user has no events.
    const QVariant e = scalar(QStringLiteral("select first 1 ID from EVENTPLANUSER order by ID"));
    const QString event = e.isNull() ? QStringLiteral("1") : e.toString();
    const qint64 relations = scalar(QStringLiteral("select count(*) from LINKS2USER")).toLongLong();
    std::printf("jobs over %lld clients; the user holds %lld relations\n", qlonglong(ids.size()), relations);

    // The keyed floor: job 10 changes each client by its key and nothing else.
    struct Step {
        int code;
        const char *what;
    };
    // Jobs 7 and 13 run twice: the second run meets pairs that already exist. Jobs 8 and 14 then
    // undo them, and 10 comes before 9, so the clients end open to mailings.
    const Step steps[] = {{7, "into a group of 20,000"}, {7, "again: every pair there"}, {8, "out of the group"},
                          {13, "assign an event"},        {13, "again: every pair there"}, {14, "withdraw the event"},
                          {10, "forbid mailings"},        {9, "allow mailings"}};
    for (const Step &s : steps) {
        RecordingProgress p;
        // Jobs 7 and 8 take the group, 13 and 14 take the event, and 9 and 10 take no target.
        const QString target = s.code == 7 || s.code == 8 ? group : s.code == 13 || s.code == 14 ? event : QString();
        QElapsedTimer t;
        t.start();
        const BatchOutcome outcome =
            RunClientJob(s.code, benchenv::user(), ids, target.isEmpty() ? QStringList() : QStringList{target}, p);
        const double sec = t.nsecsElapsed() / 1e9;
        // "met" requires both at most 10 s and a Done outcome; the ratio printed is the time
        // divided by 10 s.
        std::printf("goal 4: job %d (%s) over %lld clients: %.2f s (goal <= 10 s, ratio %.2f) %s; \"%s\"\n", s.code, s.what,
                    qlonglong(ids.size()), sec, sec / 10.0, verdict(sec <= 10.0 && outcome == BatchOutcome::Done),
                    qPrintable(p.title()));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    // rounds default to 5 and the job count to 50000. An unknown mode prints the usage text and
    // exits with 2.
    if (mode == QLatin1String("fill"))
        fill();
    else if (mode == QLatin1String("members"))
        members(args.value(2, QStringLiteral("5")).toInt());
    else if (mode == QLatin1String("old-members"))
        oldMembers();
    else if (mode == QLatin1String("lists"))
        lists(args.value(2, QStringLiteral("5")).toInt());
    else if (mode == QLatin1String("jobs"))
        jobs(args.value(2, QStringLiteral("50000")).toInt());
    else {
        std::fprintf(stderr, "usage: bench_groups fill | members [ROUNDS] | lists [ROUNDS] | jobs [N] | old-members\n");
        return 2;
    }
    return 0;
}
