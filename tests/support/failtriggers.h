#pragma once
// Rows that the database refuses to change: triggers on the tables behind the per-user views
// fail (divide by zero) any write that touches a client whose last name is "FAIL" (a client
// renamed so is still changed once), a relation of
// such a client, or an outgoing message to the number "FAIL". A job that reaches such a row
// meets a real database error in the middle of its work. SYSDBA (the wiping between tests) passes.
#include "core/connection.h"
#include "support/testenv.h"

namespace failtriggers {

inline const QString kMark = QStringLiteral("FAIL");

inline QString baseTableOf(tlvx::fb::Transaction &tr, const char *view)
{
    tlvx::fb::Statement q(tr, QStringLiteral("select trim(d.RDB$DEPENDED_ON_NAME) from RDB$DEPENDENCIES d "
                                             "join RDB$RELATIONS r on r.RDB$RELATION_NAME = d.RDB$DEPENDED_ON_NAME "
                                             "where d.RDB$DEPENDENT_NAME = ? and d.RDB$DEPENDED_ON_TYPE = 0 "
                                             "and r.RDB$VIEW_BLR is null"));
    const QVariant v = q.scalar({QString::fromLatin1(view)});
    if (v.isNull())
        throw std::runtime_error(std::string("no base table behind ") + view);
    return v.toString();
}

inline void run(const QStringList &statements)
{
    for (const QString &sql : statements)
        tlvx::RunOwnTransaction(testenv::sysdbaSettings(), tlvx::fb::TxAccess::Write,
                                [&](tlvx::fb::Transaction &tr) { tlvx::fb::Statement(tr, sql).execute(); });
}

inline void install()
{
    QString clients, links, out;
    tlvx::RunOwnTransaction(testenv::sysdbaSettings(), tlvx::fb::TxAccess::Read, [&](tlvx::fb::Transaction &tr) {
        clients = baseTableOf(tr, "CLIENTS2USER");
        links = baseTableOf(tr, "LINKS2USER");
        out = baseTableOf(tr, "SMSOUTUSER");
    });
    run({QStringLiteral("create or alter trigger TST_FAIL_CLIENTS for \"%1\" active before update position 90 as "
                        "declare x integer; begin if (new.NL = 'FAIL' and old.NL = 'FAIL' and current_user <> 'SYSDBA') then x = 1 / 0; end")
             .arg(clients),
         QStringLiteral("create or alter trigger TST_FAIL_LINKS for \"%1\" active before insert or delete position 90 as "
                        "declare x integer; begin if (exists(select 1 from \"%2\" c where c.ID = coalesce(new.OB2, old.OB2) "
                        "and c.NL = 'FAIL') and current_user <> 'SYSDBA') then x = 1 / 0; end")
             .arg(links, clients),
         QStringLiteral("create or alter trigger TST_FAIL_OUT for \"%1\" active before update or delete position 90 as "
                        "declare x integer; begin if (old.NOMABON = 'FAIL' and current_user <> 'SYSDBA') then x = 1 / 0; end")
             .arg(out)});
}

// Marks a client after its rows were made: from now on every write touching it fails.
inline void markClient(const tlvx::main_settings_rec_type &s, qint64 client)
{
    tlvx::RunOwnTransaction(s, tlvx::fb::TxAccess::Write, [&](tlvx::fb::Transaction &tr) {
        tlvx::fb::Statement(tr, QStringLiteral("update CLIENTS2USER set NL = ? where ID = ?")).execute({kMark, client});
    });
}

inline void remove()
{
    for (const char *name : {"TST_FAIL_CLIENTS", "TST_FAIL_LINKS", "TST_FAIL_OUT"}) {
        try {
            run({QStringLiteral("drop trigger %1").arg(QString::fromLatin1(name))});
        } catch (const std::exception &) {
        }
    }
}

} // namespace failtriggers
