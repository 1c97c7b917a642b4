// Statements: preparing, binding parameters, fetching and decoding rows, blobs.
#include "core/fb_internal.h"

#include "core/win1251.h"

#include <ibase.h>

#include <algorithm>
#include <cstring>

using namespace Firebird;

namespace tlvx::fb {

using namespace detail;

// ---------------------------------------------------------------------------------------------
// Statement

namespace {

// One parameter as bind sends it. The type, length, scale, charset and subtype feed both the
// metadata builder and the shape key. When null is set, the slot keeps the type the server
// described for that parameter.
struct Slot {
    unsigned type = 0;
    unsigned length = 0;
    int scale = 0;
    unsigned charset = 0;
    int subType = 0;
    bool null = false;
};

// Both plain selects and selects for update go through a cursor (open) rather than execute, in
// execute and run alike.
bool isSelectType(unsigned t)
{
    return t == isc_info_sql_stmt_select || t == isc_info_sql_stmt_select_for_upd;
}

// The write goes through memcpy, so offsets taken from message metadata need no alignment. The
// caller must keep offset + sizeof(T) inside the buffer.
template <class T>
void put(std::vector<unsigned char> &buf, unsigned offset, T v)
{
    std::memcpy(buf.data() + offset, &v, sizeof v);
}

// This is the unaligned read that mirrors put, under the same bound on offset + sizeof(T).
template <class T>
T get(const std::vector<unsigned char> &buf, unsigned offset)
{
    T v;
    std::memcpy(&v, buf.data() + offset, sizeof v);
    return v;
}

} // namespace

// Preparation fails early if the transaction is not active or a pending cancel was requested. The
// statement is prepared in dialect 3 with its metadata prefetched. Then the statement type, the
// parameter count, each output column's description and offsets, and a zero-filled output buffer
// of the message's length are recorded once, and every later fetch and decode reuses them.
Statement::Statement(Transaction &tra, const QString &sql)
    : m_tra(tra)
{
    if (!tra.isActive())
        throw Error(QStringLiteral("Транзакция не активна"), {}, {});
    if (CallCancel *c = CallCancel::current()) {
        c->throwIfRequested();
        c->noteUse(tra.attachment());
    }
    const QByteArray text = encodeText(sql);
    guarded([&] {
        Status st;
        m_stmt = tra.attachment().raw()->prepare(&st, tra.raw(), text.size(), text.constData(), 3,
                                                 IStatement::PREPARE_PREFETCH_METADATA);
        m_type = m_stmt->getType(&st);
        IMessageMetadata *in = m_stmt->getInputMetadata(&st);
        m_paramCount = int(in->getCount(&st));
        in->release();
        m_outMeta = m_stmt->getOutputMetadata(&st);
        const unsigned n = m_outMeta->getCount(&st);
        m_columns.reserve(n);
        for (unsigned i = 0; i < n; ++i) {
            Column c;
            c.name = decodeMessage(m_outMeta->getAlias(&st, i));
            c.relation = decodeMessage(m_outMeta->getRelation(&st, i));
            // Clearing the low bit drops the nullable flag of the type code, so that comparisons
            // with the SQL_* constants hold (449 becomes 448, SQL_VARYING).
            c.type = m_outMeta->getType(&st, i) & ~1u;
            c.scale = m_outMeta->getScale(&st, i);
            c.length = m_outMeta->getLength(&st, i);
            c.subType = m_outMeta->getSubType(&st, i);
            m_columns.push_back(c);
            // decode, readBlob and packRow read each column's value and null indicator at these
            // offsets in m_outBuf.
            m_layout.push_back(Layout{m_outMeta->getOffset(&st, i), m_outMeta->getNullOffset(&st, i)});
        }
        m_outBuf.assign(m_outMeta->getMessageLength(&st), 0);
    });
}

// Errors from closing the cursor are swallowed here. If free fails, the interface is only
// released, so the destructor can finish.
Statement::~Statement()
{
    try {
        closeCursor();
    } catch (...) {
    }
    if (m_stmt) {
        try {
            WireWait wait;
            Status st;
            m_stmt->free(&st);
        } catch (const FbException &) {
            m_stmt->release();
        }
    }
    if (m_outMeta)
        m_outMeta->release();
    if (m_inMeta)
        m_inMeta->release();
    if (m_described)
        m_described->release();
}

int Statement::parameterCount() const { return m_paramCount; }
bool Statement::isSelect() const { return isSelectType(m_type); }

// A wrong parameter count throws before anything is sent, and zero parameters leave the input
// message untouched. Otherwise each variant becomes a Slot. A new input message is built only when
// the slots' shape differs from the last one. The values are then written into m_inBuf.
void Statement::bind(const QVariantList &params)
{
    if (params.size() != m_paramCount)
        throw Error(QStringLiteral("Неверное число параметров запроса: %1 вместо %2").arg(params.size()).arg(m_paramCount),
                    {}, {});
    if (m_paramCount == 0)
        return;

    guarded([&] {
        Status st;
        // The server's input description is fetched on the first bind that has parameters and kept
        // until the destructor.
        if (!m_described)
            m_described = m_stmt->getInputMetadata(&st);
        IMessageMetadata *described = m_described;

        std::vector<Slot> fields(params.size());
        std::vector<QByteArray> texts(params.size());
        std::vector<ISC_QUAD> blobs(params.size());
        for (int i = 0; i < params.size(); ++i) {
            const QVariant &v = params.at(i);
            Slot &s = fields[i];
            const unsigned descType = described->getType(&st, i) & ~1u;
            // A NULL takes the declared type, length, scale, charset and subtype, so it is sent as
            // the server declared it. Only its null indicator gets written below.
            if (v.isNull() || !v.isValid()) {
                s.type = descType;
                s.length = described->getLength(&st, i);
                s.scale = described->getScale(&st, i);
                s.charset = described->getCharSet(&st, i);
                s.subType = described->getSubType(&st, i);
                s.null = true;
                continue;
            }
            // Bool and every integer type go out as one 64-bit integer, and floats as doubles. The
            // message's type differs from the column's in those cases.
            switch (v.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Long:
            case QMetaType::Short:
                s.type = SQL_INT64;
                s.length = 8;
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                s.type = SQL_DOUBLE;
                s.length = 8;
                break;
            case QMetaType::QDate:
                s.type = SQL_TYPE_DATE;
                s.length = 4;
                break;
            case QMetaType::QTime:
                s.type = SQL_TYPE_TIME;
                s.length = 4;
                break;
            case QMetaType::QDateTime:
                s.type = SQL_TIMESTAMP;
                s.length = 8;
                break;
            default: {
                // Any other variant type is sent as text. A QByteArray keeps its bytes as given,
                // and everything else goes through encodeText.
                texts[i] = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : encodeText(v.toString());
                if (descType == SQL_BLOB) {
                    // Long texts into blob columns go through a blob of their own.
                    IBlob *blob = m_tra.attachment().raw()->createBlob(&st, m_tra.raw(), &blobs[i], 0, nullptr);
                    qsizetype pos = 0;
                    while (pos < texts[i].size()) {
                        // The text is written in pieces of at most 32000 bytes: 70000 bytes go as
                        // 32000, 32000 and 6000.
                        const unsigned chunk = unsigned(std::min<qsizetype>(texts[i].size() - pos, 32000));
                        blob->putSegment(&st, chunk, texts[i].constData() + pos);
                        pos += chunk;
                    }
                    blob->close(&st);
                    s.type = SQL_BLOB;
                    // The message carries only the blob's id. The blob takes the column's subtype
                    // and charset.
                    s.length = sizeof(ISC_QUAD);
                    s.subType = described->getSubType(&st, i);
                    s.charset = described->getCharSet(&st, i);
                } else {
                    // The message keeps a 16-bit length: a longer text would wrap it and turn
                    // every later parameter into NULL. The server takes no more than this anyway.
                    if (texts[i].size() > MaxTextParamBytes)
                        throw Error(QStringLiteral("Текст длиной %1 байт не помещается в поле БД (не более %2 байт).")
                                        .arg(texts[i].size())
                                        .arg(MaxTextParamBytes),
                                    {}, {});
                    s.type = SQL_VARYING;
                    // A text that fits goes in the room the server declared, so the next values
                    // of the statement find the same message and it is built only once.
                    const bool declaredText = descType == SQL_VARYING || descType == SQL_TEXT;
                    // The length is the largest of the text's size, the declared length for
                    // CHAR/VARCHAR parameters (0 otherwise), and 1. Into a VARCHAR(100), 12 bytes
                    // give 100 and 250 bytes give 250; an empty text into a non-text parameter
                    // gives 1.
                    s.length = unsigned(std::max<qsizetype>(
                        {texts[i].size(), qsizetype(declaredText ? described->getLength(&st, i) : 0), 1}));
                    s.charset = charsetWin1251;
                }
                break;
            }
            }
        }

        // Each parameter adds five numbers. An equal key means the same metadata, buffer and
        // offsets still fit, so nothing is rebuilt.
        std::vector<qint64> shape;
        shape.reserve(fields.size() * 5);
        for (const Slot &f : fields)
            shape.insert(shape.end(), {qint64(f.type), qint64(f.length), f.scale, qint64(f.charset), f.subType});
        // A text longer than the earlier declared room changes its length and so the shape. The
        // reused buffer therefore always has room for the bytes copied below.
        const bool reuse = m_inMeta && shape == m_inShape;
        if (!reuse) {
            if (m_inMeta) {
                m_inMeta->release();
                m_inMeta = nullptr;
            }
            IMetadataBuilder *builder = master()->getMetadataBuilder(&st, unsigned(fields.size()));
            // The guard releases the builder on every way out of this block, including when a
            // status error throws.
            struct BuilderGuard {
                IMetadataBuilder *b;
                ~BuilderGuard() { b->release(); }
            } bg{builder};
            for (unsigned i = 0; i < fields.size(); ++i) {
                // Setting the nullable bit makes the message carry a null indicator for every
                // parameter. The null indicators written below depend on it.
                builder->setType(&st, i, fields[i].type | 1u);
                builder->setLength(&st, i, fields[i].length);
                builder->setScale(&st, i, fields[i].scale);
                // Charset is set only for text and blob fields, and subtype only for blobs.
                if (fields[i].type == SQL_VARYING || fields[i].type == SQL_TEXT || fields[i].type == SQL_BLOB)
                    builder->setCharSet(&st, i, fields[i].charset);
                if (fields[i].type == SQL_BLOB)
                    builder->setSubType(&st, i, fields[i].subType);
            }
            m_inMeta = builder->getMetadata(&st);
            // The new message buffer starts zeroed, and its offsets are cached for the write loop
            // and for later binds that reuse it.
            m_inBuf.assign(m_inMeta->getMessageLength(&st), 0);
            m_inShape = std::move(shape);
            m_inOffsets.resize(fields.size());
            for (unsigned i = 0; i < fields.size(); ++i)
                m_inOffsets[i] = {m_inMeta->getOffset(&st, i), m_inMeta->getNullOffset(&st, i)};
        }

        for (unsigned i = 0; i < fields.size(); ++i) {
            const unsigned off = m_inOffsets[i].offset;
            const unsigned nullOff = m_inOffsets[i].nullOffset;
            // The indicator is -1 for NULL and 0 for a value. It is written on every bind because
            // the buffer is kept from call to call.
            put<short>(m_inBuf, nullOff, fields[i].null ? short(-1) : short(0));
            if (fields[i].null)
                continue;
            const QVariant &v = params.at(int(i));
            switch (fields[i].type) {
            case SQL_INT64:
                put<ISC_INT64>(m_inBuf, off, v.typeId() == QMetaType::Bool ? (v.toBool() ? 1 : 0) : v.toLongLong());
                break;
            case SQL_DOUBLE:
                put<double>(m_inBuf, off, v.toDouble());
                break;
            case SQL_TYPE_DATE: {
                const QDate d = v.toDate();
                put<ISC_DATE>(m_inBuf, off, util()->encodeDate(d.year(), d.month(), d.day()));
                break;
            }
            case SQL_TYPE_TIME: {
                const QTime t = v.toTime();
                // ISC_TIME counts ten-thousandths of a second, so milliseconds are multiplied by
                // 10 (250 ms gives 2500). decodeValue divides by 10 again.
                put<ISC_TIME>(m_inBuf, off, util()->encodeTime(t.hour(), t.minute(), t.second(), t.msec() * 10));
                break;
            }
            case SQL_TIMESTAMP: {
                const QDateTime dt = v.toDateTime();
                ISC_TIMESTAMP ts;
                ts.timestamp_date = util()->encodeDate(dt.date().year(), dt.date().month(), dt.date().day());
                ts.timestamp_time = util()->encodeTime(dt.time().hour(), dt.time().minute(), dt.time().second(),
                                                       dt.time().msec() * 10);
                put<ISC_TIMESTAMP>(m_inBuf, off, ts);
                break;
            }
            case SQL_BLOB:
                put<ISC_QUAD>(m_inBuf, off, blobs[i]);
                break;
            case SQL_VARYING: {
                const QByteArray &b = texts[i];
                // A VARYING value is a 2-byte length followed by the bytes. The MaxTextParamBytes
                // check above keeps the size inside 16 bits.
                put<unsigned short>(m_inBuf, off, static_cast<unsigned short>(b.size()));
                std::memcpy(m_inBuf.data() + off + 2, b.constData(), size_t(b.size()));
                break;
            }
            default:
                break;
            }
        }
    });
}

// A select only opens its cursor here and returns 0, and rows are then read with fetch. Other
// statements return the server's count of affected records.
qint64 Statement::execute(const QVariantList &params)
{
    if (isSelect()) {
        open(params);
        return 0;
    }
    run(params);
    return guarded([&] {
        Status st;
        return qint64(m_stmt->getAffectedRecords(&st));
    });
}

// A statement with output columns (one that returns values) gets its single row written into
// m_outBuf. m_hasRow then makes that row readable through value.
void Statement::run(const QVariantList &params)
{
    if (isSelect()) {
        open(params);
        return;
    }
    bind(params);
    if (CallCancel *c = CallCancel::current())
        c->noteUse(m_tra.attachment());
    guarded([&] {
        Status st;
        const bool returns = !m_columns.isEmpty();
        // With no parameters, bind never builds a message, so a null metadata and a null buffer
        // are passed.
        m_stmt->execute(&st, m_tra.raw(), m_inMeta, m_inBuf.empty() ? nullptr : m_inBuf.data(),
                        returns ? m_outMeta : nullptr, returns ? m_outBuf.data() : nullptr);
        m_hasRow = returns;
    });
}

// The statement is executed with its output message whatever its type. The row is marked present
// without any check, and every column is returned.
QVariantList Statement::singleRow(const QVariantList &params)
{
    closeCursor();
    bind(params);
    if (CallCancel *c = CallCancel::current())
        c->noteUse(m_tra.attachment());
    guarded([&] {
        Status st;
        m_stmt->execute(&st, m_tra.raw(), m_inMeta, m_inBuf.empty() ? nullptr : m_inBuf.data(), m_outMeta,
                        m_outBuf.data());
    });
    m_hasRow = true;
    return row();
}

// An earlier cursor is closed first. No row is current until the first fetch, so value returns
// null until then.
void Statement::open(const QVariantList &params)
{
    closeCursor();
    bind(params);
    if (CallCancel *c = CallCancel::current())
        c->noteUse(m_tra.attachment());
    guarded([&] {
        Status st;
        m_cursor = m_stmt->openCursor(&st, m_tra.raw(), m_inMeta, m_inBuf.empty() ? nullptr : m_inBuf.data(),
                                      m_outMeta, 0);
    });
    m_hasRow = false;
}

// Without an open cursor this returns false. After the last row it returns false and clears
// m_hasRow, and value then yields null.
bool Statement::fetch()
{
    if (!m_cursor)
        return false;
    if (CallCancel *c = CallCancel::current())
        c->noteUse(m_tra.attachment());
    return guarded([&] {
        Status st;
        m_hasRow = m_cursor->fetchNext(&st, m_outBuf.data()) == IStatus::RESULT_OK;
        return m_hasRow;
    });
}

// The member is cleared before closing, so a failed close never leaves a dangling cursor behind.
// On failure the status is turned into an Error before the cursor is released, and that Error is
// rethrown.
void Statement::closeCursor()
{
    m_hasRow = false;
    if (!m_cursor)
        return;
    IResultSet *rs = m_cursor;
    m_cursor = nullptr;
    try {
        WireWait wait;
        Status st;
        rs->close(&st);
    } catch (const FbException &e) {
        const Error err = toError(e.getStatus());
        rs->release();
        throw err;
    }
}

// Aliases are compared without case, and the first match wins. An unknown name gives -1, which
// value treats as out of range.
int Statement::columnIndex(const QString &name) const
{
    for (int i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// A null QVariant comes back when no row is current or the index is outside the columns.
QVariant Statement::value(int column) const
{
    if (!m_hasRow || column < 0 || column >= m_columns.size())
        return {};
    return decode(column);
}

QVariant Statement::value(const QString &name) const
{
    return value(columnIndex(name));
}

QVariantList Statement::row() const
{
    QVariantList r;
    r.reserve(m_columns.size());
    for (int i = 0; i < m_columns.size(); ++i)
        r.push_back(value(i));
    return r;
}

QVector<QVariantList> Statement::fetchAll(const QVariantList &params)
{
    QVector<QVariantList> rows;
    open(params);
    while (fetch())
        rows.push_back(row());
    closeCursor();
    return rows;
}

// This yields the first column of the first row, or null when there are no rows. Any further rows
// are dropped when the cursor closes.
QVariant Statement::scalar(const QVariantList &params)
{
    open(params);
    QVariant v;
    if (fetch())
        v = value(0);
    closeCursor();
    return v;
}

namespace {

// Bytes a value of this type takes in a message; texts and blobs are handled apart.
unsigned nativeSize(unsigned type)
{
    // The size is 0 for texts, blobs and unknown types. packRow then writes nothing for an unknown
    // type and unpackValue skips nothing, so the two stay in step.
    switch (type) {
    case SQL_SHORT:
        return 2;
    case SQL_LONG:
    case SQL_FLOAT:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
        return 4;
    case SQL_INT64:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
    case SQL_TIMESTAMP:
        return 8;
    case SQL_BOOLEAN:
        return 1;
    default:
        return 0;
    }
}

// An unaligned read from a raw pointer, as used by decodeValue, decode, packRow and unpackValue.
template <class T>
T at(const unsigned char *p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A value laid out as in a message; texts and blobs come as their bytes and length.
QVariant decodeValue(const Column &c, const unsigned char *p, unsigned textLength)
{
    // With a scale of 0 or more the raw integer comes back as qint64. A negative scale divides by
    // ten once per step, so raw 12345 at scale -2 gives the double 123.45.
    auto scaled = [&](ISC_INT64 raw) -> QVariant {
        if (c.scale >= 0)
            return QVariant(qint64(raw));
        double v = double(raw);
        for (int k = 0; k < -c.scale; ++k)
            v /= 10.0;
        return QVariant(v);
    };
    switch (c.type) {
    case SQL_TEXT:
    case SQL_VARYING:
        return fromWin1251(reinterpret_cast<const char *>(p), textLength);
    case SQL_BLOB:
        // Blob subtype 1 is decoded as win1251 text, and any other subtype comes back as raw
        // bytes.
        if (c.subType == 1)
            return fromWin1251(reinterpret_cast<const char *>(p), textLength);
        return QByteArray(reinterpret_cast<const char *>(p), textLength);
    case SQL_SHORT:
        return scaled(at<ISC_SHORT>(p));
    case SQL_LONG:
        return scaled(at<ISC_LONG>(p));
    case SQL_INT64:
        return scaled(at<ISC_INT64>(p));
    case SQL_FLOAT:
        return QVariant(double(at<float>(p)));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return QVariant(at<double>(p));
    case SQL_BOOLEAN:
        return QVariant(at<FB_BOOLEAN>(p) != 0);
    case SQL_TYPE_DATE: {
        unsigned y, m, d;
        util()->decodeDate(at<ISC_DATE>(p), &y, &m, &d);
        return QDate(int(y), int(m), int(d));
    }
    case SQL_TYPE_TIME: {
        unsigned h, mi, s, f;
        util()->decodeTime(at<ISC_TIME>(p), &h, &mi, &s, &f);
        // Ten-thousandths become milliseconds: 2500 gives 250.
        return QTime(int(h), int(mi), int(s), int(f / 10));
    }
    case SQL_TIMESTAMP: {
        const ISC_TIMESTAMP ts = at<ISC_TIMESTAMP>(p);
        unsigned y, m, d, h, mi, s, f;
        util()->decodeDate(ts.timestamp_date, &y, &m, &d);
        util()->decodeTime(ts.timestamp_time, &h, &mi, &s, &f);
        return QDateTime(QDate(int(y), int(m), int(d)), QTime(int(h), int(mi), int(s), int(f / 10)));
    }
    default:
        return QVariant();
    }
}

} // namespace

// The blob id is taken from the fetched row at the column's offset. The blob is read in 16 KiB
// segments until the library reports no more data, and partial segments are appended too.
QByteArray Statement::readBlob(unsigned offset) const
{
    return guarded([&] {
        Status st;
        ISC_QUAD id = get<ISC_QUAD>(m_outBuf, offset);
        IBlob *blob = m_tra.attachment().raw()->openBlob(&st, m_tra.raw(), &id, 0, nullptr);
        QByteArray data;
        char chunk[16384];
        for (;;) {
            unsigned got = 0;
            const int rc = blob->getSegment(&st, sizeof chunk, chunk, &got);
            if (rc == IStatus::RESULT_NO_DATA)
                break;
            data.append(chunk, got);
        }
        blob->close(&st);
        return data;
    });
}

QVariant Statement::decode(int column) const
{
    // Called for every value of every row: no library calls except for blobs.
    const Layout &lay = m_layout[column];
    // A nonzero null indicator means SQL NULL.
    if (get<short>(m_outBuf, lay.nullOffset) != 0)
        return QVariant();
    const Column &c = m_columns[column];
    const unsigned char *p = m_outBuf.data() + lay.offset;
    switch (c.type) {
    case SQL_TEXT:
        // A CHAR column is decoded over its whole declared length, including any padding it holds.
        return decodeValue(c, p, c.length);
    case SQL_VARYING:
        // The first two bytes of a VARYING value hold its length in bytes.
        return decodeValue(c, p + 2, at<unsigned short>(p));
    case SQL_BLOB: {
        // The blob is opened and read again on every call, so each value() on a blob column costs
        // a round trip.
        const QByteArray data = readBlob(lay.offset);
        return decodeValue(c, reinterpret_cast<const unsigned char *>(data.constData()), unsigned(data.size()));
    }
    default:
        return decodeValue(c, p, 0);
    }
}

// Packed row: per column one byte (0 null, 1 value), then the value: texts and blobs as a
// 4-byte length and their bytes, everything else in its message form.
QByteArray Statement::packRow() const
{
    // This returns an empty array when no row is current.
    QByteArray out;
    if (!m_hasRow)
        return out;
    out.reserve(64);
    for (int i = 0; i < m_columns.size(); ++i) {
        const Layout &lay = m_layout[i];
        if (get<short>(m_outBuf, lay.nullOffset) != 0) {
            out.append(char(0));
            continue;
        }
        out.append(char(1));
        const Column &c = m_columns[i];
        const char *p = reinterpret_cast<const char *>(m_outBuf.data() + lay.offset);
        auto appendText = [&](const char *data, quint32 len) {
            // The length is four bytes in host byte order, and unpackValue reads it back the same
            // way.
            out.append(reinterpret_cast<const char *>(&len), sizeof len);
            out.append(data, len);
        };
        switch (c.type) {
        case SQL_TEXT:
            appendText(p, c.length);
            break;
        case SQL_VARYING:
            appendText(p + 2, at<unsigned short>(reinterpret_cast<const unsigned char *>(p)));
            break;
        case SQL_BLOB: {
            const QByteArray data = readBlob(lay.offset);
            appendText(data.constData(), quint32(data.size()));
            break;
        }
        default:
            // Numbers, dates and booleans are copied raw at their nativeSize, and decodeValue
            // reads them back with the column's type.
            out.append(p, nativeSize(c.type));
            break;
        }
    }
    return out;
}

// The walk starts at the first byte and skips every earlier column, so columns must be the list
// the row was packed with. With [INTEGER, VARCHAR] and the bytes 01, four value bytes, 01, length
// 3 and "abc", column 1 skips 1+4 bytes and decodes the three bytes. Running past the data gives
// null.
QVariant Statement::unpackValue(const QVector<Column> &columns, const QByteArray &packed, int column)
{
    const auto *p = reinterpret_cast<const unsigned char *>(packed.constData());
    const auto *end = p + packed.size();
    for (int i = 0; i < columns.size() && p < end; ++i) {
        const Column &c = columns[i];
        const bool present = *p++ != 0;
        const bool isText = c.type == SQL_TEXT || c.type == SQL_VARYING || c.type == SQL_BLOB;
        quint32 len = 0;
        if (present && isText) {
            len = at<quint32>(p);
            p += sizeof len;
        }
        if (i == column)
            return present ? decodeValue(c, p, len) : QVariant();
        if (present)
            p += isText ? len : nativeSize(c.type);
    }
    return QVariant();
}

} // namespace tlvx::fb
