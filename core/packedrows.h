#pragma once
// Rows of a query read whole into memory in the packed form of fb::Statement::packRow: a result
// grid of 100,000 rows costs about one byte array per row, values decoded only when shown.
#include "core/fb.h"
#include "core/listmodel.h"
#include "core/settings.h"

#include <QVector>

namespace tlvx {

struct PackedRows {
    QVector<fb::Column> columns;
    QVector<QByteArray> rows;

    int size() const { return int(rows.size()); }
    int fieldIndex(const QString &field) const;
    QVariant value(int row, int column) const;
    QVariant value(int row, const QString &field) const { return value(row, fieldIndex(field)); }
    // The value as text, trimmed (texts, numbers; dates as the caller formats them itself).
    QString text(int row, int column) const;
};

// Runs the query on an own connection from the settings in one short read transaction and reads
// every row. Throws ConnectFailed or fb::Error.
PackedRows ReadPackedRows(const main_settings_rec_type &settings, const ListQuery &query);

} // namespace tlvx
