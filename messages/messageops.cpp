/*
 * Writes and removes messages in the message views. QueueOutgoingSms checks the repeat interval,
 * opens its own connection and either updates an existing outgoing row or inserts a new one. For
 * an insert it finds the new key and gives the commit a check by that key. Its failures become a
 * text and a false result, except where RethrowIfCallGivenUp passes them on. DeleteMessages and
 * DeleteAllMessages work in a short write transaction on an attachment the caller holds, with
 * viewOf turning a MessageList into a view name.
 */
#include "messages/messageops.h"

#include "core/connection.h"
#include "core/texttools.h"
#include "core/win1251.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <stdexcept>

namespace tlvx {

namespace {

// The statements carry only column and view names; every value is a parameter.
const QString insertSql = QStringLiteral(
    "INSERT INTO smsoutuser (NOMABON,TXTMSG,NOMABONFRMT,TXTMSGTYPE,IDRASSYLKI,REPORTFLG,STATUS,DTPLAN,PRIOR,"
    "TIMEEND,REPEATINTVL) VALUES (?,?,?,?,?,?,?,?,1,?,?)");
// An edit also sets ERRCOUNT to 0 and PRIM to empty; it leaves IDRASSYLKI and PRIOR as they are,
// while an insert always writes PRIOR 1.
const QString updateSql = QStringLiteral(
    "UPDATE smsoutuser SET NOMABON=?,TXTMSG=?,NOMABONFRMT=?,TXTMSGTYPE=?,DTPLAN=?,ERRCOUNT=0,PRIM='',REPORTFLG=?,"
    "TIMEEND=?,REPEATINTVL=?,STATUS=? WHERE ID=?");

// Timestamps are stored to the second, as the editor shows them.
QVariant timestampParam(const QDateTime &dt)
{
    // An invalid time is bound as NULL.
    if (!dt.isValid())
        return QVariant();
    QDateTime whole = dt;
    // 14:05:09.431 is stored as 14:05:09.
    whole.setTime(QTime(dt.time().hour(), dt.time().minute(), dt.time().second()));
    return whole;
}

QString viewOf(MessageList list)
{
    switch (list) {
    case MessageList::Outgoing:
        return QStringLiteral("smsoutuser");
    case MessageList::Sent:
        return QStringLiteral("SMSENDUSER");
    case MessageList::Received:
        return QStringLiteral("SMSINUSER");
    }
    // Reached only for a value outside the enum.
    throw std::invalid_argument("unknown message list");
}

} // namespace

bool ParseRepeatInterval(const QString &typed, qint64 *seconds)
{
    const QString t = Trimmed(typed);
    if (t.isEmpty()) {
        *seconds = 0;
        return true;
    }
    // Only ASCII digits pass, so "+5", "-1" and "1 0" are all refused.
    for (const QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok);
    // "2147483647" is accepted and "2147483648" refused; a text too long for qint64 fails the
    // conversion itself.
    if (!ok || v > std::numeric_limits<qint32>::max())
        return false;
    *seconds = v;
    return true;
}

int ReadMessageTextSize(const main_settings_rec_type &settings)
{
    return TextColumnSizesOrNone(settings, QStringLiteral("SELECT TXTMSG FROM SMSOUTUSER")).value(QStringLiteral("TXTMSG"));
}

bool QueueOutgoingSms(const main_settings_rec_type &settings, const OutgoingSms &sms, QString &errorText,
                      qint64 *newId)
{
    errorText.clear();
    qint64 interval = 0;
    // The column takes whole numbers only; the server would refuse anything else.
    if (!ParseRepeatInterval(sms.repeatInterval, &interval)) {
        errorText = sms_text::refused;
        return false;
    }
    QString text = WithCrLf(sms.text);
    // Line breaks become CR LF first, and then every apostrophe is removed from the text.
    text.remove(QLatin1Char('\''));
    const QVariant report = sms.report ? 1 : 0;
    // A draft is stored with STATUS 0, anything else with 1.
    const QVariant status = sms.draft ? 0 : 1;

    try {
        DbConnection conn;
        QString connectError;
        bool opened = false;
        // Thrown so that the handler below reports the connection's own error text.
        if (!ConnectDatabase(conn, settings, connectError, opened))
            throw ConnectFailed(connectError);
        fb::Transaction tr(conn.attachment(), fb::TxAccess::Write);
        qint64 changed = 0;
        if (sms.update) {
            fb::Statement st(tr, updateSql);
            // changed is the count of rows touched, 0 when no row has this ID any more.
            changed = st.execute({Trimmed(sms.number), Trimmed(text), Trimmed(sms.formatCode), Trimmed(sms.textType),
                                  timestampParam(sms.planned), report, timestampParam(sms.timeEnd), interval, status,
                                  sms.id});
            tr.commit();
        } else {
            qint64 key = 0;
            {
                // RETURNING hands the new key back from the insert itself.
                fb::Statement st(tr, insertSql + QStringLiteral(" RETURNING ID"));
                changed = st.execute({Trimmed(sms.number), text, Trimmed(sms.formatCode), sms.textType, sms.mailingId,
                                      report, status, timestampParam(sms.planned), timestampParam(sms.timeEnd), interval});
                // A view whose own triggers hide the key gives NULL; the newest row this
                // transaction sees is then its own.
                QVariant id = st.value(0);
                if (id.isNull())
                    id = fb::Statement(tr, QStringLiteral("SELECT FIRST 1 ID FROM smsoutuser ORDER BY ID DESC")).scalar();
                // Without a usable key the exception ends the call before any commit, and
                // errorText becomes sms_text::refused.
                if (id.isNull() || !ParseId(id.toString(), key))
                    throw std::runtime_error("the new message's key was not found");
            }
            if (newId)
                *newId = key;
            // The key tells afterwards whether a commit whose answer was lost went through.
            tr.commit([key](fb::Transaction &t) {
                // The row counts as stored when a SELECT by the new key finds it.
                return !fb::Statement(t, QStringLiteral("SELECT ID FROM smsoutuser WHERE ID=?")).scalar({key}).isNull();
            });
        }
        if (changed == 0) {
            // Only an update can miss: its row was sent or deleted since the list was read.
            errorText = sms_text::editedRowGone;
            return false;
        }
        return true;
    } catch (const EncodingError &e) {
        // Names the character that cannot be sent.
        errorText = e.message();
        return false;
    } catch (const ConnectFailed &e) {
        // Runs first so that a given-up call goes on to the caller instead of becoming errorText.
        RethrowIfCallGivenUp();
        errorText = e.text();
        return false;
    } catch (const std::exception &) {
        RethrowIfCallGivenUp();
        errorText = sms_text::refused;
        return false;
    }
}

qint64 DeleteMessages(fb::Attachment &att, MessageList list, const QList<qint64> &ids)
{
    // An empty list returns 0 without touching the database.
    if (ids.isEmpty())
        return 0;
    return RunShortTransaction(att, fb::TxAccess::Write, [&](fb::Transaction &tr) {
        // The view name comes from viewOf, a fixed set, so the only value bound is each id.
        return ExecuteForIds(tr, QStringLiteral("DELETE FROM %1 WHERE ID = :id").arg(viewOf(list)), ids);
    });
}

qint64 DeleteAllMessages(fb::Attachment &att, MessageList list)
{
    // Refused before any transaction opens.
    if (list == MessageList::Outgoing)
        throw std::invalid_argument("the outgoing queue is deleted by selection only");
    return RunShortTransaction(att, fb::TxAccess::Write, [&](fb::Transaction &tr) {
        fb::Statement st(tr, QStringLiteral("DELETE FROM ") + viewOf(list));
        // The result is the number of rows deleted.
        return st.execute();
    });
}

} // namespace tlvx
