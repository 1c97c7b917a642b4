#pragma once
// The grid every list of the main window is shown in: read-only, whole rows, several rows
// selectable with Ctrl, titles that sort.
#include "core/listmodel.h"

#include <QFont>
#include <QHash>
#include <QTableView>
#include <climits>
#include <functional>

namespace tlvx {

// Widths of characters in one font, remembered as they are met. width() adds them up for texts
// whose characters need no shaping (Latin, Cyrillic, digits, punctuation), which is never less than
// the laid-out width since kerning only draws letters together; any other text is laid out whole.
// Counting stops once the sum reaches limit.
class TextWidths {
public:
    int width(const QFont &font, const QString &text, int limit = INT_MAX);

private:
    QHash<char16_t, qreal> m_advances;
    QFont m_font;
};

class ListGrid : public QTableView {
    Q_OBJECT
public:
    explicit ListGrid(ListModel *model, QWidget *parent = nullptr);

    ListModel *listModel() const { return m_model; }
    // Runs before a title click sorts; returning false cancels the click (no connection).
    void setSortGuard(std::function<bool()> guard) { m_guard = std::move(guard); }
    // Rows the user selected, in order.
    QList<int> selectedRowNumbers() const;
    // Values of a field in the selected rows, in row order.
    QVariantList selectedValues(const QString &field) const;
    // IDs of the selected rows, in row order; rows without a readable ID are left out.
    QList<qint64> selectedIds(const QString &field = QStringLiteral("ID")) const;
    int currentRowIndex() const;
    QVariant currentValue(const QString &field) const;
    // Applies the model's column layout: hidden columns, then fitColumns().
    void applyColumns();
    // Columns as wide as their titles and first values, sharing the grid's width: free texts
    // take what is left over and give way first when the grid is narrow.
    void fitColumns();
    // Reopens the list keeping its sort; a failure is shown in an error box and leaves it closed.
    bool reopenList();

signals:
    void currentRowChanged(int row);

protected:
    bool viewportEvent(QEvent *event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex &index,
                                                         const QEvent *event = nullptr) const override;

private:
    void titleClicked(int section);
    void updateSortIndicator();

    ListModel *m_model;
    std::function<bool()> m_guard;
    TextWidths m_widths;
};

// Shows a list's query failure the way the toolkit reports an error.
void ShowListError(QWidget *parent, const QString &text);

} // namespace tlvx
