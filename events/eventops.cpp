/*
 * Database work and small lookups behind the planner: reading the connected user's row, deciding
 * whether the copy box is offered, writing one EVENTPLANUSER row, and deleting events together
 * with their RELTYPE=1 links. SaveEventPlan builds one parameter list in the column order shared
 * by its UPDATE and INSERT. For updates it then reshapes that list: DTNEXT is dropped when it was
 * not retyped, ID is appended, and the shown DTNEXT is appended when the write depends on it. The
 * dialog and the tab use the item lists, the index helpers and the column hints.
 */
#include "events/eventops.h"

#include "core/connection.h"
#include "core/texttools.h"
#include "core/win1251.h"

#include <QHash>

namespace tlvx {

// Runs in its own read transaction and copies the first row the query returns, trimming the text
// fields. Any std::exception from the connection or the query becomes false, so callers only learn
// that nothing was read. info is not cleared beforehand.
bool ReadOwnUserInfo(const main_settings_rec_type &settings, TLVXUserInfo_type &info)
{
    try {
        return RunOwnTransaction(settings, fb::TxAccess::Read, [&](fb::Transaction &tr) {
            fb::Statement q(tr, QStringLiteral("SELECT * FROM SMSUSERS2US"));
            q.open();
            if (!q.fetch())
                return false;
            info.IDUS = Trimmed(q.value(QStringLiteral("IDUS")).toString());
            info.FIO = Trimmed(q.value(QStringLiteral("FIO")).toString());
            info.MPHONE = Trimmed(q.value(QStringLiteral("MPHONE")).toString());
            info.EMAIL = Trimmed(q.value(QStringLiteral("EMAIL")).toString());
            info.PRIM = Trimmed(q.value(QStringLiteral("PRIM")).toString());
            info.ACCBAL = q.value(QStringLiteral("ACCBAL")).toDouble();
            info.CHKBAL = FlagFromText(q.value(QStringLiteral("CHKBAL")).toString());
            q.closeCursor();
            return true;
        });
    } catch (const std::exception &) {
        return false;
    }
}

// The caption starts as the plain text, so a failed read or an empty MPHONE leaves the box
// disabled and shows no number.
OwnCopyOffer OwnCopyOfferFor(bool infoRead, const TLVXUserInfo_type &info)
{
    OwnCopyOffer offer;
    offer.caption = event_text::copyCaption;
    if (infoRead && !info.MPHONE.isEmpty()) {
        offer.enabled = true;
        offer.caption = event_text::copyCaption + QLatin1Char(' ') + info.MPHONE;
    }
    return offer;
}

bool SaveEventPlan(const main_settings_rec_type &settings, const QString &whatIfText, const QString &name,
                   const QString &periodText, bool isUpdate, QString &errorText, const QString &eventId,
                   const QDateTime &dtEnd, const QDateTime &dtNext, bool smStatus, bool reportFlg, bool owCopy,
                   bool actStat, const QString &textTypeText, const QString &messageText,
                   const QString &periodAddText, const std::optional<QDateTime> &shownDtNext,
                   std::optional<QDateTime> *movedDtNext)
{
    errorText.clear();
    // The fallback applies only to blank text. For PERIOD, "  " becomes "M", while " x " stays "x"
    // and reaches the server unchanged.
    auto orDefault = [](const QString &text, const char *def) {
        const QString t = Trimmed(text);
        return t.isEmpty() ? QString::fromLatin1(def) : t;
    };
    QString text = Trimmed(messageText);
    text.remove(QLatin1Char('\''));
    // Stored to the second, as the statement form 'dd.mm.yyyy hh:nn:ss' holds it.
    auto moment = [](const QDateTime &dt) {
        QDateTime t = dt;
        // Rebuilding the time from hour, minute and second drops the milliseconds, so 10:15:30.750
        // becomes 10:15:30.
        t.setTime(QTime(dt.time().hour(), dt.time().minute(), dt.time().second()));
        return QVariant(t);
    };
    // WHATIF and PERIODADD are numbers; text that is none is refused by the server as a cast error.
    QVariantList params{actStat ? 1 : 0,
                        moment(dtEnd),
                        orDefault(whatIfText, "0"),
                        Trimmed(name),
                        orDefault(periodText, "M"),
                        orDefault(periodAddText, "0"),
                        text,
                        orDefault(textTypeText, "L"),
                        owCopy ? 1 : 0,
                        reportFlg ? 1 : 0,
                        smStatus ? 1 : 0,
                        moment(dtNext)};
    qint64 id = 0;
    // An update needs a numeric eventId; when ParseId rejects it, the call fails with notSaved
    // before any connection is opened.
    if (isUpdate && !ParseId(eventId, id)) {
        errorText = event_text::notSaved;
        return false;
    }
    DbConnection conn;
    bool opened = false;
    // On failure, false is returned with errorText as ConnectDatabase left it.
    if (!ConnectDatabase(conn, settings, errorText, opened))
        return false;
    try {
        fb::Transaction tr(conn.attachment(), fb::TxAccess::Write);
        if (isUpdate) {
            QString sql = QStringLiteral("UPDATE EVENTPLANUSER SET ACTSTAT=?,DTEND=?,WHATIF=CAST(? AS INTEGER),EVTNAME=?,"
                                         "PERIOD=?,PERIODADD=CAST(? AS INTEGER),TXTMSG=?,TXTMSGTYPE=?,OWCOPY=?,"
                                         "REPORTFLG=?,SMSTATUS=?");
            // Both sides go through moment, so 10:00:00.400 typed over a shown 10:00:00.900 counts
            // as unchanged. When DTNEXT is unchanged, its parameter (the last one) is dropped so
            // that the placeholders still line up.
            const bool dtNextTyped = !shownDtNext || moment(dtNext) != moment(*shownDtNext);
            if (dtNextTyped)
                sql += QStringLiteral(",DTNEXT=?");
            else
                params.removeLast();
            sql += QStringLiteral(" WHERE ID=?");
            params << id;
            // The moment typed over the one shown is written only while that one is stored:
            // the server may have processed the event and moved it on meanwhile.
            if (dtNextTyped && shownDtNext) {
                // An invalid shown value stands for an empty DTNEXT, so the row must still hold
                // NULL there.
                if (!shownDtNext->isValid()) {
                    sql += QStringLiteral(" AND DTNEXT IS NULL");
                } else {
                    // Read back to the millisecond; the server keeps a tenth of it.
                    sql += QStringLiteral(" AND DTNEXT >= ? AND DTNEXT < DATEADD(1 MILLISECOND TO CAST(? AS TIMESTAMP))");
                    // The same moment fills both placeholders. For example, if the shown value is
                    // 12:30:05.123, a stored 12:30:05.1237 lies in [12:30:05.123, 12:30:05.124)
                    // and matches.
                    params << *shownDtNext << *shownDtNext;
                }
            }
            // Zero affected rows means the ID or the DTNEXT condition did not match. The row is
            // read again in the same transaction to tell the two cases apart, and the transaction
            // is rolled back before returning.
            if (fb::Statement(tr, sql).execute(params) == 0) {
                // Deleted meanwhile, or its next processing moved: nothing was written.
                const QVector<QVariantList> now =
                    fb::Statement(tr, QStringLiteral("SELECT DTNEXT FROM EVENTPLANUSER WHERE ID=?")).fetchAll({id});
                tr.rollback();
                if (now.isEmpty()) {
                    errorText = event_text::notSaved;
                } else {
                    const QDateTime stored = now.first().at(0).toDateTime();
                    errorText = event_text::dtNextMoved.arg(stored.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
                    if (movedDtNext)
                        *movedDtNext = stored;
                }
                return false;
            }
        } else {
            fb::Statement(tr, QStringLiteral("INSERT INTO EVENTPLANUSER (ACTSTAT,DTEND,WHATIF,EVTNAME,PERIOD,PERIODADD,"
                                             "TXTMSG,TXTMSGTYPE,OWCOPY,REPORTFLG,SMSTATUS,DTNEXT) VALUES "
                                             "(?,?,CAST(? AS INTEGER),?,?,CAST(? AS INTEGER),?,?,?,?,?,?)"))
                .execute(params);
        }
        tr.commit();
        return true;
    } catch (const EncodingError &e) {
        errorText = e.message();
    } catch (const std::exception &) {
        errorText = event_text::notSaved;
    }
    return false;
}

void DeleteEvents(fb::Attachment &att, const QList<qint64> &ids)
{
    // An empty list returns before a transaction is begun.
    if (ids.isEmpty())
        return;
    // Both deletes share one transaction, so the links whose OB1 is an event's ID go with the
    // events or not at all.
    RunShortTransaction(att, fb::TxAccess::Write, [&](fb::Transaction &tr) {
        ExecuteForIds(tr, QStringLiteral("DELETE FROM EVENTPLANUSER WHERE ID = :id"), ids);
        ExecuteForIds(tr, QStringLiteral("DELETE FROM LINKS2USER WHERE RELTYPE=1 AND OB1 = :id"), ids);
    });
}

// Only a trimmed "1" selects the second item; "0", "" and "2" all select the first.
int WhatIfItemIndex(const QString &storedWhatIf) { return Trimmed(storedWhatIf) == QLatin1String("1") ? 1 : 0; }

int PeriodItemIndex(const QString &storedPeriod)
{
    // The value is trimmed and upper-cased first: " d " gives 1, "h" gives 0, and "M", "W" or an
    // empty value fall to 2, the M item of PeriodItems.
    const QString p = Trimmed(storedPeriod).toUpper();
    if (p == QLatin1String("H"))
        return 0;
    if (p == QLatin1String("D"))
        return 1;
    return 2;
}

const QStringList &WhatIfItems()
{
    // The item order matches WhatIfItemIndex. saveFrom keeps only the first character, so the
    // second item is saved as "1".
    static const QStringList items{QStringLiteral("0 - дате рождения"), QStringLiteral("1- дате события")};
    return items;
}

const QStringList &PeriodItems()
{
    static const QStringList items{QStringLiteral("H (час)"), QStringLiteral("D (день)"), QStringLiteral("M (месяц)")};
    return items;
}

QString EventColumnHint(const QString &field)
{
    static const QHash<QString, QString> hints{
        {QStringLiteral("WHATIF"), QStringLiteral("тип события: 0-день рождения,\r\n1-дата самого события")},
        {QStringLiteral("EVTNAME"), QStringLiteral("имя события")},
        {QStringLiteral("ACTSTAT"), QStringLiteral("включено (активно) событие или нет")},
        {QStringLiteral("DTNEXT"), QStringLiteral("дата следующей обработки события")},
        {QStringLiteral("DTEND"), QStringLiteral("дата завершения обработок события")},
        {QStringLiteral("PERIODADD"), QStringLiteral("+ к периоду")},
        {QStringLiteral("PERIOD"), QStringLiteral("период события")},
        {QStringLiteral("TXTMSG"), QStringLiteral("текст смс сообщения")},
        {QStringLiteral("OWCOPY"), QStringLiteral("отправлять копию смс на Ваш номер")},
        {QStringLiteral("REPORTFLG"), QStringLiteral("флаг запроса о доставке")}};
    // Lookup is by the upper-cased name, so "dtnext" finds the DTNEXT hint. A field that is not
    // listed, such as ID, yields an empty QString.
    return hints.value(field.toUpper());
}


} // namespace tlvx
