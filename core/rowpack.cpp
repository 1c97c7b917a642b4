/*
 * RowPackWriter collects rows encoded as length-prefixed fields into up to kPacks string
 * parameters of m_packBytes each, and flush sends them through one prepared EXECUTE BLOCK that
 * blockSql builds. The caller checks packable and roomFor before each add and flushes when roomFor
 * says no. m_fill counts each pack's bytes, so add and run split the rows into packs by the same
 * rule. When the server refuses a flush, locate replays halves and then single rows to find the
 * refused row; its tag is reported before the server's error is rethrown.
 */
#include "core/rowpack.h"

#include "core/connection.h"

#include <ibase.h>

#include <algorithm>

namespace tlvx {

namespace {
// Pack parameters per execute, and the input message's room for all parameters together
// (its lengths are 16-bit; a VARCHAR parameter carries at most 32,765 bytes).
constexpr int kPacks = 2;
// The two packs share 64,000 bytes minus the leading parameters, at most 32,000 each.
constexpr int kMessageRoom = 64000;
constexpr int kMaxPackBytes = 32000;
// Replayed packs this small go row by row at once.
constexpr qsizetype kRowByRow = 4;
} // namespace

RowPackField RowPackFieldFor(const fb::Column &column)
{
    // A BLOB column gets maxChars 0, so no length check applies and lengthDigits gives it 5
    // digits.
    return {BlockTextType(column), column.type == SQL_BLOB ? 0 : int(column.length)};
}

// Examples: maxChars 40 gives 2 digits, 100 gives 3, and an unknown size (0) gives 5, enough for
// 99,999 characters.
int RowPackWriter::lengthDigits(int maxChars)
{
    if (maxChars <= 0)
        return 5;
    int digits = 1;
    for (int n = maxChars; n >= 10; n /= 10)
        ++digits;
    return digits;
}

RowPackWriter::RowPackWriter(fb::Transaction &tr, RowPackShape shape, int maxRows, int leadingBytes)
    : m_tr(tr), m_shape(std::move(shape)), m_maxRows(std::max(1, maxRows)),
      m_packBytes(std::clamp((kMessageRoom - leadingBytes) / kPacks, 1000, kMaxPackBytes))
{
    for (const RowPackField &f : std::as_const(m_shape.fields))
        m_digits << lengthDigits(f.maxChars);
}

QByteArray RowPackWriter::encode(const Row &row) const
{
    QByteArray out;
    qsizetype size = 0;
    for (const QByteArray &f : row)
        size += f.size() + 5;
    out.reserve(size);
    for (qsizetype i = 0; i < row.size(); ++i)
        out += QByteArray::number(row.at(i).size()).rightJustified(m_digits.at(i), '0') + row.at(i);
    return out;
}

bool RowPackWriter::packable(const Row &row) const
{
    // A row with another field count than the shape would not match the block's variables F0, F1
    // and so on.
    if (row.size() != m_digits.size())
        return false;
    qsizetype size = 0;
    for (qsizetype i = 0; i < row.size(); ++i) {
        const int limit = m_shape.fields.at(i).maxChars;
        // Longer than the column: the server refuses it, and a row of its own names its line.
        if (limit > 0 && row.at(i).size() > limit)
            return false;
        // The length must fit its digits: a 100,000-byte value in a 5-digit BLOB field cannot be
        // written.
        if (QByteArray::number(row.at(i).size()).size() > m_digits.at(i))
            return false;
        size += row.at(i).size() + m_digits.at(i);
    }
    // The row alone must fit into one pack.
    return size <= m_packBytes;
}

bool RowPackWriter::roomFor(const Row &row) const
{
    // maxRows caps the pending rows whatever their bytes.
    if (m_rows.size() >= m_maxRows)
        return false;
    qsizetype size = 0;
    for (qsizetype i = 0; i < row.size(); ++i)
        size += row.at(i).size() + m_digits.value(i);
    // With one pack in use a row that overflows it opens the second: fill {31000} takes a
    // 2,000-byte row; fill {31000, 20000} refuses a 15,000-byte row, as no third pack exists.
    if (m_fill.empty())
        return size <= m_packBytes;
    // Rows stay in their order: into the pack being filled, else the next one.
    return m_fill.back() + size <= m_packBytes || (int(m_fill.size()) < kPacks && size <= m_packBytes);
}

void RowPackWriter::add(const Row &row, int tag)
{
    const QByteArray bytes = encode(row);
    // The same rule run uses to split the rows, so the packs counted here are the packs sent.
    if (m_fill.empty() || m_fill.back() + bytes.size() > m_packBytes)
        m_fill.push_back(0);
    m_fill.back() += int(bytes.size());
    m_rows << bytes;
    m_tags << tag;
}

QString RowPackWriter::blockSql() const
{
    // Each leading declaration becomes an input such as "RID BIGINT = ?", bound in order before
    // the packs.
    QStringList params = m_shape.leading;
    for (QString &p : params)
        p += QStringLiteral(" = ?");
    for (int k = 0; k < kPacks; ++k)
        params << QStringLiteral("PK_%1 VARCHAR(%2) CHARACTER SET WIN1251 = ?").arg(k).arg(m_packBytes);
    QString sql = QStringLiteral("EXECUTE BLOCK (") + params.join(QStringLiteral(", ")) + QStringLiteral(") AS\n");
    sql += QStringLiteral("DECLARE PK_S VARCHAR(%1) CHARACTER SET WIN1251;\n").arg(m_packBytes);
    sql += QStringLiteral("DECLARE PK_N INTEGER; DECLARE PK_I INTEGER; DECLARE PK_E INTEGER; DECLARE PK_L INTEGER;\n");
    for (qsizetype i = 0; i < m_shape.fields.size(); ++i)
        sql += QStringLiteral("DECLARE F%1 %2;\n").arg(i).arg(m_shape.fields.at(i).type);
    for (const QString &v : m_shape.variables)
        sql += QStringLiteral("DECLARE %1;\n").arg(v);
    // The block walks PK_0 and PK_1 in turn through PK_S; an empty or null pack gives PK_E 0 and
    // skips the row loop.
    sql += QStringLiteral("BEGIN\nPK_N = 0;\nWHILE (PK_N < %1) DO BEGIN\n").arg(kPacks);
    for (int k = 0; k < kPacks; ++k)
        sql += QStringLiteral("%1IF (PK_N = %2) THEN PK_S = :PK_%2;\n").arg(k ? QStringLiteral("ELSE ") : QString()).arg(k);
    sql += QStringLiteral("PK_I = 1; PK_E = COALESCE(CHAR_LENGTH(PK_S), 0);\nWHILE (PK_I <= PK_E) DO BEGIN\n");
    // Traced with "03ABC000": F0's length "03" at position 1 gives F0 "ABC" and PK_I 6; F1's
    // length "000" gives an empty F1 and PK_I 9, past PK_E 8, which ends the loop.
    for (qsizetype i = 0; i < m_shape.fields.size(); ++i)
        sql += QStringLiteral("PK_L = CAST(SUBSTRING(PK_S FROM PK_I FOR %1) AS INTEGER); "
                              "F%2 = SUBSTRING(PK_S FROM PK_I + %1 FOR PK_L); PK_I = PK_I + %1 + PK_L;\n")
                   .arg(m_digits.at(i))
                   .arg(i);
    // perRow runs once for each row, after its fields are read.
    sql += m_shape.perRow + QStringLiteral("\nEND\nPK_N = PK_N + 1;\nEND\nEND");
    return sql;
}

void RowPackWriter::run(const QVariantList &leading, qsizetype from, qsizetype to)
{
    // Prepared once, then reused by every run and replay.
    if (!m_block)
        m_block = std::make_unique<fb::Statement>(m_tr, blockSql());
    QVector<QByteArray> packs(kPacks);
    int k = 0;
    for (qsizetype i = from; i < to; ++i) {
        // A row that would need a third pack throws logic_error rather than being dropped.
        if (packs[k].size() + m_rows.at(i).size() > m_packBytes && ++k == kPacks)
            throw std::logic_error("RowPackWriter: rows beyond the packs");
        packs[k] += m_rows.at(i);
    }
    // Unused packs are sent as empty byte arrays.
    QVariantList params = leading;
    for (const QByteArray &p : packs)
        params << p;
    m_block->run(params);
}

bool RowPackWriter::tryRun(const QVariantList &leading, qsizetype from, qsizetype to)
{
    try {
        run(leading, from, to);
        return true;
    } catch (const fb::Error &e) {
        RethrowIfCallGivenUp();
        // Only the server's refusal of a row is looked into; a lost connection names none.
        if (e.codes().empty() || e.isConnectionLost() || e.hasCode(fb::code::cancelled))
            throw;
        // False means the server refused some row in the range; the range's rows are not stored.
        return false;
    }
}

qsizetype RowPackWriter::locate(const QVariantList &leading, qsizetype from, qsizetype to)
{
    // [from, to) was refused as a whole, every row before it is stored.
    if (to - from <= kRowByRow) {
        for (qsizetype i = from; i < to; ++i)
            if (!tryRun(leading, i, i + 1))
                return i;
        return -1;
    }
    const qsizetype mid = from + (to - from) / 2;
    if (!tryRun(leading, from, mid))
        return locate(leading, from, mid);
    if (!tryRun(leading, mid, to))
        return locate(leading, mid, to);
    // Both halves pass when each runs alone, so -1 names no row.
    return -1; // each half alone goes through: no row to blame
}

void RowPackWriter::flush(const QVariantList &leading, int &refusedTag)
{
    if (m_rows.isEmpty())
        return;
    // A block the server cannot prepare is no row's fault.
    if (!m_block)
        m_block = std::make_unique<fb::Statement>(m_tr, blockSql());
    try {
        run(leading, 0, m_rows.size());
    } catch (const fb::Error &e) {
        RethrowIfCallGivenUp();
        if (e.codes().empty() || e.isConnectionLost() || e.hasCode(fb::code::cancelled))
            throw;
        // Copied before locate, whose replays throw and catch errors of their own.
        const fb::Error refused = e;
        const qsizetype row = locate(leading, 0, m_rows.size());
        if (row >= 0)
            refusedTag = m_tags.at(row);
        // The pending rows are dropped before the rethrow, so the writer is empty for the next
        // rows.
        m_rows.clear();
        m_tags.clear();
        m_fill.clear();
        throw refused;
    }
    m_rows.clear();
    m_tags.clear();
    m_fill.clear();
}

} // namespace tlvx
