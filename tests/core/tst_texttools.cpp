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
};

void TstTextTools::translit_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("Щука") << u"Щука"_s << u"SHCHuka"_s;
    QTest::newRow("съешь") << u"съешь"_s << u"s\"esh_"_s;
    QTest::newRow("Ёлка") << u"Ёлка"_s << u"JOlka"_s;
    QTest::newRow("ёжик") << u"ёжик"_s << u"jozhik"_s;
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
    QVERIFY(IsLatinText(result));
}

void TstTextTools::isLatin_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("latin");

    QTest::newRow("empty") << QString() << true;
    QTest::newRow("latin digits punctuation") << u"Hello, World! 123 #$%;\r\n"_s << true;
    QTest::newRow("capital cyrillic only") << u"ПРИВЕТ"_s << false;
    QTest::newRow("small cyrillic only") << u"привет"_s << false;
    QTest::newRow("one small yo among latin") << u"Hello ё"_s << false;
    QTest::newRow("one capital yo among latin") << u"Ё Hello"_s << false;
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

    QTest::newRow("cyrillic") << u"Привет"_s << false << u"R"_s;
    QTest::newRow("cyrillic, latin asked") << u"Привет"_s << true << u"L"_s;
    QTest::newRow("latin") << u"Hello"_s << false << u"L"_s;
    QTest::newRow("one cyrillic letter") << u"Hello ж"_s << false << u"R"_s;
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

    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("cyrillic") << u"абв"_s << 3;
    QTest::newRow("two lines, LF") << u"ab\ncd"_s << 6;
    QTest::newRow("two lines, CR LF") << u"ab\r\ncd"_s << 6;
    QTest::newRow("two lines, CR") << u"аб\rвг"_s << 6;
    QTest::newRow("empty lines") << u"\n\n"_s << 4;
    QTest::newRow("empty lines, CR LF") << u"a\r\n\r\nb"_s << 6;
    QTest::newRow("LF CR is two breaks") << u"a\n\rb"_s << 6;
    QTest::newRow("trailing break") << u"ab\n"_s << 4;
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
    QCOMPARE(lengthLabelText(kEditorLengthPrefix, u"ab\ncd"_s), u"Текущая длина сообщения: 6"_s);
    QCOMPARE(lengthLabelText(kShortLengthPrefix, QString()), u"длина сообщения: 0"_s);
    QCOMPARE(lengthLabelText(kShortLengthPrefix, u"Привет,\nмир"_s), u"длина сообщения: 12"_s);
}

QTEST_APPLESS_MAIN(TstTextTools)
#include "tst_texttools.moc"
