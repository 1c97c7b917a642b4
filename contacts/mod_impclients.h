#pragma once
// The client import dialog: the file's first lines, the field mapping, the common parameters,
// and the load with its progress.
#include <QDialog>
#include <array>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tlvx {

class CheckListCombo;

class TFrmImportClients : public QDialog {
    Q_OBJECT
public:
    explicit TFrmImportClients(QWidget *parent = nullptr);

    // The file to load; set by openFile.
    QString fileName;

    QLabel *Lab1;
    QLabel *encodingNote;
    QLabel *refusalNote; // why the file cannot be loaded
    QPlainTextEdit *First15Str;
    // One row per target field, in the order NF, NL, NM, MPHONE, PERS, NDEF, EMAIL, WWW, POL, birthday.
    std::array<QComboBox *, 10> columnBoxes{};  // myNF ... myDnRo
    std::array<QCheckBox *, 10> fromFileBoxes{}; // flgNF ... flgDnRo
    std::array<QWidget *, 10> defaultInputs{};  // myNF2 ... myDnRo2
    QLineEdit *myNF2;
    QLineEdit *myNL2;
    QLineEdit *myNM2;
    QLineEdit *myMPHONE2;
    QLineEdit *myPERS2;
    QLineEdit *myNDEF2;
    QLineEdit *myEMAIL2;
    QLineEdit *myWWW2;
    QComboBox *myPOL2;
    QDateEdit *myDnRo2;
    CheckListCombo *ClientGroupRel;
    QCheckBox *flgFLGNOTMASS;
    QCheckBox *flgSkipFirst;
    // Clients whose number is already there: skip (the default), update, add all the same.
    QComboBox *duplicatePolicy;
    QProgressBar *ProcPbar;
    QLabel *ProcPbarTXT;
    QPushButton *BtnLoadClients;
    QPushButton *BtnClose;

    // Sets the dialog up for a file before it is shown: the first lines, the column captions and
    // the line total, read in bounded memory; a file that is not text is refused here.
    void openFile(const QString &path);
    void BtnLoadClientsClick();
    // The row's tick box decides whether the column or the default input is used.
    void applyRowState(int row, bool focus);
    // Progress posted by the load; shown as "{done} / {total}".
    void showProgress(int done, int total);

private:
    QString defaultValue(int row) const;
    int m_total = 0;
    QString m_labBase;
};

} // namespace tlvx
