/*
 * Builds the modal event dialog: name, flags, the WHATIF and PERIOD combos, the two date guards, a
 * digits-only PERIODADD, and the message editor with its length and SMS part counters beside a
 * fixed macro list. Save sets flgSaved and accepts; Close clears it and rejects. Callers read
 * flgSaved after exec returns, and the fields themselves are read afterwards by EventsTab. exec
 * first runs FormShow, which resets flgSaved, fills defaults only for a new event and refreshes
 * the counters.
 */
#include "events/mod_eventplan.h"

#include "core/keyboard.h"
#include "core/dbcall.h"
#include "core/datetimeguard.h"
#include "core/texttools.h"
#include "events/eventops.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace tlvx {

namespace {
const QString kMacroLines = QStringLiteral("Имя:          [%NF%]\nФамилия: [%NL%]\nОтчество:  [%NM%]\nБестнейм: [%NDEF%]\n"
                                           "Префикс:   [%PERS%]\nE-mail:        [%EMAIL%]");
} // namespace

TFrmEventPlan::TFrmEventPlan(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmEventPlan"));
    setWindowTitle(QStringLiteral("Создаем новое событие"));
    setModal(true);

    EvPlName = new QLineEdit(this);
    EvPlName->setObjectName(QStringLiteral("EvPlName"));
    // The name field accepts at most 20 characters.
    EvPlName->setMaxLength(20);
    EvPlACTSTAT = new QCheckBox(QStringLiteral("активно"), this);
    EvPlACTSTAT->setObjectName(QStringLiteral("EvPlACTSTAT"));
    EvPlOWCOPY = new QCheckBox(event_text::copyCaption, this);
    EvPlOWCOPY->setObjectName(QStringLiteral("EvPlOWCOPY"));
    EvPlOWCOPY->setToolTip(QStringLiteral("Номер Вашего сотового задается администратором БД, \r\nчерез интерфейс администратора БД"));
    EvPlWHATIF = new QComboBox(this);
    EvPlWHATIF->setObjectName(QStringLiteral("EvPlWHATIF"));
    // Editable, so any text can be typed. Only its first character is saved, and a non-digit is
    // refused by the server as a cast error.
    EvPlWHATIF->setEditable(true);
    EvPlWHATIF->addItems(WhatIfItems());
    EvPlDTNEXT = new DateTimeGuard(this);
    EvPlDTNEXT->setObjectName(QStringLiteral("EvPlDTNEXT"));
    EvPlDTEND = new DateTimeGuard(this);
    EvPlDTEND->setObjectName(QStringLiteral("EvPlDTEND"));
    EvPlPERIODADD = new QLineEdit(this);
    EvPlPERIODADD->setObjectName(QStringLiteral("EvPlPERIODADD"));
    // Digits only: other keys (and pasted text with anything else) are dropped.
    EvPlPERIODADD->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), EvPlPERIODADD));
    EvPlPERIODADD->setMaximumWidth(70);
    EvPlPERIOD = new QComboBox(this);
    EvPlPERIOD->setObjectName(QStringLiteral("EvPlPERIOD"));
    EvPlPERIOD->addItems(PeriodItems());
    EvPlTXTMSG = new QPlainTextEdit(this);
    EvPlTXTMSG->setObjectName(QStringLiteral("EvPlTXTMSG"));
    EvPlTXTMSG->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    EvPlTXTMSG->setTabChangesFocus(true);
    // The label starts with the empty-text count until FormShow refreshes it.
    cr1smsCurLength = new QLabel(lengthLabelText(kShortLengthPrefix, QString()), this);
    cr1smsCurLength->setObjectName(QStringLiteral("cr1smsCurLength"));
    // Room for long counts, so the row does not jump while typing.
    cr1smsCurLength->setMinimumWidth(cr1smsCurLength->fontMetrics().horizontalAdvance(kShortLengthPrefix + QStringLiteral("00000")));
    smsPartCount = new QLabel(smsPartsLabelText(QString()), this);
    smsPartCount->setObjectName(QStringLiteral("smsPartCount"));
    // Memo2 is a read-only list of macros to copy into the message.
    Memo2 = new QPlainTextEdit(kMacroLines, this);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setReadOnly(true);
    Memo2->setMaximumWidth(190);
    EvPlTXTMSGTYPE = new QCheckBox(QStringLiteral("отправлять latinicei"), this);
    EvPlTXTMSGTYPE->setObjectName(QStringLiteral("EvPlTXTMSGTYPE"));
    EvPlREPORTFLG = new QCheckBox(QStringLiteral("отчет о доставке"), this);
    EvPlREPORTFLG->setObjectName(QStringLiteral("EvPlREPORTFLG"));
    EvPlSMSTATUS = new QCheckBox(QStringLiteral("статус СМС \"черновик\""), this);
    EvPlSMSTATUS->setObjectName(QStringLiteral("EvPlSMSTATUS"));
    BtnSaveEventPlan = new QPushButton(QStringLiteral("Сохранить"), this);
    BtnSaveEventPlan->setObjectName(QStringLiteral("BtnSaveEventPlan"));
    BtnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    // With autoDefault off, focusing either button does not make it the Enter button.
    for (QPushButton *b : {BtnSaveEventPlan, BtnClose})
        b->setAutoDefault(false);
    // Only Save is made the default button.
    MakeDefaultButton(BtnSaveEventPlan);

    auto label = [this](const QString &text) { return new QLabel(text, this); };
    auto *grid = new QGridLayout;
    // row advances on the last widget of each line, so the grid fills five rows in order.
    int row = 0;
    grid->addWidget(label(QStringLiteral("Краткое название:")), row, 0);
    grid->addWidget(EvPlName, row, 1);
    grid->addWidget(EvPlACTSTAT, row++, 2);
    grid->addWidget(label(QStringLiteral("СМС создается по:")), row, 0);
    grid->addWidget(EvPlWHATIF, row, 1);
    grid->addWidget(EvPlOWCOPY, row++, 2);
    grid->addWidget(label(QStringLiteral("Следующая обработка события в :")), row, 0);
    grid->addWidget(EvPlDTNEXT, row++, 1);
    grid->addWidget(label(QStringLiteral("не повторять после:")), row, 0);
    grid->addWidget(EvPlDTEND, row++, 1);
    grid->addWidget(label(QStringLiteral("повторять каждые(-й) :")), row, 0);
    auto *period = new QHBoxLayout;
    period->addWidget(EvPlPERIODADD);
    period->addWidget(EvPlPERIOD, 1);
    grid->addLayout(period, row++, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(2, 1);

    auto *note = label(QStringLiteral("Для придания смс более персонального характера, Вы можете использовать МАКРОСы. Т.е. "
                                      "Ваш клиент \r\nсможет получить, например такое смс: "));
    note->setWordWrap(true);
    auto *example = label(QStringLiteral("\"Мария Петровна, каждое 20-е число м-ца - распродажа! Ждем Вас в гости. "
                                         "Лилия,т.222-22-22\""));
    example->setWordWrap(true);
    auto *templ = label(QStringLiteral("[%NF%] [%NM%], каждое 20-е число м-ца - распродажа! Ждем Вас в гости. "
                                       "Лилия,т.222-22-22"));
    templ->setWordWrap(true);
    QPalette blue = templ->palette();
    // The template line is drawn in dark blue to set it apart from the example text.
    blue.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xC0));
    templ->setPalette(blue);

    auto *textRow = new QGridLayout;
    textRow->addWidget(label(QStringLiteral("Текст сообщения:")), 0, 0);
    auto *counters = new QHBoxLayout;
    counters->addWidget(cr1smsCurLength);
    counters->addSpacing(16);
    counters->addWidget(smsPartCount);
    counters->addStretch(1);
    textRow->addLayout(counters, 0, 1);
    textRow->addWidget(label(QStringLiteral("Макросы:")), 0, 2);
    textRow->addWidget(EvPlTXTMSG, 1, 0, 1, 2);
    textRow->addWidget(Memo2, 1, 2);
    textRow->setColumnStretch(1, 1);

    auto *flags = new QHBoxLayout;
    flags->addWidget(EvPlTXTMSGTYPE);
    flags->addWidget(EvPlREPORTFLG);
    flags->addWidget(EvPlSMSTATUS);
    flags->addStretch(1);
    flags->addWidget(BtnSaveEventPlan);
    flags->addWidget(BtnClose);

    auto *outer = new QVBoxLayout(this);
    outer->addLayout(grid);
    outer->addWidget(note);
    outer->addWidget(example);
    outer->addWidget(templ);
    outer->addLayout(textRow, 1);
    outer->addLayout(flags);
    resize(640, 480);

    // The counters refresh on every text edit.
    connect(EvPlTXTMSG, &QPlainTextEdit::textChanged, this, Guarded(this, &TFrmEventPlan::EvPlTXTMSGChange));
    // The Latin box changes the part count, which is then taken from the transliterated text, so
    // toggling it refreshes the counters too.
    connect(EvPlTXTMSGTYPE, &QCheckBox::toggled, this, Guarded(this, &TFrmEventPlan::EvPlTXTMSGChange));
    connect(BtnSaveEventPlan, &QPushButton::clicked, this, Guarded(this, [this] {
        // flgSaved is set before accept, so the caller sees it once exec returns.
        flgSaved = true;
        accept();
    }));
    connect(BtnClose, &QPushButton::clicked, this, Guarded(this, [this] {
        flgSaved = false;
        reject();
    }));
}

void TFrmEventPlan::EvPlTXTMSGChange()
{
    const QString text = EvPlTXTMSG->toPlainText();
    // The length counter always uses the text as typed.
    cr1smsCurLength->setText(lengthLabelText(kShortLengthPrefix, text));
    // The part counter uses TranslitText when the Latin box is checked, because that is the text
    // that would be sent.
    smsPartCount->setText(smsPartsLabelText(EvPlTXTMSGTYPE->isChecked() ? TranslitText(text) : text));
}

int TFrmEventPlan::exec()
{
    // FormShow runs on every exec, including each reopening in the edit loop.
    FormShow();
    return QDialog::exec();
}

void TFrmEventPlan::FormShow()
{
    // Each showing starts unsaved, so Close or the window's close box never counts as a save.
    flgSaved = false;
    if (flgNewEvent) {
        const QDateTime now = QDateTime::currentDateTime();
        // A new event starts now and stops a day later. It repeats with PERIODADD "0" and the D
        // item (index 1), and is active with every other flag off.
        EvPlDTNEXT->setValue(now);
        EvPlDTEND->setValue(now.addDays(1));
        EvPlName->clear();
        EvPlPERIODADD->setText(QStringLiteral("0"));
        EvPlTXTMSG->clear();
        EvPlACTSTAT->setChecked(true);
        EvPlTXTMSGTYPE->setChecked(false);
        EvPlOWCOPY->setChecked(false);
        EvPlREPORTFLG->setChecked(false);
        EvPlSMSTATUS->setChecked(false);
        EvPlWHATIF->setCurrentIndex(0);
        EvPlPERIOD->setCurrentIndex(1);
    }
    // This runs for both new and edited events, so the counters match the text set before exec.
    EvPlTXTMSGChange();
    EvPlName->setFocus();
}

} // namespace tlvx
