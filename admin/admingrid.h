#pragma once
// The report grids of the administration tab: filled row by row by the program, one row
// selectable, text and display-only check-box columns, hidden columns, titles that sort.
#include <QStringList>
#include <QTableView>
#include <QVector>

class QSortFilterProxyModel;
class QStandardItemModel;

namespace tlvx {

struct AdminColumn {
    enum Kind { Text, Number, Check };
    QString field;
    QString title;
    bool hidden = false;
    Kind kind = Text;
    int width = 0; // 0: as the header sizes it
};

class AdminGrid : public QTableView {
    Q_OBJECT
public:
    AdminGrid(const QVector<AdminColumn> &columns, QWidget *parent = nullptr);

    // The column marked as sorted; the rows follow it.
    void setSortColumn(const QString &field, Qt::SortOrder order);
    void clearRows();
    // Values in column order; a check column is ticked by "1".
    void appendRow(const QStringList &values);
    int rows() const;
    // A value of the row shown at that position (after sorting), by field.
    QString value(int row, const QString &field) const;
    // Of the current row; empty without one.
    QString currentValue(const QString &field) const;
    // Makes the row whose field holds the value current; false when there is none.
    bool selectRow(const QString &field, const QString &value);
    int fieldIndex(const QString &field) const;

    // Widens each shown column to its title and values (after a fill), so the layout that
    // holds the grid gives it room for every column before scrolling.
    void fitColumns();
    QSize minimumSizeHint() const override;

signals:
    void rowDoubleClicked();

private:
    // The width a shown column needs: its title and values, within a bound so
    // one long value cannot push the window wider than a screen.
    int neededWidth(int column) const;

    QVector<AdminColumn> m_columns;
    QStandardItemModel *m_model;
    QSortFilterProxyModel *m_proxy;
};

} // namespace tlvx
