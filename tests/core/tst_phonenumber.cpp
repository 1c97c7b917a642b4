// The one rule for written phone numbers: a table of what people write and what is stored or why
// it is refused.
#include "core/phonenumber.h"

#include <QTest>

using namespace tlvx;

class TstPhoneNumber : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs the text as typed and a format code with the expected stored digits and the
    // expected PhoneProblem, kept as an int so written() can compare it without registering the
    // enum as a test type.
    void written_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("stored");   // empty: refused
        QTest::addColumn<int>("problem");
        const int ok = int(PhoneProblem::None);
        // Most rows use format M, which rewrites numbers into the international digit form; the
        // last rows use D and B, which keep the digits as typed.
        const QString M = QStringLiteral("M");
        // Russian numbers as people write them
        QTest::newRow("+7 with brackets and dashes") << "+7 (913) 123-45-67" << M << "79131234567" << ok;
        // A leading 8 becomes 7: the digits 89131234567 are stored as 79131234567.
        QTest::newRow("8 and blanks") << "8 913 123 45 67" << M << "79131234567" << ok;
        QTest::newRow("8 with dashes") << "8-913-1234567" << M << "79131234567" << ok;
        // Ten digits that start with 9 get a 7 put before them. A ten-digit text starting with 7
        // or 0 is refused instead, as the rows further down show.
        QTest::newRow("ten digits") << "9131234567" << M << "79131234567" << ok;
        QTest::newRow("stored form stays") << "79131234567" << M << "79131234567" << ok;
        QTest::newRow("Moscow landline, national") << "(495) 123-45-67" << M << "74951234567" << ok;
        QTest::newRow("no-break blanks of a spreadsheet") << QStringLiteral("+7\u00A0913\u00A0123\u00A045\u00A067") << M
                                                          << "79131234567" << ok;
        QTest::newRow("long dash and points") << QStringLiteral("8\u2013913.123.45.67") << M << "79131234567" << ok;
        // The 00 prefix is dropped, so 0079131234567 is stored as 79131234567.
        QTest::newRow("00 before the country code") << "0079131234567" << M << "79131234567" << ok;
        // The 8 10 prefix is dropped and nothing is added, so the German number is stored as
        // 49301234567.
        QTest::newRow("8-10 before the country code") << "8 10 49 30 1234567" << M << "49301234567" << ok;
        // other countries, written with their code
        QTest::newRow("Ukraine with +") << "+380 50 123 45 67" << M << "380501234567" << ok;
        QTest::newRow("Ukraine without +") << "380501234567" << M << "380501234567" << ok;
        // Fifteen digits pass and the sixteen-digit row is refused, so fifteen is the longest
        // accepted length.
        QTest::newRow("fifteen digits") << "+123456789012345" << M << "123456789012345" << ok;
        // refused, never cut
        QTest::newRow("letters") << QStringLiteral("abc-не номер") << M << "" << int(PhoneProblem::Letters);
        // A Cyrillic letter among the digits is reported as Letters, not as BadCharacter.
        QTest::newRow("letter O for a zero") << QStringLiteral("8913123О567") << M << "" << int(PhoneProblem::Letters);
        QTest::newRow("24 digits") << "791312345678901234567890" << M << "" << int(PhoneProblem::TooLong);
        // Twelve digits starting with 7 are refused as TooLong even though twelve is under
        // fifteen, so Russian numbers are checked for their own exact length.
        QTest::newRow("Russian with a digit too many") << "+7 913 123 45 678" << M << "" << int(PhoneProblem::TooLong);
        QTest::newRow("Russian with a digit too few") << "+7 913 123 45 6" << M << "" << int(PhoneProblem::TooShort);
        // Ten digits starting with 7 are read as a short Russian number, not as a national number
        // that needs a 7 in front.
        QTest::newRow("7 and nine digits") << "7913123456" << M << "" << int(PhoneProblem::TooShort);
        QTest::newRow("three digits") << "123" << M << "" << int(PhoneProblem::TooShort);
        QTest::newRow("sixteen digits with +") << "+1234567890123456" << M << "" << int(PhoneProblem::TooLong);
        // A ten-digit number starting with 0 is not given a 7, because it cannot be a Russian
        // national number.
        QTest::newRow("ten digits of another country") << "0501234567" << M << "" << int(PhoneProblem::NoCountryCode);
        QTest::newRow("plus inside") << "7913+1234567" << M << "" << int(PhoneProblem::MisplacedPlus);
        QTest::newRow("two pluses") << "++79131234567" << M << "" << int(PhoneProblem::MisplacedPlus);
        QTest::newRow("semicolon") << "79131234567;" << M << "" << int(PhoneProblem::BadCharacter);
        QTest::newRow("empty") << "  " << M << "" << int(PhoneProblem::Empty);
        // Separators and a lone plus with no digits count as Empty, not as MisplacedPlus.
        QTest::newRow("only separators") << "+ ( ) -" << M << "" << int(PhoneProblem::Empty);
        // the other formats of the message editor keep the digits as written
        QTest::newRow("short number") << "0611" << "D" << "0611" << ok;
        // In format D blanks are dropped, and three digits are enough, while 123 in format M is
        // TooShort.
        QTest::newRow("short with blanks") << "9 00" << "D" << "900" << ok;
        QTest::newRow("national stays national") << "8 913 123 45 67" << "B" << "89131234567" << ok;
        // Two digits are too few even for format D.
        QTest::newRow("short but two digits") << "06" << "D" << "" << int(PhoneProblem::TooShort);
        QTest::newRow("letters in a short number") << "MTS" << "D" << "" << int(PhoneProblem::Letters);
    }
    // Besides the problem code and the stored digits, ok() must agree with whether a stored form
    // was expected.
    void written()
    {
        QFETCH(QString, written);
        QFETCH(QString, format);
        QFETCH(QString, stored);
        QFETCH(int, problem);
        // The format is passed as a second argument here. The calls below pass only the text, so
        // NormalizePhone must have a default format.
        const PhoneNumber r = NormalizePhone(written, format);
        QCOMPARE(int(r.problem), problem);
        QCOMPARE(r.number, stored);
        QCOMPARE(r.ok(), !stored.isEmpty());
        // A refusal always says why, naming the number as written.
        if (!r.ok()) {
            QVERIFY(!PhoneProblemText(r).isEmpty());
            // The refusal must quote the trimmed input. For the whitespace-only row the trimmed
            // text is empty, and QString::contains of an empty string is true.
            QVERIFY(PhoneRefusalText(written, r).contains(written.trimmed()));
        }
    }

    void refusalNamesTheCharacterAndTheCount()
    {
        // The problem text names the offending character, and for an overlong number it gives the
        // digit count, here 24.
        QCOMPARE(PhoneProblemText(NormalizePhone(QStringLiteral("7913*1234567"))), QStringLiteral("в номере знак «*»"));
        QCOMPARE(PhoneProblemText(NormalizePhone(QStringLiteral("791312345678901234567890"))),
                 QStringLiteral("слишком длинный номер (цифр: 24)"));
    }

    // Duplicates are found by the stored form; an entry that is no number still matches itself.
    void keyComparesWrittenForms()
    {
        // Both written forms normalise to 79131234567, so they give the same key.
        QCOMPARE(PhoneKey(QStringLiteral("8 (913) 123-45-67")), PhoneKey(QStringLiteral("79131234567")));
        // Text that is not a number falls back to its trimmed self as the key.
        QCOMPARE(PhoneKey(QStringLiteral(" abc ")), QStringLiteral("abc"));
        QVERIFY(PhoneKey(QStringLiteral("79131234567")) != PhoneKey(QStringLiteral("79131234568")));
    }
};

// No widgets are involved, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TstPhoneNumber)
#include "tst_phonenumber.moc"
