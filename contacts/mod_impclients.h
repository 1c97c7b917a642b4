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
class QTableWidget;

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
    // How a text file is cut into fields: auto, ";", ",", tab.
    QComboBox *sepChoice;
    // The first records as they will load, one column per field of the file.
    QTableWidget *PreviewColumns;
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

    // Sets the dialog up for a file before it is shown: the first lines, the columns they give,
    // the column captions and the line total, read in bounded memory; a file that cannot be
    // loaded is refused here. A header row naming the columns maps them and is skipped.
    void openFile(const QString &path);
    void BtnLoadClientsClick();
    // The row's tick box decides whether the column or the default input is used.
    void applyRowState(int row, bool focus);
    // Progress posted by the load; shown as "{done} / {total}".
    void showProgress(int done, int total);

private:
    QString defaultValue(int row) const;
    // Reads the file's preview with the chosen separator and shows it.
    void readPreview(bool mapHeader);
    int m_total = 0;
    QString m_labBase;
    QChar m_separator;       // of the shown preview, used by the load
    bool m_autoSkip = false; // flgSkipFirst was ticked for a header row, not by the user
};

} // namespace tlvx
