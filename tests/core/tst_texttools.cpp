/*
 * Data-driven checks of the text helpers: Cyrillic-to-Latin transliteration and Latin detection,
 * number format captions and codes, the text type code, stored message length, SMS part counting
 * and line break conversion. Each `_data` slot builds named columns and rows, and the matching
 * slot fetches them by name and compares one helper's result. Several slots also check that two
 * helpers agree: transliterated text must pass `IsLatinText`, a stored code's position must lead
 * back to the same code through its caption, and `WithCrLf` and `WithLf` must undo each other.
 */
#include "core/texttools.h"

#include <QTest>

using namespace tlvx;
using namespace Qt::StringLiterals;

class TstTextTools : public QObject {
    Q_OBJECT
private slots:
    void translit_data();
    void translit();
    void isLatin_data();
    void isLatin();
    void numberFormatCode_data();
    void numberFormatCode();
    void numberFormatPosition_data();
    void numberFormatPosition();
    void textTypeCode_data();
    void textTypeCode();
    void messageLength_data();
    void messageLength();
    void lengthLabel();
    void smsParts_data();
    void smsParts();
    void lineBreaks_data();
    void lineBreaks();
};

void TstTextTools::translit_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    // Letters that map to several Latin letters take the case of the source letter on every one of
    // them: capital Щ gives all-capital SHCH, and the rest of the word stays lower case.
    QTest::newRow("Щука") << u"Щука"_s << u"SHCHuka"_s;
    // The hard sign maps to a double quote and the soft sign to an underscore; the alphabet rows
    // show the same for both cases.
    QTest::newRow("съешь") << u"съешь"_s << u"s\"esh_"_s;
    QTest::newRow("Ёлка") << u"Ёлка"_s << u"JOlka"_s;
    QTest::newRow("ёжик") << u"ёжик"_s << u"jozhik"_s;
    // In an all-capital word every mapped letter comes out in capitals, so Э gives EH and Х gives
    // KH.
    QTest::newRow("capital word") << u"ЖУК ЭХО ЪЬ"_s << u"ZHUK EHKHO \"_"_s;
    QTest::newRow("mixed case") << u"ПрИвЕт"_s << u"PrIvEt"_s;
    QTest::newRow("small alphabet") << u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя"_s
                                    << u"abvgdejozhzijjklmnoprstufkhcchshshch\"y_ehjuja"_s;
    QTest::newRow("capital alphabet") << u"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ"_s
                                      << u"ABVGDEJOZHZIJJKLMNOPRSTUFKHCCHSHSHCH\"Y_EHJUJA"_s;
    QTest::newRow("sentence") << u"Привет, Мир! Скидка 10% до 31.12."_s
                              << u"Privet, Mir! Skidka 10% do 31.12."_s;
    QTest::newRow("latin digits punctuation")
        << u"Hello, World! 0123456789 .,;:!?'\"()[]{}<>@#$%^&*-+=_/\\|~`"_s
        << u"Hello, World! 0123456789 .,;:!?'\"()[]{}<>@#$%^&*-+=_/\\|~`"_s;
    QTest::newRow("line breaks") << u"да\r\nнет\nок\r"_s << u"da\r\nnet\nok\r"_s;
    QTest::newRow("blanks") << u"  два   слова \t"_s << u"  dva   slova \t"_s;
    // Characters outside the transliteration table pass through unchanged; `translit()` still
    // requires the result to count as Latin, so `IsLatinText` must not flag them (see the matching
    // `isLatin` rows).
    QTest::newRow("letters outside the table") << u"їжак ґанок №5 €"_s << u"їzhak ґanok №5 €"_s;
    QTest::newRow("outside Windows-1251") << u"мир 😀 日本"_s << u"mir 😀 日本"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TstTextTools::translit()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    const QString result = TranslitText(input);
    QCOMPARE(result, expected);
    // Every transliterated result, including the rows with untranslated characters, must be
    // accepted by `IsLatinText`.
    QVERIFY(IsLatinText(result));
}

void TstTextTools::isLatin_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("latin");

    // An empty text counts as Latin.
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("latin digits punctuation") << u"Hello, World! 123 #$%;\r\n"_s << true;
    QTest::newRow("capital cyrillic only") << u"ПРИВЕТ"_s << false;
    QTest::newRow("small cyrillic only") << u"привет"_s << false;
    // Ё and ё get their own rows because their code points lie outside the contiguous А..я block.
    QTest::newRow("one small yo among latin") << u"Hello ё"_s << false;
    QTest::newRow("one capital yo among latin") << u"Ё Hello"_s << false;
    // я and А are the last and first letters of that block, so these rows check both ends of the
    // range.
    QTest::newRow("last letter of alphabet") << u"abc я"_s << false;
    QTest::newRow("first capital letter") << u"А123"_s << false;
    QTest::newRow("letters outside the table") << u"ї ґ є і ў №"_s << true;
    QTest::newRow("outside Windows-1251") << u"😀 日本"_s << true;
}

void TstTextTools::isLatin()
{
    QFETCH(QString, text);
    QFETCH(bool, latin);
    QCOMPARE(IsLatinText(text), latin);
}

void TstTextTools::numberFormatCode_data()
{
    QTest::addColumn<QString>("dropDownText");
    QTest::addColumn<QString>("code");

    // Each dropdown caption maps to a one-letter code. The later rows show that the match is exact
    // after trimming blanks and control characters: a capital letter, all capitals, the ё
    // spelling, an empty text or a code given in place of a caption all fall back to M.
    QTest::newRow("международный") << u"международный"_s << u"M"_s;
    QTest::newRow("специальный") << u"специальный"_s << u"S"_s;
    QTest::newRow("внутренний") << u"внутренний"_s << u"A"_s;
    QTest::newRow("национальный") << u"национальный"_s << u"B"_s;
    QTest::newRow("номер пользователя") << u"номер пользователя"_s << u"C"_s;
    QTest::newRow("сокращенный") << u"сокращенный"_s << u"D"_s;
    QTest::newRow("blanks and controls around") << u" \tвнутренний \r\n"_s << u"A"_s;
    QTest::newRow("capital first letter") << u"Специальный"_s << u"M"_s;
    QTest::newRow("all capitals") << u"СОКРАЩЕННЫЙ"_s << u"M"_s;
    QTest::newRow("yo spelling") << u"сокращённый"_s << u"M"_s;
    QTest::newRow("empty") << QString() << u"M"_s;
    QTest::newRow("a code, not a caption") << u"S"_s << u"M"_s;
}

void TstTextTools::numberFormatCode()
{
    QFETCH(QString, dropDownText);
    QFETCH(QString, code);
    QCOMPARE(tlvx::numberFormatCode(dropDownText), code);
}

void TstTextTools::numberFormatPosition_data()
{
    QTest::addColumn<QString>("storedCode");
    QTest::addColumn<int>("position");

    QTest::newRow("M") << u"M"_s << 0;
    QTest::newRow("S") << u"S"_s << 1;
    QTest::newRow("A") << u"A"_s << 2;
    QTest::newRow("B") << u"B"_s << 3;
    QTest::newRow("C") << u"C"_s << 4;
    QTest::newRow("D") << u"D"_s << 5;
    // The stored code is trimmed before lookup, so a blank-padded "D " still finds position 5. The
    // lookup is case-sensitive: "s" is not found and gives position 0, like any unknown code.
    QTest::newRow("padded column") << u"D "_s << 5;
    QTest::newRow("small letter") << u"s"_s << 0;
    QTest::newRow("unknown") << u"X"_s << 0;
    QTest::newRow("empty") << QString() << 0;
}

void TstTextTools::numberFormatPosition()
{
    QFETCH(QString, storedCode);
    QFETCH(int, position);
    const int pos = tlvx::numberFormatPosition(storedCode);
    QCOMPARE(pos, position);
    // The caption at that position gives the code back, so a stored row survives editing.
    const QString expected = position == 0 ? u"M"_s : storedCode.trimmed();
    QCOMPARE(tlvx::numberFormatCode(numberFormatCaptions().at(pos)), expected);
}

void TstTextTools::textTypeCode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("translit");
    QTest::addColumn<QString>("code");

    // R is returned when the text holds any Cyrillic letter and transliteration is off. Asking for
    // transliteration gives L even for Cyrillic text.
    QTest::newRow("cyrillic") << u"Привет"_s << false << u"R"_s;
    QTest::newRow("cyrillic, latin asked") << u"Привет"_s << true << u"L"_s;
    QTest::newRow("latin") << u"Hello"_s << false << u"L"_s;
    QTest::newRow("one cyrillic letter") << u"Hello ж"_s << false << u"R"_s;
    // Empty or whitespace-only text has no Cyrillic, so it gets L.
    QTest::newRow("empty") << QString() << false << u"L"_s;
    QTest::newRow("blanks and breaks only") << u"  \r\n\t"_s << false << u"L"_s;
}

void TstTextTools::textTypeCode()
{
    QFETCH(QString, text);
    QFETCH(bool, translit);
    QFETCH(QString, code);
    QCOMPARE(tlvx::textTypeCode(text, translit), code);
}

void TstTextTools::messageLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("length");

    // Length counts each character once and each line break as two, as CR LF takes when stored.
    // For example "ab\ncd" is 2 + 2 + 2 = 6, and a CR LF pair counts as one break of two.
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("cyrillic") << u"абв"_s << 3;
    QTest::newRow("two lines, LF") << u"ab\ncd"_s << 6;
    QTest::newRow("two lines, CR LF") << u"ab\r\ncd"_s << 6;
    QTest::newRow("two lines, CR") << u"аб\rвг"_s << 6;
    QTest::newRow("empty lines") << u"\n\n"_s << 4;
    QTest::newRow("empty lines, CR LF") << u"a\r\n\r\nb"_s << 6;
    // LF followed by CR is two separate breaks: 1 + 2 + 2 + 1 = 6.
    QTest::newRow("LF CR is two breaks") << u"a\n\rb"_s << 6;
    QTest::newRow("trailing break") << u"ab\n"_s << 4;
    // € and № count as one each. A character outside Windows-1251 also counts as one, even an
    // emoji stored as a surrogate pair, so "a😀b" is 3.
    QTest::newRow("euro and numero are single bytes") << u"5€ №1"_s << 5;
    QTest::newRow("outside Windows-1251, BMP") << u"日本"_s << 2;
    QTest::newRow("outside Windows-1251, surrogate pair") << u"a😀b"_s << 3;
}

void TstTextTools::messageLength()
{
    QFETCH(QString, text);
    QFETCH(int, length);
    QCOMPARE(tlvx::messageLength(text), length);
}

void TstTextTools::lengthLabel()
{
    // The label is the prefix followed by the length. In the last call "Привет," is 7, the break 2
    // and "мир" 3, which gives 12.
    QCOMPARE(lengthLabelText(kEditorLengthPrefix, u"ab\ncd"_s), u"Текущая длина сообщения: 6"_s);
    QCOMPARE(lengthLabelText(kShortLengthPrefix, QString()), u"длина сообщения: 0"_s);
    QCOMPARE(lengthLabelText(kShortLengthPrefix, u"Привет,\nмир"_s), u"длина сообщения: 12"_s);
}

void TstTextTools::smsParts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("parts");
    QTest::addColumn<int>("left");
    QTest::addColumn<bool>("gsm");

    const QString cyr = u"щ"_s;
    // Rows follow the usual SMS limits: 160 GSM septets in a single part and 153 per part once
    // split; 70 UCS-2 units in a single part and 67 per part once split. `left` is the last part's
    // capacity minus what it holds; for 161 GSM letters that is 2 × 153 − 161 = 145.
    QTest::newRow("empty") << QString() << 0 << 160 << true;
    QTest::newRow("one latin") << u"a"_s << 1 << 159 << true;
    QTest::newRow("160 GSM") << QString(160, u'a') << 1 << 0 << true;
    QTest::newRow("161 GSM") << QString(161, u'a') << 2 << 2 * 153 - 161 << true;
    QTest::newRow("306 GSM") << QString(306, u'a') << 2 << 0 << true;
    QTest::newRow("307 GSM") << QString(307, u'a') << 3 << 3 * 153 - 307 << true;
    // All 19 characters are in the GSM alphabet, and € is an extension character worth two
    // septets, so the text uses 20 septets and 140 are left.
    QTest::newRow("GSM accents and greek") << u"Ça vaut 5€? Δ é ü ß"_s << 1 << 160 - 20 << true;
    QTest::newRow("70 Cyrillic") << cyr.repeated(70) << 1 << 0 << false;
    // One character past 70 forces splitting: 71 UCS-2 units in two parts of 67 leave 63.
    QTest::newRow("71 Cyrillic") << cyr.repeated(71) << 2 << 2 * 67 - 71 << false;
    QTest::newRow("134 Cyrillic") << cyr.repeated(134) << 2 << 0 << false;
    // A single Cyrillic letter switches the whole text to UCS-2: 101 units need two parts and
    // leave 2 × 67 − 101 = 33.
    QTest::newRow("one Cyrillic letter makes it wide") << QString(100, u'a') + u"ж"_s << 2 << 2 * 67 - 101 << false;
    // Each of these nine extension characters counts two septets, 18 in all.
    QTest::newRow("extension counts two") << u"{}[]~|^\\€"_s << 1 << 160 - 18 << true;
    QTest::newRow("80 euro signs fill one part") << u"€"_s.repeated(80) << 1 << 0 << true;
    // 76 signs fill 152 septets of the first part; the other 5 go to the second.
    QTest::newRow("81 euro signs") << u"€"_s.repeated(81) << 2 << 153 - 10 << true;
    // An escape pair is never split: 152 septets, then a two-septet sign opens the second part.
    QTest::newRow("extension not split across parts") << QString(152, u'a') + u"€"_s + QString(10, u'a') << 2 << 153 - 12
                                                     << true;
    // The line break counts as two septets (CR LF): 158 + 2 = 160 still fits one part, while 159 +
    // 2 = 161 needs two.
    QTest::newRow("line break counts as CR LF") << QString(158, u'a') + u"\n"_s << 1 << 0 << true;
    QTest::newRow("line break pushes over") << QString(159, u'a') + u"\n"_s << 2 << 2 * 153 - 161 << true;
    // Each emoji is two UTF-16 units, so 35 of them fill one 70-unit part exactly.
    QTest::newRow("emoji takes two units") << u"😀"_s.repeated(35) << 1 << 0 << false;
    // â is Latin-1 but not in the GSM alphabet, so the text goes to UCS-2 and 70 − 1 = 69 are
    // left.
    QTest::newRow("Latin 1 outside GSM") << u"â"_s << 1 << 69 << false;
}

void TstTextTools::smsParts()
{
    QFETCH(QString, text);
    QFETCH(int, parts);
    QFETCH(int, left);
    QFETCH(bool, gsm);
    const SmsParts p = CountSmsParts(text);
    QCOMPARE(p.parts, parts);
    QCOMPARE(p.leftInLast, left);
    QCOMPARE(p.gsm, gsm);
    // The label text must show the same part count and remainder as `CountSmsParts`.
    QCOMPARE(smsPartsLabelText(text), u"частей СМС: %1, осталось: %2"_s.arg(parts).arg(left));
}

void TstTextTools::lineBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("crlf");
    // `WithCrLf` turns each lone LF and each lone CR into CR LF and leaves existing CR LF pairs
    // alone. In the mixed row, the CR LF stays, the LF and the trailing CR each become CR LF.
    QTest::newRow("LF") << u"a\nb\n"_s << u"a\r\nb\r\n"_s;
    QTest::newRow("CR LF stays") << u"a\r\nb"_s << u"a\r\nb"_s;
    QTest::newRow("lone CR") << u"a\rb"_s << u"a\r\nb"_s;
    QTest::newRow("mixed") << u"a\r\n\nb\r"_s << u"a\r\n\r\nb\r\n"_s;
    QTest::newRow("none") << u"ab"_s << u"ab"_s;
}

void TstTextTools::lineBreaks()
{
    QFETCH(QString, text);
    QFETCH(QString, crlf);
    QCOMPARE(WithCrLf(text), crlf);
    // Converting the original text and its CR LF form to LF must give the same result, and no CR
    // may remain, so the round trip loses nothing.
    QCOMPARE(WithLf(crlf), WithLf(text));
    QVERIFY(!WithLf(crlf).contains(u'\r'));
}

// No application object is created, so these helpers are tested without a GUI.
QTEST_APPLESS_MAIN(TstTextTools)
#include "tst_texttools.moc"
