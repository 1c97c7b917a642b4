/*
 * Registers the mailing jobs in the batch window's table and runs them from the mailing screens.
 * Each registered job wraps one writer job: firstText builds the opening title from the window's
 * fields or from the MailingJobInput in args.input, and run calls the writer, copying its ok flag
 * into args.succeeded and its text into the final title. The Run functions fill OperationCode,
 * MailingArg, StatusArg, TextArg and JobInput, show the window modally, then read StatusArg back
 * so the caller sees the status the job left.
 */
#include "mailings/mailingrun.h"

#include "core/batchjobs.h"
#include "core/mod_proclist.h"
#include "core/texttools.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace tlvx {

namespace {

// An args.input that holds another type, or nothing, yields a default input with empty params and
// lines, so the title line then names an empty mailing.
MailingJobInput inputOf(const BatchJobArgs &args)
{
    const auto *in = std::any_cast<MailingJobInput>(&args.input);
    return in ? *in : MailingJobInput{};
}

// The writer's progress (done of total) as the batch window's range and position.
JobProgress progressOf(BatchProgress &progress)
{
    // total is shared by every call of the returned function, so the range is set only when the
    // writer's total changes; starting at -1 makes the first call set it even when the total is 0.
    auto total = std::make_shared<qint64>(-1);
    // progress is captured by reference, so the returned function must not outlive the
    // BatchProgress it was made from; here it is only used inside run.
    return [&progress, total](qint64 done, qint64 all) {
        if (all != *total) {
            *total = all;
            // The window takes int, so values above INT_MAX are clamped: done 3 of all 10 sets
            // range 10, then position 3.
            progress.setRange(int(std::min<qint64>(all, INT_MAX)));
        }
        progress.setPosition(int(std::min<qint64>(done, INT_MAX)));
    };
}

JobTitle titleOf(BatchProgress &progress)
{
    return [&progress](const QString &text) { progress.setTitle(text); };
}

// A mailing job: all or nothing, with "Отмена"; its outcome's text is the final title.
BatchJob mailingJob(bool walksList, std::function<QString(const BatchJobArgs &)> firstText,
                    std::function<JobResult(BatchJobArgs &, BatchProgress &)> run)
{
    // Every mailing job gets the cancel button; walksList comes from the caller and is true only
    // for job 1 in the registrations below.
    BatchJob job;
    job.walksList = walksList;
    job.cancelButton = true;
    job.firstText = std::move(firstText);
    // The outcome text is set after the writer returns, so it replaces whatever progress title the
    // writer set last.
    job.run = [run = std::move(run)](BatchJobArgs &args, BatchProgress &progress) {
        const JobResult r = run(args, progress);
        args.succeeded = r.ok;
        progress.setTitle(r.text);
    };
    return job;
}

void runOnWindow(TFrmProcList *proc, int code, const QString &mailingId, const QString &status, const QString &text,
                 std::any input = {})
{
    proc->OperationCode = code;
    proc->MailingArg = mailingId;
    proc->StatusArg = status;
    proc->TextArg = text;
    proc->JobInput = std::move(input);
    proc->exec();
    // JobInput is cleared after the window closes, so no finished job's params or lines stay in
    // the window.
    proc->JobInput.reset();
}

} // namespace

void RegisterMailingJobs(BatchJobTable &jobs)
{
    jobs.add(batch_code::StoreNewMailing,
             mailingJob(
                 true, [](const BatchJobArgs &a) { return mailing_text::storeFirst(Trimmed(inputOf(a).params.name)); },
                 [](BatchJobArgs &a, BatchProgress &p) {
                     const MailingJobInput in = inputOf(a);
                     // newId is not requested, so the new mailing's ID is not passed back to the
                     // screen.
                     return StoreNewMailing(a.settings, in.params, in.lines, progressOf(p), titleOf(p));
                 }));
    jobs.add(batch_code::StartStopRassylka,
             mailingJob(
                 false,
                 [](const BatchJobArgs &a) {
                     // A trimmed status of "1" shows the stopping text, matching job 2's rule that
                     // status "1" stops the mailing.
                     return Trimmed(a.statusArg) == QLatin1String("1") ? mailing_text::stopping : mailing_text::activating;
                 },
                 [](BatchJobArgs &a, BatchProgress &) { return StartStopRassylka(a.settings, a.mailingArg, a.statusArg); }));
    jobs.add(batch_code::UpdateMailing,
             mailingJob(
                 false, [](const BatchJobArgs &a) { return mailing_text::updateFirst(Trimmed(inputOf(a).params.name)); },
                 [](BatchJobArgs &a, BatchProgress &p) {
                     return UpdateMailing(a.settings, a.mailingArg, a.statusArg, inputOf(a).params, titleOf(p));
                 }));
    jobs.add(batch_code::DeleteMailing,
             mailingJob(
                 false, [](const BatchJobArgs &) { return mailing_text::deleting; },
                 [](BatchJobArgs &a, BatchProgress &) { return DeleteMailing(a.settings, a.mailingArg, a.statusArg); }));
    jobs.add(batch_code::DeleteUnsentMessages,
             mailingJob(
                 false, [](const BatchJobArgs &) { return mailing_text::deletingUnsent; },
                 [](BatchJobArgs &a, BatchProgress &) { return DeleteUnsentMessages(a.settings, a.mailingArg, a.statusArg); }));
    jobs.add(batch_code::MailingReport,
             mailingJob(
                 false, [](const BatchJobArgs &) { return mailing_text::reporting; },
                 [](BatchJobArgs &a, BatchProgress &) {
                     QString report;
                     JobResult r = MailingReport(a.settings, a.mailingArg, report);
                     // The report goes back through the window's text field; none of the Run
                     // functions below reads it.
                     a.textArg = report;
                     return r;
                 }));
    jobs.add(batch_code::UpdateMailingText,
             mailingJob(
                 false, [](const BatchJobArgs &a) { return mailing_text::textFirst(Trimmed(inputOf(a).params.name)); },
                 [](BatchJobArgs &a, BatchProgress &) {
                     // Job 15 takes its new text from textArg; only the name comes from the input,
                     // as RunUpdateMailingText packs it.
                     return UpdateMailingText(a.settings, a.mailingArg, a.statusArg, a.textArg);
                 }));
}

bool RunStoreNewMailing(TFrmProcList *proc, const MailingParams &params, const QStringList &lines)
{
    runOnWindow(proc, batch_code::StoreNewMailing, QString(), QString(), QString(), MailingJobInput{params, lines});
    return proc->jobSucceeded();
}

void RunStartStopRassylka(TFrmProcList *proc, const QString &mailingId, QString &status)
{
    runOnWindow(proc, batch_code::StartStopRassylka, mailingId, status, QString());
    status = proc->StatusArg;
}

void RunUpdateMailing(TFrmProcList *proc, const QString &mailingId, QString &status, const MailingParams &params)
{
    // Job 3 needs only params, so lines stay empty.
    runOnWindow(proc, batch_code::UpdateMailing, mailingId, status, QString(), MailingJobInput{params, {}});
    status = proc->StatusArg;
}

void RunDeleteMailing(TFrmProcList *proc, const QString &mailingId, QString &status)
{
    runOnWindow(proc, batch_code::DeleteMailing, mailingId, status, QString());
    status = proc->StatusArg;
}

void RunDeleteUnsentMessages(TFrmProcList *proc, const QString &mailingId, QString &status)
{
    runOnWindow(proc, batch_code::DeleteUnsentMessages, mailingId, status, QString());
    status = proc->StatusArg;
}

void RunUpdateMailingText(TFrmProcList *proc, const QString &mailingId, QString &status, const QString &name,
                          const QString &text)
{
    // Only the name is set, for the title line; job 15 reads no other parameter.
    MailingParams named;
    named.name = name;
    runOnWindow(proc, batch_code::UpdateMailingText, mailingId, status, text, MailingJobInput{named, {}});
    status = proc->StatusArg;
}

} // namespace tlvx
