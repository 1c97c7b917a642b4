/*
 * Keeps the tree of client groups in GRCLIENTS2USER: saving, deleting, seeding the root, loading
 * and counting members. Each database routine opens its own connection through openOwn, works in
 * one transaction and commits. Every refusal rolls back explicitly before returning. Failures come
 * back as false or an outcome value with a group_text message, unless RethrowIfCallGivenUp passes
 * the exception on. SaveGroup runs checkParent inside the same write transaction as the insert or
 * update.
 */
#include "contacts/groupops.h"

#include "contacts/idtag.h"
#include "core/connection.h"
#include "core/texttools.h"
#include "core/win1251.h"

namespace tlvx {

namespace {

// An own connection from the settings; on failure errorText holds the connect routine's text.
bool openOwn(const main_settings_rec_type &settings, DbConnection &conn, QString &errorText)
{
    bool opened = false;
    // opened is not handed back; callers learn only success and the error text.
    return ConnectDatabase(conn, settings, errorText, opened);
}

qint64 insertGroup(fb::Transaction &tr, const QString &name, qint64 parent, const QString &description)
{
    // RETURNING ID hands back the new key: SaveGroup reports it and EnsureRootGroup ignores it.
    fb::Statement ins(tr, QStringLiteral("INSERT INTO GRCLIENTS2USER (NAME,IDROD,GRDESC) VALUES (?,?,?) RETURNING ID"));
    ins.execute({name, parent, description});
    return ins.value(0).toLongLong();
}

enum class ParentCheck { Ok, Missing, Circular };

// Walks from the chosen parent up to the top. A chain that is broken or loops further up
// (data written elsewhere) does not concern this group.
ParentCheck checkParent(fb::Transaction &tr, qint64 groupId, qint64 parent)
{
    // Parent 0 is the top level and is always accepted, on insert and update alike.
    if (parent == 0)
        return ParentCheck::Ok;
    fb::Statement up(tr, QStringLiteral("SELECT IDROD FROM GRCLIENTS2USER WHERE ID=?"));
    // seen ends the walk when the chain above loops back on itself without passing groupId.
    QSet<qint64> seen;
    qint64 current = parent;
    while (current != 0 && !seen.contains(current)) {
        // Meeting the group being saved means it would become its own ancestor; on insert
        // SaveGroup passes -1 here.
        if (current == groupId)
            return ParentCheck::Circular;
        seen.insert(current);
        const QVector<QVariantList> rows = up.fetchAll({current});
        if (rows.isEmpty())
            return current == parent ? ParentCheck::Missing : ParentCheck::Ok;
        // A NULL IDROD counts as the top, the same as 0.
        current = rows.first().at(0).isNull() ? 0 : rows.first().at(0).toLongLong();
    }
    return ParentCheck::Ok;
}

} // namespace

FieldSizes ReadGroupFieldSizes(const main_settings_rec_type &settings)
{
    return TextColumnSizesOrNone(settings, QStringLiteral("SELECT NAME,GRDESC FROM GRCLIENTS2USER"));
}

bool SaveGroup(const main_settings_rec_type &settings, const QString &name, const QString &description,
               const QString &parentIdText, bool isUpdate, QString &errorText, QString &groupId)
{
    errorText.clear();
    qint64 parent = 0;
    // On insert id stays -1 and is what checkParent compares the ancestors against.
    qint64 id = -1;
    // An empty or garbled parent (or ID) is what the database would reject.
    if (!ParseId(parentIdText, parent) || (isUpdate && !ParseId(groupId, id))) {
        errorText = group_text::notSaved;
        return false;
    }
    DbConnection conn;
    if (!openOwn(settings, conn, errorText))
        return false;
    try {
        // The parent check and the write share this one transaction.
        fb::Transaction tr(conn.attachment(), fb::TxAccess::Write);
        switch (checkParent(tr, id, parent)) {
        case ParentCheck::Ok:
            break;
        case ParentCheck::Missing:
            tr.rollback();
            errorText = group_text::notSaved;
            return false;
        case ParentCheck::Circular:
            tr.rollback();
            errorText = group_text::circular;
            return false;
        }
        // On update the key does not change, and groupId is rewritten with the same value.
        qint64 newId = id;
        if (isUpdate) {
            fb::Statement upd(tr, QStringLiteral("UPDATE GRCLIENTS2USER SET NAME=?,GRDESC=?,IDROD=? WHERE ID=?"));
            // execute gives the number of rows touched; zero means no group has that ID any more.
            if (upd.execute({Trimmed(name), WithCrLf(Trimmed(description)), parent, id}) == 0) {
                // The group is gone: nothing was saved, so it must not read as saved.
                tr.rollback();
                errorText = group_text::notSaved;
                return false;
            }
        } else {
            // The name is trimmed; the description is trimmed, then its line breaks become CR LF,
            // as on update.
            newId = insertGroup(tr, Trimmed(name), parent, WithCrLf(Trimmed(description)));
        }
        tr.commit();
        // groupId changes only after a successful commit, so on any failure the caller keeps its
        // value.
        groupId = QString::number(newId);
        return true;
    } catch (const EncodingError &e) {
        // The conversion error's own message reaches the caller instead of the generic notSaved.
        errorText = e.message();
    } catch (const std::exception &) {
        RethrowIfCallGivenUp();
        errorText = group_text::notSaved;
    }
    return false;
}

bool DeleteGroup(const main_settings_rec_type &settings, const QString &groupId, QString &errorText)
{
    errorText.clear();
    qint64 id = 0;
    if (!ParseId(groupId, id)) {
        errorText = group_text::deleteFailed;
        return false;
    }
    DbConnection conn;
    if (!openOwn(settings, conn, errorText))
        return false;
    try {
        fb::Transaction tr(conn.attachment(), fb::TxAccess::Write);
        // Subgroups are checked before members, so a group with both reports hasSubgroups.
        if (!fb::Statement(tr, QStringLiteral("SELECT FIRST 1 ID FROM GRCLIENTS2USER WHERE IDROD=?")).scalar({id}).isNull()) {
            tr.rollback();
            errorText = group_text::hasSubgroups;
            return false;
        }
        // RELTYPE 0 links are group memberships with the group in OB1.
        if (!fb::Statement(tr, QStringLiteral("SELECT FIRST 1 IDREL FROM LINKS2USER WHERE RELTYPE=0 AND OB1=?"))
                 .scalar({id})
                 .isNull()) {
            tr.rollback();
            errorText = group_text::hasMembers;
            return false;
        }
        // The deleted row count is not checked, so an ID that is already gone still returns true.
        fb::Statement(tr, QStringLiteral("DELETE FROM GRCLIENTS2USER WHERE ID=?")).execute({id});
        tr.commit();
        return true;
    } catch (const std::exception &) {
        RethrowIfCallGivenUp();
        errorText = group_text::deleteFailed;
    }
    return false;
}

bool EnsureRootGroup(const main_settings_rec_type &settings, QString &errorText, bool *created)
{
    errorText.clear();
    if (created)
        *created = false;
    DbConnection conn;
    if (!openOwn(settings, conn, errorText))
        return false;
    try {
        fb::Transaction tr(conn.attachment(), fb::TxAccess::Write);
        // Any row at all counts, not only a top-level one.
        const bool any = !fb::Statement(tr, QStringLiteral("SELECT FIRST 1 ID FROM GRCLIENTS2USER")).scalar().isNull();
        if (!any)
            insertGroup(tr, group_text::rootName, 0, group_text::rootDescription);
        tr.commit();
        // created is set only after the commit succeeded; on failure it stays false.
        if (created)
            *created = !any;
        return true;
    } catch (const std::exception &) {
        RethrowIfCallGivenUp();
        errorText = group_text::notSaved;
    }
    return false;
}

QVector<GroupRow> LoadGroups(const main_settings_rec_type &settings)
{
    QVector<GroupRow> groups;
    try {
        // A failure part way through clears what was read, so callers get all groups or none.
        RunOwnTransaction(settings, fb::TxAccess::Read, [&](fb::Transaction &tr) {
            fb::Statement q(tr, QStringLiteral("SELECT ID,NAME,IDROD,GRDESC FROM GRCLIENTS2USER ORDER BY ID"));
            q.open();
            while (q.fetch()) {
                GroupRow g;
                g.id = q.value(0).toLongLong();
                g.name = Trimmed(q.value(1).toString());
                // A NULL parent is read as 0, the top level.
                g.parentId = q.value(2).isNull() ? 0 : q.value(2).toLongLong();
                g.description = Trimmed(q.value(3).toString());
                groups.push_back(g);
            }
        });
    } catch (const std::exception &) {
        RethrowIfCallGivenUp();
        groups.clear();
    }
    return groups;
}

void LoadGroupList(const main_settings_rec_type &settings, QStringList &list)
{
    list.clear();
    // A failed load leaves the list empty with no error reported.
    for (const GroupRow &g : LoadGroups(settings))
        list << IdTaggedItem(g.id, g.name);
}

QSet<qint64> GroupWithDescendants(const QVector<GroupRow> &groups, qint64 id)
{
    // found is also the visited set: a child already found is not queued again, so a cycle ends
    // the walk. Example: groups 2 (parent 1) and 3 (parent 2) with id 1 give {1,2,3}; id itself is
    // included even when no row has it.
    QSet<qint64> found{id};
    QVector<qint64> pending{id};
    while (!pending.isEmpty()) {
        const qint64 parent = pending.takeLast();
        for (const GroupRow &g : groups) {
            if (g.parentId == parent && !found.contains(g.id)) {
                found.insert(g.id);
                pending.push_back(g.id);
            }
        }
    }
    return found;
}

QString RelatedClientsTable(int relType, qsizetype count)
{
    // One target binds as OB1=?; more take count marks from ParameterMarks inside IN (...).
    const QString targets = count == 1 ? QStringLiteral("=?") : QStringLiteral(" IN (%1)").arg(ParameterMarks(count));
    // relType goes into the text as a number; only the targets are bound as parameters.
    return QStringLiteral("(SELECT DISTINCT OB2 FROM LINKS2USER WHERE RELTYPE=%1 AND OB1%2)").arg(relType).arg(targets);
}

bool IsAllClientsGroupName(const QString &name)
{
    // The name is trimmed and upper-cased first, so " все " matches as well.
    return Trimmed(name).toUpper() == QStringLiteral("ВСЕ");
}

GroupCountOutcome GroupMemberCount(const main_settings_rec_type &settings, qint64 groupId, const QString &name,
                                   QString &count)
{
    count.clear();
    DbConnection conn;
    QString error;
    // The connect error text is dropped; the outcome alone tells the caller.
    if (!openOwn(settings, conn, error))
        return GroupCountOutcome::ConnectFailed;
    try {
        fb::Transaction tr(conn.attachment(), fb::TxAccess::Read);
        QVariant n;
        // The all-clients group counts every client row rather than its links.
        if (IsAllClientsGroupName(name))
            n = fb::Statement(tr, QStringLiteral("SELECT count(ID) as cntmen1 FROM CLIENTS2USER")).scalar();
        else
            n = fb::Statement(tr, QStringLiteral("SELECT count(OB1) as cntmen1 FROM LINKS2USER WHERE RELTYPE=0 AND "
                                                 "OB1=? GROUP BY OB1"))
                    .scalar({groupId});
        tr.commit();
        count = n.isNull() ? QString() : Trimmed(n.toString());
        return GroupCountOutcome::Counted;
    } catch (const std::exception &) {
        RethrowIfCallGivenUp();
        count.clear();
        return GroupCountOutcome::QueryFailed;
    }
}

} // namespace tlvx
