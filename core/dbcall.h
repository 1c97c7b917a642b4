#pragma once
// Database calls that leave the window alive. The call runs on a worker thread while the caller
// waits in a local event loop: the window keeps painting, and after a short delay a modal wait
// box says what is going on and offers "Отмена". Every attachment the job uses is noted
// (fb::CallCancel), so "Отмена" interrupts the running statement, and an attachment that does
// not answer even that is closed on the client side.
//
// The job must not touch widgets or models: it works on plain data, the caller hands the result
// to the screen afterwards. One call at a time: the wait box is modal, and DbCallRunning() tells
// models not to start reads of their own meanwhile.
#include "core/fb.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace tlvx {

struct DbCallOptions {
    QString waitText = QStringLiteral("Выполняется запрос к БД...");
    int showAfterMs = 400;      // the wait box shows only for calls that take longer
    bool showWaitBox = true;    // false: the caller shows progress itself (the batch window)
    bool cancellable = true;    // "Отмена" in the wait box
    int abortAfterMs = 3000;    // after "Отмена", how long a call may take to give up before the
                                // attachment is closed on the client side
    // Watchdog, for a call whose own connection waits for the server's answer. After probeAfterMs
    // of such silence an attachment of the watchdog's own (one per call, reused) looks at the
    // server every probeEveryMs:
    //  - no answer to it within probeWaitMs: the server is silent, the call is given up
    //    (DbCallAborted, ServerSilent);
    //  - the server no longer keeps the call's attachment: the call ends with the job's own failure;
    //  - silentLimitMs without an answer while the server shows nothing of the call at work (no
    //    statement of its attachment executing, its page and record counters still): the answer
    //    was lost on the way (a VPN or NAT that dropped the path while the server lives); given up
    //    as a silent server. A statement the server still executes (a long sort) is waited for.
    // 0 in probeAfterMs switches the watchdog off. The embedded engine is never probed.
    int probeAfterMs = 3000;
    int probeEveryMs = 3000;
    int probeWaitMs = 4000;
    int silentLimitMs = 15000;
    // A commit given up on its way (fb::Transaction::commit with a check) is looked for on the
    // watchdog's attachment until its connection has gone silentLimitMs without an answer, and
    // at least verifyForMs after it was given up, before its outcome is called unknown.
    int verifyForMs = 3000;
    // Told what the call is doing when that changes, for callers without the wait box.
    std::function<void(const QString &)> statusText;
};

// Asks the server whether it answers: a fresh attachment with a short connect time-out, on a
// thread of its own (stopped and joined before the return). Blocks the caller about waitMs at
// most; false when no answer came.
bool ServerAnswers(const fb::CallCancel::Target &target, int waitMs);

// The call ended without its result: the user gave it up, or the server stopped answering.
class DbCallAborted : public std::runtime_error {
public:
    // Commit*: the call was given up while its commit was on its way; a fresh attachment then
    // found the work stored, not stored, or could not tell.
    enum class Reason { Cancelled, ServerSilent, CommitStored, CommitNotStored, CommitUnknown };
    DbCallAborted(Reason reason, const QString &text);
    Reason reason() const { return m_reason; }
    bool workStored() const { return m_reason == Reason::CommitStored; }
    QString text() const { return m_text; }

private:
    Reason m_reason;
    QString m_text;
};

namespace dbcall_text {
inline const QString cancelled = QStringLiteral("Запрос к БД отменен пользователем.");
inline const QString serverSilent =
    QStringLiteral("Сервер БД не отвечает. Проверьте сеть и сервер БД и повторите действие.");
inline const QString cancelButton = QStringLiteral("Отмена");
inline const QString cancelling = QStringLiteral("Отмена запроса...");
inline const QString giving_up = QStringLiteral("Сервер БД не отвечает, запрос прерывается...");
inline const QString commitChecking = QStringLiteral("Сервер БД не подтвердил запись. Проверяем, сохранены ли данные...");
inline const QString commitStored =
    QStringLiteral("Сервер БД не подтвердил запись, но проверка показала: данные сохранены в БД. Повторять не нужно.");
inline const QString commitNotStored =
    QStringLiteral("Сервер БД не подтвердил запись; проверка показала: данные в БД не сохранены. Можно повторить.");
inline const QString commitUnknown =
    QStringLiteral("Сервер БД не отвечает: неизвестно, сохранены ли данные. Не повторяйте, пока не проверите их в БД!");
} // namespace dbcall_text

// Runs job on a worker thread and returns when it is over; the job's exception is rethrown here.
// A job that finished reports its own outcome. Throws DbCallAborted when the call was given up:
// cancelled, the server silent, or a commit cut on its way (then its outcome as found out).
// A call whose own attachment the server dropped ends with the job's own failure.
void RunDbCallVoid(QWidget *parent, const std::function<void()> &job, const DbCallOptions &options = {});

template <class Job>
auto RunDbCall(QWidget *parent, Job &&job, const DbCallOptions &options = {})
{
    using R = decltype(job());
    if constexpr (std::is_void_v<R>) {
        RunDbCallVoid(parent, std::forward<Job>(job), options);
    } else {
        std::optional<R> result;
        RunDbCallVoid(parent, [&] { result.emplace(job()); }, options);
        return std::move(*result);
    }
}

// True while a call is running (models must not fetch on the same attachment meanwhile).
bool DbCallRunning();

// The running call's cancellation, for a job that wants to stop between its statements
// (nullptr outside a call). Jobs that only make database calls need not look at it.
fb::CallCancel *CurrentDbCallCancel();

// The box of a failed database job: the operation's own text, a Russian line on the cause (the
// common server codes in words, see FailureCause) and the server's text as the box's detail.
void ShowDbFailure(QWidget *parent, const QString &operationText, const std::exception &e);
void ShowDbFailure(QWidget *parent, const QString &operationText, const QString &cause, const QString &detail);

// RunDbCall for a handler: runs job; when it fails (given up, or an error the operation did not
// turn into its own text) shows the failure box with failText and returns false. A commit whose
// answer was lost shows what the check found instead (stored, or unknown) and returns false.
bool RunDbCallShown(QWidget *parent, const QString &waitText, const QString &failText, const std::function<void()> &job);

// The general error box: whatever a handler did not catch is shown here and the program goes on.
void ShowGeneralError(QWidget *parent, const std::exception *e);

// A handler that lets no exception out; takes the signal's arguments the handler accepts.
template <class F>
class GuardedHandler {
public:
    GuardedHandler(QWidget *parent, F handler)
        : m_parent(parent)
        , m_handler(std::move(handler))
    {
    }
    template <class... A>
    auto operator()(A &&...args) const -> decltype(void(std::declval<const F &>()(std::forward<A>(args)...)))
    {
        try {
            m_handler(std::forward<A>(args)...);
        } catch (const std::exception &e) {
            ShowGeneralError(m_parent, &e);
        } catch (...) {
            ShowGeneralError(m_parent, nullptr);
        }
    }

private:
    QPointer<QWidget> m_parent;
    F m_handler;
};

// Wraps a handler for a signal connection so no exception leaves it:
//     connect(button, &QPushButton::clicked, this, Guarded(this, [this] { BtnSaveClick(); }));
template <class F>
auto Guarded(QWidget *parent, F handler)
{
    return GuardedHandler<F>(parent, std::move(handler));
}

// Same for a member handler: Guarded(this, &TFrmX::BtnSaveClick); its arguments come from the signal.
template <class W, class B, class... A>
    requires std::is_base_of_v<B, W>
auto Guarded(W *w, void (B::*handler)(A...))
{
    return Guarded(w, [w, handler](A... args) { (w->*handler)(args...); });
}

} // namespace tlvx
