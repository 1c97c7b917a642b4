#pragma once
// The server a benchmark works on, as bench/*.sh start it: TLVX_BENCH_DB (server:path),
// TLVX_BENCH_USER and TLVX_BENCH_PASSWORD, role TLVXUSER.
#include "core/connection.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

namespace bench {

inline tlvx::main_settings_rec_type ServerSettings()
{
    tlvx::main_settings_rec_type s;
    const QString db = qEnvironmentVariable("TLVX_BENCH_DB");
    const qsizetype colon = db.lastIndexOf(QLatin1Char(':'));
    s.DBFBserver = db.left(colon);
    s.DBFBfile = db.mid(colon + 1);
    s.DBFBusername = qEnvironmentVariable("TLVX_BENCH_USER");
    s.DBFBpwd = qEnvironmentVariable("TLVX_BENCH_PASSWORD");
    s.DBFBrole = QStringLiteral("TLVXUSER");
    return s;
}

// Opens the connection or ends the benchmark with the reason (exit status 2).
inline void ConnectOrDie(tlvx::DbConnection &conn, const tlvx::main_settings_rec_type &s = ServerSettings())
{
    QString error;
    bool opened = false;
    if (!tlvx::ConnectDatabase(conn, s, error, opened)) {
        std::fprintf(stderr, "%s (%s)\n", qPrintable(error), qPrintable(s.DBFBfile));
        std::exit(2);
    }
}

} // namespace bench
