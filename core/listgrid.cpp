#include "core/listgrid.h"

#include "core/dbcall.h"
#include "core/settings.h"

#include <QHeaderView>
#include <QMessageBox>

#include <algorithm>

namespace tlvx {

void ShowListError(QWidget *parent, const QString &text)
{
    QMessageBox::critical(parent, QStringLiteral("Ошибка"), text);
}

ListGrid::ListGrid(ListModel *model, QWidget *parent)
    : QTableView(parent), m_model(model)
{
    setModel(model);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAlternatingRowColors(true);
    setWordWrap(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    verticalHeader()->setVisible(false);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    // No column is sorted at start, yet the arrow points down.
    horizontalHeader()->setSortIndicator(-1, Qt::DescendingOrder);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &ListGrid::titleClicked);
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        applyColumns();
        updateSortIndicator();
        if (m_model->rowCount() > 0)
            setCurrentIndex(m_model->index(0, 0));
        emit currentRowChanged(currentRowIndex());
    });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { emit currentRowChanged(current.isValid() ? current.row() : -1); });
    applyColumns();
}

void ListGrid::applyColumns()
{
    const auto &cols = m_model->shownColumns();
    for (int i = 0; i < cols.size(); ++i) {
        setColumnHidden(i, cols.at(i).hidden);
        if (cols.at(i).width > 0)
            setColumnWidth(i, cols.at(i).width);
    }
}

void ListGrid::titleClicked(int section)
{
    if (m_guard && !m_guard())
        return;
    try {
        m_model->sortByColumn(section);
    } catch (const std::exception &e) {
        ShowDbFailure(this, QStringLiteral("Не удалось отсортировать список."), e);
    }
    updateSortIndicator();
}

void ListGrid::updateSortIndicator()
{
    const SortState &s = m_model->sortState();
    int section = -1;
    const auto &cols = m_model->shownColumns();
    for (int i = 0; i < cols.size(); ++i)
        if (cols.at(i).field.compare(s.column, Qt::CaseInsensitive) == 0)
            section = i;
    horizontalHeader()->setSortIndicator(section, s.descending || section < 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
}

bool ListGrid::reopenList()
{
    try {
        m_model->reopen();
        return true;
    } catch (const std::exception &e) {
        ShowDbFailure(this, QStringLiteral("Не удалось прочитать список."), e);
        return false;
    }
}

QVariantList ListGrid::selectedValues(const QString &field) const
{
    QList<int> rows;
    for (const QModelIndex &i : selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    QVariantList values;
    for (int r : rows)
        values << m_model->value(r, field);
    return values;
}

QList<qint64> ListGrid::selectedIds(const QString &field) const
{
    QList<qint64> ids;
    for (const QVariant &v : selectedValues(field)) {
        qint64 id = 0;
        if (ParseId(v.toString(), id))
            ids << id;
    }
    return ids;
}

int ListGrid::currentRowIndex() const
{
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

QVariant ListGrid::currentValue(const QString &field) const
{
    return m_model->value(currentRowIndex(), field);
}

} // namespace tlvx
