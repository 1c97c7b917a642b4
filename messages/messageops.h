#pragma once
// messages/ stands on core/ only. It owns the outgoing, sent and received tabs, the single message
// editor, the outgoing selection with its jobs (11, 12) and the CSV export.
//
// Database work of the message screens: queueing one message, deleting listed messages.
// No widgets here; the tabs and the editor call these and show the outcome.
#include "core/columnsizes.h"
#include "core/fb.h"
#include "core/settings.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace tlvx {

namespace sms_text {
inline const QString queued = QStringLiteral("СМС помещена в очередь для отправки");
inline const QString refused = QStringLiteral("Ошибка! СМС не принята к отправке, проблемы с БД.");
inline const QString emptyNumber = QStringLiteral("Номер получателя пустой!");
inline const QString emptyText = QStringLiteral("Текст сообщения пустой!");
// An edit whose row left the queue meanwhile (sent or deleted): nothing was stored.
inline const QString editedRowGone =
    QStringLiteral("Ошибка! СМС не найдена в очереди: возможно, она уже отправлена или удалена.");
} // namespace sms_text

// One outgoing row as the editor gives it.
struct OutgoingSms {
    QString number;
    QString text;
    QString formatCode = QStringLiteral("M");
    QString textType = QStringLiteral("R");
    QDateTime planned;
    QDateTime timeEnd;         // invalid: stored as NULL
    QString repeatInterval;    // as typed; empty means 0
    bool draft = false;        // STATUS 0 instead of 1
    bool report = false;       // REPORTFLG
    qint64 mailingId = 0;      // insert only
    bool update = false;       // false: insert a new row
    qint64 id = 0;             // the row to update
};

// The repeat interval as the INTEGER column takes it: trimmed, empty is 0, otherwise a whole
// number of seconds from 0 up. False for anything else.
bool ParseRepeatInterval(const QString &typed, qint64 *seconds);

// Puts the message into the connected user's queue (or rewrites a queued one) on an own
// connection in one short transaction. Every apostrophe leaves the text first. False with the
// reason in errorText: the connect routine's text, or the refusal text. newId (insert only,
// optional) gets the new row's ID.
bool QueueOutgoingSms(const main_settings_rec_type &settings, const OutgoingSms &sms, QString &errorText,
                      qint64 *newId = nullptr);

// Size of the queue's TXTMSG as the server's view has it; 0 when the server cannot be asked.
int ReadMessageTextSize(const main_settings_rec_type &settings);

enum class MessageList { Outgoing, Sent, Received };

// Deletes the rows with these IDs from the user's list, in one short write transaction on the
// given (main) connection: all of them or, when anything fails, none. Any number of IDs; each
// row is deleted by its key (ExecuteForIds).
// Throws fb::Error on failure (after the rollback). Returns the number of rows deleted.
qint64 DeleteMessages(fb::Attachment &att, MessageList list, const QList<qint64> &ids);
// Every sent or received row of the user (the view limits the statement to them).
// The outgoing queue has no such deletion: std::invalid_argument.
qint64 DeleteAllMessages(fb::Attachment &att, MessageList list);

// Firebird takes at most 1,500 values in one IN list.

} // namespace tlvx
