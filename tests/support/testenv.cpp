/*
 * Reads the test run's server, database file and passwords from environment variables, and builds
 * connection settings from them. Any of these that is missing or empty aborts the whole process.
 * The base table behind each per-user view is looked up once, as SYSDBA, in the server's own
 * dependency catalogue, and kept for the rest of the process. Both wipeUserData and onBaseTables
 * read that map, so whichever is called first opens the read transaction that fills it.
 * wipeUserData then empties those tables and NOMACCESS in one write transaction, retrying while
 * rows are locked.
 */
#include "support/testenv.h"

#include <QThread>

#include <QHash>
#include <QRegularExpression>
#include <stdexcept>

#include <QProcessEnvironment>
#include <cstdio>
#include <cstdlib>

namespace testenv {

// An empty value counts the same as an unset one. The process aborts instead of returning, so no
// test runs against a half-described server.
static QString required(const char *name)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty()) {
        std::fprintf(stderr, "%s is not set: run the tests through scripts/test.sh\n", name);
        std::abort();
    }
    return value;
}

QString server() { return required("TLVX_TEST_SERVER"); }
QString databaseFile() { return required("TLVX_TEST_DBFILE"); }
QString password() { return required("TLVX_TEST_PASSWORD"); }
QString sysdbaPassword() { return required("TLVX_TEST_SYSDBA_PASSWORD"); }
QString connectionString() { return server() + QLatin1Char(':') + databaseFile(); }

} // namespace testenv

#include "core/connection.h"

namespace testenv {

tlvx::main_settings_rec_type settingsFor(const QString &user, const QString &role)
{
    tlvx::main_settings_rec_type s;
    s.DBFBlocal = false;
    s.DBFBserver = server();
    s.DBFBfile = databaseFile();
    s.DBFBusername = user;
    // Only the name SYSDBA, in any letter case, gets the SYSDBA password. Every other account name
    // gets the one shared test password.
    s.DBFBpwd = user.compare(QStringLiteral("SYSDBA"), Qt::CaseInsensitive) == 0 ? sysdbaPassword() : password();
    s.DBFBrole = role;
    return s;
}

tlvx::main_settings_rec_type sysdbaSettings() { return settingsFor(QStringLiteral("SYSDBA"), QString()); }

namespace {

// The stand-in's name of each base table beside the view that reads it.
const std::pair<const char *, const char *> kStandInTables[] = {
    {"SMSOUT", "SMSOUTUSER"},       {"SMSEND", "SMSENDUSER"},         {"SMSIN", "SMSINUSER"},
    {"RASSYLKI", "RASSYLKIUSER"},   {"CLIENTS", "CLIENTS2USER"},      {"GRCLIENTS", "GRCLIENTS2USER"},
    {"LINKS", "LINKS2USER"},        {"EVENTPLAN", "EVENTPLANUSER"},
};

// The base table behind a view: the view's source tells it, whatever the schema calls it.
QString baseTableOf(tlvx::fb::Transaction &tr, const QString &view)
{
    // Only dependencies on relations (type 0) that are not views themselves (no view BLR) are
    // kept, so a view over another view does not count. "distinct" folds the repeated rows one
    // table can have into one.
    tlvx::fb::Statement q(tr, QStringLiteral("select distinct trim(d.RDB$DEPENDED_ON_NAME) from RDB$DEPENDENCIES d "
                                             "join RDB$RELATIONS r on r.RDB$RELATION_NAME = d.RDB$DEPENDED_ON_NAME "
                                             "where d.RDB$DEPENDENT_NAME = ? and d.RDB$DEPENDED_ON_TYPE = 0 "
                                             "and r.RDB$VIEW_BLR is null"));
    const auto rows = q.fetchAll({view});
    // Zero or several candidates both throw, because each view must map to exactly one table for
    // the deletes and the name rewriting.
    if (rows.size() != 1)
        throw std::runtime_error("no single base table behind " + view.toStdString());
    return rows.first().at(0).toString();
}

const QHash<QString, QString> &baseTables()
{
    // A function-local static is built once, on the first call. If the lambda throws, the C++
    // rules make the next call try again instead of keeping a half-filled map.
    static const QHash<QString, QString> tables = [] {
        QHash<QString, QString> found;
        tlvx::RunOwnTransaction(sysdbaSettings(), tlvx::fb::TxAccess::Read, [&](tlvx::fb::Transaction &tr) {
            for (const auto &[standIn, view] : kStandInTables)
                found.insert(QString::fromLatin1(standIn), baseTableOf(tr, QString::fromLatin1(view)));
        });
        return found;
    }();
    return tables;
}

} // namespace

void wipeUserData()
{
    // The map is fetched before the retry loop, so a lock-conflict retry does not query the
    // catalogue again.
    const QHash<QString, QString> &tables = baseTables();
    // A command the previous test gave up (its commit frozen, then let go) may still hold its
    // rows for a while: wait for it rather than fail the next test.
    for (int attempt = 1;; ++attempt) {
        try {
            // Every table is emptied inside the same transaction as NOMACCESS.
            tlvx::RunOwnTransaction(sysdbaSettings(), tlvx::fb::TxAccess::Write, [&](tlvx::fb::Transaction &tr) {
                for (const QString &table : tables) {
                    // Identifiers come from the system tables, never from outside.
                    tlvx::fb::Statement(tr, QStringLiteral("delete from \"%1\"").arg(table)).execute();
                }
                // NOMACCESS is named directly, not looked up through the view map.
                tlvx::fb::Statement(tr, QStringLiteral("delete from NOMACCESS")).execute();
            });
            return;
        } catch (const tlvx::fb::Error &e) {
            // Only a lock conflict is waited out: up to 60 attempts, 500 ms apart, about 30 s in
            // all, then the error is rethrown. Any other error is rethrown at once.
            if (!e.isLockConflict() || attempt >= 60)
                throw;
            QThread::msleep(500);
        }
    }
}

int columnLength(const QString &view, const QString &column)
{
    int length = 0;
    tlvx::RunOwnTransaction(sysdbaSettings(), tlvx::fb::TxAccess::Read, [&](tlvx::fb::Transaction &tr) {
        // Text columns report their length in characters; otherwise the byte length of the field
        // is taken.
        tlvx::fb::Statement q(tr, QStringLiteral("select coalesce(f.RDB$CHARACTER_LENGTH, f.RDB$FIELD_LENGTH) "
                                                 "from RDB$RELATION_FIELDS rf join RDB$FIELDS f "
                                                 "on f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE "
                                                 "where rf.RDB$RELATION_NAME = ? and rf.RDB$FIELD_NAME = ?"));
        length = q.scalar({view, column}).toInt();
    });
    // A length of zero or below, as from a column the query did not find, is refused with the view
    // and column named.
    if (length <= 0)
        throw std::runtime_error("no text column " + view.toStdString() + "." + column.toStdString());
    return length;
}

QString onBaseTables(const QString &sql)
{
    // The word boundaries leave longer names such as SMSOUTUSER or CLIENTS2USER untouched. The
    // match ignores case and is upper-cased before the lookup, so "delete from smsin" becomes
    // "delete from" plus the base table behind SMSINUSER.
    static const QRegularExpression word(QStringLiteral("\\b(SMSOUT|SMSEND|SMSIN|RASSYLKI|CLIENTS|GRCLIENTS|LINKS|EVENTPLAN)\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QHash<QString, QString> &tables = baseTables();
    QString out;
    qsizetype at = 0;
    for (auto it = word.globalMatch(sql); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // The text between the previous match and this one is copied unchanged.
        out += sql.mid(at, m.capturedStart() - at);
        out += tables.value(m.captured(1).toUpper());
        at = m.capturedEnd();
    }
    // The text after the last match is appended. A string with no match comes back unchanged.
    return out + sql.mid(at);
}

} // namespace testenv
