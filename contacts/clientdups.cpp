/*
 * Handles clients whose number is already in the directory during an import: policy captions and
 * parsing, a directory lock with retries, a map from number key to lowest client ID, per-line
 * decisions, and a prepared block that updates a found client. BeginLockedImport comes first, then
 * ReadKnownNumbers runs in that same transaction, so the map reflects what the lock now guards.
 * ImportDuplicates must see noteLine for every line before any decide call, because Update relies
 * on each key's last line. DuplicateUpdater is prepared once on the import transaction and then
 * opened once per client.
 */
#include "contacts/clientdups.h"

#include "core/connection.h"
#include "core/phonenumber.h"

#include <QElapsedTimer>

#include <chrono>
#include <thread>

namespace tlvx {

const QStringList &DuplicatePolicyCaptions()
{
    // The order follows the DuplicatePolicy enumerators Skip, Update, Add, so an enum value
    // indexes its caption.
    static const QStringList captions{QStringLiteral("пропустить (не загружать)"), QStringLiteral("обновить их данные"),
                                      QStringLiteral("добавить все равно")};
    return captions;
}

bool ParseDuplicatePolicy(const QString &name, DuplicatePolicy &policy)
{
    // Case and surrounding spaces are ignored, so " Update " parses; an unknown name returns false
    // and leaves policy unchanged.
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("skip"))
        policy = DuplicatePolicy::Skip;
    else if (n == QLatin1String("update"))
        policy = DuplicatePolicy::Update;
    else if (n == QLatin1String("add"))
        policy = DuplicatePolicy::Add;
    else
        return false;
    return true;
}

void BeginLockedImport(std::optional<fb::Transaction> &tr, fb::Attachment &att, int waitMs,
                       const std::function<bool()> &cancelRequested)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Each attempt starts a new write transaction, so once the other import commits, its
        // clients are visible to the retry.
        tr.emplace(att, fb::TxAccess::Write);
        try {
            // This no-op update row-locks the lowest group row, so a second import making the same
            // update gets a lock conflict instead of also proceeding.
            fb::Statement(*tr, QStringLiteral("UPDATE GRCLIENTS2USER SET NAME=NAME "
                                              "WHERE ID=(SELECT MIN(ID) FROM GRCLIENTS2USER)"))
                .execute();
            return;
        } catch (const fb::Error &e) {
            // Only lock conflicts are retried; any other error propagates with the transaction
            // still held in tr.
            if (!e.isLockConflict())
                throw;
        }
        // The other import's transaction is still open, or it committed after this one began:
        // both need a fresh start.
        tr->rollback();
        tr.reset();
        // The elapsed time is checked only after an attempt, so even waitMs 0 gets one try before
        // DirectoryBusy.
        if (waited.elapsed() >= waitMs)
            throw DirectoryBusy();
        // The pause between attempts is 5 × 40 ms = 200 ms, and cancellation is checked before
        // each 40 ms sleep.
        for (int i = 0; i < 5; ++i) {
            if (cancelRequested && cancelRequested())
                throw fb::Error(QStringLiteral("cancelled"), {fb::code::cancelled}, {});
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    }
}

NumberMap<qint64> ReadKnownNumbers(fb::Transaction &tr)
{
    NumberMap<qint64> known;
    // In the order of the keys the server gives; the lowest ID of a number wins below.
    fb::Statement q(tr, QStringLiteral("SELECT ID, MPHONE FROM CLIENTS2USER"));
    q.open();
    while (q.fetch()) {
        const QString key = PhoneKey(q.value(1).toString());
        if (key.isEmpty())
            continue;
        const qint64 id = q.value(0).toLongLong();
        const qint64 *had = known.find(key);
        // If IDs 12 and 7 share a key, 7 is kept whichever row the server returns first.
        if (!had || id < *had)
            known.insert(key, id);
    }
    q.closeCursor();
    return known;
}

void ImportDuplicates::noteLine(const QString &key, int lineNo)
{
    // Later lines overwrite earlier ones, so after the pass each key maps to its last line.
    if (!key.isEmpty() && m_policy == DuplicatePolicy::Update)
        m_lastLine.insert(key, lineNo);
}

ImportDuplicates::Action ImportDuplicates::decide(const QString &key, int lineNo, qint64 &clientId)
{
    clientId = 0;
    if (key.isEmpty() || m_policy == DuplicatePolicy::Add)
        return Action::Load;
    if (m_policy == DuplicatePolicy::Update) {
        // A number the file gives again later takes that later line's values.
        const int *last = m_lastLine.find(key);
        if (last && *last != lineNo)
            return Action::Skip;
        const qint64 *known = m_known.find(key);
        if (!known)
            return Action::Load;
        clientId = *known;
        return Action::Update;
    }
    // Under Skip, the first line of a number new to the directory is loaded and recorded, so any
    // later line with the same number is skipped.
    if (m_known.contains(key) || m_loaded.contains(key))
        return Action::Skip;
    m_loaded.insert(key, 1);
    return Action::Load;
}

DuplicateUpdater::DuplicateUpdater(fb::Transaction &tr, const QList<qint64> &groups) : m_groups(groups)
{
    static const QStringList names{QStringLiteral("NF"),   QStringLiteral("NL"),    QStringLiteral("NM"),
                                   QStringLiteral("PERS"), QStringLiteral("NDEF"),  QStringLiteral("MPHONE"),
                                   QStringLiteral("EMAIL"), QStringLiteral("WWW"),  QStringLiteral("POL")};
    // WHERE 1=0 returns no rows, only column types, which BlockTextType turns into matching
    // parameter types.
    fb::Statement probe(tr, QStringLiteral("SELECT %1 FROM CLIENTS2USER WHERE 1=0").arg(names.join(QLatin1Char(','))));
    QString head = QStringLiteral("EXECUTE BLOCK (CID BIGINT = ?");
    QString sets;
    for (int c = 0; c < names.size(); ++c) {
        head += QStringLiteral(", V%1 %2 = ?").arg(c).arg(BlockTextType(probe.columns().at(c)));
        sets += QStringLiteral("%1=COALESCE(:V%2,%1),").arg(names.at(c)).arg(c);
    }
    head += QStringLiteral(", DR VARCHAR(10) = ?");
    // The date arrives as text and is cast inside the block; a null DR keeps the stored date.
    sets += QStringLiteral("DTDAYROJD=COALESCE(CAST(:DR AS DATE),DTDAYROJD)");
    QString links;
    for (qsizetype g = 0; g < groups.size(); ++g) {
        head += QStringLiteral(", G%1 BIGINT = ?").arg(g);
        links += QStringLiteral("IF (NOT EXISTS (SELECT 1 FROM LINKS2USER WHERE RELTYPE=0 AND OB1=:G%1 AND OB2=:CID)) THEN "
                                "INSERT INTO LINKS2USER (RELTYPE,OB1,OB2) VALUES (0,:G%1,:CID);\n")
                     .arg(g);
    }
    // The client is known to this transaction; a row count of 0 would mean it is gone.
    m_block.emplace(tr, head + QStringLiteral(") RETURNS (N INTEGER) AS BEGIN\nUPDATE CLIENTS2USER SET ") + sets +
                            QStringLiteral(" WHERE ID=:CID;\nN = ROW_COUNT;\n") + links + QStringLiteral("SUSPEND;\nEND"));
}

void DuplicateUpdater::update(qint64 clientId, const QVariantList &values)
{
    // The order must match the block's parameters: CID, the nine column values plus the date, then
    // one ID per group.
    QVariantList params{clientId};
    params += values;
    for (qint64 g : std::as_const(m_groups))
        params << g;
    m_block->open(params);
    // N is the update's ROW_COUNT, so 1 means the client row still exists; anything else throws.
    const bool found = m_block->fetch() && m_block->value(0).toInt() == 1;
    m_block->closeCursor();
    if (!found)
        throw std::runtime_error("the client to update is gone");
}

} // namespace tlvx
