#pragma once
// The client group operations run by the batch window: put clients into groups or take them out
// (jobs 7, 8), allow or forbid mass mailings (9, 10), assign or withdraw events (13, 14).
#include "core/batchjobs.h"

namespace tlvx {

namespace client_job_text {
inline const QString addFirst = QStringLiteral("Вносим в группы");
inline const QString addDone = QStringLiteral("Все клиенты внесены в новые группы!");
inline const QString groupBusy =
    QStringLiteral("Ошибка! Группу сейчас заполняют с другого рабочего места,\r\nпопробуйте позже.");
inline const QString removeFirst = QStringLiteral("Вычеркиваем из групп");
inline const QString removeDone = QStringLiteral("Клиенты удалены из указанных групп!");
inline const QString allowFirst = QStringLiteral("Разрешаем получать рассылки");
inline const QString forbidFirst = QStringLiteral("Запрещаем получать рассылки");
inline const QString massDone = QStringLiteral("Информация обновлена!");
inline const QString assignFirst = QStringLiteral("Назначаем события");
inline const QString assignDone = QStringLiteral("Всем клиентам назначены события!");
inline const QString withdrawFirst = QStringLiteral("Отменяем события");
inline const QString withdrawDone = QStringLiteral("Клиенты освобождены от событий!");
} // namespace client_job_text

// First text of a client job (7-10, 13, 14); empty for any other code.
QString ClientJobFirstText(int code);

// Runs client job 7, 8, 9, 10, 13 or 14 on the client IDs of the selection with the group or
// event IDs of the target (7, 8, 13, 14). Relations are never duplicated: a pair that exists is
// left alone. The outcome is also on the progress's title line.
BatchOutcome RunClientJob(int code, const main_settings_rec_type &settings, const QStringList &selection,
                          const QStringList &target, BatchProgress &progress);

void RegisterClientJobs(BatchJobTable &table);

} // namespace tlvx
