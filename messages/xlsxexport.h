#pragma once
// The message export and the statistics table as .xlsx workbooks (libxlsxwriter): dates are
// dates, counts and sums are numbers, numbers of phones and statuses stay texts, so a
// spreadsheet opens them without an import wizard.
#include "messages/csvexport.h"
#include "messages/statsops.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>

namespace tlvx {

namespace xlsx_text {
inline const QString fileError = QStringLiteral("Не удалось записать файл .xlsx.");
} // namespace xlsx_text

// One sheet written row by row into a new workbook. The workbook is made beside the target and
// put in its place only when complete: a failed write leaves an existing file as it was.
class XlsxSheet {
public:
    XlsxSheet(const QString &path, const QString &sheetName);
    ~XlsxSheet();
    XlsxSheet(const XlsxSheet &) = delete;
    XlsxSheet &operator=(const XlsxSheet &) = delete;

    bool ok() const;
    // The header row, bold and kept in view; sets the columns' widths.
    void header(const QStringList &titles, const QList<int> &widths = {});
    void text(int row, int col, const QString &value);
    void integer(int row, int col, qint64 value);
    // An exact decimal as a number shown with its decimals.
    void decimal(int row, int col, const Decimal &value);
    // "dd.mm.yyyy hh:mm:ss", or "dd.mm.yyyy" for a date; a null value leaves the cell empty.
    void dateTime(int row, int col, const QDateTime &value);
    void date(int row, int col, const QDate &value, const char *format = "dd.mm.yyyy");
    // Writes the file; false when it could not be written.
    bool close();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The messages of ExportMessagesCsv, one row each under the same header, into a workbook; a
// failed export leaves the previous file as it was.
CsvExportOutcome ExportMessagesXlsx(const main_settings_rec_type &settings, CsvExportKind kind, const ExportPeriod &period,
                                    const QString &path, int *rows = nullptr);

// The statistics table as WriteStatsCsv has it, with the period's first day as a date.
bool WriteStatsXlsx(const QString &path, const QVector<StatsRow> &rows, const StatsRow &total, bool byMailing,
                    StatsGrouping by);

} // namespace tlvx
