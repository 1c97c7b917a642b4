/*
 * Serves a table whose first column is a tick box and whose other columns take their text from the
 * CheckColumn functions over the packed rows. m_order maps each grid row to its packed row, while
 * m_ticked and m_tickedCount are kept by packed row, so a sort only permutes m_order and every
 * tick follows its row. setRows resets the order to the identity and ticks everything. The view's
 * clicks in column 0 come back through setData into setTicked.
 */
#include "core/checkrowsmodel.h"

#include <algorithm>
#include <numeric>

namespace tlvx {

CheckRowsModel::CheckRowsModel(const QString &tickName, const QString &tickTitle, QVector<CheckColumn> columns,
                               QObject *parent)
    : QAbstractTableModel(parent), m_tickName(tickName), m_tickTitle(tickTitle), m_columns(std::move(columns))
{
}

void CheckRowsModel::setRows(PackedRows rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_order.resize(m_rows.size());
    // The order starts as the identity: three rows give m_order [0,1,2], so grid row n is packed
    // row n until sort runs.
    std::iota(m_order.begin(), m_order.end(), 0);
    m_ticked = QVector<char>(m_rows.size(), 1);
    m_tickedCount = m_rows.size();
    endResetModel();
}

bool CheckRowsModel::isTicked(int gridRow) const
{
    return gridRow >= 0 && gridRow < m_order.size() && m_ticked.at(m_order.at(gridRow));
}

void CheckRowsModel::setTicked(int gridRow, bool ticked)
{
    if (gridRow < 0 || gridRow >= m_order.size())
        return;
    char &t = m_ticked[m_order.at(gridRow)];
    // An unchanged tick returns early, so m_tickedCount is not counted twice and no signal goes
    // out.
    if (bool(t) == ticked)
        return;
    t = ticked ? 1 : 0;
    m_tickedCount += ticked ? 1 : -1;
    // The signal names the grid row, not the packed row, and only the check state role.
    const QModelIndex i = index(gridRow, 0);
    emit dataChanged(i, i, {Qt::CheckStateRole});
}

void CheckRowsModel::setAllTicked(bool ticked)
{
    std::fill(m_ticked.begin(), m_ticked.end(), ticked ? 1 : 0);
    m_tickedCount = ticked ? int(m_ticked.size()) : 0;
    // An empty model emits nothing, since its last index would be row -1.
    if (!m_order.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_order.size()) - 1, 0), {Qt::CheckStateRole});
}

QList<int> CheckRowsModel::tickedSources() const
{
    QList<int> out;
    out.reserve(m_tickedCount);
    // This walks grid order and tests each packed row's tick: with m_order [2,0,1] and packed rows
    // 0 and 2 ticked, the result is [2,0].
    for (int src : m_order)
        if (m_ticked.at(src))
            out << src;
    return out;
}

int CheckRowsModel::columnOf(const QString &name) const
{
    // The tick column's name is tested first, so a given column with the same name is never found
    // by it.
    if (name == m_tickName)
        return 0;
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns.at(i).name == name)
            return i + 1;
    return -1;
}

QString CheckRowsModel::cellText(int gridRow, const QString &columnName) const
{
    const int c = columnOf(columnName);
    // A column below 1 covers both an absent name and the tick column, which has no text.
    if (c < 1 || gridRow < 0 || gridRow >= m_order.size())
        return {};
    return m_columns.at(c - 1).text(m_rows, m_order.at(gridRow));
}

int CheckRowsModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_order.size()); }

int CheckRowsModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_columns.size()) + 1; }

QVariant CheckRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_order.size())
        return {};
    if (index.column() == 0) {
        if (role == Qt::CheckStateRole)
            return isTicked(index.row()) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        QString text = m_columns.at(index.column() - 1).text(m_rows, m_order.at(index.row()));
        // Only a text longer than 40 characters gets a tooltip.
        if (role == Qt::ToolTipRole)
            return text.size() > 40 ? QVariant(text) : QVariant();
        // Multi-line texts show their first line in the grid.
        const qsizetype nl = text.indexOf(QLatin1Char('\n'));
        // For example, "first\nsecond" shows as "first …".
        if (nl >= 0)
            text = text.left(nl).trimmed() + QStringLiteral(" …");
        return text;
    }
    return {};
}

bool CheckRowsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole)
        return false;
    // Any check state other than Qt::Checked, partial included, unticks the row.
    setTicked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags CheckRowsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Only the tick column is user-checkable, matching setData, which refuses every other column.
    if (index.column() == 0)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

QVariant CheckRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section == 0)
        return m_tickTitle;
    // A section past the given columns has no title.
    return section - 1 < m_columns.size() ? QVariant(m_columns.at(section - 1).title) : QVariant();
}

void CheckRowsModel::sort(int column, Qt::SortOrder order)
{
    // The tick column and unknown columns are not sorted, and neither is an empty model.
    if (column < 1 || column > m_columns.size() || m_order.isEmpty())
        return;
    const CheckColumn &c = m_columns.at(column - 1);
    // One key per row, read once: a comparison must not unpack rows.
    QVector<QVariant> keys(m_rows.size());
    for (int r = 0; r < m_rows.size(); ++r)
        keys[r] = c.sortKey ? c.sortKey(m_rows, r) : QVariant(c.text(m_rows, r));
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    // The old order is kept to translate the persistent indexes once the sort is done.
    QVector<int> oldOrder = m_order;
    std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
        const QPartialOrdering o = QVariant::compare(keys.at(a), keys.at(b));
        // Equal or unordered keys compare false both ways, so stable_sort keeps such rows in their
        // present grid order.
        return order == Qt::AscendingOrder ? o == QPartialOrdering::Less : o == QPartialOrdering::Greater;
    });
    // gridOf inverts the new order, mapping each packed row to its grid row.
    QVector<int> gridOf(m_rows.size());
    for (int g = 0; g < m_order.size(); ++g)
        gridOf[m_order.at(g)] = g;
    QModelIndexList after;
    // Each persistent index goes from old grid row to packed row to new grid row: with old order
    // [2,0,1] and new order [0,1,2], an index on grid row 0 (packed row 2) moves to grid row 2.
    for (const QModelIndex &i : before)
        after << index(gridOf.at(oldOrder.at(i.row())), i.column());
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

} // namespace tlvx
