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

bool ReadImportFile(const QString &path, ImportFileText &out, const ImportReadLimits &limits)
{
    out = {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    LineScanner scan(out, limits);
    QByteArray chunk;
    for (;;) {
        chunk.resize(1 << 20);
        const qint64 n = f.read(chunk.data(), chunk.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (!scan.feed(QByteArrayView(chunk.constData(), n)))
            break;
    }
    scan.finish();
    return true;
}

bool ReadImportPreview(const QString &path, ImportPreview &out)
{
    // Enough of a line for the screen and for the columns anyone maps by hand.
    constexpr qsizetype kKeptBytes = 16 * 1024;
    constexpr int kShownChars = 300;
    constexpr int kCaptionChars = 60;
    constexpr int kMaxColumns = 200;
    out = {};
    ImportFileText file;
    if (!ReadImportFile(path, file, {kImportPreviewLines, kKeptBytes}))
        return false;
    out.total = file.total;
    out.encoding = file.encoding;
    out.refusal = file.refusal;
    for (qsizetype i = 0; i < file.lines.size(); ++i) {
        const QString &line = file.lines.at(i);
        out.lines << (file.cut.at(i) || line.size() > kShownChars ? line.left(kShownChars) + QStringLiteral(" …") : line);
    }
    if (!file.lines.isEmpty()) {
        QStringList captions = ImportColumnCaptions(file.lines.first());
        if (file.cut.first() && !captions.isEmpty())
            captions.removeLast(); // the field the cut went through
        captions = captions.mid(0, kMaxColumns);
        for (QString &c : captions) {
            if (c.size() > kCaptionChars)
                c = c.left(kCaptionChars) + QStringLiteral(" …");
        }
        out.captions = captions;
    }
    return true;
}

QStringList SplitImportLine(const QString &line)
{
    QStringList fields = line.split(QLatin1Char(';'));
    for (QString &f : fields)
        f = Trimmed(f);
    return fields;
}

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

bool ImportClients(const main_settings_rec_type &settings, const QString &path, const ImportOptions &options,
                   const std::function<void(int, int)> &progress, const std::function<bool()> &cancelRequested,
                   ImportResult &result, QString &errorText)
{
    result = {};
    errorText.clear();
    ImportFileText file;
    if (!ReadImportFile(path, file)) {
        errorText = import_text::fileGone;
        return false;
    }
    if (!file.refusal.isEmpty()) {
        errorText = file.refusal;
        return false;
    }
    const int total = int(file.lines.size());
    const QDate today = options.today.isValid() ? options.today : QDate::currentDate();
    // A character the connection cannot carry is named with its line before anything is written.
    for (qsizetype i = options.skipFirst ? 1 : 0; i < file.lines.size(); ++i) {
        for (const QString &value : CleanImportValues(SplitImportLine(file.lines.at(i)), options, today)) {
            try {
                (void)toWin1251(value);
            } catch (const EncodingError &e) {
                errorText = import_text::badChar + QStringLiteral("\r\n") + e.message();
                result.failedLine = file.lineNumbers.at(i);
                return false;
            }
        }
    }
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
    qint64 lastId = 0;
    try {
        fb::Transaction tr(conn.attachment(), fb::TxAccess::Write);
        // Each statement is prepared once for the whole file.
        const QString insertSql = QStringLiteral("INSERT INTO CLIENTS2USER (NF,NL,NM,PERS,NDEF,MPHONE,EMAIL,WWW,POL,DTDAYROJD,"
                                                 "FLGNOTMASS,SEL) VALUES (?,?,?,?,?,?,?,?,?,?,?,%1)");
        const QString returning = QStringLiteral(" RETURNING ID");
        fb::Statement marked(tr, insertSql.arg(9) + (options.markerOnly ? QString() : returning));
        // Once the server has shown that it returns the key, rows need no marker at all.
        std::optional<fb::Statement> unmarked;
        LinkWriter links(tr);
        fb::Statement newLink(tr, QStringLiteral("INSERT INTO LINKS2USER (RELTYPE,OB1,OB2) VALUES (0,?,?)"));
        std::optional<fb::Statement> findMarked;
        std::optional<fb::Statement> resetMarked;
        for (const QString &line : std::as_const(file.lines)) {
            if (cancelRequested && cancelRequested())
                throw Cancelled();
            ++lineNo;
            ++result.count;
            if (!(options.skipFirst && lineNo == 1)) {
                const ImportValues v = CleanImportValues(SplitImportLine(line), options, today);
                const QVariantList values{v[ImpNF],    v[ImpNL],  v[ImpNM],  v[ImpPERS], v[ImpNDEF],        v[ImpMPHONE],
                                          v[ImpEMAIL], v[ImpWWW], v[ImpPOL], v[ImpDTDAYROJD], flag};
                fb::Statement &insert = unmarked ? *unmarked : marked;
                insert.execute(values);
                // The key the server gave; a view whose own triggers hide it gives none, and then
                // the marker finds the row (the only one marked in this transaction).
                QVariant id = options.markerOnly ? QVariant() : insert.value(0);
                if (unmarked && id.isNull())
                    throw std::runtime_error("the server stopped returning the new key");
                if (!id.isNull())
                    lastId = id.toLongLong();
                if (!id.isNull()) {
                    // A key the server has just given out has no relations yet, so the pairs go
                    // in without the lookup: against a growing link table that lookup makes the
                    // load quadratic.
                    for (qint64 g : groups)
                        newLink.execute({g, id});
                    if (!unmarked) {
                        fb::Statement(tr, QStringLiteral("UPDATE CLIENTS2USER SET SEL=0 WHERE ID=?")).execute({id});
                        unmarked.emplace(tr, insertSql.arg(0) + returning);
                    }
                } else {
                    if (!findMarked) {
                        findMarked.emplace(tr, QStringLiteral("SELECT ID FROM CLIENTS2USER WHERE SEL=9"));
                        resetMarked.emplace(tr, QStringLiteral("UPDATE CLIENTS2USER SET SEL=0 WHERE SEL=9"));
                    }
                    id = findMarked->scalar();
                    if (!id.isNull()) {
                        lastId = id.toLongLong();
                        for (qint64 g : groups)
                            links.add(reltype::group, g, id.toLongLong());
                    }
                    resetMarked->execute();
                }
                ++result.imported;
            }
            if (progress)
                progress(result.count, total);
        }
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
            result.failedLine = file.lineNumbers.value(lineNo - 1);
            errorText = import_text::notSaved;
        }
    }
    result.imported = 0;
    return false;
}

} // namespace tlvx
