#pragma once
// The mailing wizard: recipients, the common text with its macros, the mailing's parameters and a
// confirmation, on four pages. Its product is the target list of "number;text" lines and the
// parameters (params()); the caller stores the mailing when flgConfirmed is set.
#include "mailings/mailingops.h"
#include "mailings/recipientcheck.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QTimeEdit;

namespace tlvx {

class TFrmGetNomList;

class TFrmListCreate : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxText = 600;
    static constexpr int kMaxName = 20;
    static constexpr int kPreviewLines = 30;

    explicit TFrmListCreate(QWidget *parent = nullptr);

    // Set by the caller: 1 opens page 1, 2 opens page 2 (client IDs already in SelectionList and
    // the database source ticked).
    int WizardMode = 1;
    // Set only by "Готово".
    bool flgConfirmed = false;
    // Recipients chosen on page 1 (numbers or client IDs), and the wizard's result lines.
    QStringList SelectionList;
    QStringList TargetList;

    // Picks clients for the database source into the list; false when the user chose nothing.
    // prepared is false on the first pick of a run (the picker then starts afresh and sets it);
    // a later pick of the same run shows what was chosen before. While no picker is given, that
    // source can only be opened from outside (WizardMode 2).
    std::function<bool(QStringList &clientIds, bool &prepared)> pickClients;
    // The open-file dialog (title, filter); an empty result means none was chosen.
    std::function<QString(const QString &title, const QString &filter)> chooseFile;

    // The parameters of pages 2 and 3 as the writer takes them.
    MailingParams params() const;

    QTabWidget *PGmainCr;
    QWidget *TSstep1;
    QWidget *TSstep2;
    QWidget *TSstep3;
    QWidget *TSstep4;

    QRadioButton *RBflgAlltxtNom2file;
    QRadioButton *RBflgAlltxtNom2DB;
    QRadioButton *RBflgAlltxtNom2User;
    QRadioButton *RBflgTxtNom2file;
    QPushButton *BtnStep1Next;
    QPushButton *BtnStepCancel;

    QPlainTextEdit *CrListTXT;
    QLabel *cr1smsCurLength;
    QLabel *cr1smsParts;
    QListWidget *Memo2;
    QPushButton *BtnTestViewSMS;
    QCheckBox *CrListFLGDEFLANGMSG;
    QPushButton *BtnStep2Prev;
    QPushButton *BtnStep2Next;
    QPushButton *BtnStep2Cancel;

    QLineEdit *CrListName;
    QDateEdit *CrListDTPLANEdate;
    QTimeEdit *CrListDTPLANEtime;
    QCheckBox *CrListFLGUSETIME;
    QLineEdit *CrListTIMEON;
    QLineEdit *CrListTIMEOFF;
    QCheckBox *CrListFLGDEFLANGMSG3;
    QCheckBox *CrListFLGREPORT;
    QPlainTextEdit *CrListDescrip;
    QPushButton *BtnStep3Prev;
    QPushButton *BtnStep3Next;
    QPushButton *BtnStep3Cancel;

    QPlainTextEdit *AllStepTxtResult;
    QTableWidget *StepLastSG;
    QPushButton *BtnStep4Prev;
    QPushButton *BtnGO;
    QPushButton *JvTransparentButton12;

    TFrmGetNomList *FrmGetNomList;

    void FormShow();
    void ShowPage(QWidget *page);
    void BtnStep1NextClick();
    void BtnStep2PrevClick();
    void BtnStep2NextClick();
    void BtnStep3PrevClick();
    void BtnStep3NextClick();
    void BtnStep4PrevClick();
    void BtnGOClick();
    void Step1BtnCancelClick();
    void CrListTXTChange();
    void BtnTestViewSMSClick();
    void CrListFLGDEFLANGMSGClick();
    void CrListFLGDEFLANGMSG3Click();
    void CrListFLGUSETIMEClick();

    // Opens the wizard modally, set up for a new mailing (FormShow); a window restored from
    // minimised keeps its pages as they were.
    int exec() override;

protected:
    // Esc and the window manager's close button ask first when the wizard holds work.
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Recipients chosen, a text typed or a page past the first: something Esc would throw away.
    bool holdsWork() const;
    // False when the user wants to stay.
    bool leaveAsked();
    void buildStep1();
    void buildStep2();
    void buildStep3();
    void buildStep4();
    QString pickFile(const QString &title);
    // The client lines of the database source, read with the progress shown; false to stay.
    bool buildClientLines(const QString &text);

    bool m_pickerPrepared = false;
    // The source whose recipients SelectionList holds (nullptr: none yet).
    QRadioButton *m_selectionFrom = nullptr;
    // What the numbers of the target list came to: refused, without a number, repeated.
    RecipientCheck m_recipients;
};

} // namespace tlvx
