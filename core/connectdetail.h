#pragma once
// ConnectDatabase for callers that show why an attempt failed.
#include "core/connection.h"

namespace tlvx {

// As ConnectDatabase; serverText gets the server's own message of a failed attempt (empty when the
// settings were refused before any attempt), for a box's details. Every attempt is logged.
bool ConnectDatabase(DbConnection &conn, const main_settings_rec_type &settings, QString &errorText, bool &flgOpened,
                     QString *serverText);

// What ConnectDatabase refuses before any attempt (no file, user, password or server), in its
// words; empty when the settings can be tried.
QString SettingsRefusal(const main_settings_rec_type &settings);

// Why an attempt failed, in words: login refused, no server, no database file and the like (the
// server's own text is for the log only).
QString ConnectFailureCause(const std::exception &e, const main_settings_rec_type &settings);
// That cause for the latest attempt of this process, when it failed; empty when it succeeded or
// none was made. For a program of one job at a time (tlvxctl), whose operations report a failed
// connection only by their own text.
QString LastConnectFailure();

} // namespace tlvx
