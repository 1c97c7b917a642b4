#include "core/dbcall.h"

#include <QElapsedTimer>
#include "core/applog.h"
#include "core/connection.h"
#include "core/fb_wire.h"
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

// The watchdog's own attachment to the server: one thread with one attachment, opened when first
// needed and reused for every look and for the check of a commit given up, so a long silence
// costs one extra attachment, not one every few seconds. Its thread is stopped and joined when
// the object goes: a statement of its own is aborted, a login in progress has its socket shut.
class Prober {
public:
    // Attachments opened over the prober's life: the first, and two more after lost ones.
    static constexpr int kMaxAttachments = 3;

    Prober(const fb::CallCancel::Target &target, int connectTimeoutSec)
        : m_target(target)
        , m_connectTimeoutSec(std::max(1, connectTimeoutSec))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Prober()
    {
        {
            std::unique_lock lock(m_mutex);
            m_stop = true;
            m_wake.notify_all();
            // An idle prober closes its attachment itself; one still waiting for the server, or
            // whose close does not come back at once, has it aborted.
            if (m_running || !m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_exited; })) {
                lock.unlock();
                m_cancel.cancel(true);
            }
        }
        m_thread.join();
        fb::ForgetWire(m_cancel);
    }
    Prober(const Prober &) = delete;
    Prober &operator=(const Prober &) = delete;

    // What became of one task: the server answered the attachment's ping; the task ran to its
    // end (or failed with a server's refusal); or the connection failed (no answer).
    struct Ticket {
        std::atomic<bool> answered{false};
        std::atomic<bool> done{false};
        std::atomic<bool> failed{false};
    };
    using Task = std::function<void(fb::Attachment &)>;

    // Runs task on the prober's attachment, after a ping; one task at a time (a new one waits).
    std::shared_ptr<Ticket> post(Task task)
    {
        auto ticket = std::make_shared<Ticket>();
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back({std::move(task), ticket});
        }
        m_wake.notify_all();
        return ticket;
    }
    bool busy() const
    {
        std::lock_guard lock(m_mutex);
        return m_running || !m_queue.empty();
    }
    int attachmentsOpened() const { return m_opened.load(); }

private:
    struct Item {
        Task task;
        std::shared_ptr<Ticket> ticket;
    };
    void run()
    {
        fb::CallCancel::Scope scope(&m_cancel);
        fb::Attachment att;
        for (;;) {
            Item item;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_stop)
                    break;
                item = std::move(m_queue.front());
                m_queue.erase(m_queue.begin());
                m_running = true;
            }
            try {
                if (!att.isOpen()) {
                    if (m_opened.load() >= kMaxAttachments)
                        throw fb::Error(QStringLiteral("Сервер БД не отвечает"), {}, {});
                    ++m_opened;
                    att.open(m_target.database, m_target.parameterLines, m_connectTimeoutSec);
                }
                att.ping();
                item.ticket->answered = true;
                item.task(att);
                item.ticket->done = true;
            } catch (const fb::Error &e) {
                if (e.isConnectionLost() || e.codes().empty()) {
                    att.abandon();
                    item.ticket->failed = true;
                } else {
                    // A refusal (password, role, rights) is an answer too: the server lives.
                    item.ticket->answered = true;
                    item.ticket->done = true;
                }
            } catch (...) {
                item.ticket->answered = true;
                item.ticket->done = true;
            }
            std::lock_guard lock(m_mutex);
            m_running = false;
        }
        if (m_cancel.aborted())
            att.abandon();
        else {
            try {
                att.close();
            } catch (...) {
                att.abandon();
            }
        }
        std::lock_guard lock(m_mutex);
        m_exited = true;
        m_wake.notify_all();
    }

    const fb::CallCancel::Target m_target;
    const int m_connectTimeoutSec;
    fb::CallCancel m_cancel; // the prober's own calls: aborted when it stops
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Item> m_queue;
    bool m_running = false;
    bool m_stop = false;
    bool m_exited = false;
    std::atomic<int> m_opened{0};
    std::thread m_thread;
};

// What the server shows of the call's own attachments.
struct Look {
    std::vector<qint64> gone; // no longer kept by the server
    bool active = false;      // a statement of theirs runs on the server now
    qint64 work = 0;          // their page and record counters, summed
};

// One look in the monitoring tables, in a transaction of its own (a fresh snapshot). A user sees
// his own attachments there, which is all that is asked.
Look lookAt(fb::Attachment &att, const std::vector<qint64> &ids)
{
    Look look;
    if (ids.empty())
        return look;
    fb::Transaction tr(att, fb::TxAccess::Read);
    // MON$STATE of a statement: 1 while the server executes it (a sort, a long update), 2 while
    // an open cursor waits for the client's next fetch, 0 when idle.
    QVariantList params;
    for (qint64 id : ids)
        params << id;
    fb::Statement st(
        tr, QStringLiteral("SELECT a.MON$ATTACHMENT_ID, "
                           "(SELECT COUNT(*) FROM MON$STATEMENTS s WHERE s.MON$ATTACHMENT_ID = a.MON$ATTACHMENT_ID "
                           "AND s.MON$STATE = 1), "
                           "(SELECT io.MON$PAGE_READS + io.MON$PAGE_WRITES + io.MON$PAGE_FETCHES + io.MON$PAGE_MARKS "
                           "FROM MON$IO_STATS io WHERE io.MON$STAT_ID = a.MON$STAT_ID), "
                           "(SELECT r.MON$RECORD_SEQ_READS + r.MON$RECORD_IDX_READS + r.MON$RECORD_INSERTS + "
                           "r.MON$RECORD_UPDATES + r.MON$RECORD_DELETES FROM MON$RECORD_STATS r "
                           "WHERE r.MON$STAT_ID = a.MON$STAT_ID) "
                           "FROM MON$ATTACHMENTS a WHERE a.MON$ATTACHMENT_ID IN (%1)")
                .arg(ParameterMarks(ids.size())));
    std::vector<qint64> seen;
    st.open(params);
    while (st.fetch()) {
        seen.push_back(st.value(0).toLongLong());
        look.active = look.active || st.value(1).toLongLong() > 0;
        look.work += st.value(2).toLongLong() + st.value(3).toLongLong();
    }
    st.closeCursor();
    tr.commit();
    for (qint64 id : ids)
        if (std::find(seen.begin(), seen.end(), id) == seen.end())
            look.gone.push_back(id);
    return look;
}

// ---- a commit given up on its way

enum class Stored { Yes, No, Unknown };

// Waits in the window's event loop (or, without one, on this thread) until the ticket's task is
// over or the deadline passes.
void waitTicket(const Prober::Ticket &ticket, const QElapsedTimer &clock, qint64 until)
{
    while (!ticket.done && !ticket.failed && clock.elapsed() < until) {
        QEventLoop wait;
        QTimer::singleShot(50, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

// On the prober's attachment: is the work there? If not, the given-up attachment may still hold
// its transaction (the commit unread in the server's queue): it is ended first, then looked at
// again. Gives Unknown rather than wait past until (on clock).
Stored lookForCommit(fb::Attachment &att, const fb::CommitCheck &check, const QElapsedTimer &clock, qint64 until)
{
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
    auto waitGone = [&](qint64 ms) {
        const qint64 end = std::min(clock.elapsed() + ms, until);
        for (;;) {
            if (!lookAt(att, ids).gone.empty())
                return true;
            if (clock.elapsed() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    };
    if (!waitGone(1000)) {
        try {
            fb::Transaction tr(att, fb::TxAccess::Write);
            fb::Statement(tr, QStringLiteral("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ?")).execute({check.attachmentId});
            tr.commit();
        } catch (const fb::Error &e) {
            if (e.isConnectionLost())
                throw;
            // Not allowed or already going: wait for the server to drop it by itself.
        }
        if (!waitGone(5000))
            return Stored::Unknown;
    }
    // The attachment is gone, so its transaction is over: what is not there now never will be.
    return seen() ? Stored::Yes : Stored::No;
}

// Looks for the work of a commit given up on its way until the server tells or the clock reaches
// until; then the outcome as found out.
DbCallAborted commitOutcome(const DbCallOptions &options, Prober &prober, const fb::CommitCheck &check,
                            const QElapsedTimer &clock, qint64 until)
{
    using R = DbCallAborted::Reason;
    if (!check.verifiable)
        return DbCallAborted(R::CommitUnknown, dbcall_text::commitUnknown);
    if (options.statusText) {
        // Reports the job posted before it was cut come first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        options.statusText(dbcall_text::commitChecking);
    }
    for (;;) {
        auto stored = std::make_shared<std::atomic<Stored>>(Stored::Unknown);
        // The prober counts on a clock of its own: what is left of the caller's time.
        const qint64 left = until - clock.elapsed();
        const auto ticket = prober.post([stored, check, left](fb::Attachment &att) {
            QElapsedTimer own;
            own.start();
            *stored = lookForCommit(att, check, own, left);
        });
        waitTicket(*ticket, clock, until);
        if (ticket->done && *stored == Stored::Yes)
            return DbCallAborted(R::CommitStored, dbcall_text::commitStored);
        if (ticket->done && *stored == Stored::No)
            return DbCallAborted(R::CommitNotStored, dbcall_text::commitNotStored);
        // Not found out (the server not answering yet, or the old attachment not ended): again,
        // while there is time.
        if (clock.elapsed() + 1000 >= until)
            break;
        QEventLoop wait;
        QTimer::singleShot(1000, &wait, &QEventLoop::quit);
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return DbCallAborted(R::CommitUnknown, dbcall_text::commitUnknown);
}

int connectTimeoutSec(const DbCallOptions &options)
{
    // The connect time-out is in whole seconds; the probe gives up by itself before the
    // watchdog stops waiting for it.
    return std::max(1, options.probeWaitMs / 1000 - 1);
}

} // namespace

bool ServerAnswers(const fb::CallCancel::Target &target, int waitMs)
{
    if (!fb::IsRemoteDatabase(target.database))
        return true;
    std::shared_ptr<Prober::Ticket> ticket;
    {
        Prober prober(target, std::max(1, waitMs / 1000 - 1));
        ticket = prober.post([](fb::Attachment &) {});
        QElapsedTimer clock;
        clock.start();
        while (!ticket->answered && !ticket->failed && clock.elapsed() < waitMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ticket->answered;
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

    // The watchdog. While the call's own connection waits for an answer, the prober looks at the
    // server now and then: a server that does not answer the prober gets the call's attachments
    // closed on the client side; so does one that no longer keeps the call's attachment, and one
    // whose attachment has gone silentLimitMs without an answer while nothing of it works on the
    // server (the answer was lost on the way: a VPN or NAT that dropped the path). A statement of
    // the call that the server still executes (a long sort, a big delete) is waited for.
    // A cancel that is not over within abortAfterMs ends the same way.
    bool silent = false;
    bool gone = false;
    QElapsedTimer clock;
    clock.start();
    qint64 cancelSeenAt = -1;
    qint64 silenceId = 0;         // the current silence's start as the library layer tells it
    qint64 silenceBeganAt = -1;   // the same on clock
    qint64 nextLookAt = 0;
    qint64 lookStartedAt = 0;
    qint64 lastWork = -1;         // counters of the previous look in this silence
    qint64 freshLookAt = -1;      // silence (ms) at which the last finished look was made
    bool lastLookWorking = false;
    std::unique_ptr<Prober> prober;
    std::shared_ptr<Prober::Ticket> ticket;
    std::shared_ptr<Look> look;
    qint64 lookSilence = 0;
    auto giveUp = [&](const QString &why) {
        silent = true;
        LogLine(why);
        if (box)
            box->setLabelText(dbcall_text::giving_up);
        // A cancel would not reach a server that does not answer: the attachments are given up.
        shared.cancel.cancel(true);
    };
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
        const fb::Silence silence = fb::CurrentSilence(shared.cancel);
        const qint64 quiet = silence.ms;
        if (silence.since == 0 || silence.since != silenceId) {
            // Answers come: a new silence starts afresh (a look under way is let go).
            silenceId = silence.since;
            silenceBeganAt = silence.since == 0 ? -1 : now - quiet;
            lastWork = -1;
            freshLookAt = -1;
            lastLookWorking = false;
            ticket.reset();
            nextLookAt = 0;
        }
        if (quiet < options.probeAfterMs)
            return;
        const fb::CallCancel::Target target = shared.cancel.target();
        if (!fb::IsRemoteDatabase(target.database))
            return;
        if (!prober) {
            // The sockets of a login under way are told from the prober's before it opens one.
            fb::NoteConnectSockets(shared.cancel);
            prober = std::make_unique<Prober>(target, connectTimeoutSec(options));
        }
        if (!ticket) {
            if (now < nextLookAt)
                return;
            look = std::make_shared<Look>();
            const std::vector<qint64> ids = shared.cancel.attachmentIds();
            ticket = prober->post([l = look, ids](fb::Attachment &att) { *l = lookAt(att, ids); });
            lookStartedAt = now;
            lookSilence = quiet;
            return;
        }
        if (ticket->done) {
            // An attachment the job closed meanwhile is not missed; one it still uses is.
            const std::vector<qint64> inUse = shared.cancel.attachmentIds();
            for (qint64 id : look->gone)
                gone = gone || std::find(inUse.begin(), inUse.end(), id) != inUse.end();
            if (gone) {
                shared.cancel.cancel(true, false);
                return;
            }
            lastLookWorking = look->active || (lastWork >= 0 && look->work != lastWork);
            lastWork = look->work;
            freshLookAt = lookSilence;
            ticket.reset();
            nextLookAt = now + options.probeEveryMs;
        } else if (ticket->failed || now - lookStartedAt >= options.probeWaitMs) {
            ticket.reset();
            giveUp(QStringLiteral("сервер БД не ответил на проверку за %1 мс").arg(options.probeWaitMs));
            return;
        }
        // Silent long enough, and the last look (made late enough in this silence) saw nothing of
        // the call at work: the answer is not coming.
        if (quiet >= options.silentLimitMs && freshLookAt >= options.silentLimitMs - options.probeEveryMs - 500 &&
            !lastLookWorking)
            giveUp(QStringLiteral("соединение запроса без ответа %1 мс, на сервере запрос не выполняется").arg(quiet));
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
        // The box stays until the call is over, also after "Отмена": it says what goes on.
        // (The dialog hides itself on "Отмена" through a connection made by name.)
        QObject::disconnect(box.get(), SIGNAL(canceled()), box.get(), SLOT(cancel()));
        if (options.cancellable) {
            auto *button = new QPushButton(dbcall_text::cancelButton);
            box->setCancelButton(button);
            QObject::connect(box.get(), &QProgressDialog::canceled, &loop, [&, button] {
                if (shared.cancel.requested())
                    return;
                button->setEnabled(false);
                box->setLabelText(dbcall_text::cancelling);
                shared.cancel.cancel(false);
            });
        }
        box->show();
    }
    while (!shared.done)
        loop.exec();
    watchdog.stop();
    worker.join();
    fb::ForgetWire(shared.cancel);
    LogDbCall(options.waitText, clock.elapsed(), silent, shared.cancel.requested(), shared.error);

    // A commit cut on its way: neither the job's outcome nor a failure, until looked up. It is
    // looked up until the call's connection has gone silentLimitMs without an answer, and for a
    // few seconds at least.
    if (const fb::CommitCheck cut = shared.cancel.commitCut(); cut.stored) {
        if (box) {
            box->setLabelText(dbcall_text::commitChecking);
            if (QAbstractButton *b = box->findChild<QPushButton *>())
                b->setEnabled(false);
        }
        const qint64 now = clock.elapsed();
        const qint64 until = std::max(now + options.verifyForMs,
                                      (silenceBeganAt >= 0 ? silenceBeganAt : now) + options.silentLimitMs);
        const fb::CallCancel::Target target = shared.cancel.target();
        if (!prober && fb::IsRemoteDatabase(target.database))
            prober = std::make_unique<Prober>(target, connectTimeoutSec(options));
        else if (!prober)
            prober = std::make_unique<Prober>(target, fb::DefaultConnectTimeoutSec);
        DbCallAborted outcome = commitOutcome(options, *prober, cut, clock, until);
        LogLine(QStringLiteral("запись, прерванная на фиксации: %1").arg(outcome.text()));
        prober.reset();
        box.reset();
        throw outcome;
    }
    prober.reset();
    box.reset();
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
    } catch (const DbCallAborted &e) {
        // A commit whose answer was lost: the check's finding alone, not the failure text of
        // work that may well be stored.
        if (e.workStored())
            QMessageBox::information(parent, QStringLiteral("Информация"), e.text());
        else if (e.reason() == DbCallAborted::Reason::CommitUnknown)
            QMessageBox::warning(parent, QStringLiteral("Предупреждение"), e.text());
        else
            ShowDbFailure(parent, failText, e);
        return false;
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
