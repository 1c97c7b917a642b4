// Attachments, the cancellation of a worker's calls, and transactions.
#include "core/fb_internal.h"
#include "core/fb_wire.h"

#include "core/win1251.h"

#include <ibase.h>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

using namespace Firebird;

namespace tlvx::fb {

using namespace detail;

namespace {
void connectBegin(CallCancel &c, const QString &database);
void connectEnd(CallCancel &c);
} // namespace

// ---------------------------------------------------------------------------------------------
// Attachment

Attachment::Attachment() = default;

Attachment::~Attachment()
{
    try {
        close();
    } catch (...) {
    }
}

void Attachment::open(const QString &database, const QStringList &parameterLines, int connectTimeoutSec)
{
    if (m_att)
        throw Error(QStringLiteral("Соединение уже открыто"), {}, {});
    m_database = database;
    m_params = parameterLines;
    CallCancel *cancel = CallCancel::current();
    if (cancel) {
        cancel->throwIfRequested();
        cancel->noteTarget(database, parameterLines);
    }
    struct Connecting {
        CallCancel *c;
        ~Connecting()
        {
            if (c)
                connectEnd(*c);
        }
    } connecting{cancel && IsRemoteDatabase(database) ? cancel : nullptr};
    if (connecting.c)
        connectBegin(*connecting.c, database);
    guarded([&] {
        Status st;
        IXpbBuilder *dpb = util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
        struct BuilderGuard {
            IXpbBuilder *b;
            ~BuilderGuard() { b->dispose(); }
        } guard{dpb};
        dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
        // The attachment's own strings (login, password, file name) travel as UTF-8, as the
        // services manager's do: a password set there is the same bytes here, whatever the
        // locale (without the tag the library converts from the locale's charset, and
        // Windows-1251 bytes fail as "Bad international character in tag isc_dpb_password").
        dpb->insertTag(&st, isc_dpb_utf8_filename);
        if (connectTimeoutSec > 0)
            dpb->insertInt(&st, isc_dpb_connect_timeout, connectTimeoutSec);
        for (const QString &line : parameterLines) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            const QString name = line.left(eq).trimmed().toLower();
            const QByteArray value = (eq < 0 ? QString() : line.mid(eq + 1)).toUtf8();
            unsigned char tag = 0;
            if (name == QLatin1String("lc_ctype"))
                tag = isc_dpb_lc_ctype;
            else if (name == QLatin1String("user_name"))
                tag = isc_dpb_user_name;
            else if (name == QLatin1String("password"))
                tag = isc_dpb_password;
            else if (name == QLatin1String("sql_role_name"))
                tag = isc_dpb_sql_role_name;
            else
                throw Error(QStringLiteral("Неизвестный параметр соединения: %1").arg(name), {}, {});
            dpb->insertString(&st, tag, value.constData());
        }
        IProvider *prov = master()->getDispatcher();
        struct ProvGuard {
            IProvider *p;
            ~ProvGuard() { p->release(); }
        } pg{prov};
        const QByteArray path = database.toUtf8();
        m_att = prov->attachDatabase(&st, path.constData(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    });
    if (connecting.c) {
        connectEnd(*connecting.c);
        connecting.c = nullptr;
    }
    // The server's ID of the attachment: a watchdog looks it up to tell whether the server
    // still keeps it.
    try {
        guarded([&] {
            Status st;
            const unsigned char items[] = {isc_info_attachment_id, isc_info_end};
            unsigned char buf[32] = {};
            m_att->getInfo(&st, sizeof items, items, sizeof buf, buf);
            if (buf[0] == isc_info_attachment_id) {
                const short len = short(isc_vax_integer(reinterpret_cast<const char *>(buf + 1), 2));
                if (len > 0 && len <= 8)
                    m_id = isc_portable_integer(buf + 3, len);
            }
        });
    } catch (const Error &) {
        abandon();
        throw;
    }
    if (CallCancel *c = CallCancel::current())
        c->noteUse(*this);
}

void Attachment::ping()
{
    if (!m_att)
        throw Error(QStringLiteral("Соединение с БД не открыто"), {}, {});
    if (CallCancel *c = CallCancel::current())
        c->noteUse(*this);
    guarded([&] {
        Status st;
        const unsigned char items[] = {isc_info_ods_version, isc_info_end};
        unsigned char buf[64];
        m_att->getInfo(&st, sizeof items, items, sizeof buf, buf);
        if (buf[0] != isc_info_ods_version)
            throw Error(QStringLiteral("Сервер БД не ответил на запрос"), {}, {});
    });
}

bool Attachment::isAlive()
{
    if (!m_att)
        return false;
    try {
        ping();
        return true;
    } catch (const Error &) {
        return false;
    }
}

void Attachment::close()
{
    if (!m_att)
        return;
    IAttachment *att = m_att;
    CallCancel *c = CallCancel::current();
    if (c)
        c->noteUse(*this);
    m_att = nullptr;
    m_id = 0;
    // The detach may wait for a silent server while the call can still be cancelled: the object
    // stays alive (our extra reference) until the call has forgotten it.
    att->addRef();
    struct Forget {
        CallCancel *c;
        IAttachment *att;
        ~Forget()
        {
            if (c)
                c->forget(att);
            att->release();
        }
    } forget{c, att};
    try {
        WireWait wait;
        Status st;
        att->detach(&st);
    } catch (const FbException &e) {
        const Error err = toError(e.getStatus());
        att->release();
        throw err;
    }
}

void Attachment::abandon()
{
    if (!m_att)
        return;
    IAttachment *att = m_att;
    m_att = nullptr;
    m_id = 0;
    if (CallCancel *c = CallCancel::current())
        c->forget(att);
    // Closes the client side only; the server (if it still lives) drops the rest itself.
    try {
        Status st;
        att->cancelOperation(&st, fb_cancel_abort);
    } catch (const FbException &) {
    }
    try {
        Status st;
        att->detach(&st);
    } catch (const FbException &) {
        att->release();
    }
}

// ---------------------------------------------------------------------------------------------
// Cancelling a worker's calls

namespace {
thread_local CallCancel *currentCancel = nullptr;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The server's port in a connection string "host/port:path" ("host:path": the default 3050);
// 0 when it is named by a service (then any port is taken).
int serverPort(const QString &database)
{
    const qsizetype colon = database.indexOf(QLatin1Char(':'));
    const QString host = colon < 0 ? QString() : database.left(colon);
    const qsizetype slash = host.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return 3050;
    bool ok = false;
    const int port = host.mid(slash + 1).toInt(&ok);
    return ok ? port : 0;
}

struct OpenSocket {
    int fd;
    unsigned long inode;
    int peerPort;
};

// The process's TCP sockets now.
std::vector<OpenSocket> tcpSockets()
{
    std::vector<OpenSocket> out;
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return out;
    const int own = ::dirfd(dir);
    while (dirent *e = ::readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(e->d_name, &end, 10);
        if (end == e->d_name || *end != 0 || fd == own)
            continue;
        struct stat st {};
        if (::fstat(int(fd), &st) != 0 || !S_ISSOCK(st.st_mode))
            continue;
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        if (::getpeername(int(fd), reinterpret_cast<sockaddr *>(&peer), &len) != 0)
            continue;
        int port = -1;
        if (peer.ss_family == AF_INET)
            port = ntohs(reinterpret_cast<const sockaddr_in &>(peer).sin_port);
        else if (peer.ss_family == AF_INET6)
            port = ntohs(reinterpret_cast<const sockaddr_in6 &>(peer).sin6_port);
        if (port >= 0)
            out.push_back({int(fd), (unsigned long)st.st_ino, port});
    }
    ::closedir(dir);
    return out;
}

// What is kept of a call's connection beside its CallCancel.
struct Wire {
    std::atomic<qint64> waitSince{0}; // steady clock, ms; 0: no library call waits
    int depth = 0;                    // the call's own thread only
    // A login under way: the sockets open when it began, and those it opened (once noted).
    bool connecting = false;
    QString database;
    std::vector<unsigned long> before;
    std::vector<std::pair<int, unsigned long>> sockets; // fd and inode
};

std::mutex wireMutex;
std::map<const CallCancel *, std::shared_ptr<Wire>> wires;

std::shared_ptr<Wire> wireOf(const CallCancel *c, bool make)
{
    std::lock_guard lock(wireMutex);
    const auto it = wires.find(c);
    if (it != wires.end())
        return it->second;
    if (!make)
        return {};
    auto w = std::make_shared<Wire>();
    wires.emplace(c, w);
    return w;
}

// Sockets to the login's server that were not there when it began.
std::vector<std::pair<int, unsigned long>> newSockets(const std::vector<unsigned long> &before, const QString &database)
{
    const int port = serverPort(database);
    std::vector<std::pair<int, unsigned long>> found;
    for (const OpenSocket &s : tcpSockets())
        if ((port == 0 || s.peerPort == port) && std::find(before.begin(), before.end(), s.inode) == before.end())
            found.emplace_back(s.fd, s.inode);
    return found;
}

void connectBegin(CallCancel &c, const QString &database)
{
    std::vector<unsigned long> before;
    for (const OpenSocket &s : tcpSockets())
        before.push_back(s.inode);
    const auto w = wireOf(&c, true);
    std::lock_guard lock(wireMutex);
    w->connecting = true;
    w->database = database;
    w->before = std::move(before);
    w->sockets.clear();
}

void connectEnd(CallCancel &c)
{
    const auto w = wireOf(&c, true);
    std::lock_guard lock(wireMutex);
    w->connecting = false;
    w->before.clear();
    w->sockets.clear();
}

// A login the server stopped answering: its sockets are shut down, so the library's wait ends
// with a lost connection. Only a socket still the same one is touched.
void shutConnectSockets(const CallCancel &c)
{
    const auto w = wireOf(&c, false);
    if (!w)
        return;
    std::lock_guard lock(wireMutex);
    if (!w->connecting)
        return;
    if (w->sockets.empty())
        w->sockets = newSockets(w->before, w->database);
    for (const auto &[fd, inode] : w->sockets) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode) && (unsigned long)st.st_ino == inode)
            ::shutdown(fd, SHUT_RDWR);
    }
}
} // namespace

namespace detail {

void wireBegin(CallCancel *c)
{
    const auto w = wireOf(c, true);
    if (w->depth++ == 0)
        w->waitSince = std::max<qint64>(1, steadyMs());
}

void wireEnd(CallCancel *c)
{
    const auto w = wireOf(c, true);
    if (w->depth > 0 && --w->depth == 0)
        w->waitSince = 0;
}

} // namespace detail

Silence CurrentSilence(const CallCancel &c)
{
    const auto w = wireOf(&c, false);
    const qint64 since = w ? w->waitSince.load() : 0;
    if (since == 0)
        return {};
    return {since, std::max<qint64>(0, steadyMs() - since)};
}

void NoteConnectSockets(CallCancel &c)
{
    const auto w = wireOf(&c, false);
    if (!w)
        return;
    std::lock_guard lock(wireMutex);
    if (w->connecting)
        w->sockets = newSockets(w->before, w->database);
}

void ForgetWire(const CallCancel &c)
{
    std::lock_guard lock(wireMutex);
    wires.erase(&c);
}

CallCancel *CallCancel::current() { return currentCancel; }

CallCancel::Scope::Scope(CallCancel *c)
    : m_prev(currentCancel)
{
    currentCancel = c;
}

CallCancel::Scope::~Scope() { currentCancel = m_prev; }

void CallCancel::note(IAttachment *att, qint64 id)
{
    std::lock_guard lock(m_mutex);
    if (std::find(m_atts.begin(), m_atts.end(), att) == m_atts.end()) {
        m_atts.push_back(att);
        m_attIds.push_back(id);
    }
}

void CallCancel::forget(IAttachment *att)
{
    IAttachment *expected = att;
    m_lastUsed.compare_exchange_strong(expected, nullptr);
    std::lock_guard lock(m_mutex);
    const auto it = std::find(m_atts.begin(), m_atts.end(), att);
    if (it != m_atts.end()) {
        m_attIds.erase(m_attIds.begin() + (it - m_atts.begin()));
        m_atts.erase(it);
    }
}

std::vector<qint64> CallCancel::attachmentIds() const
{
    std::lock_guard lock(m_mutex);
    std::vector<qint64> ids;
    for (qint64 id : m_attIds)
        if (id > 0)
            ids.push_back(id);
    return ids;
}

void CallCancel::setCommitInFlight(const CommitCheck *check)
{
    std::lock_guard lock(m_mutex);
    m_commitInFlight = check;
}

CommitCheck CallCancel::commitCut() const
{
    std::lock_guard lock(m_mutex);
    return m_commitCut;
}

void CallCancel::finish()
{
    std::lock_guard lock(m_mutex);
    m_finished = true;
}

void CallCancel::noteUse(const Attachment &att)
{
    if (!att.raw() || m_lastUsed.load() == att.raw())
        return;
    m_lastUsed = att.raw();
    noteTarget(att.database(), att.parameterLines());
    // Only attachments of the target's login are looked up by the watchdog: another user's are
    // not visible to it in the monitoring table.
    const Target t = target();
    const bool sameLogin = t.database == att.database() && t.parameterLines == att.parameterLines();
    note(att.raw(), sameLogin ? att.id() : 0);
}

void CallCancel::noteTarget(const QString &database, const QStringList &parameterLines)
{
    std::lock_guard lock(m_mutex);
    if (m_target.database.isEmpty())
        m_target = Target{database, parameterLines};
}

void CallCancel::throwIfRequested() const
{
    // A job that goes on after its call was given up starts nothing new on the server.
    if (requested())
        throw Error(QStringLiteral("Запрос к БД прерван."), {code::cancelled}, {});
}

CallCancel::Target CallCancel::target() const
{
    std::lock_guard lock(m_mutex);
    return m_target;
}

void CallCancel::cancel(bool abort, bool request)
{
    std::lock_guard lock(m_mutex);
    if (m_finished)
        return;
    if (request)
        m_requested = true;
    if (abort) {
        m_aborted = true;
        // The commit's answer will never be read: whether it reached the server is unknown.
        if (m_commitInFlight && !m_commitCut.stored)
            m_commitCut = *m_commitInFlight;
    }
    if (abort)
        shutConnectSockets(*this);
    for (IAttachment *att : m_atts) {
        // Nothing running or already gone: the call ends on its own anyway.
        try {
            Status st;
            att->cancelOperation(&st, abort ? fb_cancel_abort : fb_cancel_raise);
        } catch (const FbException &) {
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Transaction

namespace {
ITransaction *startTransaction(Attachment &att, const std::vector<unsigned char> &tags)
{
    if (!att.isOpen())
        throw Error(QStringLiteral("Соединение с БД не открыто"), {}, {});
    if (CallCancel *c = CallCancel::current()) {
        c->throwIfRequested();
        c->noteUse(att);
    }
    return guarded([&] {
        Status st;
        IXpbBuilder *tpb = util()->getXpbBuilder(&st, IXpbBuilder::TPB, nullptr, 0);
        struct BuilderGuard {
            IXpbBuilder *b;
            ~BuilderGuard() { b->dispose(); }
        } guard{tpb};
        for (unsigned char t : tags)
            tpb->insertTag(&st, t);
        return att.raw()->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
    });
}
} // namespace

Transaction::Transaction(Attachment &att, TxAccess access)
    : m_att(att)
    , m_write(access == TxAccess::Write)
{
    m_tra = startTransaction(att, {isc_tpb_nowait,
                                   static_cast<unsigned char>(access == TxAccess::Write ? isc_tpb_write : isc_tpb_read),
                                   isc_tpb_concurrency});
}

Transaction::Transaction(Attachment &att, ListTag)
    : m_att(att)
{
    m_tra = startTransaction(att, {isc_tpb_wait, isc_tpb_read, isc_tpb_concurrency});
}

std::unique_ptr<Transaction> Transaction::forList(Attachment &att)
{
    return std::unique_ptr<Transaction>(new Transaction(att, ListTag{}));
}

Transaction::~Transaction()
{
    try {
        rollback();
    } catch (...) {
    }
}

void Transaction::commit()
{
    // A write whose commit answer is lost may be stored: never report it as a plain failure.
    if (m_write && CallCancel::current()) {
        commitMarked(CommitCheck{m_att.id(), [](Transaction &) { return false; }, false});
        return;
    }
    commitUnmarked();
}

void Transaction::commitUnmarked()
{
    if (!m_tra)
        throw Error(QStringLiteral("Транзакция не активна"), {}, {});
    if (CallCancel *c = CallCancel::current())
        c->noteUse(m_att);
    guarded([&] {
        Status st;
        m_tra->commit(&st);
        m_tra = nullptr;
    });
}

void Transaction::commit(const std::function<bool(Transaction &)> &stored)
{
    if (!CallCancel::current() || !stored) {
        commit();
        return;
    }
    commitMarked(CommitCheck{m_att.id(), stored});
}

void Transaction::commitMarked(const CommitCheck &check)
{
    CallCancel *c = CallCancel::current();
    c->setCommitInFlight(&check);
    struct Clear {
        CallCancel *c;
        ~Clear() { c->setCommitInFlight(nullptr); }
    } clear{c};
    commitUnmarked();
}

void Transaction::rollback()
{
    if (!m_tra)
        return;
    if (CallCancel *c = CallCancel::current())
        c->noteUse(m_att);
    ITransaction *tra = m_tra;
    m_tra = nullptr;
    try {
        WireWait wait;
        Status st;
        tra->rollback(&st);
    } catch (const FbException &e) {
        const Error err = toError(e.getStatus());
        tra->release();
        throw err;
    }
}

} // namespace tlvx::fb
