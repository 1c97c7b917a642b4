/*
 * Holds a list query's rows as packed byte arrays read from a cursor (a list transaction plus its
 * statement) and shows them as a read-only table whose shown columns map onto the query's fields.
 * reopen() builds the SQL with currentQuery(), reads the first batch through run() and
 * readFirst(), then install() swaps cursor, metadata, rows and column mapping in one model reset.
 * run() goes through the installed runner when there is one and may reconnect once after a lost
 * connection. Views pull later batches through canFetchMore() and fetchMore(), which queue the
 * read on the event loop; a failed read stops fetching until the next reopen. close() and the
 * destructor clear the rows and commit the read transaction.
 */
#include "core/listmodel.h"

#include "core/connection.h"

#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>

#include <limits>

#include <algorithm>

namespace tlvx {

namespace {
// Rows read at open and by each fetchMore().
constexpr int batchSize = 200;
// Above this many rows a list read far is let go on a pool thread: handing a million packed rows
// back to the allocator held the window for a tenth of a second at every refresh.
constexpr qsizetype discardAside = 20000;

// Row sets of 20000 or more are moved into a pool task and freed there; smaller ones are freed
// here.
void discardRows(QVector<QByteArray> &&rows)
{
    if (rows.size() < discardAside) {
        rows = {};
        return;
    }
    QThreadPool::globalInstance()->start([gone = std::move(rows)]() mutable { gone = {}; });
}
} // namespace

// A letter, then at most 62 letters, digits, '_' or '$': spaces, quotes and dots all fail the
// match.
bool IsPlainIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,62}$"));
    return re.match(name).hasMatch();
}

ListModel::ListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

// Stops at count rows or at the first failed fetch, setting atEnd only then, so the caller starts
// it as false. With count at INT_MAX only 200 slots are reserved.
QVector<QByteArray> ListModel::Cursor::read(int count, bool &atEnd)
{
    QVector<QByteArray> rows;
    // Only what is asked for and at most one batch ahead: "all rows" must not reserve 2^31.
    rows.reserve(std::min(count, batchSize));
    for (int i = 0; i < count; ++i) {
        if (!stmt->fetch()) {
            atEnd = true;
            break;
        }
        rows.push_back(stmt->packRow());
    }
    return rows;
}

// What readFirst() returns from inside the job, so the model itself changes only afterwards, in
// install().
struct ListModel::Opened {
    std::unique_ptr<Cursor> cursor;
    QVector<fb::Column> meta;
    QVector<QByteArray> rows;
    bool atEnd = false;
};

ListModel::~ListModel()
{
    FinishCursor(releaseCursor());
}

// The statement is released before the commit; any exception is swallowed.
void ListModel::FinishCursor(std::unique_ptr<Cursor> cursor)
{
    if (!cursor)
        return;
    // A read transaction: nothing is lost when the connection is already gone.
    try {
        cursor->stmt.reset();
        if (cursor->tra && cursor->tra->isActive())
            cursor->tra->commit();
    } catch (const std::exception &) {
    }
}

// Clears the rows in a model reset only when there is something to clear, and sets m_atEnd so
// canFetchMore() turns false; the caller receives the cursor and must finish it.
std::unique_ptr<ListModel::Cursor> ListModel::releaseCursor()
{
    if (!m_rows.isEmpty() || m_cursor) {
        QVector<QByteArray> old;
        beginResetModel();
        old.swap(m_rows);
        endResetModel();
        discardRows(std::move(old));
    }
    m_atEnd = true;
    m_fetchFailed = false;
    return std::move(m_cursor);
}

// Any error other than a lost connection, or a lost connection when reconnect is false or no
// reconnect handler is set, propagates unchanged. A lost connection otherwise triggers one
// reconnect and one more try, whose failure propagates.
void ListModel::run(const std::function<void()> &job, const QString &waitText, bool reconnect)
{
    auto once = [&] {
        if (m_runner)
            m_runner(job, waitText);
        else
            job();
    };
    try {
        once();
    } catch (const fb::Error &e) {
        if (!reconnect || !e.isConnectionLost() || !m_reconnect)
            throw;
        m_reconnect();
        once();
    }
}

// Only stored; the next reopen() uses it.
void ListModel::setInitialQuery(const QString &sql, const QVariantList &params)
{
    m_initialSql = sql;
    m_initialParams = params;
}

// Sets both the configured and the shown layout; install() maps them to fields at the next open.
void ListModel::setColumns(const QVector<ListColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    m_shown = columns;
    endResetModel();
}

// A builder, when set, makes the whole query from the sort. Otherwise the initial SQL stands
// unless both a sort column and m_sortHead are set, in which case the column name, plus " DESC"
// when descending, is appended to m_sortHead.
ListQuery ListModel::currentQuery() const
{
    if (m_builder)
        return m_builder(m_sort);
    if (m_sort.column.isEmpty() || m_sortHead.isEmpty())
        return {m_initialSql, m_initialParams};
    return {m_sortHead + m_sort.column + (m_sort.descending ? QStringLiteral(" DESC") : QString()), m_initialParams};
}

// Out-of-range columns and fields that are not bare identifiers are ignored; otherwise the sort
// changes and the list is read again, which can throw.
void ListModel::sortByColumn(int column)
{
    if (column < 0 || column >= m_shown.size())
        return;
    const QString field = m_shown.at(column).field;
    // The field is the grid's own column, never outside input; still, only a bare name goes in.
    if (!IsPlainIdentifier(field))
        return;
    m_sort.click(field);
    reopen();
}

void ListModel::close()
{
    std::unique_ptr<Cursor> old = releaseCursor();
    if (old)
        run([&] { FinishCursor(std::move(old)); }, QStringLiteral("Закрытие списка..."), false);
}

// The old cursor is finished inside the job, before the new transaction starts. With m_readWhole
// every row is read at once, otherwise one batch.
ListModel::Opened ListModel::readFirst(const ListQuery &q, std::unique_ptr<Cursor> old) const
{
    FinishCursor(std::move(old));
    if (!m_att || !m_att->isOpen())
        throw fb::Error(QStringLiteral("Нет соединения с БД"), {}, {});
    Opened o;
    o.cursor = std::make_unique<Cursor>();
    o.cursor->tra = fb::Transaction::forList(*m_att);
    o.cursor->stmt = std::make_unique<fb::Statement>(*o.cursor->tra, q.sql);
    o.cursor->stmt->open(q.params);
    o.meta = o.cursor->stmt->columns();
    o.rows = o.cursor->read(m_readWhole ? std::numeric_limits<int>::max() : batchSize, o.atEnd);
    return o;
}

// The old rows are swapped out inside the reset but freed after it. Without configured columns
// every field is shown under its own name; a configured column whose field the query lacks maps to
// -1 and shows empty cells.
void ListModel::install(Opened &&o)
{
    QVector<QByteArray> old;
    beginResetModel();
    m_cursor = std::move(o.cursor);
    m_meta = std::move(o.meta);
    old.swap(m_rows);
    m_rows = std::move(o.rows);
    m_atEnd = o.atEnd;
    m_fetchFailed = false;
    m_fields.clear();
    for (const fb::Column &c : std::as_const(m_meta))
        m_fields << c.name;
    if (m_columns.isEmpty()) {
        m_shown.clear();
        for (const QString &f : std::as_const(m_fields))
            m_shown.push_back(ListColumn{f, f});
    } else {
        m_shown = m_columns;
    }
    m_sourceOfShown.clear();
    for (const ListColumn &c : std::as_const(m_shown))
        m_sourceOfShown.push_back(fieldIndex(c.field));
    endResetModel();
    discardRows(std::move(old));
    emit reopened();
}

void ListModel::open()
{
    reopen();
}

// With m_cursor empty, canFetchMore() is false while the new query runs, but the old rows stay
// visible. On any failure the rows are cleared and the exception rethrown.
void ListModel::reopen()
{
    const ListQuery q = currentQuery();
    // The rows read so far stay shown while the new ones are read; nothing reads on meanwhile.
    std::unique_ptr<Cursor> old = std::move(m_cursor);
    Opened opened;
    const QString text = m_sort.column.isEmpty() ? QStringLiteral("Чтение списка...") : QStringLiteral("Сортировка списка...");
    try {
        run([&] { opened = readFirst(q, std::move(old)); }, text);
    } catch (...) {
        // The list stays closed.
        FinishCursor(releaseCursor());
        throw;
    }
    install(std::move(opened));
}

// Does nothing when the list is closed, complete or already holds n rows. No reconnect is tried
// here. A failure sets m_fetchFailed, which blocks canFetchMore() until install() or
// releaseCursor() resets it.
void ListModel::fetchUpTo(int n)
{
    if (!m_cursor || m_atEnd || m_rows.size() >= n)
        return;
    QVector<QByteArray> more;
    bool end = false;
    Cursor *cursor = m_cursor.get();
    const int count = n - int(m_rows.size());
    try {
        // A cursor on a dead connection cannot be read on; a refresh opens a new one.
        run([&] { more = cursor->read(count, end); }, QStringLiteral("Чтение списка..."), false);
    } catch (...) {
        // The list stays incomplete; a refresh reads it again.
        m_fetchFailed = true;
        throw;
    }
    if (!more.isEmpty()) {
        // With 200 rows held and 150 read, rows 200 to 349 are inserted.
        beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + more.size()) - 1);
        m_rows += more;
        endInsertRows();
    }
    m_atEnd = end;
}

// An unknown field gives index -1 and so a null value.
QVariant ListModel::value(int row, const QString &field) const
{
    return cell(row, fieldIndex(field));
}

QString ListModel::text(int row, const QString &field) const
{
    const int src = fieldIndex(field);
    return src < 0 ? QString() : displayText(cell(row, src), m_meta.at(src).scale);
}

// Unpacks the value from the packed row on every call; nothing decoded is cached.
QVariant ListModel::cell(int row, int sourceColumn) const
{
    if (row < 0 || row >= m_rows.size() || sourceColumn < 0)
        return {};
    return fb::Statement::unpackValue(m_meta, m_rows.at(row), sourceColumn);
}

// Linear, case-insensitive, first match wins.
int ListModel::fieldIndex(const QString &field) const
{
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields.at(i).compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList ListModel::fieldNames() const { return m_fields; }

int ListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int ListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_shown.size()); }

int ListModel::sourceIndex(int shownColumn) const
{
    return shownColumn >= 0 && shownColumn < m_sourceOfShown.size() ? m_sourceOfShown.at(shownColumn) : -1;
}

// A scale of zero or more gives up to 15 significant digits. A negative scale gives -scale
// decimals, trailing zeros trimmed: 12.5 at scale -3 gives "12.500" then "12.5"; 3 at scale -2
// gives "3.00" then "3"; -0.0001 at scale -2 gives "-0.00", trimmed to "-0", shown as "0".
QString ListModel::displayDecimal(double v, int scale)
{
    if (scale >= 0)
        return QString::number(v, 'g', 15);
    // As many decimals as the column keeps, less the zeros at the end.
    QString text = QString::number(v, 'f', -scale);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

// Null values show as empty text; dates use a fixed day.month.year format.
QString ListModel::displayText(const QVariant &v, int scale)
{
    if (v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("dd.MM.yyyy"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::Double:
        return displayDecimal(v.toDouble(), scale);
    default:
        return v.toString();
    }
}

// Rows beyond those read and columns without a source field give nothing. "first\nsecond" displays
// as "first …". A tooltip is given only for strings longer than 40 characters.
QVariant ListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const int src = sourceIndex(index.column());
    if (src < 0)
        return {};
    // A painted cell is asked for many roles; only these need its value decoded.
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != Qt::UserRole)
        return role == Qt::TextAlignmentRole ? QVariant(int(m_shown.at(index.column()).alignment)) : QVariant();
    const QVariant v = cell(index.row(), src);
    switch (role) {
    case Qt::DisplayRole: {
        QString text = displayText(v, m_meta.at(src).scale);
        // Long texts show their first line in the grid; the details below show them whole.
        const qsizetype nl = text.indexOf(QLatin1Char('\n'));
        if (nl >= 0)
            text = text.left(nl).trimmed() + QStringLiteral(" …");
        return text;
    }
    case Qt::ToolTipRole:
        return v.typeId() == QMetaType::QString && v.toString().size() > 40 ? v : QVariant();
    case Qt::TextAlignmentRole:
        return int(m_shown.at(index.column()).alignment);
    case Qt::UserRole:
        return v;
    default:
        return {};
    }
}

// The tooltip is the hint callback's text for the field, or the field name when there is no hint.
QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_shown.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_shown.at(section).title;
    if (role == Qt::ToolTipRole) {
        const QString hint = m_hints ? m_hints(m_shown.at(section).field) : QString();
        return hint.isEmpty() ? m_shown.at(section).field : hint;
    }
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

// False while a fetch is queued, after a failed fetch, or while the busy callback reports work in
// progress.
bool ListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_cursor && !m_atEnd && !m_fetchFailed && !m_fetchQueued && !(m_busy && m_busy());
}

// Without a runner the read happens at once. Otherwise it is queued with a single-shot timer;
// m_fetchQueued keeps repeated requests from queuing more, and busy is checked again when the
// timer fires.
void ListModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid() || m_fetchQueued)
        return;
    if (!m_runner) {
        fetchFailSafe();
        return;
    }
    // Views ask in the middle of their layout: the read (which may wait for the server while
    // the event loop runs) starts from the event loop instead.
    m_fetchQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_fetchQueued = false;
        if (!(m_busy && m_busy()))
            fetchFailSafe();
    });
}

// Reads one more batch; a failure becomes the fetchFailedWith signal instead of an exception.
void ListModel::fetchFailSafe()
{
    try {
        fetchUpTo(int(m_rows.size()) + batchSize);
    } catch (const std::exception &e) {
        emit fetchFailedWith(FailureCause(e), FailureDetail(e));
    }
}

} // namespace tlvx
