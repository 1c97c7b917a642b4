// The lists of the main window at scale, each figure beside its baseline, medians of several
// rounds taken alternately in one process (one shot per process was too noisy):
//   bench_outgoing fill N     put N rows into the connected user's queue
//   bench_outgoing lists      every list of the assembled main window (outgoing, sent, received,
//                             mailings, clients without a group filter, events) on the database as
//                             it is: its first rows on screen against a raw libfbclient cursor of the
//                             same statement reading as many rows, and the longest pause of the
//                             event loop (a 10 ms timer) while the list opens, refreshes, refreshes
//                             after many rows were read, pages on as the grid does when the user
//                             scrolls, and sorts by a title click
//   bench_outgoing delete     deleting a selection (the client's DeleteMessages) against one
//                             prepared "DELETE ... WHERE ID = ?" per row in one transaction, on a
//                             fresh table and after many rows were deleted before
// Connection: TLVX_BENCH_DB (server:path), TLVX_BENCH_USER, TLVX_BENCH_PASSWORD.
// Sizes: TLVX_BENCH_ROUNDS (5), TLVX_BENCH_SORT_ROUNDS (2), TLVX_BENCH_READ_ROWS (300000 rows read
// before a refresh), TLVX_BENCH_PAGES (50 batches paged), TLVX_BENCH_LISTS (names of the lists to
// run, all by default),
// TLVX_BENCH_DELETE_ROUNDS (3), TLVX_BENCH_DELETE_ROWS (20000 per deletion),
// TLVX_BENCH_DELETED_BEFORE (100000), TLVX_BENCH_BATCHES ("50 100 200": also time these block sizes).
#include "bench/benchenv.h"
#include "core/connection.h"
#include "core/listgrid.h"
#include "core/listmodel.h"
#include "app/mainwindow.h"
#include "core/settings.h"
#include "messages/messageops.h"

#include <firebird/Interface.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace tlvx;

namespace {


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

// The longest pause of the event loop: a timer ticks every 10 ms and the widest interval between
// ticks (or between start/stop and a tick) is kept. Work done on the GUI thread shows as a gap.
class GapMeter {
public:
    GapMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_clock.start();
    }
    void start()
    {
        m_max = 0;
        m_last = m_clock.nsecsElapsed();
        m_timer.start();
    }
    // The widest gap in milliseconds since start().
    double stop()
    {
        tick();
        m_timer.stop();
        return m_max / 1e6;
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_max = std::max(m_max, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_max = 0;
};

// One list of the main window under test: its model, its grid, its tab and a column to sort by.
struct WindowList {
    const char *name;
    ListModel *model;
    QWidget *page;
    const char *sortField; // a column the stand-in has no index for
    ListGrid *grid = nullptr;
    int sortColumn = -1;
};

// Runs action, then lets the window paint; returns the milliseconds until the rows are on screen.
// inGrid: until the action was over (rows in the model, the grid reset, its columns fitted).
// The wait box watch notes whether the modal wait box came up meanwhile.
double timed(ListGrid *grid, const std::function<void()> &action, bool *waitBoxShown = nullptr, double *inGrid = nullptr)
{
    QTimer watch;
    bool shown = false;
    QObject::connect(&watch, &QTimer::timeout, [&] { shown = shown || QApplication::activeModalWidget() != nullptr; });
    watch.start(20);
    QElapsedTimer t;
    t.start();
    action();
    if (inGrid)
        *inGrid = t.nsecsElapsed() / 1e6;
    grid->viewport()->repaint();
    QApplication::processEvents();
    const double ms = t.nsecsElapsed() / 1e6;
    if (waitBoxShown)
        *waitBoxShown = shown;
    return ms;
}

int lists(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = envInt("TLVX_BENCH_ROUNDS", 5);
    const int sortRounds = envInt("TLVX_BENCH_SORT_ROUNDS", 2);
    const int readRows = envInt("TLVX_BENCH_READ_ROWS", 300000);
    const int pages = envInt("TLVX_BENCH_PAGES", 50);
    const QString only = qEnvironmentVariable("TLVX_BENCH_LISTS");

    // The assembled window on a settings file of its own, started as the program starts.
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    if (!WriteSettingsFile(folder, QLatin1String(SettingsFileName), benchenv::user(), SettingsKindClient)) {
        std::fprintf(stderr, "cannot write the settings file in %s\n", qPrintable(folder));
        return 2;
    }
    MainWindow w(folder);
    w.setQuietStart(true);
    w.resize(1200, 800);
    w.show();
    QElapsedTimer startTimer;
    startTimer.start();
    w.FormCreate();
    QApplication::processEvents();
    std::printf("window start (all lists opened): %.2f s\n", startTimer.elapsed() / 1000.0);
    if (!w.IBDSetSmsOut->isOpen()) {
        std::fprintf(stderr, "the main window did not open its lists\n");
        return 2;
    }
    RawReader raw;
    GapMeter gaps;

    QList<WindowList> all{{"outgoing", w.IBDSetSmsOut, w.TSsmsOut, "NOMABON"},
                          {"sent", w.IBDSetSmsSend, w.TSsmsSend, "NOMABON"},
                          {"received", w.IBDSetSmsIn, w.TSsmsIn, "NOMABON"},
                          {"mailings", w.IBDSetRasList, w.TSRasList, "NAME"},
                          {"clients", w.IBDSetClients, w.TSClients, "NL"},
                          {"events", w.IBDSetEventPlan, w.TSEventPlan, "EVTNAME"}};
    bool allMet = true;
    for (WindowList &l : all) {
        if (!only.isEmpty() && !only.split(QLatin1Char(' ')).contains(QLatin1String(l.name)))
            continue;
        for (ListGrid *g : w.findChildren<ListGrid *>())
            if (g->listModel() == l.model)
                l.grid = g;
        for (int i = 0; i < l.model->shownColumns().size(); ++i)
            if (l.model->shownColumns().at(i).field == QLatin1String(l.sortField))
                l.sortColumn = i;
        if (!l.grid || l.sortColumn < 0) {
            std::fprintf(stderr, "%s: no grid or no column %s\n", l.name, l.sortField);
            return 2;
        }
        w.PCMain->setCurrentWidget(l.page);
        QApplication::processEvents();

        // First rows: the list opened anew against the raw cursor of the same statement reading as
        // many rows, taken in turns; the first round of each warms the caches.
        const ListQuery q = l.model->currentQuery();
        l.grid->reopenList();
        const long firstRows = std::max(1, l.model->rowsRead());
        raw.read(q.sql, firstRows);
        QList<double> clientMs, screenMs, rawMs, openGap, refreshGap;
        for (int r = 0; r < rounds; ++r) {
            auto runClient = [&] {
                l.model->close();
                QApplication::processEvents();
                gaps.start();
                double inGrid = 0;
                screenMs << timed(l.grid, [&] { l.grid->reopenList(); }, nullptr, &inGrid);
                clientMs << inGrid;
                openGap << gaps.stop();
            };
            auto runRaw = [&] { rawMs << raw.read(q.sql, firstRows); };
            if (r % 2) {
                runRaw();
                runClient();
            } else {
                runClient();
                runRaw();
            }
            gaps.start();
            timed(l.grid, [&] { l.grid->reopenList(); });
            refreshGap << gaps.stop();
        }
        const double c = median(clientMs), rw = median(rawMs), sc = median(screenMs);
        const bool firstMet = c <= 1.5 * rw;
        std::printf("goal 5: %s first rows (%ld) in the grid: %.1f ms [%s], raw cursor %.1f ms [%s]: %.2fx (goal <= 1.5x) %s\n",
                    l.name, firstRows, c, qPrintable(spread(clientMs)), rw, qPrintable(spread(rawMs)), c / rw,
                    firstMet ? "met" : "not met");
        std::printf("  painted on screen (the whole tab): %.1f ms [%s]: %.2fx the raw cursor\n", sc,
                    qPrintable(spread(screenMs)), sc / rw);

        // A refresh after the user has scrolled far: the rows read so far must not cost the window.
        QElapsedTimer readTimer;
        readTimer.start();
        l.model->fetchUpTo(readRows);
        const long deep = l.model->rowsRead();
        const double readS = readTimer.elapsed() / 1000.0;
        l.grid->scrollToBottom();
        QApplication::processEvents();
        gaps.start();
        const double deepMs = timed(l.grid, [&] { l.grid->reopenList(); });
        const double deepGap = gaps.stop();
        // Paging as the grid pages when the user scrolls on: a batch at a time, from the event loop.
        l.grid->reopenList();
        QElapsedTimer pageTimer;
        pageTimer.start();
        gaps.start();
        for (int page = 0; page < pages && !l.model->atEnd() && !l.model->fetchFailed(); ++page) {
            const int had = l.model->rowsRead();
            // Nothing new when the grid has asked for the batch already: then its read is waited for.
            l.model->fetchMore({});
            while (l.model->rowsRead() == had && !l.model->atEnd() && pageTimer.elapsed() < 600000)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            l.grid->scrollToBottom();
        }
        const double fetchGap = gaps.stop();
        const long paged = l.model->rowsRead();
        const double pageS = pageTimer.elapsed() / 1000.0;
        l.grid->reopenList();

        // A title click: the server sorts, the window must stay alive meanwhile. Each click flips
        // the order, so every round sorts anew.
        QList<double> sortMs, sortRaw, sortGap;
        bool sortBox = false;
        for (int r = 0; r < sortRounds; ++r) {
            gaps.start();
            bool box = false;
            sortMs << timed(l.grid, [&] { emit l.grid->horizontalHeader()->sectionClicked(l.sortColumn); }, &box);
            sortGap << gaps.stop();
            sortBox = sortBox || box;
            sortRaw << raw.read(l.model->currentQuery().sql, firstRows);
        }
        std::printf("  sort by %s: %.1f ms [%s], raw cursor %.1f ms [%s]%s\n", l.sortField, median(sortMs),
                    qPrintable(spread(sortMs)), median(sortRaw), qPrintable(spread(sortRaw)),
                    sortBox ? ", wait box shown" : "");

        const double worst = std::max({*std::max_element(openGap.begin(), openGap.end()),
                                        *std::max_element(refreshGap.begin(), refreshGap.end()),
                                        *std::max_element(sortGap.begin(), sortGap.end()), deepGap, fetchGap});
        const bool gapMet = worst <= 100;
        std::printf("  longest event-loop gap: open %.0f ms, refresh %.0f ms, sort %.0f ms, refresh after %ld rows "
                    "(read in %.1f s) %.0f ms (took %.0f ms), paging to %ld rows (%.1f s) %.0f ms\n",
                    *std::max_element(openGap.begin(), openGap.end()),
                    *std::max_element(refreshGap.begin(), refreshGap.end()),
                    *std::max_element(sortGap.begin(), sortGap.end()), deep, readS, deepGap, deepMs, paged, pageS, fetchGap);
        std::printf("goal 5: %s longest gap of the event loop: %.0f ms (goal <= 100 ms) %s\n", l.name, worst,
                    gapMet ? "met" : "not met");
        allMet = allMet && firstMet && gapMet;
    }
    std::printf("goal 5: every list %s; peak memory %ld KiB\n", allMet ? "met" : "not met", peakKiB());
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
    if (mode == QLatin1String("delete"))
        return deletion();
    std::fprintf(stderr, "usage: bench_outgoing fill N | lists | delete\n");
    return 1;
}
