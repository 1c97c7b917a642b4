#pragma once
// A result grid's model with a tick box per row, the ticks kept in the model: the selection
// dialogs show their 100,000 found rows through it without a widget per row.
#include "core/packedrows.h"

#include <QAbstractTableModel>
#include <functional>

namespace tlvx {

struct CheckColumn {
    QString name;   // the column's name (tests and the hand-over find columns by it)
    QString title;
    bool hidden = false;
    int width = 0;
    // The cell's text; the row is an index into the packed rows.
    std::function<QString(const PackedRows &, int)> text;
    // What the column sorts by; null: its text.
    std::function<QVariant(const PackedRows &, int)> sortKey;
};

class CheckRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The tick column comes first, then the given columns.
    CheckRowsModel(const QString &tickName, const QString &tickTitle, QVector<CheckColumn> columns, QObject *parent = nullptr);

    // New rows, every one ticked, in the order given.
    void setRows(PackedRows rows);
    void clear() { setRows({}); }
    const PackedRows &rows() const { return m_rows; }

    // Rows are counted in grid order (as sorted); source() gives the packed row behind one.
    int source(int gridRow) const { return m_order.at(gridRow); }
    bool isTicked(int gridRow) const;
    void setTicked(int gridRow, bool ticked);
    void setAllTicked(bool ticked);
    int tickedCount() const { return m_tickedCount; }
    // Packed rows of the ticked grid rows, in grid order.
    QList<int> tickedSources() const;
    // Text of a column for a grid row, as shown.
    QString cellText(int gridRow, const QString &columnName) const;
    int columnOf(const QString &name) const; // -1 when absent
    const QVector<CheckColumn> &columns() const { return m_columns; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // A stable sort of the rows by the column; the ticks move with their rows.
    void sort(int column, Qt::SortOrder order) override;

private:
    QString m_tickName;
    QString m_tickTitle;
    QVector<CheckColumn> m_columns;
    PackedRows m_rows;
    QVector<int> m_order;     // grid row -> packed row
    QVector<char> m_ticked;   // by packed row
    int m_tickedCount = 0;
};

} // namespace tlvx
