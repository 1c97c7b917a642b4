/*
 * Wraps the Firebird object API for the rest of the program. Library failures become Error with
 * their codes and SQL state. Attachment, Transaction and Statement own the library objects and
 * release them on the normal and the thrown path alike, and ServiceManager manages user accounts
 * through the services manager. Database texts travel in Windows-1251, login strings in UTF-8.
 * Before each library call that can wait for the server, an object reports its attachment to the
 * worker thread's CallCancel, found through a thread-local pointer set by CallCancel::Scope, so
 * another thread can interrupt exactly the attachments that call uses and remember a commit cut on
 * its way.
 */
#include "core/fb.h"

#include "core/win1251.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstring>

using namespace Firebird;

namespace tlvx::fb {

namespace {

// Charset ID stamped on every text parameter bound as VARYING; it has to agree with encodeText,
// which turns QStrings into Windows-1251 bytes.
constexpr unsigned charsetWin1251 = 52;
// Larger query buffers wrap in the server's service code and bring the whole server down.
constexpr unsigned serviceBufferSize = 16000;

// Fetched once, on first use; the language initialises a function-local static only once, even
// when several threads call this at the same time.
IMaster *master()
{
    static IMaster *m = fb_get_master_interface();
    return m;
}

IUtil *util() { return master()->getUtilInterface(); }

// One status object per call, disposed when the call is over.
struct Status {
    // Every library call takes &st: the overloaded operator& hands over the wrapper, which throws
    // FbException on an error status. The destructor returns the status object to the library when
    // the scope ends.
    ThrowStatusWrapper w{master()->getStatus()};
    ~Status() { w.dispose(); }
    ThrowStatusWrapper *operator&() { return &w; }
};

// Falls back to Windows-1251 only when the bytes are not valid UTF-8. For example, a column alias
// typed in Cyrillic under a Windows-1251 attachment fails UTF-8 decoding and is read as
// Windows-1251.
QString decodeMessage(const char *text)
{
    // The library's own texts are ASCII; names from the database come in the attachment's charset.
    const QByteArray bytes(text);
    QString s = QString::fromUtf8(bytes);
    if (s.contains(QChar::ReplacementCharacter))
        s = fromWin1251(bytes);
    return s;
}

// Builds the Error from a failed status: the formatted text (cut to the 4096-byte buffer), the
// numeric error codes in their order, and the five-character SQLSTATE.
Error toError(IStatus *st)
{
    char buf[4096];
    util()->formatStatus(buf, sizeof buf, st);
    std::vector<long> codes;
    const intptr_t *v = st->getErrors();
    // The status vector is a run of (kind, value) entries ended by isc_arg_end. Only isc_arg_gds
    // entries carry error codes; message arguments are stepped over.
    while (v && *v != isc_arg_end) {
        const intptr_t arg = v[0];
        if (arg == isc_arg_gds)
            codes.push_back(long(v[1]));
        // A counted string takes three slots (kind, length, pointer); every other argument kind
        // takes two.
        v += (arg == isc_arg_cstring) ? 3 : 2;
    }
    // Room for the five SQLSTATE characters plus the terminating zero.
    char state[6] = {0};
    fb_sqlstate(state, reinterpret_cast<const ISC_STATUS *>(st->getErrors()));
    return Error(decodeMessage(buf).trimmed(), std::move(codes), QString::fromLatin1(state));
}

// Runs a library call and turns its exception into our Error.
template <class F>
auto guarded(F &&f) -> decltype(f())
{
    // Only FbException is translated. An Error thrown inside f, such as the one for an unknown
    // connection parameter, passes through unchanged.
    try {
        return f();
    } catch (const FbException &e) {
        throw toError(e.getStatus());
    }
}

// Every SQL text and text parameter goes through this one conversion, so the charset here and
// charsetWin1251 must stay in step.
QByteArray encodeText(const QString &s) { return toWin1251(s); }

} // namespace

// The runtime_error text is the UTF-8 form of the message, so what() shows the same words as
// text().
Error::Error(const QString &text, std::vector<long> codes, const QString &sqlState)
    : std::runtime_error(text.toStdString()), m_text(text), m_codes(std::move(codes)), m_sqlState(sqlState)
{
}

// Linear search over the few codes of one status vector.
bool Error::hasCode(long c) const
{
    return std::find(m_codes.begin(), m_codes.end(), c) != m_codes.end();
}

// True when any code names a broken or refused connection or a shut-down database, i.e. a failure
// after which the attachment is not worth reusing.
bool Error::isConnectionLost() const
{
    static const long lost[] = {isc_network_error, isc_net_connect_err, isc_net_read_err, isc_net_write_err,
                                isc_lost_db_connection, isc_conn_lost, isc_att_shutdown, isc_shutdown,
                                isc_unavailable, isc_bad_db_handle, isc_connect_reject};
    return std::any_of(std::begin(lost), std::end(lost), [this](long c) { return hasCode(c); });
}

// True for a database reached over the network. "srv:/data/db.fdb" has its colon at 3, so it is
// remote; "C:\db.fdb" has it at 1, so it is local; "db.fdb" has none (-1), so it is local;
// "\\srv\db.fdb" is remote by its prefix.
bool IsRemoteDatabase(const QString &database)
{
    // "C:\db.fdb" is a drive letter, not a host; "\\host\path" is a named pipe.
    const qsizetype colon = database.indexOf(QLatin1Char(':'));
    return colon > 1 || database.startsWith(QLatin1String("\\\\"));
}

// True for the codes a NOWAIT transaction meets when another transaction holds or has changed the
// same rows.
bool Error::isLockConflict() const
{
    return hasCode(code::deadlock) || hasCode(code::lockConflict) || hasCode(code::updateConflict)
        || hasCode(code::concurrentTransaction);
}

// ---------------------------------------------------------------------------------------------
// Attachment

Attachment::Attachment() = default;

// A destructor must not throw, so a failed detach is dropped here; close() has already marked the
// object closed by then.
Attachment::~Attachment()
{
    try {
        close();
    } catch (...) {
    }
}

// Precondition: the object is closed. A second open throws without touching the existing
// attachment.
void Attachment::open(const QString &database, const QStringList &parameterLines, int connectTimeoutSec)
{
    if (m_att)
        throw Error(QStringLiteral("Соединение уже открыто"), {}, {});
    m_database = database;
    m_params = parameterLines;
    // Inside a cancellable call, a cancelled job opens nothing more. The target is noted before
    // the connect, so the watchdog knows which server to probe even while this connect still
    // waits.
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
        // A value of 0 or less leaves the library's own connect time-out in force.
        if (connectTimeoutSec > 0)
            dpb->insertInt(&st, isc_dpb_connect_timeout, connectTimeoutSec);
        // Each line is "name=value". A line without '=' gives the whole line as the name and an
        // empty value. Names are compared trimmed and in lower case; values are passed untrimmed.
        for (const QString &line : parameterLines) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            const QString name = line.left(eq).trimmed().toLower();
            const QByteArray value = (eq < 0 ? QString() : line.mid(eq + 1)).toUtf8();
            // An unknown name throws before anything reaches the server, so a misspelt parameter
            // is not silently dropped.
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
        // Both guards run on success and on a thrown exception, freeing the builder and the
        // provider either way.
        IProvider *prov = master()->getDispatcher();
        struct ProvGuard {
            IProvider *p;
            ~ProvGuard() { p->release(); }
        } pg{prov};
        const QByteArray path = database.toUtf8();
        // m_att is set only when the attach succeeds, so a failure leaves the object closed.
        m_att = prov->attachDatabase(&st, path.constData(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    });
    // The server's ID of the attachment: a watchdog looks it up to tell whether the server
    // still keeps it.
    try {
        // The reply is the item tag, a two-byte little-endian length and the value. A reply
        // without the tag, or with a length outside 1..8, does not set m_id here.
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
        // A failure after a successful attach must not leave a half-set object. The attachment is
        // dropped on the client side and the object is closed again before the error goes on.
        abandon();
        throw;
    }
    // Noted only now, after the ID is known, because noteUse hands that ID to the watchdog's list.
    if (CallCancel *c = CallCancel::current())
        c->noteUse(*this);
}

// A round trip asking the server for the on-disk structure version. A reply that does not start
// with that item counts as no answer.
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

// Any Error from the round trip, like a closed object, gives false instead of an exception.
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

// A closed object returns at once, so close() may be called any number of times.
void Attachment::close()
{
    if (!m_att)
        return;
    IAttachment *att = m_att;
    CallCancel *c = CallCancel::current();
    if (c)
        c->noteUse(*this);
    // The object counts as closed before the detach, so a detach that fails or hangs leaves no
    // handle behind in raw() to be reused.
    m_att = nullptr;
    m_id = 0;
    // The detach may wait for a silent server while the call can still be cancelled: the object
    // stays alive (our extra reference) until the call has forgotten it.
    att->addRef();
    // Forget runs on both the normal and the thrown path. The attachment leaves the call's cancel
    // list first and the extra reference is dropped after that, so cancel() cannot reach the
    // attachment once it is freed.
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
    // A failed detach is reported to the caller. The release in the handler drops the reference
    // the failed detach left, besides the one Forget drops.
    try {
        Status st;
        att->detach(&st);
    } catch (const FbException &e) {
        const Error err = toError(e.getStatus());
        att->release();
        throw err;
    }
}

// Drops the attachment without waiting for an orderly end. open() uses it after a failure that
// follows the attach. Library errors on this path are swallowed.
void Attachment::abandon()
{
    if (!m_att)
        return;
    IAttachment *att = m_att;
    m_att = nullptr;
    m_id = 0;
    // Removed from the cancel list first, so a concurrent cancel() no longer calls into it while
    // it is torn down.
    if (CallCancel *c = CallCancel::current())
        c->forget(att);
    // Closes the client side only; the server (if it still lives) drops the rest itself.
    try {
        Status st;
        // Aborts whatever runs on the attachment. An attachment with nothing running, or one
        // already gone, raises an error, which is ignored.
        att->cancelOperation(&st, fb_cancel_abort);
    } catch (const FbException &) {
    }
    // When even the detach fails, the handle is released so that the library still frees its
    // client-side object.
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
// Each thread sees only the CallCancel its own Scope installed. A thread without one sees nullptr,
// and the objects then skip all cancel bookkeeping.
thread_local CallCancel *currentCancel = nullptr;
}

CallCancel *CallCancel::current() { return currentCancel; }

// Scopes nest: the previous pointer is saved here and restored by the destructor, so an inner
// call's cancellation ends with its scope.
CallCancel::Scope::Scope(CallCancel *c)
    : m_prev(currentCancel)
{
    currentCancel = c;
}

CallCancel::Scope::~Scope() { currentCancel = m_prev; }

// m_atts and m_attIds are parallel lists, index for index. A second note of the same attachment
// keeps its first ID.
void CallCancel::note(IAttachment *att, qint64 id)
{
    std::lock_guard lock(m_mutex);
    if (std::find(m_atts.begin(), m_atts.end(), att) == m_atts.end()) {
        m_atts.push_back(att);
        m_attIds.push_back(id);
    }
}

// m_lastUsed is cleared only when it still points at att. The next noteUse of a new attachment
// that gets the same address then registers it again instead of taking the fast path.
void CallCancel::forget(IAttachment *att)
{
    IAttachment *expected = att;
    m_lastUsed.compare_exchange_strong(expected, nullptr);
    std::lock_guard lock(m_mutex);
    const auto it = std::find(m_atts.begin(), m_atts.end(), att);
    if (it != m_atts.end()) {
        // The ID is erased at the same index before the iterator is invalidated, which keeps the
        // two lists aligned.
        m_attIds.erase(m_attIds.begin() + (it - m_atts.begin()));
        m_atts.erase(it);
    }
}

// An ID of 0 marks an attachment the watchdog must not look up (another login, or no ID read), so
// it is left out.
std::vector<qint64> CallCancel::attachmentIds() const
{
    std::lock_guard lock(m_mutex);
    std::vector<qint64> ids;
    for (qint64 id : m_attIds)
        if (id > 0)
            ids.push_back(id);
    return ids;
}

// Stores a pointer, not a copy. The caller must clear it before the pointed-to CommitCheck goes
// out of scope, as Transaction::commit does with its guard.
void CallCancel::setCommitInFlight(const CommitCheck *check)
{
    std::lock_guard lock(m_mutex);
    m_commitInFlight = check;
}

// Returns the commit as cancel() copied it when an abort met a commit in flight.
CommitCheck CallCancel::commitCut() const
{
    std::lock_guard lock(m_mutex);
    return m_commitCut;
}

// From now on cancel() does nothing, so a late cancel from another thread cannot touch attachments
// the finished job still holds or has reused.
void CallCancel::finish()
{
    std::lock_guard lock(m_mutex);
    m_finished = true;
}

// Called before every library call that can wait for the server. The lock-free comparison with the
// last used attachment keeps the per-row cost of fetch() to one atomic load.
void CallCancel::noteUse(const Attachment &att)
{
    if (!att.raw() || m_lastUsed.load() == att.raw())
        return;
    m_lastUsed = att.raw();
    noteTarget(att.database(), att.parameterLines());
    // Only attachments of the target's login are looked up by the watchdog: another user's are
    // not visible to it in the monitoring table.
    const Target t = target();
    // Login equality is exact on the database string and on every parameter line in order. An
    // attachment opened with any differing line counts as another login and is noted with ID 0.
    const bool sameLogin = t.database == att.database() && t.parameterLines == att.parameterLines();
    note(att.raw(), sameLogin ? att.id() : 0);
}

void CallCancel::noteTarget(const QString &database, const QStringList &parameterLines)
{
    // Only the first target of a call is kept; a second database opened in the same job does not
    // replace it.
    std::lock_guard lock(m_mutex);
    if (m_target.database.isEmpty())
        m_target = Target{database, parameterLines};
}

// The error carries code::cancelled, so a caller can tell it from a server failure with hasCode.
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

// Runs on a thread other than the job's. With request set, later statements are refused by
// throwIfRequested and running ones get fb_cancel_raise. With abort set, they get fb_cancel_abort,
// and a commit in flight is recorded as cut.
void CallCancel::cancel(bool abort, bool request)
{
    std::lock_guard lock(m_mutex);
    // Once finish() has run, nothing is cancelled, whatever the flags.
    if (m_finished)
        return;
    if (request)
        m_requested = true;
    // The commit in flight is copied only while no cut has been recorded, so a second abort keeps
    // the first copy.
    if (abort) {
        m_aborted = true;
        // The commit's answer will never be read: whether it reached the server is unknown.
        if (m_commitInFlight && !m_commitCut.stored)
            m_commitCut = *m_commitInFlight;
    }
    // The whole loop runs under m_mutex, so forget() cannot remove an attachment while it is being
    // cancelled here.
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
// Shared by both constructors. It refuses a closed attachment or a cancelled call before anything
// reaches the server, then builds the parameter block from the tags in their order.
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

// Edit transactions use NOWAIT, so a row lock held by another transaction fails at once with a
// lock-conflict code (see isLockConflict) instead of blocking the call. Concurrency gives the
// transaction one snapshot for its whole life.
Transaction::Transaction(Attachment &att, TxAccess access)
    : m_att(att)
{
    m_tra = startTransaction(att, {isc_tpb_nowait,
                                   static_cast<unsigned char>(access == TxAccess::Write ? isc_tpb_write : isc_tpb_read),
                                   isc_tpb_concurrency});
}

// List transactions are read-only snapshots that wait on locks instead of failing.
Transaction::Transaction(Attachment &att, ListTag)
    : m_att(att)
{
    m_tra = startTransaction(att, {isc_tpb_wait, isc_tpb_read, isc_tpb_concurrency});
}

std::unique_ptr<Transaction> Transaction::forList(Attachment &att)
{
    return std::unique_ptr<Transaction>(new Transaction(att, ListTag{}));
}

// An object destroyed without commit() is rolled back, and errors from that rollback are dropped.
Transaction::~Transaction()
{
    try {
        rollback();
    } catch (...) {
    }
}

// m_tra is cleared only after the commit returns. A failed commit therefore leaves the transaction
// active, and the destructor rolls it back.
void Transaction::commit()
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

// Without a running call or without a check, this is a plain commit. Otherwise the check (the
// attachment's ID and the stored predicate) is offered to cancel() while the commit waits, so an
// abort in that window records what to verify later on another attachment.
void Transaction::commit(const std::function<bool(Transaction &)> &stored)
{
    CallCancel *c = CallCancel::current();
    if (!c || !stored) {
        commit();
        return;
    }
    const CommitCheck check{m_att.id(), stored};
    c->setCommitInFlight(&check);
    // Declared after check, so it is destroyed first: the pointer is cleared before check goes
    // away, on success and on throw alike.
    struct Clear {
        CallCancel *c;
        ~Clear() { c->setCommitInFlight(nullptr); }
    } clear{c};
    commit();
}

// Does nothing on an inactive transaction, so the destructor may call it after a commit.
void Transaction::rollback()
{
    if (!m_tra)
        return;
    if (CallCancel *c = CallCancel::current())
        c->noteUse(m_att);
    // Unlike commit, m_tra is cleared before the call. A failed rollback leaves the transaction
    // inactive, and the handler releases the handle the failed call still holds.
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

// ---------------------------------------------------------------------------------------------
// Statement

namespace {

// Describes one parameter in bind(), between the choice of its type and the filling of the
// message.
struct Slot {
    unsigned type = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned charset = 0;
    int subType = 0;
    bool null = false;
};

// Only these two statement kinds open a cursor; every other kind goes through execute().
bool isSelectType(unsigned t)
{
    return t == isc_info_sql_stmt_select || t == isc_info_sql_stmt_select_for_upd;
}

template <class T>
void put(std::vector<unsigned char> &buf, unsigned offset, T v)
{
    std::memcpy(buf.data() + offset, &v, sizeof v);
}

template <class T>
T get(const std::vector<unsigned char> &buf, unsigned offset)
{
    T v;
    std::memcpy(&v, buf.data() + offset, sizeof v);
    return v;
}

} // namespace

// Prepares under tra, so the statement is used with that transaction. Output metadata is read once
// here: the column list, its offsets and the output buffer stay fixed for the statement's life.
Statement::Statement(Transaction &tra, const QString &sql)
    : m_tra(tra)
{
    if (!tra.isActive())
        throw Error(QStringLiteral("Транзакция не активна"), {}, {});
    if (CallCancel *c = CallCancel::current()) {
        c->throwIfRequested();
        c->noteUse(tra.attachment());
    }
    // The SQL text is sent as Windows-1251 bytes, in dialect 3.
    const QByteArray text = encodeText(sql);
    guarded([&] {
        Status st;
        m_stmt = tra.attachment().raw()->prepare(&st, tra.raw(), text.size(), text.constData(), 3,
                                                 IStatement::PREPARE_PREFETCH_METADATA);
        m_type = m_stmt->getType(&st);
        IMessageMetadata *in = m_stmt->getInputMetadata(&st);
        m_paramCount = int(in->getCount(&st));
        in->release();
        m_outMeta = m_stmt->getOutputMetadata(&st);
        const unsigned n = m_outMeta->getCount(&st);
        m_columns.reserve(n);
        for (unsigned i = 0; i < n; ++i) {
            Column c;
            c.name = decodeMessage(m_outMeta->getAlias(&st, i));
            c.relation = decodeMessage(m_outMeta->getRelation(&st, i));
            // The lowest bit of a Firebird type marks a nullable column. It is cleared so the
            // switches compare against the plain type.
            c.type = m_outMeta->getType(&st, i) & ~1u;
            c.scale = m_outMeta->getScale(&st, i);
            c.length = m_outMeta->getLength(&st, i);
            c.subType = m_outMeta->getSubType(&st, i);
            m_columns.push_back(c);
            // m_layout runs index for index with m_columns and records where each value and its
            // null indicator lie in m_outBuf.
            m_layout.push_back(Layout{m_outMeta->getOffset(&st, i), m_outMeta->getNullOffset(&st, i)});
        }
        m_outBuf.assign(m_outMeta->getMessageLength(&st), 0);
    });
}

// The cursor is closed before the statement is freed, and the metadata objects are released last.
Statement::~Statement()
{
    try {
        closeCursor();
    } catch (...) {
    }
    if (m_stmt) {
        try {
            Status st;
            m_stmt->free(&st);
        } catch (const FbException &) {
            // If free fails, the handle is released so the client object is still freed.
            m_stmt->release();
        }
    }
    if (m_outMeta)
        m_outMeta->release();
    if (m_inMeta)
        m_inMeta->release();
}

int Statement::parameterCount() const { return m_paramCount; }
bool Statement::isSelect() const { return isSelectType(m_type); }

// Builds the input message anew on each call. Its layout follows the values' own types, not only
// the prepared statement's, so the metadata of the previous bind is released first.
void Statement::bind(const QVariantList &params)
{
    if (params.size() != m_paramCount)
        throw Error(QStringLiteral("Неверное число параметров запроса: %1 вместо %2").arg(params.size()).arg(m_paramCount),
                    {}, {});
    if (m_inMeta) {
        m_inMeta->release();
        m_inMeta = nullptr;
    }
    // Without parameters no input message is built, and execute() and open() pass a null buffer.
    if (m_paramCount == 0)
        return;

    guarded([&] {
        Status st;
        IMessageMetadata *described = m_stmt->getInputMetadata(&st);
        struct MetaGuard {
            IMessageMetadata *m;
            ~MetaGuard() { m->release(); }
        } dg{described};

        // texts and blobs live until the end of the lambda, because the second loop copies from
        // them into m_inBuf.
        std::vector<Slot> fields(params.size());
        std::vector<QByteArray> texts(params.size());
        std::vector<ISC_QUAD> blobs(params.size());
        for (int i = 0; i < params.size(); ++i) {
            const QVariant &v = params.at(i);
            Slot &s = fields[i];
            const unsigned descType = described->getType(&st, i) & ~1u;
            // A NULL takes the type the server described for the parameter, so only its null
            // indicator has to be set.
            if (v.isNull() || !v.isValid()) {
                s.type = descType;
                s.length = described->getLength(&st, i);
                s.scale = described->getScale(&st, i);
                s.charset = described->getCharSet(&st, i);
                s.subType = described->getSubType(&st, i);
                s.null = true;
                continue;
            }
            // The bound type comes from the QVariant, not from the described parameter. Every
            // integer kind, bool included, goes as a 64-bit integer, and every floating kind as a
            // double.
            switch (v.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Long:
            case QMetaType::Short:
                s.type = SQL_INT64;
                s.length = 8;
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                s.type = SQL_DOUBLE;
                s.length = 8;
                break;
            case QMetaType::QDate:
                s.type = SQL_TYPE_DATE;
                s.length = 4;
                break;
            case QMetaType::QTime:
                s.type = SQL_TYPE_TIME;
                s.length = 4;
                break;
            case QMetaType::QDateTime:
                s.type = SQL_TIMESTAMP;
                s.length = 8;
                break;
            default: {
                // A QByteArray is bound as its bytes. Any other value is taken as its toString()
                // text in Windows-1251.
                texts[i] = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : encodeText(v.toString());
                if (descType == SQL_BLOB) {
                    // Long texts into blob columns go through a blob of their own.
                    IBlob *blob = m_tra.attachment().raw()->createBlob(&st, m_tra.raw(), &blobs[i], 0, nullptr);
                    qsizetype pos = 0;
                    while (pos < texts[i].size()) {
                        const unsigned chunk = unsigned(std::min<qsizetype>(texts[i].size() - pos, 32000));
                        blob->putSegment(&st, chunk, texts[i].constData() + pos);
                        pos += chunk;
                    }
                    blob->close(&st);
                    s.type = SQL_BLOB;
                    s.length = sizeof(ISC_QUAD);
                    s.subType = described->getSubType(&st, i);
                    s.charset = described->getCharSet(&st, i);
                } else {
                    // The message keeps a 16-bit length: a longer text would wrap it and turn
                    // every later parameter into NULL. The server takes no more than this anyway.
                    if (texts[i].size() > MaxTextParamBytes)
                        throw Error(QStringLiteral("Текст длиной %1 байт не помещается в поле БД (не более %2 байт).")
                                        .arg(texts[i].size())
                                        .arg(MaxTextParamBytes),
                                    {}, {});
                    s.type = SQL_VARYING;
                    // An empty text still gets one byte of room, but its length field is 0, so no
                    // text bytes are sent.
                    s.length = unsigned(std::max<qsizetype>(texts[i].size(), 1));
                    s.charset = charsetWin1251;
                }
                break;
            }
            }
        }

        IMetadataBuilder *builder = master()->getMetadataBuilder(&st, unsigned(fields.size()));
        struct BuilderGuard {
            IMetadataBuilder *b;
            ~BuilderGuard() { b->release(); }
        } bg{builder};
        for (unsigned i = 0; i < fields.size(); ++i) {
            // Every field is declared nullable (type | 1) so that each has a null indicator for
            // the fill loop to set.
            builder->setType(&st, i, fields[i].type | 1u);
            builder->setLength(&st, i, fields[i].length);
            builder->setScale(&st, i, fields[i].scale);
            // The charset matters only for texts and blobs, the subtype only for blobs.
            if (fields[i].type == SQL_VARYING || fields[i].type == SQL_TEXT || fields[i].type == SQL_BLOB)
                builder->setCharSet(&st, i, fields[i].charset);
            if (fields[i].type == SQL_BLOB)
                builder->setSubType(&st, i, fields[i].subType);
        }
        m_inMeta = builder->getMetadata(&st);
        // The buffer starts zero-filled. Offsets come from the built metadata, which accounts for
        // alignment.
        m_inBuf.assign(m_inMeta->getMessageLength(&st), 0);

        for (unsigned i = 0; i < fields.size(); ++i) {
            const unsigned off = m_inMeta->getOffset(&st, i);
            const unsigned nullOff = m_inMeta->getNullOffset(&st, i);
            // -1 marks NULL and 0 a value; the value bytes of a NULL field stay zero.
            put<short>(m_inBuf, nullOff, fields[i].null ? short(-1) : short(0));
            if (fields[i].null)
                continue;
            const QVariant &v = params.at(int(i));
            switch (fields[i].type) {
            case SQL_INT64:
                // A bool is stored as 1 or 0 directly, not through toLongLong.
                put<ISC_INT64>(m_inBuf, off, v.typeId() == QMetaType::Bool ? (v.toBool() ? 1 : 0) : v.toLongLong());
                break;
            case SQL_DOUBLE:
                put<double>(m_inBuf, off, v.toDouble());
                break;
            case SQL_TYPE_DATE: {
                const QDate d = v.toDate();
                put<ISC_DATE>(m_inBuf, off, util()->encodeDate(d.year(), d.month(), d.day()));
                break;
            }
            case SQL_TYPE_TIME: {
                const QTime t = v.toTime();
                // The library counts time fractions in units of 100 microseconds, so milliseconds
                // are multiplied by 10: 250 ms becomes 2500.
                put<ISC_TIME>(m_inBuf, off, util()->encodeTime(t.hour(), t.minute(), t.second(), t.msec() * 10));
                break;
            }
            case SQL_TIMESTAMP: {
                const QDateTime dt = v.toDateTime();
                ISC_TIMESTAMP ts;
                ts.timestamp_date = util()->encodeDate(dt.date().year(), dt.date().month(), dt.date().day());
                ts.timestamp_time = util()->encodeTime(dt.time().hour(), dt.time().minute(), dt.time().second(),
                                                       dt.time().msec() * 10);
                put<ISC_TIMESTAMP>(m_inBuf, off, ts);
                break;
            }
            case SQL_BLOB:
                put<ISC_QUAD>(m_inBuf, off, blobs[i]);
                break;
            case SQL_VARYING: {
                const QByteArray &b = texts[i];
                // VARYING is a two-byte length followed by the bytes. The length fits because
                // longer texts were refused above.
                put<unsigned short>(m_inBuf, off, static_cast<unsigned short>(b.size()));
                std::memcpy(m_inBuf.data() + off + 2, b.constData(), size_t(b.size()));
                break;
            }
            default:
                break;
            }
        }
    });
}

// A SELECT is opened as a cursor and 0 is returned; its rows are then read with fetch().
qint64 Statement::execute(const QVariantList &params)
{
    if (isSelect()) {
        open(params);
        return 0;
    }
    bind(params);
    if (CallCancel *c = CallCancel::current())
        c->noteUse(m_tra.attachment());
    return guarded([&] {
        Status st;
        // A non-select with output columns, such as a procedure call or a RETURNING clause, gets
        // its single result row in m_outBuf, readable through value() right after.
        const bool returns = !m_columns.isEmpty();
        m_stmt->execute(&st, m_tra.raw(), m_inMeta, m_inBuf.empty() ? nullptr : m_inBuf.data(),
                        returns ? m_outMeta : nullptr, returns ? m_outBuf.data() : nullptr);
        m_hasRow = returns;
        // The number of rows the statement inserted, updated or deleted, as the server reports it.
        return qint64(m_stmt->getAffectedRecords(&st));
    });
}

// Any earlier cursor is closed first, so reopening with new parameters works. No row is current
// until fetch() returns true.
void Statement::open(const QVariantList &params)
{
    closeCursor();
    bind(params);
    if (CallCancel *c = CallCancel::current())
        c->noteUse(m_tra.attachment());
    guarded([&] {
        Status st;
        m_cursor = m_stmt->openCursor(&st, m_tra.raw(), m_inMeta, m_inBuf.empty() ? nullptr : m_inBuf.data(),
                                      m_outMeta, 0);
    });
    m_hasRow = false;
}

// Returns false on a statement without a cursor and when the rows are exhausted; the cursor stays
// open until closeCursor().
bool Statement::fetch()
{
    if (!m_cursor)
        return false;
    if (CallCancel *c = CallCancel::current())
        c->noteUse(m_tra.attachment());
    return guarded([&] {
        Status st;
        // Each fetch overwrites m_outBuf, so the previous row must be read (value(), row() or
        // packRow()) before the next fetch.
        m_hasRow = m_cursor->fetchNext(&st, m_outBuf.data()) == IStatus::RESULT_OK;
        return m_hasRow;
    });
}

// m_hasRow is cleared even when no cursor is open, so value() returns null after any close. A
// failed close is reported after the handle has been released.
void Statement::closeCursor()
{
    m_hasRow = false;
    if (!m_cursor)
        return;
    IResultSet *rs = m_cursor;
    m_cursor = nullptr;
    try {
        Status st;
        rs->close(&st);
    } catch (const FbException &e) {
        const Error err = toError(e.getStatus());
        rs->release();
        throw err;
    }
}

// Returns the first column whose alias matches ignoring case. It gives -1 when none matches, which
// value() turns into a null QVariant.
int Statement::columnIndex(const QString &name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Returns an invalid QVariant when no row is current or the index is out of range.
QVariant Statement::value(int column) const
{
    if (!m_hasRow || column < 0 || column >= m_columns.size())
        return {};
    return decode(column);
}

QVariant Statement::value(const QString &name) const
{
    return value(columnIndex(name));
}

QVariantList Statement::row() const
{
    QVariantList r;
    r.reserve(m_columns.size());
    for (int i = 0; i < m_columns.size(); ++i)
        r.push_back(value(i));
    return r;
}

// Runs the query to its end and keeps every row in memory.
QVector<QVariantList> Statement::fetchAll(const QVariantList &params)
{
    QVector<QVariantList> rows;
    open(params);
    while (fetch())
        rows.push_back(row());
    closeCursor();
    return rows;
}

// Returns the first column of the first row, or an invalid QVariant when the query returns no
// rows. Further rows are not read.
QVariant Statement::scalar(const QVariantList &params)
{
    open(params);
    QVariant v;
    if (fetch())
        v = value(0);
    closeCursor();
    return v;
}

namespace {

// Bytes a value of this type takes in a message; texts and blobs are handled apart.
unsigned nativeSize(unsigned type)
{
    // Types not listed (texts, blobs, anything unknown) give 0. packRow then writes no bytes for
    // an unknown type and unpackValue skips none, so the two stay in step.
    switch (type) {
    case SQL_SHORT:
        return 2;
    case SQL_LONG:
    case SQL_FLOAT:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
        return 4;
    case SQL_INT64:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
    case SQL_TIMESTAMP:
        return 8;
    case SQL_BOOLEAN:
        return 1;
    default:
        return 0;
    }
}

template <class T>
T at(const unsigned char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A value laid out as in a message; texts and blobs come as their bytes and length.
QVariant decodeValue(const Column &c, const unsigned char *p, unsigned textLength)
{
    // NUMERIC and DECIMAL values arrive as scaled integers. With scale -2, raw 12345 gives 12345 /
    // 10 / 10 = 123.45; a scale of 0 or above returns the integer unchanged.
    auto scaled = [&](ISC_INT64 raw) -> QVariant {
        if (c.scale >= 0)
            return QVariant(qint64(raw));
        double v = double(raw);
        for (int k = 0; k < -c.scale; ++k)
            v /= 10.0;
        return QVariant(v);
    };
    switch (c.type) {
    case SQL_TEXT:
    case SQL_VARYING:
        return fromWin1251(reinterpret_cast<const char *>(p), textLength);
    case SQL_BLOB:
        // Subtype 1 marks a text blob, which is decoded like a VARCHAR; other blobs come back as
        // raw bytes.
        if (c.subType == 1)
            return fromWin1251(reinterpret_cast<const char *>(p), textLength);
        return QByteArray(reinterpret_cast<const char *>(p), textLength);
    case SQL_SHORT:
        return scaled(at<ISC_SHORT>(p));
    case SQL_LONG:
        return scaled(at<ISC_LONG>(p));
    case SQL_INT64:
        return scaled(at<ISC_INT64>(p));
    case SQL_FLOAT:
        return QVariant(double(at<float>(p)));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return QVariant(at<double>(p));
    case SQL_BOOLEAN:
        return QVariant(at<FB_BOOLEAN>(p) != 0);
    case SQL_TYPE_DATE: {
        unsigned y, m, d;
        util()->decodeDate(at<ISC_DATE>(p), &y, &m, &d);
        return QDate(int(y), int(m), int(d));
    }
    case SQL_TYPE_TIME: {
        unsigned h, mi, s, f;
        util()->decodeTime(at<ISC_TIME>(p), &h, &mi, &s, &f);
        // Fractions come in units of 100 microseconds, so dividing by 10 gives milliseconds: 2500
        // becomes 250.
        return QTime(int(h), int(mi), int(s), int(f / 10));
    }
    case SQL_TIMESTAMP: {
        const ISC_TIMESTAMP ts = at<ISC_TIMESTAMP>(p);
        unsigned y, m, d, h, mi, s, f;
        util()->decodeDate(ts.timestamp_date, &y, &m, &d);
        util()->decodeTime(ts.timestamp_time, &h, &mi, &s, &f);
        return QDateTime(QDate(int(y), int(m), int(d)), QTime(int(h), int(mi), int(s), int(f / 10)));
    }
    default:
        return QVariant();
    }
}

} // namespace

// offset locates the column's blob ID in m_outBuf. The blob is read through the statement's
// transaction, so that transaction must still be active.
QByteArray Statement::readBlob(unsigned offset) const
{
    return guarded([&] {
        Status st;
        ISC_QUAD id = get<ISC_QUAD>(m_outBuf, offset);
        IBlob *blob = m_tra.attachment().raw()->openBlob(&st, m_tra.raw(), &id, 0, nullptr);
        QByteArray data;
        char chunk[16384];
        // getSegment also reports a partial segment when the chunk is full. Those bytes are
        // appended, and the loop goes on until the library reports no more data.
        for (;;) {
            unsigned got = 0;
            const int rc = blob->getSegment(&st, sizeof chunk, chunk, &got);
            if (rc == IStatus::RESULT_NO_DATA)
                break;
            data.append(chunk, got);
        }
        blob->close(&st);
        return data;
    });
}

QVariant Statement::decode(int column) const
{
    // Called for every value of every row: no library calls except for blobs.
    const Layout &lay = m_layout[column];
    // A nonzero null indicator means NULL, whatever the value bytes hold.
    if (get<short>(m_outBuf, lay.nullOffset) != 0)
        return QVariant();
    const Column &c = m_columns[column];
    const unsigned char *p = m_outBuf.data() + lay.offset;
    switch (c.type) {
    case SQL_TEXT:
        return decodeValue(c, p, c.length);
    case SQL_VARYING:
        // A VARYING value starts with its two-byte length, and the text follows it.
        return decodeValue(c, p + 2, at<unsigned short>(p));
    case SQL_BLOB: {
        // The blob is read from the server on every call, so repeated value() calls on the same
        // blob column repeat the round trip.
        const QByteArray data = readBlob(lay.offset);
        return decodeValue(c, reinterpret_cast<const unsigned char *>(data.constData()), unsigned(data.size()));
    }
    default:
        return decodeValue(c, p, 0);
    }
}

// Packed row: per column one byte (0 null, 1 value), then the value: texts and blobs as a
// 4-byte length and their bytes, everything else in its message form.
QByteArray Statement::packRow() const
{
    QByteArray out;
    // Without a current row the result is empty, and unpackValue reads an empty row as NULL for
    // every column.
    if (!m_hasRow)
        return out;
    out.reserve(64);
    for (int i = 0; i < m_columns.size(); ++i) {
        const Layout &lay = m_layout[i];
        if (get<short>(m_outBuf, lay.nullOffset) != 0) {
            out.append(char(0));
            continue;
        }
        out.append(char(1));
        const Column &c = m_columns[i];
        const char *p = reinterpret_cast<const char *>(m_outBuf.data() + lay.offset);
        // The length is written in host byte order, the same order unpackValue reads it in. On a
        // little-endian machine a VARCHAR 'ab' becomes 01, 02 00 00 00, 'a', 'b'.
        auto appendText = [&](const char *data, quint32 len) {
            out.append(reinterpret_cast<const char *>(&len), sizeof len);
            out.append(data, len);
        };
        switch (c.type) {
        case SQL_TEXT:
            appendText(p, c.length);
            break;
        case SQL_VARYING:
            appendText(p + 2, at<unsigned short>(reinterpret_cast<const unsigned char *>(p)));
            break;
        case SQL_BLOB: {
            const QByteArray data = readBlob(lay.offset);
            appendText(data.constData(), quint32(data.size()));
            break;
        }
        default:
            // Numbers, dates and timestamps are copied in message form, nativeSize bytes each; an
            // INTEGER takes 1 + 4 bytes of the packed row.
            out.append(p, nativeSize(c.type));
            break;
        }
    }
    return out;
}

// columns must be the column list of the statement that packed the row. The row is walked from its
// start, skipping earlier columns by their lengths.
QVariant Statement::unpackValue(const QVector<Column> &columns, const QByteArray &packed, int column)
{
    const auto *p = reinterpret_cast<const unsigned char *>(packed.constData());
    const auto *end = p + packed.size();
    // Stops when the packed bytes run out, so a short or empty row gives NULL for the remaining
    // columns.
    for (int i = 0; i < columns.size() && p < end; ++i) {
        const Column &c = columns[i];
        const bool present = *p++ != 0;
        const bool isText = c.type == SQL_TEXT || c.type == SQL_VARYING || c.type == SQL_BLOB;
        quint32 len = 0;
        // SQL_TEXT columns were packed with their declared length as the count, so they come back
        // with their trailing padding.
        if (present && isText) {
            len = at<quint32>(p);
            p += sizeof len;
        }
        if (i == column)
            return present ? decodeValue(c, p, len) : QVariant();
        if (present)
            p += isText ? len : nativeSize(c.type);
    }
    return QVariant();
}

// ---------------------------------------------------------------------------------------------
// Services manager

ServiceManager::ServiceManager() = default;

ServiceManager::~ServiceManager()
{
    try {
        detach();
    } catch (...) {
    }
}

// Fails when already attached. An empty server name attaches to the local services manager; any
// other name attaches to "server:service_mgr".
void ServiceManager::attach(const QString &server, const QString &user, const QString &password, const QString &role)
{
    if (m_svc)
        throw Error(QStringLiteral("Служба безопасности уже подключена"), {}, {});
    guarded([&] {
        Status st;
        IXpbBuilder *spb = util()->getXpbBuilder(&st, IXpbBuilder::SPB_ATTACH, nullptr, 0);
        struct BuilderGuard {
            IXpbBuilder *b;
            ~BuilderGuard() { b->dispose(); }
        } guard{spb};
        // The services manager speaks UTF-8, whatever charset the database uses.
        spb->insertTag(&st, isc_spb_utf8_filename);
        spb->insertString(&st, isc_spb_user_name, user.toUtf8().constData());
        spb->insertString(&st, isc_spb_password, password.toUtf8().constData());
        // The role is sent only when it holds more than whitespace, and it is sent trimmed.
        if (!role.trimmed().isEmpty())
            spb->insertString(&st, isc_spb_sql_role_name, role.trimmed().toUtf8().constData());
        IProvider *prov = master()->getDispatcher();
        struct ProvGuard {
            IProvider *p;
            ~ProvGuard() { p->release(); }
        } pg{prov};
        // The service name goes in the local 8-bit encoding, while the login strings above go in
        // UTF-8.
        const QByteArray name = (server.trimmed().isEmpty() ? QStringLiteral("service_mgr")
                                                            : server.trimmed() + QStringLiteral(":service_mgr"))
                                    .toLocal8Bit();
        m_svc = prov->attachServiceManager(&st, name.constData(), spb->getBufferLength(&st), spb->getBuffer(&st));
    });
}

void ServiceManager::detach()
{
    if (!m_svc)
        return;
    IService *svc = m_svc;
    m_svc = nullptr;
    try {
        Status st;
        svc->detach(&st);
    } catch (const FbException &e) {
        const Error err = toError(e.getStatus());
        svc->release();
        throw err;
    }
}

// Asks for the server version and ignores the answer; only a thrown error matters, as a sign that
// the connection is gone.
void ServiceManager::ping()
{
    if (!m_svc)
        throw Error(QStringLiteral("Служба безопасности не подключена"), {}, {});
    guarded([&] {
        Status st;
        const unsigned char item = isc_info_svc_server_version;
        unsigned char buf[256] = {0};
        m_svc->query(&st, 0, nullptr, 1, &item, sizeof buf, buf);
    });
}

namespace {

// Builds the start block for one action: the action tag, then each tag with its UTF-8 string in
// the given order. The bytes are copied out before the builder is disposed.
std::vector<unsigned char> buildStart(unsigned char action, const std::vector<std::pair<unsigned char, QString>> &strings)
{
    return guarded([&] {
        Status st;
        IXpbBuilder *spb = util()->getXpbBuilder(&st, IXpbBuilder::SPB_START, nullptr, 0);
        struct BuilderGuard {
            IXpbBuilder *b;
            ~BuilderGuard() { b->dispose(); }
        } guard{spb};
        spb->insertTag(&st, action);
        for (const auto &[tag, value] : strings)
            spb->insertString(&st, tag, value.toUtf8().constData());
        const unsigned char *b = spb->getBuffer(&st);
        return std::vector<unsigned char>(b, b + spb->getBufferLength(&st));
    });
}

} // namespace

// Starts the action, reads its output to the end and waits until the server no longer reports it
// running, so that the next action does not find the service busy.
void ServiceManager::runAction(const std::vector<unsigned char> &spb)
{
    if (!m_svc)
        throw Error(QStringLiteral("Служба безопасности не подключена"), {}, {});
    constexpr long serviceBusy = 335544716; // isc_svc_in_use: the previous action is still ending
    // Retries only while the server reports the previous action still ending: 21 attempts 50 ms
    // apart, about one second, after which that error is thrown. Any other error is thrown at
    // once.
    for (int attempt = 0;; ++attempt) {
        try {
            guarded([&] {
                Status st;
                m_svc->start(&st, unsigned(spb.size()), spb.data());
            });
            break;
        } catch (const Error &e) {
            if (!e.hasCode(serviceBusy) || attempt == 20)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // An error while reading the output is rethrown only after the wait for the action's end.
    try {
        drainOutput(false);
    } catch (...) {
        // A refused action still ends on the server; the next one must not find it running.
        try {
            waitIdle();
        } catch (...) {
        }
        throw;
    }
    waitIdle();
}

void ServiceManager::waitIdle()
{
    // The output ends a moment before the action does; an action started meanwhile is refused
    // with "service is currently busy".
    guarded([&] {
        Status st;
        const unsigned char item = isc_info_svc_running;
        // Polls at most 500 times, 10 ms apart, about five seconds. If the action still runs after
        // that, it returns without an error.
        for (int i = 0; i < 500; ++i) {
            unsigned char buf[16] = {0};
            m_svc->query(&st, 0, nullptr, 1, &item, sizeof buf, buf);
            // The reply is the item tag and a four-byte little-endian flag. A missing tag and a
            // zero flag both end the wait.
            if (buf[0] != item || isc_vax_integer(reinterpret_cast<const ISC_SCHAR *>(buf + 1), 4) == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
}

QByteArray ServiceManager::drainOutput(bool users)
{
    // Reads the action's output to its end; for a user listing, the raw user records.
    QByteArray collected;
    guarded([&] {
        Status st;
        // users selects the user-record item instead of text lines; each query returns the next
        // piece of output.
        const unsigned char item = users ? isc_info_svc_get_users : isc_info_svc_line;
        std::vector<unsigned char> buf(serviceBufferSize);
        for (;;) {
            m_svc->query(&st, 0, nullptr, 1, &item, unsigned(buf.size()), buf.data());
            const unsigned char *p = buf.data();
            if (*p != item)
                break;
            ++p;
            // Each reply is the item tag, a two-byte little-endian length and that many bytes. A
            // reply without the tag, or with length 0, ends the output.
            const unsigned len = unsigned(p[0]) | (unsigned(p[1]) << 8);
            p += 2;
            if (len == 0)
                break;
            collected.append(reinterpret_cast<const char *>(p), len);
        }
    });
    return collected;
}

// Unlike runAction, this starts the listing only once: it does not retry on a busy service and
// does not wait for the action's end afterwards.
QVector<SecurityUser> ServiceManager::listUsers()
{
    if (!m_svc)
        throw Error(QStringLiteral("Служба безопасности не подключена"), {}, {});
    const std::vector<unsigned char> spb = buildStart(isc_action_svc_display_user, {});
    guarded([&] {
        Status st;
        m_svc->start(&st, unsigned(spb.size()), spb.data());
    });
    const QByteArray raw = drainOutput(true);
    QVector<SecurityUser> users;
    const auto *p = reinterpret_cast<const unsigned char *>(raw.constData());
    const auto *end = p + raw.size();
    // The records in the output are flat. A string item is a tag, a two-byte little-endian length
    // and UTF-8 bytes; a number item is a tag and four little-endian bytes.
    auto readLen = [](const unsigned char *q) { return unsigned(q[0]) | (unsigned(q[1]) << 8); };
    while (p < end) {
        const unsigned char tag = *p++;
        switch (tag) {
        case isc_spb_sec_username:
        case isc_spb_sec_firstname:
        case isc_spb_sec_middlename:
        case isc_spb_sec_lastname:
        case isc_spb_sec_groupname: {
            if (end - p < 2)
                return users;
            const unsigned len = readLen(p);
            p += 2;
            if (unsigned(end - p) < len)
                return users;
            const QString text = QString::fromUtf8(reinterpret_cast<const char *>(p), len);
            p += len;
            // A user name starts a new user, and the name parts after it belong to that user. Name
            // parts that come before any user name, and group names, are read and dropped.
            if (tag == isc_spb_sec_username) {
                users.push_back(SecurityUser{});
                users.back().userName = text;
            } else if (!users.isEmpty()) {
                if (tag == isc_spb_sec_firstname)
                    users.back().firstName = text;
                else if (tag == isc_spb_sec_middlename)
                    users.back().middleName = text;
                else if (tag == isc_spb_sec_lastname)
                    users.back().lastName = text;
            }
            break;
        }
        case isc_spb_sec_userid:
        case isc_spb_sec_groupid:
        case isc_spb_sec_admin: {
            if (end - p < 4)
                return users;
            // User and group IDs are read only to move past them; the admin flag is kept for the
            // current user.
            const unsigned v = unsigned(p[0]) | (unsigned(p[1]) << 8) | (unsigned(p[2]) << 16) | (unsigned(p[3]) << 24);
            p += 4;
            if (tag == isc_spb_sec_admin && !users.isEmpty())
                users.back().admin = v != 0;
            break;
        }
        default:
            // isc_info_end or an item this client does not read: the rest cannot be parsed safely.
            return users;
        }
    }
    return users;
}

// The password is sent every time; empty name parts are left out of the request.
void ServiceManager::addUser(const QString &userName, const QString &password, const QString &firstName,
                             const QString &middleName, const QString &lastName)
{
    std::vector<std::pair<unsigned char, QString>> items{{isc_spb_sec_username, userName},
                                                         {isc_spb_sec_password, password}};
    if (!firstName.isEmpty())
        items.push_back({isc_spb_sec_firstname, firstName});
    if (!middleName.isEmpty())
        items.push_back({isc_spb_sec_middlename, middleName});
    if (!lastName.isEmpty())
        items.push_back({isc_spb_sec_lastname, lastName});
    runAction(buildStart(isc_action_svc_add_user, items));
}

void ServiceManager::modifyUser(const QString &userName, const QString &password, const QString &firstName,
                                const QString &middleName, const QString &lastName)
{
    std::vector<std::pair<unsigned char, QString>> items{{isc_spb_sec_username, userName}};
    // An empty password or name part is left out of the request.
    if (!password.isEmpty())
        items.push_back({isc_spb_sec_password, password});
    if (!firstName.isEmpty())
        items.push_back({isc_spb_sec_firstname, firstName});
    if (!middleName.isEmpty())
        items.push_back({isc_spb_sec_middlename, middleName});
    if (!lastName.isEmpty())
        items.push_back({isc_spb_sec_lastname, lastName});
    runAction(buildStart(isc_action_svc_modify_user, items));
}

// Only the user name goes into the request.
void ServiceManager::deleteUser(const QString &userName)
{
    runAction(buildStart(isc_action_svc_delete_user, {{isc_spb_sec_username, userName}}));
}

} // namespace tlvx::fb
