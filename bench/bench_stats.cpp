// Statistics over many sent messages, each figure beside a baseline, medians of several rounds:
//   bench_stats fill N      N sent messages of the bench user over 2025 (written as SYSDBA into the
//                           table behind the sent view, as the server would), 200 mailings, and
//                           N/10 received messages
//   bench_stats read        ReadMessageStats for the year by day, week and month, ReadMailingStats
//                           for the year, ReadMailingCounts of one mailing; the baseline is one
//                           plain COUNT/SUM over the same rows without grouping
// Connection: TLVX_BENCH_DB (server:path), TLVX_BENCH_USER, TLVX_BENCH_PASSWORD,
// TLVX_BENCH_SYSDBA_PASSWORD. Rounds: TLVX_BENCH_ROUNDS (3).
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
const QDate kTo(2025, 12, 31);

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

double medianMs(int rounds, const std::function<void()> &run)
{
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

int read()
{
    const int rounds = std::max(1, qEnvironmentVariableIntValue("TLVX_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("TLVX_BENCH_ROUNDS") : 3);
    OwnConnection conn(user());
    fb::Attachment &att = conn.attachment();
    qint64 rows = 0;
    QString cost;
    const double baseline = medianMs(rounds, [&] {
        RunShortTransaction(att, fb::TxAccess::Read, [&](fb::Transaction &tr) {
            fb::Statement q(tr, QStringLiteral("select count(ID), sum(PARTCNT), cast(sum(PRICE) as varchar(40)) from SMSENDUSER "
                                               "where DTSEND >= ? and DTSEND < ?"));
            q.open({QDateTime(kFrom, QTime(0, 0)), QDateTime(kTo.addDays(1), QTime(0, 0))});
            q.fetch();
            rows = q.value(0).toLongLong();
            cost = q.value(2).toString();
        });
    });
    std::printf("rows of the year: %lld, cost %s\n", static_cast<long long>(rows), qPrintable(cost));
    std::printf("%-40s %9.0f ms\n", "baseline: one COUNT/SUM, no grouping", baseline);
    const struct {
        const char *name;
        StatsGrouping by;
    } groupings[] = {{"ReadMessageStats by day (365 rows)", StatsGrouping::Day},
                     {"ReadMessageStats by week", StatsGrouping::Week},
                     {"ReadMessageStats by month", StatsGrouping::Month}};
    for (const auto &g : groupings) {
        MessageStats s;
        const double ms = medianMs(rounds, [&] { s = ReadMessageStats(att, kFrom, kTo, g.by); });
        const bool same = s.total.sent == rows && s.total.cost.text() == cost;
        std::printf("%-40s %9.0f ms  %.2fx  totals %s\n", g.name, ms, ms / baseline, same ? "equal" : "DIFFER");
    }
    QVector<StatsRow> mailings;
    const double byMailing = medianMs(rounds, [&] { mailings = ReadMailingStats(att, kFrom, kTo); });
    std::printf("%-40s %9.0f ms  %.2fx  (%lld mailings)\n", "ReadMailingStats", byMailing, byMailing / baseline,
                static_cast<long long>(mailings.size()));
    if (!mailings.isEmpty()) {
        const qint64 id = mailings.first().mailingId;
        const double one = medianMs(rounds, [&] { ReadMailingCounts(att, id); });
        std::printf("%-40s %9.0f ms\n", "ReadMailingCounts (one mailing)", one);
    }
    return 0;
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
