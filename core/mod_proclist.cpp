/*
 * The batch window: a modal dialog that runs one registered job, chosen by OperationCode, off the
 * GUI thread and shows its progress, then its outcome. exec resets the window through FormShow and
 * queues runJob. runJob builds BatchJobArgs from the window's public fields and passes the job a
 * WindowProgress whose reports are posted back to the window's thread. Cancellation goes through
 * the call's fb::CallCancel, which the worker publishes in m_cancel. The flag m_running keeps the
 * window open until the job is over. Afterwards StatusArg, TextArg and m_succeeded hold the job's
 * results for the caller.
 */
#include "core/mod_proclist.h"

#include "core/connection.h"
#include "core/dbcall.h"
#include "core/sharedlists.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tlvx {

namespace {

// The bar counts committed entries only: the chunk under way is rolled back.
const QString kCancelQuestion = QStringLiteral(
    "Прервать операцию?\r\nЗаписи, уже сохраненные в БД (их число на полосе), останутся измененными; остальные изменены не будут.");

// Posts every report to the window's thread.
class WindowProgress : public BatchProgress {
public:
    // post receives each report wrapped as a function and must run it on the window's thread.
    explicit WindowProgress(std::function<void(std::function<void()>)> post)
        : m_post(std::move(post))
    {
    }
    // These three are called from the worker; each copies its value into the posted function, so
    // the window-side handler runs later on the window's thread.
    void setTitle(const QString &text) override { m_post([this, text] { title(text); }); }
    void setRange(int count) override { m_post([this, count] { range(count); }); }
    void setPosition(int p) override { m_post([this, p] { position(p); }); }
    // Read on the worker: outside a database call there is no cancel object, so this gives false.
    bool cancelRequested() const override
    {
        fb::CallCancel *c = CurrentDbCallCancel();
        return c && c->requested();
    }

    // Set by runJob to the window's setTitle, setRange and setPosition; they run only through
    // m_post.
    std::function<void(const QString &)> title;
    std::function<void(int)> range;
    std::function<void(int)> position;

private:
    std::function<void(std::function<void()>)> m_post;
};

} // namespace

TFrmProcList::TFrmProcList(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmProcList"));
    setWindowTitle(QStringLiteral("Идет процесс..."));
    setModal(true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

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
    ProcSteps->setFixedWidth(289);
    ProcSteps->setTextVisible(true);
    ProcSteps->setFormat(QStringLiteral("%v из %m"));

    BtnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnCancel->setAutoDefault(false);
    BtnCancel->setVisible(false);
    // Guarded wraps the click handler; the same wrapping is used for BtnClose.
    connect(BtnCancel, &QPushButton::clicked, this, Guarded(this, &TFrmProcList::BtnCancelClick));
    BtnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    connect(BtnClose, &QPushButton::clicked, this, Guarded(this, &TFrmProcList::BtnCloseClick));

    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(12, 12, 12, 12);
    lay->addWidget(txtProc1, 0, Qt::AlignHCenter);
    lay->addWidget(ProcSteps, 0, Qt::AlignHCenter);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnCancel);
    buttons->addWidget(BtnClose);
    buttons->addStretch(1);
    lay->addLayout(buttons);
    setFixedSize(313, 150);
}

// Accept ends exec with Accepted. Whether the job worked is read from m_succeeded, not from this
// result.
void TFrmProcList::BtnCloseClick() { accept(); }

void TFrmProcList::BtnCancelClick()
{
    // Nothing of an all-or-nothing job stays, so it stops without a question.
    BtnCancel->setEnabled(false);
    // Pressed before the worker published its cancellation: the worker applies it as it starts.
    m_cancelAsked = true;
    // The cancel is sent only while a worker has published its cancel object and the job still
    // runs; otherwise m_cancelAsked alone carries the request to the worker.
    if (fb::CallCancel *c = m_cancel.load(); c && m_running)
        c->cancel(false);
}

void TFrmProcList::setTitle(const QString &text)
{
    m_title = text;
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    txtProc1->setText(shown);
}

// For count 0 the bar range becomes 0..1 and the text reads "0 из 0".
void TFrmProcList::setRange(int count)
{
    m_max = count;
    m_pos = 0;
    // 0 of 0 would turn the bar into a busy indicator.
    ProcSteps->setRange(0, std::max(count, 1));
    ProcSteps->setFormat(QStringLiteral("%1 из %2").arg(0).arg(count));
    ProcSteps->setValue(0);
}

void TFrmProcList::setPosition(int position)
{
    m_pos = position;
    // The bar is clamped but the text is not: position 5 with range 3 shows a full bar and "5 из
    // 3".
    ProcSteps->setValue(std::min(position, ProcSteps->maximum()));
    ProcSteps->setFormat(QStringLiteral("%1 из %2").arg(position).arg(m_max));
}

int TFrmProcList::exec()
{
    FormShow();
    return QDialog::exec();
}

void TFrmProcList::FormShow()
{
    // Each run starts from a cleared title, a hidden bar and a disabled "Закрыть", so nothing of
    // the previous job shows. Only a job that walks a list shows the bar again.
    setTitle(QString());
    m_max = 0;
    m_pos = 0;
    ProcSteps->setRange(0, 1);
    ProcSteps->setValue(0);
    ProcSteps->setFormat(QString());
    ProcSteps->setEnabled(false);
    ProcSteps->setVisible(false);
    BtnCancel->setVisible(false);
    BtnClose->setEnabled(false);
    // The job starts once the window is on screen.
    QTimer::singleShot(0, this, &TFrmProcList::runJob);
}

void TFrmProcList::runJob()
{
    // A code that is not an operation code closes the window at once with Rejected. A valid code
    // with no registered job instead shows a message and waits for "Закрыть".
    if (!BatchJobTable::isOperationCode(OperationCode)) {
        done(QDialog::Rejected);
        return;
    }
    const BatchJob *job = m_jobs.find(OperationCode);
    if (!job) {
        setTitle(batch_text::notInThisVersion.arg(OperationCode));
        BtnClose->setEnabled(true);
        return;
    }

    // The job gets copies of the window's fields; selection and target stay empty when their lists
    // are null.
    BatchJobArgs args;
    args.code = OperationCode;
    args.mailingArg = MailingArg;
    args.statusArg = StatusArg;
    args.textArg = TextArg;
    args.input = JobInput;
    if (const QStringList *s = SelectionList())
        args.selection = *s;
    if (const QStringList *t = TargetList())
        args.target = *t;
    args.settings = MainSettings;

    if (job->walksList) {
        ProcSteps->setEnabled(true);
        ProcSteps->setVisible(true);
    }
    if (job->firstText)
        setTitle(job->firstText(args));
    m_cancelButton = job->cancelButton;
    m_cancelAsked = false;
    BtnCancel->setVisible(m_cancelButton);
    BtnCancel->setEnabled(m_cancelButton);

    // A report still queued when the window is destroyed finds self null and is dropped.
    QPointer<TFrmProcList> self(this);
    WindowProgress progress([self](std::function<void()> f) {
        QMetaObject::invokeMethod(
            self.data(), [self, f = std::move(f)] {
                if (self)
                    f();
            },
            Qt::QueuedConnection);
    });
    progress.title = [this](const QString &t) { setTitle(t); };
    progress.range = [this](int n) { setRange(n); };
    progress.position = [this](int p) { setPosition(p); };

    // While m_running is set, closeEvent and reject keep the window open.
    m_running = true;
    m_succeeded = false;
    DbCallOptions options;
    options.showWaitBox = false;
    options.showAfterMs = 0;
    options.statusText = [this](const QString &text) { setTitle(text); };
    try {
        RunDbCall(
            this,
            [&] {
                // Runs on the worker. A "Отмена" pressed before this point is applied here, once
                // the call's cancel object exists.
                m_cancel = CurrentDbCallCancel();
                if (m_cancelAsked && m_cancel.load())
                    m_cancel.load()->cancel(false);
                job->run(args, progress);
                m_cancel = nullptr;
            },
            options);
    } catch (const DbCallAborted &e) {
        // Progress reports still queued are applied first, so a late title from the job cannot
        // overwrite the failure text.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        setTitle(e.text());
        // A commit given up on its way and then found stored is the job's success all the same.
        args.succeeded = e.workStored();
    } catch (const std::exception &e) {
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        args.succeeded = false;
        setTitle(FailureText(e));
    }
    m_cancel = nullptr;
    // Reports posted just before the end are shown before the button comes.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    m_running = false;
    // A job may change statusArg and textArg. They are written back even after a failure, so the
    // caller reads them from the window.
    StatusArg = args.statusArg;
    TextArg = args.textArg;
    m_succeeded = args.succeeded;
    BtnCancel->setEnabled(false);
    BtnClose->setEnabled(true);
    BtnClose->setFocus();
}

void TFrmProcList::askCancel()
{
    // No cancel object is published when the job is not inside a database call, and then the close
    // box does nothing.
    fb::CallCancel *c = m_cancel.load();
    if (!c)
        return;
    if (QMessageBox::question(this, QStringLiteral("Подтверждение"), kCancelQuestion, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::No)
        != QMessageBox::Yes)
        return;
    c = m_cancel.load(); // the job may have ended while the question was open
    if (!c || !m_running)
        return;
    // A server that does not answer even the cancel has its attachment given up by the call.
    c->cancel(false);
}

void TFrmProcList::closeEvent(QCloseEvent *event)
{
    // The window stays until the job is over; the close box may only ask to stop it (a job with
    // "Отмена" is stopped with that button).
    if (m_running) {
        event->ignore();
        if (!m_cancelButton)
            askCancel();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape or a reject from code is ignored while the job runs.
void TFrmProcList::reject()
{
    if (m_running)
        return;
    QDialog::reject();
}

} // namespace tlvx
