#pragma once
// ConnectDatabase for callers that show why an attempt failed.
#include "core/connection.h"

namespace tlvx {

// As ConnectDatabase; serverText gets the server's own message of a failed attempt (empty when the
// settings were refused before any attempt), for a box's details. Every attempt is logged.
bool ConnectDatabase(DbConnection &conn, const main_settings_rec_type &settings, QString &errorText, bool &flgOpened,
                     QString *serverText);

} // namespace tlvx
