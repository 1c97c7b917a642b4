#pragma once
// What a watchdog needs to know of a call's connection beyond fb::CallCancel: how long it has gone
// without an answer, and the sockets of a login under way.
#include "core/fb.h"

namespace tlvx::fb {

// How long the call's current library call has waited for the server (ms; 0 while none waits),
// and when that wait began (steady clock, ms): the same value for as long as the wait lasts.
struct Silence {
    qint64 since = 0;
    qint64 ms = 0;
};
Silence CurrentSilence(const CallCancel &c);

// A new attachment on its way has no attachment to cancel yet, and a server that stops answering
// during the login holds it for ever. The sockets opened since the login began are noted here
// (from the watchdog, before it opens an attachment of its own), so that an abort of the call
// (CallCancel::cancel with abort) shuts them down and the login fails as a lost connection.
void NoteConnectSockets(CallCancel &c);

// The call is over: what was kept for it goes.
void ForgetWire(const CallCancel &c);

} // namespace tlvx::fb
