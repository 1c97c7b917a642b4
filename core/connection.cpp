#include "core/connection.h"

#include "core/applog.h"
#include "core/connectdetail.h"
#include "core/win1251.h"

#include <ibase.h>

#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace tlvx {

void DbConnection::open() { m_att.open(databaseName, params); }

QString ConnectSettingsRefusal(const main_settings_rec_type &s)
{
    QString missing;
    if (s.DBFBfile.isEmpty())
        missing = connect_text::noFile;
    else if (s.DBFBusername.isEmpty())
        missing = connect_text::noUser;
    else if (s.DBFBpwd.isEmpty())
        missing = connect_text::noPassword;
    else if (!s.DBFBlocal && s.DBFBserver.isEmpty())
        missing = connect_text::noServer;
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
    const QString database = s.DBFBlocal ? s.DBFBfile : s.DBFBserver + QLatin1Char(':') + s.DBFBfile;

    flgOpened = true;
    conn.databaseName = database;
    conn.params = QStringList{QStringLiteral("lc_ctype=WIN1251"), QStringLiteral("user_name=") + s.DBFBusername,
                              QStringLiteral("password=") + s.DBFBpwd};
    if (!Trimmed(s.DBFBrole).isEmpty())
        conn.params << QStringLiteral("sql_role_name=") + s.DBFBrole;

    // The user and the database, never the parameters: they hold the password.
    LogLine(QStringLiteral("подключение к %1, пользователь %2, роль %3")
                .arg(database, s.DBFBusername, Trimmed(s.DBFBrole).isEmpty() ? QStringLiteral("нет") : s.DBFBrole));
    QElapsedTimer clock;
    clock.start();
    try {
        conn.open();
        try {
            conn.attachment().ping();
        } catch (...) {
            try {
                conn.close();
            } catch (...) {
            }
            throw;
        }
    } catch (const std::exception &e) {
        errorText = connect_text::notEstablished;
        if (serverText)
            *serverText = FailureText(e);
        LogLine(QStringLiteral("подключение не установлено (%1 мс): %2").arg(clock.elapsed()).arg(FailureLogText(e)));
        return false;
    }
    LogLine(QStringLiteral("подключение установлено (%1 мс)").arg(clock.elapsed()));
    return true;
}

namespace {

// IDs per execution of the block: bench/run.sh found 25-50 fastest; larger blocks cost more to
// prepare than their fewer round trips save.
constexpr int defaultIdBatch = 50;
// Firebird takes at most 64 KB of statement text.
constexpr qsizetype maxBlockText = 60000;
// Longest text a VARCHAR parameter carries; longer ones go as text blobs.
constexpr qsizetype maxVarchar = 32765;

// The PSQL type a leading parameter of the block is declared with, from its value.
QString blockParamType(const QVariant &v)
{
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
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('?')) {
            out += QStringLiteral(":p%1").arg(++count);
            continue;
        }
        out += c;
    }
    return out;
}

// One block for n IDs: every ID its own execution of the statement, by its own key. An ID left
// NULL (the unused places of the last batch) is skipped.
QString idBlock(const QString &stmt, const QStringList &leadingTypes, int n)
{
    QString sql = QStringLiteral("EXECUTE BLOCK (");
    for (int i = 0; i < leadingTypes.size(); ++i)
        sql += QStringLiteral("p%1 %2 = ?, ").arg(i + 1).arg(leadingTypes.at(i));
    for (int i = 1; i <= n; ++i)
        sql += QStringLiteral("id%1 BIGINT = ?").arg(i) + (i < n ? QStringLiteral(", ") : QStringLiteral(")"));
    sql += QStringLiteral(" RETURNS (CHANGED BIGINT) AS DECLARE ID BIGINT; BEGIN CHANGED = 0;\n");
    for (int i = 1; i <= n; ++i)
        sql += QStringLiteral("ID = :id%1; IF (ID IS NOT NULL) THEN BEGIN %2; CHANGED = CHANGED + ROW_COUNT; END\n")
                   .arg(i)
                   .arg(stmt);
    sql += QStringLiteral("SUSPEND; END");
    return sql;
}

bool blockTooLarge(const fb::Error &e)
{
    constexpr long tooManyContexts = 335544800;   // isc_too_many_contexts
    constexpr long tooBig = 335544343;             // isc_imp_exc: implementation limit exceeded
    return e.hasCode(tooManyContexts) || e.hasCode(tooBig);
}

} // namespace

qint64 ExecuteForIds(fb::Transaction &tr, const QString &statement, const QList<qint64> &ids,
                     const QVariantList &leadingParams, int batchSize)
{
    if (ids.isEmpty())
        return 0;
    int marks = 0;
    const QString stmt = withNamedParams(statement, marks);
    if (marks != leadingParams.size())
        throw std::invalid_argument("ExecuteForIds: the statement's parameters and the values given differ");
    QStringList types;
    for (const QVariant &v : leadingParams)
        types << blockParamType(v);

    // A selection smaller than a batch gets a block of its own size: one prepare per call.
    // Each ID adds its parameter and its copy of the statement to the block's text.
    const qsizetype perId = stmt.size() + 100;
    int n = int(std::min<qsizetype>({batchSize > 0 ? batchSize : defaultIdBatch, ids.size(),
                                     std::max<qsizetype>(maxBlockText / perId, 1)}));
    std::unique_ptr<fb::Statement> block;
    while (!block) {
        try {
            block = std::make_unique<fb::Statement>(tr, idBlock(stmt, types, n));
        } catch (const fb::Error &e) {
            if (n == 1 || !blockTooLarge(e))
                throw;
            n /= 2; // each statement of the block counts against the server's limits
        }
    }

    qint64 changed = 0;
    QVariantList params = leadingParams;
    params.reserve(leadingParams.size() + n);
    for (qsizetype from = 0; from < ids.size(); from += n) {
        params.resize(leadingParams.size());
        for (qsizetype i = from; i < from + n; ++i)
            params << (i < ids.size() ? QVariant(ids.at(i)) : QVariant());
        // A block with output runs as a cursor: its one row comes when the block has run.
        changed += block->scalar(params).toLongLong();
    }
    return changed;
}

QString FailureText(const std::exception &e)
{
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
    return marks.join(QLatin1Char(','));
}

QString BlockTextType(const fb::Column &column)
{
    if (column.type == SQL_BLOB)
        return QStringLiteral("BLOB SUB_TYPE TEXT");
    return QStringLiteral("VARCHAR(%1)").arg(std::max(1u, column.length));
}

fb::Statement &BlockStatements::forRows(int rows)
{
    std::unique_ptr<fb::Statement> &st = rows == m_rows ? m_full : m_rest;
    if (!st || (rows != m_rows && m_restRows != rows)) {
        st.reset();
        st = std::make_unique<fb::Statement>(m_tr, m_make(rows));
        if (rows != m_rows)
            m_restRows = rows;
    }
    return *st;
}

} // namespace tlvx
