/*
 * Support for bulk work on SMSOUTUSER, the outgoing queue. Status words map to codes by position
 * in two parallel lists, and OutgoingSearchQuery turns typed criteria into a parameterized SELECT.
 * RunOutgoingJob picks an UPDATE or DELETE for job codes 11 and 12 and passes it to WalkSelection,
 * and RegisterOutgoingJobs puts both codes into the batch table. WritePlexsendFile writes rows as
 * Windows-1251 text lines, flushing each one.
 */
#include "messages/outjobs.h"

#include "core/connection.h"
#include "core/win1251.h"

#include <QFile>

namespace tlvx {

namespace {
// These are parallel to OutgoingStatusWords by index: word i has code i. Reordering either list
// alone breaks both conversions.
const QStringList kStatusCodes{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("9")};
} // namespace

const QStringList &OutgoingStatusWords()
{
    static const QStringList words{QStringLiteral("черновик"), QStringLiteral("к отправке"), QStringLiteral("ошибка")};
    return words;
}

// For example, "к отправке" is at index 1 and gives "1"; a word not in the list gives an empty
// string.
QString OutgoingStatusCode(const QString &word)
{
    const qsizetype i = OutgoingStatusWords().indexOf(word);
    return i < 0 ? QString() : kStatusCodes.at(i);
}

// A code like " 9 " is trimmed to "9" and shown as "(9) ошибка"; "5" comes back as "5".
QString OutgoingStatusText(const QString &code)
{
    const QString c = Trimmed(code);
    const qsizetype i = kStatusCodes.indexOf(c);
    return i < 0 ? c : QStringLiteral("(%1) %2").arg(c, OutgoingStatusWords().at(i));
}

// Conditions are added in a fixed order (mailing, number, status), and the params list follows the
// same order as the "?" marks. For example, mailing "12" with status "черновик" gives "... WHERE
// IDRASSYLKI=? AND STATUS=? ORDER BY ID" with the params 12 and 0.
bool OutgoingSearchQuery(const OutgoingCriteria &c, ListQuery &query, QString &errorText)
{
    errorText.clear();
    QStringList conds;
    QVariantList params;
    const QString mailing = Trimmed(c.mailing);
    if (c.byMailing && !mailing.isEmpty()) {
        qint64 n = 0;
        bool ok = false;
        n = mailing.toLongLong(&ok);
        // toLongLong accepts a leading '+', so "+12" is refused explicitly; text such as "12a" or
        // "1.5" fails the conversion.
        if (!ok || mailing.startsWith(QLatin1Char('+'))) {
            errorText = out_job_text::mailingNotNumber;
            return false;
        }
        conds << QStringLiteral("IDRASSYLKI=?");
        params << n;
    }
    const QString pattern = Trimmed(c.numberPattern);
    // The pattern goes to LIKE exactly as typed, so "7913" matches only that exact number.
    if (c.byNumber && !pattern.isEmpty()) {
        conds << QStringLiteral("NOMABON like ?");
        params << pattern;
    }
    if (c.byStatus) {
        // A status word not in the list gives an empty code, and then no status condition is
        // added.
        const QString code = OutgoingStatusCode(c.statusWord);
        if (!code.isEmpty()) {
            conds << QStringLiteral("STATUS=?");
            params << code.toInt();
        }
    }
    query.sql = QStringLiteral("SELECT ID,NOMABON,TXTMSG,DTCREATE,DTPLAN,IDRASSYLKI,STATUS,TXTMSGTYPE,NOMABONFRMT "
                               "FROM SMSOUTUSER");
    if (!conds.isEmpty())
        query.sql += QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
    query.sql += QStringLiteral(" ORDER BY ID");
    query.params = params;
    return true;
}

// Only codes 11 and 12 are handled; any other code throws std::invalid_argument before any
// database work starts.
BatchOutcome RunOutgoingJob(int code, const main_settings_rec_type &settings, const QStringList &selection,
                            const QString &statusArg, BatchProgress &progress)
{
    IdWalk walk;
    if (code == batch_code::SetOutgoingStatus) {
        walk.successText = out_job_text::statusDone;
        // The status goes in as a number; text that is none fails at the first message as the
        // statement would.
        qint64 status = 0;
        // If ParseId refuses the status text, nothing fails here. Instead, apply throws at its
        // first call, so the walk reports a database problem.
        const bool statusOk = ParseId(statusArg, status);
        walk.apply = [status, statusOk](fb::Transaction &tr, const QList<qint64> &ids) {
            if (!statusOk)
                throw fb::Error(batch_text::dbProblem, {}, {});
            ExecuteForIds(tr, QStringLiteral("UPDATE SMSOUTUSER SET STATUS=? WHERE ID = :id"), ids, {status});
        };
    } else if (code == batch_code::DeleteOutgoing) {
        walk.successText = out_job_text::deleteDone;
        walk.apply = [](fb::Transaction &tr, const QList<qint64> &ids) {
            ExecuteForIds(tr, QStringLiteral("DELETE FROM SMSOUTUSER WHERE ID = :id"), ids);
        };
    } else {
        throw std::invalid_argument("not an outgoing job");
    }
    return WalkSelection(settings, selection, progress, walk);
}

void RegisterOutgoingJobs(BatchJobTable &table)
{
    for (int code : {batch_code::SetOutgoingStatus, batch_code::DeleteOutgoing}) {
        BatchJob job;
        job.walksList = true;
        // Each lambda captures its own copy of code, so the two table entries keep their own first
        // message and job. run discards the BatchOutcome that RunOutgoingJob returns.
        job.firstText = [code](const BatchJobArgs &) {
            return code == batch_code::SetOutgoingStatus ? out_job_text::statusFirst : out_job_text::deleteFirst;
        };
        job.run = [code](BatchJobArgs &args, BatchProgress &progress) {
            RunOutgoingJob(code, args.settings, args.selection, args.statusArg, progress);
        };
        table.add(code, std::move(job));
    }
}

bool WritePlexsendFile(const QString &path, const QList<PlexsendLine> &lines, QString &errorText)
{
    errorText.clear();
    QFile file(path);
    // Truncate replaces any existing file instead of appending to it.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        errorText = out_job_text::fileWriteError;
        return false;
    }
    for (const PlexsendLine &l : lines) {
        const QString text = Trimmed(l.number) + QLatin1Char(';') + Trimmed(l.format) + QLatin1Char(';')
                             + Trimmed(l.textType) + QLatin1Char(';') + Trimmed(l.text);
        QByteArray bytes;
        // A line that cannot be encoded stops the write; the lines already flushed before it
        // remain in the file.
        if (!tryToWin1251(text, &bytes)) {
            errorText = out_job_text::fileWriteError;
            return false;
        }
        bytes += "\r\n";
        // Each line reaches the disk before the next, so a failure keeps what came before.
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            errorText = out_job_text::fileWriteError;
            return false;
        }
    }
    // Closing can still report an error, so the error state is checked after close and not only
    // after each write.
    file.close();
    if (file.error() != QFileDevice::NoError) {
        errorText = out_job_text::fileWriteError;
        return false;
    }
    return true;
}

} // namespace tlvx
