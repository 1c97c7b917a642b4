#include "contacts/importops.h"

#include "contacts/clientops.h"
#include "core/connection.h"
#include "core/phonenumber.h"
#include "core/rowpack.h"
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
// NF, NL, NM, MPHONE, PERS, NDEF, EMAIL, WWW, POL, DTDAYROJD. The phone is never cut: it becomes
// its stored form or the line is refused.
constexpr std::array<Cleaning, ImportFieldCount> kCleaning{
    {{true, 25}, {true, 30}, {true, 30}, {false, 0}, {false, 0}, {true, 30}, {false, 0}, {false, 0}, {false, 0}, {false, 0}}};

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
    // A date of that form that does not exist (31.02.1990) would make the server refuse the load.
    if (shaped && QDate::fromString(value, QStringLiteral("dd.MM.yyyy")).isValid())
        return value;
    const QDate day(1901, today.month(), today.month() == 2 && today.day() == 29 ? 28 : today.day());
    return day.toString(QStringLiteral("dd.MM.yyyy"));
}

ImportValues CleanImportValues(const QStringList &fields, const ImportOptions &options, const QDate &today,
                               ImportLineIssues *issues)
{
    ImportValues values;
    for (int i = 0; i < ImportFieldCount; ++i) {
        const ImportFieldSource &src = options.fields.at(i);
        const bool fromLine = src.fromFile && src.column >= 0 && src.column < fields.size();
        QString v = fromLine ? fields.at(src.column) : src.defaultValue;
        if (issues)
            issues->fromLine[i] = fromLine;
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
    // An empty phone is allowed (a client without a mobile number); anything else is a number.
    if (!values[ImpMPHONE].isEmpty()) {
        const PhoneNumber phone = NormalizePhone(values[ImpMPHONE]);
        if (phone.ok())
            values[ImpMPHONE] = phone.number;
        else if (issues)
            issues->refusal = PhoneRefusalText(values[ImpMPHONE], phone);
    }
    const QString birthday = values[ImpDTDAYROJD];
    values[ImpDTDAYROJD] = ImportBirthday(birthday, today);
    if (issues && birthday != values[ImpDTDAYROJD]) {
        issues->birthdayReplaced = true;
        if (!birthday.isEmpty())
            issues->birthdayGiven = birthday;
    }
    return values;
}

namespace {

// The clients of many lines and their group links in one execute: the lines packed into long
// parameters (RowPackWriter), each client's insert followed by its links inside the block, the
// new key passed on there. A key the server has just given out has no relations yet, so the pairs
// need no lookup. When a pack is refused, its rows are written again in halves and then one by one
// to name the line the database refuses; the load fails all the same.
class ClientBlockWriter {
public:
    static constexpr int kClientRows = kImportBlockLines;
    static QString columns() { return QStringLiteral("NF,NL,NM,PERS,NDEF,MPHONE,EMAIL,WWW,POL,DTDAYROJD"); }

    ClientBlockWriter(fb::Transaction &tr, const QList<qint64> &groups, int flag)
        : m_groups(groups),
          m_oneClient(tr, QStringLiteral("INSERT INTO CLIENTS2USER (%1,FLGNOTMASS,SEL) VALUES (?,?,?,?,?,?,?,?,?,?,?,0) "
                                         "RETURNING ID")
                              .arg(columns())),
          m_oneLink(tr, QStringLiteral("INSERT INTO LINKS2USER (RELTYPE,OB1,OB2) VALUES (0,?,?)"))
    {
        fb::Statement probe(tr, QStringLiteral("SELECT NF,NL,NM,PERS,NDEF,MPHONE,EMAIL,WWW,POL FROM CLIENTS2USER WHERE 1=0"));
        RowPackShape shape;
        for (const fb::Column &c : probe.columns())
            shape.fields << RowPackFieldFor(c);
        shape.fields << RowPackField{QStringLiteral("VARCHAR(10)"), 10}; // the birthday, "dd.mm.yyyy"
        // The groups once per execute, each key in kGroupDigits digits and a comma.
        QByteArray groupList;
        for (qint64 g : groups)
            groupList += QByteArray::number(g).rightJustified(kGroupDigits, '0') + ',';
        shape.leading = {QStringLiteral("FL SMALLINT"),
                         QStringLiteral("GL VARCHAR(%1) CHARACTER SET WIN1251").arg(std::max<qsizetype>(1, groupList.size()))};
        shape.variables = {QStringLiteral("RID BIGINT"), QStringLiteral("GJ INTEGER")};
        QString values;
        for (int i = 0; i < ImportFieldCount; ++i)
            values += QStringLiteral(":F%1,").arg(i);
        shape.perRow =
            QStringLiteral("INSERT INTO CLIENTS2USER (%1,FLGNOTMASS,SEL) VALUES (%2:FL,0) RETURNING ID INTO :RID;\n"
                           // No key back would leave the links without their client: the row fails
                           // (the first line of the load has shown that this server gives keys).
                           "IF (RID IS NULL) THEN RID = CAST('no key' AS BIGINT);\n"
                           "GJ = 1;\nWHILE (GJ < CHAR_LENGTH(:GL)) DO BEGIN\n"
                           "INSERT INTO LINKS2USER (RELTYPE,OB1,OB2) VALUES (0,CAST(SUBSTRING(:GL FROM :GJ FOR %3) AS BIGINT),:RID);\n"
                           "GJ = GJ + %4;\nEND")
                .arg(columns(), values)
                .arg(kGroupDigits)
                .arg(kGroupDigits + 1);
        m_leading = {flag, groupList};
        m_flag = flag;
        m_pack.emplace(tr, shape, kClientRows, int(groupList.size()) + 16);
    }

    bool empty() const { return m_pack->empty(); }
    qint64 lastId() const { return m_lastId; }

    // Takes one line; true when the lines before it were written. On failure failedLine is the
    // line the database refused (0 when it refused none of them).
    bool add(const ImportValues &v, int lineNo, int &failedLine)
    {
        RowPackWriter::Row row;
        row.reserve(ImportFieldCount);
        for (int f : {ImpNF, ImpNL, ImpNM, ImpPERS, ImpNDEF, ImpMPHONE, ImpEMAIL, ImpWWW, ImpPOL, ImpDTDAYROJD})
            row << toWin1251(v[f]);
        if (!m_pack->packable(row)) {
            // Longer than its column or than a pack: a statement of its own, which the server
            // refuses naming this line, or takes.
            const bool flushed = flush(failedLine);
            failedLine = lineNo;
            QVariantList params;
            for (const QByteArray &b : std::as_const(row))
                params << fromWin1251(b);
            params << m_flag;
            m_oneClient.execute(params);
            const QVariant id = m_oneClient.value(0);
            if (id.isNull())
                throw std::runtime_error("the server stopped returning the new key");
            for (qint64 g : std::as_const(m_groups))
                m_oneLink.execute({g, id});
            m_lastId = id.toLongLong();
            failedLine = 0;
            return flushed;
        }
        const bool flushed = !m_pack->roomFor(row) && flush(failedLine);
        m_pack->add(row, lineNo);
        return flushed;
    }

    // Writes the pending lines; true when there were any.
    bool flush(int &failedLine)
    {
        if (m_pack->empty())
            return false;
        failedLine = 0;
        m_pack->flush(m_leading, failedLine);
        return true;
    }

private:
    static constexpr int kGroupDigits = 19; // a BIGINT key

    QList<qint64> m_groups;
    int m_flag = 0;
    QVariantList m_leading;
    std::optional<RowPackWriter> m_pack;
    fb::Statement m_oneClient;
    fb::Statement m_oneLink;
    qint64 m_lastId = 0;
};

} // namespace

namespace {
// A client found by its number takes the values the file gives it: the columns read from the
// file, an empty value and a birthday the rule made up changing nothing.
QVariantList updateValues(const ImportValues &v, const ImportLineIssues &issues)
{
    const auto given = [&](ImportField f) {
        return issues.fromLine.at(f) && !v[f].isEmpty() ? QVariant(v[f]) : QVariant();
    };
    return {given(ImpNF),   given(ImpNL),    given(ImpNM),    given(ImpPERS), given(ImpNDEF),
            given(ImpMPHONE), given(ImpEMAIL), given(ImpWWW), given(ImpPOL),
            issues.birthdayReplaced ? QVariant() : given(ImpDTDAYROJD)};
}
} // namespace

QString ImportSummaryText(const ImportResult &r, int maxListed)
{
    QStringList out;
    out << QStringLiteral("Загружено клиентов: %1, обновлено: %2, пропущено (номер уже есть): %3, отклонено строк: %4")
               .arg(r.imported)
               .arg(r.updated)
               .arg(r.skipped)
               .arg(r.refused.size());
    const auto list = [&](const QString &head, const QList<ImportLineNote> &notes) {
        if (notes.isEmpty())
            return;
        out << head;
        for (qsizetype i = 0; i < notes.size() && i < maxListed; ++i)
            out << QStringLiteral("  строка %1: %2").arg(notes.at(i).lineNo).arg(notes.at(i).text);
        if (notes.size() > maxListed)
            out << QStringLiteral("  ... и еще %1").arg(notes.size() - maxListed);
    };
    list(QStringLiteral("Не загружены:"), r.refused);
    list(QStringLiteral("Загружены с днем рождения по умолчанию:"), r.birthdaysReplaced);
    return out.join(QStringLiteral("\r\n"));
}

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
    // The lines refused and the numbers the file gives, found before anything is written.
    ImportDuplicates duplicates(options.duplicates);
    QSet<int> refusedLines;
    const bool readable = ForEachImportRecord(
        path, source,
        [&](const ImportRecord &record) {
            if (++total == 1 && options.skipFirst)
                return true;
            ImportLineIssues issues;
            const ImportValues values = CleanImportValues(record.fields, options, today, &issues);
            if (!issues.refusal.isEmpty()) {
                refusedLines.insert(record.lineNo);
                result.refused.push_back({record.lineNo, issues.refusal});
                return true;
            }
            duplicates.noteLine(values[ImpMPHONE], record.lineNo);
            for (const QString &value : values) {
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
    if (result.failedLine) {
        result.refused.clear();
        return false;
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
    int failedLine = 0;
    qint64 lastId = 0;
    int reported = 0;
    const auto reportUpTo = [&](int lines) {
        for (; progress && reported < lines; ++reported)
            progress(reported + 1, total);
    };
    const auto report = [&] { reportUpTo(result.count); };
    try {
        std::optional<fb::Transaction> locked;
        BeginLockedImport(locked, conn.attachment(), options.lockWaitMs, cancelRequested);
        fb::Transaction &tr = *locked;
        if (options.duplicates != DuplicatePolicy::Add)
            duplicates.setKnown(ReadKnownNumbers(tr));
        std::optional<DuplicateUpdater> updater;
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
            if (refusedLines.contains(fileLine)) {
                report();
                return true;
            }
            ImportLineIssues issues;
            const ImportValues v = CleanImportValues(record.fields, options, today, &issues);
            qint64 clientId = 0;
            switch (duplicates.decide(v[ImpMPHONE], fileLine, clientId)) {
            case ImportDuplicates::Action::Skip:
                ++result.skipped;
                report();
                return true;
            case ImportDuplicates::Action::Update:
                if (!updater)
                    updater.emplace(tr, groups);
                failedLine = fileLine;
                updater->update(clientId, updateValues(v, issues));
                failedLine = 0;
                ++result.updated;
                report();
                return true;
            case ImportDuplicates::Action::Load:
                break;
            }
            if (!issues.birthdayGiven.isEmpty())
                result.birthdaysReplaced.push_back(
                    {fileLine, QStringLiteral("дата рождения «%1» не годится, записано %2").arg(issues.birthdayGiven,
                                                                                                 v[ImpDTDAYROJD])});
            ++result.imported;
            if (blocks) {
                // The line just taken waits in the next pack.
                if (blocks->add(v, fileLine, failedLine))
                    reportUpTo(result.count - 1);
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
    } catch (const DirectoryBusy &) {
        errorText = duplicate_text::directoryBusy;
    } catch (const std::exception &e) {
        // A cancel that interrupted a running statement arrives as its error.
        if (cancelRequested && cancelRequested()) {
            result.cancelled = true;
            errorText = import_text::cancelled;
        } else {
            // A line is named only when the server refused its statement, not when the
            // connection went away under it.
            const auto *f = dynamic_cast<const fb::Error *>(&e);
            result.connectionLost = f && f->isConnectionLost();
            result.failedLine = result.connectionLost ? 0 : failedLine;
            errorText = import_text::notSaved;
        }
    }
    result.imported = 0;
    result.updated = 0;
    result.skipped = 0;
    result.refused.clear();
    result.birthdaysReplaced.clear();
    return false;
}

} // namespace tlvx
