/*
 * Turns SIGINT and SIGTERM into events on a watcher thread. The signals are blocked and read from
 * a signalfd, the first one is recorded for the exit code, and the caller's callback runs on that
 * thread. Running database calls register their cancel objects under one mutex, so a stop cancels
 * them all, including calls that start later. FinishDatabaseUse shuts the Firebird library down
 * before stopping the watcher.
 */
#include "core/stopsignals.h"

#include "core/applog.h"
#include "core/dbcall.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace tlvx {

namespace {

std::atomic<int> firstSignal{0};

struct Watcher {
    std::thread thread;
    int signalFd = -1;
    int stopFd = -1;
    std::function<void(int)> onSignal;
};

Watcher &watcher()
{
    static Watcher w;
    return w;
}

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// The stop event ends the loop before any further signal is read, and a short read is skipped.
// Only the first signal is kept in firstSignal; every signal is logged and handed to onSignal.
void watch()
{
    Watcher &w = watcher();
    for (;;) {
        pollfd fds[2] = {{w.signalFd, POLLIN, 0}, {w.stopFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue; // EINTR: nothing is delivered as a handler here, but be safe
        if (fds[1].revents)
            return;
        if (!fds[0].revents)
            continue;
        signalfd_siginfo info{};
        if (::read(w.signalFd, &info, sizeof info) != ssize_t(sizeof info))
            continue;
        const int sig = int(info.ssi_signo);
        int none = 0;
        firstSignal.compare_exchange_strong(none, sig);
        LogLine(QStringLiteral("получен сигнал %1 от процесса %2").arg(sig == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM")).arg(info.ssi_pid));
        if (w.onSignal)
            w.onSignal(sig);
    }
}

// Writing the eventfd wakes poll so the thread can be joined. The descriptors are then closed and
// both signals get their default action back, unblocked.
void stopWatcher()
{
    Watcher &w = watcher();
    if (!w.thread.joinable())
        return;
    const uint64_t one = 1;
    (void)!::write(w.stopFd, &one, sizeof one);
    w.thread.join();
    ::close(w.signalFd);
    ::close(w.stopFd);
    w.signalFd = w.stopFd = -1;
    // From here to the end a signal acts as it would without us: no hang can outlive it.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

struct Running {
    std::mutex mutex;
    std::vector<fb::CallCancel *> calls;
    bool cancelled = false;
};

Running &running()
{
    static Running r;
    return r;
}

} // namespace

// Blocking comes before any thread is created, because new threads inherit the mask. A second call
// while the watcher runs does nothing.
void StartStopSignals(std::function<void(int)> onSignal)
{
    Watcher &w = watcher();
    if (w.thread.joinable())
        return;
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    w.signalFd = ::signalfd(-1, &set, SFD_CLOEXEC);
    w.stopFd = ::eventfd(0, EFD_CLOEXEC);
    if (w.signalFd < 0 || w.stopFd < 0) {
        // Without the watcher the signals keep their default action.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    w.onSignal = std::move(onSignal);
    w.thread = std::thread(watch);
}

int StopSignalReceived() { return firstSignal.load(); }

// 128 plus the signal number: SIGTERM (15) gives 143 and SIGINT (2) gives 130. Without a signal,
// code is returned.
int ExitCodeAfterSignal(int code)
{
    const int sig = firstSignal.load();
    return sig ? 128 + sig : code;
}

// Registering under the same lock as CancelRunningDbCalls means a call started after a stop is
// cancelled at once.
RunningDbCall::RunningDbCall(fb::CallCancel *cancel)
    : m_cancel(cancel)
{
    Running &r = running();
    const std::lock_guard lock(r.mutex);
    r.calls.push_back(cancel);
    if (r.cancelled)
        cancel->cancel(false);
}

RunningDbCall::~RunningDbCall()
{
    Running &r = running();
    const std::lock_guard lock(r.mutex);
    r.calls.erase(std::remove(r.calls.begin(), r.calls.end(), m_cancel), r.calls.end());
}

void CancelRunningDbCalls()
{
    Running &r = running();
    const std::lock_guard lock(r.mutex);
    r.cancelled = true;
    for (fb::CallCancel *c : r.calls)
        c->cancel(false);
}

bool DbCallsCancelled()
{
    Running &r = running();
    const std::lock_guard lock(r.mutex);
    return r.cancelled;
}

bool FinishDatabaseUse(int waitMs)
{
    // Every call joins its watchdog thread before it returns, so only the library is left.
    const bool shut = fb::ShutdownLibrary(waitMs);
    if (!shut)
        LogLine(QStringLiteral("библиотека Firebird не остановилась вовремя"));
    stopWatcher();
    return shut;
}

} // namespace tlvx
