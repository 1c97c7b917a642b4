// Client import: the cleaning rules, reading the file in its encoding, and the load into the
// test server in one transaction.
#include "contacts/clientops.h"
#include "contacts/importops.h"
#include "fixture.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

using namespace tlvx;
using fixture::rel;

namespace {
const QDate kToday(2024, 7, 9);

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write the test file");
    return path;
}

QByteArray cp1251(const QString &text)
{
    QStringEncoder enc("windows-1251");
    return enc(text);
}

// Phone from column 0, last name from 1, first name from 2, birthday from 3; the rest defaults.
ImportOptions phoneAndNames(const QList<qint64> &groups)
{
    ImportOptions o;
    o.fields[ImpMPHONE] = {true, 0, {}};
    o.fields[ImpNL] = {true, 1, {}};
    o.fields[ImpNF] = {true, 2, QStringLiteral("Без имени")};
    o.fields[ImpDTDAYROJD] = {true, 3, QStringLiteral("20.03.1901")};
    o.fields[ImpPOL] = {false, 0, QStringLiteral("М")};
    o.fields[ImpEMAIL] = {false, 0, QStringLiteral("o'k@example.ru")};
    o.groupIds = groups;
    return o;
}

int clientCount() { return fixture::scalar(QStringLiteral("select count(*) from CLIENTS2USER")).toInt(); }
} // namespace

class TestImportOps : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void init() { testenv::wipeUserData(); }

    void cleaningRules_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("stored");
        const QString today1901 = kToday.toString(QStringLiteral("dd.MM.")) + QStringLiteral("1901");
        const QString digits20 = QStringLiteral("79131234567890123456");
        QTest::newRow("first name: apostrophes out, cut to 25")
            << int(ImpNF) << QStringLiteral(" Д'Арси") + QString(30, QChar(0x0430)) << QStringLiteral("ДАрси") + QString(20, QChar(0x0430));
        QTest::newRow("last name cut to 30") << int(ImpNL) << QString(31, QLatin1Char('L')) << QString(30, QLatin1Char('L'));
        QTest::newRow("last name apostrophe dropped") << int(ImpNL) << QStringLiteral("О'Коннор") << QStringLiteral("ОКоннор");
        QTest::newRow("patronymic cut to 30") << int(ImpNM) << QString(35, QLatin1Char('m')) << QString(30, QLatin1Char('m'));
        QTest::newRow("phone: + out, blanks stay") << int(ImpMPHONE) << QStringLiteral("+7 913 123-45") << QStringLiteral("7 913 123-45");
        QTest::newRow("phone cut to 20 before + goes") << int(ImpMPHONE) << QStringLiteral("+") + digits20 << digits20.left(19);
        QTest::newRow("prefix untouched") << int(ImpPERS) << QStringLiteral("Ув.'") + QString(40, QLatin1Char('p'))
                                          << QStringLiteral("Ув.'") + QString(40, QLatin1Char('p'));
        QTest::newRow("best name: apostrophes out, cut to 30")
            << int(ImpNDEF) << QStringLiteral("Сан'") + QString(40, QLatin1Char('n')) << QStringLiteral("Сан") + QString(27, QLatin1Char('n'));
        QTest::newRow("e-mail keeps its apostrophe") << int(ImpEMAIL) << QStringLiteral("o'k@x.ru") << QStringLiteral("o'k@x.ru");
        QTest::newRow("sex as given") << int(ImpPOL) << QStringLiteral("ж") << QStringLiteral("ж");
        QTest::newRow("birthday dd.mm.yyyy stays") << int(ImpDTDAYROJD) << QStringLiteral("05.03.1980") << QStringLiteral("05.03.1980");
        QTest::newRow("birthday with one-digit day") << int(ImpDTDAYROJD) << QStringLiteral("5.03.1980") << today1901;
        QTest::newRow("birthday with two-digit year") << int(ImpDTDAYROJD) << QStringLiteral("05.03.80") << today1901;
        QTest::newRow("birthday with slashes") << int(ImpDTDAYROJD) << QStringLiteral("05/03/1980") << today1901;
        QTest::newRow("empty birthday") << int(ImpDTDAYROJD) << QString() << today1901;
        QTest::newRow("impossible day keeps its shape") << int(ImpDTDAYROJD) << QStringLiteral("45.03.1980") << QStringLiteral("45.03.1980");
    }
    void cleaningRules()
    {
        QFETCH(int, field);
        QFETCH(QString, input);
        ImportOptions o;
        o.fields[field] = {true, 1, {}};
        const ImportValues v = CleanImportValues({QStringLiteral("x"), input}, o, kToday);
        QTEST(v.at(field), "stored");
    }

    void defaultsWhenNotTickedOrTheLineIsShort()
    {
        ImportOptions o;
        o.fields[ImpNL] = {true, 5, QStringLiteral(" Д'ефолт ")};
        o.fields[ImpNF] = {false, 0, QStringLiteral("Имя")};
        const ImportValues v = CleanImportValues(SplitImportLine(QStringLiteral("a ; b;c")), o, kToday);
        QCOMPARE(v.at(ImpNL), QStringLiteral("Дефолт")); // the default is cleaned like a file value
        QCOMPARE(v.at(ImpNF), QStringLiteral("Имя"));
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
        QTest::newRow("UTF-8 with its mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << true;
    }
    void fileIsReadInItsEncoding()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        ImportFileText file;
        QVERIFY(ReadImportFile(writeFile(m_dir, QStringLiteral("enc.txt"), bytes), file));
        QCOMPARE(file.lines, QStringList({"Телефон;Фамилия", "79131;Ёжиков", "79132;Щукин"}));
        QCOMPARE(file.encoding != ImportEncoding::Win1251, utf8);
        QCOMPARE(ImportEncodingNote(file.encoding).isEmpty(), !utf8);
        QVERIFY(!ReadImportFile(m_dir.filePath(QStringLiteral("missing.txt")), file));
    }

    void loadWritesEveryClientWithItsGroups_data()
    {
        QTest::addColumn<bool>("markerOnly");
        QTest::newRow("key returned by the insert") << false;
        QTest::newRow("marker read-back") << true;
    }
    void loadWritesEveryClientWithItsGroups()
    {
        QFETCH(bool, markerOnly);
        const qint64 g1 = fixture::group(QStringLiteral("Все"), 0);
        const qint64 g2 = fixture::group(QStringLiteral("Импорт"), g1);
        const qint64 before = fixture::client(QStringLiteral("Был"), QStringLiteral("79130000000"));
        const QString path = writeFile(m_dir, QStringLiteral("load.txt"),
                                       cp1251(QStringLiteral("Телефон;Фамилия;Имя;ДР\r\n\r\n+79131111111;О'Брайен;Анна;05.03.1980\r\n"
                                                             "   \r\n79132222222;Петров\r\n+79130000000;Дубль;;1.1.2000\r\n\r\n")));
        ImportOptions o = phoneAndNames({g1, g2, g1}); // a group named twice is linked once
        o.skipFirst = true;
        o.allowMailings = false;
        o.markerOnly = markerOnly;
        QList<QPair<int, int>> seen;
        ImportResult result;
        QString error;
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
            links << rel(0, g1, v.at(0).toLongLong()) << rel(0, g2, v.at(0).toLongLong());
        }
        links.sort();
        QStringList stored = fixture::links();
        stored.sort();
        QCOMPARE(stored, links);
    }

    void headerOnlyFileWithSkipCommitsNothing()
    {
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        const QString path = writeFile(m_dir, QStringLiteral("header.txt"), cp1251(QStringLiteral("\r\n Телефон;Фамилия \r\n\r\n")));
        ImportOptions o = phoneAndNames({g});
        o.skipFirst = true;
        ImportResult result;
        QString error;
        QVERIFY(ImportClients(fixture::user1(), path, o, {}, {}, result, error));
        QCOMPARE(result.count, 1);
        QCOMPARE(result.imported, 0);
        QCOMPARE(clientCount(), 0);
    }

    void oneBadLineRollsBackTheWholeLoad_data()
    {
        QTest::addColumn<QString>("badLine");
        QTest::newRow("day 45") << QStringLiteral("79133;Плохой;Имя;45.03.1980");
        QTest::newRow("prefix longer than its column")
            << QStringLiteral("79133;Плохой;Имя;01.01.1980;") + QString(60, QLatin1Char('P'));
    }
    void oneBadLineRollsBackTheWholeLoad()
    {
        QFETCH(QString, badLine);
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        ImportOptions o = phoneAndNames({g});
        o.fields[ImpPERS] = {true, 4, {}}; // the prefix is written uncut
        const QString path = writeFile(m_dir, QStringLiteral("bad.txt"),
                                       cp1251(QStringLiteral("79131;Первый;А\r\n79132;Второй;Б\r\n") + badLine
                                              + QStringLiteral("\r\n79134;Четвертый;Г\r\n")));
        ImportResult result;
        QString error;
        QVERIFY(!ImportClients(fixture::user1(), path, o, {}, {}, result, error));
        QCOMPARE(error, QStringLiteral("Ошибка! Информация не сохранена, проблемы с БД!"));
        QCOMPARE(result.failedLine, 3);
        QCOMPARE(result.imported, 0);
        QCOMPARE(clientCount(), 0);
        QCOMPARE(fixture::links(), QStringList());
    }

    void cancelBetweenLinesKeepsNothing()
    {
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        QByteArray text;
        for (int i = 0; i < 50; ++i)
            text += "7913" + QByteArray::number(i) + ";N\r\n";
        const QString path = writeFile(m_dir, QStringLiteral("cancel.txt"), text);
        int asked = 0;
        ImportResult result;
        QString error;
        QVERIFY(!ImportClients(fixture::user1(), path, phoneAndNames({g}), {}, [&] { return ++asked > 10; }, result, error));
        QVERIFY(result.cancelled);
        QCOMPARE(result.count, 10);
        QCOMPARE(error, import_text::cancelled);
        QCOMPARE(clientCount(), 0);
    }

    void noConnectionNothingRead()
    {
        const QString path = writeFile(m_dir, QStringLiteral("conn.txt"), "79131;N\r\n");
        main_settings_rec_type s = fixture::user1();
        s.DBFBusername.clear();
        ImportResult result;
        QString error;
        QVERIFY(!ImportClients(s, path, phoneAndNames({1}), {}, {}, result, error));
        QCOMPARE(error, QStringLiteral("Не указано имя пользователя БД!"));
        QCOMPARE(result.count, 0);
    }
};

QTEST_GUILESS_MAIN(TestImportOps)
#include "tst_importops.moc"
