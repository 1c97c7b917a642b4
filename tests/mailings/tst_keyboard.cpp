// The keyboard in the dialogs, without the mouse: the wizard from its first page to its summary,
// Esc that never accepts, Enter on the default button, Tab that leaves lists and lists of numbers.
#include "admin/mod_admnom.h"
#include "admin/mod_admuser.h"
#include "contacts/mod_clients.h"
#include "contacts/mod_group.h"
#include "contacts/mod_impclients.h"
#include "contacts/mod_selclients.h"
#include "events/mod_eventplan.h"
#include "mailings/mod_createlist.h"
#include "mailings/mod_getnomlist.h"
#include "mailings/mod_rasedit.h"
#include "mailings/mod_rasmsgupd.h"
#include "messages/mod_expsms.h"
#include "messages/mod_selsmsout.h"
#include "messages/smseditor.h"
#include "core/checklistcombo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include <deque>
#include <functional>
#include <memory>

using namespace tlvx;

namespace {

// Hands each modal window that comes up to the next step; a window with no step left is
// recorded and closed, so a wrong turn fails the test instead of hanging it.
class Modals {
public:
    using Step = std::function<void(QWidget *)>;
    // owner: the dialog under test, itself shown modally.
    explicit Modals(QWidget *owner) : m_owner(owner)
    {
        m_timer.setInterval(15);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || w == m_last || w == m_owner)
                return;
            m_last = w;
            if (m_steps.empty()) {
                unexpected << QLatin1String(w->metaObject()->className());
                w->close();
                return;
            }
            Step step = std::move(m_steps.front());
            m_steps.pop_front();
            step(w);
        });
        m_timer.start();
    }
    Modals &then(Step step)
    {
        m_steps.push_back(std::move(step));
        return *this;
    }
    bool done() const { return m_steps.empty(); }
    QStringList unexpected;

private:
    QTimer m_timer;
    std::deque<Step> m_steps;
    QPointer<QWidget> m_last;
    QWidget *m_owner;
};

void showActive(QWidget *w)
{
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
}

QWidget *focused() { return QApplication::focusWidget(); }

// Presses Tab until the widget has the focus; false when it is never reached.
bool tabTo(QWidget *target, int most = 30)
{
    for (int i = 0; i < most && focused() != target; ++i)
        QTest::keyClick(focused(), Qt::Key_Tab);
    return focused() == target;
}

using Factory = std::function<QDialog *()>;

} // namespace

Q_DECLARE_METATYPE(Factory)
Q_DECLARE_METATYPE(std::function<void(QDialog *)>)

class TstKeyboard : public QObject {
    Q_OBJECT
private slots:
    void wizardByKeyboardToItsSummary();
    void escapeOnTheWizardAsksWhenItHoldsWork();
    void escapeOnTheEditorsAsksWhenChanged_data();
    void escapeOnTheEditorsAsksWhenChanged();
    void numberListTabMovesAndEscapeCancels();
    void everyDialogHasADefaultButton_data();
    void everyDialogHasADefaultButton();
    void importTabsRowByRow();
    void clientSelectionFitsASmallScreen();
};

void TstKeyboard::wizardByKeyboardToItsSummary()
{
    TFrmListCreate w;
    w.FormShow();
    showActive(&w);

    // Page 1 opens on the checked option; an arrow chooses, Tab leaves the group and comes back
    // to the chosen option, not to the first one.
    QCOMPARE(focused(), w.RBflgTxtNom2file);
    QTest::keyClick(focused(), Qt::Key_Up);
    QVERIFY(w.RBflgAlltxtNom2User->isChecked());
    QCOMPARE(focused(), w.RBflgAlltxtNom2User);
    QTest::keyClick(focused(), Qt::Key_Tab);
    QCOMPARE(focused(), w.BtnStep1Next);
    QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(focused(), w.RBflgAlltxtNom2User);

    Modals m(&w);
    QString tabbedText;
    m.then([&](QWidget *d) {
        auto *list = qobject_cast<TFrmGetNomList *>(d);
        if (!list) {
            d->close();
            return;
        }
        // Enter makes a new line; Tab goes on to OK, which Enter presses.
        QTest::keyClicks(list->Memo1, QStringLiteral("79130000001"));
        QTest::keyClick(list->Memo1, Qt::Key_Return);
        QTest::keyClicks(list->Memo1, QStringLiteral("79130000002"));
        QTest::keyClick(list->Memo1, Qt::Key_Tab);
        tabbedText = list->Memo1->toPlainText();
        QTest::keyClick(focused(), Qt::Key_Return);
    });
    // Enter on the option: the page's default button "Далее".
    QTest::keyClick(focused(), Qt::Key_Return);
    QTRY_VERIFY(m.done());
    QCOMPARE(tabbedText, QStringLiteral("79130000001\n79130000002"));
    QCOMPARE(w.PGmainCr->currentWidget(), w.TSstep2);
    QCOMPARE(w.SelectionList, (QStringList{QStringLiteral("79130000001"), QStringLiteral("79130000002")}));

    // The window comes back active after the number list; the page's first field has the focus.
    showActive(&w);
    QTRY_COMPARE(focused(), w.CrListTXT);
    QTest::keyClicks(w.CrListTXT, QStringLiteral("Privet"));
    QVERIFY(tabTo(w.BtnStep2Next));
    QTest::keyClick(focused(), Qt::Key_Return);
    QCOMPARE(w.PGmainCr->currentWidget(), w.TSstep3);

    QCOMPARE(focused(), w.CrListName);
    QTest::keyClicks(w.CrListName, QStringLiteral("Klavishi"));
    QTest::keyClick(w.CrListName, Qt::Key_Return);
    QCOMPARE(w.PGmainCr->currentWidget(), w.TSstep4);

    QVERIFY(w.AllStepTxtResult->toPlainText().contains(QStringLiteral("Предварительное количество смс: 2")));
    QCOMPARE(w.StepLastSG->item(1, 0)->text(), QStringLiteral("79130000002"));
    // The preview table has rows and still lets Tab through to "Готово".
    w.StepLastSG->setFocus();
    QTRY_VERIFY(w.StepLastSG->hasFocus());
    QVERIFY(tabTo(w.BtnGO, 8));
    QTest::keyClick(focused(), Qt::Key_Return);
    QVERIFY(m.unexpected.isEmpty());
    QVERIFY(w.flgConfirmed);
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(w.TargetList, (QStringList{QStringLiteral("79130000001;Privet"), QStringLiteral("79130000002;Privet")}));
}

void TstKeyboard::escapeOnTheWizardAsksWhenItHoldsWork()
{
    TFrmListCreate w;
    // Nothing chosen yet: Esc closes at once.
    w.FormShow();
    showActive(&w);
    {
        Modals none(&w);
        QTest::keyClick(focused(), Qt::Key_Escape);
        QVERIFY(!w.isVisible());
        QVERIFY(none.unexpected.isEmpty());
    }

    w.FormShow();
    w.SelectionList = {QStringLiteral("79130000001")};
    w.ShowPage(w.TSstep2);
    showActive(&w);
    QTest::keyClicks(w.CrListTXT, QStringLiteral("Tekst"));
    QString asked;
    Modals m(&w);
    // Enter answers the question with its default, "Нет": the wizard stays with its work.
    m.then([&](QWidget *box) {
        asked = qobject_cast<QMessageBox *>(box) ? static_cast<QMessageBox *>(box)->text() : QString();
        QTest::keyClick(box, Qt::Key_Return);
    });
    QTest::keyClick(w.CrListTXT, Qt::Key_Escape);
    QTRY_VERIFY(m.done());
    QCOMPARE(asked, mailing_text::leaveWizard);
    QVERIFY(w.isVisible());
    QCOMPARE(w.CrListTXT->toPlainText(), QStringLiteral("Tekst"));

    // "Да" closes it, and it never counts as confirmed.
    m.then([](QWidget *box) {
        if (auto *b = qobject_cast<QMessageBox *>(box))
            b->button(QMessageBox::Yes)->click();
    });
    QTest::keyClick(w.CrListTXT, Qt::Key_Escape);
    QTRY_VERIFY(!w.isVisible());
    QVERIFY(!w.flgConfirmed);
    QCOMPARE(w.result(), int(QDialog::Rejected));
    QVERIFY(m.unexpected.isEmpty());
}

using Change = std::function<void(QDialog *)>;

void TstKeyboard::escapeOnTheEditorsAsksWhenChanged_data()
{
    QTest::addColumn<Factory>("make");
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("question");
    auto sms = [] {
        auto *d = new TFrmSMS1Create;
        d->flgNewSms = true;
        return static_cast<QDialog *>(d);
    };
    auto client = [] {
        auto *d = new TFrmClientOper;
        d->flgNewClient = false;
        d->ClientNL->setText(QStringLiteral("Petrov"));
        d->ClientGroupRel->setItems({QStringLiteral("[1] Все"), QStringLiteral("[2] Друзья")});
        return static_cast<QDialog *>(d);
    };
    QTest::newRow("message text") << Factory(sms) << Change([](QDialog *d) {
        QTest::keyClicks(static_cast<TFrmSMS1Create *>(d)->cr1smsMSG, QStringLiteral("Tekst"));
    }) << TFrmSMS1Create::kLeaveQuestion;
    QTest::newRow("message draft box") << Factory(sms) << Change([](QDialog *d) {
        static_cast<TFrmSMS1Create *>(d)->cr1smsStatus0->setChecked(true);
    }) << TFrmSMS1Create::kLeaveQuestion;
    QTest::newRow("client name") << Factory(client) << Change([](QDialog *d) {
        QTest::keyClicks(static_cast<TFrmClientOper *>(d)->ClientNL, QStringLiteral("a"));
    }) << TFrmClientOper::kLeaveQuestion;
    QTest::newRow("client group ticked") << Factory(client) << Change([](QDialog *d) {
        static_cast<TFrmClientOper *>(d)->ClientGroupRel->setChecked(1, true);
    }) << TFrmClientOper::kLeaveQuestion;
    QTest::newRow("client sex") << Factory(client) << Change([](QDialog *d) {
        static_cast<TFrmClientOper *>(d)->ClientPol->setCurrentIndex(1);
    }) << TFrmClientOper::kLeaveQuestion;
}

// Esc in an editor with nothing changed closes it at once; with a change it asks, Enter ("Нет")
// keeps the editor and the change, "Да" closes it unsaved.
void TstKeyboard::escapeOnTheEditorsAsksWhenChanged()
{
    QFETCH(Factory, make);
    QFETCH(Change, change);
    QFETCH(QString, question);
    std::unique_ptr<QDialog> d(make());
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, d.get(), [&] { d->done(99); });

    // Opened for a job and left as it came: Esc closes it, nothing is asked.
    {
        Modals none(d.get());
        QTimer::singleShot(0, d.get(), [&] { QTest::keyClick(d->focusWidget() ? d->focusWidget() : d.get(), Qt::Key_Escape); });
        guard.start(5000);
        QCOMPARE(d->exec(), int(QDialog::Rejected));
        QVERIFY2(none.unexpected.isEmpty(), qPrintable(none.unexpected.join(QLatin1Char(' '))));
    }

    QString asked;
    bool keptOpen = false;
    Modals m(d.get());
    m.then([&](QWidget *box) {
         asked = qobject_cast<QMessageBox *>(box) ? static_cast<QMessageBox *>(box)->text() : QString();
         QTest::keyClick(box, Qt::Key_Return);
     }).then([](QWidget *box) {
        if (auto *b = qobject_cast<QMessageBox *>(box))
            b->button(QMessageBox::Yes)->click();
    });
    QTimer::singleShot(0, d.get(), [&] {
        change(d.get());
        QTest::keyClick(d->focusWidget(), Qt::Key_Escape); // "Нет"
        keptOpen = d->isVisible();
        // Still changed: Esc asks again.
        QTest::keyClick(d->focusWidget(), Qt::Key_Escape); // "Да"
    });
    guard.start(5000);
    QCOMPARE(d->exec(), int(QDialog::Rejected));
    QVERIFY(m.done());
    QVERIFY(m.unexpected.isEmpty());
    QCOMPARE(asked, question);
    QVERIFY(keptOpen);
}

void TstKeyboard::numberListTabMovesAndEscapeCancels()
{
    TFrmListCreate w;
    w.FormShow();
    w.RBflgAlltxtNom2User->setChecked(true);
    showActive(&w);
    bool cancelShown = false;
    Modals m(&w);
    m.then([&](QWidget *d) {
        auto *list = qobject_cast<TFrmGetNomList *>(d);
        if (!list) {
            d->close();
            return;
        }
        cancelShown = list->BtnCancel->isVisible() && list->BtnCancel->text() == QStringLiteral("Отмена");
        QTest::keyClicks(list->Memo1, QStringLiteral("79130000001"));
        QTest::keyClick(list->Memo1, Qt::Key_Escape);
    });
    w.BtnStep1Next->click();
    QTRY_VERIFY(m.done());
    QVERIFY(cancelShown);
    // Esc did not take the typed numbers: the wizard stays on its first page with none.
    QCOMPARE(w.PGmainCr->currentWidget(), w.TSstep1);
    QVERIFY(w.SelectionList.isEmpty());
    QVERIFY(m.unexpected.isEmpty());
}

void TstKeyboard::everyDialogHasADefaultButton_data()
{
    QTest::addColumn<Factory>("make");
    QTest::addColumn<QString>("caption");
    auto row = [](const char *name, Factory f, const QString &caption) { QTest::newRow(name) << f << caption; };
    row("message editor", [] { return new TFrmSMS1Create; }, QStringLiteral("Отправить"));
    row("export", [] { return new TFrmExpSms; }, QStringLiteral("Сохранить"));
    row("outgoing selection", [] { return new TFrmSelSMSout(nullptr); }, QStringLiteral("Выбрать"));
    row("client editor", [] { return new TFrmClientOper; }, QStringLiteral("Сохранить"));
    row("group editor", [] { return new TFrmGroupOper; }, QStringLiteral("Сохранить"));
    row("import", [] { return new TFrmImportClients; }, QStringLiteral("Загрузить"));
    row("client selection", [] { return new TFrmSelClients(nullptr); }, QStringLiteral("Выбрать"));
    row("event", [] { return new TFrmEventPlan; }, QStringLiteral("Сохранить"));
    row("user", [] { return new TFrmAdmOperUser; }, QStringLiteral("Сохранить"));
    row("number range", [] { return new TFrmAdmNomAccess; }, QStringLiteral("Сохранить"));
    row("mailing edit", [] { return new TFrmRasEdit(nullptr); }, QStringLiteral("Обновить рассылку"));
    row("mailing text", [] { return new TFrmRasMsgUpd; }, QStringLiteral("Сохранить"));
    row("number list", [] { return new TFrmGetNomList; }, QStringLiteral("OK"));
    row("wizard", [] {
        auto *w = new TFrmListCreate;
        w->FormShow();
        return w;
    }, QStringLiteral("Далее"));
}

void TstKeyboard::everyDialogHasADefaultButton()
{
    QFETCH(Factory, make);
    QFETCH(QString, caption);
    std::unique_ptr<QDialog> d(make());
    showActive(d.get());
    QList<QPushButton *> defaults;
    for (QPushButton *b : d->findChildren<QPushButton *>())
        if (b->isDefault() && b->isVisible())
            defaults << b;
    QCOMPARE(defaults.size(), 1);
    QCOMPARE(defaults.first()->text(), caption);

    // Enter in a multi-line text starts a line; it does not press the default button.
    Modals none(d.get());
    for (QPlainTextEdit *e : d->findChildren<QPlainTextEdit *>()) {
        if (!e->isVisible() || !e->isEnabled() || e->isReadOnly())
            continue;
        e->setFocus();
        QTRY_VERIFY(e->hasFocus());
        const QString before = e->toPlainText();
        QTest::keyClicks(e, QStringLiteral("a"));
        QTest::keyClick(e, Qt::Key_Return);
        QTest::keyClicks(e, QStringLiteral("b"));
        QVERIFY2(d->isVisible(), qPrintable(e->objectName()));
        QVERIFY2(e->toPlainText().size() == before.size() + 3, qPrintable(e->objectName()));
    }
    QVERIFY2(none.unexpected.isEmpty(), qPrintable(none.unexpected.join(QLatin1Char(','))));

    // Its lists let Tab go on.
    for (QAbstractItemView *v : d->findChildren<QAbstractItemView *>())
        if (!qobject_cast<QCalendarWidget *>(v->parentWidget()))
            QVERIFY2(!v->tabKeyNavigation(), qPrintable(v->objectName()));
}

void TstKeyboard::importTabsRowByRow()
{
    TFrmImportClients d;
    showActive(&d);
    // First row from the file (its column list active), second by default (its value active).
    d.fromFileBoxes[0]->setChecked(true);
    d.applyRowState(0, false);
    d.fromFileBoxes[1]->setChecked(false);
    d.applyRowState(1, false);
    d.columnBoxes[0]->setFocus();
    QTRY_COMPARE(focused(), static_cast<QWidget *>(d.columnBoxes[0]));
    QList<QWidget *> seen;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(focused(), Qt::Key_Tab);
        seen << focused();
    }
    // The row's box, then the next row's box and its default value: left to right, top down.
    QCOMPARE(seen, (QList<QWidget *>{d.fromFileBoxes[0], d.fromFileBoxes[1], d.defaultInputs[1]}));
}

// 1280x720 with a taskbar and a title bar leaves about 640 pixels of height.
void TstKeyboard::clientSelectionFitsASmallScreen()
{
    TFrmSelClients d(nullptr);
    QVERIFY(d.minimumSizeHint().height() <= 640);
    QVERIFY(d.minimumSize().height() <= 640);
    d.resize(739, 600);
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.height(), 600);
    // Nothing is cut off: the buttons at the bottom are inside the window.
    const QPoint bottom = d.BtnClose->mapTo(&d, QPoint(0, d.BtnClose->height()));
    QVERIFY(bottom.y() <= d.height());
}

QTEST_MAIN(TstKeyboard)
#include "tst_keyboard.moc"
