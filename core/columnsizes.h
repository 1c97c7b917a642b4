#pragma once
// How long a text each column of the server's views takes: the server owns the schema, so the
// editors ask it instead of trusting a script of ours.
#include "core/settings.h"

#include <QHash>
#include <QString>

namespace tlvx {

// Characters each CHAR or VARCHAR column of the query's result holds, by column name (in
// capitals). Read from the prepared statement's description on an own connection; nothing is
// run. Over the Windows-1251 attachment one byte is one character. Other columns are left out.
// Throws as RunOwnTransaction does when the server cannot be asked.
using FieldSizes = QHash<QString, int>;
FieldSizes TextColumnSizes(const main_settings_rec_type &settings, const QString &select);

// The same, or an empty table when the server cannot be asked: the editor then asks again on
// its next use.
FieldSizes TextColumnSizesOrNone(const main_settings_rec_type &settings, const QString &select);

} // namespace tlvx
