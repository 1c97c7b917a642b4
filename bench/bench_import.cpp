// Client import speed: files of several sizes loaded into a client table that already holds
// many clients, on a database whose client view has no index on SEL.
//   bench_import CLIENTS LINES...   e.g. bench_import 100000 10000 100000
// Each size starts from the same table: the clients it imported are removed afterwards.
// "marker" before the sizes times the SEL read-back alone (quadratic without the index: keep
// its sizes small). Connection: TLVX_BENCH_DB (server:path), TLVX_BENCH_USER, TLVX_BENCH_PASSWORD,
// TLVX_BENCH_SYSDBA_PASSWORD (to drop the SEL index of the stand-in database).
#include "contacts/importops.h"
#include "bench/benchenv.h"
#include "core/connection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <xlsxwriter.h>

#include <cstdio>
#include <sys/resource.h>

using namespace tlvx;

namespace {

using benchenv::user;

// Drops every index on SEL of the table behind CLIENTS2USER: the server's indexes are not ours.
int dropSelIndexes()
{
    const main_settings_rec_type sys = benchenv::sysdba();
    const QStringList names = RunOwnTransaction(sys, fb::TxAccess::Read, [](fb::Transaction &tr) {
        QStringList out;
        fb::Statement q(tr, QStringLiteral("select trim(i.RDB$INDEX_NAME) from RDB$INDICES i "
                                           "join RDB$INDEX_SEGMENTS s on s.RDB$INDEX_NAME = i.RDB$INDEX_NAME "
                                           "join RDB$DEPENDENCIES d on d.RDB$DEPENDED_ON_NAME = i.RDB$RELATION_NAME "
                                           "where d.RDB$DEPENDENT_NAME = 'CLIENTS2USER' and trim(s.RDB$FIELD_NAME) = 'SEL'"));
        for (const QVariantList &r : q.fetchAll())
            out << r.at(0).toString();
        out.removeDuplicates();
        return out;
    });
    for (const QString &name : names) {
        // Names come from the system tables.
        RunOwnTransaction(sys, fb::TxAccess::Write, [&](fb::Transaction &tr) {
            fb::Statement(tr, QStringLiteral("drop index \"%1\"").arg(name)).execute();
        });
    }
    return int(names.size());
}

qint64 countClients()
{
    return RunOwnTransaction(user(), fb::TxAccess::Read, [](fb::Transaction &tr) {
        return fb::Statement(tr, QStringLiteral("select count(*) from CLIENTS2USER")).scalar().toLongLong();
    });
}

qint64 maxClientId()
{
    return RunOwnTransaction(user(), fb::TxAccess::Read, [](fb::Transaction &tr) {
        return fb::Statement(tr, QStringLiteral("select coalesce(max(ID), 0) from CLIENTS2USER")).scalar().toLongLong();
    });
}

void fill(qint64 target)
{
    const qint64 have = countClients();
    if (have >= target)
        return;
    RunOwnTransaction(user(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
        fb::Statement ins(tr, QStringLiteral("insert into CLIENTS2USER (NL, NF, MPHONE, POL, FLGNOTMASS, SEL) "
                                             "values (?, 'Имя', ?, 'М', 0, 0)"));
        for (qint64 i = have; i < target; ++i)
            ins.execute({QStringLiteral("Клиент %1").arg(i), QString::number(79000000000LL + i)});
    });
}

qint64 ensureGroup()
{
    return RunOwnTransaction(user(), fb::TxAccess::Write, [](fb::Transaction &tr) {
        QVariant id = fb::Statement(tr, QStringLiteral("select first 1 ID from GRCLIENTS2USER order by ID")).scalar();
        if (id.isNull()) {
            fb::Statement ins(tr, QStringLiteral("insert into GRCLIENTS2USER (NAME, IDROD, GRDESC) values ('Все', 0, '') returning ID"));
            ins.execute();
            id = ins.value(0);
        }
        return id.toLongLong();
    });
}

// Removes what one run imported, so every size meets the same table.
void removeAbove(qint64 id)
{
    RunOwnTransaction(user(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
        fb::Statement(tr, QStringLiteral("delete from LINKS2USER where RELTYPE = 0 and OB2 > ?")).execute({id});
        fb::Statement(tr, QStringLiteral("delete from CLIENTS2USER where ID > ?")).execute({id});
    });
}

// The limit of the server itself: the same clients and links inserted by a loop on the server,
// one client and one group link per line, committed (then removed like an import). Lines per second.
double serverLoopRate(int lines, qint64 group)
{
    const qint64 top = maxClientId();
    QElapsedTimer t;
    t.start();
    RunOwnTransaction(user(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
        fb::Statement(tr, QStringLiteral("execute block (n integer = ?, g bigint = ?) as declare i integer = 0; "
                                         "declare id bigint; begin while (i < n) do begin "
                                         "insert into CLIENTS2USER (NF,NL,NM,PERS,NDEF,MPHONE,EMAIL,WWW,POL,DTDAYROJD,"
                                         "FLGNOTMASS,SEL) values ('Имя', 'Фамилия' || :i, '', '', '', 7914000000 + :i, '', "
                                         "'', 'М', '01.03.1980', 0, 0) returning ID into :id; "
                                         "insert into LINKS2USER (RELTYPE,OB1,OB2) values (0, :g, :id); i = i + 1; end end"))
            .execute({lines, group});
    });
    const double s = t.elapsed() / 1000.0;
    removeAbove(top);
    return lines / s;
}

// Peak resident memory of the process so far, in MB.
double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

// The same table as the first sheet of an .xlsx, as a spreadsheet holds it: the phone and the
// names as texts, the birthday as a date.
QString writeXlsx(const QTemporaryDir &dir, int lines)
{
    const QString path = dir.filePath(QStringLiteral("import_%1.xlsx").arg(lines));
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook *book = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    lxw_worksheet *sheet = workbook_add_worksheet(book, nullptr);
    lxw_format *date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy");
    const char *head[] = {"Телефон", "Фамилия", "Имя", "ДР"};
    for (int c = 0; c < 4; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), head[c], nullptr);
    for (int i = 0; i < lines; ++i) {
        const lxw_row_t r = lxw_row_t(i + 1);
        worksheet_write_string(sheet, r, 0, QStringLiteral("+7914%1").arg(i, 7, 10, QLatin1Char('0')).toUtf8().constData(), nullptr);
        worksheet_write_string(sheet, r, 1, QStringLiteral("Фамилия%1").arg(i).toUtf8().constData(), nullptr);
        worksheet_write_string(sheet, r, 2, "Имя", nullptr);
        lxw_datetime d{1980, 3, i % 28 + 1, 0, 0, 0};
        worksheet_write_datetime(sheet, r, 3, &d, date);
    }
    if (workbook_close(book) != LXW_NO_ERROR)
        std::exit(2);
    return path;
}

QString writeFile(const QTemporaryDir &dir, int lines)
{
    const QString path = dir.filePath(QStringLiteral("import_%1.txt").arg(lines));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        std::exit(2);
    f.write("Телефон;Фамилия;Имя;ДР\r\n");
    for (int i = 0; i < lines; ++i)
        f.write(QStringLiteral("+7914%1;Фамилия%2;Имя;%3.03.1980\r\n")
                    .arg(i, 7, 10, QLatin1Char('0'))
                    .arg(i)
                    .arg(i % 28 + 1, 2, 10, QLatin1Char('0'))
                    .toUtf8());
    return path;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_import CLIENTS [marker] LINES...\n");
        return 2;
    }
    const qint64 clients = args.takeFirst().toLongLong();
    const bool marker = !args.isEmpty() && args.first() == QLatin1String("marker");
    if (marker)
        args.removeFirst();
    const bool xlsx = !args.isEmpty() && args.first() == QLatin1String("xlsx");
    if (xlsx) {
        args.removeFirst();
        std::printf("files: .xlsx, the first sheet (texts as inline strings, dates as serial numbers)\n");
    }

    std::printf("indexes on SEL dropped: %d\n", dropSelIndexes());
    QElapsedTimer t;
    t.start();
    fill(clients);
    std::printf("clients in the table: %lld (filled in %.1f s)\n", countClients(), t.elapsed() / 1000.0);
    const qint64 group = ensureGroup();
    QTemporaryDir dir;

    ImportOptions o;
    o.fields[ImpMPHONE] = {true, 0, {}};
    o.fields[ImpNL] = {true, 1, {}};
    o.fields[ImpNF] = {true, 2, {}};
    o.fields[ImpDTDAYROJD] = {true, 3, {}};
    o.fields[ImpPOL] = {false, 0, QStringLiteral("М")};
    o.groupIds = {group};
    o.skipFirst = true;
    o.markerOnly = marker;

    std::printf("%-10s %10s %10s %12s %14s %12s\n", "lines", "seconds", "lines/s", "x first size", "peak RSS, MB",
                "client CPU s");
    double first = 0;
    double last = 0;
    int firstLines = 0;
    int lastLines = 0;
    double lastLimit = 0;
    double firstLimit = 0;
    int lastLimitLines = 0;
    for (const QString &a : std::as_const(args)) {
        const int lines = a.toInt();
        const QString path = xlsx ? writeXlsx(dir, lines) : writeFile(dir, lines);
        if (xlsx) {
            // The sheet read alone, without the database.
            ImportSourceInfo info;
            ProbeImportFile(path, {}, info);
            QString readError;
            int records = 0;
            t.restart();
            ForEachImportRecord(path, info, [&](const ImportRecord &) { return ++records > 0; }, readError);
            const double rs = t.elapsed() / 1000.0;
            std::printf("%-10d reading the sheet alone: %d rows in %.2f s, %.0f rows/s, .xlsx %.1f MB\n", lines, records, rs,
                        records / rs, QFileInfo(path).size() / 1e6);
        }
        const qint64 top = maxClientId();
        ImportResult result;
        QString error;
        const double cpu0 = cpuSeconds();
        t.restart();
        const bool ok = ImportClients(user(), path, o, {}, {}, result, error);
        const double s = t.elapsed() / 1000.0;
        const double cpu = cpuSeconds() - cpu0;
        removeAbove(top);
        if (!ok || result.imported != lines) {
            std::fprintf(stderr, "import of %d lines failed: %s\n", lines, qPrintable(error));
            return 1;
        }
        if (first == 0) {
            first = s;
            firstLines = lines;
        }
        last = s;
        lastLines = lines;
        std::printf("%-10d %10.2f %10.0f %12.2f %14.0f %12.2f\n", lines, s, lines / s, s / first, peakRssMb(), cpu);
        if (!marker) {
            const double limit = serverLoopRate(lines, group);
            std::printf("%-10s the server's own loop, one client and one link per line: %.0f lines/s; import / loop %.2f\n",
                        "", limit, (lines / s) / limit);
            lastLimit = limit;
            if (firstLimit == 0)
                firstLimit = limit;
            lastLimitLines = lines;
        }
    }
    const double growth = double(lastLines) / std::max(firstLines, 1);
    if (args.size() >= 2)
        std::printf("growth: %.0fx the lines took %.2fx the time (%s)\n", growth, last / first,
                    marker ? "SEL marker read-back" : "blocks of inserts returning the new keys");
    // Linear: the time grows no faster than the lines, give or take a quarter.
    const double rate = lastLines / last;
    const bool linear = args.size() < 2 || last / first <= growth * 1.25;
    std::printf("goal 2: import %d lines, one group link each: %.0f lines/s (goal >= 15000 lines/s), ratio %.2f; "
                "%s; peak RSS %.0f MB: %s\n",
                lastLines, rate, rate / 15000.0, args.size() < 2 ? "linearity not measured (one size)" : (linear ? "linear" : "NOT linear"),
                peakRssMb(), rate >= 15000.0 && linear ? "met" : "not met");
    // The machine is shared: the server's own loop, timed beside each size, shows how much of a
    // growth the machine's load explains.
    if (args.size() >= 2 && firstLimit > 0 && lastLimitLines == lastLines)
        std::printf("the server's own loop in the same run: %.0fx the lines took %.2fx the time\n", growth,
                    (lastLines / lastLimit) / (firstLines / firstLimit));
    if (lastLimit > 0)
        std::printf("limit on this machine now: the server's own loop %.0f lines/s (goal / loop %.2f)\n", lastLimit,
                    15000.0 / lastLimit);
    return 0;
}
