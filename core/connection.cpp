/*
 * Opens connections from the settings, lets the one current SharedOwnConnection lend its open
 * attachment to later connections with the same database and parameters, and turns failures into
 * user texts. sharedMutex guards the current instance and its attachment: ConnectDatabase reads it
 * before opening and fills it after a successful open. lastConnectMutex guards the latest
 * attempt's cause for LastConnectFailure. ExecuteForIds rewrites the statement's marks, prepares
 * one EXECUTE BLOCK and executes it once per batch of IDs.
 */
#include "core/connection.h"

#include "core/applog.h"
#include "core/connectdetail.h"
#include "core/win1251.h"

#include <ibase.h>

#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace tlvx {

namespace {
std::mutex lastConnectMutex;
// This holds the cause of the latest attempt from any thread: it is set on failure and cleared on
// success.
QString lastConnectCause;

void noteConnectFailure(const QString &cause)
{
    const std::lock_guard lock(lastConnectMutex);
    lastConnectCause = cause;
}
} // namespace

void DbConnection::open() { m_att->open(databaseName, params); }

void DbConnection::close()
{
    if (m_shared) {
        // A shared attachment is not closed: the connection takes a fresh, unopened attachment, so
        // isOpen turns false while the SharedOwnConnection still holds the open one.
        m_att = std::make_shared<fb::Attachment>();
        m_shared = false;
        return;
    }
    m_att->close();
}

namespace {
std::mutex sharedMutex;
SharedOwnConnection *sharedNow = nullptr;
} // namespace

SharedOwnConnection::SharedOwnConnection()
{
    std::lock_guard lock(sharedMutex);
    // A second live instance throws before it registers, so the first one stays current.
    if (sharedNow)
        throw std::logic_error("SharedOwnConnection: one at a time");
    sharedNow = this;
}

SharedOwnConnection::~SharedOwnConnection()
{
    {
        std::lock_guard lock(sharedMutex);
        // It is unregistered first, so ConnectDatabase calls from then on find no shared
        // connection and open their own.
        sharedNow = nullptr;
    }
    try {
        // A destructor must not throw, so any failure to detach is dropped.
        close();
    } catch (...) {
    }
}

SharedOwnConnection *SharedOwnConnection::current()
{
    std::lock_guard lock(sharedMutex);
    return sharedNow;
}

bool SharedOwnConnection::holdsAttachment() const
{
    std::lock_guard lock(sharedMutex);
    return m_att != nullptr;
}

void SharedOwnConnection::close()
{
    std::shared_ptr<fb::Attachment> att;
    {
        std::lock_guard lock(sharedMutex);
        // The attachment is taken out under the lock and closed outside it, so the wait for the
        // server does not hold sharedMutex. A second close finds nothing and does nothing.
        att.swap(m_att);
    }
    if (att)
        att->close();
}

void SharedOwnConnection::drop()
{
    std::shared_ptr<fb::Attachment> att;
    {
        std::lock_guard lock(sharedMutex);
        // The same hand-over as close, but the attachment is abandoned rather than closed.
        att.swap(m_att);
    }
    if (att)
        att->abandon();
}

QString ConnectSettingsRefusal(const main_settings_rec_type &s)
{
    const QString missing = SettingsRefusal(s);
    if (!missing.isEmpty())
        LogLine(QStringLiteral("подключение не начато, сервер не спрошен: %1").arg(missing));
    return missing;
}

bool ConnectDatabase(DbConnection &conn, const main_settings_rec_type &s, QString &errorText, bool &flgOpened)
{
    return ConnectDatabase(conn, s, errorText, flgOpened, nullptr);
}

bool ConnectDatabase(DbConnection &conn, const main_settings_rec_type &s, QString &errorText, bool &flgOpened,
                     QString *serverText)
{
    errorText.clear();
    if (serverText)
        serverText->clear();
    // An open connection with flgOpened false counts as success; with flgOpened true it is an
    // error, and nothing else changes.
    if (conn.isOpen()) {
        if (flgOpened) {
            errorText = connect_text::alreadyOpen;
            return false;
        }
        return true; // flgOpened stays false: this call set nothing
    }
    errorText = ConnectSettingsRefusal(s);
    if (!errorText.isEmpty())
        return false;
    // A local database is its file alone; otherwise server and file are joined, so server "db1"
    // and file "/data/x.fdb" give "db1:/data/x.fdb".
    const QString database = s.DBFBlocal ? s.DBFBfile : s.DBFBserver + QLatin1Char(':') + s.DBFBfile;

    // This is set before the attempt, so it stays true even when the open below fails.
    flgOpened = true;
    conn.databaseName = database;
    // These parameters are also the key for sharing: a match needs the same database, user,
    // password and role.
    conn.params = QStringList{QStringLiteral("lc_ctype=WIN1251"), QStringLiteral("user_name=") + s.DBFBusername,
                              QStringLiteral("password=") + s.DBFBpwd};
    if (!Trimmed(s.DBFBrole).isEmpty())
        conn.params << QStringLiteral("sql_role_name=") + s.DBFBrole;

    SharedOwnConnection *shared = SharedOwnConnection::current();
    if (shared) {
        std::lock_guard lock(sharedMutex);
        // Only an open attachment with exactly this database and these parameters is reused. The
        // check runs under sharedMutex because close and drop swap m_att under it. Any mismatch
        // falls through to a new attachment of this connection's own.
        if (shared->m_att && shared->m_att->isOpen() && shared->m_database == database && shared->m_params == conn.params) {
            conn.m_att = shared->m_att;
            conn.m_shared = true;
            return true;
        }
    }

    // The user and the database, never the parameters: they hold the password.
    LogLine(QStringLiteral("подключение к %1, пользователь %2, роль %3")
                .arg(database, s.DBFBusername, Trimmed(s.DBFBrole).isEmpty() ? QStringLiteral("нет") : s.DBFBrole));
    QElapsedTimer clock;
    clock.start();
    try {
        // Opening asks the server for the attachment's ID: that information request is the
        // confirmation that the new connection is alive (a second one would cost another turn).
        conn.open();
    } catch (const std::exception &e) {
        // errorText gets the fixed text; the server's message goes only to serverText and, with
        // the cause, to the log.
        errorText = connect_text::notEstablished;
        if (serverText)
            *serverText = FailureText(e);
        const QString cause = ConnectFailureCause(e, s);
        noteConnectFailure(cause);
        LogLine(QStringLiteral("подключение не установлено (%1 мс): %2 %3").arg(clock.elapsed()).arg(cause, FailureLogText(e)));
        return false;
    }
    // A success clears the previous failure.
    noteConnectFailure(QString());
    LogLine(QStringLiteral("подключение установлено (%1 мс)").arg(clock.elapsed()));
    if (shared) {
        std::lock_guard lock(sharedMutex);
        // The new attachment becomes the shared one only if this instance is still current and
        // holds none. Otherwise m_shared stays false and the connection's close() really closes
        // it.
        if (shared == sharedNow && !shared->m_att) {
            shared->m_att = conn.m_att;
            shared->m_database = database;
            shared->m_params = conn.params;
            conn.m_shared = true;
        }
    }
    return true;
}

QString SettingsRefusal(const main_settings_rec_type &s)
{
    // The checks run in this order and only the first gap is reported; a server is required only
    // for a network database.
    if (s.DBFBfile.isEmpty())
        return connect_text::noFile;
    if (s.DBFBusername.isEmpty())
        return connect_text::noUser;
    if (s.DBFBpwd.isEmpty())
        return connect_text::noPassword;
    if (!s.DBFBlocal && s.DBFBserver.isEmpty())
        return connect_text::noServer;
    return QString();
}

QString ConnectFailureCause(const std::exception &e, const main_settings_rec_type &s)
{
    auto *f = dynamic_cast<const fb::Error *>(&e);
    // Failures without server codes are described as FailureCause does.
    if (!f || f->codes().empty())
        return FailureCause(e);
    const QString server = s.DBFBlocal ? QStringLiteral("(локальная БД)") : s.DBFBserver;
    // The order decides when an error carries several codes: login and file codes win over a lost
    // connection.
    if (f->hasCode(isc_login) || f->hasCode(isc_psw_db_error))
        return QStringLiteral("Сервер БД не принял имя пользователя или пароль (пользователь %1).").arg(s.DBFBusername);
    if (f->hasCode(isc_io_error) || f->hasCode(isc_io_open_err) || f->hasCode(isc_bad_db_format))
        return QStringLiteral("Файл БД не найден или не открывается на сервере: %1.").arg(s.DBFBfile);
    if (f->hasCode(isc_conf_access_denied))
        return QStringLiteral("Сервер БД не открывает этот файл: %1 (доступ закрыт настройками сервера).").arg(s.DBFBfile);
    if (f->hasCode(isc_shutdown))
        return QStringLiteral("БД закрыта администратором сервера (shutdown).");
    if (f->hasCode(fb::code::cancelled))
        return failure_text::cancelled;
    if (f->isConnectionLost())
        return QStringLiteral("Сервер БД %1 недоступен: он не запущен, не отвечает или закрыт сетью.").arg(server);
    return QStringLiteral("Сервер БД отказал в соединении (код ошибки %1).").arg(f->code());
}

QString LastConnectFailure()
{
    const std::lock_guard lock(lastConnectMutex);
    return lastConnectCause;
}

namespace {

// Longest text a VARCHAR parameter carries; longer ones go as text blobs.
constexpr qsizetype maxVarchar = 32765;

// The PSQL type a leading parameter of the block is declared with, from its value.
QString blockParamType(const QVariant &v)
{
    // A null or invalid value is declared as one-character text.
    if (v.isNull() || !v.isValid())
        return QStringLiteral("VARCHAR(1) CHARACTER SET WIN1251");
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return QStringLiteral("BIGINT");
    case QMetaType::Double:
    case QMetaType::Float:
        return QStringLiteral("DOUBLE PRECISION");
    case QMetaType::QDate:
        return QStringLiteral("DATE");
    case QMetaType::QTime:
        return QStringLiteral("TIME");
    case QMetaType::QDateTime:
        return QStringLiteral("TIMESTAMP");
    default: {
        // Size is counted in Windows-1251 bytes, or raw bytes for a QByteArray: "abc" gives
        // VARCHAR(3), an empty text VARCHAR(1), and more than 32765 bytes a text blob.
        const qsizetype bytes = v.typeId() == QMetaType::QByteArray ? v.toByteArray().size() : toWin1251(v.toString()).size();
        if (bytes > maxVarchar)
            return QStringLiteral("BLOB SUB_TYPE TEXT CHARACTER SET WIN1251");
        return QStringLiteral("VARCHAR(%1) CHARACTER SET WIN1251").arg(std::max<qsizetype>(bytes, 1));
    }
    }
}

// The caller's statement with each "?" outside quotes turned into the block's :p1, :p2, ...
QString withNamedParams(const QString &sql, int &count)
{
    QString out;
    out.reserve(sql.size() + 16);
    QChar quote;
    count = 0;
    // After an opening ' or " every character is copied until the same quote shows again, so "A =
    // ?, B = 'a?b'" becomes "A = :p1, B = 'a?b'"; a doubled '' just closes and reopens the quote.
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('?')) {
            // count ends as the number of marks replaced, which ExecuteForIds checks against the
            // values given.
            out += QStringLiteral(":p%1").arg(++count);
            continue;
        }
        out += c;
    }
    return out;
}

// IDs packed into one text parameter, each in kIdDigits digits and a comma; the block walks
// them and runs the statement for each ID by its own key.
constexpr int kIdDigits = 19; // any BIGINT
// 1500 IDs of 20 characters each make a 30000-character IDS parameter, below the 32765 VARCHAR
// limit.
constexpr int kIdsPerExecute = 1500;

QString idBlock(const QString &stmt, const QStringList &leadingTypes, int ids)
{
    // Each leading value becomes pN with its derived type and a "?" default, so the block's marks
    // follow the values in order; IDS comes last.
    QString sql = QStringLiteral("EXECUTE BLOCK (");
    for (int i = 0; i < leadingTypes.size(); ++i)
        sql += QStringLiteral("p%1 %2 = ?, ").arg(i + 1).arg(leadingTypes.at(i));
    sql += QStringLiteral("IDS VARCHAR(%1) CHARACTER SET WIN1251 = ?) RETURNS (CHANGED BIGINT) AS\n"
                          "DECLARE ID BIGINT; DECLARE I INTEGER; DECLARE E INTEGER;\n"
                          "BEGIN\nCHANGED = 0; I = 1; E = COALESCE(CHAR_LENGTH(:IDS), 0);\n"
                          "WHILE (I < E) DO BEGIN\n"
                          "ID = CAST(SUBSTRING(:IDS FROM I FOR %2) AS BIGINT);\n%3;\n"
                          "CHANGED = CHANGED + ROW_COUNT;\nI = I + %4;\nEND\nSUSPEND;\nEND")
               .arg(ids * (kIdDigits + 1))
               .arg(kIdDigits)
               .arg(stmt)
               .arg(kIdDigits + 1);
    return sql;
}

} // namespace

qint64 ExecuteForIds(fb::Transaction &tr, const QString &statement, const QList<qint64> &ids,
                     const QVariantList &leadingParams, int batchSize)
{
    // With no IDs, nothing is prepared or run.
    if (ids.isEmpty())
        return 0;
    int marks = 0;
    const QString stmt = withNamedParams(statement, marks);
    // Each mark is bound to one declared block parameter, so the counts must match exactly.
    if (marks != leadingParams.size())
        throw std::invalid_argument("ExecuteForIds: the statement's parameters and the values given differ");
    QStringList types;
    for (const QVariant &v : leadingParams)
        types << blockParamType(v);

    // One execute (one turn to the server) carries up to kIdsPerExecute IDs; a selection smaller
    // than that gets a block of its own size.
    const int n = int(std::min<qsizetype>(batchSize > 0 ? batchSize : kIdsPerExecute, ids.size()));
    // The block is prepared once and reused for every batch; a shorter last batch passes less
    // text, and the loop stops sooner.
    fb::Statement block(tr, idBlock(stmt, types, n));
    qint64 changed = 0;
    for (qsizetype from = 0; from < ids.size(); from += n) {
        QByteArray packed;
        packed.reserve(n * (kIdDigits + 1));
        for (qsizetype i = from; i < std::min<qsizetype>(from + n, ids.size()); ++i)
            packed += QByteArray::number(ids.at(i)).rightJustified(kIdDigits, '0') + ',';
        // Each execute gets a copy of the leading values, with this batch's text appended as the
        // IDS parameter.
        QVariantList params = leadingParams;
        params << packed;
        // The block's one row comes back with the execute itself.
        changed += block.singleRow(params).value(0).toLongLong();
    }
    return changed;
}

QString FailureText(const std::exception &e)
{
    // ConnectFailed keeps its own text; an unknown exception gives its what() read as UTF-8.
    if (auto *c = dynamic_cast<const ConnectFailed *>(&e))
        return c->text();
    if (auto *f = dynamic_cast<const fb::Error *>(&e))
        return f->text();
    if (auto *enc = dynamic_cast<const EncodingError *>(&e))
        return enc->message();
    return QString::fromUtf8(e.what());
}

QString FailureCause(const std::exception &e)
{
    auto *f = dynamic_cast<const fb::Error *>(&e);
    if (!f)
        return FailureText(e);
    if (f->codes().empty())
        return f->text(); // the layer's own refusal, already in Russian
    if (f->isConnectionLost())
        return failure_text::connectionLost;
    if (f->isNoPermission())
        return failure_text::noPermission;
    if (f->isLockConflict())
        return failure_text::lockConflict;
    if (f->hasCode(fb::code::cancelled))
        return failure_text::cancelled;
    // Other server errors give an empty cause, and FailureDetail then carries the server's text.
    return {};
}

QString FailureDetail(const std::exception &e)
{
    auto *f = dynamic_cast<const fb::Error *>(&e);
    return f && !f->codes().empty() ? f->text() : QString();
}

QString ParameterMarks(qsizetype n)
{
    QStringList marks;
    for (qsizetype i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    // A count of 3 gives "?,?,?"; 0 gives an empty text.
    return marks.join(QLatin1Char(','));
}

QString BlockTextType(const fb::Column &column)
{
    if (column.type == SQL_BLOB)
        return QStringLiteral("BLOB SUB_TYPE TEXT");
    // A zero length still declares VARCHAR(1).
    return QStringLiteral("VARCHAR(%1)").arg(std::max(1u, column.length));
}

fb::Statement &BlockStatements::forRows(int rows)
{
    // The full-size block lives in m_full, and any other size lives in m_rest.
    std::unique_ptr<fb::Statement> &st = rows == m_rows ? m_full : m_rest;
    // m_full is prepared on first use only. m_rest is prepared again whenever the size differs
    // from the last rest, and the old statement is released first. With full size 1500, a call for
    // 1500 reuses m_full, one for 200 prepares m_rest, and a second call for 200 reuses it.
    if (!st || (rows != m_rows && m_restRows != rows)) {
        st.reset();
        st = std::make_unique<fb::Statement>(m_tr, m_make(rows));
        if (rows != m_rows)
            m_restRows = rows;
    }
    return *st;
}

} // namespace tlvx
