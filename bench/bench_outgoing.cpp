// The outgoing queue at scale, each figure beside its baseline, medians of several rounds taken
// alternately in one process (one shot per process was too noisy):
//   bench_outgoing fill N     put N rows into the connected user's queue
//   bench_outgoing lists      the outgoing tab (its real columns): first rows on screen against a
//                             raw libfbclient cursor reading as many rows; then every row
//   bench_outgoing sort       a title click on a column without an index against the raw cursor
//                             of the same statement
//   bench_outgoing delete     deleting a selection (the client's DeleteMessages) against one
//                             prepared "DELETE ... WHERE ID = ?" per row in one transaction, on a
//                             fresh table and after many rows were deleted before
// Connection: TLVX_BENCH_DB (server:path), TLVX_BENCH_USER, TLVX_BENCH_PASSWORD.
// Sizes: TLVX_BENCH_ROUNDS (5), TLVX_BENCH_SORT_ROUNDS (3), TLVX_BENCH_DELETE_ROUNDS (3),
// TLVX_BENCH_DELETE_ROWS (20000 per deletion), TLVX_BENCH_DELETED_BEFORE (100000),
// TLVX_BENCH_BATCHES ("50 100 200": also time these block sizes).
#include "bench/benchenv.h"
#include "core/connection.h"
#include "core/listgrid.h"
#include "core/listmodel.h"
#include "messages/messageops.h"
#include "messages/messagetabs.h"

#include <firebird/Interface.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tlvx;

namespace {

const QString listQuery = QStringLiteral("select * from SMSOUTUSER order by DTCREATE desc");
// The outgoing tab's column without a server index.
const QString unindexedField = QStringLiteral("NOMABON");

long peakKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v.at(v.size() / 2) : (v.at(v.size() / 2 - 1) + v.at(v.size() / 2)) / 2;
}

QString spread(QList<double> v)
{
    std::sort(v.begin(), v.end());
    QStringList parts;
    for (double x : v)
        parts << QString::number(x, 'f', 1);
    return parts.join(QLatin1Char(' '));
}

void verdict(const char *what, double ratio, const char *goal, bool met)
{
    std::printf("  %s: %.2fx (goal %s) %s\n", what, ratio, goal, met ? "MET" : "NOT MET");
}

void fillRows(fb::Attachment &att, qint64 n)
{
    RunShortTransaction(att, fb::TxAccess::Write, [&](fb::Transaction &tr) {
        fb::Statement(tr, QStringLiteral(
                              "execute block (n integer = ?) as declare i integer = 0; begin "
                              "while (i < n) do begin "
                              "insert into SMSOUTUSER (NOMABON, TXTMSG, NOMABONFRMT, TXTMSGTYPE, IDRASSYLKI, REPORTFLG, "
                              "STATUS, DTPLAN, PRIOR, REPEATINTVL) values (79130000000 + mod(:i * 7919, 1000003), "
                              "'Поздравляем с праздником! Ваша скидка ' || :i || ' рублей', 'M', 'R', 0, 0, 1, "
                              "dateadd(:i second to timestamp '2026-01-01 00:00:00'), 1, 0); "
                              "i = i + 1; end end"))
            .execute({n});
    });
}

int fill(qint64 n)
{
    DbConnection conn;
    benchenv::connectOrDie(conn);
    QElapsedTimer t;
    t.start();
    fillRows(conn.attachment(), n);
    std::printf("filled %lld rows in %.1f s\n", static_cast<long long>(n), t.elapsed() / 1000.0);
    return 0;
}

// A raw libfbclient read: transaction, prepare, open, the first `rows` rows (all when 0), close.
// Returns the milliseconds to the last row asked for.
class RawReader {
public:
    RawReader()
        : m_master(Firebird::fb_get_master_interface()), m_st(m_master->getStatus())
    {
        benchenv::connectOrDie(m_conn);
    }
    ~RawReader() { m_st.dispose(); }

    double read(const QString &sql, long rows, long *total = nullptr)
    {
        using namespace Firebird;
        QElapsedTimer t;
        t.start();
        long n = 0;
        double ms = 0;
        try {
            IAttachment *att = m_conn.attachment().raw();
            ITransaction *tra = att->startTransaction(&m_st, 0, nullptr);
            const QByteArray text = sql.toLatin1();
            IStatement *stmt = att->prepare(&m_st, tra, 0, text.constData(), 3, 0);
            IMessageMetadata *meta = stmt->getOutputMetadata(&m_st);
            std::vector<unsigned char> buf(meta->getMessageLength(&m_st));
            IResultSet *rs = stmt->openCursor(&m_st, tra, nullptr, nullptr, meta, 0);
            while ((rows == 0 || n < rows) && rs->fetchNext(&m_st, buf.data()) == IStatus::RESULT_OK)
                ++n;
            ms = t.nsecsElapsed() / 1e6;
            rs->close(&m_st);
            meta->release();
            stmt->free(&m_st);
            tra->commit(&m_st);
        } catch (const FbException &e) {
            char text[1024];
            m_master->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
            std::fprintf(stderr, "%s\n", text);
            std::exit(2);
        }
        if (total)
            *total = n;
        return ms;
    }

private:
    DbConnection m_conn;
    Firebird::IMaster *m_master;
    Firebird::ThrowStatusWrapper m_st;
};

// The outgoing tab as the main window shows it, on a connection of its own.
struct ClientList {
    DbConnection conn;
    ListModel model;
    OutgoingTab *tab = nullptr;

    ClientList()
    {
        benchenv::connectOrDie(conn);
        model.setAttachment(&conn.attachment());
        tab = new OutgoingTab(nullptr, &model);
        tab->resize(1200, 800);
        tab->show();
        QApplication::processEvents();
    }
    ~ClientList() { delete tab; }

    // Runs an action that (re)opens the list and returns the milliseconds until its first rows
    // are painted. Waits on the event loop, so a list that reads in the background is timed too.
    double timeToFirstRows(const std::function<void()> &action)
    {
        QElapsedTimer t;
        t.start();
        action();
        while (model.rowsRead() == 0 && t.elapsed() < 600000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        tab->DBGridOUT->viewport()->repaint();
        QApplication::processEvents();
        return t.nsecsElapsed() / 1e6;
    }
};

int lists(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = envInt("TLVX_BENCH_ROUNDS", 5);
    const long before = peakKiB();
    ClientList client;
    RawReader raw;

    // Warm-up (caches of the server and of the process); also tells how many rows the list reads.
    client.timeToFirstRows([&] { client.model.open(); });
    const long firstRows = client.model.rowsRead();
    client.model.close();
    raw.read(listQuery, firstRows);

    QList<double> clientMs, rawMs;
    for (int r = 0; r < rounds; ++r) {
        auto runClient = [&] {
            clientMs << client.timeToFirstRows([&] { client.model.open(); });
            client.model.close();
        };
        auto runRaw = [&] { rawMs << raw.read(listQuery, firstRows); };
        if (r % 2) {
            runRaw();
            runClient();
        } else {
            runClient();
            runRaw();
        }
    }
    const double c = median(clientMs), w = median(rawMs);
    std::printf("first rows (%ld), median of %d rounds:\n  client list on screen %.1f ms [%s]\n"
                "  raw cursor, same rows %.1f ms [%s]\n",
                firstRows, rounds, c, qPrintable(spread(clientMs)), w, qPrintable(spread(rawMs)));
    verdict("client / raw", c / w, "<= 1.5x", c <= 1.5 * w);

    // Every row: once each, memory noted after the client's read.
    QElapsedTimer t;
    t.start();
    client.model.open();
    client.model.fetchUpTo(std::numeric_limits<int>::max());
    client.tab->DBGridOUT->scrollToBottom();
    QApplication::processEvents();
    const double allClient = t.elapsed() / 1000.0;
    const long rowsAll = client.model.rowsRead();
    const long peak = peakKiB();
    client.model.close();
    long rawRows = 0;
    const double allRaw = raw.read(listQuery, 0, &rawRows) / 1000.0;
    std::printf("every row: client %ld rows in %.1f s, raw %ld rows in %.1f s; client peak memory %ld KiB "
                "(%ld KiB before the list)\n",
                rowsAll, allClient, rawRows, allRaw, peak, before);
    return 0;
}

int sort(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = envInt("TLVX_BENCH_SORT_ROUNDS", 3);
    ClientList client;
    RawReader raw;
    client.model.open();
    const long firstRows = client.model.rowsRead();
    int column = -1;
    for (int i = 0; i < client.model.shownColumns().size(); ++i)
        if (client.model.shownColumns().at(i).field == unindexedField)
            column = i;
    if (column < 0) {
        std::fprintf(stderr, "the outgoing tab has no column %s\n", qPrintable(unindexedField));
        return 2;
    }

    // Each click flips the order, so every round sorts anew; the raw cursor runs the statement the
    // list ran.
    QList<double> clientMs, rawMs;
    for (int r = 0; r < rounds; ++r) {
        clientMs << client.timeToFirstRows([&] { client.model.sortByColumn(column); });
        const QString sql = client.model.currentQuery().sql;
        rawMs << raw.read(sql, firstRows);
    }
    client.model.close();
    const double c = median(clientMs), w = median(rawMs);
    std::printf("sort by %s (no index), first rows, median of %d rounds:\n  client title click to rows on "
                "screen %.1f ms [%s]\n  raw cursor, same statement %.1f ms [%s]\n",
                qPrintable(unindexedField), rounds, c, qPrintable(spread(clientMs)), w, qPrintable(spread(rawMs)));
    std::printf("  client / raw: %.2fx (the server's sort; the window must stay alive meanwhile)\n", c / w);
    return 0;
}

// One way of deleting a selection, timed in milliseconds.
struct Deleter {
    QString name;
    std::function<qint64(fb::Attachment &, const QList<qint64> &)> run;
};

QList<qint64> queueIds(fb::Attachment &att)
{
    return RunShortTransaction(att, fb::TxAccess::Read, [&](fb::Transaction &tr) {
        QList<qint64> ids;
        fb::Statement st(tr, QStringLiteral("select ID from SMSOUTUSER order by ID"));
        st.open();
        while (st.fetch())
            ids << st.value(0).toLongLong();
        return ids;
    });
}

// Fills the rows every deleter needs for every round, then deletes slices of them, the deleters
// taking turns. Returns the median milliseconds of each deleter.
QList<double> timeDeletions(fb::Attachment &att, const QList<Deleter> &deleters, int rounds, int perDeletion)
{
    const QList<qint64> before = queueIds(att);
    fillRows(att, qint64(perDeletion) * rounds * deleters.size());
    QList<qint64> ids = queueIds(att);
    ids.erase(ids.begin(), ids.begin() + before.size()); // the new rows come last

    QList<QList<double>> ms(deleters.size());
    qsizetype next = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < deleters.size(); ++k) {
            const int d = (k + r) % int(deleters.size());
            const QList<qint64> slice = ids.mid(next, perDeletion);
            next += perDeletion;
            QElapsedTimer t;
            t.start();
            const qint64 deleted = deleters.at(d).run(att, slice);
            ms[d] << t.nsecsElapsed() / 1e6;
            if (deleted != slice.size()) {
                std::fprintf(stderr, "%s deleted %lld of %lld rows\n", qPrintable(deleters.at(d).name),
                             static_cast<long long>(deleted), static_cast<long long>(slice.size()));
                std::exit(2);
            }
        }
    }
    QList<double> medians;
    for (qsizetype d = 0; d < deleters.size(); ++d) {
        medians << median(ms.at(d));
        std::printf("  %-28s %8.1f ms  %7.0f rows/s  [%s]\n", qPrintable(deleters.at(d).name), medians.last(),
                    perDeletion / medians.last() * 1000, qPrintable(spread(ms.at(d))));
    }
    return medians;
}

int deletion()
{
    const int rounds = envInt("TLVX_BENCH_DELETE_ROUNDS", 3);
    const int perDeletion = envInt("TLVX_BENCH_DELETE_ROWS", 20000);
    const int deletedBefore = envInt("TLVX_BENCH_DELETED_BEFORE", 100000);
    DbConnection conn;
    benchenv::connectOrDie(conn);

    QList<Deleter> deleters{
        {QStringLiteral("per row, prepared, one tx"),
         [](fb::Attachment &att, const QList<qint64> &ids) {
             return RunShortTransaction(att, fb::TxAccess::Write, [&](fb::Transaction &tr) {
                 fb::Statement st(tr, QStringLiteral("DELETE FROM SMSOUTUSER WHERE ID = ?"));
                 qint64 n = 0;
                 for (qint64 id : ids)
                     n += st.execute({id});
                 return n;
             });
         }},
        {QStringLiteral("client (DeleteMessages)"),
         [](fb::Attachment &att, const QList<qint64> &ids) { return DeleteMessages(att, MessageList::Outgoing, ids); }},
    };
    for (const QString &b : qEnvironmentVariable("TLVX_BENCH_BATCHES").split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const int size = b.toInt();
        if (size > 0)
            deleters << Deleter{QStringLiteral("block of %1 IDs").arg(size),
                                [size](fb::Attachment &att, const QList<qint64> &ids) {
                                    return RunShortTransaction(att, fb::TxAccess::Write, [&](fb::Transaction &tr) {
                                        return ExecuteForIds(tr, QStringLiteral("DELETE FROM SMSOUTUSER WHERE ID = :id"),
                                                             ids, {}, size);
                                    });
                                }};
    }

    std::printf("deleting %d selected rows, median of %d rounds:\n fresh table\n", perDeletion, rounds);
    const QList<double> fresh = timeDeletions(conn.attachment(), deleters, rounds, perDeletion);

    // The normal life of a queue: many rows deleted before, the indexes' statistics long stale.
    fillRows(conn.attachment(), deletedBefore);
    const qint64 gone = RunShortTransaction(conn.attachment(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
        return fb::Statement(tr, QStringLiteral("DELETE FROM SMSOUTUSER")).execute();
    });
    std::printf(" after %lld rows were deleted before\n", static_cast<long long>(gone));
    const QList<double> after = timeDeletions(conn.attachment(), deleters, rounds, perDeletion);

    verdict("fresh table, per row / client", fresh.at(0) / fresh.at(1), ">= 2x", fresh.at(0) >= 2 * fresh.at(1));
    verdict("after deletions, per row / client", after.at(0) / after.at(1), ">= 2x", after.at(0) >= 2 * after.at(1));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    if (mode == QLatin1String("fill") && argc > 2)
        return fill(std::atoll(argv[2]));
    if (mode == QLatin1String("lists"))
        return lists(argc, argv);
    if (mode == QLatin1String("sort"))
        return sort(argc, argv);
    if (mode == QLatin1String("delete"))
        return deletion();
    std::fprintf(stderr, "usage: bench_outgoing fill N | lists | sort | delete\n");
    return 1;
}
