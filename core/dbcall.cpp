#include "core/dbcall.h"

#include <QElapsedTimer>
#include "core/applog.h"
#include "core/connection.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace tlvx {

DbCallAborted::DbCallAborted(Reason reason, const QString &text)
    : std::runtime_error(text.toStdString())
    , m_reason(reason)
    , m_text(text)
{
}

namespace {
int runningCalls = 0;

// One probe of the server. The probe thread may outlive its caller (a silent server holds its
// connect until the time-out), so everything it touches is shared.
class Probe {
public:
    static std::shared_ptr<Probe> start(const fb::CallCancel::Target &target, int waitMs)
    {
        auto probe = std::make_shared<Probe>();
        // The connect time-out is in whole seconds; the probe gives up by itself before the
        // caller stops waiting (a silent server's connect fails as "connection rejected").
        const int timeoutSec = std::max(1, waitMs / 1000 - 1);
        std::thread([probe, target, timeoutSec] {
            bool answered = false;
            try {
                fb::Attachment att;
                att.open(target.database, target.parameterLines, timeoutSec);
                att.ping();
                answered = true;
                try {
                    att.close();
                } catch (const fb::Error &) {
                }
            } catch (const fb::Error &e) {
                // A refusal (password, role, file) is an answer too: the server lives.
                answered = !e.isConnectionLost() && !e.codes().empty();
            } catch (...) {
            }
            std::lock_guard lock(probe->m_mutex);
            probe->m_state = answered ? State::Answered : State::Silent;
            probe->m_changed.notify_all();
        }).detach();
        return probe;
    }

    enum class State { Pending, Answered, Silent };
    State state() const
    {
        std::lock_guard lock(m_mutex);
        return m_state;
    }
    State waitFor(int ms)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_state != State::Pending; });
        return m_state;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Pending;
};

} // namespace

bool ServerAnswers(const fb::CallCancel::Target &target, int waitMs)
{
    if (!fb::IsRemoteDatabase(target.database))
        return true;
    return Probe::start(target, waitMs)->waitFor(waitMs) == Probe::State::Answered;
}

bool DbCallRunning() { return runningCalls > 0; }

fb::CallCancel *CurrentDbCallCancel() { return fb::CallCancel::current(); }

void RunDbCallVoid(QWidget *parent, const std::function<void()> &job, const DbCallOptions &options)
{
    struct Shared {
        fb::CallCancel cancel;
        std::exception_ptr error;
        std::atomic<bool> done{false};
    } shared;

    QEventLoop loop;
    ++runningCalls;
    struct Leave {
        ~Leave() { --runningCalls; }
    } leave;

    std::thread worker([&] {
        fb::CallCancel::Scope scope(&shared.cancel);
        try {
            job();
        } catch (...) {
            shared.error = std::current_exception();
        }
        shared.done = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });

    std::unique_ptr<QProgressDialog> box;

    // The watchdog: asks the server now and then while the call runs; a server that does not
    // answer gets the call cancelled, then its attachments closed on the client side.
    bool silent = false;
    QElapsedTimer clock;
    clock.start();
    qint64 nextProbeAt = options.probeAfterMs;
    qint64 probeStartedAt = 0;
    std::shared_ptr<Probe> probe;
    QTimer watchdog;
    watchdog.setInterval(100);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
        if (shared.done || silent || shared.cancel.requested())
            return;
        const qint64 now = clock.elapsed();
        if (!probe) {
            if (now < nextProbeAt)
                return;
            const fb::CallCancel::Target target = shared.cancel.target();
            if (!fb::IsRemoteDatabase(target.database)) {
                nextProbeAt = now + options.probeEveryMs;
                return;
            }
            probe = Probe::start(target, options.probeWaitMs);
            probeStartedAt = now;
            return;
        }
        const Probe::State state = probe->state();
        if (state == Probe::State::Answered) {
            probe.reset();
            nextProbeAt = now + options.probeEveryMs;
            return;
        }
        if (state == Probe::State::Pending && now - probeStartedAt < options.probeWaitMs)
            return;
        probe.reset();
        silent = true;
        if (box)
            box->setLabelText(dbcall_text::giving_up);
        shared.cancel.cancel(false);
        QTimer::singleShot(1000, &loop, [&] {
            if (!shared.done)
                shared.cancel.cancel(true);
        });
    });
    if (options.probeAfterMs > 0)
        watchdog.start();

    // First a short wait without user input, so a quick call shows no box and no second click
    // can start another call meanwhile.
    if (options.showAfterMs > 0) {
        QTimer::singleShot(options.showAfterMs, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }

    if (!shared.done && options.showWaitBox) {
        box = std::make_unique<QProgressDialog>(silent ? dbcall_text::giving_up : options.waitText, QString(), 0, 0,
                                                parent);
        box->setWindowTitle(QStringLiteral("Подождите"));
        box->setWindowModality(Qt::ApplicationModal);
        box->setAutoClose(false);
        box->setAutoReset(false);
        box->setMinimumDuration(0);
        if (options.cancellable) {
            auto *button = new QPushButton(dbcall_text::cancelButton);
            box->setCancelButton(button);
        }
        QObject::connect(box.get(), &QProgressDialog::canceled, &loop, [&] {
            if (shared.cancel.requested())
                return;
            box->setLabelText(dbcall_text::cancelling);
            shared.cancel.cancel(false);
            QTimer::singleShot(options.abortAfterMs, &loop, [&] {
                if (!shared.done)
                    shared.cancel.cancel(true);
            });
        });
        box->show();
    }
    while (!shared.done)
        loop.exec();
    watchdog.stop();
    worker.join();
    box.reset();
    LogDbCall(options.waitText, clock.elapsed(), silent, shared.cancel.requested(), shared.error);

    // A server given up is reported even when the job swallowed its failure: what it returned
    // was not read from the server.
    if (silent)
        throw DbCallAborted(DbCallAborted::Reason::ServerSilent, dbcall_text::serverSilent);
    if (shared.error) {
        if (shared.cancel.requested())
            throw DbCallAborted(DbCallAborted::Reason::Cancelled, dbcall_text::cancelled);
        std::rethrow_exception(shared.error);
    }
}

void ShowDbFailure(QWidget *parent, const QString &operationText, const QString &cause, const QString &detail)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Ошибка"),
                    cause.isEmpty() || cause == operationText ? operationText : operationText + QStringLiteral("\n") + cause,
                    QMessageBox::Ok, parent);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    box.exec();
}

void ShowDbFailure(QWidget *parent, const QString &operationText, const std::exception &e)
{
    ShowDbFailure(parent, operationText, FailureCause(e), FailureDetail(e));
}

bool RunDbCallShown(QWidget *parent, const QString &waitText, const QString &failText, const std::function<void()> &job)
{
    DbCallOptions options;
    options.waitText = waitText;
    try {
        RunDbCallVoid(parent, job, options);
        return true;
    } catch (const std::exception &e) {
        ShowDbFailure(parent, failText, e);
        return false;
    }
}

void ShowGeneralError(QWidget *parent, const std::exception *e)
{
    // The last resort: it must not throw itself.
    try {
        const QString text = QStringLiteral("Действие не выполнено из-за внутренней ошибки.");
        if (e)
            ShowDbFailure(parent, text, *e);
        else
            ShowDbFailure(parent, text, QString(), QString());
    } catch (...) {
    }
}

} // namespace tlvx
