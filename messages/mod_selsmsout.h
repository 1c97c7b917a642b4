#pragma once
// "Групповые операции" over outgoing messages: select by mailing number, recipient pattern and
// status, then give the ticked ones a status, delete them, or save them in the Plexsend format.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QLineEdit;
class QPushButton;

namespace tlvx {

class CheckRowsModel;
class ResultGrid;
class TFrmProcList;

class TFrmSelSMSout : public QDialog {
    Q_OBJECT
public:
    explicit TFrmSelSMSout(TFrmProcList *proc, QWidget *parent = nullptr);

    QCheckBox *flgSelIDRASSYLKI;
    QLineEdit *SelIDRASSYLKI;
    QCheckBox *flgSelSTATUS;
    QComboBox *SelSTATUS;
    QCheckBox *flgSelNOM;
    QLineEdit *SelNOM;
    QPushButton *BtnSelect;
    ResultGrid *GridSel;
    QComboBox *WhatDo1;
    QComboBox *SetSTATUS;
    QPushButton *BtnWhatDo;
    QPushButton *BtnClose;
    QFileDialog *SaveDlg1;

    enum Action { SetStatus = 0, Delete = 1, SavePlexsend = 2 };

    CheckRowsModel *rowsModel() const { return m_model; }
    // The proposed file name: "smsout" and today's date as yyyymmdd.
    static QString ProposedFileName(const QDate &today);

    void BtnSelectClick();
    void WhatDo1Change();
    void BtnWhatDoClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
    void saveTicked(const QList<int> &sources);

    TFrmProcList *m_proc;
    CheckRowsModel *m_model;
};

} // namespace tlvx
