// Small shared widgets and the list's number display, without a database.
#include "core/checklistcombo.h"
#include "core/listgrid.h"
#include "core/listmodel.h"
#include "core/textlimit.h"

#include <QAbstractItemView>
#include <QPlainTextEdit>
#include <QtTest>

using namespace tlvx;
using namespace Qt::StringLiterals;

class TstWidgets : public QObject {
    Q_OBJECT
private slots:
    void decimals_data();
    void decimals();
    void openingClickTicksNothing();
    void textLimitCutsWhatWentIn();
    void columnWidthsCoverTheText_data();
    void columnWidthsCoverTheText();
};

void TstWidgets::decimals_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("shown");
    QTest::newRow("five decimals kept") << 0.12345 << -5 << u"0.12345"_s;
    QTest::newRow("trailing zeros dropped") << 1.5 << -5 << u"1.5"_s;
    QTest::newRow("whole price") << 2.0 << -5 << u"2"_s;
    QTest::newRow("zero") << 0.0 << -5 << u"0"_s;
    QTest::newRow("negative") << -0.0001 << -4 << u"-0.0001"_s;
    QTest::newRow("third decimal not rounded away") << 1.255 << -5 << u"1.255"_s;
    QTest::newRow("large") << 123456.78901 << -5 << u"123456.78901"_s;
    QTest::newRow("two-decimal column") << 10.1 << -2 << u"10.1"_s;
    QTest::newRow("float column") << 0.3 << 0 << u"0.3"_s;
}

void TstWidgets::decimals()
{
    QFETCH(double, value);
    QFETCH(int, scale);
    QFETCH(QString, shown);
    QCOMPARE(ListModel::displayDecimal(value, scale), shown);
    QCOMPARE(ListModel::displayText(QVariant(value), scale), shown);
}

void TstWidgets::openingClickTicksNothing()
{
    CheckListCombo box;
    box.setItems({u"[1] Все"_s, u"[2] Друзья"_s, u"[3] Работа"_s});
    box.setChecked(0, true);
    box.resize(240, 28);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));

    // The press opens the list; its release then lands on the open list's first line.
    QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(20, 14));
    QTRY_VERIFY(box.view()->isVisible());
    QWidget *lines = box.view()->viewport();
    const QPoint first = box.view()->visualRect(box.model()->index(0, 0)).center();
    QTest::mouseRelease(lines, Qt::LeftButton, {}, first);
    QVERIFY(box.isChecked(0));
    QVERIFY(!box.isChecked(1));
    QVERIFY(box.view()->isVisible());

    // A click inside the open list ticks and unticks, and the list stays open.
    const QPoint second = box.view()->visualRect(box.model()->index(1, 0)).center();
    QTest::mouseClick(lines, Qt::LeftButton, {}, second);
    QVERIFY(box.isChecked(1));
    QTest::mouseClick(lines, Qt::LeftButton, {}, first);
    QVERIFY(!box.isChecked(0));
    QVERIFY(box.view()->isVisible());
    // Pressed on one line and released on another: neither changes.
    QTest::mousePress(lines, Qt::LeftButton, {}, first);
    QTest::mouseRelease(lines, Qt::LeftButton, {}, second);
    QCOMPARE(box.checkedItems(), QStringList{u"[2] Друзья"_s});
    box.hidePopup();
}

void TstWidgets::textLimitCutsWhatWentIn()
{
    QPlainTextEdit box;
    LimitPlainText(&box, 10);
    QCOMPARE(PlainTextLimit(&box), 10);
    box.setPlainText(u"12345"_s);
    QTextCursor c = box.textCursor();
    c.setPosition(2);
    box.setTextCursor(c);
    box.insertPlainText(u"abcdefgh"_s); // a paste in the middle: what does not fit goes
    QCOMPARE(box.toPlainText(), u"12abcde345"_s);
    QCOMPARE(box.textCursor().position(), 7);

    // A line break takes two of the ten (CR LF when stored).
    box.setPlainText(u"123456789"_s);
    box.moveCursor(QTextCursor::End);
    box.insertPlainText(u"\n"_s);
    QCOMPARE(box.toPlainText(), u"123456789"_s);
    box.setPlainText(u"1234\n5678"_s);
    QCOMPARE(box.toPlainText(), u"1234\n5678"_s);

    // A text set from outside longer than the limit keeps its beginning.
    box.setPlainText(QString(15, u'x'));
    QCOMPARE(box.toPlainText(), QString(10, u'x'));

    // A lower limit applies to what is there; 0 lifts it.
    LimitPlainText(&box, 4);
    QCOMPARE(box.toPlainText(), QString(4, u'x'));
    LimitPlainText(&box, 0);
    box.setPlainText(QString(50, u'y'));
    QCOMPARE(box.toPlainText().size(), 50);
}

void TstWidgets::columnWidthsCoverTheText_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("kerning pairs") << u"AVATAR Yo Wa To LT Ty"_s;
    QTest::newRow("Cyrillic message") << u"Уважаемый клиент, для Вас скидка 10% до конца месяца! Магазин «Ромашка»"_s;
    QTest::newRow("number") << u"79130000001"_s;
    QTest::newRow("date and time") << u"13.12.2026 23:45:12"_s;
    QTest::newRow("punctuation and signs") << u"№ 5 — 100 ₽ … «цитата» ™"_s;
    QTest::newRow("narrow letters") << u"iiiiiiiiiiiiiiiiiiiilllllllllll...."_s;
    QTest::newRow("combining mark") << u"Сергеи\u0306 и\u0306од"_s;
    QTest::newRow("Arabic") << u"مرحبا بكم في المتجر"_s;
    QTest::newRow("Hebrew") << u"שלום עולם"_s;
    QTest::newRow("emoji") << u"Скидка \U0001F600 сегодня"_s;
}

// A column fitted to its values must show them whole: the summed width is never below the text's
// laid-out width (at fractional font sizes too) and not much above it (a text of nothing but
// kerning pairs is the widest case).
void TstWidgets::columnWidthsCoverTheText()
{
    QFETCH(QString, text);
    for (const qreal points : {9.0, 10.5, 13.25}) {
        QFont font = QApplication::font();
        font.setPointSizeF(points);
        TextWidths widths;
        const int laidOut = QFontMetrics(font).horizontalAdvance(text);
        const int summed = widths.width(font, text);
        QVERIFY2(summed >= laidOut, qPrintable(u"%1 pt: %2 < %3"_s.arg(points).arg(summed).arg(laidOut)));
        QVERIFY2(summed <= laidOut * 1.1 + 2, qPrintable(u"%1 pt: %2 > %3"_s.arg(points).arg(summed).arg(laidOut)));
        // Asked again (the widths remembered) and with a limit: counting stops at the limit, not below it.
        QCOMPARE(widths.width(font, text), summed);
        const int limit = laidOut / 2;
        const int capped = widths.width(font, text, limit);
        QVERIFY(capped >= limit);
        QVERIFY(capped <= summed);
    }
}

QTEST_MAIN(TstWidgets)
#include "tst_widgets.moc"
