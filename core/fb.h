#pragma once
// A thin RAII layer over libfbclient's object interface. Values always travel as bound parameters;
// texts cross the boundary as Windows-1251.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <QVector>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
class IService;
} // namespace Firebird

namespace tlvx::fb {

class Attachment;
class Transaction;

// A commit whose answer may be lost: the attachment it runs on (its server-side ID) and how
// another attachment tells whether its work is stored.
struct CommitCheck {
    qint64 attachmentId = 0;
    std::function<bool(Transaction &)> stored;
    // A write committed without a way to look its work up: when cut, its outcome is unknown.
    bool verifiable = true;
};

// Firebird status codes the client looks at.
namespace code {
constexpr long deadlock = 335544336;           // isc_deadlock: a "nowait" write met a lock
constexpr long lockConflict = 335544345;       // isc_lock_conflict
constexpr long updateConflict = 335544451;     // isc_update_conflict
constexpr long concurrentTransaction = 335544878;
constexpr long loginFailed = 335544472;        // isc_login
constexpr long unavailable = 335544375;        // isc_unavailable
constexpr long noPermission = 335544352;       // isc_no_priv
constexpr long cancelled = 335544794;          // isc_cancelled
} // namespace code

// The longest text one VARCHAR parameter can carry, in bytes.
inline constexpr int MaxTextParamBytes = 32765;
// How long an attachment waits for the server to answer the connect, in seconds.
inline constexpr int DefaultConnectTimeoutSec = 10;

// An error reported by the server or the client library, with every code of the status vector.
class Error : public std::runtime_error {
public:
    Error(const QString &text, std::vector<long> codes, const QString &sqlState);
    QString text() const { return m_text; }
    long code() const { return m_codes.empty() ? 0 : m_codes.front(); }
    const std::vector<long> &codes() const { return m_codes; }
    bool hasCode(long c) const;
    QString sqlState() const { return m_sqlState; }
    // The row was locked by another transaction and "nowait" refused to wait.
    bool isLockConflict() const;
    // The connection to the server is gone (network, server down, attachment closed).
    bool isConnectionLost() const;
    // The statement or attachment is refused for want of a grant (e.g. no role).
    bool isNoPermission() const { return hasCode(code::noPermission); }

private:
    QString m_text;
    std::vector<long> m_codes;
    QString m_sqlState;
};

// Cancellation of the calls one worker thread makes. While a CallCancel is the thread's current
// one (CallCancel::Scope), every attachment the thread opens or starts a transaction on is noted,
// so another thread can interrupt what runs on it.
class CallCancel {
public:
    CallCancel() = default;
    CallCancel(const CallCancel &) = delete;
    CallCancel &operator=(const CallCancel &) = delete;

    // The running statements fail with "cancelled" (fb_cancel_raise). abort: the client side of
    // every noted attachment is closed at once (fb_cancel_abort), for a server that no longer
    // answers; those attachments are dead afterwards.
    // Once the call has finished (finish()), cancel does nothing: the job's outcome is its own.
    // request false: the attachments are closed without the job being asked to stop (it then
    // fails as on a lost connection, with its own failure).
    void cancel(bool abort, bool request = true);
    void finish();
    bool requested() const { return m_requested.load(); }
    bool aborted() const { return m_aborted.load(); }
    // Throws fb::Error (code::cancelled) once the call was cancelled.
    void throwIfRequested() const;

    void note(Firebird::IAttachment *att, qint64 id = 0);
    void forget(Firebird::IAttachment *att);
    // Server-side IDs of the attachments the call uses now, those of the target's login.
    std::vector<qint64> attachmentIds() const;

    // A commit on its way (Transaction::commit with a check): an abort meanwhile leaves the
    // outcome unknown, and the check is kept for whoever must find it out.
    void setCommitInFlight(const CommitCheck *check);
    // The check of a commit that was on its way when the call was aborted; empty otherwise.
    CommitCheck commitCut() const;
    // Notes an attachment a call is about to use, and where it goes (cheap when noted before).
    void noteUse(const Attachment &att);

    // Where the call's attachments go, so a watchdog can ask the server whether it still answers
    // (the first one noted). Empty database: nothing noted yet.
    struct Target {
        QString database;
        QStringList parameterLines;
    };
    void noteTarget(const QString &database, const QStringList &parameterLines);
    Target target() const;

    static CallCancel *current();
    class Scope {
    public:
        explicit Scope(CallCancel *c);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        CallCancel *m_prev;
    };

private:
    mutable std::mutex m_mutex;
    std::vector<Firebird::IAttachment *> m_atts;
    std::vector<qint64> m_attIds; // beside m_atts
    std::atomic<Firebird::IAttachment *> m_lastUsed{nullptr};
    const CommitCheck *m_commitInFlight = nullptr;
    CommitCheck m_commitCut;
    bool m_finished = false;
    Target m_target;
    std::atomic<bool> m_requested{false};
    std::atomic<bool> m_aborted{false};
};

// One database attachment. The parameter lines are the ones a Firebird attachment takes
// ("lc_ctype=WIN1251", "user_name=...", "password=...", "sql_role_name=..."); dialect 3 always.
class Attachment {
public:
    Attachment();
    ~Attachment();
    Attachment(const Attachment &) = delete;
    Attachment &operator=(const Attachment &) = delete;

    // A server that does not answer the connect within connectTimeoutSec fails it.
    void open(const QString &database, const QStringList &parameterLines,
              int connectTimeoutSec = DefaultConnectTimeoutSec);
    // A cheap information request answered by the server; throws when the attachment is dead.
    void ping();
    void close();
    bool isOpen() const { return m_att != nullptr; }
    // True when the attachment is open and the server still answers.
    bool isAlive();
    const QString &database() const { return m_database; }
    const QStringList &parameterLines() const { return m_params; }
    Firebird::IAttachment *raw() const { return m_att; }
    // Gives a dead attachment up without asking the server anything.
    void abandon();
    // The attachment's ID on the server (MON$ATTACHMENT_ID), read when it was opened.
    qint64 id() const { return m_id; }

private:
    Firebird::IAttachment *m_att = nullptr;
    qint64 m_id = 0;
    QString m_database;
    QStringList m_params;
};

// True when the database name reaches a server ("host:path", "host/port:path"), false for a
// local file the embedded engine opens.
bool IsRemoteDatabase(const QString &database);

enum class TxAccess { Read, Write };

// A transaction; rolled back on destruction unless committed.
class Transaction {
public:
    // The short transaction of every database job: "nowait", "write" or "read", "concurrency".
    Transaction(Attachment &att, TxAccess access);
    // A long read transaction for a list on screen: "wait", "read", "concurrency".
    static std::unique_ptr<Transaction> forList(Attachment &att);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();
    // A commit whose work stored() can find afterwards on another attachment: should the call be
    // given up while the commit is on its way, its outcome is found out instead of guessed.
    void commit(const std::function<bool(Transaction &)> &stored);
    void rollback();
    bool isActive() const { return m_tra != nullptr; }
    Firebird::ITransaction *raw() const { return m_tra; }
    Attachment &attachment() const { return m_att; }

private:
    struct ListTag {};
    Transaction(Attachment &att, ListTag);
    void commitMarked(const CommitCheck &check);
    void commitUnmarked();
    Attachment &m_att;
    Firebird::ITransaction *m_tra = nullptr;
    bool m_write = false;
};

struct Column {
    QString name;       // alias as the statement gives it, in capitals for unquoted names
    QString relation;   // table or view, empty for expressions
    unsigned type = 0;  // SQL_* without the null bit
    int scale = 0;
    unsigned length = 0;
    int subType = 0;    // for blobs: 1 is text
};

// A prepared statement; prepare once, execute or open many times with new parameter values.
// Parameter values: null QVariant (SQL NULL), QString, integers, bool, double, QDate, QTime,
// QDateTime. A decimal that must stay exact can be passed as text ("12.50").
class Statement {
public:
    Statement(Transaction &tra, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    int parameterCount() const;
    bool isSelect() const;

    // Runs a statement that returns no cursor; the row of RETURNING is read by value() afterwards.
    // Returns the number of rows changed.
    qint64 execute(const QVariantList &params = {});
    // The same without asking how many rows changed: over a network that question is a turn of
    // its own (an EXECUTE BLOCK's count means nothing anyway).
    void run(const QVariantList &params = {});
    // Opens the cursor of a SELECT; then fetch() row by row.
    void open(const QVariantList &params = {});
    bool fetch();
    void closeCursor();

    int columnCount() const { return int(m_columns.size()); }
    const QVector<Column> &columns() const { return m_columns; }
    int columnIndex(const QString &name) const; // -1 when absent; case-insensitive
    QVariant value(int column) const;
    QVariant value(const QString &name) const;
    QVariantList row() const;

    // The current row in a compact form for lists that keep many rows: texts stay Windows-1251
    // bytes until shown. unpackValue() reads one column of it back.
    QByteArray packRow() const;
    static QVariant unpackValue(const QVector<Column> &columns, const QByteArray &packed, int column);

    // A statement that gives exactly one row (a select of one row, an EXECUTE BLOCK with one
    // SUSPEND): executed and its row read in one turn, without a cursor. More rows fail.
    QVariantList singleRow(const QVariantList &params = {});
    // Opens, reads every row, closes: for small lookups.
    QVector<QVariantList> fetchAll(const QVariantList &params = {});
    // First column of the first row, or a null QVariant when there is no row.
    QVariant scalar(const QVariantList &params = {});

private:
    void bind(const QVariantList &params);
    QVariant decode(int column) const;

    Transaction &m_tra;
    Firebird::IStatement *m_stmt = nullptr;
    Firebird::IResultSet *m_cursor = nullptr;
    Firebird::IMessageMetadata *m_outMeta = nullptr;
    Firebird::IMessageMetadata *m_inMeta = nullptr; // built from the values, kept while their shape stays
    Firebird::IMessageMetadata *m_described = nullptr; // the parameters as the server describes them
    std::vector<qint64> m_inShape;                       // type, length, scale, charset, subtype of each
    std::vector<unsigned char> m_inBuf;
    std::vector<unsigned char> m_outBuf;
    QVector<Column> m_columns;
    struct Layout {
        unsigned offset = 0;
        unsigned nullOffset = 0;
    };
    QByteArray readBlob(unsigned offset) const;
    QVector<Layout> m_layout; // where each column sits in the output buffer
    std::vector<Layout> m_inOffsets; // where each parameter sits in the input buffer
    int m_paramCount = 0;
    unsigned m_type = 0;
    bool m_hasRow = false;
};

// Users of the security database, reached through the services manager.
struct SecurityUser {
    QString userName;
    QString firstName;
    QString middleName;
    QString lastName;
    bool admin = false;
};

class ServiceManager {
public:
    ServiceManager();
    ~ServiceManager();
    ServiceManager(const ServiceManager &) = delete;
    ServiceManager &operator=(const ServiceManager &) = delete;

    // server: "host" or "host/port"; empty for the local engine.
    void attach(const QString &server, const QString &user, const QString &password, const QString &role = {});
    void detach();
    bool isAttached() const { return m_svc != nullptr; }
    // A cheap question the services manager answers; throws fb::Error when the attachment is
    // gone (a restarted server, a dropped network).
    void ping();

    QVector<SecurityUser> listUsers();
    void addUser(const QString &userName, const QString &password, const QString &firstName = {},
                 const QString &middleName = {}, const QString &lastName = {});
    // An empty password keeps the old one.
    void modifyUser(const QString &userName, const QString &password, const QString &firstName = {},
                    const QString &middleName = {}, const QString &lastName = {});
    void deleteUser(const QString &userName);

private:
    void runAction(const std::vector<unsigned char> &spb);
    void waitIdle();
    QByteArray drainOutput(bool collectText);
    Firebird::IService *m_svc = nullptr;
};

} // namespace tlvx::fb
