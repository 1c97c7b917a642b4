#pragma once
// Sent or received messages of a period written to a semicolon-separated file (Windows-1251,
// CR LF) for a spreadsheet.
#include "core/settings.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

class QIODevice;

namespace tlvx {

namespace csv_text {
inline const QString fileError = QStringLiteral("File I/O error.");
inline const QString connectFailed =
    QStringLiteral("Соединение с БД не было установлено, файл не записан.");
inline const QString readFailed =
    QStringLiteral("Ошибка чтения из БД, выгрузка не завершена: файл не записан.");
inline const QString sentHeader = QStringLiteral("NOMABON;DTCREATE;DTSEND;ERRCOUNT;REPORTDT;SUBMITSTATUS;SUBMITDT;TXTMSG");
inline const QString receivedHeader = QStringLiteral("NOMABON;DTREAD;DTSEND;FLGOK;PARTCNT;TXTMSG");
} // namespace csv_text

enum class CsvExportKind { Sent = 0, Received = 1 };

// "smssend__yyyy_mm_dd" or "smsin__yyyy_mm_dd".
QString ProposedCsvName(CsvExportKind kind, const QDate &today);

// Messages with begin <= time < endBefore. The server's times carry fractions of a second, so a
// period ends before the first moment after it: a day before 00:00 of the next one.
struct ExportPeriod {
    QDateTime begin;
    QDateTime endBefore;
};
// The period two minute pickers show: both minutes whole, hidden seconds ignored.
ExportPeriod PeriodOfShownMinutes(const QDateTime &first, const QDateTime &last);

// A date-time as "dd.mm.yyyy hh:mm:ss" whatever the locale, so spreadsheets read it as a date,
// midnight included; a null value gives an empty text.
QString CsvDateTimeText(const QVariant &value);
// A text between double quotes, trimmed, its own double quotes doubled. A text a spreadsheet
// would take for a formula (beginning with =, +, -, @, tab or CR) gets a leading apostrophe
// inside the quotes, so it is shown as text and never evaluated; other texts stay as they are.
QString CsvQuoted(const QVariant &value);
QString CsvQuotedText(const QString &text);

// The exported fields in file order, and how each is written.
enum class ExportFieldKind {
    Text,     // a text, quoted in CSV
    DateTime, // a timestamp
    Value     // a number or a code ("00"), written as its trimmed text
};
struct ExportField {
    QString name;
    ExportFieldKind kind;
};
const QVector<ExportField> &ExportFields(CsvExportKind kind);

// Where the rows go: one writer per file format.
class MessageRowWriter {
public:
    virtual ~MessageRowWriter() = default;
    virtual bool header(const QVector<ExportField> &fields) = 0;
    // Values in the order of the fields.
    virtual bool row(const QVector<QVariant> &values) = 0;
    // After the last row; a format that is assembled at the end writes it here.
    virtual bool finish() { return true; }
};

class CsvRowWriter : public MessageRowWriter {
public:
    explicit CsvRowWriter(QIODevice *out) : m_out(out) {}
    bool header(const QVector<ExportField> &fields) override;
    bool row(const QVector<QVariant> &values) override;

private:
    bool line(const QString &text);
    QIODevice *m_out;
    QVector<ExportField> m_fields;
};

enum class CsvExportOutcome {
    Written,       // header and every line of the period
    FileError,     // the file could not be created, written or closed
    ConnectFailed, // nothing written
    ReadFailed     // nothing written
};

// Reads the period's messages, newest first, into the writer (header first). rows returns the
// number of message rows handed over.
CsvExportOutcome ExportMessages(const main_settings_rec_type &settings, CsvExportKind kind, const ExportPeriod &period,
                                MessageRowWriter &writer, int *rows = nullptr);

using RowWriterFactory = std::function<std::unique_ptr<MessageRowWriter>(QIODevice *)>;
// The file at path is replaced only by a complete export: it is written under a temporary name
// beside it and renamed at the end, so a failure leaves the previous file as it was.
CsvExportOutcome ExportMessagesToFile(const main_settings_rec_type &settings, CsvExportKind kind,
                                      const ExportPeriod &period, const QString &path, const RowWriterFactory &makeWriter,
                                      int *rows = nullptr);
CsvExportOutcome ExportMessagesCsv(const main_settings_rec_type &settings, CsvExportKind kind, const ExportPeriod &period,
                                   const QString &path, int *rows = nullptr);

} // namespace tlvx
