#pragma once
// SIGINT and SIGTERM, and the orderly end of a program that used the database.
//
// The two signals are blocked in every thread and read by a thread of our own (signalfd), so
// nothing runs in signal context, and the client library's own handlers (which shut the library
// down under a running program) never see them. What a signal does is the program's choice: the
// watcher thread calls the program's handler, which may cancel the running database calls
// (CancelRunningDbCalls) and post work to the main thread.
#include "core/fb.h"

#include <functional>

namespace tlvx {

// Call first in main(), before any other thread exists: threads inherit the blocked mask.
// onSignal(signal number) runs on the watcher thread for each signal; it must be thread safe.
void StartStopSignals(std::function<void(int)> onSignal);
// The first signal received, 0 while none came.
int StopSignalReceived();
// 128 + the first signal (130 for SIGINT, 143 for SIGTERM), or code when none came.
int ExitCodeAfterSignal(int code);

// The database calls in progress (RunDbCall notes each while it runs). Cancelling asks each to
// stop as "Отмена" would (rolled back); every call started afterwards is cancelled at once.
class RunningDbCall {
public:
    explicit RunningDbCall(fb::CallCancel *cancel);
    ~RunningDbCall();
    RunningDbCall(const RunningDbCall &) = delete;
    RunningDbCall &operator=(const RunningDbCall &) = delete;

private:
    fb::CallCancel *m_cancel;
};
void CancelRunningDbCalls();
bool DbCallsCancelled();

// The end of a program that used the database, after its work and before main returns: the
// client library is shut down (every call has joined its watchdog thread already), then the
// signal watcher goes. Nothing of the library is left for the exit-time handlers. Returns false
// when the library did not stop within waitMs.
bool FinishDatabaseUse(int waitMs = 8000);

namespace fb {
// Shuts the client library down (open attachments closed, its threads ended), once the program
// has no call running and no thread of its own left in it; nothing when it was never used.
bool ShutdownLibrary(int timeoutMs = 5000);
} // namespace fb

} // namespace tlvx
