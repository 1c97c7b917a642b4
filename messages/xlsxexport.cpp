/*
 * Writes .xlsx workbooks through libxlsxwriter. XlsxSheet opens a workbook on a hidden part file
 * beside the target, and its cell writers fill one sheet. close renames the part file over the
 * target only when every write succeeded; otherwise the part file is removed. A failure in any
 * write sets a flag that is never reset, after which ok() is false and later writes do nothing.
 * XlsxRowWriter feeds message rows from ExportMessages into a sheet, and WriteStatsXlsx lays out
 * the statistics table with its totals line.
 */
#include "messages/xlsxexport.h"

#include "core/connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <cstdio>
#include <xlsxwriter.h>

namespace tlvx {

// The sheet's state: the target and part paths, the open workbook (null once closed or if opening
// failed), the shared formats and the failure flag.
struct XlsxSheet::Impl {
    QString path;
    QString partPath;
    lxw_workbook *book = nullptr;
    lxw_worksheet *sheet = nullptr;
    lxw_format *bold = nullptr;
    lxw_format *stamp = nullptr;
    QHash<QByteArray, lxw_format *> formats;
    bool failed = false;

    // Keeps one format per distinct number-format code. The first request creates the format in
    // the workbook and caches it; later cells with the same code reuse it.
    lxw_format *numberFormat(const QByteArray &code)
    {
        // operator[] inserts a null entry for a new code, which the test below then fills.
        lxw_format *&f = formats[code];
        if (!f) {
            f = workbook_add_format(book);
            format_set_num_format(f, code.constData());
        }
        return f;
    }
    // Any error sets failed and nothing resets it, so a single failed cell makes close discard the
    // whole file.
    void check(lxw_error e)
    {
        if (e != LXW_NO_ERROR)
            failed = true;
    }
};

XlsxSheet::XlsxSheet(const QString &path, const QString &sheetName)
    : d(std::make_unique<Impl>())
{
    d->path = path;
    const QFileInfo target(path);
    d->partPath = target.absoluteDir().filePath(QStringLiteral(".%1.%2.part")
                                                    .arg(target.fileName(), QUuid::createUuid().toString(QUuid::Id128)));
    // Rows go out as they are written: memory stays bounded for any number of messages.
    lxw_workbook_options options{};
    // In constant-memory mode libxlsxwriter flushes a row once a later row is started, so cells
    // must be written row by row in increasing order; the writers below start at row 0 and only
    // move down.
    options.constant_memory = LXW_TRUE;
    const QByteArray tmp = QFile::encodeName(QDir::tempPath());
    options.tmpdir = const_cast<char *>(tmp.constData());
    d->book = workbook_new_opt(QFile::encodeName(d->partPath).constData(), &options);
    // If the workbook cannot be created, sheet stays null and ok() is false, so callers stop
    // before writing.
    if (!d->book)
        return;
    d->sheet = workbook_add_worksheet(d->book, sheetName.toUtf8().constData());
    d->bold = workbook_add_format(d->book);
    format_set_bold(d->bold);
    // The stamp format shows date-times to the second and is shared by every dateTime cell.
    d->stamp = d->numberFormat("dd.mm.yyyy hh:mm:ss");
}

XlsxSheet::~XlsxSheet()
{
    // A workbook still open here means close() was never called, since close() nulls book. It is
    // closed only to release it, and its part file is removed, leaving the target as it was.
    if (d->book) {
        workbook_close(d->book);
        QFile::remove(d->partPath);
    }
}

bool XlsxSheet::ok() const { return d->book && d->sheet && !d->failed; }

void XlsxSheet::header(const QStringList &titles, const QList<int> &widths)
{
    if (!ok())
        return;
    // Titles go in row 0 in bold. A column without a given width gets the larger of 10 and the
    // title's length plus 2, so Не доставлено, 13 characters, gets 15.
    for (int c = 0; c < titles.size(); ++c) {
        d->check(worksheet_write_string(d->sheet, 0, lxw_col_t(c), titles.at(c).toUtf8().constData(), d->bold));
        const int w = c < widths.size() ? widths.at(c) : std::max(10, int(titles.at(c).size()) + 2);
        worksheet_set_column(d->sheet, lxw_col_t(c), lxw_col_t(c), w, nullptr);
    }
    // Freezing the first row keeps the titles in view while scrolling.
    worksheet_freeze_panes(d->sheet, 1, 0);
}

void XlsxSheet::text(int row, int col, const QString &value)
{
    // An empty text writes no cell, so the cell stays blank.
    if (ok() && !value.isEmpty())
        d->check(worksheet_write_string(d->sheet, lxw_row_t(row), lxw_col_t(col), value.toUtf8().constData(), nullptr));
}

void XlsxSheet::integer(int row, int col, qint64 value)
{
    if (ok())
        d->check(worksheet_write_number(d->sheet, lxw_row_t(row), lxw_col_t(col), double(value), nullptr));
}

void XlsxSheet::decimal(int row, int col, const Decimal &value)
{
    if (!ok())
        return;
    // The number format shows the column's decimals: scale 2 gives 0.00 and scale 0 gives 0. The
    // value itself is parsed from the decimal's text.
    const QByteArray code = value.scale > 0 ? "0." + QByteArray(value.scale, '0') : QByteArray("0");
    d->check(worksheet_write_number(d->sheet, lxw_row_t(row), lxw_col_t(col), value.text().toDouble(),
                                    d->numberFormat(code)));
}

namespace {
lxw_datetime lxwOf(const QDate &day, const QTime &time)
{
    lxw_datetime t{};
    t.year = day.year();
    t.month = day.month();
    t.day = day.day();
    t.hour = time.hour();
    t.min = time.minute();
    t.sec = time.second();
    return t;
}
} // namespace

void XlsxSheet::dateTime(int row, int col, const QDateTime &value)
{
    // An invalid date-time, which the row writer passes for a null field, leaves the cell blank.
    if (!ok() || !value.isValid())
        return;
    lxw_datetime t = lxwOf(value.date(), value.time());
    d->check(worksheet_write_datetime(d->sheet, lxw_row_t(row), lxw_col_t(col), &t, d->stamp));
}

void XlsxSheet::date(int row, int col, const QDate &value, const char *format)
{
    if (!ok() || !value.isValid())
        return;
    // A date is written at midnight, with a number format chosen by the caller, such as mm.yyyy
    // for months.
    lxw_datetime t = lxwOf(value, QTime(0, 0));
    d->check(worksheet_write_datetime(d->sheet, lxw_row_t(row), lxw_col_t(col), &t, d->numberFormat(format)));
}

bool XlsxSheet::close()
{
    // Closing twice, or closing a workbook that never opened, returns false.
    if (!d->book)
        return false;
    // workbook_close is skipped after any failed write. book is nulled either way, so the
    // destructor never closes it again.
    const bool written = !d->failed && workbook_close(d->book) == LXW_NO_ERROR;
    d->book = nullptr;
    // rename() replaces the old file in one step.
    if (!written || std::rename(QFile::encodeName(d->partPath).constData(), QFile::encodeName(d->path).constData()) != 0) {
        // Any failure removes the part file, so only a complete workbook ever reaches the target
        // path.
        QFile::remove(d->partPath);
        return false;
    }
    return true;
}

namespace {

// The message rows into a sheet: phone numbers, statuses ("00") and texts stay texts, times are
// dates, other numbers numbers.
class XlsxRowWriter : public MessageRowWriter {
public:
    explicit XlsxRowWriter(XlsxSheet &book) : m_book(book) {}
    bool header(const QVector<ExportField> &fields) override
    {
        // The fields are kept so row() can give each value a cell type by its column; message
        // texts get width 60, times 19, NOMABON 14 and the rest 10.
        m_fields = fields;
        QStringList titles;
        QList<int> widths;
        for (const ExportField &f : fields) {
            titles << f.name;
            widths << (f.name == QLatin1String("TXTMSG")    ? 60
                       : f.kind == ExportFieldKind::DateTime ? 19
                       : f.name == QLatin1String("NOMABON") ? 14
                                                            : 10);
        }
        m_book.header(titles, widths);
        return m_book.ok();
    }
    bool row(const QVector<QVariant> &values) override
    {
        // Incremented first, so the first data row is 1, under the titles in row 0.
        ++m_row;
        for (int col = 0; col < m_fields.size(); ++col) {
            const QVariant &v = values.at(col);
            const ExportField &f = m_fields.at(col);
            // Values are matched to fields by position. A null time becomes an invalid QDateTime
            // and so a blank cell.
            if (f.kind == ExportFieldKind::DateTime) {
                m_book.dateTime(m_row, col, v.isNull() ? QDateTime() : v.toDateTime());
            } else if (v.isNull()) {
                continue;
            } else if (f.kind == ExportFieldKind::Text || f.name == QLatin1String("SUBMITSTATUS")) {
                m_book.text(m_row, col, Trimmed(v.toString()));
            } else {
                // Other fields become numbers only when their trimmed text is a whole number;
                // anything else, such as 12.5, is kept as text.
                bool isNumber = false;
                const qint64 n = Trimmed(v.toString()).toLongLong(&isNumber);
                if (isNumber)
                    m_book.integer(m_row, col, n);
                else
                    m_book.text(m_row, col, Trimmed(v.toString()));
            }
        }
        return m_book.ok();
    }

private:
    XlsxSheet &m_book;
    QVector<ExportField> m_fields;
    int m_row = 0;
};

} // namespace

CsvExportOutcome ExportMessagesXlsx(const main_settings_rec_type &settings, CsvExportKind kind, const ExportPeriod &period,
                                    const QString &path, int *rows)
{
    // rows is zeroed first, so the caller sees 0 even when the file cannot be opened.
    if (rows)
        *rows = 0;
    XlsxSheet book(path, kind == CsvExportKind::Sent ? QStringLiteral("Отправленные") : QStringLiteral("Полученные"));
    // The file is checked before any read, so a bad path costs no database work.
    if (!book.ok())
        return CsvExportOutcome::FileError;
    XlsxRowWriter writer(book);
    // A failed read leaves no file: the sheet goes with its part file unwritten.
    const CsvExportOutcome outcome = ExportMessages(settings, kind, period, writer, rows);
    if (outcome != CsvExportOutcome::Written)
        return outcome;
    return book.close() ? CsvExportOutcome::Written : CsvExportOutcome::FileError;
}

bool WriteStatsXlsx(const QString &path, const QVector<StatsRow> &rows, const StatsRow &total, bool byMailing,
                    StatsGrouping by)
{
    XlsxSheet book(path, QStringLiteral("Статистика"));
    if (!book.ok())
        return false;
    const QStringList figureHead{QStringLiteral("Отправлено"),    QStringLiteral("Частей"),     QStringLiteral("Доставлено"),
                                 QStringLiteral("Не доставлено"), QStringLiteral("Без отчета"), QStringLiteral("Стоимость")};
    // Writes the five counts, then the cost with its decimals, then the queue counts or the
    // received count, advancing col each time. It must follow the order of figureHead and the
    // extra titles.
    auto figures = [&](int row, int col, const StatsRow &r) {
        for (qint64 v : {r.sent, r.parts, r.delivered, r.undelivered, r.noreport})
            book.integer(row, col++, v);
        book.decimal(row, col++, r.cost);
        if (byMailing) {
            for (qint64 v : {r.waiting, r.drafts, r.errors})
                book.integer(row, col++, v);
        } else {
            book.integer(row, col++, r.received);
        }
    };
    int row = 0;
    // Mailing layout: ID, name and creation time in columns 0 to 2 and figures from column 3, 12
    // columns in all. Widths are given for the first three columns only.
    if (byMailing) {
        book.header(QStringList{QStringLiteral("Рассылка"), QStringLiteral("Название"), QStringLiteral("Создана")} + figureHead
                        + QStringList{QStringLiteral("В очереди"), QStringLiteral("Черновики"), QStringLiteral("Ошибки")},
                    {10, 30, 19});
        for (const StatsRow &r : rows) {
            ++row;
            book.integer(row, 0, r.mailingId);
            book.text(row, 1, r.mailingName);
            book.dateTime(row, 2, r.mailingCreated);
            figures(row, 3, r);
        }
        // The totals line follows the last data row, at row rows.size() + 1, with Итого in the
        // first column and no ID or time.
        book.text(++row, 0, QStringLiteral("Итого"));
        figures(row, 3, total);
    } else {
        // The period as the date it starts on: a day, a week from its Monday, a month.
        const QString first = by == StatsGrouping::Day    ? QStringLiteral("День")
                              : by == StatsGrouping::Week ? QStringLiteral("Неделя с")
                                                          : QStringLiteral("Месяц");
        // Period layout: the start date in column 0 at width 12 and figures from column 1, 8
        // columns in all.
        book.header(QStringList{first} + figureHead + QStringList{QStringLiteral("Получено")}, {12});
        for (const StatsRow &r : rows) {
            ++row;
            // The period is a real date cell; a month is shown as mm.yyyy, so its first day
            // 01.03.2026 appears as 03.2026.
            book.date(row, 0, r.start, by == StatsGrouping::Month ? "mm.yyyy" : "dd.mm.yyyy");
            figures(row, 1, r);
        }
        book.text(++row, 0, QStringLiteral("Итого"));
        figures(row, 1, total);
    }
    // close runs only when no write failed; otherwise the destructor discards the part file and
    // the target is left untouched.
    return book.ok() && book.close();
}

} // namespace tlvx
