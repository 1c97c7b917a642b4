#pragma once
// A hand-counted set of messages around a month end for the statistics (written as SYSDBA behind
// the per-user views). The expected figures below were counted by hand from the rows.
//
// Sent rows of TUSER1 (DTSEND, parts, price, status, mailing):
//   29.01 23:59:59  1  1.00000  '00'  M1   before the period
//   30.01 00:00:00  1  0.12345  '00'  -    first second of the period
//   30.01 10:00:00  1  NULL     '00'  -    no price
//   31.01 12:00:00  1  0.00001  NULL  M1   no report yet
//   31.01 13:00:00  2  1.10000  '05'  M2   not delivered
//   31.01 23:59:59  3  2.50001  '01'  M1   multipart, last second of the month
//   01.02 00:00:00  1  0.33333  '  '  -    blank status: no report
//   01.02 23:59:59  1  0.99999  '00'  -    last second of the period
//   02.02 00:00:00  1  0.50000  '00'  -    after the period (a Monday)
// and one TUSER2 row on 31.01 that TUSER1 never sees.
#include "messages/msgfixture.h"

namespace statsfixture {

using namespace tlvx;

inline const QDate kFrom(2026, 1, 30);
inline const QDate kTo(2026, 2, 1);

struct Ids {
    qint64 m1 = 0; // "Акция", created 20.01
    qint64 m2 = 0; // "Новости", created 10.01
};

inline void exec(fb::Transaction &tr, const QString &sql, const QVariantList &params)
{
    fb::Statement(tr, sql).execute(params);
}

inline QDateTime at(int month, int day, int h, int m, int s) { return QDateTime(QDate(2026, month, day), QTime(h, m, s)); }

inline Ids fill()
{
    Ids ids;
    msgfixture::asSysdba([&](fb::Transaction &tr) {
        auto mailing = [&](const QString &name, const QDateTime &created) {
            fb::Statement st(tr, testenv::onBaseTables(QStringLiteral("insert into RASSYLKI (IDUSER,NAME,DTCREATE,STATUS) values ('TUSER1',?,?,1) "
                                                "returning ID")));
            st.execute({name, created});
            return st.value(0).toLongLong();
        };
        ids.m1 = mailing(QStringLiteral("Акция"), at(1, 20, 9, 0, 0));
        ids.m2 = mailing(QStringLiteral("Новости"), at(1, 10, 9, 0, 0));
        const QString sent = testenv::onBaseTables(QStringLiteral("insert into SMSEND (IDUSER,NOMABON,TXTMSG,DTSEND,PARTCNT,PRICE,SUBMITSTATUS,IDRASSYLKI) "
                                            "values (?,'79001234567','x',?,?,?,?,?)"));
        const QVariant none;
        const struct {
            QString user;
            QDateTime when;
            int parts;
            QVariant price;
            QVariant status;
            qint64 mailing;
        } rows[] = {
            {"TUSER1", at(1, 29, 23, 59, 59), 1, "1.00000", "00", ids.m1},
            {"TUSER1", at(1, 30, 0, 0, 0), 1, "0.12345", "00", 0},
            {"TUSER1", at(1, 30, 10, 0, 0), 1, none, "00", 0},
            {"TUSER1", at(1, 31, 12, 0, 0), 1, "0.00001", none, ids.m1},
            {"TUSER1", at(1, 31, 13, 0, 0), 2, "1.10000", "05", ids.m2},
            {"TUSER1", at(1, 31, 23, 59, 59), 3, "2.50001", "01", ids.m1},
            {"TUSER1", at(2, 1, 0, 0, 0), 1, "0.33333", "  ", 0},
            {"TUSER1", at(2, 1, 23, 59, 59), 1, "0.99999", "00", 0},
            {"TUSER1", at(2, 2, 0, 0, 0), 1, "0.50000", "00", 0},
            {"TUSER2", at(1, 31, 12, 0, 0), 5, "7.00000", "00", 0},
        };
        for (const auto &r : rows)
            exec(tr, sent, {r.user, r.when, r.parts, r.price, r.status, r.mailing});

        const QString received = testenv::onBaseTables(QStringLiteral("insert into SMSIN (IDUSER,NOMABON,TXTMSG,DTSEND,DTREAD) values (?,'79001234567','y',?,?)"));
        for (const QDateTime &when : {at(1, 29, 23, 59, 59), at(1, 31, 23, 59, 59), at(2, 1, 0, 0, 0), at(2, 2, 0, 0, 0)})
            exec(tr, received, {QStringLiteral("TUSER1"), when, when});
        exec(tr, received, {QStringLiteral("TUSER2"), at(1, 31, 10, 0, 0), at(1, 31, 10, 0, 0)});

        // Outgoing: created in the period (1, 1, 0, 9, 2) and one waiting row created before it.
        const QString out = testenv::onBaseTables(QStringLiteral("insert into SMSOUT (IDUSER,NOMABON,TXTMSG,STATUS,DTCREATE,IDRASSYLKI,PRIOR) "
                                           "values ('TUSER1','79001234567','z',?,?,?,1)"));
        exec(tr, out, {1, at(1, 30, 8, 0, 0), ids.m1});
        exec(tr, out, {1, at(2, 1, 23, 0, 0), 0});
        exec(tr, out, {0, at(1, 31, 8, 0, 0), ids.m2});
        exec(tr, out, {9, at(1, 31, 9, 0, 0), ids.m1});
        exec(tr, out, {2, at(1, 31, 9, 0, 0), 0});
        exec(tr, out, {1, at(1, 29, 9, 0, 0), 0});
    });
    return ids;
}

} // namespace statsfixture
