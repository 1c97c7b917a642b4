#pragma once
// The event editor: made for one add or edit and freed afterwards.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tlvx {

class DateTimeGuard;

class TFrmEventPlan : public QDialog {
    Q_OBJECT
public:
    explicit TFrmEventPlan(QWidget *parent = nullptr);

    QLineEdit *EvPlName;
    QCheckBox *EvPlACTSTAT;
    QCheckBox *EvPlOWCOPY;
    QComboBox *EvPlWHATIF;
    DateTimeGuard *EvPlDTNEXT;
    DateTimeGuard *EvPlDTEND;
    QLineEdit *EvPlPERIODADD;
    QComboBox *EvPlPERIOD;
    QPlainTextEdit *EvPlTXTMSG;
    QLabel *cr1smsCurLength;
    QLabel *smsPartCount;
    QPlainTextEdit *Memo2;
    QCheckBox *EvPlTXTMSGTYPE;
    QCheckBox *EvPlREPORTFLG;
    QCheckBox *EvPlSMSTATUS;
    QPushButton *BtnSaveEventPlan;
    QPushButton *BtnClose;

    // Set by the caller: a new event gets the defaults when the dialog is opened.
    bool flgNewEvent = false;
    // True only when the dialog was closed with "Сохранить".
    bool flgSaved = false;

    // The length and the parts the text takes, in Latin letters when its box is ticked.
    void EvPlTXTMSGChange();
    // Set up for the add or edit it is opened for: flgSaved cleared, a new event's defaults.
    void FormShow();
    // Opens the dialog modally after FormShow; a window restored from minimised keeps what was typed.
    int exec() override;
};

} // namespace tlvx
