#pragma once
// Opening connections from the settings, and the short transaction every database job runs in.
#include "core/fb.h"
#include "core/settings.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

namespace tlvx {

// A connection object: its parameters are set by ConnectDatabase, then it is opened.
class DbConnection {
public:
    DbConnection() = default;
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;
    bool isOpen() const { return m_att->isOpen(); }
    void open();
    // A shared attachment (SharedOwnConnection) is only let go; it stays open for the next job.
    void close();
    fb::Attachment &attachment() { return *m_att; }

    QString databaseName;
    QStringList params;

private:
    friend bool ConnectDatabase(DbConnection &, const main_settings_rec_type &, QString &, bool &, QString *);
    std::shared_ptr<fb::Attachment> m_att = std::make_shared<fb::Attachment>();
    bool m_shared = false;
};

// While one lives, every own connection opened from the same settings (database, login, role)
// is the one attachment it keeps open: a command of several jobs pays for one attachment, about
// ten turns to the server, instead of one per job. One at a time per process; the window makes
// none (its jobs run one at a time each on an attachment of its own).
class SharedOwnConnection {
public:
    SharedOwnConnection();
    ~SharedOwnConnection(); // closes the attachment (waits for the server: close() it under a call)
    SharedOwnConnection(const SharedOwnConnection &) = delete;
    SharedOwnConnection &operator=(const SharedOwnConnection &) = delete;
    // Detaches now.
    void close();
    bool holdsAttachment() const;
    // Forgets the attachment without a word to the server (after a failure that may have left it
    // dead): the next job opens a fresh one.
    void drop();
    static SharedOwnConnection *current();

private:
    friend bool ConnectDatabase(DbConnection &, const main_settings_rec_type &, QString &, bool &, QString *);
    std::shared_ptr<fb::Attachment> m_att;
    QString m_database;
    QStringList m_params;
};

// Texts ConnectDatabase reports.
namespace connect_text {
inline const QString alreadyOpen = QStringLiteral("БД уже открыта - закройте соединения БД!");
inline const QString noFile = QStringLiteral("Не указан файл БД!");
inline const QString noUser = QStringLiteral("Не указано имя пользователя БД!");
inline const QString noPassword = QStringLiteral("Не указан пароль пользователя БД!");
inline const QString noServer = QStringLiteral("Не указан адрес сервера БД!");
inline const QString notEstablished = QStringLiteral("Соединение с БД не было установлено!");
} // namespace connect_text

// The first value the settings lack for a connection (file, user, password, the server of a
// network database), as ConnectDatabase says it, written to the log; empty when nothing is
// missing. The server is not asked.
QString ConnectSettingsRefusal(const main_settings_rec_type &settings);

// Checks the settings, sets the connection's parameters and opens it. errorText is cleared first.
// flgOpened in: true makes an already open connection an error; out: true when this call set
// the parameters (also when the attempt that followed failed).
bool ConnectDatabase(DbConnection &conn, const main_settings_rec_type &settings, QString &errorText, bool &flgOpened);

// ConnectDatabase refused; the text is the one it gave.
class ConnectFailed : public std::runtime_error {
public:
    explicit ConnectFailed(const QString &text)
        : std::runtime_error(text.toStdString()), m_text(text)
    {
    }
    QString text() const { return m_text; }

private:
    QString m_text;
};

// The short transaction: "nowait", "write" or "read", "concurrency"; the job runs, then commit.
// Any exception rolls everything back (the transaction and statements die with the scope) and
// travels on to the caller, which reports it as its screen says.
template <class Job>
auto RunShortTransaction(fb::Attachment &att, fb::TxAccess access, Job &&job)
{
    fb::Transaction tr(att, access);
    if constexpr (std::is_void_v<decltype(job(tr))>) {
        job(tr);
        tr.commit();
    } else {
        auto result = job(tr);
        tr.commit();
        return result;
    }
}

// Same on an own connection opened from the settings and closed afterwards.
// Throws ConnectFailed when the connection cannot be opened; the job is then not attempted.
template <class Job>
auto RunOwnTransaction(const main_settings_rec_type &settings, fb::TxAccess access, Job &&job)
{
    DbConnection conn;
    QString error;
    bool opened = false;
    if (!ConnectDatabase(conn, settings, error, opened))
        throw ConnectFailed(error);
    return RunShortTransaction(conn.attachment(), access, std::forward<Job>(job));
}

// Runs a statement once for every ID, all in the caller's transaction, so a selection of any size
// is changed completely or not at all. The statement names the ID as ":id" and may take leading
// parameters as "?", given in leadingParams:
//     ExecuteForIds(tr, "UPDATE SMSOUTUSER SET STATUS = ? WHERE ID = :id", ids, {1});
// Each row is reached by its own "= :id" inside one prepared EXECUTE BLOCK per batch of IDs,
// so the plan never depends on the server's index statistics as a long IN list does.
// Returns the rows changed. batchSize (IDs per block; 0: the measured default) is for
// measuring; the block shrinks by itself when the server finds it too large.
qint64 ExecuteForIds(fb::Transaction &tr, const QString &statement, const QList<qint64> &ids,
                     const QVariantList &leadingParams = {}, int batchSize = 0);

// "?,?,?" for n parameters (an IN list).
QString ParameterMarks(qsizetype n);

// Declared type of an EXECUTE BLOCK parameter or output that carries a text column: the
// column's own size as the server describes it (a text blob stays a text blob).
QString BlockTextType(const fb::Column &column);

// Rows that go in several per execute: one prepared EXECUTE BLOCK of full size reused for every
// full batch, a second one kept for the rest. make(rows) gives the block's text for that many rows.
class BlockStatements {
public:
    using Make = std::function<QString(int rows)>;
    BlockStatements(fb::Transaction &tr, int rows, Make make)
        : m_tr(tr), m_rows(rows), m_make(std::move(make))
    {
    }
    int rows() const { return m_rows; }
    fb::Statement &forRows(int rows);

private:
    fb::Transaction &m_tr;
    int m_rows;
    Make m_make;
    std::unique_ptr<fb::Statement> m_full;
    std::unique_ptr<fb::Statement> m_rest;
    int m_restRows = 0;
};

// For operations that turn failures into their own text: inside a catch block, lets the
// failure through when the running call was cancelled or given up (the call then reports it).
inline void RethrowIfCallGivenUp()
{
    if (fb::CallCancel *c = fb::CallCancel::current(); c && c->requested())
        throw;
}

// Text of any failure of a job for a message box: the connect routine's text, the database's
// own error or the encoding complaint.
QString FailureText(const std::exception &e);

namespace failure_text {
inline const QString noPermission =
    QStringLiteral("Нет прав на это действие в БД: проверьте роль пользователя в настройках соединения.");
inline const QString connectionLost = QStringLiteral("Соединение с сервером БД потеряно.");
inline const QString lockConflict =
    QStringLiteral("Запись занята другим пользователем или операцией, повторите действие позже.");
inline const QString cancelled = QStringLiteral("Запрос к БД прерван.");
} // namespace failure_text

// A Russian line saying why a job failed, for the user: the common server codes (no permission,
// connection lost, lock conflict) in words, our own texts as they are; empty for any other
// server error (its text is then only a detail).
QString FailureCause(const std::exception &e);
// The server's own text of a failure (empty when the failure is not the server's).
QString FailureDetail(const std::exception &e);

} // namespace tlvx
