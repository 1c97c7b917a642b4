#include "contacts/clientjobs.h"

#include "contacts/clientops.h"
#include "core/connection.h"

#include <algorithm>

namespace tlvx {

namespace {

namespace t = client_job_text;

struct ClientJobTexts {
    int code;
    QString first;
    QString done;
    bool perEntryTitle;
};

const QList<ClientJobTexts> &jobTexts()
{
    static const QList<ClientJobTexts> all{
        {batch_code::AddToGroups, t::addFirst, t::addDone, true},
        {batch_code::RemoveFromGroups, t::removeFirst, t::removeDone, true},
        {batch_code::AllowMass, t::allowFirst, t::massDone, false},
        {batch_code::ForbidMass, t::forbidFirst, t::massDone, false},
        {batch_code::AssignEvents, t::assignFirst, t::assignDone, true},
        {batch_code::WithdrawEvents, t::withdrawFirst, t::withdrawDone, true},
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

// The relation rows are reached through the client (OB2): "+0" keeps the optimizer off an index
// on the type and target, whose statistics may promise far fewer rows than there are.

// Takes the target groups' rows (an update to themselves: the views allow no WITH LOCK), so that
// two desks filling one group run one after the other: the NOT EXISTS below cannot see the other
// desk's uncommitted relations. In ascending order, so two desks never hold one each.
void lockGroups(fb::Transaction &tr, QList<qint64> groups)
{
    std::sort(groups.begin(), groups.end());
    fb::Statement lock(tr, QStringLiteral("UPDATE GRCLIENTS2USER SET NAME=NAME WHERE ID=?"));
    for (qint64 g : groups)
        lock.execute({g});
}

// Adds the pair (relType, target, client) for every client of the chunk that has none yet.
// The clients come from the client view, so no relation is made for a client that is gone.
void addRelations(fb::Transaction &tr, int relType, const QList<qint64> &targets, const QList<qint64> &clients)
{
    const QString sql = QStringLiteral("INSERT INTO LINKS2USER (RELTYPE,OB1,OB2) SELECT %1, CAST(? AS INTEGER), c.ID "
                                       "FROM CLIENTS2USER c WHERE c.ID = :id AND NOT EXISTS (SELECT 1 FROM LINKS2USER l "
                                       "WHERE l.OB2=c.ID AND l.RELTYPE+0=%1 AND l.OB1+0=?)")
                            .arg(relType);
    for (qint64 target : targets)
        ExecuteForIds(tr, sql, clients, {target, target});
}

void removeRelations(fb::Transaction &tr, int relType, const QList<qint64> &targets, const QList<qint64> &clients)
{
    const QString sql =
        QStringLiteral("DELETE FROM LINKS2USER WHERE RELTYPE+0=%1 AND OB1+0=? AND OB2 = :id").arg(relType);
    for (qint64 target : targets)
        ExecuteForIds(tr, sql, clients, {target});
}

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
        walk.apply = [rel, adding, targets, targetsOk](fb::Transaction &tr, const QList<qint64> &clients) {
            if (!targetsOk)
                throw fb::Error(batch_text::dbProblem, {}, {});
            if (adding && rel == reltype::group)
                lockGroups(tr, targets);
            if (adding)
                addRelations(tr, rel, targets, clients);
            else
                removeRelations(tr, rel, targets, clients);
        };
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
