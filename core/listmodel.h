#pragma once
// The list behind every grid of the main window: a query on the main connection in a read
// transaction of its own, rows fetched as the user scrolls and kept, sorting by a column title.
#include "core/fb.h"

#include <QAbstractTableModel>
#include <QVector>
#include <functional>
#include <memory>

namespace tlvx {

struct ListColumn {
    QString field;
    QString title;
    bool hidden = false;
    int width = 0; // not used: the grid fits every column to its content
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
};

// The grid's sort state: no column at start; a click on another column sorts ascending by it,
// a click on the sort column again flips the order.
struct SortState {
    QString column;
    bool descending = false;
    void click(const QString &field)
    {
        if (field.compare(column, Qt::CaseInsensitive) == 0) {
            descending = !descending;
        } else {
            column = field;
            descending = false;
        }
    }
};

// What a list reads and shows: the tab and the console program take the same one.
struct ListDefinition {
    QString initialQuery;
    QString sortHead; // empty for lists that build their query themselves
    QVector<ListColumn> columns;
};

struct ListQuery {
    QString sql;
    QVariantList params;
};

class ListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ListModel(QObject *parent = nullptr);
    ~ListModel() override;

    // Runs the list's database work (job) and returns when it is over, rethrowing its failure.
    // The window sets one that keeps the event loop alive; without one the work runs right here.
    // The job touches no model state that views read.
    using Runner = std::function<void(const std::function<void()> &job, const QString &waitText)>;
    // busy: true while some database call runs (the list then does not read more rows).
    void setRunner(Runner runner, std::function<bool()> busy)
    {
        m_runner = std::move(runner);
        m_busy = std::move(busy);
    }
    // Called when the list's connection was found dead: opens it again (throwing when that
    // fails), after which the list's work is tried once more.
    void setReconnect(std::function<void()> reconnect) { m_reconnect = std::move(reconnect); }
    // Lists that are always read whole (a tree is built from them) read every row on open.
    void setReadWhole(bool whole) { m_readWhole = whole; }

    void setAttachment(fb::Attachment *att) { m_att = att; }
    // Query used while no column is chosen for sorting.
    void setInitialQuery(const QString &sql, const QVariantList &params = {});
    // Fixed head ending in "order by "; the sort column's field and " DESC" follow it.
    void setSortHead(const QString &head) { m_sortHead = head; }
    // Lists whose query depends on more than the sort (a group filter) build it themselves.
    void setQueryBuilder(std::function<ListQuery(const SortState &)> builder) { m_builder = std::move(builder); }
    // Columns shown, in order; an empty list shows every column of the query under its own name.
    void setColumns(const QVector<ListColumn> &columns);
    const QVector<ListColumn> &shownColumns() const { return m_shown; }
    // Title hint of a column by its field name; without it (or for an empty text) the field's name.
    void setTitleHints(std::function<QString(const QString &field)> hints) { m_hints = std::move(hints); }

    ListQuery currentQuery() const;
    const SortState &sortState() const { return m_sort; }
    // A title click: updates the sort state, then reopens. Throws fb::Error when the query fails;
    // the list then stays closed.
    void sortByColumn(int column);

    // open, reopen and fetchUpTo throw on failure (fb::Error, or what the runner throws).
    void open();
    void close(); // commits the list's read transaction
    void reopen();
    bool isOpen() const { return m_cursor != nullptr; }

    // The list's open cursor: its read transaction and statement.
    struct Cursor {
        std::unique_ptr<fb::Transaction> tra;
        std::unique_ptr<fb::Statement> stmt;
        // Reads up to count rows (any thread); atEnd becomes true when the query has no more.
        QVector<QByteArray> read(int count, bool &atEnd);
    };
    // Empties the list and hands its cursor over without a server call (null when closed);
    // FinishCursor ends it on any thread, ignoring a dead connection.
    std::unique_ptr<Cursor> releaseCursor();
    static void FinishCursor(std::unique_ptr<Cursor> cursor);

    // Value of a field of a row read so far, by the query's own column name.
    QVariant value(int row, const QString &field) const;
    // By the index fieldIndex() gave: for walking many rows.
    QVariant valueAt(int row, int fieldIndex) const { return cell(row, fieldIndex); }
    // The same as the grid shows it.
    QString text(int row, const QString &field) const;
    int fieldIndex(const QString &field) const;
    QStringList fieldNames() const;
    int rowsRead() const { return int(m_rows.size()); }
    // True when every row of the query has been read.
    bool atEnd() const { return m_atEnd; }
    // Reading more rows failed: the list stays incomplete (atEnd() false) until it is reopened.
    bool fetchFailed() const { return m_fetchFailed; }
    // Reads on until the row count reaches n or the query ends.
    void fetchUpTo(int n);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // A value as the grid shows it; scale is the column's (negative: decimals of a NUMERIC).
    static QString displayText(const QVariant &v, int scale = 0);
    // A decimal with the column's decimals, zeros at the end left out.
    static QString displayDecimal(double v, int scale);

signals:
    void reopened();
    // Scrolling asked for more rows and reading them failed (FailureCause, FailureDetail).
    void fetchFailedWith(const QString &cause, const QString &detail);

private:
    struct Opened;
    int sourceIndex(int shownColumn) const;
    Opened readFirst(const ListQuery &q, std::unique_ptr<Cursor> old) const;
    void install(Opened &&opened);
    void fetchFailSafe();
    // reconnect: a dead connection is opened again and the job run once more.
    void run(const std::function<void()> &job, const QString &waitText, bool reconnect = true);
    QVariant cell(int row, int sourceColumn) const;

    Runner m_runner;
    std::function<bool()> m_busy;
    std::function<void()> m_reconnect;
    bool m_readWhole = false;
    bool m_fetchQueued = false;
    bool m_fetchFailed = false;
    fb::Attachment *m_att = nullptr;
    QString m_initialSql;
    QVariantList m_initialParams;
    QString m_sortHead;
    std::function<ListQuery(const SortState &)> m_builder;
    std::function<QString(const QString &)> m_hints;
    QVector<ListColumn> m_columns;       // as configured
    QVector<ListColumn> m_shown;         // configured, or the query's own columns
    QVector<int> m_sourceOfShown;        // query column of each shown column (-1: not in query)
    SortState m_sort;
    std::unique_ptr<Cursor> m_cursor;
    QStringList m_fields;
    QVector<fb::Column> m_meta;
    // Rows read so far, packed: a million rows must fit in memory comfortably.
    QVector<QByteArray> m_rows;
    bool m_atEnd = true;
};

// Only plain column names may be put into a statement's text.
bool IsPlainIdentifier(const QString &name);

inline void applyListDefinition(ListModel *list, const ListDefinition &definition)
{
    list->setInitialQuery(definition.initialQuery);
    if (!definition.sortHead.isEmpty())
        list->setSortHead(definition.sortHead);
    list->setColumns(definition.columns);
}

} // namespace tlvx
