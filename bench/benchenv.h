#pragma once
// Connection settings of the benchmarks from the environment their scripts export:
// TLVX_BENCH_DB (server:path), TLVX_BENCH_USER, TLVX_BENCH_PASSWORD, TLVX_BENCH_SYSDBA_PASSWORD.
#include "core/settings.h"

namespace benchenv {

inline tlvx::main_settings_rec_type settingsFor(const QString &user, const QString &password, const QString &role)
{
    tlvx::main_settings_rec_type s;
    const QString db = qEnvironmentVariable("TLVX_BENCH_DB");
    const qsizetype colon = db.lastIndexOf(QLatin1Char(':'));
    s.DBFBserver = db.left(colon);
    s.DBFBfile = db.mid(colon + 1);
    s.DBFBusername = user;
    s.DBFBpwd = password;
    s.DBFBrole = role;
    return s;
}

// The bench user under the ordinary user role.
inline tlvx::main_settings_rec_type user()
{
    return settingsFor(qEnvironmentVariable("TLVX_BENCH_USER"), qEnvironmentVariable("TLVX_BENCH_PASSWORD"),
                       QStringLiteral("TLVXUSER"));
}

inline tlvx::main_settings_rec_type sysdba()
{
    return settingsFor(QStringLiteral("SYSDBA"), qEnvironmentVariable("TLVX_BENCH_SYSDBA_PASSWORD"), QString());
}

} // namespace benchenv
