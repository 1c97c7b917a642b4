// Client lists as offices have them: delimited text with quotes, the sheets LibreOffice saves as
// .xlsx, .ods and CSV, and phone books in vCard 2.1, 3.0 and 4.0; read into records and loaded
// into the test server.
#include "contacts/importops.h"
#include "contacts/importread.h"
#include "fixture.h"
#include "support/office.h"

#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

using namespace tlvx;

namespace {
using fixture::cp1251;
using fixture::writeFile;
// A fixed day is passed as o.today so that the birthday the load fills in for clients without one
// is predictable.
const QDate kToday(2024, 7, 9);

// Quoted-printable as phones write it: every byte outside printable ASCII as =XX, lines broken
// with a soft "=" before 76 characters, never inside an =XX.
QByteArray quotedPrintable(const QByteArray &bytes, qsizetype firstLineUsed)
{
    // Each input byte becomes one piece: itself, or "=" followed by two uppercase hex digits.
    // Pieces are never split across a soft break.
    QByteArray out;
    // The column starts where the property head ends, because the encoded value shares the head's
    // line.
    qsizetype column = firstLineUsed;
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        // Control bytes, every byte from 0x7F up (each byte of a multibyte UTF-8 letter) and "="
        // itself are escaped. rightJustified pads single digits, so 0x0A gives "=0A".
        const QByteArray piece = (b < 0x20 || b >= 0x7F || b == '=') ? "=" + QByteArray::number(b, 16).toUpper().rightJustified(2, '0')
                                                                       : QByteArray(1, ch);
        // After a head of 42 characters, ten three-character pieces bring the column to 72. The
        // eleventh would reach 75, so "=\r\n" goes first and the column restarts at 0. Lines stay
        // at 73 characters plus the soft "=".
        if (column + piece.size() > 73) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    }
    return out;
}

// The head is passed in so its length counts against the first line's limit.
QByteArray qpLine(const QByteArray &head, const QByteArray &bytes) { return head + quotedPrintable(bytes, head.size()) + "\r\n"; }

// The table every kind of file holds: a header row, then five clients; the last two rows are
// equal (LibreOffice stores them once, repeated).
const QString kFods = QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
<number:date-style style:name="N1"><number:day number:style="long"/><number:text>.</number:text><number:month number:style="long"/><number:text>.</number:text><number:year number:style="long"/></number:date-style>
<number:number-style style:name="N2"><number:number number:decimal-places="0" number:min-integer-digits="1"/></number:number-style>
<style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>
<style:style style:name="ce2" style:family="table-cell" style:data-style-name="N2"/>
</office:automatic-styles>
<office:body><office:spreadsheet>
<table:table table:name="Клиенты">
<table:table-row>%1</table:table-row>
<table:table-row>%2</table:table-row>
<table:table-row>%3</table:table-row>
<table:table-row>%4</table:table-row>
<table:table-row table:number-rows-repeated="2">%5</table:table-row>
</table:table>
<table:table table:name="Другой"><table:table-row><table:table-cell office:value-type="string"><text:p>Лишний лист</text:p></table:table-cell></table:table-row></table:table>
</office:spreadsheet></office:body></office:document>
)");

// A line break in the text becomes a separate text:p paragraph, which is how a spreadsheet cell
// holds several lines. Each part is HTML-escaped so quotes and "&" survive the XML.
QString textCell(const QString &t)
{
    QString ps;
    for (const QString &p : t.split(QLatin1Char('\n')))
        ps += QStringLiteral("<text:p>%1</text:p>").arg(p.toHtmlEscaped());
    return QStringLiteral("<table:table-cell office:value-type=\"string\">%1</table:table-cell>").arg(ps);
}
// The phone is a float cell in style ce2, which shows no decimals, so LibreOffice writes it back
// as plain digits and not in exponent form.
QString numberCell(const QString &n)
{
    return QStringLiteral("<table:table-cell table:style-name=\"ce2\" office:value-type=\"float\" office:value=\"%1\"><text:p>%1</text:p></table:table-cell>")
        .arg(n);
}
QString dateCell(const QDate &d)
{
    return QStringLiteral("<table:table-cell table:style-name=\"ce1\" office:value-type=\"date\" office:date-value=\"%1\"><text:p>%2</text:p></table:table-cell>")
        .arg(d.toString(Qt::ISODate), d.toString(QStringLiteral("dd.MM.yyyy")));
}
// A run of several empty cells is one element with a repeat count, as LibreOffice writes it, so
// readers must expand it to keep later columns in place.
QString emptyCells(int n)
{
    return n == 1 ? QStringLiteral("<table:table-cell/>")
                  : QStringLiteral("<table:table-cell table:number-columns-repeated=\"%1\"/>").arg(n);
}

// The header row is made from VCardColumns, so it carries the same captions the readers produce
// for a phone book. The fifth argument fills the row that kFods marks as repeated twice.
QString tableFile()
{
    QString header;
    for (const QString &h : VCardColumns())
        header += textCell(h);
    return kFods.arg(header,
                     textCell(QStringLiteral("Иванов")) + textCell(QStringLiteral("Иван")) + textCell(QStringLiteral("Иванович"))
                         + numberCell(QStringLiteral("79131234501")) + dateCell(QDate(1990, 5, 12))
                         + textCell(QStringLiteral("ivanov@example.ru")) + textCell(QStringLiteral("ООО \"Ромашка\"")),
                     // The phone as a text cell: "quote all text cells" quotes it.
                     textCell(QStringLiteral("Петрова")) + textCell(QStringLiteral("Анна")) + emptyCells(1)
                         + textCell(QStringLiteral("79131234502")) + emptyCells(2) + textCell(QStringLiteral("ИП Петрова; опт")),
                     textCell(QStringLiteral("Сидоров")) + textCell(QStringLiteral("Пётр")) + textCell(QStringLiteral("Петрович"))
                         + numberCell(QStringLiteral("79131234503")) + dateCell(QDate(1985, 2, 1)) + emptyCells(1)
                         + textCell(QStringLiteral("Склад, цех 2\nворота 3")),
                     textCell(QStringLiteral("Кузнецов")) + textCell(QStringLiteral("Олег")) + emptyCells(1)
                         + numberCell(QStringLiteral("79131234504")));
}

// The same five clients as phones and mail programs export them, one card per version and habit.
QByteArray phoneBook()
{
    // Five cards in five styles, which must give the same rows as the sheet's five clients.
    QByteArray v;
    // 2.1 as Android writes it: quoted-printable UTF-8 with soft line breaks; the home number
    // first, the mobile after it.
    v += "BEGIN:VCARD\r\nVERSION:2.1\r\n";
    v += qpLine("N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:", QStringLiteral("Иванов;Иван;Иванович;;").toUtf8());
    v += qpLine("FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:", QStringLiteral("Иван Иванович Иванов").toUtf8());
    // The home number comes before the mobile one, yet the record must carry the mobile
    // 79131234501.
    v += "TEL;HOME:+7 383 222-33-44\r\nTEL;CELL:79131234501\r\nEMAIL;HOME:ivanov@example.ru\r\nBDAY:1990-05-12\r\n";
    v += qpLine("ORG;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:", QStringLiteral("ООО \"Ромашка\"").toUtf8());
    v += "END:VCARD\r\n";
    // 3.0 as an iPhone writes it: grouped properties, several TYPE parameters, an escaped ";".
    v += QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nPRODID:-//Apple Inc.//iPhone OS 17.1//EN\r\nN:Петрова;Анна;;;\r\n"
                        "FN:Анна Петрова\r\nORG:ИП Петрова\\; опт;\r\nitem1.TEL;type=pref:+7 383 000-00-01\r\n"
                        "item1.X-ABLabel:_$!<Other>!$_\r\nTEL;type=CELL;type=VOICE:79131234502\r\nEND:VCARD\r\n")
             .toUtf8();
    // 4.0: the number as a tel: address, a quoted TYPE list, a basic date, escapes in ORG.
    v += QStringLiteral("BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Пётр Петрович Сидоров\r\nN:Сидоров;Пётр;Петрович;;\r\n"
                        "TEL;VALUE=uri;TYPE=\"voice,cell\":tel:79131234503\r\nBDAY:19850201\r\n"
                        "ORG:Склад\\, цех 2\\nворота 3\r\nEND:VCARD\r\n")
             .toUtf8();
    // 2.1 from an old phone in Windows-1251.
    v += "BEGIN:VCARD\r\nVERSION:2.1\r\n";
    // The name bytes are Windows-1251, so the reader must honour the CHARSET parameter before
    // decoding the quoted-printable.
    v += qpLine("N;CHARSET=WINDOWS-1251;ENCODING=QUOTED-PRINTABLE:", cp1251(QStringLiteral("Кузнецов;Олег;;;")));
    v += "TEL;CELL;PREF:79131234504\r\nEND:VCARD\r\n";
    // 3.0 with folded lines: a Cyrillic note folded inside a letter, a photo whose base64 lines
    // end in "=", and the number itself folded.
    const QByteArray note = "NOTE:" + QStringLiteral("Постоянный клиент, звонить после обеда").toUtf8();
    // This second Кузнецов card must give the same row as the Windows-1251 card above it, matching
    // the sheet's repeated last row.
    v += "BEGIN:VCARD\r\nVERSION:3.0\r\n" + QStringLiteral("N:Кузнецов;Олег;;;\r\n").toUtf8();
    // The continuation line begins with one space. Unfolding drops the line break and that space,
    // so the note is rejoined exactly.
    v += note.left(40) + "\r\n " + note.mid(40) + "\r\n";
    // The photo's base64 lines end in "=", and the card has no quoted-printable encoding. The
    // reader must not treat that "=" as a soft break that would swallow the TEL line.
    v += "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQAAAQABAAD=\r\n AAAA=\r\n";
    // The number is folded in the middle, so only after unfolding does it read 79131234504.
    v += "TEL;TYPE=CELL:7913123\r\n 4504\r\nEND:VCARD\r\n";
    return v;
}

// The file is probed first; a failed probe aborts the whole test run. Every record is collected by
// a callback that returns true each time. A read error is handed back through error when asked
// for, and otherwise printed as a warning.
QList<ImportRecord> records(const QString &path, const ImportReadSettings &settings = {}, QString *error = nullptr)
{
    ImportSourceInfo info;
    if (!ProbeImportFile(path, settings, info))
        qFatal("cannot probe the file");
    QList<ImportRecord> got;
    QString e;
    if (!ForEachImportRecord(path, info, [&](const ImportRecord &r) { got << r; return true; }, e) && !error)
        qWarning("%s", qPrintable(e));
    if (error)
        *error = e;
    return got;
}

// Sheets and cards can pad a record with empty trailing fields. These are stripped so a short row
// such as the Кузнецов row in kRows can be compared.
QStringList withoutTrailingEmpty(QStringList fields)
{
    while (!fields.isEmpty() && fields.last().isEmpty())
        fields.removeLast();
    return fields;
}

// The table's rows as every reader must give them.
const QList<QStringList> kRows{
    VCardColumns(),
    {"Иванов", "Иван", "Иванович", "79131234501", "12.05.1990", "ivanov@example.ru", "ООО \"Ромашка\""},
    {"Петрова", "Анна", "", "79131234502", "", "", "ИП Петрова; опт"},
    {"Сидоров", "Пётр", "Петрович", "79131234503", "01.02.1985", "", "Склад, цех 2\nворота 3"},
    {"Кузнецов", "Олег", "", "79131234504"},
    {"Кузнецов", "Олег", "", "79131234504"},
};
} // namespace

// The converted files are made once for all tests in initTestCase. Each test wipes only the user
// data.
class TestImportFiles : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Holds the path of each file: the ones office::convert made, keyed by the names in
    // initTestCase, plus "vcf" for the phone book written directly.
    QHash<QString, QString> m_files; // made by LibreOffice, by name

private slots:
    // The sheet is written once as flat ODF, then converted by LibreOffice into each format. A
    // profile directory inside the temporary directory keeps the conversions away from any user
    // profile.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString table = writeFile(m_dir, QStringLiteral("clients.fods"), tableFile().toUtf8());
        const QString profile = m_dir.filePath(QStringLiteral("profile"));
        const QList<QPair<QString, QString>> made{
            {QStringLiteral("xlsx"), QStringLiteral("xlsx")},
            {QStringLiteral("ods"), QStringLiteral("ods")},
            // ";", UTF-8 (76), every text cell quoted.
            {QStringLiteral("csv-utf8-quote-all"), QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,76,1,,0,true")},
            // ";", Windows-1251 (34), quotes only where a field needs them.
            {QStringLiteral("csv-1251"), QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,34,1")},
            {QStringLiteral("csv-comma"), QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1")},
            {QStringLiteral("csv-tab"), QStringLiteral("csv:Text - txt - csv (StarCalc):9,34,76,1")},
        };
        // The first number in each CSV filter is the ASCII code of the field separator: 59 ";", 44
        // ",", 9 tab. The second, 34, is the '"' used to quote text.
        for (const auto &[name, filter] : made) {
            QString error;
            const QString out = office::convert(table, filter, m_dir.filePath(name), profile, &error);
            // A conversion that returns no path fails initTestCase with the converter's error, so
            // no test runs on a missing file.
            QVERIFY2(!out.isEmpty(), qPrintable(error));
            m_files.insert(name, out);
        }
        m_files.insert(QStringLiteral("vcf"), writeFile(m_dir, QStringLiteral("phone.vcf"), phoneBook()));
    }

    // Wiping user data before each test keeps the row counts in the load tests from seeing clients
    // stored by an earlier test.
    void init() { testenv::wipeUserData(); }

    // Quoted fields as spreadsheets write them; a line without quotes splits as it always has.
    void recordIsSplitAsSpreadsheetsWriteIt_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QStringList>("fields");
        // Outside quotes, fields are trimmed, and a trailing separator yields one empty last
        // field.
        QTest::newRow("no quotes: as before") << " a ; b;c;" << ";" << QStringList{"a", "b", "c", ""};
        QTest::newRow("doubled quotes") << "\"ООО \"\"Ромашка\"\"\";x" << ";" << QStringList{"ООО \"Ромашка\"", "x"};
        QTest::newRow("separator inside quotes") << "\"ИП Петрова; опт\";79131" << ";" << QStringList{"ИП Петрова; опт", "79131"};
        QTest::newRow("every text quoted") << "\"Иванов\";\"79131234501\";" << ";" << QStringList{"Иванов", "79131234501", ""};
        QTest::newRow("quote inside a field is text") << "ООО \"Ромашка\";x" << ";" << QStringList{"ООО \"Ромашка\"", "x"};
        QTest::newRow("blanks around quotes") << " \" a \" ;b" << ";" << QStringList{"a", "b"};
        // Text following the closing quote is appended to the field, so "\"a\"b" gives "ab".
        QTest::newRow("text after the closing quote") << "\"a\"b;c" << ";" << QStringList{"ab", "c"};
        QTest::newRow("empty quoted") << "\"\";x" << ";" << QStringList{"", "x"};
        QTest::newRow("line break inside quotes") << "\"a\nb\";c" << ";" << QStringList{"a\nb", "c"};
        QTest::newRow("tab separator") << "a\t\"b\tc\"\t" << "\t" << QStringList{"a", "b\tc", ""};
        QTest::newRow("comma separator") << "\"Склад, цех\",1" << "," << QStringList{"Склад, цех", "1"};
        // A quote that never closes takes the rest of the record, separators included, as one
        // field.
        QTest::newRow("unclosed quote takes the rest") << "\"open;x" << ";" << QStringList{"open;x"};
    }
    void recordIsSplitAsSpreadsheetsWriteIt()
    {
        QFETCH(QString, record);
        QFETCH(QString, separator);
        QTEST(SplitImportRecord(record, separator.front()), "fields");
    }

    // Read together, the rows expect ";" as the fallback. "," is chosen when each line holds the
    // same nonzero number of commas outside quotes; otherwise ";" wins. Separators inside quotes
    // do not count, and a quoted field spanning two lines is counted as one record.
    void separatorIsFoundFromTheFirstLines_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("separator");
        QTest::newRow("semicolons in every line") << QStringList{"a;b,c", "d;e,f,g"} << ";";
        QTest::newRow("a semicolon with uneven commas") << QStringList{"a;b,c", "d,e,f"} << ";";
        QTest::newRow("a semicolon in a text of a comma file") << QStringList{"x,y,ИП; опт", "a,b,c"} << ",";
        QTest::newRow("tabs") << QStringList{"a\tb", "c\td"} << "\t";
        QTest::newRow("commas, as many in each line") << QStringList{"a,b,c", "d,e,f"} << ",";
        // The comma counts are 1 and 0, which are uneven, so the fallback ";" is kept.
        QTest::newRow("commas in text only") << QStringList{"Иванов, Иван", "Петров"} << ";";
        QTest::newRow("semicolon only inside quotes") << QStringList{"\"x;y\",b", "c,d"} << ",";
        QTest::newRow("a quoted field over two lines") << QStringList{"\"Склад, цех", "ворота\",1", "x,2"} << ",";
        QTest::newRow("one column") << QStringList{"79131", "79132"} << ";";
    }
    void separatorIsFoundFromTheFirstLines()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, separator);
        QCOMPARE(QString(DetectImportSeparator(lines)), separator);
    }

    // Each expected list gives, for the ten fields in the order of the column comment, the index
    // of the row cell that names it, or -1. In "office captions", the first slot gets 1, the
    // column of the second caption.
    void headerRowNamesTheColumns_data()
    {
        QTest::addColumn<QStringList>("row");
        QTest::addColumn<bool>("header");
        QTest::addColumn<QList<int>>("columns"); // NF, NL, NM, MPHONE, PERS, NDEF, EMAIL, WWW, POL, DTDAYROJD
        QTest::newRow("office captions") << QStringList{"Фамилия", "Имя", "Отчество", "Телефон", "Дата рождения", "E-mail"} << true
                                         << QList<int>{1, 0, 2, 3, -1, -1, 5, -1, -1, 4};
        QTest::newRow("other columns around") << QStringList{"ФИО", "Сотовый:", "e-mail", "Адрес"} << true
                                              << QList<int>{-1, -1, -1, 1, -1, -1, 2, -1, -1, -1};
        // The dialog's own labels are recognised despite their number prefix and trailing colon.
        QTest::newRow("the dialog's own labels") << QStringList{"1. Имя:", "4. Сотовый:", "10. День рожд:"} << true
                                                 << QList<int>{0, -1, -1, 1, -1, -1, -1, -1, -1, 2};
        // One recognised caption beside an empty cell still makes the row a header.
        QTest::newRow("a lone caption") << QStringList{"Телефон", ""} << true << QList<int>{-1, -1, -1, 0, -1, -1, -1, -1, -1, -1};
        QTest::newRow("data") << QStringList{"Иванов", "Иван", "79131234501"} << false << QList<int>(10, -1);
        // One caption among cells that are not captions leaves the row as data, and no column is
        // mapped.
        QTest::newRow("one name among data") << QStringList{"79131", "Имя"} << false << QList<int>(10, -1);
    }
    void headerRowNamesTheColumns()
    {
        QFETCH(QStringList, row);
        bool header = false;
        const std::array<int, 10> columns = ImportHeaderColumns(row, &header);
        QTEST(header, "header");
        QTEST(QList<int>(columns.begin(), columns.end()), "columns");
    }

    // A record over several lines keeps the number of the line it starts on, later records keep
    // theirs, and a quote never closed is refused with its line.
    void recordsKeepTheFilesLineNumbers()
    {
        const QString path = writeFile(m_dir, QStringLiteral("multi.csv"),
                                       "a;\"x\r\n\r\ny\";b\r\n\r\nc;d\r\n\"open;e\r\nf;g\r\n");
        QString error;
        const QList<ImportRecord> got = records(path, {}, &error);
        QCOMPARE(got.size(), 2);
        // The CRLF breaks inside the quoted field come back as "\n", including the empty line
        // between them.
        QCOMPARE(got.at(0).fields, QStringList({"a", "x\n\ny", "b"}));
        QCOMPARE(got.at(0).lineNo, 1);
        QCOMPARE(got.at(1).fields, QStringList({"c", "d"}));
        QCOMPARE(got.at(1).lineNo, 5);
        QCOMPARE(error, import_read_text::openQuote.arg(6));

        // The load names the line and stores nothing.
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        ImportOptions o;
        // Maps column 0 to the NL field with no default, the least a load needs to reach the
        // reading stage.
        o.fields[ImpNL] = {true, 0, {}};
        o.groupIds = {g};
        ImportResult result;
        // The load refuses with the same message and stores nothing, even though the first two
        // records could be read: the whole file is read before anything is written.
        QVERIFY(!ImportClients(fixture::user1(), path, o, {}, {}, result, error));
        QCOMPARE(error, import_read_text::openQuote.arg(6));
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from CLIENTS2USER")).toInt(), 0);
    }

    // Every file LibreOffice makes of the table, and the phone book, gives the table's rows with
    // the file's own line or row numbers; only the first sheet is read.
    void filesGiveTheTablesRows_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QList<int>>("lines");
        // Sheets number each row, so the repeated last row becomes 6.
        const QList<int> rows{1, 2, 3, 4, 5, 6};
        // The line break inside the fourth row's last field takes a line of the file.
        const QList<int> csvLines{1, 2, 3, 4, 6, 7};
        QTest::newRow(".xlsx") << "xlsx" << int(ImportKind::Xlsx) << ";" << rows;
        QTest::newRow(".ods") << "ods" << int(ImportKind::Ods) << ";" << rows;
        QTest::newRow("CSV UTF-8, every text quoted") << "csv-utf8-quote-all" << int(ImportKind::Text) << ";" << csvLines;
        QTest::newRow("CSV Windows-1251") << "csv-1251" << int(ImportKind::Text) << ";" << csvLines;
        QTest::newRow("CSV with commas") << "csv-comma" << int(ImportKind::Text) << "," << csvLines;
        QTest::newRow("CSV with tabs") << "csv-tab" << int(ImportKind::Text) << "\t" << csvLines;
    }
    // The probe must name the file's kind and give no refusal. A separator is checked only for
    // text files, because sheets have none. Only the first sheet is read, which is why the record
    // count equals kRows.
    void filesGiveTheTablesRows()
    {
        QFETCH(QString, file);
        QFETCH(int, kind);
        QFETCH(QString, separator);
        QFETCH(QList<int>, lines);
        const QString path = m_files.value(file);
        ImportSourceInfo info;
        QVERIFY(ProbeImportFile(path, {}, info));
        QCOMPARE(int(info.kind), kind);
        QVERIFY(info.refusal.isEmpty());
        if (info.kind == ImportKind::Text)
            QCOMPARE(QString(info.separator), separator);
        const QList<ImportRecord> got = records(path);
        QCOMPARE(got.size(), kRows.size());
        for (qsizetype i = 0; i < got.size(); ++i) {
            QCOMPARE(withoutTrailingEmpty(got.at(i).fields), kRows.at(i));
            QCOMPARE(got.at(i).lineNo, lines.at(i));
        }
    }

    // The book has five cards and no header row, so it yields kRows minus its caption row. Each
    // record's line number must be the 1-based line of its own BEGIN:VCARD, found here by
    // splitting the generated book on "\n".
    void phoneBookGivesItsCards()
    {
        const QList<ImportRecord> got = records(m_files.value(QStringLiteral("vcf")));
        QCOMPARE(got.size(), kRows.size() - 1);
        for (qsizetype i = 0; i < got.size(); ++i)
            QCOMPARE(withoutTrailingEmpty(got.at(i).fields), kRows.at(i + 1));
        QList<int> begins;
        for (const ImportRecord &r : got)
            begins << r.lineNo;
        QList<int> beginLines;
        const QList<QByteArray> lines = phoneBook().split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines.at(i).trimmed() == "BEGIN:VCARD")
                beginLines << int(i + 1);
        QCOMPARE(begins, beginLines);
    }

    // The number a card offers, its birthday in every form, and a card with a display name only.
    void vcardFieldsInTheirForms()
    {
        const QByteArray cards = QStringLiteral(
                                     "BEGIN:VCARD\r\nVERSION:3.0\r\nN:;;;;\r\nFN:Сан Саныч\r\nTEL;TYPE=HOME:111\r\n"
                                     "TEL;TYPE=WORK:222\r\nBDAY:--0512\r\nEND:VCARD\r\n"
                                     "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ирина Орлова\r\nN:Орлова;Ирина;;;\r\nTEL;TYPE=work:333\r\n"
                                     "TEL;TYPE=mobile:444\r\nBDAY:1990-05-12T00:00:00Z\r\nEMAIL;TYPE=work:orlova@example.ru\r\n"
                                     "EMAIL:second@example.ru\r\nEND:VCARD\r\n"
                                     "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Тестов;Тест\r\nTEL;VOICE:555\r\nTEL;X-CUSTOM:666\r\n"
                                     "BDAY:19900512\r\nEMAIL;INTERNET:t@example.ru\r\nEND:VCARD\r\n"
                                     "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Пусто\r\nEND:VCARD\r\n")
                                     .toUtf8();
        const QList<ImportRecord> got = records(writeFile(m_dir, QStringLiteral("forms.vcf"), cards));
        QCOMPARE(got.size(), 4);
        QCOMPARE(got.at(0).fields, QStringList({"", "Сан Саныч", "", "111", "12.05.1901", "", ""}));
        // The mobile number 444 is taken although the work number comes first, and only the first
        // EMAIL is kept.
        QCOMPARE(got.at(1).fields, QStringList({"Орлова", "Ирина", "", "444", "12.05.1990", "orlova@example.ru", ""}));
        QCOMPARE(got.at(2).fields, QStringList({"Тестов", "Тест", "", "555", "12.05.1990", "t@example.ru", ""}));
        QCOMPARE(got.at(3).fields, QStringList({"", "Пусто", "", "", "", "", ""}));
    }

    // Each kind loads into the directory as the office expects: the header maps the columns and
    // is not loaded, no value keeps the file's quotes, a ";" inside quotes stays in its field.
    void filesLoadAsTheOfficeExpects_data()
    {
        QTest::addColumn<QString>("file");
        for (const char *f : {"xlsx", "ods", "csv-utf8-quote-all", "csv-1251", "csv-comma", "csv-tab", "vcf"})
            QTest::newRow(f) << QString::fromLatin1(f);
    }
    void filesLoadAsTheOfficeExpects()
    {
        QFETCH(QString, file);
        const QString path = m_files.value(file);
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        // As the dialog and tlvxctl set the load up from the file's own column names.
        ImportPreview preview;
        // The preview must show a header row for every sheet and CSV but not for the phone book.
        // For the phone book, the preview still maps the phone to column 3, so the loop below
        // works for every kind.
        QVERIFY(ReadImportPreview(path, preview));
        QVERIFY(preview.refusal.isEmpty());
        QCOMPARE(preview.header, file != QLatin1String("vcf"));
        ImportOptions o;
        for (int f = 0; f < ImportFieldCount; ++f)
            if (preview.headerColumns.at(f) >= 0)
                o.fields[f] = {true, preview.headerColumns.at(f), {}};
        QCOMPARE(o.fields[ImpMPHONE].column, 3);
        // The organisation is mapped to column 6 by hand, whatever the preview found for it.
        o.fields[ImpNDEF] = {true, 6, {}}; // the organisation, by hand
        o.fields[ImpPOL].defaultValue = QStringLiteral("М");
        // Skipping the first row follows the preview, so captions are never loaded as a client
        // while every card is.
        o.skipFirst = preview.header;
        o.read.separator = preview.separator;
        o.groupIds = {g};
        // A missing birthday is stored from this day: its day and month with year 1901, as none
        // shows below.
        o.today = kToday;
        // The table's last row is there twice (an .ods keeps it as a repeated row): both load here.
        o.duplicates = DuplicatePolicy::Add;
        ImportResult result;
        QString error;
        QVERIFY2(ImportClients(fixture::user1(), path, o, {}, {}, result, error), qPrintable(error));
        QCOMPARE(result.imported, 5);

        const QString none = QStringLiteral("09.07.1901");
        // The quotes around the company name stay as text and are not removed as field quotes. The
        // line break inside the warehouse address is stored as a space.
        const QList<QStringList> want{
            {"Иванов", "Иван", "Иванович", "79131234501", "12.05.1990", "ivanov@example.ru", "ООО \"Ромашка\""},
            {"Петрова", "Анна", "", "79131234502", none, "", "ИП Петрова; опт"},
            {"Сидоров", "Пётр", "Петрович", "79131234503", "01.02.1985", "", "Склад, цех 2 ворота 3"},
            {"Кузнецов", "Олег", "", "79131234504", none, "", ""},
            {"Кузнецов", "Олег", "", "79131234504", none, "", ""},
        };
        QList<QStringList> stored;
        for (const QVariantList &r : fixture::rows(QStringLiteral("select NL, NF, NM, MPHONE, DTDAYROJD, EMAIL, NDEF "
                                                                  "from CLIENTS2USER order by ID"))) {
            QStringList s;
            for (const QVariant &v : r)
                s << (v.typeId() == QMetaType::QDate ? v.toDate().toString(QStringLiteral("dd.MM.yyyy")) : Trimmed(v.toString()));
            stored << s;
        }
        QCOMPARE(stored, want);
    }

    // A file that says it is a spreadsheet but is not one is refused before anything is written.
    void brokenSpreadsheetIsRefused()
    {
        // "PK\x03\x04" is the ZIP local file header signature, so the file looks like an .xlsx at
        // first. The 200 filler bytes hold no archive behind it.
        QByteArray zip = "PK\x03\x04";
        zip += QByteArray(200, 'x');
        const QString path = writeFile(m_dir, QStringLiteral("broken.xlsx"), zip);
        const qint64 g = fixture::group(QStringLiteral("Все"), 0);
        ImportOptions o;
        o.fields[ImpNL] = {true, 0, {}};
        o.groupIds = {g};
        ImportResult result;
        QString error;
        QVERIFY(!ImportClients(fixture::user1(), path, o, {}, {}, result, error));
        // The refusal text begins with the fixed prefix, and no client row exists afterwards.
        QVERIFY2(error.startsWith(QStringLiteral("Файл не читается как таблица .xlsx")), qPrintable(error));
        QCOMPARE(fixture::scalar(QStringLiteral("select count(*) from CLIENTS2USER")).toInt(), 0);
    }
};

// Runs without a GUI application, because only files and the database are used.
QTEST_GUILESS_MAIN(TestImportFiles)
#include "tst_importfiles.moc"
