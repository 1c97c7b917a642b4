// Attachments, the cancellation of a worker's calls, and transactions.
#include "core/fb_internal.h"

#include "core/win1251.h"

#include <ibase.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

using namespace Firebird;

namespace tlvx::fb {

using namespace detail;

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
    if (CallCancel *c = CallCancel::current()) {
        c->throwIfRequested();
        c->noteTarget(database, parameterLines);
    }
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
        Status st;
        tra->rollback(&st);
    } catch (const FbException &e) {
        const Error err = toError(e.getStatus());
        tra->release();
        throw err;
    }
}

} // namespace tlvx::fb
