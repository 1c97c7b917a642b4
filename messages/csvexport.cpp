#include "messages/csvexport.h"

#include "core/connection.h"
#include "core/win1251.h"

#include <QSaveFile>

namespace tlvx {

namespace {
QString plain(const QVariant &v) { return v.isNull() ? QString() : Trimmed(v.toString()); }

QDateTime minuteOf(const QDateTime &dt)
{
    QDateTime t = dt;
    t.setTime(QTime(dt.time().hour(), dt.time().minute()));
    return t;
}
} // namespace

QString ProposedCsvName(CsvExportKind kind, const QDate &today)
{
    return (kind == CsvExportKind::Sent ? QStringLiteral("smssend_") : QStringLiteral("smsin_"))
           + today.toString(QStringLiteral("_yyyy_MM_dd"));
}

ExportPeriod PeriodOfShownMinutes(const QDateTime &first, const QDateTime &last)
{
    return {minuteOf(first), minuteOf(last).addSecs(60)};
}

QString CsvDateTimeText(const QVariant &value)
{
    if (value.isNull() || !value.isValid())
        return {};
    const QDateTime dt = value.toDateTime();
    if (!dt.isValid())
        return {};
    // Under another locale (or none) the short form spells the month in words, which spreadsheets
    // keep as text. Midnight keeps its time too: one form for every cell of a column.
    return QLocale::c().toString(dt, QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

QString CsvQuotedText(const QString &text)
{
    QString t = text;
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    // A received SMS can hold anything: "=HYPERLINK(...)" must stay a text in the spreadsheet.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!t.isEmpty() && formulaStarts.contains(t.front()))
        t.prepend(QLatin1Char('\''));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

QString CsvQuoted(const QVariant &value) { return CsvQuotedText(plain(value)); }

const QVector<ExportField> &ExportFields(CsvExportKind kind)
{
    using K = ExportFieldKind;
    static const QVector<ExportField> sent{{QStringLiteral("NOMABON"), K::Text},      {QStringLiteral("DTCREATE"), K::DateTime},
                                           {QStringLiteral("DTSEND"), K::DateTime},   {QStringLiteral("ERRCOUNT"), K::Value},
                                           {QStringLiteral("REPORTDT"), K::DateTime}, {QStringLiteral("SUBMITSTATUS"), K::Value},
                                           {QStringLiteral("SUBMITDT"), K::DateTime}, {QStringLiteral("TXTMSG"), K::Text}};
    static const QVector<ExportField> received{{QStringLiteral("NOMABON"), K::Text}, {QStringLiteral("DTREAD"), K::DateTime},
                                               {QStringLiteral("DTSEND"), K::DateTime}, {QStringLiteral("FLGOK"), K::Value},
                                               {QStringLiteral("PARTCNT"), K::Value},  {QStringLiteral("TXTMSG"), K::Text}};
    return kind == CsvExportKind::Sent ? sent : received;
}

bool CsvRowWriter::line(const QString &text)
{
    // Texts come from the database in Windows-1251, so every character has its form.
    QByteArray bytes = toWin1251(text);
    bytes += "\r\n";
    return m_out->write(bytes) == bytes.size();
}

bool CsvRowWriter::header(const QVector<ExportField> &fields)
{
    m_fields = fields;
    QStringList names;
    for (const ExportField &f : fields)
        names << f.name;
    return line(names.join(QLatin1Char(';')));
}

bool CsvRowWriter::row(const QVector<QVariant> &values)
{
    QString text;
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        const QVariant &v = values.value(i);
        switch (m_fields.at(i).kind) {
        case ExportFieldKind::Text:
            text += CsvQuoted(v);
            break;
        case ExportFieldKind::DateTime:
            text += CsvDateTimeText(v);
            break;
        case ExportFieldKind::Value:
            text += plain(v);
            break;
        }
        text += QLatin1Char(';');
    }
    return line(text);
}

CsvExportOutcome ExportMessages(const main_settings_rec_type &settings, CsvExportKind kind, const ExportPeriod &period,
                                MessageRowWriter &writer, int *rows)
{
    if (rows)
        *rows = 0;
    const QVector<ExportField> &fields = ExportFields(kind);
    DbConnection conn;
    QString error;
    bool opened = false;
    if (!ConnectDatabase(conn, settings, error, opened))
        return CsvExportOutcome::ConnectFailed;
    if (!writer.header(fields))
        return CsvExportOutcome::FileError;

    const QString sql = kind == CsvExportKind::Sent
                            ? QStringLiteral("SELECT * FROM smsenduser WHERE DTSEND>=? AND DTSEND<? ORDER BY DTSEND DESC")
                            : QStringLiteral("SELECT * FROM smsinuser WHERE DTREAD>=? AND DTREAD<? ORDER BY DTREAD DESC");
    try {
        fb::Transaction tr(conn.attachment(), fb::TxAccess::Read);
        fb::Statement q(tr, sql);
        q.open({period.begin, period.endBefore});
        QVector<QVariant> values(fields.size());
        while (q.fetch()) {
            for (qsizetype i = 0; i < fields.size(); ++i)
                values[i] = q.value(fields.at(i).name);
            if (!writer.row(values))
                return CsvExportOutcome::FileError;
            if (rows)
                ++*rows;
        }
        q.closeCursor();
        tr.commit();
    } catch (const std::exception &) {
        return CsvExportOutcome::ReadFailed;
    }
    return writer.finish() ? CsvExportOutcome::Written : CsvExportOutcome::FileError;
}

CsvExportOutcome ExportMessagesToFile(const main_settings_rec_type &settings, CsvExportKind kind,
                                      const ExportPeriod &period, const QString &path, const RowWriterFactory &makeWriter,
                                      int *rows)
{
    if (rows)
        *rows = 0;
    // Not committed, the temporary file goes and the previous file stays untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return CsvExportOutcome::FileError;
    const std::unique_ptr<MessageRowWriter> writer = makeWriter(&file);
    const CsvExportOutcome outcome = ExportMessages(settings, kind, period, *writer, rows);
    if (outcome == CsvExportOutcome::Written && file.commit())
        return outcome;
    file.cancelWriting();
    if (rows)
        *rows = 0;
    return outcome == CsvExportOutcome::Written ? CsvExportOutcome::FileError : outcome;
}

CsvExportOutcome ExportMessagesCsv(const main_settings_rec_type &settings, CsvExportKind kind, const ExportPeriod &period,
                                   const QString &path, int *rows)
{
    return ExportMessagesToFile(
        settings, kind, period, path, [](QIODevice *out) { return std::make_unique<CsvRowWriter>(out); }, rows);
}

} // namespace tlvx
