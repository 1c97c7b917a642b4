/*
 * Reads the sizes of a query's text columns from its prepared description inside an own read
 * transaction; the second function turns any failure into an empty table.
 */
#include "core/columnsizes.h"

#include "core/connection.h"

#include <ibase.h>

namespace tlvx {

FieldSizes TextColumnSizes(const main_settings_rec_type &settings, const QString &select)
{
    return RunOwnTransaction(settings, fb::TxAccess::Read, [&](fb::Transaction &tr) {
        const fb::Statement st(tr, select);
        FieldSizes sizes;
        // Only CHAR and VARCHAR columns go in; a later column with the same capitalised name
        // replaces an earlier one.
        for (const fb::Column &c : st.columns())
            if (c.type == SQL_TEXT || c.type == SQL_VARYING)
                sizes.insert(c.name.toUpper(), int(c.length));
        return sizes;
    });
}

FieldSizes TextColumnSizesOrNone(const main_settings_rec_type &settings, const QString &select)
{
    try {
        return TextColumnSizes(settings, select);
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace tlvx
