#include "core/listgrid.h"

#include "core/boxes.h"
#include "core/dbcall.h"
#include "core/keyboard.h"
#include "core/settings.h"

#include <QEvent>
#include <QKeyEvent>
#include <QHeaderView>
#include <QStyle>
#include <QMessageBox>

#include <algorithm>
#include <cmath>

namespace tlvx {

void ShowListError(QWidget *parent, const QString &text)
{
    QMessageBox::critical(parent, box_title::error, text);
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
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setMinimumSectionSize(24);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &ListGrid::titleClicked);
    MakeKeyboardList(this);
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        applyColumns();
        updateSortIndicator();
        // The first row becomes current (its details show) but not selected: only rows the
        // user picked are ever acted on.
        if (m_model->rowCount() > 0)
            selectionModel()->setCurrentIndex(m_model->index(0, 0), QItemSelectionModel::NoUpdate);
        emit currentRowChanged(currentRowIndex());
    });
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { emit currentRowChanged(current.isValid() ? current.row() : -1); });
    applyColumns();
}

void ListGrid::applyColumns()
{
    const auto &cols = m_model->shownColumns();
    for (int i = 0; i < cols.size(); ++i)
        setColumnHidden(i, cols.at(i).hidden);
    fitColumns();
}

bool ListGrid::viewportEvent(QEvent *event)
{
    // The viewport narrows when the vertical scroll bar comes, not only with the window.
    if (event->type() == QEvent::Resize)
        fitColumns();
    return QTableView::viewportEvent(event);
}

QItemSelectionModel::SelectionFlags ListGrid::selectionCommand(const QModelIndex &index, const QEvent *event) const
{
    // Ctrl with an arrow would move the current row (whose details show) away from the
    // selected rows the actions act on; here it moves the selection along, as a plain arrow.
    // Shift still extends the selection and Ctrl+Space still toggles a row.
    if (event && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        const bool moving = key->key() != Qt::Key_Space && key->key() != Qt::Key_Select;
        if (moving && (key->modifiers() & Qt::ControlModifier) && !(key->modifiers() & Qt::ShiftModifier))
            return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    }
    return QTableView::selectionCommand(index, event);
}

void ListGrid::fitColumns()
{
    const int count = m_model->columnCount();
    if (count == 0)
        return;
    // What each column needs: its title with the sort arrow, and its widest value among the
    // first rows; long texts are held back so that one message does not push the rest away.
    const QFontMetrics fm(font());
    const QFontMetrics hfm(horizontalHeader()->font());
    const int rows = std::min(m_model->rowCount(), 60);
    const int pad = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 10;
    const int textCap = fm.horizontalAdvance(QLatin1Char('x')) * 45;
    QVector<int> want(count, 0);
    QVector<int> least(count, 0);
    QVector<bool> elastic(count, false);
    int total = 0;
    for (int c = 0; c < count; ++c) {
        if (isColumnHidden(c))
            continue;
        const int title = hfm.horizontalAdvance(m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) + pad + 14;
        int content = 0;
        bool text = false;
        bool typeKnown = false;
        for (int r = 0; r < rows; ++r) {
            const QModelIndex i = m_model->index(r, c);
            // Widths count only up to textCap (below), so a long text is not measured further.
            content = std::max(content, m_widths.width(font(), i.data(Qt::DisplayRole).toString(), textCap) + pad);
            // A column holds one type: its first value that is not null tells it.
            if (!typeKnown) {
                const QVariant v = i.data(Qt::UserRole);
                typeKnown = !v.isNull();
                text = v.typeId() == QMetaType::QString;
            }
        }
        // Free texts (messages, names) take the room that is left; numbers and dates keep theirs.
        elastic[c] = text && content > fm.horizontalAdvance(QLatin1Char('x')) * 16;
        least[c] = elastic[c] ? std::max(title, std::min(content, fm.horizontalAdvance(QLatin1Char('x')) * 8)) : std::max(title, content);
        want[c] = std::max(least[c], std::min(content, textCap));
        total += want[c];
    }
    const int room = viewport()->width() > 50 ? viewport()->width() : width() - 4;
    QVector<int> widths = want;
    int elasticTotal = 0;
    for (int c = 0; c < count; ++c)
        if (elastic[c])
            elasticTotal += want[c];
    if (total < room) {
        // Spare room goes to the free texts, or to every column when there are none.
        const int spare = room - total;
        const int base = elasticTotal > 0 ? elasticTotal : total;
        int given = 0;
        int last = -1;
        for (int c = 0; c < count; ++c) {
            if (isColumnHidden(c) || (elasticTotal > 0 && !elastic[c]))
                continue;
            const int add = int(qint64(spare) * want[c] / std::max(base, 1));
            widths[c] += add;
            given += add;
            last = c;
        }
        if (last >= 0)
            widths[last] += spare - given;
    } else if (total > room) {
        // Too narrow: the free texts give up width down to their least, in proportion.
        int give = 0;
        for (int c = 0; c < count; ++c)
            if (elastic[c])
                give += want[c] - least[c];
        const int need = std::min(total - room, give);
        int taken = 0;
        int last = -1;
        for (int c = 0; c < count && give > 0; ++c) {
            if (!elastic[c])
                continue;
            const int cut = int(qint64(need) * (want[c] - least[c]) / give);
            widths[c] -= cut;
            taken += cut;
            last = c;
        }
        // What the rounding left over comes off the last free text, as far as it can give.
        if (last >= 0)
            widths[last] -= std::min(need - taken, widths[last] - least[last]);
    }
    for (int c = 0; c < count; ++c)
        if (!isColumnHidden(c))
            setColumnWidth(c, widths[c]);
}

namespace {
// Characters that take their own advance whatever stands beside them: no joining, no combining.
bool addsUp(char16_t u)
{
    return (u >= 0x20 && u < 0x7f) || (u >= 0xa0 && u < 0x250) || (u >= 0x400 && u < 0x483) || (u >= 0x48a && u < 0x530) ||
           (u >= 0x2010 && u < 0x2028) || (u >= 0x2030 && u < 0x205f) || (u >= 0x20a0 && u < 0x20c0) || u == 0x2116 ||
           u == 0x2122;
}
} // namespace

int TextWidths::width(const QFont &font, const QString &text, int limit)
{
    if (m_font != font) {
        m_advances.clear();
        m_font = font;
    }
    // Fractions are kept: rounding each letter would lose up to half a pixel per letter.
    const QFontMetricsF fm(font);
    qreal sum = 0;
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (!addsUp(u))
            return QFontMetrics(font).horizontalAdvance(text);
        auto it = m_advances.constFind(u);
        if (it == m_advances.cend())
            it = m_advances.insert(u, fm.horizontalAdvance(ch));
        sum += *it;
        if (sum >= limit)
            break;
    }
    return int(std::ceil(sum));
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

QList<int> ListGrid::selectedRowNumbers() const
{
    // The selection's ranges are walked as they are: asking the selection model for its rows
    // costs the square of their number when they are scattered.
    QList<int> rows;
    for (const QItemSelectionRange &range : selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows << r;
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

QVariantList ListGrid::selectedValues(const QString &field) const
{
    const QList<int> rows = selectedRowNumbers();
    const int index = m_model->fieldIndex(field);
    QVariantList values;
    values.reserve(rows.size());
    for (int r : rows)
        values << m_model->valueAt(r, index);
    return values;
}

QList<qint64> ListGrid::selectedIds(const QString &field) const
{
    QList<qint64> ids;
    const QVariantList values = selectedValues(field);
    ids.reserve(values.size());
    for (const QVariant &v : values) {
        qint64 id = 0;
        // Integer keys as they are; a key read as text goes through the one ID parser.
        if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
            ids << v.toLongLong();
        else if (ParseId(v.toString(), id))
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
