#pragma once
// The mailing jobs of the batch window (codes 1 to 6 and 15) and how the mailing screens run
// them: each function fills the batch window's fields, shows it modally while the job runs off the
// GUI thread, and returns once the user has read the final text and closed it. Every mailing job
// is all or nothing, so the window offers "Отмена" while it runs.
#include "mailings/mailingops.h"

namespace tlvx {

class BatchJobTable;
class TFrmProcList;

// What the mailing jobs read beyond the window's four fields (TFrmProcList::JobInput).
struct MailingJobInput {
    MailingParams params; // jobs 1 and 3; params.name names the mailing on the title line
    QStringList lines;    // job 1: the recipient lines "{number};{text}"
};

// Puts jobs 1 to 6 and 15 into the batch window's table.
void RegisterMailingJobs(BatchJobTable &jobs);

// Job 1. True when the mailing was stored.
bool RunStoreNewMailing(TFrmProcList *proc, const MailingParams &params, const QStringList &lines);
// Jobs 2 to 5 and 15 take the status the dialog shows; it becomes the mailing's current one when
// the job found the mailing changed ("-1": deleted) and, for job 2, the new one after success.
// Job 2.
void RunStartStopRassylka(TFrmProcList *proc, const QString &mailingId, QString &status);
// Job 3.
void RunUpdateMailing(TFrmProcList *proc, const QString &mailingId, QString &status, const MailingParams &params);
// Job 4: status becomes "-1" after the deletion.
void RunDeleteMailing(TFrmProcList *proc, const QString &mailingId, QString &status);
// Job 5.
void RunDeleteUnsentMessages(TFrmProcList *proc, const QString &mailingId, QString &status);
// Job 15: name is the mailing's name for the title line.
void RunUpdateMailingText(TFrmProcList *proc, const QString &mailingId, QString &status, const QString &name,
                          const QString &text);

} // namespace tlvx
