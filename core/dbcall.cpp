#include "core/dbcall.h"

#include <QElapsedTimer>
#include "core/applog.h"
#include "core/connection.h"
#include "core/stopsignals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tlvx {

DbCallAborted::DbCallAborted(Reason reason, const QString &text)
    : std::runtime_error(text.toStdString())
    , m_reason(reason)
    , m_text(text)
{
}

namespace {
int runningCalls = 0;

// Which of ids the server no longer keeps (a user sees his own attachments in the monitoring
// table, which is all that is asked here).
std::vector<qint64> attachmentsGone(fb::Attachment &att, const std::vector<qint64> &ids)
{
    std::vector<qint64> gone;
    fb::Transaction tr(att, fb::TxAccess::Read);
    fb::Statement st(tr, QStringLiteral("SELECT 1 FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ?"));
    for (qint64 id : ids)
        if (st.scalar({id}).isNull())
            gone.push_back(id);
    tr.commit();
    return gone;
}

// One probe of the server, and of the call's own attachments on it. The probe thread may
// outlive its caller (a silent server holds its connect until the time-out), so everything it
// touches is shared. Every probe thread is kept in probeThreads until joined: none may be left
// in the client library when the program ends (StopDbThreads).
class Probe;
struct ProbeThreads {
    std::mutex mutex;
    std::vector<std::shared_ptr<Probe>> probes;
    bool stopping = false;
    // A program that ends without StopDbThreads (a test) must not die of a joinable thread.
    ~ProbeThreads();
};
ProbeThreads &probeThreads()
{
    static ProbeThreads t;
    return t;
}

class Probe {
public:
    static std::shared_ptr<Probe> start(const fb::CallCancel::Target &target, int waitMs,
                                        const std::vector<qint64> &attachmentIds = {})
    {
        auto probe = std::make_shared<Probe>();
        // The connect time-out is in whole seconds; the probe gives up by itself before the
        // caller stops waiting (a silent server's connect fails as "connection rejected").
        const int timeoutSec = std::max(1, waitMs / 1000 - 1);
        ProbeThreads &threads = probeThreads();
        const std::lock_guard lock(threads.mutex);
        reapLocked(threads);
        if (threads.stopping) {
            probe->m_state = State::Silent;
            probe->m_exited = true;
            return probe;
        }
        probe->m_thread = std::thread([probe, target, timeoutSec, attachmentIds] {
            // The probe's attachment can be closed from outside when the program ends.
            fb::CallCancel::Scope scope(&probe->m_cancel);
            bool answered = false;
            std::vector<qint64> gone;
            try {
                fb::Attachment att;
                att.open(target.database, target.parameterLines, timeoutSec);
                att.ping();
                answered = true;
                if (!attachmentIds.empty())
                    gone = attachmentsGone(att, attachmentIds);
                try {
                    att.close();
                } catch (const fb::Error &) {
                }
            } catch (const fb::Error &e) {
                // A refusal (password, role, file) is an answer too: the server lives.
                answered = answered || (!e.isConnectionLost() && !e.codes().empty());
            } catch (...) {
            }
            probe->m_cancel.finish();
            std::lock_guard lock(probe->m_mutex);
            probe->m_gone = std::move(gone);
            probe->m_state = answered ? State::Answered : State::Silent;
            probe->m_exited = true;
            probe->m_changed.notify_all();
        });
        threads.probes.push_back(probe);
        return probe;
    }

    // Joins the probe threads that are over; with stop, aborts the others' attachments first
    // and waits up to waitMs for them. True when none is left.
    static bool stopAll(int waitMs)
    {
        ProbeThreads &threads = probeThreads();
        std::vector<std::shared_ptr<Probe>> probes;
        {
            const std::lock_guard lock(threads.mutex);
            threads.stopping = true;
            probes.swap(threads.probes);
        }
        for (const auto &p : probes)
            p->m_cancel.cancel(true);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        bool all = true;
        for (const auto &p : probes) {
            std::unique_lock lock(p->m_mutex);
            const bool exited = p->m_changed.wait_until(lock, until, [&] { return p->m_exited; });
            lock.unlock();
            if (exited) {
                p->m_thread.join();
            } else {
                // Still inside the library: it cannot be joined; the caller leaves the library be.
                p->m_thread.detach();
                all = false;
            }
        }
        return all;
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
    // The call's attachments the server no longer keeps (once answered).
    std::vector<qint64> gone() const
    {
        std::lock_guard lock(m_mutex);
        return m_gone;
    }

    // Joins what is over and lets the rest go: the registry itself is going.
    static void release(std::vector<std::shared_ptr<Probe>> &probes)
    {
        for (const auto &p : probes) {
            bool exited = false;
            {
                std::lock_guard lock(p->m_mutex);
                exited = p->m_exited;
            }
            if (exited)
                p->m_thread.join();
            else
                p->m_thread.detach();
        }
        probes.clear();
    }

private:
    static void reapLocked(ProbeThreads &threads)
    {
        auto &v = threads.probes;
        for (auto it = v.begin(); it != v.end();) {
            bool exited = false;
            {
                std::lock_guard lock((*it)->m_mutex);
                exited = (*it)->m_exited;
            }
            if (exited) {
                (*it)->m_thread.join();
                it = v.erase(it);
            } else {
                ++it;
            }
        }
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Pending;
    std::vector<qint64> m_gone;
    bool m_exited = false;
    fb::CallCancel m_cancel;
    std::thread m_thread;
};

ProbeThreads::~ProbeThreads() { Probe::release(probes); }

// ---- a commit given up on its way

enum class Stored { Yes, No, Unknown };

// On a fresh attachment: is the work there? If not, the given-up attachment may still hold its
// transaction (the commit unread in the server's queue): it is ended first, then looked at again.
Stored lookForCommit(const fb::CallCancel::Target &target, const fb::CommitCheck &check)
{
    fb::Attachment att;
    att.open(target.database, target.parameterLines, 3);
    auto seen = [&] {
        fb::Transaction tr(att, fb::TxAccess::Read);
        const bool stored = check.stored(tr);
        tr.commit();
        return stored;
    };
    if (seen())
        return Stored::Yes;
    if (check.attachmentId <= 0)
        return Stored::Unknown;
    // First the server gets a moment to finish what it has read (a commit in its queue goes
    // through then); an attachment it still keeps after that is ended from here.
    const std::vector<qint64> ids{check.attachmentId};
    auto waitGone = [&](int ms) {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            if (!attachmentsGone(att, ids).empty())
                return true;
            if (clock.elapsed() > ms)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    };
    if (!waitGone(2000)) {
        try {
            fb::Transaction tr(att, fb::TxAccess::Write);
            fb::Statement(tr, QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ?")).execute({check.attachmentId});
            tr.commit();
        } catch (const fb::Error &) {
            // Not allowed or already going: wait for the server to drop it by itself.
        }
        if (!waitGone(5000))
            return Stored::Unknown;
    }
    // The attachment is gone, so its transaction is over: what is not there now never will be.
    return seen() ? Stored::Yes : Stored::No;
}

void pause(int ms)
{
    QEventLoop wait;
    QTimer::singleShot(ms, &wait, &QEventLoop::quit);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
}

// Tells the caller the outcome is unknown, then looks for the work on fresh attachments until
// the server answers or verifyForMs has passed.
DbCallAborted commitOutcome(QWidget *parent, const DbCallOptions &options, const fb::CallCancel::Target &target,
                            const fb::CommitCheck &check)
{
    using R = DbCallAborted::Reason;
    if (!check.verifiable)
        return DbCallAborted(R::CommitUnknown, dbcall_text::commitUnknown);
    if (options.statusText) {
        // Reports the job posted before it was cut come first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        options.statusText(dbcall_text::commitChecking);
    }
    DbCallOptions look = options;
    look.waitText = dbcall_text::commitChecking;
    look.statusText = {};
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        Stored stored = Stored::Unknown;
        try {
            stored = RunDbCall(parent, [&] { return lookForCommit(target, check); }, look);
        } catch (const DbCallAborted &e) {
            if (e.reason() == R::Cancelled)
                break;
        } catch (const std::exception &) {
            // The server does not answer yet: look again.
        }
        if (stored == Stored::Yes)
            return DbCallAborted(R::CommitStored, dbcall_text::commitStored);
        if (stored == Stored::No)
            return DbCallAborted(R::CommitNotStored, dbcall_text::commitNotStored);
        if (clock.elapsed() + 1000 >= options.verifyForMs)
            break;
        pause(1000);
    }
    return DbCallAborted(R::CommitUnknown, dbcall_text::commitUnknown);
}

} // namespace

bool ServerAnswers(const fb::CallCancel::Target &target, int waitMs)
{
    if (!fb::IsRemoteDatabase(target.database))
        return true;
    return Probe::start(target, waitMs)->waitFor(waitMs) == Probe::State::Answered;
}

bool StopDbThreads(int waitMs) { return Probe::stopAll(waitMs); }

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
    // A signal that ends the program cancels the call as "Отмена" would.
    const RunningDbCall noted(&shared.cancel);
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
        // From here on nothing cuts the job off: what it did is its outcome.
        shared.cancel.finish();
        shared.done = true;
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });

    std::unique_ptr<QProgressDialog> box;

    // The watchdog: asks the server now and then while the call runs; a server that does not
    // answer, or that no longer keeps the call's own attachment, gets the call's attachments
    // closed on the client side. A cancel that is not over within abortAfterMs ends the same way.
    bool silent = false;
    bool gone = false;
    QElapsedTimer clock;
    clock.start();
    qint64 nextProbeAt = options.probeAfterMs;
    qint64 probeStartedAt = 0;
    qint64 cancelSeenAt = -1;
    std::shared_ptr<Probe> probe;
    QTimer watchdog;
    watchdog.setInterval(100);
    QObject::connect(&watchdog, &QTimer::timeout, &loop, [&] {
        if (shared.done || shared.cancel.aborted())
            return;
        const qint64 now = clock.elapsed();
        if (shared.cancel.requested()) {
            if (cancelSeenAt < 0)
                cancelSeenAt = now;
            else if (now - cancelSeenAt >= options.abortAfterMs)
                shared.cancel.cancel(true);
            return;
        }
        if (options.probeAfterMs <= 0)
            return;
        if (!probe) {
            if (now < nextProbeAt)
                return;
            const fb::CallCancel::Target target = shared.cancel.target();
            if (!fb::IsRemoteDatabase(target.database)) {
                nextProbeAt = now + options.probeEveryMs;
                return;
            }
            probe = Probe::start(target, options.probeWaitMs, shared.cancel.attachmentIds());
            probeStartedAt = now;
            return;
        }
        const Probe::State state = probe->state();
        if (state == Probe::State::Answered) {
            // An attachment the job closed meanwhile is not missed; one it still uses is.
            const std::vector<qint64> inUse = shared.cancel.attachmentIds();
            for (qint64 id : probe->gone())
                gone = gone || std::find(inUse.begin(), inUse.end(), id) != inUse.end();
            probe.reset();
            nextProbeAt = now + options.probeEveryMs;
            if (gone)
                shared.cancel.cancel(true, false);
            return;
        }
        if (state == Probe::State::Pending && now - probeStartedAt < options.probeWaitMs)
            return;
        probe.reset();
        // A cancel would not reach a server that does not answer: its attachments are given up.
        silent = true;
        if (box)
            box->setLabelText(dbcall_text::giving_up);
        shared.cancel.cancel(true);
    });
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
        });
        box->show();
    }
    while (!shared.done)
        loop.exec();
    watchdog.stop();
    worker.join();
    box.reset();
    LogDbCall(options.waitText, clock.elapsed(), silent, shared.cancel.requested(), shared.error);

    // A commit cut on its way: neither the job's outcome nor a failure, until looked up.
    if (const fb::CommitCheck cut = shared.cancel.commitCut(); cut.stored)
        throw commitOutcome(parent, options, shared.cancel.target(), cut);
    // A server given up is reported even when the job swallowed its failure: what it returned
    // after its attachments were closed was not read from the server.
    if (silent && (shared.error || shared.cancel.aborted()))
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
