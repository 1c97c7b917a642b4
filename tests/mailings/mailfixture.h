/*
 * Test helpers that write and read rows with the same SQL the program uses. Each helper opens and
 * commits its own transaction, with TUSER1's settings unless the caller passes others. rows and
 * scalar read; exec and insertReturning write. client, group and member fill the per-user views,
 * sent writes to the base table, and newMailing goes through StoreNewMailing, so later checks see
 * what the program's own job left behind.
 */
#pragma once
// Rows for the mailing tests: clients and groups through the per-user views as TUSER1, sent
// messages behind the views (as SYSDBA, the way the server writes them).
#include "core/connection.h"
#include "mailings/mailingops.h"
#include "support/testenv.h"

#include <QDateTime>

namespace mailfixture {

using namespace tlvx;

// The default settings for every helper below that takes an `s` argument.
inline main_settings_rec_type user1() { return testenv::settingsFor(QStringLiteral("TUSER1")); }

inline QVector<QVariantList> rows(const QString &sql, const QVariantList &params = {},
                                  const main_settings_rec_type &s = user1())
{
    // A read-only transaction; fetchAll binds the `?` placeholders in order from params.
    return RunOwnTransaction(s, fb::TxAccess::Read, [&](fb::Transaction &tr) { return fb::Statement(tr, sql).fetchAll(params); });
}

inline QVariant scalar(const QString &sql, const QVariantList &params = {}, const main_settings_rec_type &s = user1())
{
    const auto r = rows(sql, params, s);
    // An empty result gives a null QVariant instead of failing; otherwise the first column of the
    // first row.
    return r.isEmpty() ? QVariant() : r.first().at(0);
}

inline void exec(const QString &sql, const QVariantList &params = {}, const main_settings_rec_type &s = user1())
{
    RunOwnTransaction(s, fb::TxAccess::Write, [&](fb::Transaction &tr) { fb::Statement(tr, sql).execute(params); });
}

inline qint64 insertReturning(const QString &sql, const QVariantList &params, const main_settings_rec_type &s = user1())
{
    return RunOwnTransaction(s, fb::TxAccess::Write, [&](fb::Transaction &tr) {
        fb::Statement st(tr, sql);
        st.execute(params);
        // After execute, value(0) is the first RETURNING column, here the new ID. It is read
        // inside the transaction, before the commit.
        return st.value(0).toLongLong();
    });
}

struct Client {
    // Fields left as `{}` are null QStrings and are stored as SQL NULL. An empty but non-null
    // string is stored as an empty string.
    QString NL{}, NF{}, NM{}, PERS{}, NDEF{}, MPHONE{}, EMAIL{};
    bool notMass = false;
};

inline qint64 client(const Client &c)
{
    // Only isNull() decides NULL, so QString("") and QString() are stored differently.
    auto nullable = [](const QString &v) { return v.isNull() ? QVariant() : QVariant(v); };
    return insertReturning(QStringLiteral("insert into CLIENTS2USER (NL,NF,NM,PERS,NDEF,MPHONE,EMAIL,POL,FLGNOTMASS,SEL) "
                                          "values (?,?,?,?,?,?,?,'Ж',?,0) returning ID"),
                           {nullable(c.NL), nullable(c.NF), nullable(c.NM), nullable(c.PERS), nullable(c.NDEF),
                            nullable(c.MPHONE), nullable(c.EMAIL), c.notMass ? 1 : 0});
}

inline qint64 group(const QString &name, qint64 parent = 0)
{
    // IDROD gets `parent` as given; it defaults to 0.
    return insertReturning(QStringLiteral("insert into GRCLIENTS2USER (NAME,IDROD,GRDESC) values (?,?,'') returning ID"),
                           {name, parent});
}

inline void member(qint64 groupId, qint64 clientId)
{
    // RELTYPE 0 with OB1 set to the group and OB2 set to the client.
    exec(QStringLiteral("insert into LINKS2USER (RELTYPE,OB1,OB2) values (0,?,?)"), {groupId, clientId});
}

// A sent message of a mailing, as the server records it.
inline void sent(qint64 mailingId, int parts, const QString &submitStatus)
{
    // Runs with the SYSDBA settings, not TUSER1's; IDUSER is still written as TUSER1.
    RunOwnTransaction(testenv::sysdbaSettings(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
        fb::Statement(tr, testenv::onBaseTables(QStringLiteral("insert into SMSEND (IDUSER,IDRASSYLKI,NOMABON,TXTMSG,DTSEND,PARTCNT,SUBMITSTATUS) "
                                         "values ('TUSER1',?,'79130000000','x',current_timestamp,?,?)")))
            .execute({mailingId, parts, submitStatus.isNull() ? QVariant() : QVariant(submitStatus)});
    });
}

inline MailingParams params(const QString &name = QStringLiteral("Весна"))
{
    MailingParams p;
    p.name = name;
    p.description = QStringLiteral("описание");
    p.report = true;
    // A fixed time that includes seconds, so tests can compare it exactly.
    p.planned = QDateTime(QDate(2026, 12, 25), QTime(9, 30, 15));
    p.latin = false;
    p.useTime = true;
    p.timeOn = QStringLiteral("09:00");
    p.timeOff = QStringLiteral("21:00");
    return p;
}

// A stored mailing's ID (job 1 must succeed). One without lines, as job 5 leaves a mailing, is
// written directly: job 1 refuses it.
inline qint64 newMailing(const QStringList &lines, const MailingParams &p = params())
{
    // This direct insert takes only name, description and planned from p. The time window is
    // stored switched off, whatever p.useTime says.
    if (lines.isEmpty())
        return insertReturning(QStringLiteral("insert into RASSYLKIUSER (NAME,TXTDESC,FLGUSETIME,TIMEON,TIMEOFF,DTPLAN,"
                                              "DEFLANGMSG,FLGDEFLANGMSG,STATUS,FLGREPORT) values "
                                              "(?,?,0,'00:00:00','00:00:00',?,'R',0,0,0) returning ID"),
                               {p.name, p.description, p.planned});
    qint64 id = 0;
    const JobResult r = StoreNewMailing(user1(), p, lines, {}, {}, &id);
    if (!r.ok)
        qFatal("storing the fixture mailing failed: %s", qPrintable(r.text));
    return id;
}

inline QMap<QString, int> messageStatuses(qint64 mailingId)
{
    QMap<QString, int> out;
    for (const auto &r : rows(QStringLiteral("select NOMABON, STATUS from smsoutuser where IDRASSYLKI=?"), {mailingId}))
        out.insert(r.at(0).toString(), r.at(1).toInt());
    return out;
}

inline void setMessageStatus(qint64 mailingId, const QString &number, int status)
{
    // Sets the status on every row of the mailing that has this number.
    exec(QStringLiteral("update smsoutuser set STATUS=? where IDRASSYLKI=? and NOMABON=?"), {status, mailingId, number});
}

} // namespace mailfixture
