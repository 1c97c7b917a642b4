#pragma once
// Message statistics: every figure is an aggregate the server computes over the per-user views
// (COUNT, SUM, GROUP BY) with bound dates; no message row travels to the client. Sums of money
// are read as the server's own decimal text and kept as scaled integers to the screen, the
// file and the JSON.
#include "core/connection.h"
#include "core/fb.h"

#include <QDate>
#include <QDateTime>
#include <QJsonDocument>
#include <QLocale>
#include <QString>
#include <QVector>
#include <optional>

namespace tlvx {

// An exact decimal: units * 10^-scale, as the server's NUMERIC holds it.
struct Decimal {
    qint64 units = 0;
    int scale = 0;

    // From the server's text of a NUMERIC ("-12.34500"); ok false for anything else.
    static Decimal fromText(const QString &text, bool *ok = nullptr);
    // "1234.50000": the server's own text, point and every decimal of the column.
    QString text() const;
    // "1 234,50000" in the locale's digits grouping and decimal sign, every decimal kept.
    QString localText(const QLocale &locale) const;
    // Only for drawing: a chart axis needs a double.
    double approx() const;
    Decimal &operator+=(const Decimal &other);
    bool operator==(const Decimal &other) const = default;
};

// An own connection from the settings for the reads of one screen action.
// Throws ConnectFailed with ConnectDatabase's text when it cannot be opened.
class OwnConnection {
public:
    explicit OwnConnection(const main_settings_rec_type &settings);
    fb::Attachment &attachment() { return m_conn.attachment(); }

private:
    DbConnection m_conn;
};

enum class StatsGrouping { Day = 0, Week = 1, Month = 2 };

// The figures of one period (or one mailing).
struct StatsRow {
    QDate start;            // first day of the period (Monday for a week)
    // The days of the period that were counted: the whole period, or at the edges of the days
    // asked only its part inside them. Invalid for a mailing's row.
    QDate firstDay, lastDay;
    qint64 sent = 0;        // rows of the sent view
    qint64 parts = 0;       // sum of PARTCNT
    qint64 delivered = 0;   // SUBMITSTATUS '00' or '01'
    qint64 undelivered = 0; // another status
    qint64 noreport = 0;    // no status yet
    Decimal cost;           // sum of PRICE
    qint64 received = 0;    // rows of the received view

    // By mailing only.
    qint64 mailingId = 0;
    QString mailingName;
    QDateTime mailingCreated;
    qint64 waiting = 0, drafts = 0, errors = 0;

    StatsRow &operator+=(const StatsRow &other);
};

// Outgoing messages by state (STATUS 1, 0, 9).
struct OutgoingCounts {
    qint64 waiting = 0;
    qint64 drafts = 0;
    qint64 errors = 0;
};

struct MessageStats {
    QVector<StatsRow> rows; // one per period from..to, empty periods included, oldest first
    StatsRow total;
    OutgoingCounts outgoing; // outgoing rows created in the period
    int costScale = 0;       // decimals of the cost column as the server describes it
};

// The first day of the period holding day.
QDate PeriodStart(const QDate &day, StatsGrouping by);
// "31.01.2026", "26.01.2026 – 01.02.2026", "январь 2026".
QString PeriodLabel(const QDate &start, StatsGrouping by, const QLocale &locale);
// The label of a row: a week or month only partly counted is named by the days counted
// ("01.11.2026 – 01.11.2026", "01.12.2026 – 05.12.2026"), a whole one as above.
QString PeriodLabel(const StatsRow &row, StatsGrouping by, const QLocale &locale);
// True when the row counts only part of its week or month.
bool IsPartialPeriod(const StatsRow &row, StatsGrouping by);

// Figures of the days from..to (whole days, both included) by period, on an open attachment.
MessageStats ReadMessageStats(fb::Attachment &att, const QDate &from, const QDate &to, StatsGrouping by);
// The same figures per mailing whose messages were sent in from..to, oldest mailing first;
// waiting, drafts and errors are the mailing's outgoing rows now.
QVector<StatsRow> ReadMailingStats(fb::Attachment &att, const QDate &from, const QDate &to);

// One mailing at a glance: what was sent and what is still in the queue.
struct MailingCounts {
    qint64 delivered = 0, undelivered = 0, noreport = 0;
    qint64 waiting = 0, drafts = 0, errors = 0;
    qint64 unsent = 0; // every outgoing message of the mailing, whatever its status
};
MailingCounts ReadMailingCounts(fb::Attachment &att, qint64 mailingId);

// The user's own balance (ACCBAL of SMSUSERS2US); empty when there is no row or no right to it.
std::optional<Decimal> ReadOwnBalance(fb::Attachment &att);

// For scripts: an array of {period, sent, parts, delivered, undelivered, noreport, cost, received};
// period is the first day as yyyy-MM-dd, cost a JSON number with the column's decimals.
QByteArray StatsJson(const QVector<StatsRow> &rows, QJsonDocument::JsonFormat format = QJsonDocument::Indented);

// The table as a semicolon-separated file (Windows-1251, CR LF), the rows then the totals.
// byMailing: the mailing columns instead of the period. False when the file failed.
bool WriteStatsCsv(const QString &path, const QVector<StatsRow> &rows, const StatsRow &total, bool byMailing,
                   StatsGrouping by, const QLocale &locale);

} // namespace tlvx
