/*
 * ResultGrid is a table view over a CheckRowsModel in which column 0 is not a query column: query
 * column i is shown at view column i + 1. search reads the rows through RunDbCall, hands them to
 * the model, sorts them by the header's current indicator and applies the columns again.
 * markSorted sets that indicator without sorting, while a click on a title sorts through
 * titleClicked. The context menu and the Space key tick or untick rows through the model.
 */
#include "core/resultgrid.h"

#include "core/connection.h"
#include "core/dbcall.h"
#include "core/keyboard.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QCheckBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QSignalBlocker>

namespace tlvx {

ResultGrid::ResultGrid(CheckRowsModel *model, QWidget *parent)
    : QTableView(parent), m_model(model)
{
    setModel(model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    setWordWrap(false);
    verticalHeader()->setVisible(false);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    {
        const QSignalBlocker quiet(horizontalHeader());
        // Section -1 marks no column, so until a mark is set the rows keep the query's order.
        horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    }
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setStretchLastSection(true);
    connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, &ResultGrid::titleClicked);

    MakeKeyboardList(this);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *all = new QAction(QStringLiteral("Отметить все"), this);
    auto *none = new QAction(QStringLiteral("Снять все"), this);
    connect(all, &QAction::triggered, this, [this] { m_model->setAllTicked(true); });
    connect(none, &QAction::triggered, this, [this] { m_model->setAllTicked(false); });
    addAction(all);
    addAction(none);
    applyColumns();
}

void ResultGrid::applyColumns()
{
    // Column 0 is 40 pixels wide; a query column with a width of 0 or less keeps the view's width.
    setColumnWidth(0, 40);
    const auto &cols = m_model->columns();
    for (int i = 0; i < cols.size(); ++i) {
        setColumnHidden(i + 1, cols.at(i).hidden);
        if (cols.at(i).width > 0)
            setColumnWidth(i + 1, cols.at(i).width);
    }
}

bool ResultGrid::search(const ListQuery &query, const QString &waitText)
{
    PackedRows rows;
    try {
        DbCallOptions options;
        options.waitText = waitText;
        // The lambda copies MainSettings and the query, so the call works on its own copies while
        // it runs.
        rows = RunDbCall(this, [settings = MainSettings, query] { return ReadPackedRows(settings, query); }, options);
    } catch (const DbCallAborted &e) {
        QMessageBox::warning(this, QStringLiteral("Внимание"), e.text());
        return false;
    } catch (const std::exception &e) {
        QMessageBox::critical(this, QStringLiteral("Ошибка"), FailureText(e));
        return false;
    }
    m_model->setRows(std::move(rows));
    // The rows come in the query's order; the title's arrow stays true: they are put in the
    // order it shows.
    const int sorted = horizontalHeader()->sortIndicatorSection();
    // No mark (-1) or a mark on column 0 leaves the query's order; a mark on section 3,
    // descending, sorts model column 3 descending.
    if (sorted >= 1 && sorted < m_model->columnCount())
        m_model->sort(sorted, horizontalHeader()->sortIndicatorOrder());
    // Applied after the new rows so that widths and hidden flags follow the columns that came with
    // them.
    applyColumns();
    // An empty result returns false although the call itself succeeded.
    return m_model->rowCount() > 0;
}

QLabel *BoldHeading(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

void ResultGrid::markSorted(const QString &columnName, Qt::SortOrder order)
{
    const QSignalBlocker quiet(horizontalHeader());
    // Blocked so the mark does not sort the rows already shown; the next search puts its rows in
    // this order.
    horizontalHeader()->setSortIndicator(m_model->columnOf(columnName), order);
}

void ResultGrid::titleClicked(int section, Qt::SortOrder order)
{
    // The header flips its indicator itself: another column sorts ascending, the same one flips.
    if (section >= 1)
        m_model->sort(section, order);
}

void ResultGrid::keyPressEvent(QKeyEvent *event)
{
    // Space ticks or unticks the selected rows.
    if (event->key() == Qt::Key_Space && selectionModel()) {
        const QModelIndexList rows = selectionModel()->selectedRows();
        if (!rows.isEmpty()) {
            // The first selected row decides: if it is unticked every selected row becomes ticked,
            // otherwise every selected row is unticked.
            const bool tick = !m_model->isTicked(rows.first().row());
            for (const QModelIndex &i : rows)
                m_model->setTicked(i.row(), tick);
            return;
        }
    }
    // Space with no row selected, and every other key, goes to the table view.
    QTableView::keyPressEvent(event);
}

void ApplyTick(QCheckBox *tick, const QList<QWidget *> &inputs)
{
    for (QWidget *w : inputs)
        w->setEnabled(tick->isChecked());
}

void EnableWithTick(QCheckBox *tick, const QList<QWidget *> &inputs)
{
    // Applied once now, then on every toggle; the lambda keeps its own copy of the input list.
    ApplyTick(tick, inputs);
    QObject::connect(tick, &QCheckBox::toggled, tick, [tick, inputs] { ApplyTick(tick, inputs); });
}

} // namespace tlvx
