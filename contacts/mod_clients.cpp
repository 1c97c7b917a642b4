/*
 * Builds and runs the modal editor of one client: a two-column form of name, phone, e-mail, site,
 * birthday and sex fields, right-hand fields for address texts, groups and events, a memo and
 * Save/Close buttons. A caller fills the widgets or sets flgNewClient, calls exec(), and
 * afterwards flgSaved tells whether record(), checkedIds() and the lists hold a save. exec()
 * clears flgSaved and remembers the shown number, which BtnSaveClick() compares against to decide
 * whether the number is normalized. Key presses pass through eventFilter(): Enter walks
 * m_enterOrder, and the mobile field admits only phone characters and the duplicate-check letters.
 * applyFieldSizes() may come at any time, and hasFieldSizes() stays false until it gets sizes.
 */
#include "contacts/mod_clients.h"

#include "core/keyboard.h"
#include "core/boxes.h"
#include "contacts/clientops.h"
#include "contacts/idtag.h"
#include "core/checklistcombo.h"
#include "core/dbcall.h"
#include "core/phonenumber.h"
#include "core/settings.h"
#include "core/textlimit.h"
#include "core/texttools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tlvx {

namespace {
// Tooltip of the mobile field; it describes the q/Q/й/Й shortcut that mphoneKeyPress implements.
const QString kMphoneHint = QStringLiteral("Номер сотового обязательно в международном формате.\r\nПример: 79131234567\r\n"
                                           "Проверка на дубликаты - просто нажмите \"q\" или \"Q\" или \"й\" или \"Й\"");
const QString kTestMobHint = QStringLiteral("Проверить, если уже такой номер в базе данных.\r\nИли находясь в поле \"N "
                                            "мобильного\" - просто нажмите \"q\" или \"Q\" или \"й\" или \"Й\"");

// A small wrapped note for a right-column field: dark green text at 85% of the label's point size,
// set through the palette and the font.
QLabel *greenNote(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, QColor(0x00, 0x80, 0x00));
    l->setPalette(p);
    QFont f = l->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    l->setFont(f);
    return l;
}
} // namespace

// Date only, and an empty field is a legal value rather than a refusal, which is how a client
// without a birthday is kept.
BirthdayEdit::BirthdayEdit(QWidget *parent)
    : DateTimeGuard(parent)
{
    setDateOnly(true);
    setAllowEmpty(true);
    setRefusalText(kRefusalText);
    setToolTip(QStringLiteral("дд.мм.гггг; пустое поле — дата не указана"));
}

// A null or invalid date becomes a null QDateTime, the guard's empty value; a valid one is kept at
// midnight, and only its date is read back.
void BirthdayEdit::setBirthday(const QDate &date) { setValue(date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime()); }

// Only the date part leaves the field, so the midnight time never shows; an empty field gives a
// null QDate.
QDate BirthdayEdit::birthday() const { return value().isValid() ? value().date() : QDate(); }

bool BirthdayEdit::isEmpty() const { return !value().isValid(); }

TFrmClientOper::TFrmClientOper(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmClientOper"));
    setModal(true);
    setFixedSize(647, 322);

    // Their sizes come from the server's columns (applyFieldSizes).
    auto edit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    ClientNL = edit("ClientNL");
    ClientNF = edit("ClientNF");
    ClientNM = edit("ClientNM");
    mphone = edit("mphone");
    mphone->setToolTip(kMphoneHint);
    // The "@" button runs the same duplicate check as the q/й keys in the number field.
    BtnTestMob = new QPushButton(QStringLiteral("@"), this);
    BtnTestMob->setObjectName(QStringLiteral("BtnTestMob"));
    BtnTestMob->setToolTip(kTestMobHint);
    BtnTestMob->setFixedWidth(28);
    email1 = edit("email1");
    email1->setToolTip(QStringLiteral("Адрес электронной почты"));
    www1 = edit("www1");
    www1->setToolTip(QStringLiteral("Адрес вебсайта"));
    ClientDR = new BirthdayEdit(this);
    ClientDR->setObjectName(QStringLiteral("ClientDR"));
    ClientPol = new QComboBox(this);
    ClientPol->setObjectName(QStringLiteral("ClientPol"));
    // An unknown stored value may be wider than the two letters.
    ClientPol->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Starts on "Ж"; setStoredSex() rebuilds the whole list on each call, and exec() calls it
    // again for a new client.
    setStoredSex(QStringLiteral("Ж"));
    ClientNDEF = edit("ClientNDEF");
    ClientPERS = edit("ClientPERS");
    ClientGroupRel = new CheckListCombo(this);
    ClientGroupRel->setObjectName(QStringLiteral("ClientGroupRel"));
    ClientEventPlan = new CheckListCombo(this);
    ClientEventPlan->setObjectName(QStringLiteral("ClientEventPlan"));
    ClientEventPlan->setMaxVisibleItems(10);
    flgOffline = new QCheckBox(QStringLiteral("НЕ учитывать при общей рассылке"), this);
    flgOffline->setObjectName(QStringLiteral("flgOffline"));
    ClientMemo = new QPlainTextEdit(this);
    ClientMemo->setObjectName(QStringLiteral("ClientMemo"));
    ClientMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ClientMemo->setTabChangesFocus(true);
    BtnSave = new QPushButton(QStringLiteral("Сохранить"), this);
    BtnSave->setObjectName(QStringLiteral("BtnSave"));
    BtnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    // Auto-default is switched off on every button so that a focused button is not pressed by
    // Enter; Enter in the fields is handled by eventFilter(), and MakeDefaultButton is applied to
    // Save afterwards.
    for (QPushButton *b : {BtnTestMob, BtnSave, BtnClose}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    MakeDefaultButton(BtnSave);

    auto label = [this](const QString &text) { return new QLabel(text, this); };
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(3);
    grid->setHorizontalSpacing(6);
    int row = 0;
    grid->addWidget(label(QStringLiteral("Фамилия:")), row, 0);
    grid->addWidget(ClientNL, row++, 1);
    grid->addWidget(label(QStringLiteral("Имя:")), row, 0);
    grid->addWidget(ClientNF, row++, 1);
    grid->addWidget(label(QStringLiteral("Отчество:")), row, 0);
    grid->addWidget(ClientNM, row++, 1);
    grid->addWidget(label(QStringLiteral("N мобильного: +")), row, 0);
    auto *phoneRow = new QHBoxLayout;
    phoneRow->setSpacing(2);
    phoneRow->addWidget(mphone, 1);
    phoneRow->addWidget(BtnTestMob);
    grid->addLayout(phoneRow, row++, 1);
    grid->addWidget(label(QStringLiteral("E-mail:")), row, 0);
    grid->addWidget(email1, row++, 1);
    grid->addWidget(label(QStringLiteral("www:")), row, 0);
    grid->addWidget(www1, row++, 1);
    grid->addWidget(label(QStringLiteral("Дата рождения:")), row, 0);
    grid->addWidget(ClientDR, row++, 1);
    grid->addWidget(label(QStringLiteral("Пол (муж/жен):")), row, 0);
    grid->addWidget(ClientPol, row++, 1, Qt::AlignLeft);

    // The right half starts again at row 0 in columns 3 and 4; column 2 is only a 12-pixel gap
    // between the halves.
    row = 0;
    grid->addWidget(label(QStringLiteral("Бестнейм:")), row, 3);
    grid->addWidget(ClientNDEF, row++, 4);
    // Each green note spans both right columns on its own row, under the field it explains.
    grid->addWidget(greenNote(QStringLiteral("персонализированный вариант обращения. Например, не по имени, а н/п "
                                             "\"Сан Саныч\"."),
                              this),
                    row++, 3, 1, 2);
    grid->addWidget(label(QStringLiteral("Префикс:")), row, 3);
    grid->addWidget(ClientPERS, row++, 4);
    grid->addWidget(greenNote(QStringLiteral("префикс обращения, например \"Уважаемый\", \"Ув.\", \"Гн.\", \"Г-жа\" и т.п."),
                              this),
                    row++, 3, 1, 2);
    grid->addWidget(label(QStringLiteral("Группы:")), row, 3);
    grid->addWidget(ClientGroupRel, row++, 4);
    grid->addWidget(label(QStringLiteral("События:")), row, 3);
    grid->addWidget(ClientEventPlan, row++, 4);
    grid->addWidget(flgOffline, row++, 3, 1, 2);
    grid->setColumnMinimumWidth(2, 12);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);

    // The memo row takes the dialog's remaining height (stretch 1 below), with Save and Close
    // stacked on its right.
    auto *memoRow = new QHBoxLayout;
    auto *memoLabel = label(QStringLiteral("Заметки:"));
    memoRow->addWidget(memoLabel, 0, Qt::AlignTop);
    memoRow->addWidget(ClientMemo, 1);
    auto *buttons = new QVBoxLayout;
    buttons->addWidget(BtnSave);
    buttons->addWidget(BtnClose);
    buttons->addStretch(1);
    memoRow->addLayout(buttons);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 8, 10, 8);
    outer->setSpacing(6);
    outer->addLayout(grid);
    outer->addLayout(memoRow, 1);

    // Tab walks the controls in the order of the form; Enter walks the fields up to the groups.
    const QList<QWidget *> tabOrder{ClientNL, ClientNF,   ClientNM,   mphone,         BtnTestMob,      email1,
                                    www1,     ClientDR,   ClientPol,  ClientNDEF,     ClientPERS,      ClientGroupRel,
                                    ClientEventPlan, flgOffline, ClientMemo, BtnSave, BtnClose};
    // Each control is linked to the next in turn, so Tab follows the list from the surname to
    // Close.
    for (int i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));
    // The "@" button is left out, so Enter from the number goes straight to e-mail; ClientGroupRel
    // is last, so Enter there is not consumed and gets the dialog's own handling.
    m_enterOrder = {ClientNL, ClientNF, ClientNM, mphone, email1, www1, ClientDR, ClientPol, ClientNDEF, ClientPERS,
                    ClientGroupRel};
    for (QWidget *w : std::as_const(m_enterOrder))
        w->installEventFilter(this);
    // The birthday's keys reach its text field.
    ClientDR->lineEdit()->installEventFilter(this);

    // The guard asks kLeaveQuestion when leaving with changes; exec() arms it on each opening.
    m_leave = new LeaveGuard(this, kLeaveQuestion);

    connect(BtnTestMob, &QPushButton::clicked, this, Guarded(this, &TFrmClientOper::BtnTestMobClick));
    connect(BtnSave, &QPushButton::clicked, this, Guarded(this, &TFrmClientOper::BtnSaveClick));
    connect(BtnClose, &QPushButton::clicked, this, [this] {
        flgSaved = false;
        reject();
    });
}

// The number is normalized only when it differs from what exec() saw and is not blank: an empty
// number is saved empty, and an untouched stored number is saved as stored even if NormalizePhone
// would refuse it. A refused number keeps the dialog open with focus in the field.
void TFrmClientOper::BtnSaveClick()
{
    // A birthday still being typed is taken (or refused) before anything is saved.
    if (!ClientDR->commit())
        return;
    // A number typed or pasted becomes its stored form; a stored one nobody touched stays as it is.
    if (mphone->text() != m_shownNumber && !Trimmed(mphone->text()).isEmpty()) {
        const PhoneNumber phone = NormalizePhone(mphone->text());
        if (!phone.ok()) {
            QMessageBox::warning(this, box_title::warning, PhoneRefusalText(mphone->text(), phone));
            mphone->setFocus();
            return;
        }
        // The field now shows the stored form, and record() reads it from there.
        mphone->setText(phone.number);
    }
    flgSaved = true;
    accept();
}

// Empty sizes mean the server did not answer: the limits stay and m_haveSizes stays false, so the
// next call of clientOper() asks again.
void TFrmClientOper::applyFieldSizes(const FieldSizes &sizes)
{
    if (sizes.isEmpty())
        return;
    // Each edit is keyed by its server column; a column missing from sizes leaves that edit's
    // limit. Example: sizes holding only {"NL": 40} give the surname maxLength 40 and change
    // nothing else.
    const QList<QPair<QLineEdit *, const char *>> edits{{ClientNL, "NL"},   {ClientNF, "NF"},     {ClientNM, "NM"},
                                                        {mphone, "MPHONE"}, {email1, "EMAIL"},    {www1, "WWW"},
                                                        {ClientNDEF, "NDEF"}, {ClientPERS, "PERS"}};
    for (const auto &[e, field] : edits)
        if (sizes.contains(QLatin1String(field)))
            e->setMaxLength(sizes.value(QLatin1String(field)));
    // QPlainTextEdit has no maxLength, so the PRIM limit goes through LimitPlainText.
    if (sizes.contains(QStringLiteral("PRIM")))
        LimitPlainText(ClientMemo, sizes.value(QStringLiteral("PRIM")));
    m_haveSizes = true;
}

int TFrmClientOper::exec()
{
    // Cleared on every opening so a save of an earlier opening is never read as this one's.
    flgSaved = false;
    // Only a new client is cleared; otherwise the fields keep what the caller put in before
    // exec().
    if (flgNewClient) {
        // No birthday until one is typed: a made-up one would send greetings on a wrong day.
        ClientDR->setBirthday(QDate());
        setStoredSex(QStringLiteral("Ж"));
        for (QLineEdit *e : {ClientNL, ClientNF, ClientNM, mphone, email1, www1, ClientNDEF, ClientPERS})
            e->clear();
        ClientMemo->clear();
        flgOffline->setChecked(false);
    }
    // Taken after clearing, so a new client's shown number is empty and any number typed is
    // normalized on save.
    m_shownNumber = mphone->text();
    ClientNL->setFocus();
    m_leave->arm();
    return QDialog::exec();
}

// Only key presses are handled. Every key of the mobile field goes to mphoneKeyPress. The
// birthday's inner line edit is mapped to ClientDR so it is found in m_enterOrder. Example: Enter
// in ClientPERS (index 9) focuses ClientGroupRel (10) and is consumed; in ClientGroupRel there is
// no index 11, so the key goes on to QDialog.
bool TFrmClientOper::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (watched == mphone)
            return mphoneKeyPress(ke);
        const bool enter = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter;
        QWidget *from = watched == ClientDR->lineEdit() ? ClientDR : qobject_cast<QWidget *>(watched);
        const qsizetype at = m_enterOrder.indexOf(from);
        if (enter && at >= 0 && at + 1 < m_enterOrder.size()) {
            m_enterOrder.at(at + 1)->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Digits and what people write between them ("+7 (913) 123-45-67") reach the number; Backspace,
// paste and the keys that type nothing pass as well.
// q, Q, й, Й run the duplicate check instead of being typed.
bool TFrmClientOper::mphoneKeyPress(QKeyEvent *ke)
{
    // True swallows the key, false lets the field handle it. Enter jumps to e-mail, past the "@"
    // button.
    if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) {
        email1->setFocus(Qt::TabFocusReason);
        return true;
    }
    // Backspace, Delete and the shortcuts (paste, copy, cut, undo) edit; they type nothing.
    if (ke->key() == Qt::Key_Backspace || ke->key() == Qt::Key_Delete || (ke->modifiers() & Qt::ControlModifier))
        return false;
    // Keys that type no text (arrows, Home) and Tab, Backtab and Escape pass, so focus can move
    // and Escape still reaches the dialog.
    const QString text = ke->text();
    if (text.isEmpty() || ke->key() == Qt::Key_Tab || ke->key() == Qt::Key_Backtab || ke->key() == Qt::Key_Escape)
        return false;
    // Only single characters are checked; longer text, such as from an input method, falls through
    // and is swallowed.
    if (text.size() == 1) {
        const QChar ch = text.at(0);
        // Editing keys type control characters (Delete is U+007F, Ctrl+X, Ctrl+Z): they edit.
        if (ch.category() == QChar::Other_Control)
            return false;
        if ((ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || kPhoneTypedSeparators.contains(ch))
            return false;
        if (ch == QLatin1Char('q') || ch == QLatin1Char('Q') || ch == QChar(0x0439) || ch == QChar(0x0419)) {
            BtnTestMobClick();
            return true;
        }
    }
    // Every other character, letters included, is swallowed and never reaches the number.
    return true;
}

void TFrmClientOper::BtnTestMobClick()
{
    QString report;
    QString error;
    DuplicateCheckOutcome outcome = DuplicateCheckOutcome::QueryFailed;
    // The number as it would be stored, when it is one already; the start of one as typed.
    const PhoneNumber typed = NormalizePhone(mphone->text());
    const QString number = typed.ok() ? typed.number : mphone->text();
    // When RunDbCallShown returns false the check stops here without a box of its own.
    if (!RunDbCallShown(this, QStringLiteral("Поиск номера в списке клиентов..."),
                        QStringLiteral("Проверить номер не удалось."),
                        [&] { outcome = FindNumberDuplicates(MainSettings, number, report, error); }))
        return;
    switch (outcome) {
    // Both end without a box from this method.
    case DuplicateCheckOutcome::TooShort:
    case DuplicateCheckOutcome::QueryFailed:
        return;
    case DuplicateCheckOutcome::ConnectFailed:
        // No connection is no proof that the number is new.
        QMessageBox::critical(this, box_title::error, error);
        return;
    // Only a finished check shows its report.
    case DuplicateCheckOutcome::Checked:
        QMessageBox::information(this, box_title::information, DuplicateReportMessage(report));
        return;
    }
}

// The sex comes from the item's data, so an unusual stored value goes back unchanged and "не
// указан" gives an empty string; an empty birthday gives a null date; the memo is trimmed, then
// passed through WithCrLf.
ClientRecord TFrmClientOper::record() const
{
    ClientRecord c;
    c.NL = Trimmed(ClientNL->text());
    c.NF = Trimmed(ClientNF->text());
    c.NM = Trimmed(ClientNM->text());
    c.MPHONE = Trimmed(mphone->text());
    c.EMAIL = Trimmed(email1->text());
    c.WWW = Trimmed(www1->text());
    c.POL = Trimmed(ClientPol->currentData().toString());
    c.NDEF = Trimmed(ClientNDEF->text());
    c.PERS = Trimmed(ClientPERS->text());
    c.DTDAYROJD = ClientDR->birthday();
    c.FLGNOTMASS = flgOffline->isChecked();
    c.PRIM = WithCrLf(Trimmed(ClientMemo->toPlainText()));
    return c;
}

// Rebuilt on every call, so a third item from an earlier client never lingers. Example: a Latin
// "M" adds item "M" with data "M" at index 2, and record() returns "M" unless Ж or М is picked; an
// empty value shows "не указан" with empty data.
void TFrmClientOper::setStoredSex(const QString &stored)
{
    const QString female = QStringLiteral("Ж");
    const QString male = QStringLiteral("М");
    ClientPol->clear();
    ClientPol->addItem(female, female);
    ClientPol->addItem(male, male);
    if (stored == female || stored == male) {
        ClientPol->setCurrentIndex(stored == female ? 0 : 1);
        return;
    }
    ClientPol->addItem(stored.isEmpty() ? QStringLiteral("не указан") : stored, stored);
    ClientPol->setCurrentIndex(2);
}

// Items whose tag does not parse as an integer are skipped without notice.
QList<qint64> TFrmClientOper::checkedIds(const CheckListCombo *list)
{
    QList<qint64> ids;
    for (const QString &item : list->checkedItems()) {
        bool ok = false;
        const qint64 id = IdOfTaggedItem(item).toLongLong(&ok);
        if (ok)
            ids << id;
    }
    return ids;
}

// Ticks only: items already ticked stay ticked, and an ID that matches no item is ignored. Each
// item is compared against every ID.
void TFrmClientOper::checkIds(CheckListCombo *list, const QStringList &ids)
{
    const QStringList items = list->items();
    for (int i = 0; i < items.size(); ++i)
        for (const QString &id : ids)
            if (IsTaggedItemOf(items.at(i), id))
                list->setChecked(i, true);
}

} // namespace tlvx
