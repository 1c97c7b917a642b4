#pragma once
// The single message editor: one message to one number, new or a queued one edited.
#include "messages/messageops.h"

#include <QDialog>
#include <optional>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tlvx {

class DateTimeGuard;
class LeaveGuard;

class TFrmSMS1Create : public QDialog {
    Q_OBJECT
public:
    static inline const QString kNewCaption = QStringLiteral("Пишем новую СМС");
    static inline const QString kEditCaption = QStringLiteral("Редактирование СМС");
    static inline const QString kEmptyNumber = sms_text::emptyNumber;
    static inline const QString kEmptyText = sms_text::emptyText;
    static inline const QString kBadInterval =
        QStringLiteral("Интервал повтора должен быть целым числом секунд (0 — не повторять)!");
    // Esc with something changed in this opening.
    static inline const QString kLeaveQuestion =
        QStringLiteral("Закрыть, не отправляя?\r\nНабранный номер, текст и другие изменения будут потеряны.");

    explicit TFrmSMS1Create(QWidget *parent = nullptr);

    QLineEdit *cr1smsNom;
    QPlainTextEdit *cr1smsMSG;
    QLabel *cr1smsCurLength;
    // Beside the counter: SMS parts the text takes and what still fits into the last one.
    QLabel *cr1smsParts;
    QCheckBox *cr1smsLAT;
    QComboBox *cr1smsNomTypeBox;
    DateTimeGuard *cr1smsPLANDT;
    QCheckBox *cr1smsReportSt;
    QCheckBox *cr1smsStatus0;
    QLineEdit *cr1smsREPEATINTVL;
    DateTimeGuard *cr1smsTIMEEND;
    QPushButton *BtnSaveSMS;
    QPushButton *BtnClose;

    // Set by the caller: a new message, or the edit of a queued one.
    bool flgNewSms = true;
    // True only after "Отправить" passed its checks.
    bool flgAccepted = false;
    // What the edit mode puts into the text box when shown.
    QString EditedSmsText;

    // The text box's content with line breaks as CR LF, the way it is stored and counted.
    QString messageText() const;
    void setMessageText(const QString &text);
    // The values of the outgoing row as the dialog holds them (insert form; the caller sets
    // update and id for an edit).
    OutgoingSms gatherValues() const;

    // Longest text the queue's column takes (0: no limit); the box keeps within it.
    void setTextLimit(int characters);
    int textLimit() const;

    // A new message starts empty: no number, no text, the first number format, no
    // transliteration. With offerFailed, a new message whose sending failed comes back instead
    // (once), so its text need not be typed again.
    void startNewMessage(bool offerFailed);
    // After a new message was refused: it is offered to the next new message. A message whose
    // fate is unknown (it may be stored) is never kept, nor is an edited one.
    void keepFailedSend();
    void forgetFailedSend();
    bool holdsFailedSend() const { return m_failed.has_value(); }

    void FormShow();
    void cr1smsMSGChange();
    void cr1smsLATClick();
    void BtnSaveSMSClick();
    void BtnCloseClick();
    // True when the key must not reach the number field.
    static bool cr1smsNomKeyPress(const QKeyEvent *event);

public:
    // Set up for the job it is opened for; a window restored from the task bar keeps its input.
    int exec() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The text the transliteration replaced in this opening of the editor; given back when the
    // box is cleared. Empty at every opening: another message's text never comes back.
    std::optional<QString> m_beforeTranslit;
    // The number as the dialog was shown with it.
    QString m_shownNumber;
    struct Kept {
        QString number;
        QString text;
        int format = 0;
        bool latin = false;
    };
    std::optional<Kept> m_failed;
    LeaveGuard *m_leave;
};

} // namespace tlvx
