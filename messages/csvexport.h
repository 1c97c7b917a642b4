#pragma once
// Sent or received messages of a period written to a semicolon-separated file (Windows-1251,
// CR LF) for a spreadsheet.
#include "core/settings.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace tlvx {

namespace csv_text {
inline const QString fileError = QStringLiteral("File I/O error.");
inline const QString connectFailed =
    QStringLiteral("Соединение с БД не было установлено, в файле записана только строка заголовка.");
inline const QString readFailed =
    QStringLiteral("Ошибка чтения из БД, выгрузка не завершена: в файле только часть смс.");
inline const QString sentHeader = QStringLiteral("NOMABON;DTCREATE;DTSEND;ERRCOUNT;REPORTDT;SUBMITSTATUS;SUBMITDT;TXTMSG");
inline const QString receivedHeader = QStringLiteral("NOMABON;DTREAD;DTSEND;FLGOK;PARTCNT;TXTMSG");
} // namespace csv_text

enum class CsvExportKind { Sent = 0, Received = 1 };

// "smssend__yyyy_mm_dd" or "smsin__yyyy_mm_dd".
QString ProposedCsvName(CsvExportKind kind, const QDate &today);

// A date-time as "dd.mm.yyyy hh:mm:ss" whatever the locale, so spreadsheets read it as a date;
// the date alone at midnight; a null value gives an empty text.
QString CsvDateTimeText(const QVariant &value);
// A text between double quotes, trimmed, its own double quotes doubled. A text a spreadsheet
// would take for a formula (beginning with =, +, -, @, tab or CR) gets a leading apostrophe
// inside the quotes, so it is shown as text and never evaluated; other texts stay as they are.
QString CsvQuoted(const QVariant &value);
QString CsvQuotedText(const QString &text);

enum class CsvExportOutcome {
    Written,       // header and every line of the period
    FileError,     // the file could not be created, written or closed
    ConnectFailed, // the file holds the header only
    ReadFailed     // the file holds the header and the lines written before the failure
};

// The export's statement (bounds as two parameters, newest first) and a bound as it is bound.
QString ExportMessagesSql(CsvExportKind kind);
QDateTime ExportBound(const QDateTime &dt);

// Writes the file anew: the header, then one line per message with begin <= time <= end,
// newest first. rows returns the number of message lines written.
CsvExportOutcome ExportMessagesCsv(const main_settings_rec_type &settings, CsvExportKind kind, const QDateTime &begin,
                                   const QDateTime &end, const QString &path, int *rows = nullptr);

} // namespace tlvx
