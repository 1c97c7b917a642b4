/*
 * Tests a DateTimeGuard by typing digits into its inner line edit with simulated keys, ending the
 * edit with Return or a Tab focus change, then checking value(), the shown text, valueChanged
 * emissions and any message box. BoxWatcher polls for a modal QMessageBox and answers it,
 * recording its text and icon. Window builds the guard beside a second line edit, shows it and
 * activates it, so focus can leave the guard. Each test sets kOld before creating its QSignalSpy,
 * so the spy counts only emissions caused by the typed input.
 */
#include "core/datetimeguard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace tlvx;
using namespace Qt::StringLiterals;

namespace {

// Answers every message box that turns up, keeping what it said.
class BoxWatcher {
public:
    BoxWatcher()
    {
        // Polls every 10 ms, because a box shown modally runs its own nested event loop, and this
        // timer still fires inside it.
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // A box that is not visible yet is skipped here and caught on a later tick.
            if (!box || !box->isVisible())
                return;
            // The text and icon are recorded before the box is closed, so tests can compare
            // exactly which boxes appeared.
            texts << box->text();
            icons << box->icon();
            // Presses Ok when the box has that button, and otherwise rejects the box, so that any
            // modal loop always ends.
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        });
        // Polling starts on construction and stops when the watcher is destroyed, so it must be
        // created before the step that can raise a box.
        m_timer.start();
    }

    QStringList texts;
    QList<QMessageBox::Icon> icons;

private:
    QTimer m_timer;
};

// A guard with a second field to move the focus to, shown and active.
struct Window {
    Window()
    {
        auto *layout = new QVBoxLayout(&top);
        guard = new DateTimeGuard(&top);
        other = new QLineEdit(&top);
        layout->addWidget(guard);
        layout->addWidget(other);
        // Takes the first QLineEdit found under the guard; showsValueInDisplayFormat checks that
        // one exists.
        edit = guard->findChild<QLineEdit *>();
        top.show();
        // Focus-out tests need an active window; most tests wait for this with
        // qWaitForWindowActive.
        top.activateWindow();
    }

    // Types digits over the whole field, as a user does after selecting it.
    void type(const QString &digits)
    {
        edit->setFocus();
        edit->selectAll();
        // Delete clears the selected text, leaving the mask's underscores, as the "emptied" row
        // shows.
        QTest::keyClick(edit, Qt::Key_Delete);
        // Digits then fill from the day and skip the separators, so "310220241000" shows as
        // "31.02.2024 10:00".
        edit->setCursorPosition(0);
        QTest::keyClicks(edit, digits);
    }

    // True ends the edit by moving focus to the other field, false by pressing Return in the
    // guard's edit.
    void finish(bool byFocusOut)
    {
        if (byFocusOut)
            other->setFocus(Qt::TabFocusReason);
        else
            QTest::keyClick(edit, Qt::Key_Return);
    }

    QWidget top;
    DateTimeGuard *guard = nullptr;
    QLineEdit *other = nullptr;
    QLineEdit *edit = nullptr;
};

// Shown by the guard as "15.03.2024 10:30"; rejected input must restore exactly this.
const QDateTime kOld(QDate(2024, 3, 15), QTime(10, 30));

} // namespace

class TstDateTimeGuard : public QObject {
    Q_OBJECT
private slots:
    void showsValueInDisplayFormat();
    void rejectsImpossibleDateWithBox_data();
    void rejectsImpossibleDateWithBox();
    void silentRejectsWithoutBox_data();
    void silentRejectsWithoutBox();
    void acceptsRealDate_data();
    void acceptsRealDate();
    void untouchedFieldKeepsSeconds();
    void calendarPickKeepsTime();
};

void TstDateTimeGuard::showsValueInDisplayFormat()
{
    Window w;
    QVERIFY(w.edit);
    // A guard with no value set reports an invalid QDateTime.
    QVERIFY(!w.guard->value().isValid());
    w.guard->setValue(QDateTime(QDate(2024, 1, 5), QTime(7, 5)));
    // Day, month, hour and minute are zero-padded, so 5 January at 7:05 shows as "05.01.2024
    // 07:05".
    QCOMPARE(w.edit->displayText(), u"05.01.2024 07:05"_s);
    QCOMPARE(w.guard->value(), QDateTime(QDate(2024, 1, 5), QTime(7, 5)));
}

void TstDateTimeGuard::rejectsImpossibleDateWithBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("byFocusOut");

    QTest::newRow("31 February, Return") << u"310220241000"_s << u"31.02.2024 10:00"_s << false;
    QTest::newRow("31 February, focus out") << u"310220241000"_s << u"31.02.2024 10:00"_s << true;
    QTest::newRow("29 February of a common year") << u"290220231200"_s << u"29.02.2023 12:00"_s << false;
    QTest::newRow("31 April") << u"310420240800"_s << u"31.04.2024 08:00"_s << false;
    QTest::newRow("month 13") << u"011320240800"_s << u"01.13.2024 08:00"_s << false;
    QTest::newRow("day 00") << u"000320240800"_s << u"00.03.2024 08:00"_s << false;
    QTest::newRow("hour 24") << u"150320242400"_s << u"15.03.2024 24:00"_s << false;
    QTest::newRow("minute 60") << u"150320231060"_s << u"15.03.2023 10:60"_s << false;
    QTest::newRow("year 0000") << u"010100001000"_s << u"01.01.0000 10:00"_s << false;
    // Positions not yet typed keep their underscores, and the guard must still reject the partial
    // text.
    QTest::newRow("half filled, Return") << u"3102"_s << u"31.02.____ __:__"_s << false;
    QTest::newRow("half filled, focus out") << u"150320"_s << u"15.03.20__ __:__"_s << true;
    // A null string types nothing, so only the empty mask remains.
    QTest::newRow("emptied") << QString() << u"__.__.____ __:__"_s << true;
}

void TstDateTimeGuard::rejectsImpossibleDateWithBox()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, byFocusOut);

    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.top));
    w.guard->setValue(kOld);
    QSignalSpy changed(w.guard, &DateTimeGuard::valueChanged);
    BoxWatcher boxes;

    w.type(typed);
    QCOMPARE(w.edit->displayText(), shown);
    w.finish(byFocusOut);

    // QTRY_COMPARE keeps retrying while the event loop runs, because the box appears only after
    // the edit ends; exactly one box is expected.
    QTRY_COMPARE(boxes.texts, QStringList{u"Будьте внимательнее!"_s});
    QCOMPARE(boxes.icons.value(0), QMessageBox::Warning);
    // A rejection restores the old value and its text without emitting valueChanged.
    QCOMPARE(w.guard->value(), kOld);
    QCOMPARE(w.edit->displayText(), u"15.03.2024 10:30"_s);
    QCOMPARE(changed.count(), 0);

    // The restored text is not taken for a new attempt: no second box.
    w.edit->setFocus();
    w.other->setFocus(Qt::TabFocusReason);
    // Gives the watcher several ticks, so a second box would be caught and counted.
    QTest::qWait(50);
    QCOMPARE(boxes.texts.size(), 1);
}

void TstDateTimeGuard::silentRejectsWithoutBox_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byFocusOut");

    QTest::newRow("31 February, Return") << u"310220241000"_s << false;
    QTest::newRow("31 February, focus out") << u"310220241000"_s << true;
    QTest::newRow("half filled") << u"0103"_s << true;
}

void TstDateTimeGuard::silentRejectsWithoutBox()
{
    QFETCH(QString, typed);
    QFETCH(bool, byFocusOut);

    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.top));
    w.guard->setSilent(true);
    w.guard->setValue(kOld);
    QSignalSpy changed(w.guard, &DateTimeGuard::valueChanged);
    BoxWatcher boxes;

    w.type(typed);
    // Confirms the typing changed the text, so that the restore checked below is actually
    // observable.
    QVERIFY(w.edit->displayText() != u"15.03.2024 10:30"_s);
    w.finish(byFocusOut);
    QTest::qWait(50);

    // In silent mode the same bad input is rejected without any box.
    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(w.guard->value(), kOld);
    QCOMPARE(w.edit->displayText(), u"15.03.2024 10:30"_s);
    QCOMPARE(changed.count(), 0);
}

void TstDateTimeGuard::acceptsRealDate_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byFocusOut");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QDateTime>("expected");

    QTest::newRow("29 February of a leap year") << u"290220241745"_s << false << false
                                                << QDateTime(QDate(2024, 2, 29), QTime(17, 45));
    QTest::newRow("new year midnight, focus out") << u"010120250000"_s << true << false
                                                  << QDateTime(QDate(2025, 1, 1), QTime(0, 0));
    QTest::newRow("last minute of a year") << u"311220232359"_s << false << false
                                           << QDateTime(QDate(2023, 12, 31), QTime(23, 59));
    // Silent mode does not block real dates: this row still gets its value and one emission.
    QTest::newRow("silent picker") << u"300420261015"_s << true << true
                                   << QDateTime(QDate(2026, 4, 30), QTime(10, 15));
}

void TstDateTimeGuard::acceptsRealDate()
{
    QFETCH(QString, typed);
    QFETCH(bool, byFocusOut);
    QFETCH(bool, silent);
    QFETCH(QDateTime, expected);

    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.top));
    w.guard->setSilent(silent);
    w.guard->setValue(kOld);
    QSignalSpy changed(w.guard, &DateTimeGuard::valueChanged);
    BoxWatcher boxes;

    w.type(typed);
    w.finish(byFocusOut);
    QTest::qWait(50);

    QCOMPARE(boxes.texts, QStringList());
    QCOMPARE(w.guard->value(), expected);
    QCOMPARE(w.edit->displayText(), expected.toString(u"dd.MM.yyyy HH:mm"_s));
    QCOMPARE(changed.count(), 1);
    // The single emission carries the new value as its argument.
    QCOMPARE(changed.at(0).at(0).toDateTime(), expected);
}

void TstDateTimeGuard::untouchedFieldKeepsSeconds()
{
    Window w;
    QVERIFY(QTest::qWaitForWindowActive(&w.top));
    const QDateTime withSeconds(QDate(2024, 3, 15), QTime(10, 30, 42));
    // The display format drops seconds, so the 42 seconds are visible only through value().
    w.guard->setValue(withSeconds);
    QSignalSpy changed(w.guard, &DateTimeGuard::valueChanged);
    BoxWatcher boxes;

    // Passing through the field, or typing back the same minutes, changes nothing.
    w.edit->setFocus();
    w.finish(true);
    // Retyping the shown minutes must not be taken as a new value that would cut off the 42
    // seconds.
    w.type(u"150320241030"_s);
    w.finish(false);
    QTest::qWait(50);

    QCOMPARE(w.guard->value(), withSeconds);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(boxes.texts, QStringList());
}

void TstDateTimeGuard::calendarPickKeepsTime()
{
    Window w;
    auto *calendar = w.guard->findChild<QCalendarWidget *>();
    QVERIFY(calendar);
    w.guard->setValue(kOld);
    QSignalSpy changed(w.guard, &DateTimeGuard::valueChanged);

    // Emits activated directly instead of clicking the popup; the date is replaced and the 10:30
    // time stays.
    emit calendar->activated(QDate(2024, 4, 2));

    const QDateTime expected(QDate(2024, 4, 2), QTime(10, 30));
    QCOMPARE(w.guard->value(), expected);
    QCOMPARE(w.edit->displayText(), u"02.04.2024 10:30"_s);
    QCOMPARE(changed.count(), 1);
}

// QTEST_MAIN creates a QApplication, which the widgets and message boxes need.
QTEST_MAIN(TstDateTimeGuard)
#include "tst_datetimeguard.moc"
