#pragma once
// Client groups: a tree of named groups kept in GRCLIENTS2USER (IDROD = parent, 0 = top).
// Every routine opens its own connection from the settings and runs one short transaction.
#include "core/columnsizes.h"
#include "core/settings.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <QVector>

namespace tlvx {

namespace group_text {
inline const QString rootName = QStringLiteral("Все");
inline const QString rootDescription =
    QStringLiteral("Начало всех групп, в нее по умолчанию входят все клиенты. Эту папку нельзя удалить.");
inline const QString notSaved = QStringLiteral("Ошибка! Группа не сохранена, проблемы с БД.");
inline const QString circular =
    QStringLiteral("Ошибка! Группа не сохранена,\r\nгруппу нельзя вложить в нее саму или в ее подгруппу.");
inline const QString hasSubgroups = QStringLiteral("Ошибка! Удалить не удалось,\r\nт.к. есть вложенные группы.");
inline const QString hasMembers = QStringLiteral("Ошибка! Удалить не удалось,\r\nт.к. есть клиенты в группе.");
inline const QString deleteFailed = QStringLiteral("Ошибка! Удалить не удалось,\r\nпопробуйте позже.");
} // namespace group_text

struct GroupRow {
    qint64 id = 0;
    QString name;
    qint64 parentId = 0;
    QString description;
};

// Sizes of NAME and GRDESC as the server's view has them; empty when it cannot be asked.
FieldSizes ReadGroupFieldSizes(const main_settings_rec_type &settings);

// Inserts (isUpdate false) or updates the group groupId. Name, description and parent are
// trimmed; the description's line breaks are stored as CR LF. On insert groupId returns the new group's ID. A parent that does not exist, or (on
// update) the group itself or one of its descendants as parent, is refused: either would take
// the group out of the tree.
bool SaveGroup(const main_settings_rec_type &settings, const QString &name, const QString &description,
               const QString &parentIdText, bool isUpdate, QString &errorText, QString &groupId);

// Refused for a group with subgroups (checked first) and for a group with members.
bool DeleteGroup(const main_settings_rec_type &settings, const QString &groupId, QString &errorText);

// Creates the root group "Все" at the top when the group table is empty; created tells
// whether it did. The check and the insert share one transaction.
bool EnsureRootGroup(const main_settings_rec_type &settings, QString &errorText, bool *created = nullptr);

// Every group ordered by ID; empty when the database cannot be read.
QVector<GroupRow> LoadGroups(const main_settings_rec_type &settings);
// Empties the list, then adds the id-tagged item of every group, ordered by ID. Silent on failure.
void LoadGroupList(const main_settings_rec_type &settings, QStringList &list);

// The group and every group below it (a cycle in the data ends the walk).
QSet<qint64> GroupWithDescendants(const QVector<GroupRow> &groups, qint64 id);

// The clients related by relType (0 group, 1 event) to any of count targets, each once, as a
// derived table "(SELECT DISTINCT OB2 ...)" taking count parameters. Joined to the client view
// on ID it is read in one pass whatever indexes the server has, where "ID IN (SELECT OB2 ...)"
// is checked again for every client row.
QString RelatedClientsTable(int relType, qsizetype count);

// The group named "Все" (any case) counts every client.
bool IsAllClientsGroupName(const QString &name);

enum class GroupCountOutcome { Counted, ConnectFailed, QueryFailed };
// Member count of a group as text: empty when it has no members.
GroupCountOutcome GroupMemberCount(const main_settings_rec_type &settings, qint64 groupId, const QString &name,
                                   QString &count);

} // namespace tlvx
