#pragma once
// What the files of the Firebird layer share and no one else uses: the library's master interface,
// one status object per call, and the mapping of the library's errors to fb::Error.
#include "core/fb.h"

#include <firebird/Interface.h>

namespace tlvx::fb::detail {

constexpr unsigned charsetWin1251 = 52;
// Larger query buffers wrap in the server's service code and bring the whole server down.
constexpr unsigned serviceBufferSize = 16000;

Firebird::IMaster *master();
Firebird::IUtil *util();

// One status object per call, disposed when the call is over.
struct Status {
    Firebird::ThrowStatusWrapper w{master()->getStatus()};
    ~Status() { w.dispose(); }
    Firebird::ThrowStatusWrapper *operator&() { return &w; }
};

// A text of the library: ASCII, or a database name in the attachment's charset.
QString decodeMessage(const char *text);
Error toError(Firebird::IStatus *st);

// The time a call's connection goes without an answer: a library call that may wait for the
// server marks its start and end on the call's own thread (see fb_wire.h).
void wireBegin(CallCancel *c);
void wireEnd(CallCancel *c);

class WireWait {
public:
    WireWait()
        : m_cancel(CallCancel::current())
    {
        if (m_cancel)
            wireBegin(m_cancel);
    }
    ~WireWait()
    {
        if (m_cancel)
            wireEnd(m_cancel);
    }
    WireWait(const WireWait &) = delete;
    WireWait &operator=(const WireWait &) = delete;

private:
    CallCancel *m_cancel;
};

// Runs a library call and turns its exception into our Error.
template <class F>
auto guarded(F &&f) -> decltype(f())
{
    WireWait wait;
    try {
        return f();
    } catch (const Firebird::FbException &e) {
        throw toError(e.getStatus());
    }
}

QByteArray encodeText(const QString &s);

} // namespace tlvx::fb::detail
