// The client group operations on many clients: the selection's search into the result grid,
// and the batch jobs over every found client.
//   bench_batch fill N        put N clients into the connected user's contacts (and one group)
//   bench_batch search        read every client into the result grid's model
//   bench_batch job CODE      run client job CODE (7-10, 13, 14) over every client
// Connection: TLVX_BENCH_DB (server:path), TLVX_BENCH_USER, TLVX_BENCH_PASSWORD.
#include "bench/benchenv.h"
#include "contacts/clientjobs.h"
#include "contacts/clientsearch.h"
#include "core/checkrowsmodel.h"
#include "core/connection.h"
#include "core/packedrows.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace tlvx;

namespace {

// Every client that the search with empty criteria finds, in the query's row order, with column 0
// of each row taken as its ID.
QStringList allClientIds()
{
    const PackedRows rows = ReadPackedRows(benchenv::user(), ClientSearchQuery({}));
    QStringList ids;
    // One ID per row, so the list is sized once.
    ids.reserve(rows.size());
    for (int r = 0; r < rows.size(); ++r)
        ids << rows.text(r, 0);
    return ids;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    QElapsedTimer t;
    if (mode == QLatin1String("fill")) {
        // N defaults to 100000; a word that is not a number gives 0 through toInt, and the block
        // then inserts no clients.
        const int n = args.value(2, QStringLiteral("100000")).toInt();
        t.start();
        // All N clients and the one group go in a single write transaction. The loop runs on the
        // server and appends i to the last name and the phone, so i = 42 gives 'Фамилия42' and
        // '791342'.
        RunOwnTransaction(benchenv::user(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
            fb::Statement(tr, QStringLiteral("execute block (N integer = ?) as declare i integer = 0; begin "
                                             "while (i < N) do begin insert into CLIENTS2USER (NL,NF,NM,MPHONE,POL,FLGNOTMASS,SEL) "
                                             "values ('Фамилия' || :i, 'Имя', 'Отчество', '7913' || :i, 'Ж', 0, 0); "
                                             "i = i + 1; end end"))
                .execute({n});
            // A root group (IDROD 0) with no relations; the group jobs 7 and 8 need some group to
            // target.
            fb::Statement(tr, QStringLiteral("insert into GRCLIENTS2USER (NAME, IDROD) values ('Все', 0)")).execute();
        });
        std::printf("fill %d clients: %lld ms\n", n, t.elapsed());
    } else if (mode == QLatin1String("search")) {
        t.start();
        // The read is timed first. The second printed figure counts from the same start, so it
        // includes the read as well as setRows.
        PackedRows rows = ReadPackedRows(benchenv::user(), ClientSearchQuery({}));
        const qint64 read = t.elapsed();
        CheckRowsModel model(QStringLiteral("Sel"), QStringLiteral("Выб"),
                             {{QStringLiteral("ID"), QStringLiteral("№"), false, 0,
                               [](const PackedRows &r, int i) { return r.text(i, 0); }, nullptr}});
        // Taken before rows is moved into the model.
        const int n = rows.size();
        model.setRows(std::move(rows));
        std::printf("search: %d clients read in %lld ms, in the grid's model after %lld ms\n", n, read, t.elapsed());
    } else if (mode == QLatin1String("job")) {
        const int code = args.value(2).toInt();
        const QStringList ids = allClientIds();
        QString target;
        // Jobs 7 and 8 target the group with the lowest ID, and 13 and 14 target ID "1". Any other
        // code gets an empty target list.
        if (code == 7 || code == 8) {
            target = RunOwnTransaction(benchenv::user(), fb::TxAccess::Read, [](fb::Transaction &tr) {
                return fb::Statement(tr, QStringLiteral("select first 1 ID from GRCLIENTS2USER order by ID")).scalar().toString();
            });
        } else if (code == 13 || code == 14) {
            target = QStringLiteral("1");
        }
        // Collects the titles the job shows; the output prints their count and the last title.
        RecordingProgress p;
        t.start();
        const BatchOutcome outcome = RunClientJob(code, benchenv::user(), ids, target.isEmpty() ? QStringList() : QStringList{target}, p);
        std::printf("job %d over %lld clients: %lld ms, %d steps shown, \"%s\"%s\n", code, qlonglong(ids.size()), t.elapsed(),
                    int(p.titles.size()), qPrintable(p.title()), outcome == BatchOutcome::Done ? "" : " (not done)");
    } else {
        // An unknown or missing mode exits with 2 and performs no database work.
        std::fprintf(stderr, "usage: bench_batch fill N | search | job CODE\n");
        return 2;
    }
    return 0;
}
