#include "support/testenv.h"

#include <QProcessEnvironment>
#include <cstdio>
#include <cstdlib>

namespace testenv {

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
    s.DBFBpwd = user.compare(QStringLiteral("SYSDBA"), Qt::CaseInsensitive) == 0 ? sysdbaPassword() : password();
    s.DBFBrole = role;
    return s;
}

tlvx::main_settings_rec_type sysdbaSettings() { return settingsFor(QStringLiteral("SYSDBA"), QString()); }

void wipeUserData()
{
    tlvx::RunOwnTransaction(sysdbaSettings(), tlvx::fb::TxAccess::Write, [](tlvx::fb::Transaction &tr) {
        for (const char *view : {"SMSOUTUSER", "SMSENDUSER", "SMSINUSER", "RASSYLKIUSER", "CLIENTS2USER",
                                 "GRCLIENTS2USER", "LINKS2USER", "EVENTPLANUSER"}) {
            // The base table's name is whatever the schema gives; the view's source tells it.
            tlvx::fb::Statement q(tr, QStringLiteral("select trim(d.RDB$DEPENDED_ON_NAME) from RDB$DEPENDENCIES d "
                                                     "join RDB$RELATIONS r on r.RDB$RELATION_NAME = d.RDB$DEPENDED_ON_NAME "
                                                     "where d.RDB$DEPENDENT_NAME = ? and d.RDB$DEPENDED_ON_TYPE = 0 "
                                                     "and r.RDB$VIEW_BLR is null"));
            const auto rows = q.fetchAll({QString::fromLatin1(view)});
            for (const auto &row : rows) {
                const QString table = row.at(0).toString();
                // Identifiers come from the system tables, never from outside.
                tlvx::fb::Statement del(tr, QStringLiteral("delete from \"%1\"").arg(table));
                del.execute();
            }
        }
        tlvx::fb::Statement(tr, QStringLiteral("delete from NOMACCESS")).execute();
    });
}

} // namespace testenv
