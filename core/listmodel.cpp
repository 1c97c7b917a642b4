#include "core/listmodel.h"

#include <QRegularExpression>

#include <algorithm>

namespace tlvx {

namespace {
constexpr int batchSize = 200;
}

bool IsPlainIdentifier(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,62}$"));
    return re.match(name).hasMatch();
}

ListModel::ListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

ListModel::~ListModel()
{
    try {
        m_stmt.reset();
        if (m_tra && m_tra->isActive())
            m_tra->commit();
    } catch (...) {
    }
}

void ListModel::setInitialQuery(const QString &sql, const QVariantList &params)
{
    m_initialSql = sql;
    m_initialParams = params;
}

void ListModel::setColumns(const QVector<ListColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    m_shown = columns;
    endResetModel();
}

ListQuery ListModel::currentQuery() const
{
    if (m_builder)
        return m_builder(m_sort);
    if (m_sort.column.isEmpty() || m_sortHead.isEmpty())
        return {m_initialSql, m_initialParams};
    return {m_sortHead + m_sort.column + (m_sort.descending ? QStringLiteral(" DESC") : QString()), m_initialParams};
}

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
    beginResetModel();
    m_rows.clear();
    m_atEnd = true;
    m_stmt.reset();
    std::unique_ptr<fb::Transaction> tra = std::move(m_tra);
    endResetModel();
    if (tra && tra->isActive())
        tra->commit();
}

void ListModel::open()
{
    if (!m_att || !m_att->isOpen())
        throw fb::Error(QStringLiteral("Нет соединения с БД"), {}, {});
    const ListQuery q = currentQuery();
    beginResetModel();
    try {
        m_rows.clear();
        m_tra = fb::Transaction::forList(*m_att);
        m_stmt = std::make_unique<fb::Statement>(*m_tra, q.sql);
        m_stmt->open(q.params);
        m_atEnd = false;
        m_fields.clear();
        m_meta = m_stmt->columns();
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
        m_rows = readBatch(batchSize);
    } catch (...) {
        m_stmt.reset();
        m_tra.reset();
        m_rows.clear();
        m_atEnd = true;
        endResetModel();
        throw;
    }
    endResetModel();
    emit reopened();
}

void ListModel::reopen()
{
    close();
    open();
}

QVector<QByteArray> ListModel::readBatch(int count)
{
    QVector<QByteArray> rows;
    if (!m_stmt || m_atEnd)
        return rows;
    // Reading a whole list asks for "all": room grows with what really comes.
    rows.reserve(std::min(count, batchSize));
    for (int i = 0; i < count; ++i) {
        if (!m_stmt->fetch()) {
            m_atEnd = true;
            break;
        }
        rows.push_back(m_stmt->packRow());
    }
    return rows;
}

void ListModel::fetchUpTo(int n)
{
    if (m_atEnd || m_rows.size() >= n)
        return;
    QVector<QByteArray> more;
    try {
        more = readBatch(n - int(m_rows.size()));
    } catch (const fb::Error &) {
        // A broken cursor ends the list where it is; a refresh reopens it.
        m_atEnd = true;
    }
    if (more.isEmpty())
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + more.size()) - 1);
    m_rows += more;
    endInsertRows();
}

QVariant ListModel::value(int row, const QString &field) const
{
    return cell(row, fieldIndex(field));
}

QString ListModel::text(int row, const QString &field) const
{
    const int src = fieldIndex(field);
    return src < 0 ? QString() : displayText(cell(row, src), m_meta.at(src).scale);
}

QVariant ListModel::cell(int row, int sourceColumn) const
{
    if (row < 0 || row >= m_rows.size() || sourceColumn < 0)
        return {};
    return fb::Statement::unpackValue(m_meta, m_rows.at(row), sourceColumn);
}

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

QVariant ListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const int src = sourceIndex(index.column());
    if (src < 0)
        return {};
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

bool ListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_stmt && !m_atEnd;
}

void ListModel::fetchMore(const QModelIndex &parent)
{
    if (parent.isValid())
        return;
    fetchUpTo(int(m_rows.size()) + batchSize);
}

} // namespace tlvx
