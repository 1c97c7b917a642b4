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

    // Set by the caller: a new event gets the defaults on show.
    bool flgNewEvent = false;
    // True only when the dialog was closed with "Сохранить".
    bool flgSaved = false;

    void EvPlTXTMSGChange();

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace tlvx
