/*
 * Reads and writes client records in CLIENTS2USER and their group and event relations in
 * LINKS2USER. Most calls open their own connection or transaction; DeleteClients and LinkWriter
 * work on the attachment or transaction they are given. SaveClient writes the record and then
 * rewrites its relations through LinkWriter in the same transaction, so the record and its
 * relations commit together. The loaders fill a caller's list and, when a call is not given up,
 * catch the failure and leave the list empty. ClientListQuery builds list SQL whose only text not
 * passed as a parameter is a fixed table expression and a sort field from ClientListSortFields.
 */
#include "contacts/clientops.h"

#include "contacts/groupops.h"
#include "contacts/idtag.h"
#include "core/connection.h"
#include "core/texttools.h"
#include "core/win1251.h"

#include <QSet>

namespace tlvx {

namespace {

// Lists the OB1 of every relation of one type whose OB2 is the client, ordered by OB1. A clientId
// that does not parse leaves the list empty without touching the database.
void loadRelated(const main_settings_rec_type &settings, int relType, const QString &clientId, QStringList &list)
{
    list.clear();
    qint64 id = 0;
    if (!ParseId(clientId, id))
        return;
    try {
        RunOwnTransaction(settings, fb::TxAccess::Read, [&](fb::Transaction &tr) {
            fb::Statement q(tr, QStringLiteral("SELECT OB1 FROM LINKS2USER WHERE RELTYPE=? AND OB2=? ORDER BY OB1"));
            for (const QVariantList &row : q.fetchAll({relType, id}))
                list << Trimmed(row.at(0).toString());
        });
    } catch (const std::exception &) {
        RethrowIfCallGivenUp();
        // Rows may already have been appended before the throw, so the list is emptied rather than
        // left half filled.
        list.clear();
    }
}

} // namespace

FieldSizes ReadClientFieldSizes(const main_settings_rec_type &settings)
{
    return TextColumnSizesOrNone(settings,
                                 QStringLiteral("SELECT NF,NL,NM,PERS,NDEF,MPHONE,EMAIL,WWW,POL,PRIM FROM CLIENTS2USER"));
}

LinkWriter::LinkWriter(fb::Transaction &tr)
    : m_find(tr, QStringLiteral("SELECT idrel FROM LINKS2USER WHERE RELTYPE=? AND OB1=? AND OB2=?")),
      m_insert(tr, QStringLiteral("INSERT INTO LINKS2USER (RELTYPE,OB1,OB2) VALUES (?,?,?)"))
{
}

bool LinkWriter::add(int relType, qint64 ob1, qint64 ob2)
{
    // A non-null IDREL means the pair is already stored, so nothing is inserted and false comes
    // back. The check and the insert both run in the caller's transaction.
    if (!m_find.scalar({relType, ob1, ob2}).isNull())
        return false;
    m_insert.execute({relType, ob1, ob2});
    return true;
}

bool SaveClient(const main_settings_rec_type &settings, const ClientRecord &c, bool isUpdate, QString &clientId,
                const QList<qint64> &groupIds, const QList<qint64> &eventIds, QString &errorText)
{
    errorText.clear();
    qint64 id = 0;
    // An update needs a numeric clientId before anything is opened. An insert starts from an empty
    // clientId, so a failure cannot hand back a stale one.
    if (isUpdate && !ParseId(clientId, id)) {
        errorText = client_text::notSaved;
        return false;
    }
    if (!isUpdate)
        clientId.clear();
    DbConnection conn;
    bool opened = false;
    if (!ConnectDatabase(conn, settings, errorText, opened))
        return false;

    // A null date stays NULL: an empty birthday is not turned into a date.
    const QVariant birthday = c.DTDAYROJD.isValid() ? QVariant(c.DTDAYROJD) : QVariant();
    // The order matches the column lists of both the INSERT and the UPDATE. The UPDATE appends the
    // ID as its thirteenth parameter.
    const QVariantList values{Trimmed(c.NF),   Trimmed(c.NL),    Trimmed(c.NM),  Trimmed(c.PERS),
                              Trimmed(c.NDEF), Trimmed(c.MPHONE), Trimmed(c.EMAIL), Trimmed(c.WWW),
                              Trimmed(c.POL),  birthday,         c.FLGNOTMASS ? 1 : 0, WithCrLf(Trimmed(c.PRIM))};
    try {
        fb::Transaction tr(conn.attachment(), fb::TxAccess::Write);
        // On insert this stays false until the new row is found back, and without it no relations
        // are written.
        bool haveId = isUpdate;
        if (!isUpdate) {
            fb::Statement(tr, QStringLiteral("INSERT INTO CLIENTS2USER (NF,NL,NM,PERS,NDEF,MPHONE,EMAIL,WWW,POL,DTDAYROJD,"
                                             "FLGNOTMASS,PRIM,SEL) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,5)"))
                .execute(values);
            // The marker finds the row through the per-user view: the highest ID with SEL=5
            // this transaction sees is the one it has just inserted.
            const QVariant back =
                fb::Statement(tr, QStringLiteral("SELECT first 1 ID FROM CLIENTS2USER WHERE SEL=5 ORDER BY ID DESC")).scalar();
            // If no SEL=5 row comes back, the record is still committed and true returned, but
            // without relations and with clientId left empty.
            if (!back.isNull()) {
                id = back.toLongLong();
                haveId = true;
                // Clears the marker so that only a row still being inserted carries SEL=5 for the
                // next lookup.
                fb::Statement(tr, QStringLiteral("UPDATE CLIENTS2USER SET SEL=0 WHERE ID=?")).execute({id});
            }
        } else {
            QVariantList params = values;
            params << id;
            const qint64 changed =
                fb::Statement(tr, QStringLiteral("UPDATE CLIENTS2USER SET NF=?,NL=?,NM=?,PERS=?,NDEF=?,MPHONE=?,EMAIL=?,WWW=?,"
                                                 "POL=?,DTDAYROJD=?,FLGNOTMASS=?,PRIM=? WHERE ID=?"))
                    .execute(params);
            if (changed == 0) {
                // Deleted meanwhile: relations for a missing client would only be litter.
                tr.rollback();
                errorText = client_text::deletedElsewhere;
                return false;
            }
        }
        if (haveId) {
            LinkWriter links(tr);
            // Relations are replaced, not merged: all memberships (RELTYPE 0), then all event
            // bindings (RELTYPE 1) of the client are deleted before the lists are written.
            // LinkWriter therefore only skips pairs repeated within a list.
            fb::Statement(tr, QStringLiteral("DELETE FROM LINKS2USER WHERE RELTYPE=0 AND OB2=?")).execute({id});
            for (qint64 g : groupIds)
                links.add(reltype::group, g, id);
            fb::Statement(tr, QStringLiteral("DELETE FROM LINKS2USER WHERE RELTYPE=1 AND OB2=?")).execute({id});
            for (qint64 e : eventIds)
                links.add(reltype::event, e, id);
        }
        tr.commit();
        if (haveId)
            clientId = QString::number(id);
        return true;
    } catch (const EncodingError &e) {
        // An encoding failure shows its own message. Any other exception gets the generic notSaved
        // text.
        errorText = e.message();
    } catch (const std::exception &) {
        RethrowIfCallGivenUp();
        errorText = client_text::notSaved;
    }
    // A failed insert must not hand back an ID. An update keeps the clientId it was given.
    if (!isUpdate)
        clientId.clear();
    return false;
}

void LoadActiveEvents(const main_settings_rec_type &settings, QStringList &list)
{
    list.clear();
    try {
        RunOwnTransaction(settings, fb::TxAccess::Read, [&](fb::Transaction &tr) {
            // Active means ACTSTAT=1. The highest ID comes first.
            fb::Statement q(tr, QStringLiteral("SELECT ID,EVTNAME FROM EVENTPLANUSER WHERE ACTSTAT=1 ORDER BY ID DESC"));
            for (const QVariantList &row : q.fetchAll())
                list << IdTaggedItem(row.at(0).toLongLong(), row.at(1).toString());
        });
    } catch (const std::exception &) {
        RethrowIfCallGivenUp();
        list.clear();
    }
}

void LoadClientEvents(const main_settings_rec_type &settings, const QString &clientId, QStringList &list)
{
    loadRelated(settings, reltype::event, clientId, list);
}

void LoadClientGroups(const main_settings_rec_type &settings, const QString &clientId, QStringList &list)
{
    loadRelated(settings, reltype::group, clientId, list);
}

DuplicateCheckOutcome FindNumberDuplicates(const main_settings_rec_type &settings, const QString &number,
                                           QString &report, QString &errorText)
{
    report.clear();
    errorText.clear();
    const QString prefix = Trimmed(number);
    // A trimmed number shorter than kDuplicateCheckMinLength returns TooShort before any
    // connection is made; for example "123" has 3 characters.
    if (prefix.size() < kDuplicateCheckMinLength)
        return DuplicateCheckOutcome::TooShort;
    DbConnection conn;
    bool opened = false;
    if (!ConnectDatabase(conn, settings, errorText, opened))
        return DuplicateCheckOutcome::ConnectFailed;
    try {
        fb::Transaction tr(conn.attachment(), fb::TxAccess::Read);
        // STARTING WITH: a prefix match in which no typed character acts as a wildcard.
        fb::Statement q(tr, QStringLiteral("SELECT ID,NL,NF,MPHONE FROM CLIENTS2USER WHERE MPHONE STARTING WITH ? ORDER BY ID"));
        q.open({prefix});
        while (q.fetch())
            report += Trimmed(q.value(0).toString()) + QStringLiteral(", ") + q.value(1).toString() + QLatin1Char(' ')
                      + q.value(2).toString() + QStringLiteral(", ") + q.value(3).toString() + QStringLiteral("\r\n");
        q.closeCursor();
        tr.commit();
        return DuplicateCheckOutcome::Checked;
    } catch (const std::exception &) {
        RethrowIfCallGivenUp();
        // Lines fetched before the failure are dropped, so a partial report never reaches the
        // caller.
        report.clear();
        return DuplicateCheckOutcome::QueryFailed;
    }
}

QString DuplicateReportMessage(const QString &report)
{
    // Every match adds a line of at least ", , \r\n", so a report shorter than 2 characters means
    // no match at all.
    if (report.size() < 2)
        return client_text::noDuplicates;
    return client_text::duplicatesFound + report;
}

void DeleteClients(fb::Attachment &att, const QList<qint64> &ids)
{
    // An empty list opens no transaction.
    if (ids.isEmpty())
        return;
    RunShortTransaction(att, fb::TxAccess::Write, [&](fb::Transaction &tr) {
        ExecuteForIds(tr, QStringLiteral("DELETE FROM CLIENTS2USER WHERE ID = :id"), ids);
        // Relations are found by client, which no key covers: a lookup per client may walk the
        // owner's whole index on every call (stale statistics). One pass over the user's
        // relations, then each one deleted by its key, stays linear whatever the plan.
        const QSet<qint64> clients(ids.cbegin(), ids.cend());
        QList<qint64> relations;
        // RELTYPE<2 covers both groups (0) and events (1). OB2 is the client, checked against the
        // set in memory.
        fb::Statement links(tr, QStringLiteral("SELECT IDREL, OB2 FROM LINKS2USER WHERE RELTYPE<2"));
        links.open();
        while (links.fetch())
            if (clients.contains(links.value(1).toLongLong()))
                relations << links.value(0).toLongLong();
        links.closeCursor();
        ExecuteForIds(tr, QStringLiteral("DELETE FROM LINKS2USER WHERE IDREL = :id"), relations);
    });
}

const QStringList &ClientListSortFields()
{
    static const QStringList fields{QStringLiteral("ID"),    QStringLiteral("PERS"),      QStringLiteral("NDEF"),
                                    QStringLiteral("MPHONE"), QStringLiteral("POL"),      QStringLiteral("NL"),
                                    QStringLiteral("NF"),    QStringLiteral("NM"),        QStringLiteral("EMAIL"),
                                    QStringLiteral("WWW"),   QStringLiteral("DTDAYROJD"), QStringLiteral("FLGNOTMASS")};
    return fields;
}

// The sort column is matched case-insensitively against the fixed list; for example, "mphone"
// descending appends " order by MPHONE DESC". A column not in the list leaves the query unsorted.
ListQuery ClientListQuery(std::optional<qint64> groupId, const SortState &sort)
{
    ListQuery q;
    if (groupId) {
        // The members joined to the clients: one pass, not a check per client row.
        q.sql = QStringLiteral("select c.* from %1 l join CLIENTS2USER c on c.ID=l.OB2")
                    .arg(RelatedClientsTable(reltype::group, 1));
        // The group ID is the only parameter, matching the count of one given to
        // RelatedClientsTable.
        q.params << *groupId;
    } else {
        q.sql = kClientListInitialQuery;
    }
    for (const QString &field : ClientListSortFields()) {
        if (field.compare(sort.column, Qt::CaseInsensitive) == 0) {
            q.sql += QStringLiteral(" order by ") + field;
            if (sort.descending)
                q.sql += QStringLiteral(" DESC");
            break;
        }
    }
    return q;
}

} // namespace tlvx
