#pragma once
// Where the test script's private Firebird server and test database are.
// scripts/test.sh exports these; a test run outside it fails loudly instead of skipping.
#include <QString>

namespace testenv {

// "127.0.0.1/PORT": what a client puts into DBFBserver.
QString server();
// Absolute path of the test database as the server sees it.
QString databaseFile();
// Password of every ordinary test account (TUSER1, TUSER2, TOPER1, TADMIN1).
QString password();
QString sysdbaPassword();
// Full connection string server:file.
QString connectionString();

} // namespace testenv

#include "core/settings.h"

namespace testenv {
// Settings that reach the test database over the private server as the given account.
tlvx::main_settings_rec_type settingsFor(const QString &user, const QString &role = QStringLiteral("TLVXUSER"));
// SYSDBA settings, for cleaning tables between tests and looking behind the per-user views.
tlvx::main_settings_rec_type sysdbaSettings();
// Deletes every row of the base tables behind the per-user views (as SYSDBA).
void wipeUserData();
// A fixture's statement on the base tables, written with the stand-in's table names (SMSOUT,
// SMSEND, SMSIN, RASSYLKI, CLIENTS, GRCLIENTS, LINKS, EVENTPLAN), turned into the names of the
// database under test: whatever table each per-user view reads.
QString onBaseTables(const QString &sql);
// The length in characters of a text column of a view, as the server under test describes it:
// a fixture's "too long" value is one longer than that, whatever the schema.
int columnLength(const QString &view, const QString &column);
} // namespace testenv
