/*
 * Shows rows of string values in a read-only table that selects one whole row at a time, with
 * columns described by AdminColumn entries. Rows go into a QStandardItemModel that sits behind a
 * QSortFilterProxyModel, so appendRow and clearRows change the source model while rows, value,
 * currentValue and selectRow count rows in sorted order. Each cell keeps its raw string under
 * Qt::UserRole and a sort key under SortRole, and the proxy sorts by that key. Fields are found by
 * case-insensitive name. After a fill, fitColumns and minimumSizeHint size the columns and the
 * widget from header and cell hints.
 */
#include "admin/admingrid.h"

#include "core/dbcall.h"
#include "core/keyboard.h"
#include <QHeaderView>
#include <algorithm>
#include <QScrollBar>
#include <QLocale>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

namespace tlvx {

namespace {
// Kept apart from Qt::UserRole so value() always reads back the raw text. A Number cell "1,5" in a
// comma locale sorts by the double 1.5.
constexpr int SortRole = Qt::UserRole + 1;
// Upper bound in pixels on the width neededWidth returns.
constexpr int MaxColumnNeed = 220;
} // namespace

AdminGrid::AdminGrid(const QVector<AdminColumn> &columns, QWidget *parent)
    : QTableView(parent), m_columns(columns)
{
    // Starts with no rows and one column per AdminColumn, so column c of the model matches
    // m_columns[c], which fieldIndex relies on.
    m_model = new QStandardItemModel(0, int(columns.size()), this);
    for (int c = 0; c < columns.size(); ++c)
        m_model->setHeaderData(c, Qt::Horizontal, columns.at(c).title);
    m_proxy = new QSortFilterProxyModel(this);
    // Sorting uses SortRole rather than the display text, so numbers and check boxes sort by
    // value.
    m_proxy->setSortRole(SortRole);
    m_proxy->setSourceModel(m_model);
    setModel(m_proxy);
    // The proxy neither filters nor moves columns, so source column c is also view column c.
    for (int c = 0; c < columns.size(); ++c) {
        setColumnHidden(c, columns.at(c).hidden);
        if (columns.at(c).width > 0)
            setColumnWidth(c, columns.at(c).width);
    }
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::CustomContextMenu);
    setAlternatingRowColors(true);
    verticalHeader()->setVisible(false);
    // Each row is one text line tall plus 6 pixels.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    setSortingEnabled(true);
    MakeKeyboardList(this);
    // The index is not passed on, so a listener reads the row through currentValue or value.
    connect(this, &QAbstractItemView::doubleClicked, this, Guarded(this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit rowDoubleClicked();
    }));
}

// Linear, case-insensitive search that returns the first match, or -1 when no field matches.
int AdminGrid::fieldIndex(const QString &field) const
{
    for (int c = 0; c < m_columns.size(); ++c)
        if (m_columns.at(c).field.compare(field, Qt::CaseInsensitive) == 0)
            return c;
    return -1;
}

void AdminGrid::setSortColumn(const QString &field, Qt::SortOrder order)
{
    // An unknown field leaves the sort as it is.
    const int c = fieldIndex(field);
    if (c >= 0)
        sortByColumn(c, order);
}

int AdminGrid::neededWidth(int column) const
{
    // Takes the larger of the title hint and the widest cell hint, then caps it. Header 90 and
    // cells 300 give 220.
    const int need = std::max(horizontalHeader()->sectionSizeHint(column), sizeHintForColumn(column));
    return std::min(need, MaxColumnNeed);
}

void AdminGrid::fitColumns()
{
    for (int c = 0; c < m_columns.size(); ++c)
        if (!isColumnHidden(c))
            setColumnWidth(c, neededWidth(c));
    updateGeometry();
}

QSize AdminGrid::minimumSizeHint() const
{
    // Counts the frame on both sides plus a vertical scroll bar, so all shown columns fit beside
    // it. The height comes from QTableView.
    int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < m_columns.size(); ++c)
        if (!isColumnHidden(c))
            width += neededWidth(c);
    return {width, QTableView::minimumSizeHint().height()};
}

void AdminGrid::clearRows() { m_model->removeRows(0, m_model->rowCount()); }

void AdminGrid::appendRow(const QStringList &values)
{
    QList<QStandardItem *> items;
    const QLocale loc;
    for (int c = 0; c < m_columns.size(); ++c) {
        // QStringList::value gives an empty string past the end, so a short list leaves the last
        // cells empty and extra values are ignored.
        const QString text = values.value(c);
        auto *item = new QStandardItem;
        // No editable or user-checkable flag, so check columns only display their state.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setData(text, Qt::UserRole);
        switch (m_columns.at(c).kind) {
        case AdminColumn::Check: {
            // Only exactly "1" ticks the box. "true" or " 1" stay unticked.
            const bool ticked = text == QLatin1String("1");
            item->setData(ticked ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
            item->setData(ticked ? 1 : 0, SortRole);
            break;
        }
        case AdminColumn::Number: {
            item->setText(text);
            bool ok = false;
            // Parsed in the default locale. Text that does not parse gets a null sort key.
            const double v = loc.toDouble(text, &ok);
            item->setData(ok ? QVariant(v) : QVariant(), SortRole);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            break;
        }
        case AdminColumn::Text:
            item->setText(text);
            item->setData(text, SortRole);
            break;
        }
        items << item;
    }
    m_model->appendRow(items);
}

int AdminGrid::rows() const { return m_proxy->rowCount(); }

QString AdminGrid::value(int row, const QString &field) const
{
    const int c = fieldIndex(field);
    if (c < 0 || row < 0 || row >= m_proxy->rowCount())
        return {};
    // Reads through the proxy, so row is a position in sorted order.
    return m_proxy->index(row, c).data(Qt::UserRole).toString();
}

QString AdminGrid::currentValue(const QString &field) const
{
    const QModelIndex cur = currentIndex();
    return cur.isValid() ? value(cur.row(), field) : QString();
}

bool AdminGrid::selectRow(const QString &field, const QString &value)
{
    // The first row in sorted order whose raw value is exactly equal wins. The value comparison is
    // case-sensitive, unlike the field lookup.
    for (int r = 0; r < rows(); ++r) {
        if (this->value(r, field) == value) {
            // Column 0 of that row becomes current, and with SelectRows the whole row is selected.
            setCurrentIndex(m_proxy->index(r, 0));
            return true;
        }
    }
    return false;
}

} // namespace tlvx
