// Storing a mailing: the mailing writer over a loopback server, next to one literal statement per
// message over the same server and to the embedded engine's own prepared insert, in one run; then
// the wizard's lines for as many clients from the database.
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

#include <cstdio>
#include <cstring>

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

QString number(long i) { return QStringLiteral("7913%1").arg(i, 7, 10, QLatin1Char('0')); }
QString text(long i) { return QStringLiteral("Уважаемый клиент %1, для Вас скидка 10% до конца месяца! Магазин Ромашка").arg(i); }

const char *const insertSql =
    "INSERT INTO smsoutuser (NOMABON,TXTMSG,NOMABONFRMT,TXTMSGTYPE,IDRASSYLKI,REPORTFLG,STATUS,DTPLAN,PRIOR,FLGUSETIME,"
    "TIMEON,TIMEOFF) VALUES (?,?,'M',?,?,1,0,?,0,1,?,?)";

// The engine's own rate: one INSERT prepared once, executed per message from a message buffer laid
// out once by the statement's own metadata, everything in one transaction (rolled back after).
double embeddedPrepared(const QString &path, long n)
{
    using namespace Firebird;
    DbConnection conn;
    benchenv::connectOrDie(conn, embeddedSettings(path));
    IMaster *master = fb_get_master_interface();
    IUtil *util = master->getUtilInterface();
    ThrowStatusWrapper st(master->getStatus());
    double rate = 0;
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
        rate = n / (t.nsecsElapsed() / 1e9);
        meta->release();
        stmt->free(&st);
        tra->rollback(&st);
    } catch (const FbException &e) {
        char msg[1024];
        util->formatStatus(msg, sizeof msg, e.getStatus());
        std::fprintf(stderr, "embedded: %s\n", msg);
        std::exit(2);
    }
    st.dispose();
    return rate;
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

double mailingWriter(long n)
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
    QElapsedTimer t;
    t.start();
    const JobResult r = StoreNewMailing(benchenv::user(), p, lines, [&](qint64 done, qint64) {
        stored = done;
        ++updates;
    });
    const double seconds = t.nsecsElapsed() / 1e9;
    if (!r.ok || stored != n) {
        std::fprintf(stderr, "mailing writer failed: %s (%lld stored)\n", qPrintable(r.text), static_cast<long long>(stored));
        std::exit(2);
    }
    std::printf("mailing writer: %ld messages in one transaction in %.2f s, %lld progress updates\n", n, seconds,
                static_cast<long long>(updates));
    return n / seconds;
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_mailing N EMBEDDED_DB\n");
        return 1;
    }
    const long n = std::atol(argv[1]);
    const QString embedded = QString::fromLocal8Bit(argv[2]);
    const long literalRows = std::min(n, 20000L);

    const double engine = embeddedPrepared(embedded, n);
    std::printf("embedded engine, prepared insert through the view: %.0f rows/s (%ld rows)\n", engine, n);
    const double literal = literalPerMessage(literalRows);
    std::printf("loopback, one literal statement per message:       %.0f rows/s (%ld rows)\n", literal, literalRows);
    const double writer = mailingWriter(n);
    std::printf("loopback, mailing writer:                          %.0f rows/s (%ld rows)\n", writer, n);
    std::printf("writer / literal per message: %.2f (target >= 4)\n", writer / literal);
    std::printf("writer / embedded prepared:   %.2f (target >= 0.6)\n", writer / engine);
    clientLines(n);
    return 0;
}
