// The window's jobs for bench/latency.sh, each through the turn-counting relay:
//   bench_turns window RELAY_SERVER         the assembled window starting until its outgoing list
//                                            holds its first rows
//   bench_turns batch CODE RELAY_SERVER     client job CODE (7-10) over every client of the user
// RELAY_SERVER is "127.0.0.1/PORT" of the relay; what the job needs beforehand (the client IDs,
// a group) is read directly from TLVX_BENCH_DB. TLVX_RELAY_PID: the relay gets SIGUSR1 at the
// end of the measured part. Prints "ms N".
#include "app/mainwindow.h"
#include "bench/benchenv.h"
#include "contacts/clientjobs.h"
#include "contacts/clientsearch.h"
#include "core/batchjobs.h"
#include "core/connection.h"
#include "core/listmodel.h"
#include "core/packedrows.h"
#include "core/settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>

using namespace tlvx;

namespace {

main_settings_rec_type throughRelay(const QString &relay)
{
    main_settings_rec_type s = benchenv::user();
    s.DBFBserver = relay;
    return s;
}

void markRelay()
{
    const int pid = qEnvironmentVariableIntValue("TLVX_RELAY_PID");
    if (pid > 0)
        ::kill(pid, SIGUSR1);
}

int window(const QString &relay)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    if (!WriteSettingsFile(folder, QLatin1String(SettingsFileName), throughRelay(relay), SettingsKindClient))
        return 2;
    MainWindow w(folder);
    w.setQuietStart(true);
    w.resize(1200, 800);
    w.show();
    QElapsedTimer t;
    t.start();
    w.FormCreate();
    // The outgoing tab is the one shown after the start.
    while (w.IBDSetSmsOut->rowCount() == 0 && t.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 ms = t.elapsed();
    markRelay();
    std::printf("ms %lld\nrows %d\n", ms, w.IBDSetSmsOut->rowCount());
    std::fflush(stdout);
    return w.IBDSetSmsOut->rowCount() > 0 ? 0 : 1;
}

int batch(int code, const QString &relay)
{
    const PackedRows rows = ReadPackedRows(benchenv::user(), ClientSearchQuery({}));
    QStringList ids;
    for (int r = 0; r < rows.size(); ++r)
        ids << rows.text(r, 0);
    QStringList target;
    if (code == 7 || code == 8)
        target << RunOwnTransaction(benchenv::user(), fb::TxAccess::Read, [](fb::Transaction &tr) {
                      return fb::Statement(tr, QStringLiteral("select first 1 ID from GRCLIENTS2USER order by ID"))
                          .scalar()
                          .toString();
                  });
    RecordingProgress p;
    QElapsedTimer t;
    t.start();
    const BatchOutcome outcome = RunClientJob(code, throughRelay(relay), ids, target, p);
    const qint64 ms = t.elapsed();
    markRelay();
    std::printf("ms %lld\nclients %lld\n", ms, qlonglong(ids.size()));
    std::fflush(stdout);
    if (outcome != BatchOutcome::Done) {
        std::fprintf(stderr, "job %d: %s\n", code, qPrintable(p.title()));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QLatin1String("window") && args.size() == 3)
        return window(args.at(2));
    if (args.value(1) == QLatin1String("batch") && args.size() == 4)
        return batch(args.at(2).toInt(), args.at(3));
    std::fprintf(stderr, "usage: bench_turns window RELAY_SERVER | batch CODE RELAY_SERVER\n");
    return 3;
}
