#pragma once
// The mailing edit dialog: a mailing's parameters, its report, and the actions on it, which the
// mailing's status allows or not.
#include "mailings/mailingops.h"
#include "messages/statsops.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimeEdit;

namespace tlvx {

class TFrmProcList;
class TFrmRasMsgUpd;
class MailingChartView;

class TFrmRasEdit : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxName = 20;
    // proc: the batch window that runs the mailing's jobs.
    explicit TFrmRasEdit(TFrmProcList *proc, QWidget *parent = nullptr);

    // Set by the caller: the mailing's ID and STATUS as trimmed text.
    QString EditedMailingId;
    QString EditedMailingStatus;

    QLineEdit *RasName;
    QPlainTextEdit *RasDesc;
    QLabel *RasDTCREATE;
    QLabel *txtStatus;
    QDateEdit *RasPLANDTdate;
    QTimeEdit *RasPLANDTtime;
    QCheckBox *RasFlgReport;
    QCheckBox *RasFlgLat;
    QCheckBox *RasFlgTimeUse;
    QLineEdit *RasTIMEON;
    QLineEdit *RasTIMEOFF;
    QPlainTextEdit *RasJobReport;
    // Beside the report: the mailing's messages at a glance (mailings/rasedit_chart.cpp).
    MailingChartView *RasChart;
    QPushButton *RasStopStart;
    QPushButton *BtnSave;
    QPushButton *BtnRasMsgEdit;
    QPushButton *RasDelOut;
    QPushButton *RasDel;
    QPushButton *BtnJobReport;
    QPushButton *BtnClose;

    TFrmRasMsgUpd *FrmRasMsgUpd;

    // Fills the controls from one row of the mailing list (values by column name).
    void fillFrom(const std::function<QVariant(const QString &field)> &value);
    MailingParams params() const;
    // The controls as the status allows them.
    void applyStatus();

    void FormShow();
    void RasStopStartClick();
    void BtnSaveClick();
    void RasDelClick();
    void RasDelOutClick();
    void BtnJobReportClick();
    void BtnRasMsgEditClick();
    void BtnCloseClick();
    // Reads the mailing's report and chart anew: when the dialog opens, after every action and
    // on "Обновить отчет". False when they could not be read (the failure box was shown).
    bool RefreshFigures();
    // What the last refresh read: the sent and the unsent messages of the mailing.
    const MailingCounts &shownCounts() const { return m_counts; }

    // Opens the dialog modally, set up for the mailing the caller filled in.
    int exec() override;

private:
    // After a job: the report and chart, unless the mailing is gone and the dialog closed.
    void refreshAfterJob();

    TFrmProcList *m_proc;
    MailingCounts m_counts;
};

// The questions before a deletion (Enter answers "Нет").
namespace rasedit_text {
QString deleteMailingQuestion(const QString &name, qint64 unsent);
QString deleteUnsentQuestion(const QString &name, qint64 unsent);
inline const QString readWait = QStringLiteral("Читаем отчет по рассылке...");
inline const QString readFailed = QStringLiteral("Не удалось прочитать отчет по рассылке.");
} // namespace rasedit_text

} // namespace tlvx
