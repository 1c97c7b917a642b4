#pragma once
// The batch window: runs one job of the operation-code table as it opens, shows its texts on the
// title line and its progress, and enables "Закрыть" when the job is over. The job runs off the
// window's thread, so the window repaints while it works; being modal, it keeps the user out of
// every other window until it is closed. An all-or-nothing job (the mailing jobs) offers
// "Отмена" while it runs; the others may be stopped from the close box after a question.
#include "core/batchjobs.h"

#include <QDialog>
#include <any>
#include <atomic>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tlvx {

class TFrmProcList : public QDialog {
    Q_OBJECT
public:
    explicit TFrmProcList(QWidget *parent = nullptr);

    // The fields a caller sets before each showing.
    int OperationCode = 0;
    QString MailingArg;
    QString StatusArg;   // jobs 2 and 4 return their result here
    QString TextArg;     // job 6 returns its report here
    // The caller's values a job reads beyond the fields (BatchJobArgs::input).
    std::any JobInput;

    // Jobs by operation code; each subsystem registers its own.
    BatchJobTable &jobs() { return m_jobs; }

    QLabel *txtProc1;
    QProgressBar *ProcSteps;
    QPushButton *BtnCancel;
    QPushButton *BtnClose;

    // The title line as the job wrote it (line breaks "\r\n").
    QString title() const { return m_title; }
    int progressMaximum() const { return m_max; }
    int progressPosition() const { return m_pos; }
    bool jobRunning() const { return m_running; }
    // Whether the last job said its work is stored (jobs that tell it: the mailing jobs).
    bool jobSucceeded() const { return m_succeeded; }

    void BtnCloseClick();
    void BtnCancelClick();

    // Runs the job of OperationCode in the window, modally; the window shows its outcome until
    // closed. Restoring the window from the task bar does not run the job again.
    int exec() override;

protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void FormShow();
    void runJob();
    void setTitle(const QString &text);
    void setRange(int count);
    void setPosition(int position);
    void askCancel();

    BatchJobTable m_jobs;
    QString m_title;
    int m_max = 0;
    int m_pos = 0;
    bool m_running = false;
    bool m_cancelButton = false;
    bool m_succeeded = false;
    // The running call's cancellation, published by the worker for the close box.
    std::atomic<fb::CallCancel *> m_cancel{nullptr};
    std::atomic<bool> m_cancelAsked{false};
};

} // namespace tlvx
