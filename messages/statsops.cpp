/*
 * Reads message statistics from the database, each reader in one short read-only transaction. Sent
 * figures come back per day from the server and are folded here into weeks or months by
 * PeriodStart, keyed by the start date of each period; received and queued messages are added
 * alongside. Money is kept as a Decimal: integer units plus a count of decimals, parsed from the
 * server's own text so no float rounding enters. The results feed the charts and the JSON and CSV
 * exports at the end of the file.
 */
#include "messages/statsops.h"

#include "core/connection.h"
#include "core/win1251.h"
#include "messages/csvexport.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>

namespace tlvx {

namespace {

// Ten to the n by repeated multiplication; n of zero or below gives 1. Decimal::fromText admits at
// most 18 digits, so the scales it produces keep 10^18 within qint64.
qint64 pow10(int n)
{
    qint64 p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// Days are grouped by the server; weeks and months are sums of its day rows, which costs the
// server one sort whatever the grouping (a computed week or month key made it half as slow again).
const QString kDayOfSend = QStringLiteral("CAST(DTSEND AS DATE)");
// Received messages are dated by when they were read, sent ones by when they were sent. Both are
// cut to the calendar day, so the C++ side can fold them into the same period keys.
const QString kDayOfRead = QStringLiteral("CAST(DTREAD AS DATE)");

// The sent figures, after the leading columns of each query.
const QString kSentFigures = QStringLiteral(
    "COUNT(ID), COALESCE(SUM(PARTCNT), 0), "
    "SUM(CASE WHEN SUBMITSTATUS = '00' OR SUBMITSTATUS = '01' THEN 1 ELSE 0 END), "
    "SUM(CASE WHEN COALESCE(TRIM(SUBMITSTATUS), '') = '' THEN 1 ELSE 0 END), "
    "CAST(COALESCE(SUM(PRICE), 0) AS VARCHAR(40))");

// The server's own text of a NUMERIC keeps every decimal of the column: no float in between.
Decimal decimalOf(const QVariant &serverText)
{
    bool ok = false;
    // Any text fromText rejects, including one with more than 18 digits, ends the whole
    // transaction with an exception rather than a cost of zero.
    const Decimal d = Decimal::fromText(serverText.toString(), &ok);
    if (!ok)
        throw std::runtime_error("unexpected decimal text from the server");
    return d;
}

// The cost column's decimals, also when no row is summed: from the prepared statement's
// description alone. Running a statement for it ("WHERE 1 = 0") made the server walk every sent
// row of the user, five times the month's own figures.
int costScale(fb::Transaction &tr)
{
    const fb::Statement q(tr, QStringLiteral("SELECT SUM(PRICE) FROM SMSENDUSER"));
    // The description gives the number of decimals as a negative scale, so two decimals arrive as
    // -2 and give 2 here. max with 0 covers an integer column.
    return std::max(0, -q.columns().at(0).scale);
}

// Whole days: from 00:00:00 of the first up to, not including, 00:00:00 after the last.
QVariantList dayBounds(const QDate &from, const QDate &to)
{
    // The end is exclusive at the next midnight, so a row stamped a fraction of a second before
    // midnight on the last day is still counted. With from equal to to, the span is exactly one
    // day.
    return {QDateTime(from, QTime(0, 0)), QDateTime(to.addDays(1), QTime(0, 0))};
}

// A NULL value, such as a SUM over no rows, reads as 0 through QVariant::toLongLong.
qint64 count(const fb::Statement &q, int column) { return q.value(column).toLongLong(); }

// Reads the sent figures starting at column first.
void readSentFigures(const fb::Statement &q, int first, StatsRow &row)
{
    // The column order here must match kSentFigures: count, parts, delivered, no report, cost.
    row.sent = count(q, first);
    row.parts = count(q, first + 1);
    row.delivered = count(q, first + 2);
    row.noreport = count(q, first + 3);
    // Not delivered is whatever is left once delivered (status '00' or '01') and no report (blank
    // status) are taken out. For example, 10 sent, 7 delivered and 1 blank give 2.
    row.undelivered = row.sent - row.delivered - row.noreport;
    row.cost = decimalOf(q.value(first + 4));
}

// Queue status 1 counts as waiting, 0 as a draft and 9 as an error. Any other status adds to none
// of them.
void addOutgoingStatus(qint64 status, qint64 n, qint64 &waiting, qint64 &drafts, qint64 &errors)
{
    if (status == 1)
        waiting += n;
    else if (status == 0)
        drafts += n;
    else if (status == 9)
        errors += n;
}

// Each call moves one period forward from a period start. Because a month period always starts on
// day 1, addMonths never has to clip a day.
QDate nextPeriod(const QDate &start, StatsGrouping by)
{
    switch (by) {
    case StatsGrouping::Week:
        return start.addDays(7);
    case StatsGrouping::Month:
        return start.addMonths(1);
    case StatsGrouping::Day:
        break;
    }
    return start.addDays(1);
}

} // namespace

// On failure it throws ConnectFailed, which carries the error text filled in by ConnectDatabase.
OwnConnection::OwnConnection(const main_settings_rec_type &settings)
{
    QString error;
    bool opened = false;
    if (!ConnectDatabase(m_conn, settings, error, opened))
        throw ConnectFailed(error);
}

// For example, "-12.34500" gives scale 5 and units -1234500. A leading plus, ".5" or "12." do not
// match, and every failure returns a default Decimal with ok false.
Decimal Decimal::fromText(const QString &text, bool *ok)
{
    // "-12.34500": an optional sign, digits, an optional point and digits.
    static const QRegularExpression form(QStringLiteral("^(-?)(\\d+)(?:\\.(\\d+))?$"));
    const QRegularExpressionMatch m = form.match(text.trimmed());
    Decimal d;
    // Whole and fraction digits together are capped at 18, so the digit string always fits a
    // qint64.
    bool good = m.hasMatch() && m.captured(2).size() + m.captured(3).size() <= 18;
    if (good) {
        d.scale = int(m.captured(3).size());
        d.units = (m.captured(2) + m.captured(3)).toLongLong(&good);
        if (!m.captured(1).isEmpty())
            d.units = -d.units;
    }
    if (ok)
        *ok = good;
    return good ? d : Decimal();
}

QString Decimal::text() const
{
    const bool negative = units < 0;
    // The magnitude is taken in unsigned arithmetic, so even the most negative qint64 has one. For
    // example, units -1234500 at scale 5 give p = 100000, 12 and 34500, so the result is
    // "-12.34500". Units 5 at scale 2 give "0.05" because of the zero padding.
    const quint64 abs = negative ? quint64(0) - quint64(units) : quint64(units);
    const quint64 p = quint64(pow10(scale));
    QString s = QString::number(abs / p);
    if (scale > 0)
        s += QLatin1Char('.') + QString::number(abs % p).rightJustified(scale, QLatin1Char('0'));
    return negative ? QLatin1Char('-') + s : s;
}

// Builds on text() and only swaps the separators. Group separators go in every three digits from
// the right: "1234567" takes one at position 4, then one at position 1, giving 1, 234 and 567 with
// the locale's separator between them.
QString Decimal::localText(const QLocale &locale) const
{
    QString s = text();
    const bool negative = s.startsWith(QLatin1Char('-'));
    if (negative)
        s.remove(0, 1);
    const int point = s.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? s : s.left(point);
    const QString fraction = point < 0 ? QString() : s.mid(point + 1);
    for (int i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, locale.groupSeparator());
    QString out = whole;
    if (!fraction.isEmpty())
        out += locale.decimalPoint() + fraction;
    return negative ? locale.negativeSign() + out : out;
}

// The double is for chart placement only; totals and exports use the exact units.
double Decimal::approx() const { return double(units) / double(pow10(scale)); }

// The wider scale is kept. For example, 0.5 (units 5, scale 1) plus 0.25 (units 25, scale 2) first
// becomes units 50 at scale 2, then units 75: 0.75.
Decimal &Decimal::operator+=(const Decimal &other)
{
    // Both come from the same column; a wider scale wins without losing a digit.
    if (other.scale > scale) {
        units *= pow10(other.scale - scale);
        scale = other.scale;
    }
    units += other.units * pow10(scale - other.scale);
    return *this;
}

StatsRow &StatsRow::operator+=(const StatsRow &o)
{
    sent += o.sent;
    parts += o.parts;
    delivered += o.delivered;
    undelivered += o.undelivered;
    noreport += o.noreport;
    cost += o.cost;
    received += o.received;
    waiting += o.waiting;
    drafts += o.drafts;
    errors += o.errors;
    return *this;
}

// dayOfWeek runs from 1 for Monday to 7 for Sunday, so 1 - dayOfWeek steps back to Monday. A
// Sunday moves back 6 days.
QDate PeriodStart(const QDate &day, StatsGrouping by)
{
    switch (by) {
    case StatsGrouping::Week:
        return day.addDays(1 - day.dayOfWeek());
    case StatsGrouping::Month:
        return QDate(day.year(), day.month(), 1);
    case StatsGrouping::Day:
        break;
    }
    return day;
}

// Weeks read Monday to Sunday. A month uses the standalone name with its year, the form used in a
// heading rather than inside a date.
QString PeriodLabel(const QDate &start, StatsGrouping by, const QLocale &locale)
{
    const QString f = QStringLiteral("dd.MM.yyyy");
    switch (by) {
    case StatsGrouping::Week:
        return start.toString(f) + QStringLiteral(" – ") + start.addDays(6).toString(f);
    case StatsGrouping::Month:
        return locale.standaloneMonthName(start.month(), QLocale::LongFormat) + QLatin1Char(' ')
               + QString::number(start.year());
    case StatsGrouping::Day:
        break;
    }
    return start.toString(f);
}

// A week or month counts as partial when the requested range cuts it. For example, with month
// grouping and a range starting on the 10th, firstDay differs from start. Days are never partial,
// and rows without both day bounds (mailing rows) never count as partial.
bool IsPartialPeriod(const StatsRow &row, StatsGrouping by)
{
    if (by == StatsGrouping::Day || !row.firstDay.isValid() || !row.lastDay.isValid())
        return false;
    return row.firstDay != row.start || row.lastDay != nextPeriod(row.start, by).addDays(-1);
}

// A partial period is labelled by the days it really covers, so a cut first month does not read as
// the whole month.
QString PeriodLabel(const StatsRow &row, StatsGrouping by, const QLocale &locale)
{
    if (!IsPartialPeriod(row, by))
        return PeriodLabel(row.start, by, locale);
    const QString f = QStringLiteral("dd.MM.yyyy");
    return row.firstDay.toString(f) + QStringLiteral(" – ") + row.lastDay.toString(f);
}

// All three queries run in one transaction. Outgoing queue counts are totalled by creation date
// over the whole range, not per period.
MessageStats ReadMessageStats(fb::Attachment &att, const QDate &from, const QDate &to, StatsGrouping by)
{
    MessageStats out;
    QHash<QDate, StatsRow> byStart;
    RunShortTransaction(att, fb::TxAccess::Read, [&](fb::Transaction &tr) {
        fb::Statement sent(tr, QStringLiteral("SELECT %1, %2 FROM SMSENDUSER WHERE DTSEND >= ? AND DTSEND < ? GROUP BY 1")
                                   .arg(kDayOfSend, kSentFigures));
        out.costScale = costScale(tr);
        sent.open(dayBounds(from, to));
        while (sent.fetch()) {
            StatsRow day;
            readSentFigures(sent, 1, day);
            // Several day rows of the same week or month meet under one key and are summed with
            // StatsRow::operator+=.
            byStart[PeriodStart(sent.value(0).toDate(), by)] += day;
        }
        fb::Statement received(
            tr, QStringLiteral("SELECT %1, COUNT(ID) FROM SMSINUSER WHERE DTREAD >= ? AND DTREAD < ? GROUP BY 1").arg(kDayOfRead));
        received.open(dayBounds(from, to));
        while (received.fetch())
            byStart[PeriodStart(received.value(0).toDate(), by)].received += count(received, 1);
        fb::Statement outgoing(
            tr, QStringLiteral("SELECT STATUS, COUNT(ID) FROM SMSOUTUSER WHERE DTCREATE >= ? AND DTCREATE < ? GROUP BY STATUS"));
        outgoing.open(dayBounds(from, to));
        while (outgoing.fetch())
            addOutgoingStatus(outgoing.value(0).toLongLong(), count(outgoing, 1), out.outgoing.waiting,
                              out.outgoing.drafts, out.outgoing.errors);
    });
    // Set even when no row is found, so a zero total still prints with the column's decimals, for
    // example "0.00".
    out.total.cost.scale = out.costScale;
    // An invalid or reversed range returns no rows and no total figures. The queries have already
    // run with those bounds.
    if (!from.isValid() || !to.isValid() || to < from)
        return out;
    // The walk emits every period, including ones with no data, which come back as a default
    // StatsRow, so the charts get one bar per period. The first period may start before from;
    // firstDay clamps it to from.
    for (QDate d = PeriodStart(from, by); d <= to; d = nextPeriod(d, by)) {
        StatsRow r = byStart.value(d);
        r.start = d;
        r.firstDay = std::max(d, from);
        r.lastDay = std::min(nextPeriod(d, by).addDays(-1), to);
        // Empty periods get the column's scale as well, so their cost reads like the others.
        r.cost.scale = out.costScale;
        out.total += r;
        out.rows.append(r);
    }
    return out;
}

// One row per mailing with sends in the range, ordered by the mailing's creation time. A mailing
// missing from RASSYLKIUSER has NULL name and creation time, and falls back to its first send for
// the order. index maps a mailing id to its row, so queue counts can be added later.
QVector<StatsRow> ReadMailingStats(fb::Attachment &att, const QDate &from, const QDate &to)
{
    QVector<StatsRow> rows;
    QHash<qint64, int> index;
    RunShortTransaction(att, fb::TxAccess::Read, [&](fb::Transaction &tr) {
        // Aggregated first, then joined: one lookup per mailing, not per message.
        fb::Statement q(tr, QStringLiteral("SELECT A.IDRASSYLKI, R.NAME, R.DTCREATE, A.N, A.PARTS, A.DELIVERED, A.NOREPORT, A.COST "
                                           "FROM (SELECT IDRASSYLKI, MIN(DTSEND) AS FIRSTSENT, %1 "
                                           "FROM SMSENDUSER WHERE DTSEND >= ? AND DTSEND < ? AND IDRASSYLKI > 0 "
                                           "GROUP BY IDRASSYLKI) A (IDRASSYLKI, FIRSTSENT, N, PARTS, DELIVERED, NOREPORT, COST) "
                                           "LEFT JOIN RASSYLKIUSER R ON R.ID = A.IDRASSYLKI "
                                           "ORDER BY COALESCE(R.DTCREATE, A.FIRSTSENT), A.IDRASSYLKI")
                                .arg(kSentFigures));
        q.open(dayBounds(from, to));
        while (q.fetch()) {
            StatsRow r;
            r.mailingId = count(q, 0);
            r.mailingName = Trimmed(q.value(1).toString());
            r.mailingCreated = q.value(2).toDateTime();
            readSentFigures(q, 3, r);
            index.insert(r.mailingId, int(rows.size()));
            rows.append(r);
        }
        // With no mailings the queue query is skipped; minmax_element also needs a non-empty
        // range.
        if (rows.isEmpty())
            return;
        // Only the queue of the mailings found: a period's mailings lie close together, while
        // the queue of all of them grouped took a second after years of use.
        const auto [least, most] = std::minmax_element(rows.cbegin(), rows.cend(), [](const StatsRow &a, const StatsRow &b) {
            return a.mailingId < b.mailingId;
        });
        fb::Statement out(tr, QStringLiteral("SELECT IDRASSYLKI, STATUS, COUNT(ID) FROM SMSOUTUSER "
                                             "WHERE IDRASSYLKI >= ? AND IDRASSYLKI <= ? GROUP BY IDRASSYLKI, STATUS"));
        // The id range can take in mailings that had no sends in the period; the lookup below
        // skips them.
        out.open({least->mailingId, most->mailingId});
        while (out.fetch()) {
            const auto it = index.constFind(count(out, 0));
            if (it == index.constEnd())
                continue;
            StatsRow &r = rows[*it];
            addOutgoingStatus(count(out, 1), count(out, 2), r.waiting, r.drafts, r.errors);
        }
    });
    return rows;
}

MailingCounts ReadMailingCounts(fb::Attachment &att, qint64 mailingId)
{
    MailingCounts c;
    // An aggregate without GROUP BY returns one row even when nothing matches, with COUNT 0 and
    // SUM NULL, which count() reads as 0.
    RunShortTransaction(att, fb::TxAccess::Read, [&](fb::Transaction &tr) {
        fb::Statement sent(tr, QStringLiteral("SELECT %1 FROM SMSENDUSER WHERE IDRASSYLKI = ?").arg(kSentFigures));
        sent.open({mailingId});
        if (sent.fetch()) {
            StatsRow r;
            readSentFigures(sent, 0, r);
            c.delivered = r.delivered;
            c.undelivered = r.undelivered;
            c.noreport = r.noreport;
        }
        fb::Statement out(tr, QStringLiteral("SELECT STATUS, COUNT(ID) FROM SMSOUTUSER WHERE IDRASSYLKI = ? GROUP BY STATUS"));
        out.open({mailingId});
        while (out.fetch()) {
            addOutgoingStatus(count(out, 0), count(out, 1), c.waiting, c.drafts, c.errors);
            // unsent counts every queued row whatever its status, so it can exceed waiting plus
            // drafts plus errors.
            c.unsent += count(out, 1);
        }
    });
    return c;
}

// No row or a NULL balance gives nullopt. Otherwise the value is parsed from the server's text,
// keeping every decimal.
std::optional<Decimal> ReadOwnBalance(fb::Attachment &att)
{
    try {
        return RunShortTransaction(att, fb::TxAccess::Read, [&](fb::Transaction &tr) -> std::optional<Decimal> {
            fb::Statement q(tr, QStringLiteral("SELECT CAST(ACCBAL AS VARCHAR(40)) FROM SMSUSERS2US"));
            q.open();
            if (!q.fetch() || q.value(0).isNull())
                return std::nullopt;
            return decimalOf(q.value(0));
        });
    } catch (const fb::Error &e) {
        RethrowIfCallGivenUp();
        // A user without the right to the view simply sees no balance.
        if (e.isNoPermission())
            return std::nullopt;
        throw;
    }
}

QByteArray StatsJson(const QVector<StatsRow> &rows, QJsonDocument::JsonFormat format)
{
    // QJsonValue holds numbers as doubles, which drop digits and trailing zeros: the cost goes in
    // as a marker string and is put back as the server's exact text afterwards.
    const QString marker = QChar(1) + QStringLiteral("cost:");
    QJsonArray array;
    for (const StatsRow &r : rows) {
        QJsonObject o;
        o.insert(QStringLiteral("period"), r.start.toString(Qt::ISODate));
        o.insert(QStringLiteral("sent"), r.sent);
        o.insert(QStringLiteral("parts"), r.parts);
        o.insert(QStringLiteral("delivered"), r.delivered);
        o.insert(QStringLiteral("undelivered"), r.undelivered);
        o.insert(QStringLiteral("noreport"), r.noreport);
        o.insert(QStringLiteral("cost"), marker + r.cost.text());
        o.insert(QStringLiteral("received"), r.received);
        array.append(o);
    }
    QByteArray json = QJsonDocument(array).toJson(format);
    // The marker is serialised as "\u0001cost:<digits>"; nothing else can hold it.
    const QByteArray open = "\"\\u0001cost:";
    // The search goes on from at: the replacement is shorter and no longer holds the opener, so it
    // is never matched again.
    for (qsizetype at = json.indexOf(open); at >= 0; at = json.indexOf(open, at)) {
        const qsizetype end = json.indexOf('"', at + open.size());
        json.replace(at, end + 1 - at, json.mid(at + open.size(), end - at - open.size()));
    }
    return json;
}

// Writes semicolon-separated lines in Windows-1251 with CR LF endings, led by a header line and
// closed by a total line. In the mailing layout the total leaves the id, name and creation cells
// empty. It returns false when the file cannot be opened, when the write comes up short, or when
// the file reports an error after closing.
bool WriteStatsCsv(const QString &path, const QVector<StatsRow> &rows, const StatsRow &total, bool byMailing,
                   StatsGrouping by, const QLocale &locale)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QString sep = QStringLiteral(";");
    auto figures = [&](const StatsRow &r) {
        // The decimal sign of the locale and no grouping, so a spreadsheet reads a number.
        QString cost = r.cost.text();
        // Only the decimal point is swapped; no group separators go in, unlike localText.
        cost.replace(QLatin1Char('.'), locale.decimalPoint());
        QStringList cells{QString::number(r.sent), QString::number(r.parts), QString::number(r.delivered),
                          QString::number(r.undelivered), QString::number(r.noreport), cost};
        if (byMailing)
            cells << QString::number(r.waiting) << QString::number(r.drafts) << QString::number(r.errors);
        else
            cells << QString::number(r.received);
        return cells.join(sep);
    };
    QStringList lines;
    const QString figureHead = QStringLiteral("Отправлено;Частей;Доставлено;Не доставлено;Без отчета;Стоимость");
    if (byMailing) {
        lines << QStringLiteral("Рассылка;Название;Создана;") + figureHead + QStringLiteral(";В очереди;Черновики;Ошибки");
        for (const StatsRow &r : rows)
            lines << QString::number(r.mailingId) + sep + CsvQuoted(r.mailingName) + sep
                         + CsvDateTimeText(r.mailingCreated) + sep + figures(r);
        lines << CsvQuoted(QStringLiteral("Итого")) + sep + sep + sep + figures(total);
    } else {
        lines << QStringLiteral("Период;") + figureHead + QStringLiteral(";Получено");
        for (const StatsRow &r : rows)
            lines << CsvQuoted(PeriodLabel(r, by, locale)) + sep + figures(r);
        lines << CsvQuoted(QStringLiteral("Итого")) + sep + figures(total);
    }
    QByteArray bytes;
    for (const QString &l : lines)
        bytes += toWin1251(l) + "\r\n";
    // A short write or a failed flush makes the result false even if close succeeds.
    const bool written = f.write(bytes) == bytes.size() && f.flush();
    f.close();
    return written && f.error() == QFileDevice::NoError;
}

} // namespace tlvx
