#pragma once
// contacts/ stands on core/ and messages/. It owns the client records and editor, the group tree
// and its editor, the client import, and the client selection with its jobs (7-10, 13, 14).
// Work that belongs above (a mailing to a group) is asked for by a signal wired in app/.
//
// Client records (CLIENTS2USER) and their relations (LINKS2USER: RELTYPE 0 = member of group
// OB1, RELTYPE 1 = bound to event OB1; OB2 = client). Values always travel as parameters.
#include "core/columnsizes.h"
#include "core/fb.h"
#include "core/listmodel.h"
#include "core/settings.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tlvx {

namespace client_text {
inline const QString notSaved = QStringLiteral("Ошибка! Информация не сохранена, проблемы с БД.");
// An edit whose client was deleted meanwhile on another desk.
inline const QString deletedElsewhere =
    QStringLiteral("Клиент удален на другом рабочем месте: изменения не сохранены.\r\nСписок клиентов обновлен.");
inline const QString deleteFailed =
    QStringLiteral("Удалить не удалось, попробуйте еще раз или обратитесь к администратору БД!");
inline const QString noDuplicates = QStringLiteral("Нет дубликатов!");
inline const QString duplicatesFound = QStringLiteral("Найдено:\r\n");
} // namespace client_text

namespace reltype {
constexpr int group = 0;
constexpr int event = 1;
} // namespace reltype

struct ClientRecord {
    QString NF;
    QString NL;
    QString NM;
    QString PERS;
    QString NDEF;
    QString MPHONE;
    QString EMAIL;
    QString WWW;
    QString POL;
    QDate DTDAYROJD; // null: no birthday, stored as NULL
    bool FLGNOTMASS = false;
    QString PRIM;
};

// Writes a record and rewrites its group memberships and event assignments from the two lists
// (an empty list leaves the client without any). Insert when isUpdate is false: clientId comes
// back, found through the SEL marker in the same transaction. Update: clientId names the
// client; a client that is gone is an error (client_text::deletedElsewhere), not a silent success. Texts are trimmed and stored
// as typed, line breaks of the notes as CR LF. On failure errorText holds the message to show.
bool SaveClient(const main_settings_rec_type &settings, const ClientRecord &client, bool isUpdate, QString &clientId,
                const QList<qint64> &groupIds, const QList<qint64> &eventIds, QString &errorText);

// Sizes of the client record's text columns (NF, NL, NM, PERS, NDEF, MPHONE, EMAIL, WWW, POL,
// PRIM) as the server's view has them; empty when the server cannot be asked.
FieldSizes ReadClientFieldSizes(const main_settings_rec_type &settings);

// Adds a relation unless the same pair is there already; prepared once per transaction.
class LinkWriter {
public:
    explicit LinkWriter(fb::Transaction &tr);
    // True when a row was inserted.
    bool add(int relType, qint64 ob1, qint64 ob2);

private:
    fb::Statement m_find;
    fb::Statement m_insert;
};

// Empties the list, then the id-tagged item of every active event, newest first. Silent on failure.
void LoadActiveEvents(const main_settings_rec_type &settings, QStringList &list);
// Empties the list, then the trimmed OB1 of every event assignment / group membership of the client.
void LoadClientEvents(const main_settings_rec_type &settings, const QString &clientId, QStringList &list);
void LoadClientGroups(const main_settings_rec_type &settings, const QString &clientId, QStringList &list);

// The duplicate-number check: clients whose number begins with the given one.
constexpr int kDuplicateCheckMinLength = 4;
enum class DuplicateCheckOutcome { TooShort, Checked, ConnectFailed, QueryFailed };
// report: one line "ID, NL NF, MPHONE\r\n" per match, ordered by ID; errorText for ConnectFailed.
DuplicateCheckOutcome FindNumberDuplicates(const main_settings_rec_type &settings, const QString &number,
                                           QString &report, QString &errorText);
// Text of the information box for a report.
QString DuplicateReportMessage(const QString &report);

// Deletes the clients and all their relations in one short write transaction on the given
// attachment (the main connection). Throws on any failure; nothing is then deleted.
void DeleteClients(fb::Attachment &att, const QList<qint64> &ids);

// The client list: every client, or the direct members of one group, sorted as the grid asks.
inline const QString kClientListInitialQuery = QStringLiteral("select * from CLIENTS2USER where 1=1");
// Fields the list may be sorted by: the only names that reach the statement's text.
const QStringList &ClientListSortFields();
ListQuery ClientListQuery(std::optional<qint64> groupId, const SortState &sort);
// The client list's columns (the tab and the console program).
inline QVector<ListColumn> ClientListColumns()
{
    const Qt::Alignment l = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment r = Qt::AlignRight | Qt::AlignVCenter;
    return {{"ID", "ID", false, 50, r},        {"PERS", "Обр.", false, 60, l},     {"NDEF", "Бестнейм", false, 100, l},
            {"MPHONE", "Сотовый", false, 110, r}, {"POL", "Пол", false, 40, Qt::AlignCenter}, {"NL", "Фамилия", false, 130, l},
            {"NF", "Имя", false, 110, l},        {"NM", "Отчество", false, 120, l}};
}

} // namespace tlvx
