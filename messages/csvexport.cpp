/*
 * Writes the sent or received messages of a period to a semicolon-separated file.
 * ExportMessagesCsv first truncates the file and writes the header, then connects and fetches rows
 * with both bounds cut to whole seconds. Each row passes through the quoting and date helpers and
 * becomes one Windows-1251 line ending in CR LF, with a separator after its last field. CsvFile
 * reports the result of each write and of the final flush, so every failure maps to one
 * CsvExportOutcome, and the file is closed on every path.
 */
#include "messages/csvexport.h"

#include "core/connection.h"
#include "core/win1251.h"

#include <QFile>

namespace tlvx {

QString ExportMessagesSql(CsvExportKind kind)
{
    return kind == CsvExportKind::Sent
               ? QStringLiteral("SELECT * FROM smsenduser WHERE DTSEND>=? AND DTSEND<=? ORDER BY DTSEND DESC")
               : QStringLiteral("SELECT * FROM smsinuser WHERE DTREAD>=? AND DTREAD<=? ORDER BY DTREAD DESC");
}

QDateTime ExportBound(const QDateTime &dt)
{
    QDateTime t = dt;
    // Drops the milliseconds: 10:15:30.750 becomes 10:15:30.
    t.setTime(QTime(dt.time().hour(), dt.time().minute(), dt.time().second()));
    return t;
}

namespace {

// A null value gives an empty text instead of whatever its conversion would give; every other
// value is trimmed.
QString plain(const QVariant &v) { return v.isNull() ? QString() : Trimmed(v.toString()); }

class CsvFile {
public:
    explicit CsvFile(const QString &path) : m_file(path) {}
    bool open() { return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate); }
    bool line(const QString &text)
    {
        // Texts come from the database in Windows-1251, so every character has its form.
        QByteArray bytes = toWin1251(text);
        bytes += "\r\n";
        // A short write counts as a failure, not only a refused one.
        return m_file.write(bytes) == bytes.size();
    }
    bool close()
    {
        // QFile buffers writes, so a failure can first show up here; the flush result is kept for
        // the return value.
        const bool ok = m_file.flush();
        m_file.close();
        return ok && m_file.error() == QFileDevice::NoError;
    }

private:
    QFile m_file;
};
} // namespace

QString ProposedCsvName(CsvExportKind kind, const QDate &today)
{
    // The date format begins with its own underscore, so the name has two before the year; no
    // extension is added.
    return (kind == CsvExportKind::Sent ? QStringLiteral("smssend_") : QStringLiteral("smsin_"))
           + today.toString(QStringLiteral("_yyyy_MM_dd"));
}

QString CsvDateTimeText(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return {};
    const QDateTime dt = value.toDateTime();
    if (!dt.isValid())
        return {};
    // Under another locale (or none) the short form spells the month in words, which spreadsheets
    // keep as text.
    const QLocale c = QLocale::c();
    const QString date = c.toString(dt.date(), QStringLiteral("dd.MM.yyyy"));
    // Only an exact midnight drops the time, so a message stamped at 00:00:00 shows the date
    // alone.
    if (dt.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + c.toString(dt.time(), QStringLiteral("HH:mm:ss"));
}

QString CsvQuotedText(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    // A received SMS can hold anything: "=HYPERLINK(...)" must stay a text in the spreadsheet.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // The test runs after quotes are doubled: "-5" becomes "'-5" inside the quotes, while a text
    // starting with a quote never matches.
    if (!t.isEmpty() && formulaStarts.contains(t.front()))
        t.prepend(QLatin1Char('\''));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

QString CsvQuoted(const QVariant &value) { return CsvQuotedText(plain(value)); }

CsvExportOutcome ExportMessagesCsv(const main_settings_rec_type &settings, CsvExportKind kind, const QDateTime &begin,
                                   const QDateTime &end, const QString &path, int *rows)
{
    // Reset first, so a caller sees 0 on every early failure.
    if (rows)
        *rows = 0;
    const bool sent = kind == CsvExportKind::Sent;
    CsvFile file(path);
    // The file is created and its header written before any connection, which is why a failed
    // connect still leaves the header.
    if (!file.open() || !file.line(sent ? csv_text::sentHeader : csv_text::receivedHeader))
        return CsvExportOutcome::FileError;

    DbConnection conn;
    QString error;
    bool opened = false;
    if (!ConnectDatabase(conn, settings, error, opened))
        return file.close() ? CsvExportOutcome::ConnectFailed : CsvExportOutcome::FileError;

    const QString sql = ExportMessagesSql(kind);
    const QString semi = QStringLiteral(";");
    bool writeFailed = false;
    try {
        fb::Transaction tr(conn.attachment(), fb::TxAccess::Read);
        fb::Statement q(tr, sql);
        q.open({ExportBound(begin), ExportBound(end)});
        auto v = [&q](const char *field) { return q.value(QLatin1String(field)); };
        while (q.fetch()) {
            QString line;
            if (sent) {
                line = CsvQuoted(v("NOMABON")) + semi + CsvDateTimeText(v("DTCREATE")) + semi
                       + CsvDateTimeText(v("DTSEND")) + semi + plain(v("ERRCOUNT")) + semi
                       + CsvDateTimeText(v("REPORTDT")) + semi + plain(v("SUBMITSTATUS")) + semi
                       + CsvDateTimeText(v("SUBMITDT")) + semi + CsvQuoted(v("TXTMSG")) + semi;
            } else {
                line = CsvQuoted(v("NOMABON")) + semi + CsvDateTimeText(v("DTREAD")) + semi
                       + CsvDateTimeText(v("DTSEND")) + semi + plain(v("FLGOK")) + semi
                       + plain(v("PARTCNT")) + semi + CsvQuoted(v("TXTMSG")) + semi;
            }
            // A failed write stops the loop, but the cursor and transaction still close normally;
            // FileError is returned after.
            if (!file.line(line)) {
                writeFailed = true;
                break;
            }
            if (rows)
                ++*rows;
        }
        q.closeCursor();
        tr.commit();
    } catch (const std::exception &) {
        file.close();
        return CsvExportOutcome::ReadFailed;
    }
    if (!file.close() || writeFailed)
        return CsvExportOutcome::FileError;
    return CsvExportOutcome::Written;
}

} // namespace tlvx
