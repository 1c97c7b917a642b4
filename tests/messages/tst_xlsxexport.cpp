// The .xlsx exports opened by LibreOffice: dates arrive as dates, counts and sums as numbers,
// numbers of phones and statuses as the texts they are.
#include "core/connection.h"
#include "messages/xlsxexport.h"
#include "support/office.h"
#include "support/testenv.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace tlvx;

namespace {
// The period runs from 09:05 on 30 January to 09:05 on 31 January. Every row inserted below falls
// inside it, so each export has something to write.
const QDateTime kBegin(QDate(2024, 1, 30), QTime(9, 5, 0));
const QDateTime kEnd(QDate(2024, 1, 31), QTime(9, 5, 0));
const ExportPeriod kPeriod{kBegin, kEnd};

// Yields an empty array when the file cannot be opened, so comparing the contents before and after
// also works for a file that is missing.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs as SYSDBA in a transaction of its own, outside the connection that the export opens with
// the user's settings.
void exec(const QString &sql, const QVariantList &params)
{
    RunOwnTransaction(testenv::sysdbaSettings(), fb::TxAccess::Write,
                      [&](fb::Transaction &tr) { fb::Statement(tr, sql).execute(params); });
}
} // namespace

class TestXlsxExport : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // TUSER1 matches the IDUSER of the rows inserted below, so the user's export sees them.
    const main_settings_rec_type m_user = testenv::settingsFor(QStringLiteral("TUSER1"));

    // The workbook as LibreOffice reads it, through a flat file of its own making.
    QList<QList<office::Cell>> opened(const QString &xlsx)
    {
        QString error;
        const QString fods = office::convert(xlsx, QStringLiteral("fods"), m_dir.filePath(QStringLiteral("fods")),
                                             m_dir.filePath(QStringLiteral("profile")), &error);
        if (fods.isEmpty())
            qWarning("%s", qPrintable(error));
        return office::sheetCells(fods);
    }

private slots:
    // Runs before each test function, so every export starts from no rows but the one the test
    // inserts.
    void init() { testenv::wipeUserData(); }

    void sentMessagesKeepTheirTypes()
    {
        // The bound values fill NOMABON, TXTMSG, DTCREATE, DTSEND, REPORTDT (null) and SUBMITDT in
        // that order. ERRCOUNT 2 and SUBMITSTATUS '00' are fixed in the statement, and a text
        // beginning with '=' checks that formulas are not written.
        exec(testenv::onBaseTables(QStringLiteral(
                 "insert into SMSEND (IDUSER,NOMABON,TXTMSG,DTCREATE,DTSEND,ERRCOUNT,REPORTDT,SUBMITSTATUS,SUBMITDT) "
                 "values ('TUSER1',?,?,?,?,2,?,'00',?)")),
             {QStringLiteral("+79130000010"), QStringLiteral("=1+2; \"цитата\""), QDateTime(QDate(2024, 1, 31), QTime(0, 0)),
              QDateTime(QDate(2024, 1, 31), QTime(9, 3, 7)), QVariant(), QDateTime(QDate(2024, 1, 31), QTime(9, 4, 0))});
        const QString path = m_dir.filePath(QStringLiteral("sent.xlsx"));
        // Starting at -1 shows that the export really set the count, rather than leaving a default
        // 0 or 1.
        int rows = -1;
        QCOMPARE(ExportMessagesXlsx(m_user, CsvExportKind::Sent, kPeriod, path, &rows), CsvExportOutcome::Written);
        QCOMPARE(rows, 1);
        const QList<QList<office::Cell>> cells = opened(path);
        QVERIFY(cells.size() >= 2);
        QStringList header;
        // Only the first eight cells are compared, one per field of the semicolon-separated sent
        // header.
        for (const office::Cell &c : cells.at(0).mid(0, 8))
            header << c.text;
        QCOMPARE(header, csv_text::sentHeader.split(QLatin1Char(';')));
        const QList<office::Cell> &r = cells.at(1);
        QCOMPARE(r.at(0).type, QStringLiteral("string"));
        QCOMPARE(r.at(0).text, QStringLiteral("+79130000010"));
        QCOMPARE(r.at(1).type, QStringLiteral("date"));
        QVERIFY2(r.at(1).value.startsWith(QStringLiteral("2024-01-31")), qPrintable(r.at(1).value));
        QCOMPARE(r.at(2).type, QStringLiteral("date"));
        QCOMPARE(r.at(2).value, QStringLiteral("2024-01-31T09:03:07"));
        QCOMPARE(r.at(3).type, QStringLiteral("float"));
        QCOMPARE(r.at(3).value, QStringLiteral("2"));
        QVERIFY(r.at(4).type.isEmpty()); // no report yet: an empty cell
        // The status "00" must stay text; as a number it would show as 0.
        QCOMPARE(r.at(5).type, QStringLiteral("string"));
        QCOMPARE(r.at(5).text, QStringLiteral("00"));
        QCOMPARE(r.at(6).value, QStringLiteral("2024-01-31T09:04:00"));
        QCOMPARE(r.at(7).type, QStringLiteral("string")); // never a formula
        QCOMPARE(r.at(7).text, QStringLiteral("=1+2; \"цитата\""));
    }

    void receivedMessagesAndFailures()
    {
        exec(testenv::onBaseTables(QStringLiteral(
                 "insert into SMSIN (IDUSER,NOMABON,TXTMSG,DTSEND,DTREAD,FLGOK,PARTCNT) values ('TUSER1',?,?,?,?,1,3)")),
             {QStringLiteral("79130000001"), QStringLiteral("Ответ"), kBegin.addSecs(60), kBegin.addSecs(120)});
        const QString path = m_dir.filePath(QStringLiteral("in.xlsx"));
        QCOMPARE(ExportMessagesXlsx(m_user, CsvExportKind::Received, kPeriod, path), CsvExportOutcome::Written);
        const QList<QList<office::Cell>> cells = opened(path);
        QVERIFY(cells.size() >= 2);
        // Column 1 holds 09:07, the later of the two inserted times (kBegin plus 120 seconds), not
        // the 09:06 one.
        QCOMPARE(cells.at(1).at(1).value, QStringLiteral("2024-01-30T09:07:00"));
        QCOMPARE(cells.at(1).at(4).type, QStringLiteral("float"));
        QCOMPARE(cells.at(1).at(4).value, QStringLiteral("3"));

        // A connection that cannot be opened leaves the previous workbook as it was; a folder that
        // is not there, no file and nothing half-made beside it.
        main_settings_rec_type s = m_user;
        // Without the password the connection cannot be opened.
        s.DBFBpwd.clear();
        const QByteArray before = readAll(path);
        QCOMPARE(ExportMessagesXlsx(s, CsvExportKind::Received, kPeriod, path), CsvExportOutcome::ConnectFailed);
        QCOMPARE(readAll(path), before);
        // The folder "no/such" does not exist inside the temporary directory, so the file cannot
        // be created.
        QCOMPARE(ExportMessagesXlsx(m_user, CsvExportKind::Sent, kPeriod, m_dir.filePath(QStringLiteral("no/such/x.xlsx"))),
                 CsvExportOutcome::FileError);
        // Hidden files are listed too, so no leftover *.part file of either failed export can
        // escape the check.
        QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("*.part")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // Three rows: day and month grouping with dates in the first column, and a mailing table with
    // Day grouping.
    void statisticsTableKeepsDatesAndSums_data()
    {
        QTest::addColumn<int>("grouping");
        QTest::addColumn<bool>("byMailing");
        QTest::newRow("by day") << int(StatsGrouping::Day) << false;
        QTest::newRow("by month") << int(StatsGrouping::Month) << false;
        QTest::newRow("by mailing") << int(StatsGrouping::Day) << true;
    }
    void statisticsTableKeepsDatesAndSums()
    {
        QFETCH(int, grouping);
        QFETCH(bool, byMailing);
        StatsRow a;
        a.start = QDate(2024, 1, 29);
        a.sent = 10;
        a.parts = 12;
        a.delivered = 8;
        a.undelivered = 1;
        a.noreport = 1;
        // The cost has five decimals. The row must keep 12.345 as its value while showing
        // "12.34500" as its text.
        a.cost = Decimal::fromText(QStringLiteral("12.34500"));
        a.received = 4;
        a.mailingId = 77;
        a.mailingName = QStringLiteral("Акция \"Весна\"");
        a.mailingCreated = QDateTime(QDate(2024, 1, 28), QTime(18, 30, 0));
        StatsRow total = a;
        // The total cost becomes 12.35000, which must come back as the value 12.35.
        total.cost += Decimal::fromText(QStringLiteral("0.00500"));
        const QString path = m_dir.filePath(QStringLiteral("stats.xlsx"));
        QVERIFY(WriteStatsXlsx(path, {a}, total, byMailing, StatsGrouping(grouping)));
        const QList<QList<office::Cell>> cells = opened(path);
        QVERIFY(cells.size() >= 3);
        const QList<office::Cell> &r = cells.at(1);
        // The index of the "sent" figure: after the date alone, or after mailing id, name and
        // creation time. The cost lies five columns further, after parts, delivered, undelivered
        // and noreport.
        const int figures = byMailing ? 3 : 1;
        if (byMailing) {
            QCOMPARE(r.at(0).value, QStringLiteral("77"));
            QCOMPARE(r.at(1).text, a.mailingName);
            QCOMPARE(r.at(2).type, QStringLiteral("date"));
            QCOMPARE(r.at(2).value, QStringLiteral("2024-01-28T18:30:00"));
        } else {
            QCOMPARE(r.at(0).type, QStringLiteral("date"));
            QCOMPARE(r.at(0).value, QStringLiteral("2024-01-29"));
            // The value stays the full date 2024-01-29 in both groupings; only the shown text
            // follows the grouping.
            QCOMPARE(r.at(0).text, grouping == int(StatsGrouping::Month) ? QStringLiteral("01.2024") : QStringLiteral("29.01.2024"));
        }
        QCOMPARE(r.at(figures).type, QStringLiteral("float"));
        QCOMPARE(r.at(figures).value, QStringLiteral("10"));
        QCOMPARE(r.at(figures + 5).type, QStringLiteral("float"));
        QCOMPARE(r.at(figures + 5).value, QStringLiteral("12.345"));
        QCOMPARE(r.at(figures + 5).text, QStringLiteral("12.34500"));
        // Row 2 is the totals row that follows the one data row.
        QCOMPARE(cells.at(2).at(0).text, QStringLiteral("Итого"));
        QCOMPARE(cells.at(2).at(figures + 5).value, QStringLiteral("12.35"));
    }
};

QTEST_GUILESS_MAIN(TestXlsxExport)
#include "tst_xlsxexport.moc"
