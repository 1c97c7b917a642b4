/*
 * Runs a batch operation over a list of client IDs on its own connection. WalkSelection parses the
 * entries, then applies the walk's statements chunk by chunk, each chunk in one write transaction.
 * A chunk that fails is replayed one entry at a time, so everything before the failing entry stays
 * committed. Progress, titles and cancel checks all go through the BatchProgress it is given.
 */
#include "core/batchjobs.h"

#include "core/connection.h"

#include <QElapsedTimer>

#include <chrono>
#include <thread>

namespace tlvx {

const BatchJob *BatchJobTable::find(int code) const
{
    auto it = m_jobs.constFind(code);
    return it == m_jobs.constEnd() ? nullptr : &it.value();
}

BatchOutcome WalkSelection(const main_settings_rec_type &settings, const QStringList &entries, BatchProgress &progress,
                           const IdWalk &walk)
{
    DbConnection conn;
    QString connectError;
    bool opened = false;
    // The connection is local, so it closes when the walk returns on any path.
    if (!ConnectDatabase(conn, settings, connectError, opened))
        return BatchOutcome::ConnectFailed;

    // Entries up to the first one that is no ID; that one fails as its statement would.
    QList<qint64> ids;
    QStringList texts;
    ids.reserve(entries.size());
    // For example, the entries "5", "x", "7" give ids [5] and badEntry true. "7" is never run, and
    // the walk fails after 5 is done, with the bar at 1 of 3.
    for (const QString &e : entries) {
        qint64 id = 0;
        if (!ParseId(e, id))
            break;
        ids << id;
        texts << Trimmed(e);
    }
    const bool badEntry = ids.size() < entries.size();

    progress.setRange(int(entries.size()));
    int done = 0;
    // Captures done by reference, so the title shows the count reached at the moment of the
    // cancel.
    auto cancelled = [&] {
        progress.setTitle(batch_text::interrupted.arg(done).arg(entries.size()));
        return BatchOutcome::Cancelled;
    };
    // A row locked by another desk is waited for (a new transaction each time) as long as the
    // walk allows.
    auto runOne = [&](const QList<qint64> &part) {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            try {
                fb::Transaction tr(conn.attachment(), fb::TxAccess::Write);
                walk.apply(tr, part);
                tr.commit();
                if (walk.committed)
                    walk.committed();
                return;
            } catch (const fb::Error &e) {
                // With conflictWaitMs 0 the elapsed time is already at least 0, so a conflict is
                // rethrown at once. Otherwise it is retried every 100 ms until the time runs out
                // or a cancel is asked.
                if (!e.isLockConflict() || waited.elapsed() >= walk.conflictWaitMs || progress.cancelRequested())
                    throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    auto isConflict = [](const std::exception &e) {
        const auto *err = dynamic_cast<const fb::Error *>(&e);
        return err && err->isLockConflict();
    };
    // Guards against a zero or negative chunk size, which would otherwise never advance the loop.
    // For example, 600 ids with a chunk size of 500 run as 500 and then 100.
    const int chunk = std::max(1, walk.chunkSize);
    for (qsizetype from = 0; from < ids.size(); from += chunk) {
        if (progress.cancelRequested())
            return cancelled();
        const QList<qint64> part = ids.mid(from, chunk);
        if (walk.titlePerEntry)
            progress.setTitle(batch_text::processingClient.arg(texts.at(from)));
        try {
            runOne(part);
            done += int(part.size());
            progress.setPosition(done);
            continue;
        } catch (const std::exception &e) {
            if (progress.cancelRequested())
                return cancelled();
            // A conflict that outlasted the wait is not replayed entry by entry; that would only
            // wait again for the same lock.
            if (walk.conflictWaitMs > 0 && isConflict(e)) {
                progress.setTitle(walk.conflictText);
                return BatchOutcome::Failed;
            }
            // A single entry has nothing to split, so its failure ends the walk here. A larger
            // chunk leaves the catch and falls through to the replay below.
            if (part.size() == 1) {
                progress.setTitle(walk.failureText);
                return BatchOutcome::Failed;
            }
        }
        // The chunk was rolled back whole: run it entry by entry to keep those before the
        // failing one.
        for (qsizetype i = 0; i < part.size(); ++i) {
            if (progress.cancelRequested())
                return cancelled();
            if (walk.titlePerEntry)
                progress.setTitle(batch_text::processingClient.arg(texts.at(from + i)));
            try {
                runOne({part.at(i)});
            } catch (const std::exception &) {
                if (progress.cancelRequested())
                    return cancelled();
                progress.setTitle(walk.failureText);
                return BatchOutcome::Failed;
            }
            progress.setPosition(++done);
        }
    }
    // Reached only after every valid entry was committed. The title names the first unparsable
    // entry before the failure text replaces it.
    if (badEntry) {
        if (walk.titlePerEntry)
            progress.setTitle(batch_text::processingClient.arg(Trimmed(entries.at(ids.size()))));
        progress.setTitle(walk.failureText);
        return BatchOutcome::Failed;
    }
    progress.setTitle(walk.successText);
    return BatchOutcome::Done;
}

} // namespace tlvx
