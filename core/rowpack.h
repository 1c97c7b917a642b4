#pragma once
// Many rows in one execute. Each row's text fields go into a few long string parameters, every
// field as its length in a fixed number of digits followed by its characters, and one prepared
// EXECUTE BLOCK walks them on the server running the row's statements. One execute takes up to
// 64 KB of parameters, so a turn to a distant server carries hundreds of rows instead of fifty.
// Texts travel as Windows-1251, one byte per character, so lengths in characters are bytes.
#include "core/fb.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>

namespace tlvx {

struct RowPackField {
    QString type;     // PSQL type of the field's variable in the block (BlockTextType of its column)
    int maxChars = 0; // the longest value the column takes, as the server says; 0: unknown
};

// The field for a column as the server describes it: its type and its size.
RowPackField RowPackFieldFor(const fb::Column &column);

struct RowPackShape {
    QStringList leading;           // parameters before the packs, "RID BIGINT"; values given per run
    QList<RowPackField> fields;    // the variables :F0, :F1, ... each row fills
    QStringList variables;         // further local variables the statements use, "RID BIGINT"
    QString perRow;                // PSQL run for every row
};

class RowPackWriter {
public:
    using Row = QVector<QByteArray>; // Windows-1251 bytes of each field

    // leadingBytes: room the leading parameters take in the message (the packs get the rest).
    RowPackWriter(fb::Transaction &tr, RowPackShape shape, int maxRows, int leadingBytes = 0);

    // False for a row no pack can carry (a field longer than its column or its length digits, or
    // a row longer than one pack parameter): the caller writes it by a statement of its own.
    bool packable(const Row &row) const;
    // True when the row still fits into the pending pack.
    bool roomFor(const Row &row) const;
    bool empty() const { return m_rows.isEmpty(); }
    int pending() const { return int(m_rows.size()); }
    void add(const Row &row, int tag);

    // Writes the pending rows in one execute. When the server refuses the pack, the rows are
    // written again in halves, then one by one, to find the row refused; its tag goes into
    // refusedTag and the server's error is rethrown. A lost connection or a given-up call is
    // rethrown at once, naming no row.
    void flush(const QVariantList &leading, int &refusedTag);

    // The digits of a field's length for a column of maxChars characters.
    static int lengthDigits(int maxChars);
    // A row as the pack carries it (for tests and sizes).
    QByteArray encode(const Row &row) const;

private:
    QString blockSql() const;
    void run(const QVariantList &leading, qsizetype from, qsizetype to);
    bool tryRun(const QVariantList &leading, qsizetype from, qsizetype to);
    qsizetype locate(const QVariantList &leading, qsizetype from, qsizetype to);

    fb::Transaction &m_tr;
    RowPackShape m_shape;
    int m_maxRows;
    int m_packBytes;
    QVector<int> m_digits;
    std::unique_ptr<fb::Statement> m_block;
    QList<QByteArray> m_rows; // encoded
    QList<int> m_tags;
    std::vector<int> m_fill;  // bytes in each pack parameter of the pending rows
};

} // namespace tlvx
