/*
 * Turns an import file into ImportRecords, each a list of trimmed fields with the line or row it
 * starts on. The file may be delimited text, the first sheet of an xlsx or ODF workbook, or
 * vCards. ImportKindOf tells the kind from the file's first bytes and the entries of its zip, and
 * ProbeImportFile adds the encoding, any text refusal and the separator. ForEachImportRecord then
 * hands every record of that kind to the caller's callback, and each reader stops once the
 * callback returns false. A non-negative maxFieldChars marks a preview: text and spreadsheet
 * fields are cut, and a quote left open is shown rather than refused.
 */
#include "contacts/importread.h"

#include "contacts/importops.h"
#include "core/settings.h"
#include "core/win1251.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QIODevice>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <cmath>
#include <memory>
#include <optional>
#include <zip.h>

namespace tlvx {

namespace {

// A blank for trimming inside a record: the separator itself (a tab) is never one.
bool isBlank(QChar c, QChar separator) { return c != separator && (c.unicode() <= 0x20 || c.category() == QChar::Other_Control); }

// Where a record's quotes stand at the end of its text so far: a field opens a quote only when
// it begins with one; "" inside stays inside.
struct QuoteScan {
    // Kept across calls, so a record that grows line by line can be fed in parts; true at the end
    // means the record's last field is still inside quotes and the record goes on with the next
    // physical line.
    bool inQuotes = false;
    // True at the start and right after a separator, until the field's first non-blank character;
    // only then may a quote open the field, so a quote inside unquoted text such as ab"c is an
    // ordinary character.
    bool fieldStart = true;
    int separators = 0; // seen outside quotes

    // Scans text from index from onward; callers pass 0 for a new record and, when a line is
    // appended, the position just past what was already scanned, so no character is counted twice.
    void feed(const QString &text, qsizetype from, QChar separator)
    {
        const qsizetype n = text.size();
        for (qsizetype i = from; i < n; ++i) {
            const QChar c = text.at(i);
            if (inQuotes) {
                if (c == QLatin1Char('"')) {
                    // A doubled quote is an escaped quote character and keeps the field open; the
                    // second quote is skipped so it cannot close the field.
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"'))
                        ++i;
                    else
                        inQuotes = false;
                }
                continue;
            }
            // Only separators outside quotes are counted, and these are the counts
            // DetectImportSeparator compares record by record.
            if (c == separator) {
                fieldStart = true;
                ++separators;
            } else if (fieldStart) {
                // Leading blanks leave fieldStart set, so a field written with spaces before its
                // opening quote still opens quotes.
                if (c == QLatin1Char('"')) {
                    inQuotes = true;
                    fieldStart = false;
                } else if (!isBlank(c, separator)) {
                    fieldStart = false;
                }
            }
        }
    }
};

} // namespace

// Cuts one record into fields. A record without any quote takes a plain split. Otherwise the text
// is walked once, honouring doubled quotes and separators inside quotes. Both paths trim every
// field, and a separator at the very end gives a trailing empty field: "a;" gives a and an empty
// string.
QStringList SplitImportRecord(const QString &record, QChar separator)
{
    if (!record.contains(QLatin1Char('"'))) {
        // As every file without quotes has always loaded.
        QStringList fields = Trimmed(record).split(separator);
        for (QString &f : fields)
            f = Trimmed(f);
        return fields;
    }
    QStringList fields;
    const qsizetype n = record.size();
    qsizetype i = 0;
    // Blanks and control characters at the record's ends belong to no field.
    qsizetype end = n;
    // end excludes trailing blanks, so an unquoted field or a quoted field's tail stops there; a
    // quoted value itself may run past end, because its loop is bounded by n.
    while (end > 0 && isBlank(record.at(end - 1), separator))
        --end;
    for (;;) {
        // Blanks before a field are skipped, so a quote preceded by spaces still starts a quoted
        // value.
        while (i < end && isBlank(record.at(i), separator))
            ++i;
        QString value;
        // Inside quotes, separators, blanks and line breaks all belong to the value, and "" adds
        // one quote; a quote that never closes takes the rest of the record.
        if (i < end && record.at(i) == QLatin1Char('"')) {
            ++i;
            while (i < n) {
                const QChar c = record.at(i);
                if (c == QLatin1Char('"')) {
                    if (i + 1 < n && record.at(i + 1) == QLatin1Char('"')) {
                        value += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                value += c;
                ++i;
            }
            // Anything between the closing quote and the separator is kept, as spreadsheets do.
            const qsizetype sep = record.indexOf(separator, i);
            // The tail after the closing quote runs to the next separator or to end. Trace: "a;b"
            // x;c gives a;b plus " x", trimmed to "a;b x", then the field c.
            const qsizetype stop = sep < 0 || sep > end ? end : sep;
            if (stop > i)
                value += record.mid(i, stop - i);
            i = stop;
        } else {
            const qsizetype sep = record.indexOf(separator, i);
            const qsizetype stop = sep < 0 || sep > end ? end : sep;
            value = record.mid(i, stop - i);
            i = stop;
        }
        fields << Trimmed(value);
        // A separator just before end loops once more and yields an empty last field; otherwise
        // reaching end finishes the record.
        if (i < end && record.at(i) == separator) {
            ++i;
            continue;
        }
        break;
    }
    return fields;
}

// Chooses the separator from the first records of a text file. A semicolon in every record wins
// first, then a tab in every record, then commas when every record holds the same non-zero count.
// Failing that, any semicolon wins, then any tab, and ';' is the default. Example: "a,b" and
// "c,d,e" give comma counts 1 and 2, so with no semicolons or tabs the result is ';'.
QChar DetectImportSeparator(const QStringList &firstLines)
{
    // Separators outside quotes per record; a quoted field may carry a record over lines.
    const auto perRecord = [&](QChar sep) {
        QList<int> counts;
        QuoteScan scan;
        for (const QString &line : firstLines) {
            scan.feed(line, 0, sep);
            // A line that leaves a quote open is joined to the next before its record is counted;
            // a quote still open after the last line adds no count at all.
            if (!scan.inQuotes) {
                counts << scan.separators;
                scan = {};
            }
        }
        return counts;
    };
    const auto inEvery = [](const QList<int> &c) {
        return !c.isEmpty() && std::all_of(c.begin(), c.end(), [](int n) { return n > 0; });
    };
    const auto inAny = [](const QList<int> &c) { return std::any_of(c.begin(), c.end(), [](int n) { return n > 0; }); };
    const QList<int> semicolons = perRecord(QLatin1Char(';'));
    if (inEvery(semicolons))
        return QLatin1Char(';');
    const QList<int> tabs = perRecord(QLatin1Char('\t'));
    if (inEvery(tabs))
        return QLatin1Char('\t');
    // Commas stand in texts too: only as many in every record make them the separator.
    const QList<int> commas = perRecord(QLatin1Char(','));
    if (inEvery(commas) && std::all_of(commas.begin(), commas.end(), [&](int n) { return n == commas.first(); }))
        return QLatin1Char(',');
    if (inAny(semicolons))
        return QLatin1Char(';');
    if (inAny(tabs))
        return QLatin1Char('\t');
    return QLatin1Char(';');
}

// ---------------------------------------------------------------------------------------------
// Header rows

namespace {
// Normalises a caption for lookup. It trims and lower-cases the text, folds U+0451 into U+0435 and
// drops trailing colons, dots and asterisks. It also drops a numeric "N." prefix and removes
// spaces, hyphens and underscores. Trace: "1. E-mail:" loses its colon, then its "1." prefix, then
// the space and hyphen, and becomes "email", the same key as "Email".
QString headerKey(const QString &caption)
{
    QString k = Trimmed(caption).toLower();
    k.replace(QChar(0x0451), QChar(0x0435)); // ё
    while (!k.isEmpty() && (k.endsWith(QLatin1Char(':')) || k.endsWith(QLatin1Char('.')) || k.endsWith(QLatin1Char('*'))))
        k.chop(1);
    // A leading "1. " as the dialog numbers its rows.
    qsizetype d = 0;
    while (d < k.size() && k.at(d).isDigit())
        ++d;
    // The prefix is dropped only when something follows its dot, so a caption of digits alone
    // stays as it is.
    if (d > 0 && d + 1 < k.size() && k.at(d) == QLatin1Char('.'))
        k = k.mid(d + 1);
    k.remove(QLatin1Char(' '));
    k.remove(QLatin1Char('-'));
    k.remove(QLatin1Char('_'));
    return k;
}

// Built once on first use: each caption in words is normalised by headerKey and mapped to its
// field index 0–9, in ImportField order; should two fields give the same key, insert keeps the
// later field.
const QHash<QString, int> &headerNames()
{
    static const QHash<QString, int> names = [] {
        // The captions of the dialog's rows, of the client list and editor, and what address
        // books and phones write.
        const std::array<QStringList, 10> words{{
            {QStringLiteral("Имя"), QStringLiteral("NF"), QStringLiteral("First name"), QStringLiteral("Given name"),
             QStringLiteral("Firstname")},
            {QStringLiteral("Фамилия"), QStringLiteral("NL"), QStringLiteral("Last name"), QStringLiteral("Family name"),
             QStringLiteral("Surname"), QStringLiteral("Lastname")},
            {QStringLiteral("Отчество"), QStringLiteral("NM"), QStringLiteral("Middle name"),
             QStringLiteral("Additional name")},
            {QStringLiteral("Телефон"), QStringLiteral("Сотовый"), QStringLiteral("Мобильный"),
             QStringLiteral("Мобильный телефон"), QStringLiteral("Сотовый телефон"), QStringLiteral("Моб. телефон"),
             QStringLiteral("Моб"), QStringLiteral("Номер"), QStringLiteral("Номер телефона"),
             QStringLiteral("N мобильного"), QStringLiteral("MPHONE"), QStringLiteral("Phone"),
             QStringLiteral("Mobile"), QStringLiteral("Mobile phone"), QStringLiteral("Cell")},
            {QStringLiteral("Префикс"), QStringLiteral("Обращение"), QStringLiteral("Обр"), QStringLiteral("PERS")},
            {QStringLiteral("Бестнейм"), QStringLiteral("NDEF")},
            {QStringLiteral("E-mail"), QStringLiteral("Email"), QStringLiteral("Эл. почта"),
             QStringLiteral("Электронная почта"), QStringLiteral("Почта"), QStringLiteral("Mail")},
            {QStringLiteral("Вебсайт"), QStringLiteral("Сайт"), QStringLiteral("www"), QStringLiteral("Web"),
             QStringLiteral("Website")},
            {QStringLiteral("Пол"), QStringLiteral("Пол (М/Ж)"), QStringLiteral("POL"), QStringLiteral("Sex"),
             QStringLiteral("Gender")},
            {QStringLiteral("Дата рождения"), QStringLiteral("День рождения"), QStringLiteral("День рожд"),
             QStringLiteral("ДР"), QStringLiteral("DTDAYROJD"), QStringLiteral("Birthday"),
             QStringLiteral("Date of birth")},
        }};
        QHash<QString, int> h;
        for (int f = 0; f < 10; ++f)
            for (const QString &w : words.at(f))
                h.insert(headerKey(w), f);
        return h;
    }();
    return names;
}
} // namespace

// Decides whether a row is a header and, when it is, which column names each field. A field takes
// the first column whose caption maps to it, and later columns naming the same field are ignored.
// Example: NF, MPHONE, x names two columns, so it is a header with columns[0] = 0 and columns[3] =
// 1.
std::array<int, 10> ImportHeaderColumns(const QStringList &fields, bool *isHeader)
{
    std::array<int, 10> columns;
    columns.fill(-1);
    int named = 0;
    int nonEmpty = 0;
    for (int c = 0; c < fields.size(); ++c) {
        if (Trimmed(fields.at(c)).isEmpty())
            continue;
        ++nonEmpty;
        const auto it = headerNames().constFind(headerKey(fields.at(c)));
        if (it == headerNames().constEnd() || columns.at(*it) >= 0)
            continue;
        columns[*it] = c;
        ++named;
    }
    // A single recognised caption counts only when it is the row's only non-empty field, so a data
    // row whose one value happens to equal a caption is not taken for a header.
    const bool header = named >= 2 || (named == 1 && nonEmpty == 1);
    if (isHeader)
        *isHeader = header;
    // A row that is not a header reports every field as -1, even those it matched.
    if (!header)
        columns.fill(-1);
    return columns;
}

// The captions of a vCard's columns, in the same order as the values vcardFields returns.
QStringList VCardColumns()
{
    return {QStringLiteral("Фамилия"), QStringLiteral("Имя"),    QStringLiteral("Отчество"), QStringLiteral("Телефон"),
            QStringLiteral("Дата рождения"), QStringLiteral("E-mail"), QStringLiteral("Организация")};
}

// ---------------------------------------------------------------------------------------------
// Kinds

namespace {
// Owns a read-only libzip archive handle. z stays null when the file cannot be opened as a zip,
// and its users check for that. zip_discard closes the archive without writing anything back.
struct ZipArchive {
    zip_t *z = nullptr;
    explicit ZipArchive(const QString &path)
    {
        int err = 0;
        z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    }
    ~ZipArchive()
    {
        if (z)
            zip_discard(z);
    }
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;
    bool has(const char *name) const { return z && zip_name_locate(z, name, 0) >= 0; }
};
} // namespace

// Classifies by content rather than by name. A zip holding xl/workbook.xml is xlsx and one holding
// content.xml is ODF. A file that starts with BEGIN:VCARD in any case, after a byte-order mark and
// blanks, is a vCard. Anything else, including a file that cannot be opened, is text.
ImportKind ImportKindOf(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return ImportKind::Text;
    const QByteArray head = f.read(4096);
    f.close();
    // These are the bytes a zip archive starts with; only then is the file opened as a zip.
    if (head.startsWith("PK\x03\x04")) {
        ZipArchive zip(path);
        if (zip.has("xl/workbook.xml"))
            return ImportKind::Xlsx;
        if (zip.has("content.xml"))
            return ImportKind::Ods;
        // A zip of neither kind is read by its name, and then refused for what it lacks.
        return path.endsWith(QStringLiteral(".ods"), Qt::CaseInsensitive) ? ImportKind::Ods : ImportKind::Xlsx;
    }
    QByteArray start = head;
    if (start.startsWith("\xEF\xBB\xBF"))
        start = start.mid(3);
    // Leading whitespace is skipped, then the first 11 bytes are compared upper-cased, so
    // "begin:vcard" matches too.
    start = start.trimmed().left(11).toUpper();
    if (start == "BEGIN:VCARD")
        return ImportKind::VCard;
    return ImportKind::Text;
}

// Fills info for a later ForEachImportRecord call. It returns false only when the file cannot be
// opened or, for text and vCards, cannot be read. A file that is not text still returns true, with
// info.refusal set. Spreadsheets are not read here at all, so they get no encoding or separator.
bool ProbeImportFile(const QString &path, const ImportReadSettings &settings, ImportSourceInfo &info)
{
    info = {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    f.close();
    info.kind = ImportKindOf(path);
    if (info.kind == ImportKind::Xlsx || info.kind == ImportKind::Ods)
        return true;
    // vCards are text too: the same check for what is not text, and the encoding for values
    // that name no charset.
    ImportFileText text;
    // The separator from as many lines as the dialog's preview finds it from.
    if (!ReadImportFile(path, text, {kImportPreviewLines, 16 * 1024}))
        return false;
    info.encoding = text.encoding;
    info.refusal = text.refusal;
    // An explicit separator in settings wins; a null QChar asks for detection from the first
    // kImportPreviewLines lines, each cut to 16 KiB.
    info.separator = !settings.separator.isNull() ? settings.separator : DetectImportSeparator(text.lines);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Text: physical lines of the file, decoded, every line counted.

namespace {

// maxLineBytes (-1: no limit) keeps only the start of each line, for a preview.
bool ForEachPhysicalLine(const QString &path, ImportEncoding encoding, qsizetype maxLineBytes,
                         const std::function<bool(const QString &, int)> &fn)
{
    // Calls fn for each physical line, decoded, with its 1-based number; blank lines are passed
    // too so the numbers match the file. A line ends at LF, and a CR before the LF is dropped. A
    // UTF-8 byte-order mark at the start of the file is skipped. Returns false only when opening
    // or reading fails; fn returning false ends the read with true.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray line;
    int lineNo = 1;
    bool go = true;
    // Decodes the bytes gathered for one line in the given encoding and hands the line on; go
    // records whether fn wants more.
    const auto endLine = [&] {
        if (line.endsWith('\r'))
            line.chop(1);
        go = fn(encoding == ImportEncoding::Win1251 ? fromWin1251(line) : QString::fromUtf8(line), lineNo);
        ++lineNo;
        line.clear();
    };
    QByteArray chunk;
    bool first = true;
    for (;;) {
        // The file is read in 1 MiB chunks; a line may span chunks, its bytes gathering in line
        // until its LF arrives.
        chunk.resize(1 << 20);
        const qint64 n = f.read(chunk.data(), chunk.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        QByteArrayView rest(chunk.constData(), n);
        // Only the very first chunk can hold the byte-order mark.
        if (first && rest.startsWith("\xEF\xBB\xBF"))
            rest = rest.sliced(3);
        first = false;
        while (go) {
            const qsizetype lf = rest.indexOf('\n');
            // With a limit, only as many bytes as the line still has room for are kept, and the
            // rest of a long line is read and dropped. Example: with maxLineBytes 16384 and 16000
            // bytes kept, a 1000-byte part adds 384.
            const auto keep = [&](QByteArrayView part) {
                if (maxLineBytes >= 0)
                    part = part.first(std::min(part.size(), std::max<qsizetype>(0, maxLineBytes - line.size())));
                line.append(part);
            };
            // No LF in what is left, so the partial line waits for the next chunk.
            if (lf < 0) {
                keep(rest);
                break;
            }
            keep(rest.first(lf));
            rest = rest.sliced(lf + 1);
            endLine();
        }
        if (!go)
            return true;
    }
    // A last line without a trailing LF is still delivered; after a final LF there are no bytes,
    // so no extra empty line is passed.
    if (!line.isEmpty())
        endLine();
    return true;
}

// Joins physical lines into records. A line that leaves a quote open continues with the next,
// joined by a newline, so a quoted field can hold line breaks. Blank lines between records are
// skipped, and a record is numbered by the line it starts on. maxFieldChars also caps the bytes
// kept of each line.
bool ForEachTextRecord(const QString &path, const ImportSourceInfo &info, const std::function<bool(const ImportRecord &)> &fn,
                       QString &error, qsizetype maxFieldChars)
{
    QString record;
    int startLine = 0;
    QuoteScan scan;
    bool stopped = false;
    const QChar sep = info.separator;
    // Splits the gathered record, cuts its fields for a preview, resets the record state and
    // returns fn's answer.
    const auto handOn = [&]() {
        ImportRecord r;
        r.lineNo = startLine;
        r.fields = SplitImportRecord(record, sep);
        if (maxFieldChars >= 0)
            for (QString &f : r.fields)
                f.truncate(maxFieldChars);
        record.clear();
        scan = {};
        return fn(r);
    };
    const bool read = ForEachPhysicalLine(path, info.encoding, maxFieldChars, [&](const QString &line, int lineNo) {
        // Outside a quote a new record begins; a blank line there is skipped, though
        // ForEachPhysicalLine has already counted it.
        if (!scan.inQuotes) {
            if (Trimmed(line).isEmpty())
                return true;
            startLine = lineNo;
            record = line;
            scan = {};
            scan.feed(record, 0, sep);
        } else {
            // Only the appended newline and line are scanned, picking up the quote state where the
            // previous line left it.
            const qsizetype from = record.size() + 1;
            record += QLatin1Char('\n');
            record += line;
            scan.feed(record, from, sep);
        }
        // In a preview, a record whose quote never closes is handed on once it passes four times
        // maxFieldChars, so one stray quote cannot gather the rest of the file; stopped is set
        // when fn declines.
        if (scan.inQuotes) {
            // A preview needs only the start of a field that never ends.
            if (maxFieldChars >= 0 && record.size() > maxFieldChars * 4)
                return !(stopped = !handOn());
            return true;
        }
        if (!handOn()) {
            stopped = true;
            return false;
        }
        return true;
    });
    if (!read) {
        error = import_text::fileGone;
        return false;
    }
    // The file ended inside quotes: a preview shows the unfinished record, while a full read
    // refuses and names the line the record started on. When fn stopped the read, an open quote is
    // no error.
    if (!stopped && scan.inQuotes) {
        if (maxFieldChars >= 0) {
            handOn(); // the preview shows what there is
            return true;
        }
        error = import_read_text::openQuote.arg(startLine);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// vCard

struct VCardProperty {
    QString name;                 // upper case, group dropped
    QList<QPair<QString, QString>> params; // name upper case ("" for a bare 2.1 parameter), value
    QByteArray value;             // raw, unfolded, quoted-printable still encoded
};

// Gives the value of the first parameter with this upper-cased name, or an empty string when there
// is none.
QString paramValue(const VCardProperty &p, const QString &name)
{
    for (const auto &pr : p.params)
        if (pr.first == name)
            return pr.second;
    return {};
}

// True when a TYPE parameter, or a bare vCard 2.1 parameter such as CELL in TEL;CELL:…, lists type
// among its comma-separated values, compared without regard to case.
bool hasType(const VCardProperty &p, const QString &type)
{
    for (const auto &pr : p.params) {
        if (pr.first.isEmpty() || pr.first == QLatin1String("TYPE")) {
            for (QString t : pr.second.split(QLatin1Char(','))) {
                t = t.trimmed();
                if (t.startsWith(QLatin1Char('"')))
                    t.remove(QLatin1Char('"'));
                if (t.compare(type, Qt::CaseInsensitive) == 0)
                    return true;
            }
        }
    }
    return false;
}

// Undoes quoted-printable: "=C3" becomes the byte 0xC3, and an "=" not followed by two hexadecimal
// digits is kept as it stands.
QByteArray decodeQuotedPrintable(const QByteArray &in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (c == '=' && i + 2 < in.size()) {
            bool ok = false;
            const int v = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out += char(v);
                i += 2;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Decodes bytes by the CHARSET parameter. Windows-1251 and UTF-8 names are handled directly and
// any other known name through QStringDecoder. An unknown name, or no name, tries UTF-8 and falls
// back to Windows-1251 when the bytes are not valid UTF-8.
QString decodeText(const QByteArray &bytes, const QString &charset)
{
    const QString cs = charset.toLower();
    if (cs == QLatin1String("windows-1251") || cs == QLatin1String("cp1251") || cs == QLatin1String("cp-1251"))
        return fromWin1251(bytes);
    if (cs == QLatin1String("utf-8") || cs == QLatin1String("utf8"))
        return QString::fromUtf8(bytes);
    if (!cs.isEmpty()) {
        QStringDecoder d(cs.toLatin1().constData());
        if (d.isValid())
            return d.decode(bytes);
    }
    // No charset: UTF-8 when the bytes are UTF-8 (Windows-1251 Cyrillic practically never is).
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString s = utf8.decode(bytes);
    return utf8.hasError() ? fromWin1251(bytes) : s;
}

// The value's text: encoding and charset undone; 3.0 and 4.0 escapes undone by the caller's split.
QString propertyText(const VCardProperty &p)
{
    QByteArray bytes = p.value;
    const QString enc = paramValue(p, QStringLiteral("ENCODING")).toUpper();
    // vCard 2.1 may write the encoding as a bare parameter, as in TEL;QUOTED-PRINTABLE:…, so
    // either form switches decoding on.
    bool qp = enc == QLatin1String("QUOTED-PRINTABLE");
    for (const auto &pr : p.params)
        if (pr.first.isEmpty() && pr.second.compare(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive) == 0)
            qp = true;
    if (qp)
        bytes = decodeQuotedPrintable(bytes);
    return decodeText(bytes, paramValue(p, QStringLiteral("CHARSET")));
}

// Components split at ";" (or "," for lists) not escaped by "\", escapes undone.
QStringList splitComponents(const QString &text, QChar at)
{
    QStringList parts;
    QString cur;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash escapes the next character: \n or \N becomes a line break, and any other
        // escaped character stands for itself, so \; and \, survive a split. A backslash that is
        // the last character is kept.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar n = text.at(++i);
            cur += (n == QLatin1Char('n') || n == QLatin1Char('N')) ? QChar(QLatin1Char('\n')) : n;
            continue;
        }
        // When at is a null QChar, splitting does not happen and only escapes are undone; the
        // single-valued properties use it that way.
        if (c == at) {
            parts << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    parts << cur;
    return parts;
}

VCardProperty parseProperty(const QByteArray &line)
{
    VCardProperty p;
    // The colon that ends the name and parameters: the first one outside a quoted parameter value.
    qsizetype colon = -1;
    bool quoted = false;
    // Double quotes toggle a quoted state, so a colon inside a quoted parameter value does not end
    // the name part.
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == '"')
            quoted = !quoted;
        else if (line.at(i) == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    // A line with no colon gives an empty name, which the card reader ignores.
    if (colon < 0)
        return p;
    p.value = line.mid(colon + 1);
    // The part before the colon is cut at each ';': the first piece is the property name and the
    // others are parameters.
    const QList<QByteArray> head = line.left(colon).split(';');
    QString name = QString::fromLatin1(head.first()).trimmed().toUpper();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A group prefix is dropped, so item1.TEL is handled as TEL.
    if (dot >= 0)
        name = name.mid(dot + 1); // "item1.TEL"
    p.name = name;
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QString param = QString::fromUtf8(head.at(i)).trimmed();
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        // A parameter without '=' is stored with an empty name, because vCard 2.1 writes types and
        // encodings bare.
        if (eq < 0)
            p.params.append({QString(), param});
        else {
            QString v = param.mid(eq + 1);
            v.remove(QLatin1Char('"'));
            p.params.append({param.left(eq).trimmed().toUpper(), v});
        }
    }
    return p;
}

QString vcardBirthday(const QString &raw)
{
    // Turns a BDAY value into dd.MM.yyyy. A time after 'T' is dropped, and ISO, yyyyMMdd and
    // dd.MM.yyyy dates are accepted. Anything else comes back unchanged, untrimmed.
    QString v = raw.trimmed();
    const qsizetype t = v.indexOf(QLatin1Char('T'));
    if (t > 0)
        v = v.left(t);
    // "--0512" and "--05-12": a day without a year, the year 1901 as the client's dates have it.
    if (v.startsWith(QStringLiteral("--"))) {
        // Example: "--05-12" gives md "0512", which is parsed as 1904-05-12 and returned as
        // "12.05.1901".
        QString md = v.mid(2);
        md.remove(QLatin1Char('-'));
        const QDate d = QDate::fromString(QStringLiteral("1904") + md, QStringLiteral("yyyyMMdd"));
        if (d.isValid())
            return QStringLiteral("%1.%2.1901").arg(d.day(), 2, 10, QLatin1Char('0')).arg(d.month(), 2, 10, QLatin1Char('0'));
        return raw;
    }
    // Example: "1990-05-12T10:00:00" is cut to "1990-05-12" and becomes "12.05.1990"; "19900512"
    // fails as ISO and parses as yyyyMMdd.
    QDate d = QDate::fromString(v, Qt::ISODate);
    if (!d.isValid())
        d = QDate::fromString(v, QStringLiteral("yyyyMMdd"));
    if (!d.isValid())
        d = QDate::fromString(v, QStringLiteral("dd.MM.yyyy"));
    return d.isValid() ? d.toString(QStringLiteral("dd.MM.yyyy")) : raw;
}

// One card's properties into the columns of VCardColumns().
QStringList vcardFields(const QList<VCardProperty> &props)
{
    // Picks one value per column from a card's properties. N and FN take the last such property.
    // TEL, BDAY, EMAIL and ORG take the first non-empty one, except that a phone typed CELL or
    // mobile wins over an earlier untyped number.
    QString family, given, middle, fn, tel, mobile, bday, email, org;
    bool haveMobile = false;
    for (const VCardProperty &p : props) {
        const QString text = propertyText(p);
        if (p.name == QLatin1String("N")) {
            const QStringList parts = splitComponents(text, QLatin1Char(';'));
            // N components are family;given;middle;…; commas inside one component separate several
            // values, and these are joined with spaces.
            family = Trimmed(parts.value(0).replace(QLatin1Char(','), QLatin1Char(' ')));
            given = Trimmed(parts.value(1).replace(QLatin1Char(','), QLatin1Char(' ')));
            middle = Trimmed(parts.value(2).replace(QLatin1Char(','), QLatin1Char(' ')));
        } else if (p.name == QLatin1String("FN")) {
            fn = Trimmed(splitComponents(text, QChar()).join(QString()));
        } else if (p.name == QLatin1String("TEL")) {
            QString number = Trimmed(splitComponents(text, QChar()).join(QString()));
            // A vCard 4.0 URI value loses its "tel:" scheme; a number left empty is ignored.
            if (number.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive))
                number = number.mid(4);
            if (number.isEmpty())
                continue;
            if (tel.isEmpty())
                tel = number;
            if (!haveMobile && (hasType(p, QStringLiteral("CELL")) || hasType(p, QStringLiteral("mobile")))) {
                mobile = number;
                haveMobile = true;
            }
        } else if (p.name == QLatin1String("BDAY")) {
            if (bday.isEmpty())
                bday = vcardBirthday(text);
        } else if (p.name == QLatin1String("EMAIL")) {
            if (email.isEmpty())
                email = Trimmed(splitComponents(text, QChar()).join(QString()));
        } else if (p.name == QLatin1String("ORG")) {
            if (org.isEmpty())
                org = Trimmed(splitComponents(text, QLatin1Char(';')).value(0));
        }
    }
    // A card with a display name only (allowed from 4.0): the name as the first name.
    if (family.isEmpty() && given.isEmpty() && middle.isEmpty())
        given = fn;
    // The order must match VCardColumns(): family, given, middle, phone, birthday, e-mail,
    // organisation.
    return {family, given, middle, haveMobile ? mobile : tel, bday, email, org};
}

// Reads cards as a stream of logical lines: folded lines are unfolded and quoted-printable soft
// breaks are joined before each property is parsed. Each card with at least one non-empty column
// becomes a record numbered by its BEGIN line. Properties outside BEGIN/END are ignored, and a
// card without END is never emitted.
bool ForEachVCard(const QString &path, const std::function<bool(const ImportRecord &)> &fn, QString &error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = import_text::fileGone;
        return false;
    }
    QList<VCardProperty> props;
    bool inCard = false;
    int cardLine = 0;
    bool stop = false;
    // One property, its folded and soft-broken lines joined; starts at line startLine.
    const auto property = [&](const QByteArray &logical, int startLine) {
        if (logical.trimmed().isEmpty())
            return;
        const VCardProperty p = parseProperty(logical);
        const QByteArray value = p.value.trimmed().toUpper();
        // BEGIN starts a fresh card even when the previous one had no END, and whatever that card
        // had gathered is discarded.
        if (p.name == QLatin1String("BEGIN") && value == "VCARD") {
            inCard = true;
            props.clear();
            cardLine = startLine;
        } else if (p.name == QLatin1String("END") && value == "VCARD") {
            if (inCard) {
                ImportRecord r;
                r.lineNo = cardLine;
                r.fields = vcardFields(props);
                // A card whose columns are all empty is skipped without asking fn.
                const bool any = std::any_of(r.fields.cbegin(), r.fields.cend(), [](const QString &v) { return !v.isEmpty(); });
                if (any && !fn(r))
                    stop = true;
            }
            inCard = false;
        } else if (inCard && !p.name.isEmpty()) {
            props << p;
        }
    };
    QByteArray logical;
    int logicalStart = 0;
    int lineNo = 0;
    bool softBreak = false;
    // Reading ends at the end of the file or once fn has declined a card.
    while (!f.atEnd() && !stop) {
        QByteArray line = f.readLine();
        ++lineNo;
        if (lineNo == 1 && line.startsWith("\xEF\xBB\xBF"))
            line = line.mid(3);
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        // A quoted-printable line that ended in '=' goes on as it stands, with no leading blank
        // removed.
        if (softBreak) {
            logical += line; // a quoted-printable value broken with "=" goes on as it stands
        } else if (!line.isEmpty() && (line.at(0) == ' ' || line.at(0) == '\t') && !logical.isEmpty()) {
            logical += line.mid(1); // a folded line
        } else {
            // A new logical line begins, so the one gathered so far is parsed now; only the next
            // line can show whether that one was folded.
            property(logical, logicalStart);
            logical = line;
            logicalStart = lineNo;
        }
        // A soft break is assumed when the logical line ends in '=' and mentions QUOTED-PRINTABLE
        // anywhere; the '=' is removed so the joined value decodes without it.
        softBreak = logical.endsWith('=') && logical.toUpper().contains("QUOTED-PRINTABLE");
        if (softBreak)
            logical.chop(1);
    }
    // The last logical line has no following line to flush it, so it is parsed here unless fn
    // already stopped the read.
    if (!stop)
        property(logical, logicalStart);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Spreadsheets: one entry of the zip read as a stream by the XML reader.

class ZipEntryDevice : public QIODevice {
public:
    // A sequential, read-only QIODevice over one zip entry, so QXmlStreamReader can parse the
    // entry as a stream. ok() is false when the archive is null or the entry is missing. The
    // device must still be opened before use.
    ZipEntryDevice(zip_t *z, const char *name) { m_file = z ? zip_fopen(z, name, 0) : nullptr; }
    ~ZipEntryDevice() override
    {
        if (m_file)
            zip_fclose(m_file);
    }
    bool ok() const { return m_file != nullptr; }
    bool isSequential() const override { return true; }

protected:
    // Forwards to zip_fread; a negative result becomes -1, the QIODevice error value.
    qint64 readData(char *data, qint64 max) override
    {
        const zip_int64_t n = zip_fread(m_file, data, zip_uint64_t(max));
        return n < 0 ? -1 : n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    zip_file_t *m_file = nullptr;
};

// A number of a cell as people read it: whole numbers without exponent or ".0" (a phone).
QString numberText(const QString &raw)
{
    // Example: "1.5E3" parses to a whole number and comes back as "1500", while "0.1" comes back
    // as "0.1"; text that is not a number is returned unchanged.
    bool ok = false;
    const double v = raw.toDouble(&ok);
    if (!ok)
        return raw;
    // Whole values below 1e15 in magnitude go through qint64, so no exponent or ".0" appears;
    // other values keep 15 significant digits.
    if (std::floor(v) == v && std::fabs(v) < 1e15)
        return QString::number(qint64(v));
    return QString::number(v, 'g', 15);
}

// Converts a spreadsheet serial day number: whole days are added to the base of the workbook's
// date system, and a fraction adds a time of day. Example: 33005.5 in the 1900 system gives
// "12.05.1990 12:00:00". Non-numeric, negative and too large values are returned unchanged.
QString serialDate(const QString &raw, bool base1904)
{
    bool ok = false;
    const double v = raw.toDouble(&ok);
    if (!ok || v < 0 || v > 2958465)
        return raw;
    const QDate base = base1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    const QDate d = base.addDays(qint64(std::floor(v)));
    const double frac = v - std::floor(v);
    QString text = d.toString(QStringLiteral("dd.MM.yyyy"));
    // A fraction that rounds to zero seconds, or to a whole day, adds no time.
    const int secs = int(std::lround(frac * 86400));
    if (secs > 0 && secs < 86400)
        text += QLatin1Char(' ') + QTime(0, 0).addSecs(secs).toString(QStringLiteral("HH:mm:ss"));
    return text;
}

// "1990-05-12" or "1990-05-12T10:00:00" to "12.05.1990" (with the time when there is one).
QString isoDateText(const QString &raw)
{
    // Anything not shaped like yyyy-MM-dd in its first ten characters, or not a real date, is
    // returned unchanged; a midnight time is left off.
    const QString v = raw.trimmed();
    if (v.size() < 10 || v.at(4) != QLatin1Char('-') || v.at(7) != QLatin1Char('-'))
        return raw;
    const QDate d = QDate::fromString(v.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return raw;
    QString text = d.toString(QStringLiteral("dd.MM.yyyy"));
    if (v.size() > 11 && v.at(10) == QLatin1Char('T')) {
        const QTime t = QTime::fromString(v.mid(11, 8), QStringLiteral("HH:mm:ss"));
        if (t.isValid() && t != QTime(0, 0))
            text += QLatin1Char(' ') + t.toString(QStringLiteral("HH:mm:ss"));
    }
    return text;
}

// Columns a sheet may spread over; more is a broken or hostile file.
constexpr int kMaxSheetColumns = 1024;

// Emits a row's cells as a record unless every one is empty.
bool emitRow(QStringList &cells, int rowNo, const std::function<bool(const ImportRecord &)> &fn, qsizetype maxFieldChars)
{
    // Drops trailing empty cells and skips a row with nothing left, which keeps the read going.
    // Otherwise each cell is trimmed and, for a preview, cut before fn is called, and fn's answer
    // is returned.
    while (!cells.isEmpty() && cells.last().isEmpty())
        cells.removeLast();
    if (cells.isEmpty())
        return true;
    ImportRecord r;
    r.lineNo = rowNo;
    r.fields = cells;
    for (QString &c : r.fields) {
        c = Trimmed(c);
        if (maxFieldChars >= 0)
            c.truncate(maxFieldChars);
    }
    return fn(r);
}

// Gives the 0-based column of a cell reference from its leading letters: "A1" gives 0, and "AB12"
// gives 1×26 + 2 − 1 = 27; a reference without letters gives -1.
int columnOfRef(QStringView ref)
{
    int col = 0;
    qsizetype i = 0;
    for (; i < ref.size() && ref.at(i).isLetter(); ++i)
        col = col * 26 + (ref.at(i).toUpper().unicode() - 'A' + 1);
    return i == 0 ? -1 : col - 1;
}

// Every <t> below the element the reader stands on, joined; phonetic runs (<rPh>) left out.
QString readStringItem(QXmlStreamReader &x)
{
    QString text;
    int depth = 1;
    bool phonetic = false;
    while (!x.atEnd() && depth > 0) {
        const auto t = x.readNext();
        // depth starts at 1 for the element the reader stands on and reaches 0 at its end;
        // readElementText consumes the end tag of <t> itself, so depth is lowered at once.
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            if (x.name() == QLatin1String("rPh"))
                phonetic = true;
            else if (x.name() == QLatin1String("t") && !phonetic)
                text += x.readElementText(), --depth;
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
            if (x.name() == QLatin1String("rPh"))
                phonetic = false;
        }
    }
    return text;
}

bool xlsxRefused(QString &error, const QString &why)
{
    error = import_read_text::notSpreadsheet.arg(QStringLiteral(".xlsx"), why);
    return false;
}

// Decides whether a number format shows a date. Quoted literals, bracketed sections and the
// character after \, _ or * are ignored. A y or d means a date, and so does an m unless an h or s
// marks it as minutes. Example: dd.mm.yyyy is a date; h:mm and 0.00 are not.
bool isDateFormatCode(QString code)
{
    // Quoted texts, [colours and conditions] and escaped characters say nothing of dates.
    QString plain;
    bool quoted = false;
    int bracket = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*')) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('['))
            ++bracket;
        else if (c == QLatin1Char(']'))
            bracket = std::max(0, bracket - 1);
        else if (bracket == 0)
            plain += c.toLower();
    }
    return plain.contains(QLatin1Char('y')) || plain.contains(QLatin1Char('d'))
           || (plain.contains(QLatin1Char('m')) && !plain.contains(QLatin1Char('h')) && !plain.contains(QLatin1Char('s')));
}

// Reads the first sheet of an xlsx workbook. Four parts are read first: workbook.xml for the date
// system and the first sheet's id, its relations for the sheet's path, the shared strings, and the
// styles for which cell styles show dates. The sheet itself is then streamed row by row, and each
// row is numbered by its r attribute.
bool ForEachXlsxRow(const QString &path, const std::function<bool(const ImportRecord &)> &fn, QString &error,
                    qsizetype maxFieldChars)
{
    ZipArchive zip(path);
    if (!zip.z)
        return xlsxRefused(error, QStringLiteral("это не zip-архив"));
    // The first sheet: the workbook's first <sheet>, found through the relations.
    QString firstRid;
    bool base1904 = false;
    {
        ZipEntryDevice dev(zip.z, "xl/workbook.xml");
        if (!dev.ok() || !dev.open(QIODevice::ReadOnly))
            return xlsxRefused(error, QStringLiteral("нет xl/workbook.xml"));
        QXmlStreamReader x(&dev);
        while (!x.atEnd()) {
            if (x.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (x.name() == QLatin1String("workbookPr")) {
                const QString v = x.attributes().value(QLatin1String("date1904")).toString();
                // date1904 switches serial dates to the 1904 base used in serialDate.
                base1904 = v == QLatin1String("1") || v == QLatin1String("true");
            } else if (x.name() == QLatin1String("sheet") && firstRid.isEmpty()) {
                // The relationship id is the attribute whose local name is id, and only the first
                // <sheet> is kept.
                for (const QXmlStreamAttribute &a : x.attributes())
                    if (a.name() == QLatin1String("id"))
                        firstRid = a.value().toString();
            }
        }
    }
    QString sheetPath = QStringLiteral("xl/worksheets/sheet1.xml");
    {
        ZipEntryDevice dev(zip.z, "xl/_rels/workbook.xml.rels");
        if (dev.ok() && dev.open(QIODevice::ReadOnly)) {
            QXmlStreamReader x(&dev);
            while (!x.atEnd()) {
                if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("Relationship")
                    && x.attributes().value(QLatin1String("Id")) == firstRid) {
                    QString target = x.attributes().value(QLatin1String("Target")).toString();
                    sheetPath = target.startsWith(QLatin1Char('/')) ? target.mid(1) : QStringLiteral("xl/") + target;
                }
            }
        }
    }
    // Shared strings.
    QStringList shared;
    {
        ZipEntryDevice dev(zip.z, "xl/sharedStrings.xml");
        if (dev.ok() && dev.open(QIODevice::ReadOnly)) {
            QXmlStreamReader x(&dev);
            while (!x.atEnd()) {
                // Shared strings are kept in <si> order, which is the index a cell of type s
                // stores.
                if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("si"))
                    shared << readStringItem(x);
            }
        }
    }
    // Which cell styles show dates.
    QList<bool> dateStyle;
    {
        ZipEntryDevice dev(zip.z, "xl/styles.xml");
        if (dev.ok() && dev.open(QIODevice::ReadOnly)) {
            QHash<int, bool> customDate;
            QXmlStreamReader x(&dev);
            bool inXfs = false;
            while (!x.atEnd()) {
                const auto t = x.readNext();
                if (t == QXmlStreamReader::StartElement) {
                    if (x.name() == QLatin1String("numFmt"))
                        customDate.insert(x.attributes().value(QLatin1String("numFmtId")).toInt(),
                                          isDateFormatCode(x.attributes().value(QLatin1String("formatCode")).toString()));
                    else if (x.name() == QLatin1String("cellXfs"))
                        inXfs = true;
                    else if (inXfs && x.name() == QLatin1String("xf")) {
                        const int id = x.attributes().value(QLatin1String("numFmtId")).toInt();
                        // Only <xf> elements inside <cellXfs> count, so their position matches a
                        // cell's s index, and the <xf>s of cellStyleXfs are left out. A custom
                        // numFmt read earlier in the part decides by its code; otherwise the
                        // built-in ids listed here count as dates.
                        const bool builtinDate = (id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36)
                                                 || (id >= 50 && id <= 58);
                        dateStyle << (customDate.contains(id) ? customDate.value(id) : builtinDate);
                    }
                } else if (t == QXmlStreamReader::EndElement && x.name() == QLatin1String("cellXfs")) {
                    inXfs = false;
                }
            }
        }
    }
    // Without the sheet part the file is refused.
    ZipEntryDevice dev(zip.z, sheetPath.toUtf8().constData());
    if (!dev.ok() || !dev.open(QIODevice::ReadOnly))
        return xlsxRefused(error, import_read_text::noSheet);
    QXmlStreamReader x(&dev);
    QStringList cells;
    int rowNo = 0;
    int nextCol = 0;
    while (!x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::StartElement && x.name() == QLatin1String("row")) {
            const int r = x.attributes().value(QLatin1String("r")).toInt();
            // A row without a usable r continues from the previous row's number.
            rowNo = r > 0 ? r : rowNo + 1;
            cells.clear();
            nextCol = 0;
        } else if (t == QXmlStreamReader::StartElement && x.name() == QLatin1String("c")) {
            const QXmlStreamAttributes a = x.attributes();
            int col = columnOfRef(a.value(QLatin1String("r")));
            // A cell without a reference takes the column after the previous cell.
            if (col < 0)
                col = nextCol;
            nextCol = col + 1;
            const QString type = a.value(QLatin1String("t")).toString();
            const int style = a.value(QLatin1String("s")).toInt();
            QString value;
            QString inlineText;
            bool haveInline = false;
            // Reads up to the cell's end tag, keeping the <v> value and any inline string.
            while (!x.atEnd()) {
                const auto ct = x.readNext();
                if (ct == QXmlStreamReader::StartElement && x.name() == QLatin1String("v"))
                    value = x.readElementText();
                else if (ct == QXmlStreamReader::StartElement && x.name() == QLatin1String("is")) {
                    inlineText = readStringItem(x);
                    haveInline = true;
                } else if (ct == QXmlStreamReader::EndElement && x.name() == QLatin1String("c"))
                    break;
            }
            QString text;
            // The cell type decides the text. It may be a shared-string index, where one out of
            // range gives empty, or an inline string, a formula's string or error value. It may
            // also be a boolean shown as one of two words, or an ISO date. Otherwise it is a
            // number, shown as a date when its style is a date style.
            if (type == QLatin1String("s")) {
                bool ok = false;
                const int i = value.toInt(&ok);
                text = ok && i >= 0 && i < shared.size() ? shared.at(i) : QString();
            } else if (type == QLatin1String("inlineStr")) {
                text = haveInline ? inlineText : value;
            } else if (type == QLatin1String("str") || type == QLatin1String("e")) {
                text = value;
            } else if (type == QLatin1String("b")) {
                text = value == QLatin1String("1") ? QStringLiteral("ИСТИНА") : QStringLiteral("ЛОЖЬ");
            } else if (type == QLatin1String("d")) {
                text = isoDateText(value);
            } else if (!value.isEmpty()) {
                text = style >= 0 && style < dateStyle.size() && dateStyle.at(style) ? serialDate(value, base1904)
                                                                                    : numberText(value);
            }
            // Empty cells and columns from kMaxSheetColumns on are not stored; gaps before a
            // stored cell are filled with empty strings, so positions match the sheet's columns.
            if (col < kMaxSheetColumns && !text.isEmpty()) {
                while (cells.size() <= col)
                    cells << QString();
                cells[col] = text;
            }
        } else if (t == QXmlStreamReader::EndElement && x.name() == QLatin1String("row")) {
            // fn declining ends the read with success, skipping the XML error checks below.
            if (!emitRow(cells, rowNo, fn, maxFieldChars))
                return true;
            cells.clear();
        }
    }
    // A sheet that breaks off gets its own reason, and any other XML error reports the reader's
    // message.
    if (x.hasError() && x.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return xlsxRefused(error, x.errorString());
    if (x.hasError())
        return xlsxRefused(error, QStringLiteral("лист обрывается"));
    return true;
}

// The text of an ODF cell: its paragraphs, one per line, with spaces, tabs and breaks.
QString readOdsCellText(QXmlStreamReader &x)
{
    // Called on a cell's start tag; it gathers the text below that tag up to the matching end.
    // Each paragraph after the first starts a new line, and text:s adds text:c spaces, at least
    // one. Tabs and line breaks are kept, and an annotation is skipped whole.
    QString text;
    int paragraphs = 0;
    int depth = 1;
    while (!x.atEnd() && depth > 0) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringView n = x.name();
            if (n == QLatin1String("p") || n == QLatin1String("h")) {
                if (paragraphs++ > 0)
                    text += QLatin1Char('\n');
            } else if (n == QLatin1String("s")) {
                const int c = x.attributes().value(QLatin1String("text:c")).toInt();
                text += QString(std::max(1, c), QLatin1Char(' '));
            } else if (n == QLatin1String("tab")) {
                text += QLatin1Char('\t');
            } else if (n == QLatin1String("line-break")) {
                text += QLatin1Char('\n');
            } else if (n == QLatin1String("annotation")) {
                x.skipCurrentElement(); // a comment is no value
                // skipCurrentElement consumed the annotation's end tag, so the depth it added is
                // taken back here.
                --depth;
            }
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
        } else if (t == QXmlStreamReader::Characters) {
            // Only text inside a child element is taken; text lying directly in the cell element
            // is not.
            if (depth >= 2)
                text += x.text();
        }
    }
    return text;
}

// Streams content.xml of an ODF spreadsheet and emits the rows of its first table. Repeated
// columns and rows are spread out where they carry text. Runs of empty cells only move the column,
// and empty rows only advance the row number, so a record's number is its row in the sheet.
bool ForEachOdsRow(const QString &path, const std::function<bool(const ImportRecord &)> &fn, QString &error,
                   qsizetype maxFieldChars)
{
    const auto refused = [&](const QString &why) {
        error = import_read_text::notSpreadsheet.arg(QStringLiteral(".ods"), why);
        return false;
    };
    ZipArchive zip(path);
    if (!zip.z)
        return refused(QStringLiteral("это не zip-архив"));
    ZipEntryDevice dev(zip.z, "content.xml");
    if (!dev.ok() || !dev.open(QIODevice::ReadOnly))
        return refused(QStringLiteral("нет content.xml"));
    QXmlStreamReader x(&dev);
    bool inTable = false;
    bool sawTable = false;
    int rowNo = 0;
    QStringList cells;
    int rowRepeat = 1;
    int col = 0;
    while (!x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::StartElement) {
            const QStringView n = x.name();
            if (n == QLatin1String("table") && !sawTable) {
                inTable = sawTable = true;
            } else if (n == QLatin1String("table") && sawTable && !inTable) {
                break; // only the first sheet
            } else if (inTable && n == QLatin1String("table-row")) {
                cells.clear();
                col = 0;
                // A missing repeat count reads as 0 and is raised to 1.
                rowRepeat = std::max(1, x.attributes().value(QLatin1String("table:number-rows-repeated")).toInt());
            } else if (inTable && (n == QLatin1String("table-cell") || n == QLatin1String("covered-table-cell"))) {
                const QXmlStreamAttributes a = x.attributes();
                const int repeat = std::max(1, a.value(QLatin1String("table:number-columns-repeated")).toInt());
                const QString type = a.value(QLatin1String("office:value-type")).toString();
                QString text = readOdsCellText(x);
                // For numeric and date cells the typed attribute replaces the displayed text when
                // present, so a number or date loads in one form however it is formatted on
                // screen.
                if (type == QLatin1String("float") || type == QLatin1String("percentage")
                    || type == QLatin1String("currency")) {
                    const QString v = a.value(QLatin1String("office:value")).toString();
                    if (!v.isEmpty())
                        text = numberText(v);
                } else if (type == QLatin1String("date")) {
                    const QString v = a.value(QLatin1String("office:date-value")).toString();
                    if (!v.isEmpty())
                        text = isoDateText(v);
                }
                if (!text.isEmpty()) {
                    // Empty cells before this one keep their places; repeats of empty cells at a
                    // row's end are never spread out.
                    for (int r = 0; r < repeat && col < kMaxSheetColumns; ++r, ++col) {
                        // The row is padded up to the current column, then the text is appended
                        // once per repeat. Example: text x repeated 3 times from column 0 gives x,
                        // x, x.
                        while (cells.size() < col)
                            cells << QString();
                        cells << text;
                    }
                } else {
                    // Empty cells only move the column on; the sum is taken in 64 bits and capped
                    // at kMaxSheetColumns, so a huge repeat count stays within int.
                    col = int(std::min<qint64>(qint64(col) + repeat, kMaxSheetColumns));
                }
            }
        } else if (t == QXmlStreamReader::EndElement) {
            const QStringView n = x.name();
            if (n == QLatin1String("table") && inTable) {
                inTable = false;
                break;
            }
            if (inTable && n == QLatin1String("table-row")) {
                // Identical rows one after another are stored once with a repeat count.
                const bool empty = std::all_of(cells.begin(), cells.end(), [](const QString &c) { return c.isEmpty(); });
                // Example: an empty row repeated 1000 times followed by a row with text gives that
                // row the number 1001.
                if (empty) {
                    rowNo += rowRepeat;
                    continue;
                }
                // A repeated row with text is emitted once per repeat, each time under its own
                // number; a copy is passed because emitRow drops trailing empty cells from the
                // list it is given.
                for (int r = 0; r < rowRepeat; ++r) {
                    QStringList copy = cells;
                    if (!emitRow(copy, ++rowNo, fn, maxFieldChars))
                        return true;
                }
            }
        }
    }
    // An XML error refuses the file with the reader's message, and a content.xml without any table
    // is refused as having no sheet.
    if (x.hasError())
        return refused(x.errorString());
    if (!sawTable)
        return refused(import_read_text::noSheet);
    return true;
}

} // namespace

bool ForEachImportRecord(const QString &path, const ImportSourceInfo &info,
                         const std::function<bool(const ImportRecord &)> &fn, QString &error, qsizetype maxFieldChars)
{
    // error is cleared first, so it is empty after a true return; the vCard reader is not given
    // maxFieldChars.
    error.clear();
    switch (info.kind) {
    case ImportKind::Xlsx:
        return ForEachXlsxRow(path, fn, error, maxFieldChars);
    case ImportKind::Ods:
        return ForEachOdsRow(path, fn, error, maxFieldChars);
    case ImportKind::VCard:
        return ForEachVCard(path, fn, error);
    case ImportKind::Text:
        break;
    }
    return ForEachTextRecord(path, info, fn, error, maxFieldChars);
}

} // namespace tlvx
