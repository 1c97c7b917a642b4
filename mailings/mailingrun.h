#pragma once
// How the mailing screens run their jobs: one function per job, each showing the job's title line
// and progress in a small modal window while the job runs off the GUI thread, and the final text
// until the user closes it. The one batch window of the program takes this file's place.
#include "mailings/mailingops.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tlvx {

// Job 1. True when the mailing was stored.
bool RunStoreNewMailing(QWidget *parent, const MailingParams &params, const QStringList &lines);
// Jobs 2 to 5 and 15 take the status the dialog shows; it becomes the mailing's current one when
// the job found the mailing changed ("-1": deleted) and, for job 2, the new one after success.
// Job 2.
void RunStartStopRassylka(QWidget *parent, const QString &mailingId, QString &status);
// Job 3.
void RunUpdateMailing(QWidget *parent, const QString &mailingId, QString &status, const MailingParams &params);
// Job 4: status becomes "-1" after the deletion.
void RunDeleteMailing(QWidget *parent, const QString &mailingId, QString &status);
// Job 5.
void RunDeleteUnsentMessages(QWidget *parent, const QString &mailingId, QString &status);
// Job 6: the report text (empty on failure).
void RunMailingReport(QWidget *parent, const QString &mailingId, QString &report);
// Job 15: name is the mailing's name for the title line.
void RunUpdateMailingText(QWidget *parent, const QString &mailingId, QString &status, const QString &name,
                          const QString &text);

// The window the jobs above run in.
class MailingJobWindow : public QDialog {
    Q_OBJECT
public:
    explicit MailingJobWindow(QWidget *parent = nullptr);

    QLabel *txtProc1;
    QProgressBar *ProcSteps;
    QPushButton *BtnCancel;
    QPushButton *BtnClose;

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    friend JobResult RunMailingJob(QWidget *, const QString &, bool,
                                   const std::function<JobResult(const JobProgress &, const JobTitle &)> &);
    bool m_running = false;
};

// Shows the window with the first text, runs the job, shows its final text and waits for "Закрыть".
JobResult RunMailingJob(QWidget *parent, const QString &firstText, bool walksList,
                        const std::function<JobResult(const JobProgress &, const JobTitle &)> &job);

} // namespace tlvx
