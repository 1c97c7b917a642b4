// The message tabs and the single message editor, driven on the offscreen platform against the
// private test server.
#include "core/boxes.h"
#include "core/datetimeguard.h"
#include "support/mainwin.h"
#include "core/texttools.h"
#include "contacts/clientstab.h"
#include "messages/messagetabs.h"
#include "messages/mod_expsms.h"
#include "contacts/mod_clients.h"
#include "messages/smseditor.h"
#include "msgfixture.h"
#include "support/failtriggers.h"
#include "support/modal.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include <deque>
#include <functional>

using namespace tlvx;
using namespace msgfixture;

namespace {

// Two test users. The second user's rows appear in several tests to show that they never enter the
// first user's lists or deletions.
const QString user1 = QStringLiteral("TUSER1");
const QString user2 = QStringLiteral("TUSER2");

// Plays a script on the modal windows as they come up: each step gets the active modal widget
// and must close it or open the next one. Whatever turns up when the script is used up is
// recorded and closed, so a wrong turn fails the test instead of hanging it.
class ModalScript {
public:
    using Step = std::function<void(QWidget *)>;

    // Polls every 15 ms for the active modal widget. The timer fires only inside event loops, so
    // steps added after construction but before the action that opens a window are in place when
    // it appears.
    ModalScript()
    {
        m_timer.setInterval(15);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }

    // Appends a step. Steps run in the order added, one for each modal window that shows. It
    // returns the script, so steps can be chained.
    ModalScript &then(Step step)
    {
        m_steps.push_back(std::move(step));
        return *this;
    }

    // A message box: its text is recorded, then the button is pressed.
    ModalScript &box(QMessageBox::StandardButton button = QMessageBox::Ok)
    {
        // A window that is not a QMessageBox is recorded as unexpected and closed, so the run goes
        // on and the test fails instead of waiting.
        return then([this, button](QWidget *w) {
            auto *b = qobject_cast<QMessageBox *>(w);
            if (!b) {
                unexpected << QStringLiteral("expected a message box, got %1").arg(w->metaObject()->className());
                w->close();
                return;
            }
            boxTexts << b->text();
            boxIcons << b->icon();
            // If the box lacks the requested button, it is rejected, so its loop still ends;
            // boxTexts shows which box came up.
            if (QAbstractButton *btn = b->button(button))
                btn->click();
            else
                b->reject();
        });
    }

    // The editor: the step fills it and presses one of its buttons.
    ModalScript &editor(std::function<void(TFrmSMS1Create *)> fill)
    {
        // A window that is not the editor is recorded and closed, as in box().
        return then([this, fill](QWidget *w) {
            auto *d = qobject_cast<TFrmSMS1Create *>(w);
            if (!d) {
                unexpected << QStringLiteral("expected the editor, got %1").arg(w->metaObject()->className());
                w->close();
                return;
            }
            // fill must close the editor, save it, or open the next window; otherwise the editor
            // stays open with no step left for it.
            fill(d);
        });
    }

    // True once every step has run; VERIFY_SCRIPT fails when it is not.
    bool done() const { return m_steps.empty(); }
    // Stops polling, so the script does not act on windows that later code opens.
    void stop() { m_timer.stop(); }

    // The text of each box met by a box() step, in the order the boxes came.
    QStringList boxTexts;
    // The icon of each such box, at the same index as its text.
    QList<QMessageBox::Icon> boxIcons;
    // Descriptions of windows that found no step or the wrong kind of step.
    QStringList unexpected;

private:
    void tick()
    {
        QWidget *w = QApplication::activeModalWidget();
        // Nothing to do between windows, or while a window is not shown yet.
        if (!w || !w->isVisible())
            return;
        // With the script used up, any window is described, then rejected or closed, so a surplus
        // window cannot block the test.
        if (m_steps.empty()) {
            unexpected << QStringLiteral("unexpected %1: %2")
                              .arg(w->metaObject()->className(),
                                   qobject_cast<QMessageBox *>(w) ? qobject_cast<QMessageBox *>(w)->text() : w->windowTitle());
            if (auto *b = qobject_cast<QMessageBox *>(w))
                b->reject();
            else
                w->close();
            return;
        }
        // A step is already scheduled for the current window. Without this guard the 15 ms ticks
        // would schedule the same window again and use up later steps.
        if (m_pending)
            return;
        // The step runs outside this timer's slot: a timer does not fire again while its slot
        // runs, and a step may open the next modal window in a nested loop of its own.
        m_pending = true;
        // The QPointer becomes null if the window is destroyed before the single shot runs.
        QTimer::singleShot(0, [this, w = QPointer<QWidget>(w)] {
            m_pending = false;
            // If the window is gone or hidden by now, the step stays at the front for the next
            // window.
            if (!w || !w->isVisible())
                return;
            Step step = std::move(m_steps.front());
            m_steps.pop_front();
            step(w);
        });
    }

    // The steps still to run, taken from the front.
    std::deque<Step> m_steps;
    QTimer m_timer;
    // Set while a step waits in the event queue; cleared when it starts.
    bool m_pending = false;
};

// Stops the script first, so no step runs during the checks. It then fails with the recorded
// unexpected windows, or when steps are left over. do/while(0) makes it a single statement.
#define VERIFY_SCRIPT(s)                                                                                               \
    do {                                                                                                               \
        (s).stop();                                                                                                    \
        QVERIFY2((s).unexpected.isEmpty(), qPrintable((s).unexpected.join(QStringLiteral("; "))));                    \
        QVERIFY2((s).done(), "the script did not run to its end");                                                     \
    } while (0)

// Column 0 of the row is enough for row selection and for visualRect.
QModelIndex rowIndex(ListGrid *grid, int row) { return grid->model()->index(row, 0); }

// Press, release, then the double click event as the window system sends it.
void doubleClick(ListGrid *grid, int row)
{
    // The centre of the row, in viewport coordinates.
    const QPoint pos = grid->visualRect(rowIndex(grid, row)).center();
    // A full click first, which makes the row current, as the first click of a real double click
    // does.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, pos);
    // The global position is derived from the same point, so handlers that read either one see the
    // same place.
    const QPointF global = grid->viewport()->mapToGlobal(QPointF(pos));
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(pos), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &dbl);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(pos), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &up);
}

// Finds the row of a list whose field holds the value.
int findRow(ListModel *m, const QString &field, const QVariant &value)
{
    // Only the rows read so far (rowsRead) are searched. Returns -1 when no row holds the value.
    for (int r = 0; r < m->rowsRead(); ++r)
        if (m->value(r, field) == value)
            return r;
    return -1;
}

} // namespace

// Each test gets a new main window over wiped user tables. The settings file in the temporary
// folder is written once and makes the window connect as TUSER1.
class TestMessageScreens : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Owned by the test: taken from the opener's unique_ptr in init and deleted in cleanup.
    MainWindow *m_main = nullptr;

    // The path with a trailing slash, the form that WriteSettingsFile and openMainWindow are
    // given.
    QString folder() const { return m_dir.path() + QLatin1Char('/'); }

    // Rows inserted directly into the database show in the window only after each list is
    // reopened.
    void reopenLists()
    {
        for (ListModel *m : m_main->lists())
            m->reopen();
    }

    // Replaces the selection with whole rows without moving the current row, as Ctrl+clicks would
    // select them.
    void select(ListGrid *grid, const QList<int> &rows)
    {
        grid->clearSelection();
        for (int r : rows)
            grid->selectionModel()->select(rowIndex(grid, r), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

private slots:
    // An editor is set up when opened for a job: shown again later (restored from the task bar)
    // it keeps what the user typed or chose.
    void editorsKeepInputWhenShownAgain()
    {
        // Types into the dialog inside its exec loop and then hides it, which ends exec. It then
        // shows the dialog again without the setup that opening for a job performs, so the check
        // that follows shows whether the input survived.
        auto showAgain = [](QDialog &d, const std::function<void()> &type) {
            QTimer::singleShot(0, &d, [&] {
                type();
                d.hide();
            });
            d.exec();
            d.show();
            QVERIFY(QTest::qWaitForWindowExposed(&d));
        };
        TFrmSMS1Create sms;
        // Opened as an edit of an old text, so a setup that ran again on show would bring that
        // text back instead of the typed one.
        sms.flgNewSms = false;
        sms.EditedSmsText = QStringLiteral("старый текст");
        showAgain(sms, [&] { sms.setMessageText(QStringLiteral("новый текст")); });
        QCOMPARE(sms.messageText(), QStringLiteral("новый текст"));
        sms.hide();

        TFrmClientOper client;
        // A new client, so setup on show would clear the surname field.
        client.flgNewClient = true;
        showAgain(client, [&] { client.ClientNL->setText(QStringLiteral("Иванов")); });
        QCOMPARE(client.ClientNL->text(), QStringLiteral("Иванов"));
        client.hide();

        TFrmExpSms exp;
        const QDateTime chosen(QDate(2024, 3, 1), QTime(9, 30));
        showAgain(exp, [&] { exp.DTbegin->setValue(chosen); });
        QCOMPARE(exp.DTbegin->value(), chosen);
        exp.hide();
    }

    // The settings file is written once for the whole run, and every window opened in init reads
    // it.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(WriteSettingsFile(folder(), QLatin1String(SettingsFileName), testenv::settingsFor(user1), SettingsKindClient));
    }

    void init()
    {
        testenv::wipeUserData();
        // release() hands ownership to m_main, and cleanup deletes the window.
        m_main = testenv::openMainWindow(folder()).release();
        // IBDBFBsms must be open, or no list could show rows.
        QVERIFY(m_main->IBDBFBsms.isOpen());
        m_main->show();
    }

    void cleanup()
    {
        delete m_main;
        m_main = nullptr;
    }

    void newMessageIsQueuedAndListed()
    {
        QString caption, interval, counter, typed;
        bool draft = true, lat = true;
        int format = -1;
        QDateTime planned;
        ModalScript s;
        // The step first reads the editor's initial state, then fills and saves the message. The
        // box() step after it presses OK on the confirmation.
        s.editor([&](TFrmSMS1Create *d) {
             caption = d->windowTitle();
             interval = d->cr1smsREPEATINTVL->text();
             draft = d->cr1smsStatus0->isChecked();
             lat = d->cr1smsLAT->isChecked();
             format = d->cr1smsNomTypeBox->currentIndex();
             planned = d->cr1smsPLANDT->value();
             // Digits and what people write between them reach the number field; the number
             // is stored in its international form.
             d->cr1smsNom->setFocus();
             // keyClicks types into the focused number field. The letter and the "_" and "*" are
             // filtered out, leaving "8 (913) 000-00-01", and the stored form 79130000001 replaces
             // the leading 8 with 7.
             QTest::keyClicks(d->cr1smsNom, QStringLiteral("8 (9a13) 000-00_-0*1"));
             typed = d->cr1smsNom->text();
             // The apostrophe is dropped and the line break is stored as \r\n. The counter reads
             // 16 = 7 + 2 + 7: the break counts as the two characters it is stored as.
             d->setMessageText(QStringLiteral("Привет,\nit's me"));
             counter = d->cr1smsCurLength->text();
             d->cr1smsReportSt->setChecked(true);
             d->BtnSaveSMS->click();
         }).box();

        // One second back, so a planned time set in the same second, with its fraction dropped,
        // still lies in range.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        // Item 3 of the panel opens the editor for a new message.
        m_main->XPBarSMSpanel->item(3)->click();
        VERIFY_SCRIPT(s);

        QCOMPARE(caption, QStringLiteral("Пишем новую СМС"));
        QCOMPARE(interval, QStringLiteral("0"));
        QVERIFY(!draft);
        QVERIFY(!lat);
        QCOMPARE(format, 0);
        QVERIFY(planned >= before && planned <= QDateTime::currentDateTime());
        QCOMPARE(typed, QStringLiteral("8 (913) 000-00-01"));
        QCOMPARE(counter, QStringLiteral("Текущая длина сообщения: 16"));
        QCOMPARE(s.boxTexts, QStringList{QStringLiteral("СМС помещена в очередь для отправки")});
        QCOMPARE(s.boxIcons.value(0), QMessageBox::Information);

        const QList<qint64> ids = idsOf(QStringLiteral("SMSOUT"), user1);
        QCOMPARE(ids.size(), 1);
        const QVariantMap r = row(QStringLiteral("SMSOUT"), ids.first());
        QCOMPARE(r.value("NOMABON").toString(), QStringLiteral("79130000001"));
        QCOMPARE(r.value("TXTMSG").toString(), QStringLiteral("Привет,\r\nits me"));
        QCOMPARE(r.value("TXTMSGTYPE").toString(), QStringLiteral("R"));
        QCOMPARE(r.value("NOMABONFRMT").toString(), QStringLiteral("M"));
        QCOMPARE(r.value("STATUS").toInt(), 1);
        QCOMPARE(r.value("REPORTFLG").toInt(), 1);
        QCOMPARE(r.value("REPEATINTVL").toInt(), 0);

        // The outgoing list was reopened and shows the row with its details.
        QCOMPARE(m_main->IBDSetSmsOut->rowsRead(), 1);
        QCOMPARE(m_main->outgoingTab->outNomabon->text(), QStringLiteral("79130000001"));
        QCOMPARE(m_main->outgoingTab->outText->toPlainText(), QStringLiteral("Привет,\nits me"));

        // The same dialog comes back, empty: the sent message is not offered again.
        TFrmSMS1Create *first = m_main->outgoingTab->FrmSMS1Create;
        QString numberAgain, textAgain;
        bool reportAgain = true;
        ModalScript again;
        again.editor([&](TFrmSMS1Create *d) {
            numberAgain = d->cr1smsNom->text();
            textAgain = d->cr1smsMSG->toPlainText();
            reportAgain = d->cr1smsReportSt->isChecked();
            d->BtnClose->click();
        });
        // CreateSMS opens the editor again; the again script checks that it starts empty and
        // closes it.
        m_main->outgoingTab->CreateSMS->trigger();
        VERIFY_SCRIPT(again);
        QCOMPARE(m_main->outgoingTab->FrmSMS1Create, first);
        QCOMPARE(numberAgain, QString());
        QCOMPARE(textAgain, QString());
        QVERIFY(!reportAgain);
        QCOMPARE(countOf(QStringLiteral("SMSOUT"), user1), qint64(1));
    }

    void editorRefusesIncompleteInput_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<QString>("warning");
        QTest::newRow("empty number") << "" << "текст" << "0" << "Номер получателя пустой!";
        // Both fields empty: the number is checked first, so only its warning shows.
        QTest::newRow("number checked before text") << "" << "" << "0" << "Номер получателя пустой!";
        QTest::newRow("empty text") << "79001112233" << "" << "0" << "Текст сообщения пустой!";
        QTest::newRow("blank text") << "79001112233" << "  \n " << "0" << "Текст сообщения пустой!";
        QTest::newRow("pasted number with letters") << "7913abc" << "текст" << "0"
                                                    << "Номер «7913abc» не годится: в номере буквы.";
        // A number that starts with 0 has no country code and is refused.
        QTest::newRow("number without country code") << "0501234567" << "текст" << "0"
                                                     << "Номер «0501234567» не годится: нет кода страны.";
        QTest::newRow("fractional interval") << "79001112233" << "текст" << "1.5" << TFrmSMS1Create::kBadInterval;
        QTest::newRow("interval with letters") << "79001112233" << "текст" << "10 сек" << TFrmSMS1Create::kBadInterval;
    }

    void editorRefusesIncompleteInput()
    {
        QFETCH(QString, number);
        QFETCH(QString, text);
        QFETCH(QString, interval);
        QFETCH(QString, warning);
        bool stillOpen = false;
        ModalScript s;
        s.editor([&](TFrmSMS1Create *d) {
             d->cr1smsNom->setText(number);
             d->setMessageText(text);
             d->cr1smsREPEATINTVL->setText(interval);
             d->BtnSaveSMS->click();
         })
            .box()
            .editor([&](TFrmSMS1Create *d) {
                stillOpen = d->isVisible();
                d->BtnClose->click();
            });
        m_main->XPBarSMSpanelItems3Click();
        VERIFY_SCRIPT(s);
        QCOMPARE(s.boxTexts, QStringList{warning});
        QCOMPARE(s.boxIcons.value(0), QMessageBox::Warning);
        QVERIFY(stillOpen);
        // The editor was not accepted, and no row was stored.
        QVERIFY(!m_main->outgoingTab->FrmSMS1Create->flgAccepted);
        QCOMPARE(countOf(QStringLiteral("SMSOUT"), user1), qint64(0));
    }

    void transliterationAndFormat()
    {
        // Padded text with Щ, ъ, ь and Ё, which transliterate to several letters or to signs.
        const QString original = QStringLiteral("  Щука съешь Ёлка, 5 шт.  ");
        QString latin, restored, latinAgain;
        ModalScript s;
        s.editor([&](TFrmSMS1Create *d) {
             d->cr1smsNom->setText(QStringLiteral("79001112233"));
             d->setMessageText(original);
             // Ticking LAT transliterates: Щ becomes SHCH, ъ a double quote, ь an underscore and Ё
             // JO. The outer blanks are kept at this point.
             d->cr1smsLAT->click();
             latin = d->cr1smsMSG->toPlainText();
             // Appended while ticked; unticking brings back the kept original, so this line is
             // lost.
             d->cr1smsMSG->appendPlainText(QStringLiteral("lost"));
             d->cr1smsLAT->click();
             restored = d->cr1smsMSG->toPlainText();
             // Ticking again transliterates the trimmed, restored text, so the blanks do not
             // return.
             d->cr1smsLAT->click();
             latinAgain = d->cr1smsMSG->toPlainText();
             // The format is chosen by its label, and it is stored as D.
             d->cr1smsNomTypeBox->setCurrentIndex(d->cr1smsNomTypeBox->findText(QStringLiteral("сокращенный")));
             d->BtnSaveSMS->click();
         }).box();
        m_main->XPBarSMSpanelItems3Click();
        VERIFY_SCRIPT(s);

        QCOMPARE(latin, QStringLiteral("  SHCHuka s\"esh_ JOlka, 5 sht.  "));
        // Changes made while the box was checked are lost; the text comes back trimmed.
        QCOMPARE(restored, QStringLiteral("Щука съешь Ёлка, 5 шт."));
        QCOMPARE(latinAgain, QStringLiteral("SHCHuka s\"esh_ JOlka, 5 sht."));
        const QVariantMap r = row(QStringLiteral("SMSOUT"), idsOf(QStringLiteral("SMSOUT"), user1).value(0));
        QCOMPARE(r.value("TXTMSG").toString(), QStringLiteral("SHCHuka s\"esh_ JOlka, 5 sht."));
        // The transliterated text is stored with type L, while the Cyrillic message in
        // newMessageIsQueuedAndListed was stored with R.
        QCOMPARE(r.value("TXTMSGTYPE").toString(), QStringLiteral("L"));
        QCOMPARE(r.value("NOMABONFRMT").toString(), QStringLiteral("D"));
    }

    // The box left ticked by one message: unticking it in the next one never brings back the
    // first message's text.
    void transliterationStoreStartsEmptyAtEveryOpening()
    {
        QString second, secondAgain;
        ModalScript s;
        // The first opening ticks LAT and closes, leaving the box ticked for the next opening.
        s.editor([&](TFrmSMS1Create *d) {
             d->setMessageText(QStringLiteral("Первое сообщение"));
             d->cr1smsLAT->setChecked(true);
             d->BtnClose->click();
         }).editor([&](TFrmSMS1Create *d) {
             d->setMessageText(QStringLiteral("Второе"));
             d->cr1smsLAT->setChecked(false); // left ticked by the first
             second = d->cr1smsMSG->toPlainText();
             // A tick-and-untick round trip within this opening brings back only this opening's
             // text.
             d->cr1smsLAT->setChecked(true);
             d->cr1smsLAT->setChecked(false);
             secondAgain = d->cr1smsMSG->toPlainText();
             d->BtnClose->click();
         });
        // Two openings from the panel; the script handles one editor in each.
        m_main->XPBarSMSpanelItems3Click();
        m_main->XPBarSMSpanelItems3Click();
        VERIFY_SCRIPT(s);
        QCOMPARE(second, QStringLiteral("Второе"));
        QCOMPARE(secondAgain, QStringLiteral("Второе"));
    }

    // Beside the length: SMS parts and what still fits; the text box holds no more than the
    // queue's column takes.
    void partsCounterAndTextLimit()
    {
        QString empty, latin, cyrillic;
        int limit = -1;
        int kept = -1;
        ModalScript s;
        s.editor([&](TFrmSMS1Create *d) {
            // For an empty text, the label equals what smsPartsLabelText gives for an empty
            // string.
            d->setMessageText(QString());
            empty = d->cr1smsParts->text();
            // 161 Latin characters exceed one part of 160. Two parts of 153 hold 306, so 145
            // remain. Six Cyrillic letters in one part of 70 leave 64.
            d->setMessageText(QString(161, QLatin1Char('a')));
            latin = d->cr1smsParts->text();
            d->setMessageText(QStringLiteral("Привет"));
            cyrillic = d->cr1smsParts->text();
            limit = d->textLimit();
            // Replacing all text with limit + 50 characters keeps exactly limit of them.
            d->cr1smsMSG->selectAll();
            d->cr1smsMSG->insertPlainText(QString(limit + 50, QLatin1Char('b')));
            kept = int(d->cr1smsMSG->toPlainText().size());
            d->BtnClose->click();
        });
        m_main->XPBarSMSpanelItems3Click();
        VERIFY_SCRIPT(s);
        QCOMPARE(empty, smsPartsLabelText(QString()));
        QCOMPARE(latin, QStringLiteral("частей СМС: 2, осталось: 145"));
        QCOMPARE(cyrillic, QStringLiteral("частей СМС: 1, осталось: 64"));
        // The queue's TXTMSG as the server describes it.
        const int column = asSysdba([](fb::Transaction &tr) {
            // columns() describes the statement's result columns; the length of the first one is
            // TXTMSG's size in the view.
            return fb::Statement(tr, QStringLiteral("select TXTMSG from SMSOUTUSER")).columns().value(0).length;
        });
        QCOMPARE(limit, column);
        QCOMPARE(kept, column);
    }

    void plannedTimeGuard()
    {
        QDateTime planBefore, planAfter, endBefore, endAfter;
        ModalScript s;
        s.editor([&](TFrmSMS1Create *d) {
             planBefore = d->cr1smsPLANDT->value();
             // The date edit's inner line edit, which is typed into as a user would.
             auto *edit = d->cr1smsPLANDT->findChild<QLineEdit *>();
             edit->setFocus();
             edit->selectAll();
             QTest::keyClick(edit, Qt::Key_Delete);
             edit->setCursorPosition(0);
             // The same digits are typed into both fields. Only the planned time answers with a
             // box, and both keep their previous values.
             QTest::keyClicks(edit, QStringLiteral("310220261000"));
             QTest::keyClick(edit, Qt::Key_Return); // the warning box comes up inside this call
             planAfter = d->cr1smsPLANDT->value();

             endBefore = d->cr1smsTIMEEND->value();
             auto *endEdit = d->cr1smsTIMEEND->findChild<QLineEdit *>();
             endEdit->setFocus();
             endEdit->selectAll();
             QTest::keyClick(endEdit, Qt::Key_Delete);
             endEdit->setCursorPosition(0);
             QTest::keyClicks(endEdit, QStringLiteral("310220261000"));
             QTest::keyClick(endEdit, Qt::Key_Return); // silently refused
             endAfter = d->cr1smsTIMEEND->value();
             d->BtnClose->click();
         })
            .box();
        m_main->XPBarSMSpanelItems3Click();
        VERIFY_SCRIPT(s);
        // Exactly one box, because the end time's refusal is silent.
        QCOMPARE(s.boxTexts, QStringList{QStringLiteral("Будьте внимательнее!")});
        QVERIFY(planBefore.isValid());
        QCOMPARE(planAfter, planBefore);
        QCOMPARE(endAfter, endBefore);
    }

    void answerRepeatAndClientCopyTheCurrentRow_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("answer from the menu") << "AnswerSMS";
        QTest::newRow("answer by double click") << "double click";
        QTest::newRow("repeat") << "RepeatSMS";
        QTest::newRow("client tab") << "SendSMSClient";
    }

    void answerRepeatAndClientCopyTheCurrentRow()
    {
        QFETCH(QString, how);
        const QDateTime t(QDate(2026, 2, 1), QTime(12, 0, 0));
        // Newest first in both lists: the second row is the older one.
        insertReceived(user1, QStringLiteral("79160000001"), QStringLiteral("Первое входящее"), t.addSecs(60));
        // A padded number and text; the copies must arrive trimmed.
        insertReceived(user1, QStringLiteral(" 79160000002 "), QStringLiteral(" Как дела? "), t);
        // Another user's newer row must stay out of the list, so two rows are read.
        insertReceived(user2, QStringLiteral("79160000009"), QStringLiteral("чужое"), t.addSecs(120));
        insertSent(user1, QStringLiteral("79030000001"), QStringLiteral("Первое отправленное"), t.addSecs(60));
        insertSent(user1, QStringLiteral("79030000002"), QStringLiteral("Напоминание о встрече"), t);
        // The client's number is padded as well; the editor must get it trimmed.
        insertClient(user1, QStringLiteral("Иванов"), QStringLiteral("Иван"), QStringLiteral("Иванович"),
                     QStringLiteral(" 79990000001 "));
        reopenLists();
        QCOMPARE(m_main->IBDSetSmsIn->rowsRead(), 2);

        QString expectedNumber, expectedText;
        QString number, text;
        ModalScript s;
        s.editor([&](TFrmSMS1Create *d) {
            number = d->cr1smsNom->text();
            text = d->cr1smsMSG->toPlainText();
            d->BtnClose->click();
        });
        // What the previous use left stays out of the new message, also where no text is copied.
        m_main->outgoingTab->smsEditor()->setMessageText(QStringLiteral("оставленный текст"));
        m_main->outgoingTab->smsEditor()->cr1smsNom->setText(QStringLiteral("111"));

        if (how == QLatin1String("AnswerSMS") || how == QLatin1String("double click")) {
            m_main->XPBarSMSpanelItems2Click();
            ListGrid *grid = m_main->receivedTab->DBGridIN;
            // Row 1 is the older message, so a copy taken from row 0 would show up as a wrong
            // number and text.
            grid->setCurrentIndex(rowIndex(grid, 1));
            expectedNumber = QStringLiteral("79160000002");
            expectedText = QStringLiteral("Как дела?");
            if (how == QLatin1String("AnswerSMS")) {
                m_main->receivedTab->AnswerSMS->trigger();
            } else {
                doubleClick(grid, 1);
            }
        } else if (how == QLatin1String("RepeatSMS")) {
            m_main->XPBarSMSpanelItems1Click();
            ListGrid *grid = m_main->sentTab->DBGridSEND;
            grid->setCurrentIndex(rowIndex(grid, 1));
            expectedNumber = QStringLiteral("79030000002");
            expectedText = QStringLiteral("Напоминание о встрече");
            m_main->sentTab->RepeatSMS->trigger();
        } else {
            // The action carries the object name of the client tab's action and is passed to the
            // panel handler. The editor then gets the client's trimmed number and no text, since
            // expectedText stays empty.
            QAction item(QStringLiteral("Отправить СМС"));
            item.setObjectName(QStringLiteral("SendSMSClient"));
            expectedNumber = QStringLiteral("79990000001");
            m_main->XPBarSMSpanelItems3Click(&item);
        }
        VERIFY_SCRIPT(s);
        QCOMPARE(number, expectedNumber);
        QCOMPARE(text, expectedText);
    }

    // A new message starts empty, whatever an earlier opening left in the editor.
    void answerWithoutNumberAndOtherCallersCopyNothing()
    {
        // A received row with a blank number. Answering it copies nothing, neither the blanks nor
        // the row's text.
        insertReceived(user1, QStringLiteral("  "), QStringLiteral("без номера"));
        reopenLists();
        m_main->outgoingTab->smsEditor()->setMessageText(QStringLiteral("как было"));
        m_main->outgoingTab->smsEditor()->cr1smsNom->setText(QStringLiteral("79001112233"));
        QStringList seen;
        ModalScript s;
        auto record = [&](TFrmSMS1Create *d) {
            seen << d->cr1smsNom->text() + QLatin1Char('|') + d->cr1smsMSG->toPlainText();
            d->BtnClose->click();
        };
        // Three openings: answering the blank row, panel item 3, and CreateSMS. Each one must
        // start empty.
        s.editor(record).editor(record).editor(record);
        m_main->XPBarSMSpanelItems2Click();
        m_main->receivedTab->AnswerSMS->trigger();
        m_main->XPBarSMSpanel->item(3)->click();
        m_main->outgoingTab->CreateSMS->trigger();
        VERIFY_SCRIPT(s);
        // All three openings show "|", an empty number and an empty text.
        QCOMPARE(seen, QStringList(3, QStringLiteral("|")));
    }

    void editQueuedDraft()
    {
        OutgoingSms sms;
        sms.number = QStringLiteral("79001112233");
        sms.text = QStringLiteral("Черновик");
        // Format S, which the editor shows at index 1.
        sms.formatCode = QStringLiteral("S");
        sms.planned = QDateTime(QDate(2026, 7, 1), QTime(9, 15, 0));
        sms.timeEnd = QDateTime(QDate(2026, 7, 2), QTime(18, 0, 0));
        sms.repeatInterval = QStringLiteral("30");
        sms.draft = true;
        sms.report = true;
        QString error;
        QVERIFY2(QueueOutgoingSms(testenv::settingsFor(user1), sms, error), qPrintable(error));
        const qint64 id = idsOf(QStringLiteral("SMSOUT"), user1).value(0);
        // Error marks on the row, which saving from the editor must clear.
        asSysdba([&](fb::Transaction &tr) {
            fb::Statement(tr, testenv::onBaseTables(QStringLiteral("update SMSOUT set ERRCOUNT = 2, PRIM = 'нет связи' where ID = ?"))).execute({id});
        });
        // Another user's queued row, which must stay out of the list and be left untouched.
        insertOutgoing(user2, QStringLiteral("79005550000"), QStringLiteral("чужое"));
        m_main->outgoingTab->RefreshSMSOut->trigger();
        QCOMPARE(m_main->IBDSetSmsOut->rowsRead(), 1);
        // outPrim shows the PRIM of the current row.
        QCOMPARE(m_main->outgoingTab->outPrim->toPlainText(), QStringLiteral("нет связи"));

        QString caption, number, text, interval;
        bool draft = false, report = false;
        int format = -1;
        QDateTime planned, timeEnd;
        ModalScript s;
        // The step reads what the editor was loaded with, then clears the draft flag, changes the
        // text and saves.
        s.editor([&](TFrmSMS1Create *d) {
             caption = d->windowTitle();
             number = d->cr1smsNom->text();
             text = d->cr1smsMSG->toPlainText();
             interval = d->cr1smsREPEATINTVL->text();
             draft = d->cr1smsStatus0->isChecked();
             report = d->cr1smsReportSt->isChecked();
             format = d->cr1smsNomTypeBox->currentIndex();
             planned = d->cr1smsPLANDT->value();
             timeEnd = d->cr1smsTIMEEND->value();
             d->cr1smsStatus0->setChecked(false);
             d->setMessageText(QStringLiteral("Исправленный текст"));
             d->BtnSaveSMS->click();
         }).box();
        ListGrid *grid = m_main->outgoingTab->DBGridOUT;
        // A double click on the row opens the editor for that row.
        doubleClick(grid, 0);
        VERIFY_SCRIPT(s);

        QCOMPARE(caption, QStringLiteral("Редактирование СМС"));
        QCOMPARE(number, QStringLiteral("79001112233"));
        QCOMPARE(text, QStringLiteral("Черновик"));
        QCOMPARE(interval, QStringLiteral("30"));
        QVERIFY(draft);
        QVERIFY(report);
        QCOMPARE(format, 1);
        QCOMPARE(planned, sms.planned);
        QCOMPARE(timeEnd, sms.timeEnd);
        QCOMPARE(s.boxTexts, QStringList{QStringLiteral("СМС помещена в очередь для отправки")});

        QCOMPARE(idsOf(QStringLiteral("SMSOUT"), user1), QList<qint64>{id});
        const QVariantMap r = row(QStringLiteral("SMSOUT"), id);
        // Saving as a non-draft sets STATUS 1 and clears ERRCOUNT and PRIM. The other fields keep
        // their loaded values.
        QCOMPARE(r.value("STATUS").toInt(), 1);
        QCOMPARE(r.value("ERRCOUNT").toInt(), 0);
        QCOMPARE(r.value("PRIM").toString(), QString());
        QCOMPARE(r.value("TXTMSG").toString(), QStringLiteral("Исправленный текст"));
        QCOMPARE(r.value("NOMABONFRMT").toString(), QStringLiteral("S"));
        QCOMPARE(r.value("REPEATINTVL").toInt(), 30);
        QCOMPARE(r.value("DTPLAN").toDateTime(), sms.planned);
        QCOMPARE(m_main->outgoingTab->outText->toPlainText(), QStringLiteral("Исправленный текст"));
        QCOMPARE(countOf(QStringLiteral("SMSOUT"), user2), qint64(1));
    }

    // F4 on a queued message, a change, Esc ("Да" to the question): the next new message shows
    // neither that message's number nor the text typed, and nothing was stored.
    void newMessageAfterAnAbandonedEditStartsEmpty()
    {
        const qint64 a = insertOutgoing(user1, QStringLiteral("79001112233"), QStringLiteral("Сообщение А"));
        m_main->outgoingTab->RefreshSMSOut->trigger();
        QString editedNumber, asked, number, text, caption;
        bool latin = true;
        ModalScript s;
        // The first step, the edit opened by EditSMS, changes the text, ticks LAT and presses Esc.
        s.editor([&](TFrmSMS1Create *d) {
             editedNumber = d->cr1smsNom->text();
             d->cr1smsMSG->setFocus();
             d->cr1smsMSG->moveCursor(QTextCursor::End);
             QTest::keyClicks(d->cr1smsMSG, QStringLiteral(" plus"));
             d->cr1smsLAT->setChecked(true);
             QTest::keyClick(d->cr1smsMSG, Qt::Key_Escape); // the question comes up inside this call
         })
            .then([&](QWidget *w) {
                auto *box = qobject_cast<QMessageBox *>(w);
                asked = box ? box->text() : QString();
                if (box)
                    box->button(QMessageBox::Yes)->click();
            })
            .editor([&](TFrmSMS1Create *d) {
                caption = d->windowTitle();
                number = d->cr1smsNom->text();
                text = d->cr1smsMSG->toPlainText();
                latin = d->cr1smsLAT->isChecked();
                d->BtnClose->click();
            });
        // Each trigger blocks in the editor's modal loop, so CreateSMS runs only after the first
        // editor has closed.
        m_main->outgoingTab->EditSMS->trigger();
        m_main->outgoingTab->CreateSMS->trigger();
        VERIFY_SCRIPT(s);
        QCOMPARE(editedNumber, QStringLiteral("79001112233"));
        QCOMPARE(asked, TFrmSMS1Create::kLeaveQuestion);
        QCOMPARE(caption, TFrmSMS1Create::kNewCaption);
        QCOMPARE(number, QString());
        QCOMPARE(text, QString());
        QVERIFY(!latin);
        QCOMPARE(idsOf(QStringLiteral("SMSOUT"), user1), QList<qint64>{a});
        QCOMPARE(row(QStringLiteral("SMSOUT"), a).value("TXTMSG").toString(), QStringLiteral("Сообщение А"));
    }

    void editOfRowWithoutNumberDoesNothing()
    {
        insertOutgoing(user1, QStringLiteral("   "), QStringLiteral("без номера"));
        m_main->outgoingTab->RefreshSMSOut->trigger();
        QCOMPARE(m_main->IBDSetSmsOut->rowsRead(), 1);
        ModalScript s; // no step: any window that comes up is a failure
        m_main->outgoingTab->EditSMS->trigger();
        ListGrid *grid = m_main->outgoingTab->DBGridOUT;
        doubleClick(grid, 0);
        // Gives a window that would open late time to appear, so the empty script can record it.
        QTest::qWait(50);
        VERIFY_SCRIPT(s);
    }

    void refusedQueueingIsReported_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        // A trigger of the test refuses a new message with that text: the statement meets the database.
        QTest::newRow("statement refused") << failtriggers::kMark << testenv::password()
                                           << "Ошибка! СМС не принята к отправке, проблемы с БД.";
        // With a wrong password in MainSettings, the connection the editor opens for saving fails.
        QTest::newRow("no own connection") << QStringLiteral("текст") << "wrong" << "Соединение с БД не было установлено!";
    }

    void refusedQueueingIsReported()
    {
        QFETCH(QString, text);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QString outTable;
        // The base table under the SMSOUTUSER view is looked up as SYSDBA, so the trigger can be
        // created on the table itself.
        RunOwnTransaction(testenv::sysdbaSettings(), fb::TxAccess::Read,
                          [&](fb::Transaction &tr) { outTable = failtriggers::baseTableOf(tr, "SMSOUTUSER"); });
        // Before each insert, the trigger divides by zero when the text matches the mark and the
        // user is not SYSDBA. The statement fails on the server, while fixtures written as SYSDBA
        // still work.
        failtriggers::run({QStringLiteral("create or alter trigger TST_REFUSE_NEW_OUT for \"%1\" active before insert "
                                          "position 90 as declare x integer; begin if (new.TXTMSG = '%2' and "
                                          "current_user <> 'SYSDBA') then x = 1 / 0; end")
                               .arg(outTable, failtriggers::kMark)});
        // Drops the trigger when the test returns, also after a failed QVERIFY.
        struct DropTrigger {
            ~DropTrigger() { failtriggers::run({QStringLiteral("drop trigger TST_REFUSE_NEW_OUT")}); }
        } dropTrigger;
        const QString number = QStringLiteral("79001112233");
        // MainSettings is global. The good password is restored as soon as the editor closes,
        // before any check that could return early.
        const QString good = MainSettings.DBFBpwd;
        MainSettings.DBFBpwd = password;
        ModalScript s;
        s.editor([&](TFrmSMS1Create *d) {
             QTest::keyClicks(d->cr1smsNom, number);
             d->setMessageText(text);
             d->BtnSaveSMS->click();
         }).box();
        m_main->XPBarSMSpanelItems3Click();
        MainSettings.DBFBpwd = good;
        VERIFY_SCRIPT(s);
        QCOMPARE(s.boxTexts, QStringList{message});
        QCOMPARE(s.boxIcons.value(0), QMessageBox::Critical);
        // The refusal stored nothing.
        QCOMPARE(countOf(QStringLiteral("SMSOUT"), user1), qint64(0));
        // The refused message is offered to the next new one, once; the one after starts empty.
        QStringList seen;
        ModalScript next;
        auto record = [&](TFrmSMS1Create *d) {
            seen << d->cr1smsNom->text() + QLatin1Char('|') + d->cr1smsMSG->toPlainText();
            d->BtnClose->click();
        };
        next.editor(record).editor(record);
        m_main->outgoingTab->CreateSMS->trigger();
        m_main->outgoingTab->CreateSMS->trigger();
        VERIFY_SCRIPT(next);
        // The first new editor offers the refused number and text; the second is empty.
        QCOMPARE(seen, (QStringList{number + QLatin1Char('|') + text, QStringLiteral("|")}));
    }

    void deleteSelectedOutgoing_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("confirmed") << true;
        QTest::newRow("declined") << false;
    }

    void deleteSelectedOutgoing()
    {
        QFETCH(bool, yes);
        const qint64 a = insertOutgoing(user1, QStringLiteral("79000000001"), QStringLiteral("a"));
        const qint64 b = insertOutgoing(user1, QStringLiteral("79000000002"), QStringLiteral("b"));
        const qint64 c = insertOutgoing(user1, QStringLiteral("79000000003"), QStringLiteral("c"));
        const qint64 foreign = insertOutgoing(user2, QStringLiteral("79000000004"), QStringLiteral("d"));
        m_main->outgoingTab->RefreshSMSOut->trigger();
        ListModel *m = m_main->IBDSetSmsOut;
        QCOMPARE(m->rowsRead(), 3);
        // a and c are found by ID, since the list order is not the order of insertion.
        select(m_main->outgoingTab->DBGridOUT, {findRow(m, "ID", a), findRow(m, "ID", c)});

        ModalScript s;
        s.box(yes ? QMessageBox::Yes : QMessageBox::No);
        m_main->outgoingTab->DelSMS->trigger();
        VERIFY_SCRIPT(s);
        // The question counts the two selected rows.
        QCOMPARE(s.boxTexts, QStringList{delete_text::confirmSelected(MessageList::Outgoing, 2)});
        QCOMPARE(s.boxIcons.value(0), QMessageBox::Warning);
        QCOMPARE(idsOf(QStringLiteral("SMSOUT"), user1), yes ? QList<qint64>{b} : (QList<qint64>{a, b, c}));
        // After a confirmed deletion the list is read again and holds one row; after a refusal it
        // still holds three.
        QCOMPARE(m->rowsRead(), yes ? 1 : 3);
        QCOMPARE(idsOf(QStringLiteral("SMSOUT"), user2), QList<qint64>{foreign});
    }

    // With the keyboard alone: Tab leaves the list both ways, Ctrl+arrow moves the selection
    // with the current row (the details and the deletion mean the same row), and Enter on the
    // question answers "Нет", which keeps every row.
    void keyboardOnTheOutgoingList()
    {
        const qint64 a = insertOutgoing(user1, QStringLiteral("79000000001"), QStringLiteral("a"));
        const qint64 b = insertOutgoing(user1, QStringLiteral("79000000002"), QStringLiteral("b"));
        const qint64 c = insertOutgoing(user1, QStringLiteral("79000000003"), QStringLiteral("c"));
        m_main->outgoingTab->RefreshSMSOut->trigger();
        ListGrid *grid = m_main->outgoingTab->DBGridOUT;
        // Key events need an active window.
        m_main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_main));

        // Both Tab and Shift+Tab must move the focus out of the grid.
        for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
            grid->setFocus();
            QTRY_VERIFY(grid->hasFocus());
            QTest::keyClick(grid, Qt::Key_Tab, mods);
            QVERIFY2(!grid->hasFocus(), mods ? "Shift+Tab stayed in the list" : "Tab stayed in the list");
        }

        grid->setFocus();
        QTRY_VERIFY(grid->hasFocus());
        // Home, then Down makes row 1 current. Ctrl+Down moves to row 2, and the selection moves
        // with it to that single row.
        QTest::keyClick(grid, Qt::Key_Home);
        QTest::keyClick(grid, Qt::Key_Down);
        QTest::keyClick(grid, Qt::Key_Down, Qt::ControlModifier);
        QCOMPARE(grid->currentRowIndex(), 2);
        QCOMPARE(grid->selectedRowNumbers(), QList<int>{2});
        // Shift+Up extends the selection back to row 1, so rows 1 and 2 are selected.
        QTest::keyClick(grid, Qt::Key_Up, Qt::ShiftModifier);
        QCOMPARE(grid->selectedRowNumbers(), (QList<int>{1, 2}));

        QString asked;
        // Enter on the box presses its default button, so no row is deleted.
        testenv::onNextModal([&asked](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box) {
                w->close();
                return;
            }
            asked = box->text();
            testenv::pressEnterOn(box);
        });
        m_main->outgoingTab->DelSMS->trigger();
        QCOMPARE(asked, delete_text::confirmSelected(MessageList::Outgoing, 2));
        QCOMPARE(idsOf(QStringLiteral("SMSOUT"), user1), (QList<qint64>{a, b, c}));
        QCOMPARE(grid->listModel()->rowsRead(), 3);
    }

    // Every list of the window lets Tab go on to the next control.
    void noListKeepsTab()
    {
        // At least eight views are expected, so a search that found nothing cannot pass.
        const QList<QAbstractItemView *> views = m_main->findChildren<QAbstractItemView *>();
        QVERIFY(views.size() >= 8);
        for (QAbstractItemView *v : views) {
            // A date field's calendar is Qt's own grid, where Tab between days is its design.
            if (v->parentWidget() && qobject_cast<QCalendarWidget *>(v->parentWidget()))
                continue;
            QVERIFY2(!v->tabKeyNavigation(), qPrintable(v->objectName() + QLatin1Char(' ') + v->metaObject()->className()));
        }
    }

    void deletionsNeedTheirTabAndASelection()
    {
        insertOutgoing(user1, QStringLiteral("79000000001"), QStringLiteral("a"));
        insertSent(user1, QStringLiteral("79000000002"), QStringLiteral("b"));
        insertReceived(user1, QStringLiteral("79000000003"), QStringLiteral("c"));
        reopenLists();
        // With its tab shown and nothing selected a deletion says so; on another tab it does nothing.
        ModalScript s;
        // Exactly two boxes are expected: the outgoing tab and, later, the received tab with
        // nothing selected.
        s.box().box();
        m_main->XPBarSMSpanelItems0Click();
        m_main->outgoingTab->DBGridOUT->clearSelection();
        m_main->outgoingTab->DelSMS->trigger();
        // The sent and received lists have selected rows, but their tabs are not active.
        select(m_main->sentTab->DBGridSEND, {0});
        select(m_main->receivedTab->DBGridIN, {0});
        // Proves the selection is really there, so the silence that follows is not due to an empty
        // selection.
        QVERIFY(!m_main->sentTab->DBGridSEND->selectedValues("ID").isEmpty());
        // Four deletions triggered on tabs that are not shown: none may bring up a box or delete a
        // row.
        m_main->sentTab->SmsSendDel->trigger();
        m_main->sentTab->SmsSendDelAll->trigger();
        m_main->receivedTab->SmsInDel->trigger();
        m_main->receivedTab->SmsInDelAll->trigger();
        // The received tab is shown with nothing selected, which brings the second box.
        m_main->XPBarSMSpanelItems2Click();
        m_main->receivedTab->DBGridIN->clearSelection();
        m_main->receivedTab->SmsInDel->trigger();
        // Lets a late box show, so it would be recorded as unexpected.
        QTest::qWait(50);
        VERIFY_SCRIPT(s);
        QCOMPARE(s.boxTexts, QStringList(2, nothingSelectedText));
        QCOMPARE(countOf(QStringLiteral("SMSOUT"), user1), qint64(1));
        QCOMPARE(countOf(QStringLiteral("SMSEND"), user1), qint64(1));
        QCOMPARE(countOf(QStringLiteral("SMSIN"), user1), qint64(1));
    }

    void openedAndRefreshedListsSelectNothing()
    {
        const qint64 a = insertOutgoing(user1, QStringLiteral("79000000001"), QStringLiteral("a"));
        const qint64 b = insertOutgoing(user1, QStringLiteral("79000000002"), QStringLiteral("b"));
        const qint64 c = insertOutgoing(user1, QStringLiteral("79000000003"), QStringLiteral("c"));
        insertSent(user1, QStringLiteral("79000000004"), QStringLiteral("d"));
        insertReceived(user1, QStringLiteral("79000000005"), QStringLiteral("e"));
        ListGrid *out = m_main->outgoingTab->DBGridOUT;
        // Round 0 opens the lists as the start does; round 1 refreshes the outgoing list.
        for (int round = 0; round < 2; ++round) {
            if (round == 0)
                reopenLists(); // as the start opens them
            else
                m_main->outgoingTab->RefreshSMSOut->trigger();
            for (ListGrid *g : {out, m_main->sentTab->DBGridSEND, m_main->receivedTab->DBGridIN}) {
                QVERIFY(g->selectedIds().isEmpty());
                // The first row is current, and its details show.
                QCOMPARE(g->currentRowIndex(), 0);
            }
            // The details follow row 0, the current row.
            QCOMPARE(m_main->outgoingTab->outNomabon->text(), out->listModel()->value(0, "NOMABON").toString());

            // Deleting with nothing selected says so and deletes nothing.
            ModalScript s;
            // One box for each list's deletion, each reporting that nothing is selected.
            s.box().box().box();
            m_main->XPBarSMSpanelItems0Click();
            m_main->outgoingTab->DelSMS->trigger();
            m_main->XPBarSMSpanelItems1Click();
            m_main->sentTab->SmsSendDel->trigger();
            m_main->XPBarSMSpanelItems2Click();
            m_main->receivedTab->SmsInDel->trigger();
            QTest::qWait(50);
            VERIFY_SCRIPT(s);
            QCOMPARE(s.boxTexts, QStringList(3, nothingSelectedText));
            QCOMPARE(idsOf(QStringLiteral("SMSOUT"), user1), (QList<qint64>{a, b, c}));
            QCOMPARE(countOf(QStringLiteral("SMSEND"), user1), qint64(1));
            QCOMPARE(countOf(QStringLiteral("SMSIN"), user1), qint64(1));
        }

        // Ctrl+click on two rows acts on those two, not on the first row as well.
        m_main->XPBarSMSpanelItems0Click();
        ListModel *m = out->listModel();
        const int rowA = findRow(m, "ID", a);
        const int rowB = findRow(m, "ID", b);
        // Neither row is row 0, so a deletion that also took the current row would leave c
        // missing.
        QVERIFY(rowA != 0 && rowB != 0);
        for (int r : {rowA, rowB})
            QTest::mouseClick(out->viewport(), Qt::LeftButton, Qt::ControlModifier, out->visualRect(rowIndex(out, r)).center());
        QList<qint64> picked = out->selectedIds();
        // Sorted, since selectedIds gives list order and the comparison uses insertion order.
        std::sort(picked.begin(), picked.end());
        QCOMPARE(picked, (QList<qint64>{a, b}));
        ModalScript s;
        s.box(QMessageBox::Yes);
        m_main->outgoingTab->DelSMS->trigger();
        VERIFY_SCRIPT(s);
        QCOMPARE(idsOf(QStringLiteral("SMSOUT"), user1), QList<qint64>{c});
    }

    // The columns share the grid's width, also once a long list brings its vertical scroll bar.
    void columnsFitTheGrid()
    {
        // 300 rows bring the vertical scroll bar, and a long text in the sent list asks for a wide
        // column.
        insertManyOutgoing(user1, 300);
        insertSent(user1, QStringLiteral("79000000001"), QStringLiteral("Длинный текст сообщения ").repeated(10));
        m_main->resize(1100, 700);
        // Each pair holds the panel handler that shows a tab and that tab's grid.
        for (auto [show, grid] : {std::pair{&TFrmSMSClient1::XPBarSMSpanelItems0Click, m_main->outgoingTab->DBGridOUT},
                                  std::pair{&TFrmSMSClient1::XPBarSMSpanelItems1Click, m_main->sentTab->DBGridSEND}}) {
            (m_main->*show)();
            grid->reopenList();
            QVERIFY(QTest::qWaitForWindowExposed(m_main));
            auto used = [grid] {
                int sum = 0;
                for (int c = 0; c < grid->model()->columnCount(); ++c)
                    if (!grid->isColumnHidden(c))
                        sum += grid->columnWidth(c);
                return sum;
            };
            // Polled until the layout settles: the widths of the visible columns add up to the
            // viewport's width.
            QTRY_COMPARE(used(), grid->viewport()->width());
            QVERIFY(!grid->horizontalScrollBar()->isVisible());
            // Dates keep their whole value.
            for (int c = 0; c < grid->model()->columnCount(); ++c)
                if (grid->model()->index(0, c).data(Qt::UserRole).typeId() == QMetaType::QDateTime)
                    QVERIFY(grid->columnWidth(c)
                            > grid->fontMetrics().horizontalAdvance(grid->model()->index(0, c).data().toString()));
        }
    }

    // A scattered selection over a long list maps to exactly its rows' IDs, in list order.
    void scatteredSelectionMapsToItsIds()
    {
        insertManyOutgoing(user1, 5000);
        m_main->outgoingTab->RefreshSMSOut->trigger();
        ListGrid *grid = m_main->outgoingTab->DBGridOUT;
        ListModel *m = grid->listModel();
        // All 5000 rows are fetched, so row numbers reach the end of the list.
        m->fetchUpTo(5000);
        QCOMPARE(m->rowsRead(), 5000);
        QItemSelection sel;
        QList<qint64> expected;
        for (int r = 0; r < 5000; ++r) {
            // Every third row, a block of rows, and rows already covered by the block.
            const bool pick = r % 3 == 1 || (r >= 2000 && r < 2100);
            if (!pick)
                continue;
            expected << m->value(r, "ID").toLongLong();
            sel.select(rowIndex(grid, r), m->index(r, m->columnCount() - 1));
        }
        // Rows 2050 to 2060 are already in the block, so the merge must not repeat their IDs.
        sel.select(rowIndex(grid, 2050), m->index(2060, m->columnCount() - 1)); // overlaps the block
        grid->selectionModel()->select(sel, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // Taking a row out of the middle of the block splits its range.
        grid->selectionModel()->select(rowIndex(grid, 2055), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        // Row 2055 is picked only by the block (2055 % 3 is 0), so its ID appears once in expected
        // and is removed once.
        expected.removeOne(m->value(2055, "ID").toLongLong());
        QCOMPARE(grid->selectedIds(), expected);
        QCOMPARE(grid->selectedRowNumbers().size(), expected.size());
    }

    void deleteSentAndReceived_data()
    {
        QTest::addColumn<bool>("received");
        QTest::addColumn<bool>("all");
        QTest::newRow("sent selected") << false << false;
        QTest::newRow("sent all") << false << true;
        QTest::newRow("received selected") << true << false;
        QTest::newRow("received all") << true << true;
    }

    void deleteSentAndReceived()
    {
        QFETCH(bool, received);
        QFETCH(bool, all);
        const QString table = received ? QStringLiteral("SMSIN") : QStringLiteral("SMSEND");
        // insertReceived and insertSent share a signature, so one pointer serves both.
        auto insert = received ? insertReceived : insertSent;
        const QDateTime t(QDate(2026, 2, 1), QTime(12, 0, 0));
        const qint64 a = insert(user1, QStringLiteral("79000000001"), QStringLiteral("a"), t);
        // b is one second newer. The lists show the newest first, so rows are found by ID rather
        // than by position.
        const qint64 b = insert(user1, QStringLiteral("79000000002"), QStringLiteral("b"), t.addSecs(1));
        const qint64 foreign = insert(user2, QStringLiteral("79000000003"), QStringLiteral("c"), t);
        reopenLists();
        ListGrid *grid = received ? m_main->receivedTab->DBGridIN : m_main->sentTab->DBGridSEND;
        if (received)
            m_main->XPBarSMSpanelItems2Click();
        else
            m_main->XPBarSMSpanelItems1Click();
        select(grid, {findRow(grid->listModel(), "ID", a)});

        ModalScript s;
        s.box(QMessageBox::Yes);
        QAction *action = received ? (all ? m_main->receivedTab->SmsInDelAll : m_main->receivedTab->SmsInDel)
                                   : (all ? m_main->sentTab->SmsSendDelAll : m_main->sentTab->SmsSendDel);
        action->trigger();
        VERIFY_SCRIPT(s);
        // The question names the list and how many rows go; the whole list here has the two rows.
        const MessageList list = received ? MessageList::Received : MessageList::Sent;
        QCOMPARE(s.boxTexts, QStringList{all ? delete_text::confirmAll(list, 2, true) : delete_text::confirmSelected(list, 1)});
        // Deletions in these lists ask with a question icon, while the outgoing list warns.
        QCOMPARE(s.boxIcons.value(0), QMessageBox::Question);
        QCOMPARE(idsOf(table, user1), all ? QList<qint64>{} : QList<qint64>{b});
        // After the deletion the list is read again: empty after deleting all, one row after
        // deleting a.
        QCOMPARE(grid->listModel()->rowsRead(), all ? 0 : 1);
        QCOMPARE(idsOf(table, user2), QList<qint64>{foreign});
    }

    void refusedDeletionLeavesTheList()
    {
        const qint64 a = insertOutgoing(user1, QStringLiteral("79000000001"), QStringLiteral("a"));
        const qint64 b = insertOutgoing(user1, QStringLiteral("79000000002"), QStringLiteral("b"));
        m_main->outgoingTab->RefreshSMSOut->trigger();
        ListGrid *grid = m_main->outgoingTab->DBGridOUT;
        select(grid, {0, 1});

        // The server holds one of the rows.
        DbConnection other;
        QString error;
        bool opened = false;
        QVERIFY(ConnectDatabase(other, testenv::settingsFor(user1), error, opened));
        fb::Transaction lock(other.attachment(), fb::TxAccess::Write);
        // A second connection of the same user updates b and keeps its transaction open, so b
        // stays locked.
        fb::Statement(lock, QStringLiteral("update SMSOUTUSER set PRIM = 'отправляется' where ID = ?")).execute({b});

        ModalScript s;
        // Yes to the question, then OK on the error box.
        s.box(QMessageBox::Yes).box();
        m_main->outgoingTab->DelSMS->trigger();
        // Released only after DelSMS returns, so the deletion runs into the lock.
        lock.rollback();
        VERIFY_SCRIPT(s);
        // The box says why, in Russian; the server's own text is only its detail.
        QCOMPARE(s.boxTexts, (QStringList{delete_text::confirmSelected(MessageList::Outgoing, 2), delete_text::failed + QLatin1Char('\n') + failure_text::lockConflict}));
        QCOMPARE(s.boxIcons.value(1), QMessageBox::Critical);
        // The failed deletion keeps both rows in the list and both in the selection.
        QCOMPARE(grid->listModel()->rowsRead(), 2);
        QCOMPARE(grid->selectedValues("ID").size(), 2);
        QCOMPARE(idsOf(QStringLiteral("SMSOUT"), user1), (QList<qint64>{a, b}));
    }

    void detailsFollowTheCurrentRow()
    {
        const QDateTime t(QDate(2026, 2, 1), QTime(12, 0, 0));
        insertClient(user1, QStringLiteral("Петрова"), QStringLiteral("Анна"), QStringLiteral("Сергеевна"),
                     QStringLiteral("79031234567"));
        insertClient(user2, QStringLiteral("Чужой"), QStringLiteral("Клиент"), QStringLiteral("Другого"),
                     QStringLiteral("79037654321"));
        const qint64 known = insertSent(user1, QStringLiteral("79031234567"), QStringLiteral("Знакомой"), t.addSecs(60));
        insertSent(user1, QStringLiteral("79037654321"), QStringLiteral("Номер чужого клиента"), t);
        insertReceived(user1, QStringLiteral("79031234567"), QStringLiteral("Ответ"), t);
        reopenLists();

        ListModel *sent = m_main->IBDSetSmsSend;
        QCOMPARE(sent->rowsRead(), 2);
        // The sent row's number matches the user's own client, so the list shows that client's
        // full name.
        QCOMPARE(sent->value(0, "CLFIO").toString(), QStringLiteral("Петрова Анна Сергеевна"));
        // Another user's client does not lend its name.
        QVERIFY(sent->value(1, "CLFIO").toString().isEmpty());
        QCOMPARE(m_main->IBDSetSmsIn->value(0, "CLFIO").toString(), QStringLiteral("Петрова Анна Сергеевна"));

        SentTab *tab = m_main->sentTab;
        // The details show row 0, the newer sent message.
        QCOMPARE(tab->sendNomabon->text(), QStringLiteral("79031234567"));
        QCOMPARE(tab->sendId->text(), QString::number(known));
        QCOMPARE(tab->sendPartCnt->text(), QStringLiteral("2"));
        QCOMPARE(tab->sendPrice->text(), QStringLiteral("1.25"));
        QCOMPARE(tab->sendDtSend->text(), QStringLiteral("01.02.2026 12:01:00"));
        // Moving the current row refreshes the details.
        tab->DBGridSEND->setCurrentIndex(rowIndex(tab->DBGridSEND, 1));
        QCOMPARE(tab->sendNomabon->text(), QStringLiteral("79037654321"));
        QCOMPARE(tab->sendText->toPlainText(), QStringLiteral("Номер чужого клиента"));

        ReceivedTab *in = m_main->receivedTab;
        QCOMPARE(in->inNomabon->text(), QStringLiteral("79031234567"));
        QCOMPARE(in->inNomFrm2->text(), QStringLiteral("91"));
        QCOMPARE(in->inSmsc->text(), QStringLiteral("79037011111"));
        QCOMPARE(in->inText->toPlainText(), QStringLiteral("Ответ"));

        // Group operations and the export are usable.
        QVERIFY(m_main->outgoingTab->GroupSMSout->isEnabled());
        QVERIFY(m_main->sentTab->ExpSmsSend->isEnabled());
        QVERIFY(m_main->receivedTab->ExpSmsIn->isEnabled());
    }
};

// A full QApplication, because the tests create and drive widgets.
QTEST_MAIN(TestMessageScreens)
#include "tst_messagescreens.moc"
