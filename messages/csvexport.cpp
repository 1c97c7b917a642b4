#include "messages/csvexport.h"

#include "core/connection.h"
#include "core/win1251.h"

#include <QFile>

namespace tlvx {

namespace {
QDateTime toSeconds(const QDateTime &dt)
{
    QDateTime t = dt;
    t.setTime(QTime(dt.time().hour(), dt.time().minute(), dt.time().second()));
    return t;
}

QString timeFormat(const QLocale &locale)
{
    // The long form may carry the zone ("t"); the file holds local times only.
    QString f = locale.timeFormat(QLocale::LongFormat);
    f.remove(QLatin1Char('t'));
    return f.trimmed();
}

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
        return m_file.write(bytes) == bytes.size();
    }
    bool close()
    {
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
    return (kind == CsvExportKind::Sent ? QStringLiteral("smssend_") : QStringLiteral("smsin_"))
           + today.toString(QStringLiteral("_yyyy_MM_dd"));
}

QString CsvDateTimeText(const QVariant &value, const QLocale &locale)
{
    if (value.isNull() || !value.isValid())
        return {};
    const QDateTime dt = value.toDateTime();
    if (!dt.isValid())
        return {};
    const QString date = locale.toString(dt.date(), locale.dateFormat(QLocale::ShortFormat));
    if (dt.time() == QTime(0, 0))
        return date;
    return date + QLatin1Char(' ') + locale.toString(dt.time(), timeFormat(locale));
}

QString CsvQuoted(const QVariant &value)
{
    QString t = plain(value);
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

CsvExportOutcome ExportMessagesCsv(const main_settings_rec_type &settings, CsvExportKind kind, const QDateTime &begin,
                                   const QDateTime &end, const QString &path, int *rows, const QLocale &locale)
{
    if (rows)
        *rows = 0;
    const bool sent = kind == CsvExportKind::Sent;
    CsvFile file(path);
    if (!file.open() || !file.line(sent ? csv_text::sentHeader : csv_text::receivedHeader))
        return CsvExportOutcome::FileError;

    DbConnection conn;
    QString error;
    bool opened = false;
    if (!ConnectDatabase(conn, settings, error, opened))
        return file.close() ? CsvExportOutcome::ConnectFailed : CsvExportOutcome::FileError;

    const QString sql = sent ? QStringLiteral("SELECT * FROM smsenduser WHERE DTSEND>=? AND DTSEND<=? ORDER BY DTSEND DESC")
                             : QStringLiteral("SELECT * FROM smsinuser WHERE DTREAD>=? AND DTREAD<=? ORDER BY DTREAD DESC");
    const QString semi = QStringLiteral(";");
    bool writeFailed = false;
    try {
        fb::Transaction tr(conn.attachment(), fb::TxAccess::Read);
        fb::Statement q(tr, sql);
        q.open({toSeconds(begin), toSeconds(end)});
        auto v = [&q](const char *field) { return q.value(QLatin1String(field)); };
        while (q.fetch()) {
            QString line;
            if (sent) {
                line = CsvQuoted(v("NOMABON")) + semi + CsvDateTimeText(v("DTCREATE"), locale) + semi
                       + CsvDateTimeText(v("DTSEND"), locale) + semi + plain(v("ERRCOUNT")) + semi
                       + CsvDateTimeText(v("REPORTDT"), locale) + semi + plain(v("SUBMITSTATUS")) + semi
                       + CsvDateTimeText(v("SUBMITDT"), locale) + semi + CsvQuoted(v("TXTMSG")) + semi;
            } else {
                line = CsvQuoted(v("NOMABON")) + semi + CsvDateTimeText(v("DTREAD"), locale) + semi
                       + CsvDateTimeText(v("DTSEND"), locale) + semi + plain(v("FLGOK")) + semi
                       + plain(v("PARTCNT")) + semi + CsvQuoted(v("TXTMSG")) + semi;
            }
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
