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

ImportEncoding DetectImportEncoding(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return ImportEncoding::Utf8Bom;
    bool ascii = true;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return ImportEncoding::Win1251;
    // Windows-1251 Cyrillic practically never forms valid UTF-8 sequences.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(utf8(bytes));
    return utf8.hasError() ? ImportEncoding::Win1251 : ImportEncoding::Utf8;
}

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

bool ReadImportFile(const QString &path, ImportFileText &out)
{
    out = {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = f.readAll();
    out.encoding = DetectImportEncoding(bytes);
    QString text;
    if (out.encoding == ImportEncoding::Win1251) {
        text = fromWin1251(bytes);
    } else {
        if (out.encoding == ImportEncoding::Utf8Bom)
            bytes.remove(0, 3);
        text = QString::fromUtf8(bytes);
    }
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = Trimmed(raw);
        if (!line.isEmpty())
            out.lines << line;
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
    return today.toString(QStringLiteral("dd.MM.")) + QStringLiteral("1901");
}

ImportValues CleanImportValues(const QStringList &fields, const ImportOptions &options, const QDate &today)
{
    ImportValues values;
    for (int i = 0; i < ImportFieldCount; ++i) {
        const ImportFieldSource &src = options.fields.at(i);
        QString v = (src.fromFile && src.column >= 0 && src.column < fields.size()) ? fields.at(src.column)
                                                                                      : src.defaultValue;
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
    const int total = int(file.lines.size());
    DbConnection conn;
    bool opened = false;
    if (!ConnectDatabase(conn, settings, errorText, opened))
        return false;

    // Each group once, in the order given.
    QList<qint64> groups;
    for (qint64 g : options.groupIds)
        if (!groups.contains(g))
            groups << g;
    const QDate today = QDate::currentDate();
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
            result.failedLine = lineNo;
            errorText = import_text::notSaved;
        }
    }
    result.imported = 0;
    return false;
}

} // namespace tlvx
