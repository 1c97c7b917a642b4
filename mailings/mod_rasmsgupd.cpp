/*
 * Builds and runs the modal dialog that replaces the text of a stored mailing's unsent messages,
 * without macros. The caller clears RasMsg and sets latin, then calls exec, whose FormShow resets
 * flgSaved, recounts and focuses the text. Each edit updates the length label and the SMS-parts
 * label. Save refuses a blank text and otherwise sets flgSaved and accepts; Cancel clears flgSaved
 * and rejects. The caller goes by flgSaved rather than by exec's result.
 */
#include "mailings/mod_rasmsgupd.h"

#include "core/keyboard.h"
#include "core/dbcall.h"
#include "core/settings.h"
#include "core/texttools.h"
#include "mailings/mailingops.h"
#include "mailings/mailingwidgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tlvx {

TFrmRasMsgUpd::TFrmRasMsgUpd(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmRasMsgUpd"));
    setWindowTitle(QStringLiteral("Изменение текста рассылки"));
    setModal(true);
    auto *note = new QLabel(QStringLiteral("Вы можете изменить текст сообщений в рассылке.\r\nНо примите во внимание, что "
                                           "изменяются тексты только для \r\nнеотправленных смс. И Вы не можете использовать "
                                           "макросы."),
                            this);
    RasMsg = new QPlainTextEdit(this);
    RasMsg->setObjectName(QStringLiteral("RasMsg"));
    RasMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RasMsg->setTabChangesFocus(true);
    RasMsg->setMinimumSize(460, 120);
    LimitOneLineText(RasMsg, kMaxText);
    // These show the empty text; RasMsgChange replaces both on the first count.
    cr1smsCurLength = new QLabel(kShortLengthPrefix + QLatin1Char('0'), this);
    cr1smsCurLength->setObjectName(QStringLiteral("cr1smsCurLength"));
    cr1smsParts = new QLabel(smsPartsLabelText(QString()), this);
    cr1smsParts->setObjectName(QStringLiteral("cr1smsParts"));
    auto *rule = new QLabel(QStringLiteral("ПОМНИТЕ!  В 1 смс помещается 70 символов русского текста, либо \r\n160 символов "
                                           "англ.буквами (латиница).  Если  текст большей длины, \r\nто сообщение разбивается "
                                           "на части и каждая часть передается отдельно, \r\nно клиент получает одну "
                                           "\"составную\" смс. При этом оператор тарифицирует \r\nкаждую часть такой смс."),
                            this);
    rule->setStyleSheet(QStringLiteral("color: #8b0000;"));
    BtnStep2Next = MailingButton("BtnStep2Next", QStringLiteral("Сохранить"), this);
    BtnCancel = MailingButton("BtnCancel", QStringLiteral("Отменить"), this);
    MakeDefaultButton(BtnStep2Next);

    auto *lay = new QVBoxLayout(this);
    lay->addWidget(note);
    lay->addWidget(new QLabel(QStringLiteral("Текст смс-сообщения:"), this));
    lay->addWidget(RasMsg, 1);
    auto *counters = new QHBoxLayout;
    counters->addWidget(cr1smsCurLength);
    counters->addSpacing(24);
    counters->addWidget(cr1smsParts);
    counters->addStretch(1);
    lay->addLayout(counters);
    lay->addWidget(rule);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnStep2Next);
    buttons->addWidget(BtnCancel);
    lay->addLayout(buttons);

    // Each edit recounts, so the counters always match the text in the box.
    connect(RasMsg, &QPlainTextEdit::textChanged, this, Guarded(this, &TFrmRasMsgUpd::RasMsgChange));
    connect(BtnStep2Next, &QPushButton::clicked, this, Guarded(this, &TFrmRasMsgUpd::BtnStep2NextClick));
    connect(BtnCancel, &QPushButton::clicked, this, Guarded(this, &TFrmRasMsgUpd::BtnCancelClick));
}

int TFrmRasMsgUpd::exec()
{
    // FormShow runs before each showing, because the same dialog object is reused for every change
    // and must start unsaved.
    FormShow();
    return QDialog::exec();
}

void TFrmRasMsgUpd::FormShow()
{
    // Closing by the window's button skips both handlers, so this reset is what keeps such a close
    // from counting as a save.
    flgSaved = false;
    // The first count uses whatever text and latin the caller left, e.g. zero after a clear.
    RasMsgChange();
    RasMsg->setFocus();
}

void TFrmRasMsgUpd::RasMsgChange()
{
    const QString text = RasMsg->toPlainText();
    cr1smsCurLength->setText(lengthLabelText(kShortLengthPrefix, text));
    // The length label counts the text as typed; the parts label counts TranslitText of it when
    // latin is set.
    cr1smsParts->setText(smsPartsLabelText(latin ? TranslitText(text) : text));
}

void TFrmRasMsgUpd::BtnStep2NextClick()
{
    // A text of only spaces or line breaks counts as empty; focus returns to the box so it can be
    // typed at once.
    if (Trimmed(RasMsg->toPlainText()).isEmpty()) {
        QMessageBox::critical(this, QStringLiteral("Ошибка"), mailing_text::emptyText);
        RasMsg->setFocus();
        return;
    }
    flgSaved = true;
    accept();
}

void TFrmRasMsgUpd::BtnCancelClick()
{
    // flgSaved is cleared again here, so a cancel after any earlier state still counts as not
    // saved.
    flgSaved = false;
    reject();
}

} // namespace tlvx
