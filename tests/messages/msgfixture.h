/*
 * Helpers that put single rows into SMSOUT, SMSEND, SMSIN and CLIENTS and read base-table rows
 * back by ID or by IDUSER. Every helper goes through asSysdba, which opens a separate write
 * transaction with the SYSDBA settings, hands it to a lambda and returns whatever the lambda
 * returns. The insert helpers bind only the caller's values and fill the remaining columns with
 * fixed literals, then return the ID taken from the statement's returning clause. The readers
 * (row, countOf, idsOf) splice the table name into the SQL text and bind only the key or user.
 */
#pragma once
// Rows of the message tables written behind the per-user views (as SYSDBA), for any test user,
// and read back the same way.
#include "core/connection.h"
#include "support/testenv.h"

#include <QDateTime>
#include <QVariantMap>

namespace msgfixture {

using namespace tlvx;

// The job receives the open fb::Transaction, and its return type becomes asSysdba's through auto,
// so a lambda returning an ID yields that ID to the caller.
template <class Job>
auto asSysdba(Job &&job)
{
    // Each call gets its own transaction, so a helper never sees uncommitted work of another
    // helper call.
    return RunOwnTransaction(testenv::sysdbaSettings(), fb::TxAccess::Write, std::forward<Job>(job));
}

// Only user, number, text and status vary. DTPLAN is fixed at 01.03.2026 09:30:00, and the other
// listed columns are literals in the SQL: format 'M', type 'R', mailing 0, no report, priority 1,
// no repeat.
inline qint64 insertOutgoing(const QString &user, const QString &number, const QString &text, int status = 1)
{
    return asSysdba([&](fb::Transaction &tr) {
        fb::Statement st(tr, testenv::onBaseTables(QStringLiteral("insert into SMSOUT (IDUSER,NOMABON,TXTMSG,NOMABONFRMT,TXTMSGTYPE,IDRASSYLKI,"
                                            "REPORTFLG,STATUS,DTPLAN,PRIOR,REPEATINTVL) "
                                            "values (?,?,?,'M','R',0,0,?,?,1,0) returning ID")));
        // The values bind in placeholder order: IDUSER, NOMABON, TXTMSG, STATUS, DTPLAN.
        st.execute({user, number, text, status, QDateTime(QDate(2026, 3, 1), QTime(9, 30, 0))});
        // The returning clause leaves the new ID as column 0 after execute.
        return st.value(0).toLongLong();
    });
}

// Many outgoing rows in one go, done by the server itself.
inline void insertManyOutgoing(const QString &user, int count)
{
    // The loop runs inside the server as one statement, so any count costs a single round trip.
    // Numbers are '7900' followed by the counter, so count 3 gives 79000, 79001, 79002 with texts
    // "bulk 0" to "bulk 2". A count of zero or less inserts nothing, because the while test fails
    // at once.
    asSysdba([&](fb::Transaction &tr) {
        fb::Statement st(tr, testenv::onBaseTables(QStringLiteral("execute block (U varchar(63) = ?, N integer = ?) as "
                                            "declare i integer = 0; begin "
                                            "while (i < N) do begin "
                                            "insert into SMSOUT (IDUSER,NOMABON,TXTMSG,STATUS,PRIOR) "
                                            "values (:U, '7900' || :i, 'bulk ' || :i, 1, 1); i = i + 1; end end")));
        // The user and the count fill the block's U and N inputs in that order.
        st.execute({user, count});
    });
}

// By default the sent time is 01.02.2026 12:00:00. Parts 2, price '1.25' and submit status '00'
// are fixed in the SQL.
inline qint64 insertSent(const QString &user, const QString &number, const QString &text,
                         const QDateTime &sent = QDateTime(QDate(2026, 2, 1), QTime(12, 0, 0)))
{
    return asSysdba([&](fb::Transaction &tr) {
        fb::Statement st(tr, testenv::onBaseTables(QStringLiteral("insert into SMSEND (IDUSER,NOMABON,TXTMSG,DTSEND,PARTCNT,PRICE,SUBMITSTATUS) "
                                            "values (?,?,?,?,2,'1.25','00') returning ID")));
        st.execute({user, number, text, sent});
        return st.value(0).toLongLong();
    });
}

inline qint64 insertReceived(const QString &user, const QString &number, const QString &text,
                             const QDateTime &read = QDateTime(QDate(2026, 2, 1), QTime(12, 0, 0)))
{
    return asSysdba([&](fb::Transaction &tr) {
        fb::Statement st(tr, testenv::onBaseTables(QStringLiteral("insert into SMSIN (IDUSER,NOMABON,TXTMSG,DTSEND,DTREAD,SMSC,NOMFRM2) "
                                            "values (?,?,?,?,?,'79037011111','91') returning ID")));
        // DTSEND is set one minute before the read time. With the default, DTSEND is 11:59:00 and
        // DTREAD is 12:00:00.
        st.execute({user, number, text, read.addSecs(-60), read});
        return st.value(0).toLongLong();
    });
}

// last, first and middle fill NL, NF and NM in that order, and phone fills MPHONE.
inline qint64 insertClient(const QString &user, const QString &last, const QString &first, const QString &middle,
                           const QString &phone)
{
    return asSysdba([&](fb::Transaction &tr) {
        fb::Statement st(tr, testenv::onBaseTables(QStringLiteral("insert into CLIENTS (IDUSER,NL,NF,NM,MPHONE) values (?,?,?,?,?) returning ID")));
        st.execute({user, last, first, middle, phone});
        return st.value(0).toLongLong();
    });
}

// One row of a base table by its key, every column by name.
inline QVariantMap row(const QString &table, qint64 id)
{
    return asSysdba([&](fb::Transaction &tr) {
        // The table names are the stand-in's, from the tests' own fixed set.
        fb::Statement st(tr, testenv::onBaseTables(QStringLiteral("select * from %1 where ID = ?").arg(table)));
        QVariantMap m;
        st.open({id});
        // An ID with no row leaves the map empty. Otherwise each column is keyed by the name the
        // statement reports for it.
        if (st.fetch())
            for (int i = 0; i < st.columnCount(); ++i)
                m.insert(st.columns().at(i).name, st.value(i));
        return m;
    });
}

// Rows of a base table that belong to the user.
inline qint64 countOf(const QString &table, const QString &user)
{
    return asSysdba([&](fb::Transaction &tr) {
        // A user with no rows gives 0.
        return fb::Statement(tr, testenv::onBaseTables(QStringLiteral("select count(*) from %1 where IDUSER = ?").arg(table))).scalar({user}).toLongLong();
    });
}

// IDs come back ascending, and the list is empty when the user has no rows in that table.
inline QList<qint64> idsOf(const QString &table, const QString &user)
{
    return asSysdba([&](fb::Transaction &tr) {
        QList<qint64> ids;
        fb::Statement st(tr, testenv::onBaseTables(QStringLiteral("select ID from %1 where IDUSER = ? order by ID").arg(table)));
        for (const auto &r : st.fetchAll({user}))
            ids << r.at(0).toLongLong();
        return ids;
    });
}

} // namespace msgfixture
