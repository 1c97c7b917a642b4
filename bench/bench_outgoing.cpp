// Opening the outgoing list on a large queue: time to the first rows on screen and peak memory,
// next to a raw libfbclient read of the same rows.
//   bench_outgoing fill N      put N rows into the connected user's queue
//   bench_outgoing raw         raw cursor: first 200 rows, then every row
//   bench_outgoing client      the client's list and grid: first rows on screen, then every row
// Connection: TLVX_BENCH_DB (server:path), TLVX_BENCH_USER, TLVX_BENCH_PASSWORD.
#include "core/connection.h"
#include "core/listgrid.h"
#include "core/listmodel.h"
#include "messages/messagetabs.h"

#include <firebird/Interface.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>

#include <cstdio>

using namespace tlvx;

namespace {

const QString listQuery = QStringLiteral("select * from SMSOUTUSER order by DTCREATE desc");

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

main_settings_rec_type settings()
{
    main_settings_rec_type s;
    const QString db = qEnvironmentVariable("TLVX_BENCH_DB");
    const qsizetype colon = db.lastIndexOf(QLatin1Char(':'));
    s.DBFBserver = db.left(colon);
    s.DBFBfile = db.mid(colon + 1);
    s.DBFBusername = qEnvironmentVariable("TLVX_BENCH_USER");
    s.DBFBpwd = qEnvironmentVariable("TLVX_BENCH_PASSWORD");
    s.DBFBrole = QStringLiteral("TLVXUSER");
    return s;
}

void connect(DbConnection &conn)
{
    QString error;
    bool opened = false;
    if (!ConnectDatabase(conn, settings(), error, opened)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::exit(2);
    }
}

int fill(long n)
{
    DbConnection conn;
    connect(conn);
    QElapsedTimer t;
    t.start();
    RunShortTransaction(conn.attachment(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
        fb::Statement(tr, QStringLiteral(
                              "execute block (n integer = ?) as declare i integer = 0; begin "
                              "while (i < n) do begin "
                              "insert into SMSOUTUSER (NOMABON, TXTMSG, NOMABONFRMT, TXTMSGTYPE, IDRASSYLKI, REPORTFLG, "
                              "STATUS, DTPLAN, PRIOR, REPEATINTVL) values (79130000000 + :i, "
                              "'Поздравляем с праздником! Ваша скидка ' || :i || ' рублей', 'M', 'R', 0, 0, 1, "
                              "dateadd(:i second to timestamp '2026-01-01 00:00:00'), 1, 0); "
                              "i = i + 1; end end"))
            .execute({qint64(n)});
    });
    std::printf("filled %ld rows in %.1f s\n", n, t.elapsed() / 1000.0);
    return 0;
}

int raw()
{
    using namespace Firebird;
    DbConnection conn;
    connect(conn);
    IMaster *master = fb_get_master_interface();
    ThrowStatusWrapper st(master->getStatus());
    QElapsedTimer t;
    t.start();
    long rows = 0;
    double firstMs = 0;
    try {
        ITransaction *tra = conn.attachment().raw()->startTransaction(&st, 0, nullptr);
        const QByteArray sql = listQuery.toLatin1();
        IStatement *stmt = conn.attachment().raw()->prepare(&st, tra, 0, sql.constData(), 3, 0);
        IMessageMetadata *meta = stmt->getOutputMetadata(&st);
        std::vector<unsigned char> buf(meta->getMessageLength(&st));
        IResultSet *rs = stmt->openCursor(&st, tra, nullptr, nullptr, meta, 0);
        while (rs->fetchNext(&st, buf.data()) == IStatus::RESULT_OK) {
            if (++rows == 200)
                firstMs = t.nsecsElapsed() / 1e6;
        }
        rs->close(&st);
        meta->release();
        stmt->free(&st);
        tra->commit(&st);
    } catch (const FbException &e) {
        char text[1024];
        master->getUtilInterface()->formatStatus(text, sizeof text, e.getStatus());
        std::fprintf(stderr, "%s\n", text);
        return 2;
    }
    std::printf("raw libfbclient: first 200 rows %.1f ms; all %ld rows %.1f s; peak memory %ld KiB\n", firstMs, rows,
                t.elapsed() / 1000.0, peakKiB());
    st.dispose();
    return 0;
}

int client(int argc, char **argv)
{
    QApplication app(argc, argv);
    DbConnection conn;
    connect(conn);
    ListModel model;
    model.setAttachment(&conn.attachment());
    model.setInitialQuery(listQuery);
    ListGrid grid(&model);
    grid.resize(1000, 600);
    grid.show();
    QApplication::processEvents();
    const long before = peakKiB();

    QElapsedTimer t;
    t.start();
    model.open();
    grid.viewport()->repaint();
    QApplication::processEvents();
    const double firstMs = t.nsecsElapsed() / 1e6;
    const long afterOpen = peakKiB();
    std::printf("client list: first rows on screen %.1f ms (%d rows read); peak memory %ld KiB (%ld KiB before open)\n",
                firstMs, model.rowsRead(), afterOpen, before);

    t.restart();
    model.fetchUpTo(std::numeric_limits<int>::max());
    grid.scrollToBottom();
    QApplication::processEvents();
    std::printf("client list: scrolled to the end, %d rows in %.1f s; peak memory %ld KiB\n", model.rowsRead(),
                t.elapsed() / 1000.0, peakKiB());
    model.close();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    if (mode == QLatin1String("fill") && argc > 2)
        return fill(std::atol(argv[2]));
    if (mode == QLatin1String("raw"))
        return raw();
    if (mode == QLatin1String("client"))
        return client(argc, argv);
    std::fprintf(stderr, "usage: bench_outgoing fill N | raw | client\n");
    return 1;
}
