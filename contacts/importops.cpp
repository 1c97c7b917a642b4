#include "contacts/importops.h"

#include "contacts/clientops.h"
#include "core/connection.h"
#include "core/win1251.h"

#include <QFile>
#include <QStringDecoder>

#include <optional>

namespace tlvx {

namespace {
struct Cleaning {
    bool dropApostrophes;
    int cutTo; // 0: no cut
};
// NF, NL, NM, MPHONE, PERS, NDEF, EMAIL, WWW, POL, DTDAYROJD
constexpr std::array<Cleaning, ImportFieldCount> kCleaning{
    {{true, 25}, {true, 30}, {true, 30}, {true, 20}, {false, 0}, {true, 30}, {false, 0}, {false, 0}, {false, 0}, {false, 0}}};

class Cancelled : public std::exception {};
} // namespace

QString ImportEncodingNote(ImportEncoding encoding)
{
    switch (encoding) {
    case ImportEncoding::Utf8:
    case ImportEncoding::Utf8Bom:
        return QStringLiteral("файл в кодировке UTF-8, прочитан в ней");
    case ImportEncoding::Win1251:
        break;
    }
    return {};
}

namespace {
// Bytes a text file may hold below the blank besides LF: tab, CR, form feed, the old end-of-file mark.
bool allowedControl(unsigned char b) { return b == '\t' || b == '\r' || b == '\f' || b == 0x1A; }

// One pass over the file in chunks: lines as the file has them (LF ends a line), the text check
// and the encoding. A byte at or below the blank is a blank or a control character in both
// encodings, so lines are trimmed and found empty on the bytes.
class LineScanner {
public:
    LineScanner(ImportFileText &out, const ImportReadLimits &limits)
        : m_out(out), m_limits(limits), m_keep(limits.lines != 0)
    {
    }

    // False once the file is refused; the rest need not be read.
    bool feed(QByteArrayView chunk)
    {
        if (m_first) {
            m_first = false;
            if (chunk.startsWith("\xEF\xBB\xBF")) {
                m_bom = true;
                chunk = chunk.sliced(3);
            } else if (chunk.startsWith("\xFF\xFE") || chunk.startsWith("\xFE\xFF")) {
                m_out.refusal = import_text::utf16;
                return false;
            }
        }
        if (!m_utf8Broken) {
            (void)QString(m_utf8(chunk));
            m_utf8Broken = m_utf8.hasError();
        }
        for (const char c : chunk) {
            const auto b = static_cast<unsigned char>(c);
            if (b == '\n') {
                endLine();
                continue;
            }
            if (b >= 0x80)
                m_ascii = false;
            if ((b < 0x20 && !allowedControl(b)) || b == 0x7F) {
                m_out.refusal = import_text::notText.arg(
                    b == 0 ? QStringLiteral("нулевой байт")
                           : QStringLiteral("управляющий символ с кодом 0x%1").arg(int(b), 2, 16, QLatin1Char('0')),
                    QString::number(m_lineNo));
                return false;
            }
            if (b > 0x20)
                m_nonEmpty = true;
            if (!m_keep || !m_nonEmpty)
                continue; // leading blanks are trimmed anyway
            if (m_limits.lineBytes >= 0 && m_line.size() >= m_limits.lineBytes)
                m_cut = true;
            else
                m_line.append(c);
        }
        return true;
    }

    void finish()
    {
        if (m_out.refusal.isEmpty())
            endLine();
        // Windows-1251 Cyrillic practically never forms valid UTF-8 sequences.
        if (m_bom)
            m_out.encoding = ImportEncoding::Utf8Bom;
        else
            m_out.encoding = m_ascii || m_utf8Broken ? ImportEncoding::Win1251 : ImportEncoding::Utf8;
        for (qsizetype i = 0; i < m_kept.size(); ++i) {
            QString line = m_out.encoding == ImportEncoding::Win1251 ? fromWin1251(m_kept.at(i)) : QString::fromUtf8(m_kept.at(i));
            // A cut may split a UTF-8 sequence.
            if (m_out.cut.at(i) && line.endsWith(QChar::ReplacementCharacter))
                line.chop(1);
            m_out.lines << Trimmed(line);
        }
    }

private:
    void endLine()
    {
        if (m_nonEmpty) {
            ++m_out.total;
            if (m_keep) {
                m_kept << m_line;
                m_out.lineNumbers << m_lineNo;
                m_out.cut << m_cut;
            }
        }
        ++m_lineNo;
        m_line.clear();
        m_nonEmpty = false;
        m_cut = false;
        m_keep = m_limits.lines < 0 || m_kept.size() < m_limits.lines;
    }

    ImportFileText &m_out;
    ImportReadLimits m_limits;
    QStringDecoder m_utf8{QStringDecoder::Utf8};
    QList<QByteArray> m_kept;
    QByteArray m_line;
    int m_lineNo = 1;
    bool m_first = true;
    bool m_bom = false;
    bool m_ascii = true;
    bool m_utf8Broken = false;
    bool m_nonEmpty = false;
    bool m_cut = false;
    bool m_keep;
};
} // namespace

namespace {
// Hands the file to fn in chunks until its end or until fn returns false; false on a read error.
bool ReadInChunks(QFile &f, const std::function<bool(QByteArrayView)> &fn)
{
    QByteArray chunk;
    for (;;) {
        chunk.resize(1 << 20);
        const qint64 n = f.read(chunk.data(), chunk.size());
        if (n < 0)
            return false;
        if (n == 0 || !fn(QByteArrayView(chunk.constData(), n)))
            return true;
    }
}
} // namespace

bool ReadImportFile(const QString &path, ImportFileText &out, const ImportReadLimits &limits)
{
    out = {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    LineScanner scan(out, limits);
    if (!ReadInChunks(f, [&](QByteArrayView chunk) { return scan.feed(chunk); }))
        return false;
    scan.finish();
    return true;
}

bool ReadImportPreview(const QString &path, ImportPreview &out, const ImportReadSettings &settings)
{
    // Enough of a line for the screen and for the columns anyone maps by hand.
    constexpr qsizetype kKeptBytes = 16 * 1024;
    constexpr int kShownChars = 300;
    constexpr int kCaptionChars = 60;
    constexpr int kMaxColumns = 200;
    out = {};
    out.headerColumns.fill(-1);
    ImportSourceInfo info;
    info.kind = ImportKindOf(path);
    out.kind = info.kind;
    const bool text = info.kind == ImportKind::Text || info.kind == ImportKind::VCard;
    if (text) {
        ImportFileText file;
        if (!ReadImportFile(path, file, {kImportPreviewLines, kKeptBytes}))
            return false;
        out.total = file.total;
        out.encoding = info.encoding = file.encoding;
        out.refusal = file.refusal;
        out.separator = info.separator = !settings.separator.isNull() ? settings.separator : DetectImportSeparator(file.lines);
        if (!out.refusal.isEmpty())
            return true;
        if (info.kind == ImportKind::Text) {
            for (qsizetype i = 0; i < file.lines.size(); ++i) {
                const QString &line = file.lines.at(i);
                out.lines << (file.cut.at(i) || line.size() > kShownChars ? line.left(kShownChars) + QStringLiteral(" …") : line);
            }
        }
    } else {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
    }
    // Records: the first ones kept; the others of a sheet or a phone book counted for the total.
    int records = 0;
    QString error;
    const bool read = ForEachImportRecord(
        path, info,
        [&](const ImportRecord &r) {
            ++records;
            if (out.records.size() < kImportPreviewLines) {
                out.records << r.fields.mid(0, kMaxColumns);
                if (info.kind != ImportKind::Text) {
                    const QString line = r.fields.join(QStringLiteral("; "));
                    out.lines << (line.size() > kShownChars ? line.left(kShownChars) + QStringLiteral(" …") : line);
                }
            }
            return info.kind != ImportKind::Text || out.records.size() < kImportPreviewLines;
        },
        error, kKeptBytes);
    if (!read) {
        if (QFile::exists(path) && !error.isEmpty() && error != import_text::fileGone) {
            out.refusal = error;
            return true;
        }
        return false;
    }
    if (info.kind != ImportKind::Text)
        out.total = records;
    if (info.kind == ImportKind::VCard) {
        // A phone book names its own columns.
        out.captions = VCardColumns();
        out.header = false;
        out.headerColumns = ImportHeaderColumns(out.captions);
        return true;
    }
    if (!out.records.isEmpty()) {
        QStringList captions = out.records.first();
        if (!captions.isEmpty() && captions.last().isEmpty())
            captions.removeLast();
        for (QString &c : captions) {
            if (c.size() > kCaptionChars)
                c = c.left(kCaptionChars) + QStringLiteral(" …");
        }
        out.captions = captions;
        out.headerColumns = ImportHeaderColumns(out.records.first(), &out.header);
    }
    return true;
}

QStringList SplitImportLine(const QString &line) { return SplitImportRecord(line, QLatin1Char(';')); }

QStringList ImportColumnCaptions(const QString &firstLine)
{
    QStringList captions = SplitImportLine(firstLine);
    if (!captions.isEmpty() && captions.last().isEmpty())
        captions.removeLast();
    return captions;
}

QString ImportBirthday(const QString &value, const QDate &today)
{
    bool shaped = value.size() == 10 && value.at(2) == QLatin1Char('.') && value.at(5) == QLatin1Char('.');
    for (int i = 0; shaped && i < 10; ++i) {
        if (i != 2 && i != 5 && !(value.at(i) >= QLatin1Char('0') && value.at(i) <= QLatin1Char('9')))
            shaped = false;
    }
    if (shaped)
        return value;
    const QDate day(1901, today.month(), today.month() == 2 && today.day() == 29 ? 28 : today.day());
    return day.toString(QStringLiteral("dd.MM.yyyy"));
}

ImportValues CleanImportValues(const QStringList &fields, const ImportOptions &options, const QDate &today)
{
    ImportValues values;
    for (int i = 0; i < ImportFieldCount; ++i) {
        const ImportFieldSource &src = options.fields.at(i);
        QString v = (src.fromFile && src.column >= 0 && src.column < fields.size()) ? fields.at(src.column)
                                                                                      : src.defaultValue;
        // A control character in a value is never stored (a tab inside a field, say).
        for (QChar &ch : v) {
            if (ch.category() == QChar::Other_Control)
                ch = QLatin1Char(' ');
        }
        v = Trimmed(v);
        const Cleaning &c = kCleaning.at(i);
        if (c.dropApostrophes)
            v.remove(QLatin1Char('\''));
        if (c.cutTo > 0)
            v.truncate(c.cutTo);
        values[i] = v;
    }
    // The phone is cut first, then its "+" signs go.
    values[ImpMPHONE].remove(QLatin1Char('+'));
    values[ImpDTDAYROJD] = ImportBirthday(values[ImpDTDAYROJD], today);
    return values;
}

namespace {

// The clients of several lines and their group links in few statements: each client's insert
// and its links in one block, the new key passed on inside it; with more groups than a block
// holds inserts, the clients in blocks that hand back their keys and the links in blocks of
// pairs after them. A key the server has just given out has no relations yet, so the pairs need
// no lookup. When a block fails, its rows are written again one by one to name the line the
// database refuses; the load fails all the same.
class ClientBlockWriter {
public:
    static constexpr int kClientRows = kImportBlockLines;
    static constexpr int kLinkRows = 100;
    static constexpr int kBlockInserts = 200; // a block holds at most 256 statements
    static int rowsFor(qsizetype groups)
    {
        return 1 + groups <= kBlockInserts ? std::min<int>(kClientRows, kBlockInserts / int(1 + groups)) : kClientRows;
    }
    static QString columns() { return QStringLiteral("NF,NL,NM,PERS,NDEF,MPHONE,EMAIL,WWW,POL,DTDAYROJD"); }

    struct Line {
        ImportValues values;
        int lineNo = 0;
    };

    ClientBlockWriter(fb::Transaction &tr, const QList<qint64> &groups, int flag)
        : m_groups(groups), m_flag(flag), m_inside(1 + groups.size() <= kBlockInserts),
          m_clients(tr, rowsFor(groups.size()), [this](int n) { return clientSql(n); }),
          m_links(tr, kLinkRows, [](int n) { return linkSql(n); }),
          m_oneClient(tr, QStringLiteral("INSERT INTO CLIENTS2USER (%1,FLGNOTMASS,SEL) VALUES (?,?,?,?,?,?,?,?,?,?,?,0) "
                                         "RETURNING ID")
                              .arg(columns())),
          m_oneLink(tr, QStringLiteral("INSERT INTO LINKS2USER (RELTYPE,OB1,OB2) VALUES (0,?,?)"))
    {
        fb::Statement probe(tr, QStringLiteral("SELECT NF,NL,NM,PERS,NDEF,MPHONE,EMAIL,WWW,POL FROM CLIENTS2USER WHERE 1=0"));
        for (const fb::Column &c : probe.columns())
            m_textTypes << BlockTextType(c);
    }

    bool full() const { return m_pending.size() >= m_clients.rows(); }
    bool empty() const { return m_pending.isEmpty(); }
    void add(const ImportValues &v, int lineNo) { m_pending.push_back({v, lineNo}); }
    qint64 lastId() const { return m_lastId; }

    // Writes the pending lines; on failure failedLine is the line the database refused.
    void flush(int &failedLine)
    {
        if (m_pending.isEmpty())
            return;
        QList<qint64> ids;
        ids.reserve(m_pending.size());
        fb::Statement *block = nullptr;
        try {
            block = &m_clients.forRows(int(m_pending.size()));
        } catch (const fb::Error &) {
            RethrowIfCallGivenUp(); // a block the server finds too large: these rows go one by one
        }
        if (block) {
            try {
                QVariantList params{m_flag};
                params.reserve(1 + m_groups.size() + m_pending.size() * ImportFieldCount);
                if (m_inside) {
                    for (qint64 g : m_groups)
                        params << g;
                }
                for (const Line &l : std::as_const(m_pending))
                    appendValues(params, l.values);
                block->open(params);
                if (m_inside) {
                    // The last key, and how many came back empty (then the links lack their client).
                    if (!block->fetch() || block->value(1).toInt() != 0)
                        throw std::runtime_error("the server stopped returning the new key");
                    m_lastId = keyOf(block->value(0));
                    block->closeCursor();
                    m_pending.clear();
                    return;
                }
                while (block->fetch())
                    ids << keyOf(block->value(0));
                block->closeCursor();
                if (ids.size() != m_pending.size())
                    throw std::runtime_error("the block returned fewer keys than it inserted");
            } catch (const std::exception &) {
                RethrowIfCallGivenUp();
                // Rows before the refused one may be stored by now, so the load fails whatever
                // happens next; the rows one by one only tell which line the database refuses.
                failedLine = m_pending.first().lineNo;
                for (const Line &l : std::as_const(m_pending)) {
                    failedLine = l.lineNo;
                    const qint64 id = writeOne(l);
                    if (m_inside) {
                        for (qint64 g : m_groups)
                            m_oneLink.execute({g, id});
                    }
                }
                failedLine = m_pending.first().lineNo;
                throw;
            }
        } else {
            for (const Line &l : std::as_const(m_pending)) {
                failedLine = l.lineNo;
                ids << writeOne(l);
            }
            failedLine = 0;
        }
        // Pairs in the old order: each client with every group in the order given.
        QList<Pair> pairs;
        pairs.reserve(ids.size() * m_groups.size());
        for (qsizetype i = 0; i < ids.size(); ++i)
            for (qint64 g : m_groups)
                pairs.push_back({g, ids.at(i), m_pending.at(i).lineNo});
        for (qsizetype from = 0; from < pairs.size(); from += kLinkRows)
            writeLinks(pairs.mid(from, kLinkRows), failedLine);
        m_lastId = ids.last();
        m_pending.clear();
    }

private:
    struct Pair {
        qint64 group;
        qint64 client;
        int lineNo;
    };

    static qint64 keyOf(const QVariant &v)
    {
        if (v.isNull())
            throw std::runtime_error("the server stopped returning the new key");
        return v.toLongLong();
    }

    qint64 writeOne(const Line &l)
    {
        QVariantList params;
        appendValues(params, l.values);
        params << m_flag;
        m_oneClient.execute(params);
        return keyOf(m_oneClient.value(0));
    }

    static void appendValues(QVariantList &params, const ImportValues &v)
    {
        params << v[ImpNF] << v[ImpNL] << v[ImpNM] << v[ImpPERS] << v[ImpNDEF] << v[ImpMPHONE] << v[ImpEMAIL] << v[ImpWWW]
               << v[ImpPOL] << v[ImpDTDAYROJD];
    }

    void writeLinks(const QList<Pair> &pairs, int &failedLine)
    {
        fb::Statement *block = nullptr;
        try {
            block = &m_links.forRows(int(pairs.size()));
        } catch (const fb::Error &) {
            RethrowIfCallGivenUp();
        }
        QVariantList params;
        params.reserve(2 * pairs.size());
        for (const Pair &p : pairs)
            params << p.group << p.client;
        if (block) {
            try {
                block->execute(params);
                return;
            } catch (const std::exception &) {
                RethrowIfCallGivenUp();
                failedLine = pairs.first().lineNo;
                for (const Pair &p : pairs) {
                    failedLine = p.lineNo;
                    m_oneLink.execute({p.group, p.client});
                }
                failedLine = pairs.first().lineNo;
                throw;
            }
        }
        for (const Pair &p : pairs) {
            failedLine = p.lineNo;
            m_oneLink.execute({p.group, p.client});
        }
        failedLine = 0;
    }

    QString clientSql(int rows) const
    {
        static const QStringList names{QStringLiteral("NF"),   QStringLiteral("NL"),     QStringLiteral("NM"),
                                       QStringLiteral("PERS"), QStringLiteral("NDEF"),   QStringLiteral("MPHONE"),
                                       QStringLiteral("EMAIL"), QStringLiteral("WWW"),   QStringLiteral("POL")};
        QString head = QStringLiteral("EXECUTE BLOCK (FL SMALLINT = ?");
        QString links;
        if (m_inside) {
            for (qsizetype g = 0; g < m_groups.size(); ++g) {
                head += QStringLiteral(", G%1 BIGINT = ?").arg(g);
                links += QStringLiteral("INSERT INTO LINKS2USER (RELTYPE,OB1,OB2) VALUES (0,:G%1,:RID);\n").arg(g);
            }
            links += QStringLiteral("IF (RID IS NULL) THEN NK = NK + 1;\n");
        }
        QString body;
        for (int i = 0; i < rows; ++i) {
            QString values;
            for (int c = 0; c < names.size(); ++c) {
                head += QStringLiteral(", %1%2 %3 = ?").arg(names.at(c)).arg(i).arg(m_textTypes.at(c));
                values += QStringLiteral(":%1%2,").arg(names.at(c)).arg(i);
            }
            head += QStringLiteral(", DR%1 VARCHAR(10) = ?").arg(i);
            body += QStringLiteral("INSERT INTO CLIENTS2USER (%1,FLGNOTMASS,SEL) VALUES (%2:DR%3,:FL,0) RETURNING ID INTO :RID;\n")
                        .arg(columns(), values)
                        .arg(i);
            body += m_inside ? links : QStringLiteral("SUSPEND;\n");
        }
        if (m_inside)
            return head + QStringLiteral(") RETURNS (RID BIGINT, NK INTEGER) AS BEGIN\nNK = 0;\n") + body +
                   QStringLiteral("SUSPEND;\nEND");
        return head + QStringLiteral(") RETURNS (RID BIGINT) AS BEGIN\n") + body + QStringLiteral("END");
    }

    static QString linkSql(int rows)
    {
        QString head = QStringLiteral("EXECUTE BLOCK (");
        QString body;
        for (int i = 0; i < rows; ++i) {
            head += QStringLiteral("%1G%2 BIGINT = ?, C%2 BIGINT = ?").arg(i ? QStringLiteral(", ") : QString()).arg(i);
            body += QStringLiteral("INSERT INTO LINKS2USER (RELTYPE,OB1,OB2) VALUES (0,:G%1,:C%1);\n").arg(i);
        }
        return head + QStringLiteral(") AS BEGIN\n") + body + QStringLiteral("END");
    }

    QList<qint64> m_groups;
    int m_flag;
    bool m_inside; // the links go in the clients' block
    QStringList m_textTypes;
    BlockStatements m_clients;
    BlockStatements m_links;
    fb::Statement m_oneClient;
    fb::Statement m_oneLink;
    QList<Line> m_pending;
    qint64 m_lastId = 0;
};

} // namespace

bool ImportClients(const main_settings_rec_type &settings, const QString &path, const ImportOptions &options,
                   const std::function<void(int, int)> &progress, const std::function<bool()> &cancelRequested,
                   ImportResult &result, QString &errorText)
{
    result = {};
    errorText.clear();
    // The whole file is looked at before anything is written, one record at a time: first for
    // its kind, encoding and whether it is text, then for what cannot be read and for characters
    // the connection cannot carry.
    ImportSourceInfo source;
    if (!ProbeImportFile(path, options.read, source)) {
        errorText = import_text::fileGone;
        return false;
    }
    if (!source.refusal.isEmpty()) {
        errorText = source.refusal;
        return false;
    }
    const QDate today = options.today.isValid() ? options.today : QDate::currentDate();
    int total = 0;
    const bool readable = ForEachImportRecord(
        path, source,
        [&](const ImportRecord &record) {
            if (++total == 1 && options.skipFirst)
                return true;
            for (const QString &value : CleanImportValues(record.fields, options, today)) {
                try {
                    (void)toWin1251(value);
                } catch (const EncodingError &e) {
                    errorText = import_text::badChar + QStringLiteral("\r\n") + e.message();
                    result.failedLine = record.lineNo;
                    return false;
                }
            }
            return true;
        },
        errorText);
    if (!readable) {
        if (errorText.isEmpty())
            errorText = import_text::fileGone;
        return false;
    }
    if (result.failedLine)
        return false;
    DbConnection conn;
    bool opened = false;
    if (!ConnectDatabase(conn, settings, errorText, opened))
        return false;

    // Each group once, in the order given.
    QList<qint64> groups;
    for (qint64 g : options.groupIds)
        if (!groups.contains(g))
            groups << g;
    const int flag = options.allowMailings ? 0 : 1;
    int lineNo = 0;
    int failedLine = 0;
    qint64 lastId = 0;
    int reported = 0;
    const auto report = [&] {
        for (; progress && reported < result.count; ++reported)
            progress(reported + 1, total);
    };
    try {
        fb::Transaction tr(conn.attachment(), fb::TxAccess::Write);
        const QString insertSql = QStringLiteral("INSERT INTO CLIENTS2USER (NF,NL,NM,PERS,NDEF,MPHONE,EMAIL,WWW,POL,DTDAYROJD,"
                                                 "FLGNOTMASS,SEL) VALUES (?,?,?,?,?,?,?,?,?,?,?,9)");
        // The first row tells whether the server hands the new key back; then the rest go in
        // blocks. A view whose own triggers hide the key gives none, and then the marker finds
        // each row (the only one marked in this transaction).
        std::optional<fb::Statement> marked;
        std::optional<ClientBlockWriter> blocks;
        std::optional<LinkWriter> links;
        std::optional<fb::Statement> findMarked;
        std::optional<fb::Statement> resetMarked;
        bool probed = false;
        QString readError;
        const bool ok = ForEachImportRecord(path, source, [&](const ImportRecord &record) {
            const int fileLine = record.lineNo;
            if (cancelRequested && cancelRequested())
                throw Cancelled();
            ++lineNo;
            ++result.count;
            if (options.skipFirst && lineNo == 1) {
                report();
                return true;
            }
            const ImportValues v = CleanImportValues(record.fields, options, today);
            ++result.imported;
            if (blocks) {
                blocks->add(v, fileLine);
                if (blocks->full()) {
                    blocks->flush(failedLine);
                    report();
                }
                return true;
            }
            failedLine = fileLine;
            const QVariantList values{v[ImpNF],    v[ImpNL],  v[ImpNM],  v[ImpPERS], v[ImpNDEF],        v[ImpMPHONE],
                                      v[ImpEMAIL], v[ImpWWW], v[ImpPOL], v[ImpDTDAYROJD], flag};
            if (!probed) {
                probed = true;
                marked.emplace(tr, insertSql + (options.markerOnly ? QString() : QStringLiteral(" RETURNING ID")));
                marked->execute(values);
                const QVariant id = options.markerOnly ? QVariant() : marked->value(0);
                if (!id.isNull()) {
                    lastId = id.toLongLong();
                    fb::Statement newLink(tr, QStringLiteral("INSERT INTO LINKS2USER (RELTYPE,OB1,OB2) VALUES (0,?,?)"));
                    for (qint64 g : groups)
                        newLink.execute({g, id});
                    fb::Statement(tr, QStringLiteral("UPDATE CLIENTS2USER SET SEL=0 WHERE ID=?")).execute({id});
                    blocks.emplace(tr, groups, flag);
                    failedLine = 0;
                    report();
                    return true;
                }
            } else {
                marked->execute(values);
            }
            if (!findMarked) {
                findMarked.emplace(tr, QStringLiteral("SELECT ID FROM CLIENTS2USER WHERE SEL=9"));
                resetMarked.emplace(tr, QStringLiteral("UPDATE CLIENTS2USER SET SEL=0 WHERE SEL=9"));
                links.emplace(tr);
            }
            const QVariant id = findMarked->scalar();
            if (!id.isNull()) {
                lastId = id.toLongLong();
                for (qint64 g : groups)
                    links->add(reltype::group, g, id.toLongLong());
            }
            resetMarked->execute();
            failedLine = 0;
            report();
            return true;
        }, readError);
        if (!ok)
            throw std::runtime_error("the file could not be read again");
        if (blocks) {
            blocks->flush(failedLine);
            if (blocks->lastId() > 0)
                lastId = blocks->lastId();
        }
        report();
        // The new rows' keys are known before the commit: the last one tells whether a lost
        // commit went through (a load of nothing has nothing to repeat).
        if (lastId > 0)
            tr.commit([lastId](fb::Transaction &t) {
                return !fb::Statement(t, QStringLiteral("SELECT ID FROM CLIENTS2USER WHERE ID=?")).scalar({lastId}).isNull();
            });
        else
            tr.commit();
        return true;
    } catch (const Cancelled &) {
        result.cancelled = true;
        errorText = import_text::cancelled;
    } catch (const std::exception &) {
        // A cancel that interrupted a running statement arrives as its error.
        if (cancelRequested && cancelRequested()) {
            result.cancelled = true;
            errorText = import_text::cancelled;
        } else {
            result.failedLine = failedLine;
            errorText = import_text::notSaved;
        }
    }
    result.imported = 0;
    return false;
}

} // namespace tlvx
