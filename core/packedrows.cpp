/*
 * Lets callers look up values in PackedRows by row and column position or by name, decoding a
 * packed row only when one value is asked for. ReadPackedRows fills the struct in one read
 * transaction: columns first, then every fetched row packed.
 */
#include "core/packedrows.h"

#include "core/connection.h"

namespace tlvx {

int PackedRows::fieldIndex(const QString &field) const
{
    // Names match case-insensitively and the first match wins; -1 means no such column.
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).name.compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant PackedRows::value(int row, int column) const
{
    // An index out of range, including fieldIndex's -1, gives a null QVariant.
    if (row < 0 || row >= rows.size() || column < 0 || column >= columns.size())
        return {};
    return fb::Statement::unpackValue(columns, rows.at(row), column);
}

QString PackedRows::text(int row, int column) const
{
    const QVariant v = value(row, column);
    return v.isNull() ? QString() : Trimmed(v.toString());
}

PackedRows ReadPackedRows(const main_settings_rec_type &settings, const ListQuery &query)
{
    return RunOwnTransaction(settings, fb::TxAccess::Read, [&](fb::Transaction &tr) {
        PackedRows out;
        fb::Statement st(tr, query.sql);
        st.open(query.params);
        out.columns = st.columns();
        while (st.fetch())
            out.rows.push_back(st.packRow());
        // The cursor is closed before the transaction ends.
        st.closeCursor();
        return out;
    });
}

} // namespace tlvx
