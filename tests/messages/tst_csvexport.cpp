// CSV export of sent and received messages against the test server; the file is checked byte
// by byte and once more by opening it in a real spreadsheet program.
#include "core/connection.h"
#include "messages/csvexport.h"
#include "support/testenv.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtTest>

using namespace tlvx;

namespace {
// With the picker rounding, the export period runs from 30.01.2024 09:05:00.000 up to, but not
// including, 31.01.2024 09:06:00.000.
const QDateTime kBegin(QDate(2024, 1, 30), QTime(9, 5, 0));
const QDateTime kEnd(QDate(2024, 1, 31), QTime(9, 5, 0));
// As the dialog's pickers show it: both minutes whole.
const ExportPeriod kPeriod = PeriodOfShownMinutes(kBegin, kEnd);

// Each call commits or fails on its own as SYSDBA, so rows written here are there before the
// export opens its own connection.
void exec(const QString &sql, const QVariantList &params)
{
    RunOwnTransaction(testenv::sysdbaSettings(), fb::TxAccess::Write,
                      [&](fb::Transaction &tr) { fb::Statement(tr, sql).execute(params); });
}

// DTCREATE becomes midnight of the sending day. ERRCOUNT is 2 and SUBMITSTATUS is '00'. reportDt
// fills both REPORTDT and SUBMITDT, so its null default shows as two empty cells in the file.
void sent(const QString &user, const QString &number, const QString &text, const QDateTime &at, const QVariant &reportDt = {})
{
    exec(testenv::onBaseTables(QStringLiteral("insert into SMSEND (IDUSER,NOMABON,TXTMSG,DTCREATE,DTSEND,ERRCOUNT,REPORTDT,SUBMITSTATUS,SUBMITDT) "
                        "values (?,?,?,?,?,2,?,'00',?)")),
         {user, number, text, QDateTime(at.date(), QTime(0, 0)), at, reportDt, reportDt});
}

// DTSEND lies 60 seconds before DTREAD. For example, a read at 09:04:50 is written with DTSEND
// 09:03:50, as receivedLines expects.
void received(const QString &user, const QString &number, const QString &text, const QDateTime &at)
{
    exec(testenv::onBaseTables(QStringLiteral("insert into SMSIN (IDUSER,NOMABON,TXTMSG,DTSEND,DTREAD,FLGOK,PARTCNT) values (?,?,?,?,?,1,3)")),
         {user, number, text, at.addSecs(-60), at});
}

// The file's bytes are decoded as Windows-1251 so they can be compared with QString literals. A
// missing file yields a marker that matches no expected text, so the comparison fails with a
// readable value.
QString readCp1251(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing>");
    QStringDecoder dec("windows-1251");
    return dec(f.readAll());
}
} // namespace

// All files land in m_dir, which lives as long as the test object. Each test uses its own file
// name.
class TestCsvExport : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    const main_settings_rec_type m_user = testenv::settingsFor(QStringLiteral("TUSER1"));

    // rows starts at -1 so an export that never sets it fails the check. The path comes back only
    // when both the outcome and the row count match, and otherwise it is empty. Callers then stop
    // at QVERIFY(!path.isEmpty()), and the warning shows what was actually got.
    QString exportFile(CsvExportKind kind, const QString &name, CsvExportOutcome want, int wantRows,
                       const main_settings_rec_type &s)
    {
        const QString path = m_dir.filePath(name);
        int rows = -1;
        const CsvExportOutcome got = ExportMessagesCsv(s, kind, kPeriod, path, &rows);
        if (got != want || rows != wantRows)
            qWarning("outcome %d rows %d", int(got), rows);
        return got == want && rows == wantRows ? path : QString();
    }

private slots:
    // The test runs under LANG=C and LC_ALL=C (tests/messages/CMakeLists.txt): dates must not
    // follow the locale. The default locale is set as well, for a run by hand.
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    // Clearing the data before each test makes the row counts depend only on that test's inserts.
    void init() { testenv::wipeUserData(); }

    // Names follow kind, two underscores, then yyyy_MM_dd. Date cells are dd.MM.yyyy HH:mm:ss with
    // zero padding, midnight stays 00:00:00, and a null value gives an empty cell.
    void proposedNamesAndDates()
    {
        QCOMPARE(ProposedCsvName(CsvExportKind::Sent, QDate(2024, 1, 31)), QStringLiteral("smssend__2024_01_31"));
        QCOMPARE(ProposedCsvName(CsvExportKind::Received, QDate(2024, 12, 5)), QStringLiteral("smsin__2024_12_05"));
        QCOMPARE(CsvDateTimeText(QDateTime(QDate(2024, 1, 31), QTime(9, 5, 7))), QStringLiteral("31.01.2024 09:05:07"));
        QCOMPARE(CsvDateTimeText(QDateTime(QDate(2026, 12, 13), QTime(21, 50, 0))), QStringLiteral("13.12.2026 21:50:00"));
        QCOMPARE(CsvDateTimeText(QDateTime(QDate(2024, 1, 31), QTime(0, 0))), QStringLiteral("31.01.2024 00:00:00"));
        QCOMPARE(CsvDateTimeText(QVariant()), QString());
    }

    // Only a cell a spreadsheet would take for a formula gets the apostrophe; the rest of the
    // format stays byte for byte.
    void quotedCells_data()
    {
        // Each row pairs an input with its exact quoted output. The value is trimmed, wrapped in
        // double quotes and has inner quotes doubled. It gets an apostrophe only when, after
        // trimming, it starts with =, +, - or @.
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written");
        QTest::newRow("quotes doubled, trimmed") << QStringLiteral(" он сказал \"да\"; ") << QStringLiteral("\"он сказал \"\"да\"\";\"");
        QTest::newRow("formula") << QStringLiteral("=HYPERLINK(\"http://x\";A1)") << QStringLiteral("\"'=HYPERLINK(\"\"http://x\"\";A1)\"");
        QTest::newRow("plus") << QStringLiteral("+79131234567") << QStringLiteral("\"'+79131234567\"");
        QTest::newRow("minus") << QStringLiteral("-1+2") << QStringLiteral("\"'-1+2\"");
        QTest::newRow("at") << QStringLiteral("@SUM(1)") << QStringLiteral("\"'@SUM(1)\"");
        QTest::newRow("blanks before = are trimmed first") << QStringLiteral("  =1+2") << QStringLiteral("\"'=1+2\"");
        QTest::newRow("= inside stays") << QStringLiteral("a=1+2") << QStringLiteral("\"a=1+2\"");
        QTest::newRow("apostrophe first stays") << QStringLiteral("'=1") << QStringLiteral("\"'=1\"");
        QTest::newRow("empty") << QString() << QStringLiteral("\"\"");
    }
    void quotedCells()
    {
        QFETCH(QString, value);
        // QTEST compares the result with the row's "written" column.
        QTEST(CsvQuoted(value), "written");
    }
    // This variant keeps leading blanks. A value starting with a tab or carriage return still gets
    // the apostrophe, but one starting with a space does not, because then = is not first.
    void quotedTextWithoutTrimming()
    {
        QCOMPARE(CsvQuotedText(QStringLiteral("\t=1")), QStringLiteral("\"'\t=1\""));
        QCOMPARE(CsvQuotedText(QStringLiteral("\r=1")), QStringLiteral("\"'\r=1\""));
        QCOMPARE(CsvQuotedText(QStringLiteral(" =1")), QStringLiteral("\" =1\""));
    }

    // Six rows probe the bounds: one second before the begin, exactly at the begin, an hour in
    // with a report, the last millisecond of the end minute, one minute past the end, and another
    // user's row. Only the middle three may appear, newest first.
    void sentLinesBoundsInclusiveNewestFirst()
    {
        const QString u = QStringLiteral("TUSER1");
        sent(u, QStringLiteral("79130000001"), QStringLiteral("до начала"), kBegin.addSecs(-1));
        sent(u, QStringLiteral(" 79130000002 "), QStringLiteral(" ровно в начале "), kBegin);
        sent(u, QStringLiteral("79130000003"), QStringLiteral("Цена \"50%\"; скидка\r\nдо пятницы"), kBegin.addSecs(3600),
             QDateTime(QDate(2024, 1, 30), QTime(10, 6, 1)));
        sent(u, QStringLiteral("79130000004"), QStringLiteral("в последнюю минуту"), kEnd.addMSecs(59999));
        sent(u, QStringLiteral("79130000005"), QStringLiteral("после конца"), kEnd.addSecs(60));
        sent(QStringLiteral("TUSER2"), QStringLiteral("79130000006"), QStringLiteral("чужое"), kBegin.addSecs(60));
        // Three rows are expected: the two outside rows and TUSER2's row are left out.
        const QString path = exportFile(CsvExportKind::Sent, QStringLiteral("sent.csv"), CsvExportOutcome::Written, 3, m_user);
        QVERIFY(!path.isEmpty());
        const QString want = QStringLiteral(
            "NOMABON;DTCREATE;DTSEND;ERRCOUNT;REPORTDT;SUBMITSTATUS;SUBMITDT;TXTMSG\r\n"
            "\"79130000004\";31.01.2024 00:00:00;31.01.2024 09:05:59;2;;00;;\"в последнюю минуту\";\r\n"
            "\"79130000003\";30.01.2024 00:00:00;30.01.2024 10:05:00;2;30.01.2024 10:06:01;00;30.01.2024 10:06:01;"
            "\"Цена \"\"50%\"\"; скидка\r\nдо пятницы\";\r\n"
            "\"79130000002\";30.01.2024 00:00:00;30.01.2024 09:05:00;2;;00;;\"ровно в начале\";\r\n");
        // The number's surrounding blanks are trimmed, the embedded CRLF stays inside its quotes,
        // and every data line ends with ';' after the text.
        QCOMPARE(readCp1251(path), want);
    }

    // Received files use a different column set: NOMABON, DTREAD, DTSEND, FLGOK, PARTCNT, TXTMSG.
    void receivedLines()
    {
        received(QStringLiteral("TUSER1"), QStringLiteral("79130000007"), QStringLiteral("Ответ; \"да\""), kEnd.addSecs(-10));
        const QString path = exportFile(CsvExportKind::Received, QStringLiteral("in.csv"), CsvExportOutcome::Written, 1, m_user);
        QVERIFY(!path.isEmpty());
        QCOMPARE(readCp1251(path), QStringLiteral("NOMABON;DTREAD;DTSEND;FLGOK;PARTCNT;TXTMSG\r\n"
                                                  "\"79130000007\";31.01.2024 09:04:50;31.01.2024 09:03:50;1;3;"
                                                  "\"Ответ; \"\"да\"\"\";\r\n"));
    }

    // The server's times carry milliseconds: a day ends before 00:00 of the next one, and a
    // message at midnight keeps its time in the file.
    void dayEndsBeforeTheNextMidnight()
    {
        const QString u = QStringLiteral("TUSER1");
        const QDate day(2026, 11, 30);
        sent(u, QStringLiteral("79130000011"), QStringLiteral("в полночь"), QDateTime(day, QTime(0, 0)));
        sent(u, QStringLiteral("79130000012"), QStringLiteral("последняя миллисекунда"), QDateTime(day, QTime(23, 59, 59, 999)));
        sent(u, QStringLiteral("79130000013"), QStringLiteral("следующий день"), QDateTime(day.addDays(1), QTime(0, 0)));
        const QString path = m_dir.filePath(QStringLiteral("day.csv"));
        int rows = -1;
        // The period is passed directly, without minute rounding, so it runs from midnight to the
        // next midnight exclusive. 23:59:59.999 falls inside, and 00:00 of the next day does not.
        QCOMPARE(ExportMessagesCsv(m_user, CsvExportKind::Sent, {QDateTime(day, QTime(0, 0)), QDateTime(day.addDays(1), QTime(0, 0))},
                                   path, &rows),
                 CsvExportOutcome::Written);
        // Two rows are expected: the midnight and last-millisecond messages. The text shows no
        // milliseconds, so 23:59:59.999 is written as 23:59:59.
        QCOMPARE(rows, 2);
        QCOMPARE(readCp1251(path), csv_text::sentHeader + QStringLiteral("\r\n"
                                                                        "\"79130000012\";30.11.2026 00:00:00;30.11.2026 23:59:59;2;;00;;"
                                                                        "\"последняя миллисекунда\";\r\n"
                                                                        "\"79130000011\";30.11.2026 00:00:00;30.11.2026 00:00:00;2;;00;;"
                                                                        "\"в полночь\";\r\n"));
    }

    // The begin drops seconds and milliseconds, so 10:15:42.300 becomes 10:15. The end minute is
    // counted whole, so 23:59:07 gives an exclusive end of 00:00 on the next day, 01.12.
    void pickerMinutesAreWhole()
    {
        const ExportPeriod p = PeriodOfShownMinutes(QDateTime(QDate(2026, 11, 29), QTime(10, 15, 42, 300)),
                                                    QDateTime(QDate(2026, 11, 30), QTime(23, 59, 7)));
        QCOMPARE(p.begin, QDateTime(QDate(2026, 11, 29), QTime(10, 15)));
        QCOMPARE(p.endBefore, QDateTime(QDate(2026, 12, 1), QTime(0, 0)));
    }

    // Even with no rows, the file is written with the header and its CRLF, and the row count is 0.
    void emptyPeriodGivesTheHeaderOnly()
    {
        sent(QStringLiteral("TUSER1"), QStringLiteral("7913"), QStringLiteral("вне периода"), kEnd.addDays(2));
        const QString path = exportFile(CsvExportKind::Sent, QStringLiteral("empty.csv"), CsvExportOutcome::Written, 0, m_user);
        QVERIFY(!path.isEmpty());
        QCOMPARE(readCp1251(path), csv_text::sentHeader + QStringLiteral("\r\n"));
    }

    // A failed export leaves the previous file byte for byte, makes no file where there was none,
    // and leaves no temporary file behind.
    void failedExportKeepsThePreviousFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("outcome");
        QTest::newRow("server unreachable") << "server" << int(CsvExportOutcome::ConnectFailed);
        QTest::newRow("no password") << "password" << int(CsvExportOutcome::ConnectFailed);
        QTest::newRow("no rights on the view") << "role" << int(CsvExportOutcome::ReadFailed);
    }
    // A good file is written first. Then the settings are broken in one of three ways: port 1, an
    // empty password, or no role. The outcome is checked, the rows count reset to 0 is checked,
    // and so is that the good file is unchanged.
    void failedExportKeepsThePreviousFile()
    {
        QFETCH(QString, how);
        QFETCH(int, outcome);
        received(QStringLiteral("TUSER1"), QStringLiteral("79130000014"), QStringLiteral("хороший файл"), kEnd.addSecs(-10));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("good.csv"));
        // The rows pointer is optional and is left out here.
        QCOMPARE(ExportMessagesCsv(m_user, CsvExportKind::Received, kPeriod, path), CsvExportOutcome::Written);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray good = f.readAll();
        // The file is closed so the later open reads it again from the start.
        f.close();
        QVERIFY(good.contains("79130000014"));

        main_settings_rec_type s = m_user;
        if (how == QLatin1String("server"))
            s.DBFBserver = QStringLiteral("127.0.0.1/1"); // nothing listens there
        else if (how == QLatin1String("password"))
            s.DBFBpwd.clear();
        else
            s.DBFBrole.clear(); // without the role the per-user views are out of reach
        int rows = -1;
        // The outcome is fetched as an int column, so it is compared as an int.
        QCOMPARE(int(ExportMessagesCsv(s, CsvExportKind::Received, kPeriod, path, &rows)), outcome);
        QCOMPARE(rows, 0);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), good);
        // With the same broken settings, no file may appear under a new name.
        QCOMPARE(ExportMessagesCsv(s, CsvExportKind::Received, kPeriod, dir.filePath(QStringLiteral("new.csv"))),
                 CsvExportOutcome(outcome));
        // QDir::Hidden also lists dot-named files, so a leftover temporary file of any name would
        // show here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("good.csv")});

        // With working settings, a target in a missing directory gives FileError.
        QCOMPARE(ExportMessagesCsv(m_user, CsvExportKind::Sent, kPeriod, dir.filePath(QStringLiteral("no/such/dir.csv"))),
                 CsvExportOutcome::FileError);
    }

    // A spreadsheet program reads every field back as written, quotes and semicolons included,
    // and a text that looks like a formula stays a text.
    void spreadsheetReadsTheFileBack()
    {
        // The test fails rather than skips when soffice is not on PATH.
        const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
        QVERIFY2(!soffice.isEmpty(), "LibreOffice (soffice) is needed: scripts/common.sh installs it");
        const QString u = QStringLiteral("TUSER1");
        const QString tricky = QStringLiteral("Скидка \"50%\"; только; сегодня");
        // The send times are 120, 60 and 30 seconds after the begin, so the file lists the tricky
        // text first and the formula-like row last.
        sent(u, QStringLiteral("79130000008"), tricky, kBegin.addSecs(120));
        sent(u, QStringLiteral("79130000009"), QStringLiteral("Просто текст"), kBegin.addSecs(60));
        // Unguarded, the spreadsheet evaluates this to 3.
        sent(u, QStringLiteral("+79130000010"), QStringLiteral("=1+2"), kBegin.addSecs(30));
        const QString path = exportFile(CsvExportKind::Sent, QStringLiteral("calc.csv"), CsvExportOutcome::Written, 3, m_user);
        QVERIFY(!path.isEmpty());

        // Read as ";"-separated Windows-1251 (charset 34), written back as tab-separated UTF-8 (76).
        QTemporaryDir out;
        QProcess p;
        // A fresh profile inside the temporary directory keeps soffice from using or locking the
        // user's own profile.
        p.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + out.filePath(QStringLiteral("profile")),
                          QStringLiteral("--headless"), QStringLiteral("--infilter=CSV:59,34,34,1"),
                          QStringLiteral("--convert-to"), QStringLiteral("csv:Text - txt - csv (StarCalc):9,34,76"),
                          QStringLiteral("--outdir"), out.filePath(QStringLiteral("o")), path});
        // The test waits up to 180000 ms, three minutes, for the conversion.
        QVERIFY(p.waitForFinished(180000));
        QFile f(out.filePath(QStringLiteral("o/calc.csv")));
        // If no output appeared, soffice's error output becomes the failure message.
        QVERIFY2(f.open(QIODevice::ReadOnly), p.readAllStandardError().constData());
        // Empty parts are skipped, so the final newline adds no line. The four lines are the
        // header and three rows.
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 4);
        // Carriage returns are dropped and the line is split on tabs. A field wrapped in double
        // quotes is unwrapped and its doubled quotes are undone, so "a""b" gives a"b.
        auto cells = [](QString line) {
            line.remove(QLatin1Char('\r'));
            QStringList c = line.split(QLatin1Char('\t'));
            for (QString &x : c) {
                // A lone quote character both starts and ends with a quote. The size check keeps
                // it as it is.
                if (x.startsWith(QLatin1Char('"')) && x.endsWith(QLatin1Char('"')) && x.size() >= 2)
                    x = x.mid(1, x.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
            }
            return c;
        };
        // Data rows end with ';', which may leave the sheet with a ninth, empty column, so only
        // the first eight header cells are compared.
        QCOMPARE(cells(lines.at(0)).mid(0, 8), csv_text::sentHeader.split(QLatin1Char(';')));
        const QStringList first = cells(lines.at(1));
        QCOMPARE(first.at(0), QStringLiteral("79130000008"));
        // ERRCOUNT is 2, as sent() writes it.
        QCOMPARE(first.at(3), QStringLiteral("2"));
        QCOMPARE(first.at(7), tricky);
        QCOMPARE(cells(lines.at(2)).at(7), QStringLiteral("Просто текст"));
        // Read as texts, not evaluated.
        const QStringList guarded = cells(lines.at(3));
        // The apostrophe stays in the cell text, which shows the value was read as text and not
        // evaluated to 3.
        QCOMPARE(guarded.at(7), QStringLiteral("'=1+2"));
        QCOMPARE(guarded.at(0), QStringLiteral("'+79130000010"));
    }
};

// The tests run under a QCoreApplication, with no GUI needed.
QTEST_GUILESS_MAIN(TestCsvExport)
#include "tst_csvexport.moc"
