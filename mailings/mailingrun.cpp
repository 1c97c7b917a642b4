#include "mailings/mailingrun.h"

#include "core/connection.h"
#include "core/dbcall.h"
#include "core/fb.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoreApplication>

#include <atomic>
#include <climits>

namespace tlvx {

MailingJobWindow::MailingJobWindow(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmProcList"));
    setWindowTitle(QStringLiteral("Идет процесс..."));
    setModal(true);
    txtProc1 = new QLabel(this);
    txtProc1->setObjectName(QStringLiteral("txtProc1"));
    txtProc1->setFixedSize(289, 57);
    txtProc1->setAlignment(Qt::AlignCenter);
    txtProc1->setWordWrap(true);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(13);
    f.setBold(true);
    txtProc1->setFont(f);
    ProcSteps = new QProgressBar(this);
    ProcSteps->setObjectName(QStringLiteral("ProcSteps"));
    ProcSteps->setTextVisible(true);
    BtnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnCancel->setAutoDefault(false);
    BtnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(txtProc1, 0, Qt::AlignHCenter);
    lay->addWidget(ProcSteps);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnCancel);
    buttons->addWidget(BtnClose);
    lay->addLayout(buttons);
    lay->setSizeConstraint(QLayout::SetFixedSize);
    connect(BtnClose, &QPushButton::clicked, this, Guarded(this, &QDialog::accept));
}

void MailingJobWindow::closeEvent(QCloseEvent *event)
{
    // The final text must be read before the window goes; while the job runs it stays.
    if (m_running)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void MailingJobWindow::keyPressEvent(QKeyEvent *event)
{
    if (m_running && event->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(event);
}

JobResult RunMailingJob(QWidget *parent, const QString &firstText, bool walksList,
                        const std::function<JobResult(const JobProgress &, const JobTitle &)> &job)
{
    MailingJobWindow w(parent);
    w.txtProc1->setText(firstText);
    w.ProcSteps->setVisible(walksList);
    w.ProcSteps->setRange(0, 0);
    w.BtnClose->setEnabled(false);
    w.BtnCancel->setEnabled(true);
    w.m_running = true;
    w.show();

    // The job's progress reaches the window through its event queue: the job never touches it.
    const JobProgress progress = [&w](qint64 done, qint64 total) {
        QMetaObject::invokeMethod(
            &w,
            [&w, done, total] {
                w.ProcSteps->setRange(0, int(std::min<qint64>(total, INT_MAX)));
                w.ProcSteps->setValue(int(std::min<qint64>(done, INT_MAX)));
            },
            Qt::QueuedConnection);
    };
    const JobTitle title = [&w](const QString &text) {
        QMetaObject::invokeMethod(&w, [&w, text] { w.txtProc1->setText(text); }, Qt::QueuedConnection);
    };
    std::atomic<fb::CallCancel *> cancel{nullptr};
    QObject::connect(w.BtnCancel, &QPushButton::clicked, &w, Guarded(&w, [&] {
        w.BtnCancel->setEnabled(false);
        if (fb::CallCancel *c = cancel.load())
            c->cancel(false);
    }));

    JobResult result;
    DbCallOptions options;
    options.showWaitBox = false;
    options.showAfterMs = 0;
    // A cancel that the server does not answer is bounded by the call itself (abortAfterMs).
    options.statusText = [&w](const QString &text) { w.txtProc1->setText(text); };
    try {
        result = RunDbCall(&w, [&] {
            cancel = fb::CallCancel::current();
            return job(progress, title);
        }, options);
    } catch (const DbCallAborted &e) {
        QCoreApplication::sendPostedEvents(&w);
        result = {e.workStored(), e.text()};
    } catch (const std::exception &e) {
        result = {false, FailureText(e)};
    }
    QCoreApplication::sendPostedEvents(&w); // the last progress before the final text
    w.m_running = false;
    w.txtProc1->setText(result.text);
    w.BtnCancel->setEnabled(false);
    w.BtnClose->setEnabled(true);
    w.BtnClose->setFocus();
    w.exec();
    return result;
}

bool RunStoreNewMailing(QWidget *parent, const MailingParams &params, const QStringList &lines)
{
    return RunMailingJob(parent, mailing_text::storeFirst(Trimmed(params.name)), true,
                         [&](const JobProgress &progress, const JobTitle &title) {
                             return StoreNewMailing(MainSettings, params, lines, progress, title);
                         })
        .ok;
}

void RunStartStopRassylka(QWidget *parent, const QString &mailingId, QString &status)
{
    const QString first = Trimmed(status) == QLatin1String("1") ? mailing_text::stopping : mailing_text::activating;
    RunMailingJob(parent, first, false, [&](const JobProgress &, const JobTitle &) {
        return StartStopRassylka(MainSettings, mailingId, status);
    });
}

void RunUpdateMailing(QWidget *parent, const QString &mailingId, QString &status, const MailingParams &params)
{
    RunMailingJob(parent, mailing_text::updateFirst(Trimmed(params.name)), false,
                  [&](const JobProgress &, const JobTitle &title) {
                      return UpdateMailing(MainSettings, mailingId, status, params, title);
                  });
}

void RunDeleteMailing(QWidget *parent, const QString &mailingId, QString &status)
{
    RunMailingJob(parent, mailing_text::deleting, false, [&](const JobProgress &, const JobTitle &) {
        return DeleteMailing(MainSettings, mailingId, status);
    });
}

void RunDeleteUnsentMessages(QWidget *parent, const QString &mailingId, QString &status)
{
    RunMailingJob(parent, mailing_text::deletingUnsent, false, [&](const JobProgress &, const JobTitle &) {
        return DeleteUnsentMessages(MainSettings, mailingId, status);
    });
}

void RunMailingReport(QWidget *parent, const QString &mailingId, QString &report)
{
    RunMailingJob(parent, mailing_text::reporting, false, [&](const JobProgress &, const JobTitle &) {
        return MailingReport(MainSettings, mailingId, report);
    });
}

void RunUpdateMailingText(QWidget *parent, const QString &mailingId, QString &status, const QString &name,
                          const QString &text)
{
    RunMailingJob(parent, mailing_text::textFirst(Trimmed(name)), false, [&](const JobProgress &, const JobTitle &) {
        return UpdateMailingText(MainSettings, mailingId, status, text);
    });
}

} // namespace tlvx
