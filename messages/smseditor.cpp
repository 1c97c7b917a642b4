/*
 * A modal dialog for writing or editing one outgoing SMS. exec calls FormShow, which resets fields
 * according to flgNewSms, then records the number as the caller left it and arms the leave guard.
 * Editing the text updates the length and parts labels, and the latin box transliterates the text
 * or restores it. BtnSaveSMSClick checks the number, text and repeat interval, normalizes a
 * changed number, sets flgAccepted and accepts; gatherValues then gives the caller the trimmed
 * values. keepFailedSend and startNewMessage let the caller offer a failed send's input once more.
 */
#include "messages/smseditor.h"

#include "core/keyboard.h"
#include "core/boxes.h"
#include "core/phonenumber.h"
#include "core/datetimeguard.h"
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
#include <QRegularExpressionValidator>
#include <QSignalBlocker>

namespace tlvx {

TFrmSMS1Create::TFrmSMS1Create(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmSMS1Create"));
    setWindowTitle(kNewCaption);
    setModal(true);

    cr1smsNom = new QLineEdit(this);
    cr1smsNom->setObjectName(QStringLiteral("cr1smsNom"));
    // Keys are filtered below; whatever is pasted is checked by "Отправить" with its reason.
    cr1smsNom->installEventFilter(this);
    auto *nomHint = new QLabel(QStringLiteral("(номер сотового телефона, н/п 79620773779)"), this);
    nomHint->setStyleSheet(QStringLiteral("color: grey;"));

    cr1smsMSG = new QPlainTextEdit(this);
    cr1smsMSG->setObjectName(QStringLiteral("cr1smsMSG"));
    cr1smsMSG->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cr1smsMSG->setTabChangesFocus(true);
    cr1smsMSG->setMinimumSize(480, 150);

    cr1smsCurLength = new QLabel(QStringLiteral("Текущая длина сообщения:"), this);
    cr1smsCurLength->setObjectName(QStringLiteral("cr1smsCurLength"));
    // The label starts with the parts count of empty text; cr1smsMSGChange keeps it current after
    // that.
    cr1smsParts = new QLabel(smsPartsLabelText(QString()), this);
    cr1smsParts->setObjectName(QStringLiteral("cr1smsParts"));
    cr1smsParts->setToolTip(QStringLiteral("Оператор тарифицирует каждую часть: в одной части 160 латинских символов "
                                           "(153, если частей несколько), с русскими буквами — 70 (67)"));
    cr1smsLAT = new QCheckBox(QStringLiteral("перевести в latinicu"), this);
    cr1smsLAT->setObjectName(QStringLiteral("cr1smsLAT"));

    cr1smsNomTypeBox = new QComboBox(this);
    cr1smsNomTypeBox->setObjectName(QStringLiteral("cr1smsNomTypeBox"));
    cr1smsNomTypeBox->setEditable(false);
    // gatherValues maps the chosen caption back through numberFormatCode, and startNewMessage
    // restores the format by index, so the captions' order must stay stable.
    cr1smsNomTypeBox->addItems(numberFormatCaptions());
    cr1smsNomTypeBox->setCurrentIndex(0);
    cr1smsNomTypeBox->setToolTip(kNumberFormatHint);

    cr1smsPLANDT = new DateTimeGuard(this);
    cr1smsPLANDT->setObjectName(QStringLiteral("cr1smsPLANDT"));
    // The caption sits left of the box, as the labels of the other rows do.
    cr1smsReportSt = new QCheckBox(QStringLiteral("запросить отчет:"), this);
    cr1smsReportSt->setObjectName(QStringLiteral("cr1smsReportSt"));
    cr1smsReportSt->setLayoutDirection(Qt::RightToLeft);
    cr1smsStatus0 = new QCheckBox(QStringLiteral("черновик:"), this);
    cr1smsStatus0->setObjectName(QStringLiteral("cr1smsStatus0"));
    cr1smsStatus0->setLayoutDirection(Qt::RightToLeft);

    cr1smsREPEATINTVL = new QLineEdit(QStringLiteral("0"), this);
    cr1smsREPEATINTVL->setObjectName(QStringLiteral("cr1smsREPEATINTVL"));
    cr1smsREPEATINTVL->setMaximumWidth(90);
    cr1smsTIMEEND = new DateTimeGuard(this);
    cr1smsTIMEEND->setObjectName(QStringLiteral("cr1smsTIMEEND"));
    cr1smsTIMEEND->setSilent(true);

    BtnSaveSMS = new QPushButton(QStringLiteral("Отправить"), this);
    BtnSaveSMS->setObjectName(QStringLiteral("BtnSaveSMS"));
    MakeDefaultButton(BtnSaveSMS);
    BtnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    // Only Send is the default button, so Enter in a field presses Send and not Close.
    BtnClose->setAutoDefault(false);

    // row advances after the last widget of each row, so inserting a row means adding one more
    // row++.
    auto *grid = new QGridLayout(this);
    int row = 0;
    grid->addWidget(new QLabel(QStringLiteral("Кому: +"), this), row, 0, Qt::AlignRight);
    auto *nomRow = new QHBoxLayout;
    nomRow->addWidget(cr1smsNom, 1);
    nomRow->addWidget(nomHint);
    grid->addLayout(nomRow, row++, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Текст сообщения:"), this), row++, 0, 1, 4);
    grid->addWidget(cr1smsMSG, row++, 0, 1, 4);
    auto *counters = new QHBoxLayout;
    counters->addWidget(cr1smsCurLength);
    counters->addSpacing(16);
    counters->addWidget(cr1smsParts);
    counters->addStretch(1);
    grid->addLayout(counters, row, 0, 1, 3);
    grid->addWidget(cr1smsLAT, row++, 3, Qt::AlignRight);
    grid->addWidget(new QLabel(QStringLiteral("формат номера:"), this), row, 0, Qt::AlignRight);
    grid->addWidget(cr1smsNomTypeBox, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("запланировать отправку в:"), this), row, 0, Qt::AlignRight);
    grid->addWidget(cr1smsPLANDT, row++, 1);
    auto *flags = new QHBoxLayout;
    flags->addWidget(cr1smsReportSt);
    flags->addSpacing(24);
    flags->addWidget(cr1smsStatus0);
    flags->addStretch(1);
    grid->addLayout(flags, row++, 0, 1, 4);
    grid->addWidget(new QLabel(QStringLiteral("повторять смс каждые:"), this), row, 0, Qt::AlignRight);
    auto *intervalRow = new QHBoxLayout;
    intervalRow->addWidget(cr1smsREPEATINTVL);
    intervalRow->addWidget(new QLabel(QStringLiteral("секунд"), this));
    intervalRow->addStretch(1);
    grid->addLayout(intervalRow, row++, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("прекратить повторы:"), this), row, 0, Qt::AlignRight);
    grid->addWidget(cr1smsTIMEEND, row++, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnSaveSMS);
    buttons->addWidget(BtnClose);
    grid->addLayout(buttons, row++, 0, 1, 4);
    grid->setColumnStretch(3, 1);
    // The dialog takes the size of its layout and cannot be resized by the user.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    // The guard is armed in exec on each opening.
    m_leave = new LeaveGuard(this, kLeaveQuestion);

    connect(cr1smsMSG, &QPlainTextEdit::textChanged, this, &TFrmSMS1Create::cr1smsMSGChange);
    connect(cr1smsLAT, &QCheckBox::toggled, this, &TFrmSMS1Create::cr1smsLATClick);
    connect(BtnSaveSMS, &QPushButton::clicked, this, &TFrmSMS1Create::BtnSaveSMSClick);
    connect(BtnClose, &QPushButton::clicked, this, &TFrmSMS1Create::BtnCloseClick);
}

QString TFrmSMS1Create::messageText() const { return WithCrLf(cr1smsMSG->toPlainText()); }

void TFrmSMS1Create::setMessageText(const QString &text) { cr1smsMSG->setPlainText(WithLf(text)); }

// The number, text and interval are trimmed here, while the dialog's own checks worked on the raw
// field text. The text type is worked out from the final text together with the latin flag.
OutgoingSms TFrmSMS1Create::gatherValues() const
{
    OutgoingSms sms;
    sms.number = Trimmed(cr1smsNom->text());
    sms.text = Trimmed(messageText());
    sms.formatCode = numberFormatCode(cr1smsNomTypeBox->currentText());
    sms.textType = textTypeCode(sms.text, cr1smsLAT->isChecked());
    sms.planned = cr1smsPLANDT->value();
    sms.timeEnd = cr1smsTIMEEND->value();
    sms.repeatInterval = Trimmed(cr1smsREPEATINTVL->text());
    sms.report = cr1smsReportSt->isChecked();
    sms.draft = cr1smsStatus0->isChecked();
    sms.mailingId = 0;
    return sms;
}

// The order matters: m_shownNumber must hold the number the caller set before showing, so that
// BtnSaveSMSClick normalizes only a number the user changed.
int TFrmSMS1Create::exec()
{
    FormShow();
    m_shownNumber = cr1smsNom->text();
    m_leave->arm();
    return QDialog::exec();
}

// Kept's default values clear the fields; a kept failed send is used once and then dropped. The
// m_beforeTranslit value is left alone here and reset by FormShow.
void TFrmSMS1Create::startNewMessage(bool offerFailed)
{
    // The box's own handler would keep the text it replaced: nothing to give back here.
    const QSignalBlocker quiet(cr1smsLAT);
    Kept start;
    if (offerFailed && m_failed) {
        start = *m_failed;
        m_failed.reset();
    }
    cr1smsNom->setText(start.number);
    cr1smsMSG->setPlainText(start.text);
    cr1smsNomTypeBox->setCurrentIndex(start.format);
    cr1smsLAT->setChecked(start.latin);
}

// The raw, untrimmed text and the format's index are kept, so startNewMessage can put the fields
// back exactly as they were.
void TFrmSMS1Create::keepFailedSend()
{
    m_failed = Kept{cr1smsNom->text(), cr1smsMSG->toPlainText(), cr1smsNomTypeBox->currentIndex(), cr1smsLAT->isChecked()};
}

void TFrmSMS1Create::forgetFailedSend() { m_failed.reset(); }

void TFrmSMS1Create::setTextLimit(int characters) { LimitPlainText(cr1smsMSG, characters); }

int TFrmSMS1Create::textLimit() const { return PlainTextLimit(cr1smsMSG); }

// flgAccepted is reset so a closed or rejected dialog never reads as accepted. Clearing
// m_beforeTranslit stops unticking after a reopen from bringing back text from an earlier opening.
// A new message gets "now" as both its planned time and its end time, is not a draft, and has
// interval "0". An edited one takes its text from EditedSmsText, while the number, format and
// latin box stay as the caller set them.
void TFrmSMS1Create::FormShow()
{
    flgAccepted = false;
    m_beforeTranslit.reset();
    if (flgNewSms) {
        const QDateTime now = QDateTime::currentDateTime();
        cr1smsPLANDT->setValue(now);
        cr1smsTIMEEND->setValue(now);
        cr1smsStatus0->setChecked(false);
        cr1smsREPEATINTVL->setText(QStringLiteral("0"));
        setWindowTitle(kNewCaption);
    } else {
        setMessageText(EditedSmsText);
        setWindowTitle(kEditCaption);
    }
    // The first field still to fill: the number, or the text when the number came with the row.
    (cr1smsNom->text().trimmed().isEmpty() ? static_cast<QWidget *>(cr1smsNom) : cr1smsMSG)->setFocus();
}

// This also runs on every setPlainText call, so the labels follow text that was set in code as
// well as typed text.
void TFrmSMS1Create::cr1smsMSGChange()
{
    const QString text = cr1smsMSG->toPlainText();
    cr1smsCurLength->setText(lengthLabelText(kEditorLengthPrefix, text));
    cr1smsParts->setText(smsPartsLabelText(text));
}

// Ticking stores the trimmed text and shows its transliteration. Unticking restores the stored
// text, so edits made while ticked are lost, and text like "  Привет " comes back as "Привет".
// Unticking with nothing stored leaves the text as it is.
void TFrmSMS1Create::cr1smsLATClick()
{
    if (cr1smsLAT->isChecked()) {
        m_beforeTranslit = Trimmed(cr1smsMSG->toPlainText());
        cr1smsMSG->setPlainText(TranslitText(cr1smsMSG->toPlainText()));
    } else if (m_beforeTranslit) {
        cr1smsMSG->setPlainText(*m_beforeTranslit);
        m_beforeTranslit.reset();
    }
}

// The checks run in order (number, text, number form, interval), and the first failure warns and
// returns with the dialog still open.
void TFrmSMS1Create::BtnSaveSMSClick()
{
    if (Trimmed(cr1smsNom->text()).isEmpty()) {
        QMessageBox::warning(this, box_title::warning, kEmptyNumber);
        return;
    }
    if (Trimmed(cr1smsMSG->toPlainText()).isEmpty()) {
        QMessageBox::warning(this, box_title::warning, kEmptyText);
        return;
    }
    // A number typed or pasted becomes its stored form; one the row or the caller brought and
    // nobody touched is stored as it was.
    if (cr1smsNom->text() != m_shownNumber) {
        const PhoneNumber phone = NormalizePhone(cr1smsNom->text(), numberFormatCode(cr1smsNomTypeBox->currentText()));
        if (!phone.ok()) {
            QMessageBox::warning(this, box_title::warning, PhoneRefusalText(cr1smsNom->text(), phone));
            cr1smsNom->setFocus();
            return;
        }
        // The field now shows the normalized form. If the interval check then fails, the field
        // still differs from m_shownNumber, so the next press normalizes it again.
        cr1smsNom->setText(phone.number);
    }
    // Caught here, while the user can still correct it, instead of as a database refusal.
    qint64 seconds = 0;
    if (!ParseRepeatInterval(cr1smsREPEATINTVL->text(), &seconds)) {
        QMessageBox::warning(this, box_title::warning, kBadInterval);
        cr1smsREPEATINTVL->setFocus();
        return;
    }
    // flgAccepted is set before accept so the caller can read it once exec returns.
    flgAccepted = true;
    accept();
}

void TFrmSMS1Create::BtnCloseClick() { reject(); }

// Returns true to swallow the key. "5" passes; any other printable or space character passes only
// when kPhoneTypedSeparators contains it.
bool TFrmSMS1Create::cr1smsNomKeyPress(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false; // cursor and editing keys
    // Tab leaves the field and Enter presses "Отправить", as in every other field.
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter)
        return false;
    const QChar c = text.at(0);
    // Digits and what people write between them: "+7 (913) 123-45-67".
    if (c.isPrint() || c.isSpace())
        return !(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && !kPhoneTypedSeparators.contains(c);
    return false; // backspace and the clipboard keys; the validator checks what they bring
}

// Only key presses in the number field are filtered; a true result from cr1smsNomKeyPress keeps
// the key from reaching the field.
bool TFrmSMS1Create::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cr1smsNom && event->type() == QEvent::KeyPress && cr1smsNomKeyPress(static_cast<QKeyEvent *>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

} // namespace tlvx
