// Client import: the cleaning rules, reading the file in its encoding, and the load into the
// test server in one transaction.
#include "contacts/clientops.h"
#include "contacts/importops.h"
#include "fixture.h"

#include <QRandomGenerator>
#include <QSet>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <latch>
#include <thread>

using namespace tlvx;
using fixture::rel;

namespace {
using fixture::cp1251;
using fixture::writeFile;
// A fixed "today" keeps the birthday-replacement expectations stable: an unusable birthday becomes
// this day and month in 1901, so "09.07.1901" wherever kToday is passed.
const QDate kToday(2024, 7, 9);

// Phone from column 0, last name from 1, first name from 2, birthday from 3; the rest defaults.
ImportOptions phoneAndNames(const QList<qint64> &groups)
{
    ImportOptions o;
    o.fields[ImpMPHONE] = {true, 0, {}};
    o.fields[ImpNL] = {true, 1, {}};
    o.fields[ImpNF] = {true, 2, QStringLiteral("Без имени")};
    // The birthday default only fills lines too short to reach column 3. The load tests show that
    // an empty birthday field that is present gets the today-in-1901 rule instead.
    o.fields[ImpDTDAYROJD] = {true, 3, QStringLiteral("20.03.1901")};
    o.fields[ImpPOL] = {false, 0, QStringLiteral("М")};
    // The apostrophe in the default e-mail checks that e-mail values, unlike names, keep their
    // apostrophes when stored.
    o.fields[ImpEMAIL] = {false, 0, QStringLiteral("o'k@example.ru")};
    o.groupIds = groups;
    return o;
}

// Counts every row of CLIENTS2USER; because init() wipes user data first, 0 means the load left
// nothing behind.
int clientCount() { return fixture::scalar(QStringLiteral("select count(*) from CLIENTS2USER")).toInt(); }
} // namespace

// Data-driven Qt tests for client import. They cover the per-field cleaning, the reading of the
// file in its encoding, and the load into the test server: blocks, rollback, duplicates, cancel
// and concurrency.
class TestImportOps : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // Runs before every test function, and before every data row, so counts and link lists start
    // from nothing.
    void init() { testenv::wipeUserData(); }

    void cleaningRules_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("stored");
        const QString today1901 = kToday.toString(QStringLiteral("dd.MM.")) + QStringLiteral("1901");
        const QString digits20 = QStringLiteral("79131234567890123456");
        // " Д'Арси" plus 30 letters is trimmed and loses its apostrophe, leaving 5 + 30 = 35
        // characters. The cut to 25 keeps "ДАрси" and 20 letters.
        QTest::newRow("first name: apostrophes out, cut to 25")
            << int(ImpNF) << QStringLiteral(" Д'Арси") + QString(30, QChar(0x0430)) << QStringLiteral("ДАрси") + QString(20, QChar(0x0430));
        QTest::newRow("last name cut to 30") << int(ImpNL) << QString(31, QLatin1Char('L')) << QString(30, QLatin1Char('L'));
        QTest::newRow("last name apostrophe dropped") << int(ImpNL) << QStringLiteral("О'Коннор") << QStringLiteral("ОКоннор");
        QTest::newRow("patronymic cut to 30") << int(ImpNM) << QString(35, QLatin1Char('m')) << QString(30, QLatin1Char('m'));
        // The cleaned phone keeps only digits and turns a leading national 8 into 7. So "+7 (913)
        // 123-45-67" and "8 913 123 45 67" both give 79131234567.
        QTest::newRow("phone as people write it") << int(ImpMPHONE) << QStringLiteral("+7 (913) 123-45-67") << QStringLiteral("79131234567");
        QTest::newRow("phone national") << int(ImpMPHONE) << QStringLiteral("8 913 123 45 67") << QStringLiteral("79131234567");
        // Refused lines keep the number as written (the summary names it); nothing is cut.
        QTest::newRow("phone too long is not cut") << int(ImpMPHONE) << QStringLiteral("+") + digits20 << QStringLiteral("+") + digits20;
        // The prefix field is neither cut nor stripped of apostrophes. A too-long prefix therefore
        // reaches the database, which the rollback tests rely on.
        QTest::newRow("prefix untouched") << int(ImpPERS) << QStringLiteral("Ув.'") + QString(40, QLatin1Char('p'))
                                          << QStringLiteral("Ув.'") + QString(40, QLatin1Char('p'));
        // "Сан'" plus 40 letters loses the apostrophe (43 characters) and is cut to 30: "Сан" and
        // 27 letters.
        QTest::newRow("best name: apostrophes out, cut to 30")
            << int(ImpNDEF) << QStringLiteral("Сан'") + QString(40, QLatin1Char('n')) << QStringLiteral("Сан") + QString(27, QLatin1Char('n'));
        QTest::newRow("e-mail keeps its apostrophe") << int(ImpEMAIL) << QStringLiteral("o'k@x.ru") << QStringLiteral("o'k@x.ru");
        QTest::newRow("sex as given") << int(ImpPOL) << QStringLiteral("ж") << QStringLiteral("ж");
        QTest::newRow("birthday dd.mm.yyyy stays") << int(ImpDTDAYROJD) << QStringLiteral("05.03.1980") << QStringLiteral("05.03.1980");
        // Only the exact dd.mm.yyyy form is accepted. A one-digit day, a two-digit year or slashes
        // each fall to the today-in-1901 replacement.
        QTest::newRow("birthday with one-digit day") << int(ImpDTDAYROJD) << QStringLiteral("5.03.1980") << today1901;
        QTest::newRow("birthday with two-digit year") << int(ImpDTDAYROJD) << QStringLiteral("05.03.80") << today1901;
        QTest::newRow("birthday with slashes") << int(ImpDTDAYROJD) << QStringLiteral("05/03/1980") << today1901;
        QTest::newRow("empty birthday") << int(ImpDTDAYROJD) << QString() << today1901;
        // Tab, 0x01, 0x7F and 0x85 each become one blank. So "ов" and "ич" end up separated by
        // three blanks, while the tab gives the single blank after "Иван".
        QTest::newRow("control characters become blanks")
            << int(ImpNL) << QStringLiteral("Иван\tов\x01\x7F") + QChar(0x85) + QStringLiteral("ич") << QStringLiteral("Иван ов   ич");
        QTest::newRow("impossible day replaced") << int(ImpDTDAYROJD) << QStringLiteral("45.03.1980") << today1901;
        QTest::newRow("31 February replaced") << int(ImpDTDAYROJD) << QStringLiteral("31.02.1990") << today1901;
        QTest::newRow("29 February of a leap year stays") << int(ImpDTDAYROJD) << QStringLiteral("29.02.2000") << QStringLiteral("29.02.2000");
    }
    // Puts the input in column 1 behind a dummy column 0 and ticks only the field under test with
    // no default. The stored value then comes from the cleaning rule alone.
    void cleaningRules()
    {
        QFETCH(int, field);
        QFETCH(QString, input);
        ImportOptions o;
        o.fields[field] = {true, 1, {}};
        // kToday is passed explicitly so the today1901 expectations match.
        const ImportValues v = CleanImportValues({QStringLiteral("x"), input}, o, kToday);
        QTEST(v.at(field), "stored");
    }

    // The replacement must be a date that exists: 1901 has no 29 February.
    void birthdayReplacementExistsOnEveryDay_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("stored");
        // 29 February today would give 29.02.1901, which does not exist, so the rule falls back to
        // 28 February. Other days keep their day and month.
        QTest::newRow("29 February") << QDate(2024, 2, 29) << QStringLiteral("28.02.1901");
        QTest::newRow("28 February") << QDate(2023, 2, 28) << QStringLiteral("28.02.1901");
        QTest::newRow("1 March of a leap year") << QDate(2024, 3, 1) << QStringLiteral("01.03.1901");
        QTest::newRow("31 December") << QDate(2024, 12, 31) << QStringLiteral("31.12.1901");
    }
    void birthdayReplacementExistsOnEveryDay()
    {
        QFETCH(QDate, today);
        QFETCH(QString, stored);
        // Runs both an empty birthday and "29.2.2000", whose one-digit month makes it unusable.
        // Both must land on the same replacement, and that replacement must parse as a real date.
        for (const QString &given : {QString(), QStringLiteral("29.2.2000")}) {
            const QString got = ImportBirthday(given, today);
            QCOMPARE(got, stored);
            QVERIFY(QDate::fromString(got, QStringLiteral("dd.MM.yyyy")).isValid());
        }
    }

    // End to end, on 29 February both an empty birthday field and the impossible "31.2.2000" must
    // be stored as 28.02.1901 rather than be refused by the server.
    void loadOn29FebruaryWithoutBirthdays()
    {
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        // The first line ends with an empty birthday field, which is present but empty, so the
        // default 20.03.1901 does not apply.
        const QString path = writeFile(m_dir, QStringLiteral("feb29.txt"), "79130000001;A;B;\r\n79130000002;C;D;31.2.2000\r\n");
        ImportOptions o = phoneAndNames({g});
        // Overrides the load's notion of today so the leap-day rule is exercised
        // deterministically.
        o.today = QDate(2024, 2, 29);
        ImportResult result;
        QString error;
        QVERIFY2(ImportClients(fixture::user1(), path, o, {}, {}, result, error), qPrintable(error));
        const auto r = fixture::rows(QStringLiteral("select DTDAYROJD from CLIENTS2USER order by ID"));
        QCOMPARE(r.size(), 2);
        for (const QVariantList &row : r)
            QCOMPARE(row.at(0).toDate(), QDate(1901, 2, 28));
    }

    // Column 5 lies beyond the three fields of "a ; b;c", so the ticked last name falls back to
    // its default. That default is cleaned: trimmed and without its apostrophe. The unticked first
    // name takes its default as given.
    void defaultsWhenNotTickedOrTheLineIsShort()
    {
        ImportOptions o;
        o.fields[ImpNL] = {true, 5, QStringLiteral(" Д'ефолт ")};
        o.fields[ImpNF] = {false, 0, QStringLiteral("Имя")};
        const ImportValues v = CleanImportValues(SplitImportLine(QStringLiteral("a ; b;c")), o, kToday);
        QCOMPARE(v.at(ImpNL), QStringLiteral("Дефолт")); // the default is cleaned like a file value
        QCOMPARE(v.at(ImpNF), QStringLiteral("Имя"));
        // Splitting trims each field and keeps a trailing empty field, so four values come back.
        // Column captions drop the trailing empty one.
        QCOMPARE(SplitImportLine(QStringLiteral(" a ; b;c;")), QStringList({"a", "b", "c", ""}));
        QCOMPARE(ImportColumnCaptions(QStringLiteral("Телефон;Фамилия;")), QStringList({"Телефон", "Фамилия"}));
    }

    void fileIsReadInItsEncoding_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");
        const QString text = QStringLiteral("  \r\nТелефон;Фамилия\r\n\r\n79131;Ёжиков\n   \n79132;Щукин  \r\n");
        QTest::newRow("Windows-1251") << cp1251(text) << false;
        QTest::newRow("UTF-8") << text.toUtf8() << true;
        // The UTF-8 byte-order mark must be consumed, not left in front of the first line.
        QTest::newRow("UTF-8 with its mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << true;
    }
    void fileIsReadInItsEncoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        ImportFileText file;
        QVERIFY(ReadImportFile(writeFile(m_dir, QStringLiteral("enc.txt"), bytes), file));
        QCOMPARE(file.lines, QStringList({"Телефон;Фамилия", "79131;Ёжиков", "79132;Щукин"}));
        // lineNumbers keeps each kept line's position in the file, blank lines included. Later
        // error messages use these numbers.
        QCOMPARE(file.lineNumbers, QList<int>({2, 4, 6}));
        QCOMPARE(file.total, 3);
        QVERIFY(file.refusal.isEmpty());
        // Only Windows-1251 yields an empty encoding note; each UTF-8 variant gets a note for the
        // user.
        QCOMPARE(file.encoding != ImportEncoding::Win1251, utf8);
        QCOMPARE(ImportEncodingNote(file.encoding).isEmpty(), !utf8);
        // A missing file makes ReadImportFile return false rather than an empty text.
        QVERIFY(!ReadImportFile(m_dir.filePath(QStringLiteral("missing.txt")), file));
    }

    void loadWritesEveryClientWithItsGroups_data()
    {
        QTest::addColumn<bool>("markerOnly");
        // The two rows run the same load with markerOnly false and true. The expected rows and
        // links must be identical either way.
        QTest::newRow("key returned by the insert") << false;
        QTest::newRow("marker read-back") << true;
    }
    void loadWritesEveryClientWithItsGroups()
    {
        QFETCH(bool, markerOnly);
        const qint64 g1 = fixture::group(QStringLiteral("Все"), 0);
        const qint64 g2 = fixture::group(QStringLiteral("Импорт"), g1);
        const qint64 before = fixture::client(QStringLiteral("Был"), QStringLiteral("79130000000"));
        // Counting from 1, the file's lines are: header, blank, О'Брайен, blank (only spaces),
        // Петров, Дубль, blank. The number +79130000000 matches the client created just before.
        const QString path = writeFile(m_dir, QStringLiteral("load.txt"),
                                       cp1251(QStringLiteral("Телефон;Фамилия;Имя;ДР\r\n\r\n+79131111111;О'Брайен;Анна;05.03.1980\r\n"
                                                             "   \r\n79132222222;Петров\r\n+79130000000;Дубль;;1.1.2000\r\n\r\n")));
        // g1 appears twice, yet only one g1 link per client is expected below.
        ImportOptions o = phoneAndNames({g1, g2, g1}); // a group named twice is linked once
        o.skipFirst = true;
        // With mailings not allowed, FLGNOTMASS is expected to be 1 on every imported row.
        o.allowMailings = false;
        o.markerOnly = markerOnly;
        o.duplicates = DuplicatePolicy::Add; // the number already there is written again
        QList<QPair<int, int>> seen;
        ImportResult result;
        QString error;
        // The progress callback receives (done, total). Four calls ending in (4, 4) mean the
        // header and the three client lines are each reported once, and blank lines never are.
        QVERIFY2(ImportClients(fixture::user1(), path, o, [&](int d, int t) { seen << qMakePair(d, t); }, {}, result, error),
                 qPrintable(error));
        QCOMPARE(result.count, 4); // the header counts, blank lines do not
        QCOMPARE(result.imported, 3);
        QCOMPARE(seen.last(), qMakePair(4, 4));
        QCOMPARE(seen.size(), 4);

        const auto r = fixture::rows(QStringLiteral("select ID, MPHONE, NL, NF, POL, EMAIL, DTDAYROJD, FLGNOTMASS, SEL "
                                                    "from CLIENTS2USER where ID > ? order by ID"),
                                     {before});
        QCOMPARE(r.size(), 3);
        // o.today is left unset here, so the replaced birthday on the Дубль line is built from the
        // current date.
        const QString today1901 = QDate::currentDate().toString(QStringLiteral("dd.MM.")) + QStringLiteral("1901");
        const QStringList want{
            QStringLiteral("79131111111|ОБрайен|Анна|М|o'k@example.ru|05.03.1980|1|0"),
            QStringLiteral("79132222222|Петров|Без имени|М|o'k@example.ru|20.03.1901|1|0"),
            QStringLiteral("79130000000|Дубль||М|o'k@example.ru|") + today1901 + QStringLiteral("|1|0")};
        QStringList links;
        for (int i = 0; i < 3; ++i) {
            const QVariantList &v = r.at(i);
            QCOMPARE(QStringList({v.at(1).toString(), v.at(2).toString(), v.at(3).toString(), v.at(4).toString(),
                                  v.at(5).toString(), v.at(6).toDate().toString(QStringLiteral("dd.MM.yyyy")),
                                  v.at(7).toString(), v.at(8).toString()})
                         .join(QLatin1Char('|')),
                     want.at(i));
            // Builds the expected links with the same rel() helper fixture::links() is compared
            // against: one per client for each distinct group.
            links << rel(0, g1, v.at(0).toLongLong()) << rel(0, g2, v.at(0).toLongLong());
        }
        links.sort();
        QStringList stored = fixture::links();
        stored.sort();
        QCOMPARE(stored, links);
    }

    // The first client goes in alone, the rest in blocks with their links after them: around a
    // block's edges the load stores what the line-by-line path (the SEL marker read-back) stores,
    // in the same order, with the same pairs, and reports every line once.
    void blocksStoreWhatTheLineByLinePathStores_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("moreGroups"); // beyond the two
        // Worked sizes with n = kImportBlockLines: the first client goes alone, so n lines leave n
        // − 1 after it. n + 1 lines fill exactly one block, and n + 2 spill one line into a second
        // block.
        const int n = kImportBlockLines;
        QTest::newRow("one line") << 1 << 0;
        QTest::newRow("a block less one after the first") << n << 0;
        QTest::newRow("exactly one block after the first") << n + 1 << 0;
        QTest::newRow("one block and one more") << n + 2 << 0;
        QTest::newRow("several blocks and a rest") << 3 * n + 8 << 0;
        // Fewer clients to a block, so that their links fit in it.
        QTest::newRow("ten groups") << n + 2 << 8;
        // More links than a block holds: the links go in blocks of their own.
        QTest::newRow("two hundred groups") << 7 << 198;
    }
    void blocksStoreWhatTheLineByLinePathStores()
    {
        QFETCH(int, lines);
        QFETCH(int, moreGroups);
        const qint64 g1 = fixture::group(QStringLiteral("Все"), 0);
        const qint64 g2 = fixture::group(QStringLiteral("Импорт"), g1);
        // g2 comes before g1 so that link order must follow the order given, not group creation
        // order.
        QList<qint64> groups{g2, g1};
        for (int i = 0; i < moreGroups; ++i)
            groups << fixture::group(QStringLiteral("Группа %1").arg(i), g1);
        QString text = QStringLiteral("Телефон;Фамилия;Имя;ДР\r\n");
        QStringList want;
        for (int i = 0; i < lines; ++i) {
            const QString phone = QStringLiteral("7913%1").arg(i, 7, 10, QLatin1Char('0'));
            // Days cycle through 01 to 28, so every birthday is a valid date and is stored
            // unchanged.
            const QString birthday = QStringLiteral("%1.03.1980").arg(i % 28 + 1, 2, 10, QLatin1Char('0'));
            text += QStringLiteral("+%1;Фамилия%2;Имя;%3\r\n").arg(phone).arg(i).arg(birthday);
            // A blank line after every seventh client, starting at the fourth, lands inside and
            // across block edges.
            if (i % 7 == 3)
                text += QStringLiteral("\r\n"); // blank lines are neither imported nor counted
            want << QStringList({phone, QStringLiteral("Фамилия%1").arg(i), QStringLiteral("Имя"), birthday}).join(QLatin1Char('|'));
        }
        const QString path = writeFile(m_dir, QStringLiteral("edges.txt"), cp1251(text));
        ImportOptions o = phoneAndNames(groups);
        o.skipFirst = true;
        // Duplicates are added so the second pass writes the same numbers again instead of
        // skipping them.
        o.duplicates = DuplicatePolicy::Add; // the second pass loads the same numbers again

        QStringList clients[2];
        QStringList pairs[2];
        for (int pass = 0; pass < 2; ++pass) {
            // Pass 0 uses the key returned by the insert; pass 1 reads clients back through the
            // SEL marker. Their results must match line for line.
            o.markerOnly = pass == 1;
            // Only rows with IDs above the current maximum belong to this pass.
            const qint64 before = fixture::scalar(QStringLiteral("select coalesce(max(ID), 0) from CLIENTS2USER")).toLongLong();
            QList<QPair<int, int>> seen;
            ImportResult result;
            QString error;
            QVERIFY2(ImportClients(fixture::user1(), path, o, [&](int d, int t) { seen << qMakePair(d, t); }, {}, result, error),
                     qPrintable(error));
            QCOMPARE(result.imported, lines);
            // The header counts as a line, so progress arrives lines + 1 times. It arrives
            // strictly in order, as (1, total), (2, total) and so on, with each line reported
            // once.
            QCOMPARE(seen.size(), lines + 1);
            for (int i = 0; i < seen.size(); ++i)
                QCOMPARE(seen.at(i), qMakePair(i + 1, lines + 1));
            QHash<qint64, int> rank;
            for (const QVariantList &r : fixture::rows(QStringLiteral("select ID, MPHONE, NL, NF, DTDAYROJD, SEL from "
                                                                      "CLIENTS2USER where ID > ? order by ID"),
                                                       {before})) {
                // rank maps each new client ID to its position in the file, 0-based. Links then
                // compare by position, since IDs differ between passes.
                rank.insert(r.at(0).toLongLong(), int(rank.size()));
                // The SEL marker must be cleared on every stored row in both paths.
                QCOMPARE(r.at(5).toInt(), 0);
                clients[pass] << QStringList({r.at(1).toString(), r.at(2).toString(), r.at(3).toString(),
                                              r.at(4).toDate().toString(QStringLiteral("dd.MM.yyyy"))})
                                     .join(QLatin1Char('|'));
            }
            // Pairs in the order they were written: each client with its groups in the order given.
            for (const QVariantList &r : fixture::rows(QStringLiteral("select OB1, OB2 from LINKS2USER where RELTYPE = 0 "
                                                                      "and OB2 > ? order by IDREL"),
                                                       {before}))
                pairs[pass] << QStringLiteral("%1:%2").arg(r.at(0).toLongLong()).arg(rank.value(r.at(1).toLongLong(), -1));
        }
        QCOMPARE(clients[0], want);
        QCOMPARE(clients[1], want);
        QStringList wantPairs;
        // Expected link order: client by client, and for each client every group in the order
        // passed to the options.
        for (int i = 0; i < lines; ++i)
            for (qint64 g : groups)
                wantPairs << QStringLiteral("%1:%2").arg(g).arg(i);
        QCOMPARE(pairs[0], wantPairs);
        QCOMPARE(pairs[1], wantPairs);
    }

    // A line the database refuses, wherever it sits in the blocks: nothing of the load stays,
    // and the line is named as the file counts it.
    void refusedLineInsideABlockLeavesNothing_data()
    {
        // 0 is the client written alone. Positions 1 to n form the first block, so n is its last
        // line and n + 1 opens the second.
        QTest::addColumn<int>("bad"); // position among the client lines, from 0
        const int n = kImportBlockLines;
        QTest::newRow("the first, written alone") << 0;
        QTest::newRow("middle of the first block") << 1 + n / 2;
        QTest::newRow("last of a full block") << n;
        QTest::newRow("first of the second block") << n + 1;
        QTest::newRow("inside the rest") << 2 * n + 4;
    }
    void refusedLineInsideABlockLeavesNothing()
    {
        QFETCH(int, bad);
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        // 2n + 9 lines give two full blocks plus a remainder after the lone first client, so every
        // row's position exists.
        const int lines = 2 * kImportBlockLines + 9;
        // Reads the live column length from the server, so the bad prefix is too long whatever the
        // schema allows.
        const int prefixLength = testenv::columnLength(QStringLiteral("CLIENTS2USER"), QStringLiteral("PERS"));
        ImportOptions o = phoneAndNames({g});
        o.fields[ImpPERS] = {true, 4, {}};
        QString text;
        int fileLine = 0;
        int badFileLine = 0;
        for (int i = 0; i < lines; ++i) {
            ++fileLine;
            // The prefix is written uncut: one longer than its column is refused by the database.
            text += QStringLiteral("7913%1;Фамилия;Имя;01.03.1980;%2\r\n")
                        .arg(i, 7, 10, QLatin1Char('0'))
                        .arg(i == bad ? QString(prefixLength + 10, QLatin1Char('P')) : QStringLiteral("Ув."));
            if (i == bad)
                badFileLine = fileLine;
            if (i % 10 == 9) {
                text += QStringLiteral("\r\n");
                ++fileLine;
            }
        }
        const QString path = writeFile(m_dir, QStringLiteral("refused.txt"), cp1251(text));
        ImportResult result;
        QString error;
        QVERIFY(!ImportClients(fixture::user1(), path, o, {}, {}, result, error));
        QCOMPARE(error, import_text::notSaved);
        // failedLine must be the file's own line number, blank lines included, not the client's
        // position.
        QCOMPARE(result.failedLine, badFileLine);
        QCOMPARE(result.imported, 0);
        // Even blocks committed to the server before the bad one must be gone, so the whole load
        // runs in one transaction.
        QCOMPARE(clientCount(), 0);
        QCOMPARE(fixture::links(), QStringList());
    }

    // Many lines travel in one execute, each value behind its length: values that look like
    // lengths or hold separators, Cyrillic, empty fields and the longest value the server's column
    // takes arrive as written, across the packs' edges; one value longer than its column names
    // its line and leaves nothing.
    void packedValuesArriveAsWritten_data()
    {
        QTest::addColumn<int>("tooLong"); // line (from 1) whose e-mail is one over the column; 0: none
        QTest::newRow("every line fits") << 0;
        QTest::newRow("one too long in the middle of a pack") << 150;
    }
    void packedValuesArriveAsWritten()
    {
        QFETCH(int, tooLong);
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        // E-mail values are built exactly as long as the server's column, the longest value it
        // takes.
        const int email = testenv::columnLength(QStringLiteral("CLIENTS2USER"), QStringLiteral("EMAIL"));
        // The import cuts the last name to 30 before the column sees it.
        const int lastName = std::min(30, testenv::columnLength(QStringLiteral("CLIENTS2USER"), QStringLiteral("NL")));
        // Leading zeros, commas, pipes and colons, Cyrillic with Ё, and a full-length value. Each
        // must survive being packed next to its length.
        const QStringList odd{QStringLiteral("00012"), QStringLiteral("99999,|"), QStringLiteral("Щёлкова-Ёжикова"),
                              QStringLiteral("a,b|c:d"), QString(lastName, QChar(0x0416))};
        ImportOptions o;
        o.fields[ImpMPHONE] = {true, 0, {}};
        o.fields[ImpNL] = {true, 1, {}};
        o.fields[ImpNM] = {true, 2, {}};
        o.fields[ImpEMAIL] = {true, 3, {}};
        o.groupIds = {g};
        // Long lines, so that the packs fill by size long before their row limit.
        QString text;
        QStringList want;
        const int lines = 300;
        for (int i = 0; i < lines; ++i) {
            const QString nl = odd.at(i % odd.size());
            // Every third patronymic is empty, so empty fields sit between non-empty ones in the
            // packs.
            const QString nm = i % 3 == 0 ? QString() : QStringLiteral("Отчество%1").arg(i);
            // Each line's e-mail repeats one letter chosen by i mod 32, so neighbouring lines
            // differ.
            QString mail = QString(email, QChar(0x0430 + i % 32));
            // tooLong counts from 1, so the extra character goes on index tooLong − 1. The 150th
            // line gets email + 1 characters.
            if (i + 1 == tooLong)
                mail += QLatin1Char('x');
            const QString phone = QStringLiteral("7913%1").arg(i, 7, 10, QLatin1Char('0'));
            text += QStringLiteral("%1;%2;%3;%4\r\n").arg(phone, nl, nm, mail);
            want << QStringList({phone, nl, nm, mail}).join(QLatin1Char('|'));
        }
        const QString path = writeFile(m_dir, QStringLiteral("packed.txt"), cp1251(text));
        ImportResult result;
        QString error;
        const bool ok = ImportClients(fixture::user1(), path, o, {}, {}, result, error);
        if (tooLong) {
            QVERIFY(!ok);
            // The refusing line is named even though it sat inside a pack sent in one execute.
            QCOMPARE(result.failedLine, tooLong);
            QCOMPARE(clientCount(), 0);
            QCOMPARE(fixture::links(), QStringList());
            return;
        }
        QVERIFY2(ok, qPrintable(error));
        QStringList got;
        for (const QVariantList &r :
             fixture::rows(QStringLiteral("select MPHONE, NL, NM, EMAIL from CLIENTS2USER order by ID"), {}))
            got << QStringList({r.at(0).toString(), r.at(1).toString(), r.at(2).toString(), r.at(3).toString()})
                       .join(QLatin1Char('|'));
        QCOMPARE(got, want);
        // One link to g per imported client, with none doubled.
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from LINKS2USER where RELTYPE = 0 and OB1 = ?"), {g}).toInt(),
                 lines);
    }

    void headerOnlyFileWithSkipCommitsNothing()
    {
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        // Counting from 1, the lines are blank, header, blank. With skipFirst the only counted
        // line is the header, so the load succeeds with nothing to import.
        const QString path = writeFile(m_dir, QStringLiteral("header.txt"), cp1251(QStringLiteral("\r\n Телефон;Фамилия \r\n\r\n")));
        ImportOptions o = phoneAndNames({g});
        o.skipFirst = true;
        ImportResult result;
        QString error;
        QVERIFY(ImportClients(fixture::user1(), path, o, {}, {}, result, error));
        // count 1 is the skipped header; nothing is written and success is still returned.
        QCOMPARE(result.count, 1);
        QCOMPARE(result.imported, 0);
        QCOMPARE(clientCount(), 0);
    }

    void oneBadLineRollsBackTheWholeLoad_data()
    {
        QTest::addColumn<QString>("badLine");
        // The prefix is built 10 characters past the server's column length, so the database
        // itself refuses the insert.
        QTest::newRow("prefix longer than its column")
            << QStringLiteral("79130000003;Плохой;Имя;01.01.1980;") + QString(testenv::columnLength(QStringLiteral("CLIENTS2USER"), QStringLiteral("PERS")) + 10, QLatin1Char('P'));
    }
    void oneBadLineRollsBackTheWholeLoad()
    {
        QFETCH(QString, badLine);
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        ImportOptions o = phoneAndNames({g});
        o.fields[ImpPERS] = {true, 4, {}}; // the prefix is written uncut
        const QString path = writeFile(m_dir, QStringLiteral("bad.txt"),
                                       cp1251(QStringLiteral("79130000001;Первый;А\r\n\r\n79130000002;Второй;Б\r\n") + badLine
                                              + QStringLiteral("\r\n79130000004;Четвертый;Г\r\n")));
        ImportResult result;
        QString error;
        QVERIFY(!ImportClients(fixture::user1(), path, o, {}, {}, result, error));
        // A failed load reports this fixed message, and the two clients already sent before the
        // bad line are not kept.
        QCOMPARE(error, QStringLiteral("Ошибка! Информация не сохранена, проблемы с БД!"));
        QCOMPARE(result.failedLine, 4); // as the file counts, the blank line included
        QCOMPARE(result.imported, 0);
        QCOMPARE(clientCount(), 0);
        QCOMPARE(fixture::links(), QStringList());
    }

    // A character the connection cannot carry is named with its line as the file counts it,
    // before anything reaches the server.
    void characterOutsideWin1251IsNamedWithItsLine()
    {
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        const QString path = writeFile(m_dir, QStringLiteral("mueller.txt"),
                                       QStringLiteral("Телефон;Фамилия\r\n\r\n79130000001;Иванов\r\n\r\n79130000002;Петров\r\n79130000003;Müller\r\n")
                                           .toUtf8());
        ImportOptions o = phoneAndNames({g});
        o.skipFirst = true;
        ImportResult result;
        QString error;
        QVERIFY(!ImportClients(fixture::user1(), path, o, {}, {}, result, error));
        // The message must quote the offending character in guillemets after the badChar text.
        QVERIFY2(error.startsWith(import_text::badChar) && error.contains(QStringLiteral("«ü»")), qPrintable(error));
        QCOMPARE(result.failedLine, 6);
        // The check runs before sending, so the earlier, acceptable lines are not stored either.
        QCOMPARE(clientCount(), 0);

        // Cut away by the field's length, the character never reaches the server.
        const QString cutPath = writeFile(m_dir, QStringLiteral("cut.txt"),
                                          (QStringLiteral("79130000004;") + QString(30, QChar(0x0416)) + QStringLiteral("ü\r\n")).toUtf8());
        QVERIFY2(ImportClients(fixture::user1(), cutPath, phoneAndNames({g}), {}, {}, result, error), qPrintable(error));
        // The count is 1, not 4, because the previous load in this test stored nothing.
        QCOMPARE(clientCount(), 1);
    }

    // A file that is not text is refused with the reason before anything is written; before
    // this, 1 MB of garbage went in as thousands of clients with NUL bytes inside.
    void fileThatIsNotTextIsRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("refusal");
        QByteArray garbage(256 * 1024, Qt::Uninitialized);
        // A fixed seed makes the garbage, and so the expected refusal, the same on every run.
        QRandomGenerator rnd(18);
        for (char &c : garbage)
            c = char(rnd.bounded(256));
        garbage.prepend("79131;Первый\r\n"); // a text-looking start does not save it
        const qsizetype nul = garbage.indexOf('\0');
        const qsizetype lineOfNul = garbage.left(nul).count('\n') + 1;
        // Finds the first byte the reader refuses: any byte below 0x20 except tab, CR, LF, form
        // feed and 0x1A, plus 0x7F. A NUL byte falls in this set too.
        const qsizetype badControl = [&] {
            for (qsizetype i = 0; i < garbage.size(); ++i) {
                const auto b = static_cast<unsigned char>(garbage.at(i));
                if ((b < 0x20 && b != '\t' && b != '\r' && b != '\n' && b != '\f' && b != 0x1A) || b == 0x7F)
                    return i;
            }
            return qsizetype(-1);
        }();
        // The line is the number of LF bytes before the offending byte, plus one.
        const qsizetype lineOfControl = garbage.left(badControl).count('\n') + 1;
        QTest::newRow("random bytes") << garbage
                                      << import_text::notText.arg(garbage.at(badControl) == 0 ? QStringLiteral("нулевой байт")
                                                                                              : QStringLiteral("управляющий символ с кодом 0x%1")
                                                                                                    .arg(int(uchar(garbage.at(badControl))), 2, 16, QLatin1Char('0')),
                                                                  QString::number(nul < badControl ? lineOfNul : lineOfControl));
        QTest::newRow("NUL in a text") << QByteArray("79131;A\r\n\r\n79132;B\0C\r\n", 22)
                                       << import_text::notText.arg(QStringLiteral("нулевой байт"), QStringLiteral("3"));
        QTest::newRow("bell in a text") << QByteArray("79131;A\n79132;\aB\n")
                                        << import_text::notText.arg(QStringLiteral("управляющий символ с кодом 0x07"), QStringLiteral("2"));
        // A UTF-16 byte-order mark gets its own refusal text rather than a control-byte report.
        QTest::newRow("UTF-16") << QByteArray("\xFF\xFE" "7\0" "9\0", 6) << import_text::utf16;
    }
    void fileThatIsNotTextIsRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, refusal);
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        const QString path = writeFile(m_dir, QStringLiteral("binary.bin"), bytes);
        ImportPreview preview;
        // ReadImportPreview still succeeds on a refused file. The refusal travels in
        // preview.refusal, and the load reports the same text as its error.
        QVERIFY(ReadImportPreview(path, preview));
        QCOMPARE(preview.refusal, refusal);
        ImportResult result;
        QString error;
        QVERIFY(!ImportClients(fixture::user1(), path, phoneAndNames({g}), {}, {}, result, error));
        QCOMPARE(error, refusal);
        QCOMPARE(clientCount(), 0);
    }

    // Tabs, form feeds and an end-of-file mark are text; they never reach a stored value.
    void textControlCharactersAreNotStored()
    {
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        // The tab after the phone is trimmed, and the tab and form feed inside the last name
        // become blanks, the trailing one trimmed. The trailing 0x1A byte neither refuses the file
        // nor forms a line.
        const QString path = writeFile(m_dir, QStringLiteral("tabs.txt"), "79130000001\t;Ivan\tov\f;\r\n\x1A");
        ImportResult result;
        QString error;
        QVERIFY2(ImportClients(fixture::user1(), path, phoneAndNames({g}), {}, {}, result, error), qPrintable(error));
        QCOMPARE(result.imported, 1);
        const auto r = fixture::rows(QStringLiteral("select MPHONE, NL from CLIENTS2USER"));
        QCOMPARE(r.size(), 1);
        QCOMPARE(r.at(0).at(0).toString(), QStringLiteral("79130000001"));
        QCOMPARE(r.at(0).at(1).toString(), QStringLiteral("Ivan ov"));
    }

    // The dialog's preview holds a bounded piece of each line however long the line is, and
    // still counts every line of the file; the load itself keeps whole lines.
    void previewIsBoundedOnHugeLines()
    {
        QByteArray huge;
        for (int i = 0; huge.size() < 3 * 1024 * 1024; ++i)
            huge += "col" + QByteArray::number(i) + ";";
        // Lines: a header over 3 MiB, a blank, a 2 MiB client line, then 20 short clients. That
        // gives 22 counted lines.
        QByteArray bytes = huge + "\r\n\r\n79131;" + QByteArray(2 * 1024 * 1024, 'x') + "\r\n";
        for (int i = 0; i < 20; ++i)
            bytes += "7913" + QByteArray::number(i) + ";N\r\n";
        const QString path = writeFile(m_dir, QStringLiteral("huge.txt"), bytes);
        ImportPreview preview;
        QVERIFY(ReadImportPreview(path, preview));
        QVERIFY(preview.refusal.isEmpty());
        // All 22 lines are counted even though only a bounded number are kept.
        QCOMPARE(preview.total, 22);
        QCOMPARE(preview.lines.size(), kImportPreviewLines);
        for (const QString &line : std::as_const(preview.lines))
            QVERIFY2(line.size() <= 302, qPrintable(QString::number(line.size())));
        QVERIFY(preview.lines.at(0).startsWith(QStringLiteral("col0;col1;col2;")));
        QVERIFY(preview.lines.at(0).endsWith(QStringLiteral(" …")));
        // Index 2 is the first short client, since the huge header is 0, the blank line is
        // dropped, and the x line is 1.
        QCOMPARE(preview.lines.at(2), QStringLiteral("79130;N"));
        // Captions come only from the cut header, so far fewer than the thousands of columns in
        // the file.
        QVERIFY(preview.captions.size() >= 10 && preview.captions.size() <= 200);
        QCOMPARE(preview.captions.at(9), QStringLiteral("col9"));

        ImportFileText whole;
        QVERIFY(ReadImportFile(path, whole));
        // The full load keeps the x line whole: "79131;" is 6 characters plus the 2 MiB of x.
        QCOMPARE(whole.lines.at(1).size(), 6 + 2 * 1024 * 1024);
        QCOMPARE(whole.lineNumbers.mid(0, 3), QList<int>({1, 3, 4}));
    }

    void cancelBetweenLinesKeepsNothing_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("cancelAfter");
        QTest::newRow("before the first block") << 50 << 10;
        // Cancels after two blocks were already sent, to show they are rolled back as well.
        QTest::newRow("after two blocks were written") << 3 * kImportBlockLines << 2 * kImportBlockLines + 5;
    }
    void cancelBetweenLinesKeepsNothing()
    {
        QFETCH(int, lines);
        QFETCH(int, cancelAfter);
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        QByteArray text;
        for (int i = 0; i < lines; ++i)
            text += "7913" + QByteArray::number(i).rightJustified(7, '0') + ";N\r\n";
        const QString path = writeFile(m_dir, QStringLiteral("cancel.txt"), text);
        int asked = 0;
        ImportResult result;
        QString error;
        // The callback answers true on the (cancelAfter + 1)th ask. With cancelAfter 10, ten lines
        // are processed and the eleventh ask stops the load, so result.count is 10.
        QVERIFY(!ImportClients(fixture::user1(), path, phoneAndNames({g}), {}, [&] { return ++asked > cancelAfter; }, result,
                               error));
        QVERIFY(result.cancelled);
        QCOMPARE(result.count, cancelAfter);
        QCOMPARE(error, import_text::cancelled);
        // A cancel reports failure, sets cancelled, and leaves no clients.
        QCOMPARE(clientCount(), 0);
    }

    // Lines whose number is none are left out and named with the reason, nothing cut; the rest
    // load. A birthday that does not exist is replaced by the rule and named, where the server
    // used to refuse the whole file.
    void badNumbersAreListedAndTheRestLoads()
    {
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        const QString path = writeFile(m_dir, QStringLiteral("people.txt"),
                                       cp1251(QStringLiteral("Телефон;Фамилия;Имя;ДР\r\n"
                                                             "+7 (913) 123-45-67;Иванов;Иван;31.02.1990\r\n"
                                                             "abc-не номер;Буквин;;\r\n"
                                                             "791312345678901234567890;Длинный;;\r\n"
                                                             "\r\n"
                                                             "8-913-1234568;Петров;Петр;05.03.1980\r\n"
                                                             ";Безномерный;;\r\n")));
        ImportOptions o = phoneAndNames({g});
        o.skipFirst = true;
        // With kToday, the replaced 31.02.1990 becomes 1901-07-09.
        o.today = kToday;
        ImportResult result;
        QString error;
        QVERIFY2(ImportClients(fixture::user1(), path, o, {}, {}, result, error), qPrintable(error));
        // Three loaded: Иванов, Петров, and the line with an empty number, which is not refused.
        QCOMPARE(result.imported, 3);
        QCOMPARE(result.refused.size(), 2);
        QCOMPARE(result.refused.at(0).lineNo, 3);
        QCOMPARE(result.refused.at(0).text, QStringLiteral("Номер «abc-не номер» не годится: в номере буквы."));
        QCOMPARE(result.refused.at(1).lineNo, 4);
        // The refused number is quoted uncut, and its digit count of 24 is stated.
        QVERIFY2(result.refused.at(1).text.contains(QStringLiteral("791312345678901234567890")) &&
                     result.refused.at(1).text.contains(QStringLiteral("цифр: 24")),
                 qPrintable(result.refused.at(1).text));
        QCOMPARE(result.birthdaysReplaced.size(), 1);
        QCOMPARE(result.birthdaysReplaced.at(0).lineNo, 2);
        QVERIFY(result.birthdaysReplaced.at(0).text.contains(QStringLiteral("31.02.1990")));
        const QString summary = ImportSummaryText(result);
        // The summary text reports the refused count and names each refused line by its file
        // number.
        QVERIFY2(summary.contains(QStringLiteral("отклонено строк: 2")) && summary.contains(QStringLiteral("строка 3: ")),
                 qPrintable(summary));

        QCOMPARE(fixture::rows(QStringLiteral("select MPHONE, NL, DTDAYROJD from CLIENTS2USER order by ID")),
                 (QVector<QVariantList>{{QStringLiteral("79131234567"), QStringLiteral("Иванов"), QDate(1901, 7, 9)},
                                        {QStringLiteral("79131234568"), QStringLiteral("Петров"), QDate(1980, 3, 5)},
                                        {QString(), QStringLiteral("Безномерный"), QDate(1901, 7, 9)}}));
    }

    // The same file twice: a client whose number is already there (written in another form, or
    // earlier in the file) is skipped, updated or added as chosen; a group link is never doubled.
    void importingTwiceFollowsTheDuplicateRule_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<QList<int>>("first");  // loaded, updated, skipped
        QTest::addColumn<QList<int>>("second");
        QTest::addColumn<int>("clients");
        QTest::newRow("skip") << int(DuplicatePolicy::Skip) << QList<int>{2, 0, 2} << QList<int>{0, 0, 4} << 3;
        // Update: the first run loads 2, updates the existing client, and skips 1. The second run
        // updates 3 and skips 1, leaving 3 clients.
        QTest::newRow("update") << int(DuplicatePolicy::Update) << QList<int>{2, 1, 1} << QList<int>{0, 3, 1} << 3;
        // Add writes all four lines each time: 1 existing + 4 + 4 = 9 clients.
        QTest::newRow("add") << int(DuplicatePolicy::Add) << QList<int>{4, 0, 0} << QList<int>{4, 0, 0} << 9;
    }
    void importingTwiceFollowsTheDuplicateRule()
    {
        QFETCH(int, policy);
        QFETCH(QList<int>, first);
        QFETCH(QList<int>, second);
        QFETCH(int, clients);
        const qint64 root = fixture::group(QStringLiteral("Все"), 0);
        const qint64 g = fixture::group(QStringLiteral("Импорт"), root);
        // The existing number is written in another form, so matching must use the cleaned number.
        const qint64 was = fixture::client(QStringLiteral("Был"), QStringLiteral("8 (913) 000-00-01"));
        const QString path = writeFile(m_dir, QStringLiteral("twice.txt"),
                                       cp1251(QStringLiteral("79130000001;Новое;\r\n"
                                                             "79130000002;Второй;\r\n"
                                                             "+7 913 000-00-02;Повтор;Имя2\r\n"
                                                             "79130000003;Третий;Имя3\r\n")));
        ImportOptions o = phoneAndNames({g});
        // The birthday is unticked so every line stores the same default and does not affect the
        // duplicate checks.
        o.fields[ImpDTDAYROJD] = {false, 0, QStringLiteral("20.03.1901")};
        o.duplicates = DuplicatePolicy(policy);
        for (const QList<int> &want : {first, second}) {
            ImportResult result;
            QString error;
            QVERIFY2(ImportClients(fixture::user1(), path, o, {}, {}, result, error), qPrintable(error));
            QCOMPARE((QList<int>{result.imported, result.updated, result.skipped}), want);
        }
        QCOMPARE(clientCount(), clients);
        // Every client of the group is in it once.
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from (select OB2 from LINKS2USER where RELTYPE=0 and OB1=? "
                                                "group by OB2 having count(*) > 1)"),
                                 {g})
                     .toInt(),
                 0);
        // Reads back the client that existed before the load, to see what each policy did to it.
        const auto old = fixture::rows(QStringLiteral("select NL, NF, MPHONE from CLIENTS2USER where ID=?"), {was}).first();
        if (DuplicatePolicy(policy) == DuplicatePolicy::Update) {
            // The file's values; its empty first name changes nothing.
            QCOMPARE(old, (QVariantList{QStringLiteral("Новое"), QStringLiteral("Имя Был"), QStringLiteral("79130000001")}));
            QVERIFY(fixture::links().contains(rel(0, g, was)));
            // The later line of a number given twice wins.
            QCOMPARE(fixture::scalar(QStringLiteral("select NL from CLIENTS2USER where MPHONE='79130000002'")).toString(),
                     QStringLiteral("Повтор"));
        } else {
            // Skip and Add leave the existing client exactly as created.
            QCOMPARE(old, (QVariantList{QStringLiteral("Был"), QStringLiteral("Имя Был"), QStringLiteral("8 (913) 000-00-01")}));
        }
    }

    // Two desks load one file at the same moment: the second waits for the first and finds its
    // clients, so each client is stored once.
    void twoImportsAtOnceLoadEachClientOnce()
    {
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        constexpr int kLines = 400;
        QByteArray text;
        for (int i = 0; i < kLines; ++i)
            text += "8 913 " + QByteArray::number(i).rightJustified(7, '0') + ";Клиент\r\n";
        const QString path = writeFile(m_dir, QStringLiteral("both.txt"), cp1251(QString::fromUtf8(text)));
        ImportResult results[2];
        QString errors[2];
        bool ok[2] = {false, false};
        const main_settings_rec_type settings = fixture::user1();
        const ImportOptions options = phoneAndNames({g});
        // The latch releases both threads together so the two loads truly overlap.
        std::latch start(2);
        std::thread desks[2];
        for (int d = 0; d < 2; ++d)
            desks[d] = std::thread([&, d] {
                start.arrive_and_wait();
                ok[d] = ImportClients(settings, path, options, {}, {}, results[d], errors[d]);
            });
        for (std::thread &t : desks)
            t.join();
        QVERIFY2(ok[0] && ok[1], qPrintable(errors[0] + QLatin1Char('|') + errors[1]));
        QCOMPARE(results[0].imported + results[1].imported, kLines);
        // Between them the two loads import each number once and skip it once: 400 + 400 results
        // over 400 lines.
        QCOMPARE(results[0].skipped + results[1].skipped, kLines);
        QCOMPARE(clientCount(), kLines);
        QCOMPARE(fixture::scalar(QStringLiteral("select count(distinct MPHONE) from CLIENTS2USER")).toInt(), kLines);
        // One link per client shows the waiting load did not link a second time.
        QCOMPARE(fixture::links().size(), kLines);
    }

    // An import that finds the directory taken for longer than it may wait stores nothing.
    void directoryHeldTooLongRefusesTheLoad()
    {
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        const QString path = writeFile(m_dir, QStringLiteral("held.txt"), "79130000001;N\r\n");
        ImportOptions o = phoneAndNames({g});
        // The import waits at most 300 ms for the lock before giving up.
        o.lockWaitMs = 300;
        ImportResult result;
        QString error;
        bool ok = true;
        // The outer write transaction updates the group row and holds its lock while the import
        // runs on the same thread. The import cannot get in until that transaction ends.
        RunOwnTransaction(fixture::user1(), fb::TxAccess::Write, [&](fb::Transaction &tr) {
            fb::Statement(tr, QStringLiteral("update GRCLIENTS2USER set NAME=NAME where ID=?")).execute({g});
            ok = ImportClients(fixture::user1(), path, o, {}, {}, result, error);
        });
        QVERIFY(!ok);
        // The busy-directory text is returned and nothing is stored.
        QCOMPARE(error, duplicate_text::directoryBusy);
        QCOMPARE(clientCount(), 0);
    }

    void noConnectionNothingRead()
    {
        const QString path = writeFile(m_dir, QStringLiteral("conn.txt"), "79131;N\r\n");
        main_settings_rec_type s = fixture::user1();
        // With the database user name cleared, the load fails with this message before the file is
        // read, so count stays 0.
        s.DBFBusername.clear();
        ImportResult result;
        QString error;
        // The group ID 1 is never looked up, because the load stops at the missing user name.
        QVERIFY(!ImportClients(s, path, phoneAndNames({1}), {}, {}, result, error));
        QCOMPARE(error, QStringLiteral("Не указано имя пользователя БД!"));
        QCOMPARE(result.count, 0);
    }
};

// Builds a test main without a GUI application object.
QTEST_GUILESS_MAIN(TestImportOps)
#include "tst_importops.moc"
