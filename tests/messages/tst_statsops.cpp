// Statistics figures against the hand-counted fixture (statsfixture.h), against sums counted
// independently on the base table, exact decimals, the JSON for scripts and the CSV file.
#include "messages/csvexport.h"
#include "messages/statsops.h"
#include "statsfixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>

using namespace tlvx;
using namespace statsfixture;

namespace {
// The Russian locale supplies the decimal comma and the group separator. The separator is read
// from it at run time, so the expected text does not depend on which character the locale uses.
const QLocale kRu(QLocale::Russian, QLocale::Russia);

// One expected statistics row. cost is kept as text, so the exact decimal is compared rather than
// a rounded number.
struct Want {
    QDate start;
    qint64 sent, parts, delivered, undelivered, noreport;
    QString cost;
    qint64 received;
};
} // namespace
// Registers the vector as a metatype, which it must be to serve as a data-driven test column.
Q_DECLARE_METATYPE(QVector<Want>)

namespace {

// Puts every figure of a row on one line, so a failed comparison of these strings shows which
// field differs. The cost goes in through text(), so all of its decimals appear.
QString describe(const StatsRow &r)
{
    return QStringLiteral("%1 sent %2 parts %3 delivered %4 undelivered %5 noreport %6 cost %7 received %8")
        .arg(r.start.toString(Qt::ISODate))
        .arg(r.sent)
        .arg(r.parts)
        .arg(r.delivered)
        .arg(r.undelivered)
        .arg(r.noreport)
        .arg(r.cost.text())
        .arg(r.received);
}

// Builds a row with the expected counts and leaves its cost at the default, then swaps the text
// "cost 0 " for the wanted cost. This relies on a default-built cost printing as "0".
QString describe(const Want &w)
{
    StatsRow r;
    r.start = w.start;
    r.sent = w.sent;
    r.parts = w.parts;
    r.delivered = w.delivered;
    r.undelivered = w.undelivered;
    r.noreport = w.noreport;
    r.received = w.received;
    QString s = describe(r);
    return s.replace(QStringLiteral("cost 0 "), QStringLiteral("cost %1 ").arg(w.cost));
}

// Each call opens a connection of its own under the named user's settings and reads figures for
// from..to in the given grouping.
MessageStats read(const QString &user, const QDate &from, const QDate &to, StatsGrouping by)
{
    OwnConnection conn(testenv::settingsFor(user));
    return ReadMessageStats(conn.attachment(), from, to, by);
}

// Many varied sent and received rows of TUSER1 over 2025, and some of TUSER2 beside them.
void fillYear()
{
    // This inserts 5000 SMSEND rows spaced 6317 seconds apart from the start of 2025, a span of
    // about 31.6 million seconds, just over a year. Rows with i mod 7 = 3 belong to TUSER2.
    // PARTCNT runs 1 to 4, PRICE is a five-decimal fraction below 1, and SUBMITSTATUS cycles '00',
    // '01', '07', null and ' '. For example, i = 0 gives TUSER1, midnight, 1 part, price 0 and
    // '00'. It also inserts 5000 SMSIN rows for TUSER1, spaced 4007 seconds apart.
    msgfixture::asSysdba([](fb::Transaction &tr) {
        fb::Statement(tr, testenv::onBaseTables(QStringLiteral(
                              "execute block as declare i integer = 0; begin while (i < 5000) do begin "
                              "insert into SMSEND (IDUSER,NOMABON,TXTMSG,DTSEND,PARTCNT,PRICE,SUBMITSTATUS) values "
                              "(iif(mod(:i, 7) = 3, 'TUSER2', 'TUSER1'),'7900','b', "
                              "dateadd(:i * 6317 second to timestamp '2025-01-01 00:00:00'), "
                              "mod(:i, 4) + 1, mod(:i * 7919, 100000) / 100000.00000, "
                              "decode(mod(:i, 5), 0, '00', 1, '01', 2, '07', 3, null, ' ')); "
                              "insert into SMSIN (IDUSER,NOMABON,TXTMSG,DTREAD) values ('TUSER1','7900','r', "
                              "dateadd(:i * 4007 second to timestamp '2025-01-01 00:00:00')); "
                              "i = i + 1; end end")))
            .execute();
    });
}
} // namespace

// IDs of the fixture rows from fill(), refreshed before every test, so they match the rows of the
// current run.
class TestStatsOps : public QObject {
    Q_OBJECT
    Ids m_ids;

private slots:
    void init()
    {
        testenv::wipeUserData();
        // Wipes the data and refills it before each test, so every test sees the same hand-counted
        // rows.
        m_ids = fill();
    }

    void figuresByPeriod_data()
    {
        QTest::addColumn<int>("grouping");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QVector<Want>>("want");
        const QDate d30(2026, 1, 30), d31(2026, 1, 31), f1(2026, 2, 1), f2(2026, 2, 2);
        // Across the fixture's range there are three day rows. A day with no received message
        // shows 0 in its last figure.
        QTest::newRow("days across the month end")
            << int(StatsGrouping::Day) << kTo
            << QVector<Want>{{d30, 2, 2, 2, 0, 0, "0.12345", 0},
                             {d31, 3, 6, 1, 1, 1, "3.60002", 1},
                             {f1, 2, 2, 1, 0, 1, "1.33332", 1}};
        // January's row is the sum of its two days: sent 2+3=5, parts 2+6=8, cost
        // 0.12345+3.60002=3.72347.
        QTest::newRow("months split at midnight")
            << int(StatsGrouping::Month) << kTo
            << QVector<Want>{{QDate(2026, 1, 1), 5, 8, 3, 1, 1, "3.72347", 1}, {f1, 2, 2, 1, 0, 1, "1.33332", 1}};
        // All three days fall in the week starting Monday 26.01, so that row's start is the Monday
        // even though counting begins later. Its cost is 0.12345+3.60002+1.33332=5.05679. Monday
        // 02.02 opens the next week with one message.
        QTest::newRow("weeks from Monday")
            << int(StatsGrouping::Week) << f2
            << QVector<Want>{{QDate(2026, 1, 26), 7, 10, 4, 1, 2, "5.05679", 2}, {f2, 1, 1, 1, 0, 0, "0.50000", 1}};
    }

    void figuresByPeriod()
    {
        QFETCH(int, grouping);
        QFETCH(QDate, to);
        QFETCH(QVector<Want>, want);
        const MessageStats s = read(QStringLiteral("TUSER1"), kFrom, to, StatsGrouping(grouping));
        QStringList got, expected;
        for (const StatsRow &r : s.rows)
            got << describe(r);
        for (const Want &w : want)
            expected << describe(w);
        QCOMPARE(got, expected);
        // costScale is the number of decimals every cost carries, here 5, matching the expected
        // texts.
        QCOMPARE(s.costScale, 5);
    }

    void totalsAndOutgoing()
    {
        const MessageStats s = read(QStringLiteral("TUSER1"), kFrom, kTo, StatsGrouping::Day);
        // The total has no date and equals the single week row above. The outgoing counts are
        // taken from the queue, not from the sent rows.
        QCOMPARE(describe(s.total), describe(Want{QDate(), 7, 10, 4, 1, 2, "5.05679", 2}));
        QCOMPARE(s.outgoing.waiting, 2);
        QCOMPARE(s.outgoing.drafts, 1);
        QCOMPARE(s.outgoing.errors, 1);
        // The other user's rows: only his own.
        const MessageStats other = read(QStringLiteral("TUSER2"), kFrom, kTo, StatsGrouping::Month);
        QCOMPARE(other.total.sent, 1);
        QCOMPARE(other.total.parts, 5);
        QCOMPARE(other.total.cost.text(), QStringLiteral("7.00000"));
        QCOMPARE(other.total.received, 1);
    }

    void emptyPeriodsAreListedWithZeros()
    {
        // Four days with no fixture rows still give one zero row each, from the first day asked to
        // the last.
        const MessageStats s = read(QStringLiteral("TUSER1"), QDate(2026, 3, 30), QDate(2026, 4, 2), StatsGrouping::Day);
        QCOMPARE(s.rows.size(), 4);
        QCOMPARE(s.rows.first().start, QDate(2026, 3, 30));
        QCOMPARE(s.rows.last().start, QDate(2026, 4, 2));
        QCOMPARE(s.total.sent, 0);
        // A zero cost keeps all five decimals.
        QCOMPARE(s.total.cost.text(), QStringLiteral("0.00000"));
    }

    // Many varied rows over a year: the period rows add up to what one independent query on the
    // base table counts for the whole range.
    void totalsEqualIndependentCount()
    {
        fillYear();
        const QDate from(2025, 2, 10), to(2025, 11, 20);
        // SMSEND is bounded half-open, from midnight of from up to but not including midnight
        // after to. SMSIN below uses between with 23:59:59.999 as its end. Both cover the same
        // whole days.
        const QVariantList bounds{QDateTime(from, QTime(0, 0)), QDateTime(to.addDays(1), QTime(0, 0))};
        const QVariantList counted = msgfixture::asSysdba([&](fb::Transaction &tr) {
            fb::Statement q(tr, testenv::onBaseTables(QStringLiteral(
                                    "select count(*), sum(PARTCNT), "
                                    "count(case when SUBMITSTATUS in ('00','01') then 1 end), "
                                    "count(case when SUBMITSTATUS is null or trim(SUBMITSTATUS) = '' then 1 end), "
                                    "cast(sum(PRICE) as varchar(40)) "
                                    "from SMSEND where IDUSER = 'TUSER1' and DTSEND >= ? and DTSEND < ?")));
            q.open(bounds);
            q.fetch();
            QVariantList row = q.row();
            fb::Statement r(tr, testenv::onBaseTables(QStringLiteral("select count(*) from SMSIN where IDUSER = 'TUSER1' and DTREAD between ? and ?")));
            row << r.scalar({bounds[0], QDateTime(to, QTime(23, 59, 59, 999))});
            return row;
        });
        // The range holds about 284 days of the roughly 365 filled. That is around 3900 sent rows,
        // about 3300 of them TUSER1's, so more than 1000 shows the comparison runs on real data.
        QVERIFY(counted[0].toLongLong() > 1000);
        // The totals must come out the same whatever the grouping, so period rows can neither lose
        // nor double-count a message at their edges.
        for (StatsGrouping by : {StatsGrouping::Day, StatsGrouping::Week, StatsGrouping::Month}) {
            const MessageStats s = read(QStringLiteral("TUSER1"), from, to, by);
            QCOMPARE(s.total.sent, counted[0].toLongLong());
            QCOMPARE(s.total.parts, counted[1].toLongLong());
            QCOMPARE(s.total.delivered, counted[2].toLongLong());
            QCOMPARE(s.total.noreport, counted[3].toLongLong());
            // Undelivered is whatever is neither delivered ('00', '01') nor without a report (null
            // or blank), which in this data means the '07' rows.
            QCOMPARE(s.total.undelivered, counted[0].toLongLong() - counted[2].toLongLong() - counted[3].toLongLong());
            // The server's sum is cast to text and trimmed, so the comparison is exact to the last
            // decimal.
            QCOMPARE(s.total.cost.text(), counted[4].toString().trimmed());
            QCOMPARE(s.total.received, counted[5].toLongLong());
        }
    }

    // A month by day against figures summed here, row by row, from the month's raw rows (and
    // one day before and after it that must stay out).
    void monthByDayEqualsRowsSummedHere()
    {
        fillYear();
        const QDate from(2025, 6, 1), to(2025, 6, 30);
        QMap<QDate, StatsRow> want;
        msgfixture::asSysdba([&](fb::Transaction &tr) {
            fb::Statement q(tr, testenv::onBaseTables(QStringLiteral(
                                    "select DTSEND, PARTCNT, cast(PRICE as varchar(40)), SUBMITSTATUS from SMSEND "
                                    "where IDUSER = 'TUSER1' and DTSEND between ? and ?")));
            // The query reaches one day before and after the month. The loop below drops those
            // rows by their own date, so the server's day cut is checked against this one.
            q.open({QDateTime(from.addDays(-1), QTime(0, 0)), QDateTime(to.addDays(2), QTime(0, 0))});
            while (q.fetch()) {
                const QDate day = q.value(0).toDateTime().date();
                if (day < from || day > to)
                    continue;
                StatsRow &r = want[day];
                ++r.sent;
                r.parts += q.value(1).toLongLong();
                r.cost += Decimal::fromText(q.value(2).toString());
                // Same classification as the statistics: trimmed '00' or '01' is delivered. Empty,
                // which covers both null and a blank, has no report. Anything else is undelivered.
                const QString status = q.value(3).toString().trimmed();
                if (status == QLatin1String("00") || status == QLatin1String("01"))
                    ++r.delivered;
                else if (status.isEmpty())
                    ++r.noreport;
                else
                    ++r.undelivered;
            }
            // Received messages are read without bounds and counted only for days inside the
            // month.
            fb::Statement in(tr, testenv::onBaseTables(QStringLiteral("select DTREAD from SMSIN where IDUSER = 'TUSER1'")));
            in.open();
            while (in.fetch()) {
                const QDate day = in.value(0).toDateTime().date();
                if (day >= from && day <= to)
                    ++want[day].received;
            }
        });
        const MessageStats s = read(QStringLiteral("TUSER1"), from, to, StatsGrouping::Day);
        // June has 30 days, and every one gets a row even when nothing was sent.
        QCOMPARE(s.rows.size(), 30);
        QStringList got, expected;
        qint64 sent = 0;
        for (const StatsRow &r : s.rows) {
            // A day with no raw rows gets a default row. Scale 5 makes its zero cost print as
            // "0.00000", like the server's.
            StatsRow w = want.value(r.start);
            w.start = r.start;
            w.cost.scale = 5;
            got << describe(r);
            expected << describe(w);
            sent += w.sent;
        }
        QCOMPARE(got, expected);
        // At one row per 6317 seconds, about 410 rows fall in June, roughly 350 of them TUSER1's.
        // Over 300 shows the days were really filled.
        QVERIFY(sent > 300);
    }

    void byMailingAndOneMailing()
    {
        OwnConnection conn(testenv::settingsFor(QStringLiteral("TUSER1")));
        const QVector<StatsRow> rows = ReadMailingStats(conn.attachment(), kFrom, kTo);
        // Only the fixture's two mailings have messages in the period.
        QCOMPARE(rows.size(), 2);
        // Sorted by the mailing's date: "Новости" (10.01) before "Акция" (20.01).
        QCOMPARE(rows[0].mailingId, m_ids.m2);
        QCOMPARE(rows[0].mailingName, QStringLiteral("Новости"));
        // section(' ', 1) drops the leading date field, since mailing rows are compared on their
        // figures only.
        QCOMPARE(describe(rows[0]).section(QLatin1Char(' '), 1), describe(Want{{}, 1, 2, 0, 1, 0, "1.10000", 0}).section(QLatin1Char(' '), 1));
        QCOMPARE((QList<qint64>{rows[0].waiting, rows[0].drafts, rows[0].errors}), (QList<qint64>{0, 1, 0}));
        QCOMPARE(rows[1].mailingId, m_ids.m1);
        QCOMPARE(describe(rows[1]).section(QLatin1Char(' '), 1), describe(Want{{}, 2, 4, 1, 0, 1, "2.50002", 0}).section(QLatin1Char(' '), 1));
        QCOMPARE((QList<qint64>{rows[1].waiting, rows[1].drafts, rows[1].errors}), (QList<qint64>{1, 0, 1}));

        // The whole mailing, whatever the period: the 29.01 message counts here.
        const MailingCounts c = ReadMailingCounts(conn.attachment(), m_ids.m1);
        // Over the whole mailing, delivered is 2 against 1 in the period row.
        QCOMPARE((QList<qint64>{c.delivered, c.undelivered, c.noreport, c.waiting, c.drafts, c.errors}),
                 (QList<qint64>{2, 0, 1, 1, 0, 1}));
        // An ID larger than both mailing IDs matches no mailing and gives all zeros rather than an
        // error.
        const MailingCounts none = ReadMailingCounts(conn.attachment(), m_ids.m1 + m_ids.m2 + 100);
        QCOMPARE((QList<qint64>{none.delivered, none.undelivered, none.noreport, none.waiting, none.drafts, none.errors}),
                 (QList<qint64>{0, 0, 0, 0, 0, 0}));
    }

    void ownBalance()
    {
        msgfixture::asSysdba([](fb::Transaction &tr) {
            // The balance is stored as the text '1234567.8900' and must come back with all four
            // decimals.
            fb::Statement(tr, QStringLiteral("update or insert into SMSUSERS (IDUS, ACCBAL) values ('TUSER1', '1234567.8900') "
                                             "matching (IDUS)"))
                .execute();
            fb::Statement(tr, QStringLiteral("delete from SMSUSERS where IDUS = 'TUSER2'")).execute();
        });
        OwnConnection one(testenv::settingsFor(QStringLiteral("TUSER1")));
        const std::optional<Decimal> b = ReadOwnBalance(one.attachment());
        QVERIFY(b.has_value());
        QCOMPARE(b->text(), QStringLiteral("1234567.8900"));
        const QString sep = kRu.groupSeparator();
        // localText groups thousands with the locale's separator and uses a decimal comma.
        QCOMPARE(b->localText(kRu), QStringLiteral("1_234_567,8900").replace(QLatin1Char('_'), sep));
        OwnConnection two(testenv::settingsFor(QStringLiteral("TUSER2")));
        // A user with no SMSUSERS row gets an empty optional, not zero.
        QVERIFY(!ReadOwnBalance(two.attachment()).has_value());
        msgfixture::asSysdba(
            [](fb::Transaction &tr) { fb::Statement(tr, QStringLiteral("delete from SMSUSERS where IDUS = 'TUSER1'")).execute(); });
    }

    void decimalsStayExact_data()
    {
        QTest::addColumn<qint64>("units");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("local");
        const QString g = kRu.groupSeparator();
        // A value is units divided by ten to the power of scale. Zero at scale 5 keeps five
        // decimals, and -1 at scale 5 is -0.00001.
        QTest::newRow("zero keeps its decimals") << qint64(0) << 5 << "0.00000" << "0,00000";
        QTest::newRow("smallest negative") << qint64(-1) << 5 << "-0.00001" << "-0,00001";
        // 18 digits is more than a double holds exactly, so the text must come from the integer
        // itself.
        QTest::newRow("beyond a double") << qint64(123456789012345678) << 5 << "1234567890123.45678"
                                         << QStringLiteral("1_234_567_890_123,45678").replace(QLatin1Char('_'), g);
        // Scale 0 prints no decimal point, but grouping still applies to the local text.
        QTest::newRow("no scale") << qint64(-1234) << 0 << "-1234" << QStringLiteral("-1_234").replace(QLatin1Char('_'), g);
    }

    void decimalsStayExact()
    {
        QFETCH(qint64, units);
        QFETCH(int, scale);
        QFETCH(QString, text);
        QFETCH(QString, local);
        const Decimal d{units, scale};
        QCOMPARE(d.text(), text);
        QCOMPARE(d.localText(kRu), local);
        Decimal sum{1, 2}; // 0.01 plus a wider scale
        // Adding values of different scales widens to the larger one: 0.01 plus 0.00005 is
        // 0.01005.
        sum += Decimal{5, 5};
        QCOMPARE(sum.text(), QStringLiteral("0.01005"));
    }

    void jsonForScripts()
    {
        const MessageStats s = read(QStringLiteral("TUSER1"), kFrom, kTo, StatsGrouping::Day);
        const QByteArray json = StatsJson(s.rows, QJsonDocument::Compact);
        // The cost is a number with every decimal of the column, not a rounded double.
        QVERIFY2(json.contains("\"cost\":3.60002,"), json.constData());
        QVERIFY2(json.contains("\"cost\":0.12345,"), json.constData());
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
        QCOMPARE(err.error, QJsonParseError::NoError);
        const QJsonArray a = doc.array();
        QCOMPARE(a.size(), 3);
        const QJsonObject mid = a.at(1).toObject();
        // QJsonObject returns its keys sorted, so this fixes the whole set of fields, with none
        // missing and none extra.
        QCOMPARE(mid.keys(), (QStringList{"cost", "delivered", "noreport", "parts", "period", "received", "sent", "undelivered"}));
        QCOMPARE(mid.value("period").toString(), QStringLiteral("2026-01-31"));
        QCOMPARE(mid.value("sent").toInteger(), 3);
        QCOMPARE(mid.value("parts").toInteger(), 6);
        QCOMPARE(mid.value("delivered").toInteger(), 1);
        QCOMPARE(mid.value("undelivered").toInteger(), 1);
        QCOMPARE(mid.value("noreport").toInteger(), 1);
        QCOMPARE(mid.value("received").toInteger(), 1);
        // Once parsed back, the cost is an ordinary JSON number.
        QVERIFY(mid.value("cost").isDouble());
        // No rows give an empty array.
        QCOMPARE(StatsJson({}, QJsonDocument::Compact), QByteArray("[]"));
    }

    void csvFile()
    {
        const MessageStats s = read(QStringLiteral("TUSER1"), kFrom, kTo, StatsGrouping::Day);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.csv"));
        QVERIFY(WriteStatsCsv(path, s.rows, s.total, false, StatsGrouping::Day, kRu));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file is Windows-1251 with CRLF line ends. It ends with one, so the split yields a
        // final empty string.
        const QString text = QStringDecoder("windows-1251")(f.readAll());
        f.close();
        // The header comes first, then one row per day with the date quoted and a decimal comma,
        // then the quoted total row.
        QCOMPARE(text.split(QStringLiteral("\r\n")),
                 (QStringList{QStringLiteral("Период;Отправлено;Частей;Доставлено;Не доставлено;Без отчета;Стоимость;Получено"),
                              QStringLiteral("\"30.01.2026\";2;2;2;0;0;0,12345;0"),
                              QStringLiteral("\"31.01.2026\";3;6;1;1;1;3,60002;1"),
                              QStringLiteral("\"01.02.2026\";2;2;1;0;1;1,33332;1"),
                              QStringLiteral("\"Итого\";7;10;4;1;2;5,05679;2"), QString()}));

        OwnConnection conn(testenv::settingsFor(QStringLiteral("TUSER1")));
        const QVector<StatsRow> rows = ReadMailingStats(conn.attachment(), kFrom, kTo);
        StatsRow total;
        for (const StatsRow &r : rows)
            total += r;
        // The mailing form writes the mailing's ID, quoted name and date, then the figures, then
        // its waiting, drafts and errors counts.
        QVERIFY(WriteStatsCsv(path, rows, total, true, StatsGrouping::Day, kRu));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString(QStringDecoder("windows-1251")(f.readAll())).split(QStringLiteral("\r\n"));
        f.close();
        // Header, two mailing rows, the total and the empty piece after the last CRLF.
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[1], QStringLiteral("%1;\"Новости\";%2;1;2;0;1;0;1,10000;0;1;0")
                               .arg(m_ids.m2)
                               .arg(CsvDateTimeText(QDateTime(QDate(2026, 1, 10), QTime(9, 0)))));
        // The total leaves the date and name empty. Its figures are the sums of the two mailing
        // rows: sent 1+2, parts 2+4, cost 1.10000+2.50002=3.60002, and waiting, drafts and errors
        // 0+1, 1+0 and 0+1.
        QCOMPARE(lines[3], QStringLiteral("\"Итого\";;;3;6;1;1;1;3,60002;1;1;1"));
        // A path under missing folders makes the write return false.
        QVERIFY(!WriteStatsCsv(dir.filePath(QStringLiteral("no/such/dir/s.csv")), rows, total, true, StatsGrouping::Day, kRu));
    }

    void labels_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("grouping");
        QTest::addColumn<QString>("label");
        QTest::newRow("day") << QDate(2026, 1, 31) << int(StatsGrouping::Day) << "31.01.2026";
        // Weeks start on Monday, so a Sunday is labelled with the Monday before it. A week can
        // span two years.
        QTest::newRow("Sunday belongs to the week before") << QDate(2026, 2, 1) << int(StatsGrouping::Week)
                                                           << "26.01.2026 – 01.02.2026";
        QTest::newRow("week across the new year") << QDate(2026, 1, 1) << int(StatsGrouping::Week)
                                                  << "29.12.2025 – 04.01.2026";
        // A month is labelled by the locale's month name and year, whichever day is given.
        QTest::newRow("month") << QDate(2024, 2, 29) << int(StatsGrouping::Month) << "февраль 2024";
    }

    void labels()
    {
        QFETCH(QDate, day);
        QFETCH(int, grouping);
        QFETCH(QString, label);
        // PeriodStart snaps the day to the start of its period, and PeriodLabel names that start.
        QCOMPARE(PeriodLabel(PeriodStart(day, StatsGrouping(grouping)), StatsGrouping(grouping), kRu), label);
    }

    // A week or month cut by the days asked is named by the days it counts; the figures, the
    // table, the file and tlvxctl take that name.
    void partialPeriodsNamedByTheirDays_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<int>("grouping");
        QTest::addColumn<QStringList>("labels");
        // The fixture's range starts on a Friday, so the first week counts only Friday to Sunday.
        // The last week counts only the Monday.
        QTest::newRow("weeks cut at both ends")
            << kFrom << QDate(2026, 2, 2) << int(StatsGrouping::Week)
            << QStringList{"30.01.2026 – 01.02.2026", "02.02.2026 – 02.02.2026"};
        QTest::newRow("whole week") << QDate(2026, 1, 26) << QDate(2026, 2, 1) << int(StatsGrouping::Week)
                                    << QStringList{"26.01.2026 – 01.02.2026"};
        QTest::newRow("months cut at both ends")
            << kFrom << kTo << int(StatsGrouping::Month) << QStringList{"30.01.2026 – 31.01.2026", "01.02.2026 – 01.02.2026"};
        // A month fully inside the range keeps its month name. Only the cut one is named by its
        // days.
        QTest::newRow("whole month, then a cut one")
            << QDate(2026, 1, 1) << QDate(2026, 2, 5) << int(StatsGrouping::Month)
            << QStringList{"январь 2026", "01.02.2026 – 05.02.2026"};
        QTest::newRow("days are days") << kFrom << kFrom << int(StatsGrouping::Day) << QStringList{"30.01.2026"};
    }
    void partialPeriodsNamedByTheirDays()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(int, grouping);
        const MessageStats s = read(QStringLiteral("TUSER1"), from, to, StatsGrouping(grouping));
        QStringList got;
        // This overload labels the row itself, so it can name the days the row actually counts
        // rather than the whole period.
        for (const StatsRow &r : s.rows)
            got << PeriodLabel(r, StatsGrouping(grouping), kRu);
        QTEST(got, "labels");
    }
};


QTEST_GUILESS_MAIN(TestStatsOps)
#include "tst_statsops.moc"
