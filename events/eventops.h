#pragma once
// events/ stands on core/ only (beside messages/). It owns the planner tab, the event dialog and
// the event plans' database work.
//
// Event plans (EVENTPLANUSER) and the user's own row (SMSUSERS2US). Values travel as parameters.
#include "core/fb.h"
#include "core/settings.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tlvx {

namespace event_text {
inline const QString notSaved = QStringLiteral("Ошибка! Информация не сохранена, проблемы с БД.");
inline const QString deleteFailed =
    QStringLiteral("Удалить не удалось, попробуйте еще раз или обратитесь к администратору БД!");
inline QString confirmDelete(qsizetype count)
{
    return QStringLiteral("Удалить выбранные события (%1 шт.)?\r\nОтменить это будет нельзя.").arg(count);
}
inline const QString copyCaption = QStringLiteral("отправлять копию на Ваш сотовый");
// %1: the moment now stored.
inline const QString dtNextMoved = QStringLiteral(
    "Дата следующей обработки события изменилась в БД, пока событие было открыто: сейчас %1.\r\n"
    "Ничего не сохранено. Проверьте дату и сохраните снова.");
} // namespace event_text

// The connected user's own row of SMSUSERS2US.
struct TLVXUserInfo_type {
    QString IDUS;
    QString FIO;
    QString MPHONE;
    QString EMAIL;
    QString PRIM;
    double ACCBAL = 0;
    bool CHKBAL = false;
};

// True when the row was found and copied; false when the connection or the query failed or
// the user has no row.
bool ReadOwnUserInfo(const main_settings_rec_type &settings, TLVXUserInfo_type &info);

// The copy box: enabled, with the number in its caption, only when the user's mobile is known.
struct OwnCopyOffer {
    bool enabled = false;
    QString caption;
};
OwnCopyOffer OwnCopyOfferFor(bool infoRead, const TLVXUserInfo_type &info);

// Writes one event: insert (isUpdate false) or update of eventId. The texts are normalised as
// the dialog hands them over: WHATIF "0" and PERIOD "M" and PERIODADD "0" and TXTMSGTYPE "L"
// when empty; the message text loses its apostrophes. A WHATIF or PERIODADD that is no number
// fails like any refused statement.
// shownDtNext (updates): DTNEXT as the dialog showed it. The server moves DTNEXT on after each
// processing, so it is written only when dtNext differs from the one shown, and only while the
// stored one is still that; otherwise nothing is written and movedDtNext gets the stored one.
// Unset: DTNEXT is always written.
bool SaveEventPlan(const main_settings_rec_type &settings, const QString &whatIfText, const QString &name,
                   const QString &periodText, bool isUpdate, QString &errorText, const QString &eventId,
                   const QDateTime &dtEnd, const QDateTime &dtNext, bool smStatus, bool reportFlg, bool owCopy,
                   bool actStat, const QString &textTypeText, const QString &messageText,
                   const QString &periodAddText, const std::optional<QDateTime> &shownDtNext = std::nullopt,
                   std::optional<QDateTime> *movedDtNext = nullptr);

// Deletes the events and their client assignments in one short write transaction on the given
// attachment (the main connection). Throws on failure; nothing is then deleted.
void DeleteEvents(fb::Attachment &att, const QList<qint64> &ids);

// Drop-down positions for stored values.
int WhatIfItemIndex(const QString &storedWhatIf);   // "1" -> 1, anything else 0
int PeriodItemIndex(const QString &storedPeriod);   // "H" -> 0, "D" -> 1, anything else 2 (any case)
const QStringList &WhatIfItems();
const QStringList &PeriodItems();

// Title hint of a planner column, by its field name (none for ID).
QString EventColumnHint(const QString &field);


} // namespace tlvx
