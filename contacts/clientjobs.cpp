#include "contacts/clientjobs.h"

#include "contacts/clientops.h"
#include "core/connection.h"

#include <QHash>
#include <QMultiHash>
#include <QSet>

#include <algorithm>
#include <memory>

namespace tlvx {

namespace {

namespace txt = client_job_text;

struct ClientJobTexts {
    int code;
    QString first;
    QString done;
    bool perEntryTitle;
};

const QList<ClientJobTexts> &jobTexts()
{
    static const QList<ClientJobTexts> all{
        {batch_code::AddToGroups, txt::addFirst, txt::addDone, true},
        {batch_code::RemoveFromGroups, txt::removeFirst, txt::removeDone, true},
        {batch_code::AllowMass, txt::allowFirst, txt::massDone, false},
        {batch_code::ForbidMass, txt::forbidFirst, txt::massDone, false},
        {batch_code::AssignEvents, txt::assignFirst, txt::assignDone, true},
        {batch_code::WithdrawEvents, txt::withdrawFirst, txt::withdrawDone, true},
    };
    return all;
}

const ClientJobTexts *textsOf(int code)
{
    for (const ClientJobTexts &s : jobTexts())
        if (s.code == code)
            return &s;
    return nullptr;
}

// What a job knows of its targets' relations: read once, in one pass over the user's relations
// (whatever the server's indexes, never a lookup per client), then kept up to date with what the
// job itself commits. Each relation is then reached by its key.
class KnownRelations {
public:
    KnownRelations(int relType, QList<qint64> targets) : m_relType(relType), m_targets(std::move(targets))
    {
        std::sort(m_targets.begin(), m_targets.end());
        m_targets.erase(std::unique(m_targets.begin(), m_targets.end()), m_targets.end());
    }

    // Job 7: the target groups' rows are taken (an update to themselves: the views allow no WITH
    // LOCK), so that two desks filling one group run one chunk after the other. In ascending
    // order, so two desks never hold one each.
    void lockGroups(fb::Transaction &tr)
    {
        fb::Statement lock(tr, QStringLiteral("UPDATE GRCLIENTS2USER SET NAME=NAME WHERE ID=?"));
        for (qint64 g : std::as_const(m_targets))
            lock.execute({g});
        m_wroteGroupRows = true;
    }

    // Makes the relations of every target known as this transaction sees them. A group row that
    // someone else has written since it was read (another desk's job 7 takes it for each of its
    // chunks) has its relations read again. Reads the row versions before lockGroups.
    void noteGroupVersions(fb::Transaction &tr)
    {
        m_seen.clear();
        m_wroteGroupRows = false;
        if (m_relType != reltype::group || !m_versionsReadable)
            return;
        try {
            fb::Statement v(tr, QStringLiteral("SELECT RDB$RECORD_VERSION, CURRENT_TRANSACTION FROM GRCLIENTS2USER WHERE ID=?"));
            for (qint64 g : std::as_const(m_targets)) {
                const QVector<QVariantList> rows = v.fetchAll({g});
                if (!rows.isEmpty() && !rows.first().at(0).isNull()) {
                    m_seen.insert(g, rows.first().at(0).toLongLong());
                    m_thisTransaction = rows.first().at(1).toLongLong();
                }
            }
        } catch (const fb::Error &e) {
            if (e.isConnectionLost() || e.isLockConflict() || e.hasCode(fb::code::cancelled))
                throw;
            // A server whose view hides the row version: the relations are read for every chunk.
            m_versionsReadable = false;
            m_seen.clear();
        }
    }

    void refresh(fb::Transaction &tr)
    {
        m_pendingAdd.clear();
        m_pendingRemove.clear();
        QList<qint64> stale;
        for (qint64 t : std::as_const(m_targets)) {
            const bool versionKnown = m_seen.contains(t) && m_version.contains(t);
            const bool unchanged = versionKnown && m_seen.value(t) == m_version.value(t);
            if (!m_loaded.contains(t) || (m_relType == reltype::group && !unchanged))
                stale << t;
        }
        if (stale.isEmpty())
            return;
        constexpr qsizetype kPerStatement = 1000; // the server takes at most 1,500 values in one IN
        for (qsizetype from = 0; from < stale.size(); from += kPerStatement) {
            const QList<qint64> part = stale.mid(from, kPerStatement);
            QVariantList params;
            for (qint64 t : part) {
                params << t;
                m_relations[t].clear();
            }
            fb::Statement q(tr, QStringLiteral("SELECT OB1, OB2, IDREL FROM LINKS2USER WHERE RELTYPE=%1 AND OB1 IN (%2)")
                                    .arg(m_relType)
                                    .arg(ParameterMarks(part.size())));
            q.open(params);
            while (q.fetch())
                m_relations[q.value(0).toLongLong()].insert(q.value(1).toLongLong(), q.value(2).toLongLong());
            q.closeCursor();
        }
        for (qint64 t : std::as_const(stale)) {
            m_loaded.insert(t);
            if (m_seen.contains(t))
                m_version.insert(t, m_seen.value(t));
            else
                m_version.remove(t);
        }
    }

    // Adds the pair for every client of the chunk that has none yet. The clients come from the
    // client view, so no relation is made for a client that is gone.
    void add(fb::Transaction &tr, const QList<qint64> &clients)
    {
        const QString sql = QStringLiteral("INSERT INTO LINKS2USER (RELTYPE,OB1,OB2) SELECT %1, CAST(? AS INTEGER), c.ID "
                                           "FROM CLIENTS2USER c WHERE c.ID = :id")
                                .arg(m_relType);
        for (qint64 t : std::as_const(m_targets)) {
            const QMultiHash<qint64, qint64> &known = m_relations[t];
            QSet<qint64> chosen;
            QList<qint64> missing;
            for (qint64 c : clients) {
                if (!known.contains(c) && !chosen.contains(c)) {
                    chosen.insert(c);
                    missing << c;
                }
            }
            ExecuteForIds(tr, sql, missing, {t});
            for (qint64 c : std::as_const(missing))
                m_pendingAdd << std::pair{t, c};
        }
    }

    // Deletes the chunk's pairs by their keys (every row of a pair stored twice).
    void remove(fb::Transaction &tr, const QList<qint64> &clients)
    {
        for (qint64 t : std::as_const(m_targets)) {
            const QMultiHash<qint64, qint64> &known = m_relations[t];
            QList<qint64> keys;
            QSet<qint64> chosen;
            for (qint64 c : clients) {
                if (chosen.contains(c))
                    continue;
                chosen.insert(c);
                const QList<qint64> k = known.values(c);
                if (!k.isEmpty()) {
                    keys += k;
                    m_pendingRemove << std::pair{t, c};
                }
            }
            ExecuteForIds(tr, QStringLiteral("DELETE FROM LINKS2USER WHERE IDREL = :id"), keys);
        }
    }

    void committed()
    {
        for (const auto &[t, c] : std::as_const(m_pendingAdd))
            m_relations[t].insert(c, 0);
        for (const auto &[t, c] : std::as_const(m_pendingRemove))
            m_relations[t].remove(c);
        // The group rows this chunk took now carry its transaction.
        if (m_wroteGroupRows && m_versionsReadable)
            for (qint64 t : std::as_const(m_targets))
                if (m_version.contains(t))
                    m_version.insert(t, m_thisTransaction);
        m_pendingAdd.clear();
        m_pendingRemove.clear();
    }

private:
    int m_relType;
    QList<qint64> m_targets;
    QHash<qint64, QMultiHash<qint64, qint64>> m_relations; // target -> client -> key of the pair
    QSet<qint64> m_loaded;
    QHash<qint64, qint64> m_version; // group row version the relations were read or written at
    QHash<qint64, qint64> m_seen;    // group row versions as this chunk found them
    qint64 m_thisTransaction = 0;
    bool m_versionsReadable = true;
    bool m_wroteGroupRows = false;
    QList<std::pair<qint64, qint64>> m_pendingAdd, m_pendingRemove;
};

} // namespace

QString ClientJobFirstText(int code)
{
    const ClientJobTexts *s = textsOf(code);
    return s ? s->first : QString();
}

BatchOutcome RunClientJob(int code, const main_settings_rec_type &settings, const QStringList &selection,
                          const QStringList &target, BatchProgress &progress)
{
    const ClientJobTexts *texts = textsOf(code);
    if (!texts)
        throw std::invalid_argument("not a client job");

    // Group and event IDs come from id-tagged items; the dialogs pass only numbers. One that is
    // not would fail every client's statement: the job fails at its first client.
    QList<qint64> targets;
    bool targetsOk = true;
    for (const QString &e : target) {
        qint64 id = 0;
        if (ParseId(e, id))
            targets << id;
        else
            targetsOk = false;
    }

    IdWalk walk;
    walk.successText = texts->done;
    if (code == batch_code::AddToGroups) {
        // Another desk filling the same group holds its row for one chunk at a time.
        walk.conflictWaitMs = 15000;
        walk.conflictText = client_job_text::groupBusy;
    }
    walk.titlePerEntry = texts->perEntryTitle;
    switch (code) {
    case batch_code::AddToGroups:
    case batch_code::AssignEvents:
    case batch_code::RemoveFromGroups:
    case batch_code::WithdrawEvents: {
        const int rel = code == batch_code::AddToGroups || code == batch_code::RemoveFromGroups ? reltype::group : reltype::event;
        const bool adding = code == batch_code::AddToGroups || code == batch_code::AssignEvents;
        auto known = std::make_shared<KnownRelations>(rel, targets);
        walk.apply = [known, rel, adding, targetsOk](fb::Transaction &tr, const QList<qint64> &clients) {
            if (!targetsOk)
                throw fb::Error(batch_text::dbProblem, {}, {});
            known->noteGroupVersions(tr);
            if (adding && rel == reltype::group)
                known->lockGroups(tr);
            known->refresh(tr);
            if (adding)
                known->add(tr, clients);
            else
                known->remove(tr, clients);
        };
        walk.committed = [known] { known->committed(); };
        break;
    }
    default: {
        const int flag = code == batch_code::ForbidMass ? 1 : 0;
        walk.apply = [flag](fb::Transaction &tr, const QList<qint64> &clients) {
            ExecuteForIds(tr, QStringLiteral("UPDATE CLIENTS2USER SET FLGNOTMASS=? WHERE ID = :id"), clients, {flag});
        };
        break;
    }
    }
    return WalkSelection(settings, selection, progress, walk);
}

void RegisterClientJobs(BatchJobTable &table)
{
    for (const ClientJobTexts &s : jobTexts()) {
        const int code = s.code;
        BatchJob job;
        job.walksList = true;
        job.firstText = [code](const BatchJobArgs &) { return ClientJobFirstText(code); };
        job.run = [code](BatchJobArgs &args, BatchProgress &progress) {
            RunClientJob(code, args.settings, args.selection, args.target, progress);
        };
        table.add(code, std::move(job));
    }
}

} // namespace tlvx
