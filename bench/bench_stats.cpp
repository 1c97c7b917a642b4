// Statistics over many sent messages, each figure beside a baseline, medians of several rounds:
//   bench_stats fill N      N sent messages of the bench user over 2025 (written as SYSDBA into the
//                           table behind the sent view, as the server would), 200 mailings, and
//                           N/10 received messages
//   bench_stats read        ReadMessageStats of a month by day (goal 6), week and month, of the
//                           twelve months up to it by day and month, ReadMailingStats of the month,
//                           ReadMailingCounts of one mailing; the baseline is one plain COUNT/SUM
//                           over the same rows without grouping, timed in turns with the figure
// Connection: TLVX_BENCH_DB (server:path), TLVX_BENCH_USER, TLVX_BENCH_PASSWORD,
// TLVX_BENCH_SYSDBA_PASSWORD. Rounds: TLVX_BENCH_ROUNDS (5). Month: TLVX_BENCH_MONTH (yyyy-MM),
// else the last whole month before the newest sent message.
#include "bench/benchenv.h"
#include "core/connection.h"
#include "messages/statsops.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tlvx;

namespace {

using benchenv::sysdba;
using benchenv::user;

// The table behind a per-user view, as the system tables tell it.
QString baseTable(fb::Transaction &tr, const char *view)
{
    fb::Statement q(tr, QStringLiteral("select trim(d.RDB$DEPENDED_ON_NAME) from RDB$DEPENDENCIES d "
                                       "join RDB$RELATIONS r on r.RDB$RELATION_NAME = d.RDB$DEPENDED_ON_NAME "
                                       "where d.RDB$DEPENDENT_NAME = ? and d.RDB$DEPENDED_ON_TYPE = 0 and r.RDB$VIEW_BLR is null"));
    return q.scalar({QString::fromLatin1(view)}).toString();
}

const QDate kFrom(2025, 1, 1);

int fill(qint64 n)
{
    QElapsedTimer t;
    t.start();
    // Mailings through the user's own view, so their keys and owner are the server's.
    QList<qint64> mailings = RunOwnTransaction(user(), fb::TxAccess::Write, [](fb::Transaction &tr) {
        QList<qint64> ids;
        fb::Statement ins(tr, QStringLiteral("insert into RASSYLKIUSER (NAME, STATUS, DTCREATE) values (?, 2, ?) returning ID"));
        for (int i = 0; i < 200; ++i) {
            ins.execute({QStringLiteral("Рассылка %1").arg(i), QDateTime(kFrom.addDays(i), QTime(9, 0))});
            ids << ins.value(0).toLongLong();
        }
        return ids;
    });
    const QString owner = qEnvironmentVariable("TLVX_BENCH_USER");
    RunOwnTransaction(sysdba(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
        const QString sent = baseTable(tr, "SMSENDUSER");
        const QString received = baseTable(tr, "SMSINUSER");
        // Identifiers from the system tables only.
        fb::Statement(tr, QStringLiteral(
                              "execute block (n integer = ?, u varchar(63) = ?, m0 integer = ?) as "
                              "declare i integer = 0; begin while (i < n) do begin "
                              "insert into \"%1\" (IDUSER, NOMABON, TXTMSG, DTSEND, PARTCNT, PRICE, SUBMITSTATUS, IDRASSYLKI) "
                              "values (:u, 79130000000 + mod(:i * 7919, 1000003), 'Поздравляем с праздником!', "
                              "dateadd(:i * 31 second to timestamp '2025-01-01 00:00:00'), mod(:i, 3) + 1, "
                              "mod(:i * 7919, 100000) / 100000.00000, "
                              "decode(mod(:i, 10), 0, null, 1, '05', 2, '01', '00'), "
                              "iif(mod(:i, 4) = 0, 0, :m0 + mod(:i, 200))); "
                              "if (mod(:i, 10) = 0) then "
                              "insert into \"%2\" (IDUSER, NOMABON, TXTMSG, DTSEND, DTREAD) values (:u, '79130000001', 'Ответ', "
                              "dateadd(:i * 31 second to timestamp '2025-01-01 00:00:00'), "
                              "dateadd(:i * 31 second to timestamp '2025-01-01 00:00:00')); "
                              "i = i + 1; end end")
                              .arg(sent, received))
            .execute({n, owner, mailings.first()});
    });
    std::printf("filled %lld sent messages (and %lld received, 200 mailings) in %.1f s\n", static_cast<long long>(n),
                static_cast<long long>((n + 9) / 10), t.elapsed() / 1000.0);
    return 0;
}

// The month to measure: TLVX_BENCH_MONTH (yyyy-MM), else the last whole month before the
// user's newest sent message (the month of that message when it is whole or the messages
// began in it).
QDate chosenMonth(fb::Attachment &att)
{
    const QDate given = QDate::fromString(qEnvironmentVariable("TLVX_BENCH_MONTH") + QStringLiteral("-01"), Qt::ISODate);
    if (given.isValid())
        return given;
    QDate oldest, newest;
    RunShortTransaction(att, fb::TxAccess::Read, [&](fb::Transaction &tr) {
        fb::Statement q(tr, QStringLiteral("select min(DTSEND), max(DTSEND) from SMSENDUSER"));
        q.open();
        q.fetch();
        oldest = q.value(0).toDateTime().date();
        newest = q.value(1).toDateTime().date();
    });
    if (!newest.isValid())
        return QDate(2025, 11, 1);
    const QDate month(newest.year(), newest.month(), 1);
    const bool whole = newest == month.addMonths(1).addDays(-1);
    return whole || oldest >= month ? month : month.addMonths(-1);
}

struct Plain {
    qint64 rows = 0;
    QString cost;
};

// The baseline: one plain COUNT/SUM of the same rows, no grouping.
Plain plainCount(fb::Attachment &att, const QDate &from, const QDate &to)
{
    return RunShortTransaction(att, fb::TxAccess::Read, [&](fb::Transaction &tr) {
        fb::Statement q(tr, QStringLiteral("select count(ID), sum(PARTCNT), cast(coalesce(sum(PRICE), 0) as varchar(40)) "
                                           "from SMSENDUSER where DTSEND >= ? and DTSEND < ?"));
        q.open({QDateTime(from, QTime(0, 0)), QDateTime(to.addDays(1), QTime(0, 0))});
        q.fetch();
        return Plain{q.value(0).toLongLong(), q.value(2).toString()};
    });
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double msOf(const std::function<void()> &run)
{
    QElapsedTimer t;
    t.start();
    run();
    return double(t.nsecsElapsed()) / 1e6;
}

// The figure and its baseline in turns, rounds times each; returns their medians.
std::pair<double, double> alternate(int rounds, const std::function<void()> &figure, const std::function<void()> &baseline)
{
    std::vector<double> f, b;
    for (int i = 0; i < rounds; ++i) {
        if (i % 2) {
            b.push_back(msOf(baseline));
            f.push_back(msOf(figure));
        } else {
            f.push_back(msOf(figure));
            b.push_back(msOf(baseline));
        }
    }
    return {median(f), median(b)};
}

int read()
{
    const int rounds = std::max(1, qEnvironmentVariableIntValue("TLVX_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("TLVX_BENCH_ROUNDS") : 5);
    OwnConnection conn(user());
    fb::Attachment &att = conn.attachment();
    const qint64 all = RunShortTransaction(att, fb::TxAccess::Read, [](fb::Transaction &tr) {
        return fb::Statement(tr, QStringLiteral("select count(*) from SMSENDUSER")).scalar().toLongLong();
    });
    const QDate month = chosenMonth(att);
    const QDate monthEnd = month.addMonths(1).addDays(-1);
    const QDate yearFrom = month.addMonths(-11);
    std::printf("sent messages of the user: %lld; month %s, year %s .. %s; medians of %d rounds, figure and "
                "baseline in turns\n",
                static_cast<long long>(all), qPrintable(month.toString(QStringLiteral("yyyy-MM"))),
                qPrintable(yearFrom.toString(Qt::ISODate)), qPrintable(monthEnd.toString(Qt::ISODate)), rounds);

    const struct {
        const char *name;
        QDate from;
        StatsGrouping by;
        bool goal;
    } figures[] = {{"month by day", month, StatsGrouping::Day, true},
                   {"month by week", month, StatsGrouping::Week, false},
                   {"month by month", month, StatsGrouping::Month, false},
                   {"year by day", yearFrom, StatsGrouping::Day, false},
                   {"year by month", yearFrom, StatsGrouping::Month, false}};
    bool met = true;
    for (const auto &f : figures) {
        MessageStats s;
        Plain p;
        const auto [ms, base] = alternate(rounds, [&] { s = ReadMessageStats(att, f.from, monthEnd, f.by); },
                                          [&] { p = plainCount(att, f.from, monthEnd); });
        const bool same = s.total.sent == p.rows && s.total.cost.text() == p.cost.trimmed();
        std::printf("%s%s (%lld sent): %.0f ms, one COUNT/SUM of the same rows %.0f ms: %.2fx, totals %s",
                    f.goal ? "goal 6: " : "  ", f.name, static_cast<long long>(p.rows), ms, base, ms / base,
                    same ? "equal" : "DIFFER");
        if (f.goal) {
            std::printf(" (goal <= 2000 ms) %s", ms <= 2000 && same ? "met" : "not met");
            met = ms <= 2000 && same;
        }
        std::printf("\n");
    }
    QVector<StatsRow> mailings;
    Plain p;
    const auto [byMailing, base] = alternate(rounds, [&] { mailings = ReadMailingStats(att, month, monthEnd); },
                                             [&] { p = plainCount(att, month, monthEnd); });
    std::printf("  month by mailing (%lld mailings): %.0f ms, baseline %.0f ms: %.2fx\n",
                static_cast<long long>(mailings.size()), byMailing, base, byMailing / base);
    if (!mailings.isEmpty()) {
        const qint64 id = mailings.first().mailingId;
        std::vector<double> one;
        for (int i = 0; i < rounds; ++i)
            one.push_back(msOf([&] { ReadMailingCounts(att, id); }));
        std::printf("  one mailing's counts: %.0f ms\n", median(one));
    }
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    if (mode == QLatin1String("fill") && argc > 2)
        return fill(std::atoll(argv[2]));
    if (mode == QLatin1String("read"))
        return read();
    std::fprintf(stderr, "usage: bench_stats fill N | read\n");
    return 2;
}
