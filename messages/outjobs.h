#pragma once
// Bulk work on the outgoing queue: the selection's search, the status and delete jobs of the
// batch window (11, 12) and the text file in the Plexsend format.
#include "core/batchjobs.h"
#include "core/listmodel.h"

#include <QString>
#include <QStringList>

namespace tlvx {

namespace out_job_text {
inline const QString statusFirst = QStringLiteral("Обновляем статусы у исх.смс");
inline const QString statusDone = QStringLiteral("Информация обновлена!");
inline const QString deleteFirst = QStringLiteral("Удаляем выбранные исх.смс");
inline const QString deleteDone = QStringLiteral("Сообщения удалены!");
inline const QString fileWriteError = QStringLiteral("Ошибка записи файла");
inline const QString mailingNotNumber =
    QStringLiteral("Номер рассылки должен быть целым числом, например 12.\r\nИсправьте номер и повторите выбор.");
} // namespace out_job_text

// Status words of the filter and action boxes, in their order, and the codes behind them.
const QStringList &OutgoingStatusWords();
// "0", "1" or "9" for a word of the list; "" for anything else.
QString OutgoingStatusCode(const QString &word);
// The grid's text of a status: "(0) черновик" and so on; any other code as it stands (trimmed).
QString OutgoingStatusText(const QString &code);

struct OutgoingCriteria {
    bool byMailing = false;
    QString mailing; // as typed: must be a whole number when the criterion is used
    bool byStatus = false;
    QString statusWord;
    bool byNumber = false;
    QString numberPattern; // "%" and "_" typed by the user are wildcards; none is added
};

// Builds "SELECT ... FROM SMSOUTUSER [WHERE ...] ORDER BY ID". False with the message to show when
// the mailing number is not a whole number.
bool OutgoingSearchQuery(const OutgoingCriteria &c, ListQuery &query, QString &errorText);

// Job 11 (new status from the status argument) and job 12 on the message IDs of the selection.
BatchOutcome RunOutgoingJob(int code, const main_settings_rec_type &settings, const QStringList &selection,
                            const QString &statusArg, BatchProgress &progress);

void RegisterOutgoingJobs(BatchJobTable &table);

// One line of the Plexsend text file.
struct PlexsendLine {
    QString number;
    QString format;
    QString textType;
    QString text;
};

// Writes the lines "number;format;type;text" (values trimmed, nothing quoted or escaped) in
// Windows-1251 with CR LF, creating the file anew. False with the error text on an input/output
// error; what was written before it stays. A character Windows-1251 has no form for is an error
// too, not a silent "?".
bool WritePlexsendFile(const QString &path, const QList<PlexsendLine> &lines, QString &errorText);

} // namespace tlvx
