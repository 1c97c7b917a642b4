// Storing a mailing: the mailing writer over a loopback server, next to one literal statement per
// message over the same server and to the embedded engine's own prepared insert, in one run; beside
// them the writer's block in the embedded engine and over loopback from a buffer laid out once, and
// the server's own loop of the same inserts (where the limit of one connection lies); then the
// wizard's lines for as many clients from the database.
//   bench_mailing N EMBEDDED_DB
// Server: TLVX_BENCH_DB (server:path), TLVX_BENCH_USER, TLVX_BENCH_PASSWORD. EMBEDDED_DB is a
// database file of the same schema that no server holds open (user BENCH, role TLVXUSER).
#include "bench/benchenv.h"
#include "core/connection.h"
#include "core/win1251.h"
#include "mailings/mailingops.h"

#include <firebird/Interface.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/resource.h>

using namespace tlvx;

namespace {

main_settings_rec_type embeddedSettings(const QString &path)
{
    main_settings_rec_type s;
    s.DBFBlocal = true;
    s.DBFBfile = path;
    s.DBFBusername = QStringLiteral("BENCH");
    s.DBFBpwd = QStringLiteral("unused"); // the embedded engine checks none
    s.DBFBrole = QStringLiteral("TLVXUSER");
    return s;
}

// CPU seconds this process has used (the client's share of a loopback run).
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

QString number(long i) { return QStringLiteral("7913%1").arg(i, 7, 10, QLatin1Char('0')); }
QString text(long i) { return QStringLiteral("Уважаемый клиент %1, для Вас скидка 10% до конца месяца! Магазин Ромашка").arg(i); }

const char *const insertSql =
    "INSERT INTO smsoutuser (NOMABON,TXTMSG,NOMABONFRMT,TXTMSGTYPE,IDRASSYLKI,REPORTFLG,STATUS,DTPLAN,PRIOR,FLGUSETIME,"
    "TIMEON,TIMEOFF) VALUES (?,?,'M',?,?,1,0,?,0,1,?,?)";

// Rows per second of the inserts alone and of the whole job, its commit included.
struct Rates {
    double inserts = 0;
    double whole = 0;
};

// The engine's own rate: one INSERT prepared once, executed per message from a message buffer laid
// out once by the statement's own metadata, everything in one transaction, committed.
Rates embeddedPrepared(const QString &path, long n)
{
    using namespace Firebird;
    DbConnection conn;
    benchenv::connectOrDie(conn, embeddedSettings(path));
    IMaster *master = fb_get_master_interface();
    IUtil *util = master->getUtilInterface();
    ThrowStatusWrapper st(master->getStatus());
    Rates rate;
    try {
        IAttachment *att = conn.attachment().raw();
        ITransaction *tra = att->startTransaction(&st, 0, nullptr);
        IStatement *stmt = att->prepare(&st, tra, 0, insertSql, 3, 0);
        IMessageMetadata *meta = stmt->getInputMetadata(&st);
        std::vector<unsigned char> buf(meta->getMessageLength(&st), 0);
        auto at = [&](unsigned i) { return buf.data() + meta->getOffset(&st, i); };
        for (unsigned i = 0; i < meta->getCount(&st); ++i)
            std::memset(buf.data() + meta->getNullOffset(&st, i), 0, 2);
        auto putText = [&](unsigned i, const QByteArray &b) {
            const auto len = static_cast<unsigned short>(std::min<qsizetype>(b.size(), meta->getLength(&st, i)));
            std::memcpy(at(i), &len, 2);
            std::memcpy(at(i) + 2, b.constData(), len);
        };
        const int mailingId = 1;
        std::memcpy(at(3), &mailingId, 4);
        ISC_TIMESTAMP planned;
        planned.timestamp_date = util->encodeDate(2026, 12, 25);
        planned.timestamp_time = util->encodeTime(9, 30, 0, 0);
        std::memcpy(at(4), &planned, sizeof planned);
        const ISC_TIME on = util->encodeTime(9, 0, 0, 0), off = util->encodeTime(21, 0, 0, 0);
        std::memcpy(at(5), &on, sizeof on);
        std::memcpy(at(6), &off, sizeof off);
        const QByteArray type("R");
        QElapsedTimer t;
        t.start();
        for (long i = 0; i < n; ++i) {
            putText(0, number(i).toLatin1());
            putText(1, toWin1251(text(i)));
            putText(2, type);
            stmt->execute(&st, tra, meta, buf.data(), nullptr, nullptr);
        }
        rate.inserts = n / (t.nsecsElapsed() / 1e9);
        meta->release();
        stmt->free(&st);
        tra->commit(&st);
        rate.whole = n / (t.nsecsElapsed() / 1e9);
    } catch (const FbException &e) {
        char msg[1024];
        util->formatStatus(msg, sizeof msg, e.getStatus());
        std::fprintf(stderr, "embedded: %s\n", msg);
        std::exit(2);
    }
    st.dispose();
    return rate;
}

// The limit of the statement shape: one INSERT (rows 1) or an EXECUTE BLOCK of `rows` inserts of
// the writer's shape, prepared once and executed from a message buffer laid out once by the
// server's own description of the parameters, in one transaction, committed or rolled back.
// Over loopback with the bench user's settings, or in the embedded engine with its own.
double rawBlock(long n, int rows, bool commit = false, const main_settings_rec_type &settings = benchenv::user())
{
    using namespace Firebird;
    DbConnection conn;
    benchenv::connectOrDie(conn, settings);
    IMaster *master = fb_get_master_interface();
    IUtil *util = master->getUtilInterface();
    ThrowStatusWrapper st(master->getStatus());
    QByteArray sql;
    if (rows == 1) {
        sql = "INSERT INTO smsoutuser (NOMABON,TXTMSG,NOMABONFRMT,TXTMSGTYPE,IDRASSYLKI,REPORTFLG,STATUS,DTPLAN,PRIOR,"
              "FLGUSETIME,TIMEON,TIMEOFF) VALUES (?,?,'M',?,?,1,0,?,0,1,?,?)";
    } else {
        sql = "EXECUTE BLOCK (RID BIGINT = ?, RPL TIMESTAMP = ?, RON TIME = ?, ROFF TIME = ?";
        QByteArray body;
        for (int i = 0; i < rows; ++i) {
            sql += QStringLiteral(", N%1 VARCHAR(30) = ?, T%1 VARCHAR(2000) = ?, Y%1 VARCHAR(1) = ?").arg(i).toLatin1();
            body += QStringLiteral("INSERT INTO smsoutuser (NOMABON,TXTMSG,NOMABONFRMT,TXTMSGTYPE,IDRASSYLKI,REPORTFLG,STATUS,"
                                   "DTPLAN,PRIOR,FLGUSETIME,TIMEON,TIMEOFF) VALUES (:N%1,:T%1,'M',:Y%1,:RID,1,0,:RPL,0,1,:RON,"
                                   ":ROFF);\n")
                        .arg(i)
                        .toLatin1();
        }
        sql += ") AS BEGIN\n" + body + "END";
    }
    double rate = 0;
    try {
        IAttachment *att = conn.attachment().raw();
        ITransaction *tra = att->startTransaction(&st, 0, nullptr);
        IStatement *stmt = att->prepare(&st, tra, 0, sql.constData(), 3, 0);
        IMessageMetadata *meta = stmt->getInputMetadata(&st);
        std::vector<unsigned char> buf(meta->getMessageLength(&st), 0);
        auto at = [&](unsigned i) { return buf.data() + meta->getOffset(&st, i); };
        const unsigned count = meta->getCount(&st);
        for (unsigned i = 0; i < count; ++i)
            std::memset(buf.data() + meta->getNullOffset(&st, i), 0, 2);
        auto putText = [&](unsigned i, const QByteArray &b) {
            const auto len = static_cast<unsigned short>(std::min<qsizetype>(b.size(), meta->getLength(&st, i)));
            std::memcpy(at(i), &len, 2);
            std::memcpy(at(i) + 2, b.constData(), len);
        };
        auto putInt = [&](unsigned i, qint64 v) {
            const unsigned len = meta->getLength(&st, i);
            if (len == 8)
                std::memcpy(at(i), &v, 8);
            else {
                const auto v4 = static_cast<int>(v);
                std::memcpy(at(i), &v4, 4);
            }
        };
        ISC_TIMESTAMP planned;
        planned.timestamp_date = util->encodeDate(2026, 12, 25);
        planned.timestamp_time = util->encodeTime(9, 30, 0, 0);
        const ISC_TIME on = util->encodeTime(9, 0, 0, 0), off = util->encodeTime(21, 0, 0, 0);
        // Positions of the common values and of each row's first value.
        const unsigned id = rows == 1 ? 3 : 0, pl = rows == 1 ? 4 : 1, onAt = rows == 1 ? 5 : 2, offAt = rows == 1 ? 6 : 3;
        putInt(id, 1);
        std::memcpy(at(pl), &planned, sizeof planned);
        std::memcpy(at(onAt), &on, sizeof on);
        std::memcpy(at(offAt), &off, sizeof off);
        const QByteArray type("R");
        const long execs = n / rows;
        const double cpu0 = cpuSeconds();
        QElapsedTimer t;
        t.start();
        long i = 0;
        for (long e = 0; e < execs; ++e) {
            for (int r = 0; r < rows; ++r, ++i) {
                const unsigned base = rows == 1 ? 0 : 4 + 3 * r;
                putText(base, number(i).toLatin1());
                putText(base + 1, toWin1251(text(i)));
                putText(base + 2, type);
            }
            stmt->execute(&st, tra, meta, buf.data(), nullptr, nullptr);
        }
        if (!commit) {
            rate = i / (t.nsecsElapsed() / 1e9);
            std::printf("  (client CPU %.2f s) ", cpuSeconds() - cpu0);
        }
        meta->release();
        stmt->free(&st);
        if (commit) {
            tra->commit(&st);
            rate = i / (t.nsecsElapsed() / 1e9);
        } else {
            tra->rollback(&st);
        }
    } catch (const FbException &e) {
        char msg[1024];
        util->formatStatus(msg, sizeof msg, e.getStatus());
        std::fprintf(stderr, "raw block of %d: %s\n", rows, msg);
        std::exit(2);
    }
    st.dispose();
    return rate;
}

// The engine inside the server with no transport per row: one statement whose own loop inserts the
// n messages (texts made by the server from a counter), committed.
double serverLoop(long n)
{
    DbConnection conn;
    benchenv::connectOrDie(conn, benchenv::user());
    fb::Transaction tr(conn.attachment(), fb::TxAccess::Write);
    fb::Statement st(tr, QStringLiteral(
                             "EXECUTE BLOCK (N INTEGER = ?) AS DECLARE I INTEGER = 0; BEGIN WHILE (I < N) DO BEGIN "
                             "INSERT INTO smsoutuser (NOMABON,TXTMSG,NOMABONFRMT,TXTMSGTYPE,IDRASSYLKI,REPORTFLG,STATUS,DTPLAN,"
                             "PRIOR,FLGUSETIME,TIMEON,TIMEOFF) VALUES (79130000000 + :I, 'Uvazhaemyj klient ' || :I || "
                             "', dlya Vas skidka 10% do konca mesyaca! Magazin Romashka', 'M', 'R', 1, 1, 0, "
                             "'2026-12-25 09:30:00', 0, 1, '09:00:00', '21:00:00'); I = I + 1; END END"));
    QElapsedTimer t;
    t.start();
    st.execute({qint64(n)});
    tr.commit();
    return n / (t.nsecsElapsed() / 1e9);
}

// One literal statement per message, executed directly (prepared and run by the server each time).
double literalPerMessage(long n)
{
    DbConnection conn;
    benchenv::connectOrDie(conn, benchenv::user());
    fb::Transaction tr(conn.attachment(), fb::TxAccess::Write);
    QElapsedTimer t;
    t.start();
    for (long i = 0; i < n; ++i) {
        const QString sql = QStringLiteral("INSERT INTO smsoutuser (NOMABON,TXTMSG,NOMABONFRMT,TXTMSGTYPE,IDRASSYLKI,REPORTFLG,"
                                           "STATUS,DTPLAN,PRIOR,FLGUSETIME,TIMEON,TIMEOFF) VALUES ('%1','%2','M','R',1,1,0,"
                                           "'25.12.2026 09:30:00',0,1,'09:00:00','21:00:00')")
                                .arg(number(i), text(i));
        const QByteArray bytes = toWin1251(sql);
        Firebird::ThrowStatusWrapper st(Firebird::fb_get_master_interface()->getStatus());
        conn.attachment().raw()->execute(&st, tr.raw(), 0, bytes.constData(), 3, nullptr, nullptr, nullptr, nullptr);
        st.dispose();
    }
    const double rate = n / (t.nsecsElapsed() / 1e9);
    tr.rollback();
    return rate;
}

Rates mailingWriter(long n)
{
    QStringList lines;
    lines.reserve(n);
    for (long i = 0; i < n; ++i)
        lines << number(i) + QLatin1Char(';') + text(i);
    MailingParams p;
    p.name = QStringLiteral("bench");
    p.planned = QDateTime(QDate(2026, 12, 25), QTime(9, 30, 0));
    p.useTime = true;
    p.timeOn = QStringLiteral("09:00");
    p.timeOff = QStringLiteral("21:00");
    qint64 stored = 0;
    qint64 updates = 0;
    const double cpu0 = cpuSeconds();
    QElapsedTimer t;
    t.start();
    qint64 lastBlockAt = 0;
    const JobResult r = StoreNewMailing(benchenv::user(), p, lines, [&](qint64 done, qint64) {
        stored = done;
        ++updates;
        lastBlockAt = t.nsecsElapsed();
    });
    const double seconds = t.nsecsElapsed() / 1e9;
    if (!r.ok || stored != n) {
        std::fprintf(stderr, "mailing writer failed: %s (%lld stored)\n", qPrintable(r.text), static_cast<long long>(stored));
        std::exit(2);
    }
    std::printf("mailing writer: %ld messages in one transaction in %.2f s (the commit %.2f s, client CPU %.2f s), "
                "%lld progress updates\n",
                n, seconds, seconds - lastBlockAt / 1e9, cpuSeconds() - cpu0, static_cast<long long>(updates));
    return {n / (lastBlockAt / 1e9), n / seconds};
}

// The wizard's text page for clients from the database: every client's row read and the macros
// filled in.
void clientLines(long n)
{
    const main_settings_rec_type s = benchenv::user();
    RunOwnTransaction(s, fb::TxAccess::Write, [&](fb::Transaction &tr) {
        fb::Statement(tr, QStringLiteral("execute block (n integer = ?) as declare i integer = 0; begin while (i < n) do begin "
                                         "insert into CLIENTS2USER (NL, NF, NM, PERS, NDEF, MPHONE, EMAIL, FLGNOTMASS, SEL) "
                                         "values ('Петров' || :i, 'Иван', 'Ильич', 'Ув.', 'Ваня', 79130000000 + :i, "
                                         "'c' || :i || '@example.com', 0, 0); i = i + 1; end end"))
            .execute({qint64(n)});
    });
    QStringList ids;
    RunOwnTransaction(s, fb::TxAccess::Read, [&](fb::Transaction &tr) {
        fb::Statement st(tr, QStringLiteral("select ID from CLIENTS2USER order by ID"));
        st.open();
        while (st.fetch())
            ids << st.value(0).toString();
    });
    QStringList lines;
    qint64 updates = 0;
    QElapsedTimer t;
    t.start();
    const ClientLinesOutcome r = BuildClientLines(s, ids, QStringLiteral("[%PERS%] [%NF%] [%NM%], для Вас скидка! [%EMAIL%]"),
                                                  lines, [&](qint64, qint64) { ++updates; });
    std::printf("text page, clients from the database: %lld lines for %lld clients in %.2f s, %lld progress updates%s\n",
                static_cast<long long>(lines.size()), static_cast<long long>(ids.size()), t.nsecsElapsed() / 1e9,
                static_cast<long long>(updates), r == ClientLinesOutcome::Built ? "" : " (FAILED)");
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_mailing N EMBEDDED_DB [ROUNDS]\n");
        return 1;
    }
    const long n = std::atol(argv[1]);
    const QString embedded = QString::fromLocal8Bit(argv[2]);
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const long literalRows = std::min(n, 20000L);
    const long shapeRows = std::min(n, 50000L);

    // Statement shapes over loopback, each the raw library with a message laid out once: where the
    // writer's own figure should lie. (Firebird 3's client has no batch interface: IBatch came with 4.0.)
    std::printf("statement shapes over loopback (%ld rows each, raw library):\n", shapeRows);
    double best = 0;
    int bestRows = 0;
    for (int rows : {1, 10, 25, 50, 100, 200}) {
        const double r = rawBlock(shapeRows, rows);
        std::printf("  %s %3d: %8.0f rows/s\n", rows == 1 ? "prepared insert, rows" : "EXECUTE BLOCK, rows  ", rows, r);
        if (r > best) {
            best = r;
            bestRows = rows;
        }
    }
    const double literal = literalPerMessage(literalRows);
    std::printf("loopback, one literal statement per message: %.0f rows/s (%ld rows)\n", literal, literalRows);

    // The baseline and the writer alternate, so both meet the same load of the machine. Both
    // commit: the server writes the new pages at the commit, which is part of storing a mailing.
    // Beside them, with their commits too: the writer's statement shape in the embedded engine (what
    // the shape itself costs the engine) and over loopback from a buffer laid out once (what is left
    // for any client on one connection).
    QList<double> engine, engineInserts, writer, writerInserts, engineBlock, loopbackBlock, serverLoops;
    for (int r = 0; r < rounds; ++r) {
        const Rates e = embeddedPrepared(embedded, n);
        const Rates w = mailingWriter(n);
        const double eb = rawBlock(n, kMessageBlockRows, true, embeddedSettings(embedded));
        const double lb = rawBlock(n, kMessageBlockRows, true);
        const double sl = serverLoop(n);
        engine << e.whole;
        engineInserts << e.inserts;
        writer << w.whole;
        writerInserts << w.inserts;
        engineBlock << eb;
        loopbackBlock << lb;
        serverLoops << sl;
        std::printf("round %d: embedded prepared %.0f rows/s (inserts alone %.0f), writer %.0f rows/s (inserts alone %.0f), "
                    "EXECUTE BLOCK of %d: embedded %.0f rows/s, loopback %.0f rows/s; the server's own loop %.0f rows/s\n",
                    r + 1, e.whole, e.inserts, w.whole, w.inserts, kMessageBlockRows, eb, lb, sl);
    }

    const double e = median(engine);
    const double w = median(writer);
    const double ei = median(engineInserts);
    const double wi = median(writerInserts);
    std::printf("embedded engine, prepared insert through the view (median): %.0f rows/s with its commit, %.0f inserts alone\n",
                e, ei);
    std::printf("loopback, mailing writer (median):                          %.0f rows/s with its commit, %.0f inserts alone\n",
                w, wi);
    std::printf("writer / literal per message: %.2f (goal >= 4) %s\n", w / literal, w / literal >= 4 ? "met" : "not met");
    std::printf("inserts alone: writer %.0f rows/s / embedded %.0f rows/s = %.2f\n", wi, ei, wi / ei);
    std::printf("writer with its commit / embedded inserts alone (the earlier measure): %.2f\n", w / ei);
    const double eb = median(engineBlock);
    const double lb = median(loopbackBlock);
    const double loop = median(serverLoops);
    std::printf("the writer's EXECUTE BLOCK of %d with its commit (median): embedded %.0f rows/s (%.2fx the embedded insert), "
                "loopback from a buffer laid out once %.0f rows/s (%.2fx)\n",
                kMessageBlockRows, eb, eb / e, lb, lb / e);
    std::printf("the engine inside the server, one statement looping over %ld inserts, no transport per row, with its commit "
                "(median): %.0f rows/s (%.2fx)\n",
                n, loop, loop / e);
    std::printf("goal 1: mailing writer %ld messages: %.0f rows/s, embedded prepared insert %.0f rows/s (both with their "
                "commit), ratio %.2f (goal >= 1.0x) %s; limit for one connection over loopback: %.0f rows/s (%.2fx, the same "
                "block from a buffer laid out once, with its commit); writer / that limit %.2f; fastest raw shape without "
                "commit: %.0f rows/s (EXECUTE BLOCK of %d)\n",
                n, w, e, w / e, w / e >= 1.0 ? "met" : "not met", lb, lb / e, w / lb, best, bestRows);
    if (!qEnvironmentVariableIsSet("TLVX_BENCH_SKIP_CLIENT_LINES"))
        clientLines(n);
    return 0;
}
