/*
 * Builds and drives the modal dialog that edits one stored mailing. The caller sets
 * EditedMailingId and EditedMailingStatus and fills the controls through fillFrom. exec then
 * clears the old report (FormShow) and reads fresh figures. Each action works on a copy of the
 * status and hands it to a Run… job on the batch window m_proc. followJobStatus then takes on the
 * status the job left, closing the dialog when that is "-1" and redoing the controls when it
 * changed, and refreshAfterJob reads the figures again unless the dialog closed. applyStatus
 * leaves editing open only for a draft ("0").
 */
#include "mailings/mod_rasedit.h"

#include "core/boxes.h"
#include "core/dbcall.h"
#include "core/keyboard.h"
#include "core/listmodel.h"
#include "mailings/mailingrun.h"
#include "mailings/mailingwidgets.h"
#include "mailings/mod_rasmsgupd.h"
#include "messages/statschart.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace tlvx {

namespace {
// The caption applyStatus picks is the start one for a draft and the stop one for any other
// status.
const QString kStopCaption = QStringLiteral("Остановить рассылку");
const QString kStartCaption = QStringLiteral("Активировать рассылку");

QCheckBox *checkBox(const char *name, const QString &caption, QWidget *parent)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

// After a job: the status it left (the new one, or the one it found when another client had
// changed the mailing). A mailing that is gone leaves nothing to edit.
void followJobStatus(TFrmRasEdit *d, const QString &status)
{
    // The status is stored before accept() so that refreshAfterJob, run next by every action, sees
    // "-1" and reads nothing for a mailing that no longer exists.
    if (status == QLatin1String("-1")) {
        d->EditedMailingStatus = status;
        d->accept();
        return;
    }
    // The controls are redone only on a change. Example: a draft "0" that was started comes back
    // "1", so the label reads АКТИВНА, the button offers stopping and the edit fields go grey.
    if (status != d->EditedMailingStatus) {
        d->EditedMailingStatus = status;
        d->applyStatus();
    }
}
} // namespace

TFrmRasEdit::TFrmRasEdit(TFrmProcList *proc, QWidget *parent)
    : QDialog(parent), m_proc(proc)
{
    setObjectName(QStringLiteral("FrmRasEdit"));
    setWindowTitle(QStringLiteral("Редактирование рассылки"));
    setModal(true);
    // One text editor serves every text change of this dialog; BtnRasMsgEditClick clears it and
    // sets its latin flag before each use.
    FrmRasMsgUpd = new TFrmRasMsgUpd(this);

    RasName = new QLineEdit(this);
    RasName->setObjectName(QStringLiteral("RasName"));
    RasName->setMaxLength(kMaxName);
    RasDesc = new QPlainTextEdit(this);
    RasDesc->setObjectName(QStringLiteral("RasDesc"));
    RasDesc->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RasDesc->setTabChangesFocus(true);
    RasDesc->setMaximumHeight(70);
    RasDTCREATE = new QLabel(this);
    RasDTCREATE->setObjectName(QStringLiteral("RasDTCREATE"));
    txtStatus = new QLabel(this);
    txtStatus->setObjectName(QStringLiteral("txtStatus"));
    QFont bold = txtStatus->font();
    bold.setBold(true);
    txtStatus->setFont(bold);
    RasPLANDTdate = new QDateEdit(this);
    RasPLANDTdate->setObjectName(QStringLiteral("RasPLANDTdate"));
    RasPLANDTdate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    RasPLANDTdate->setCalendarPopup(true);
    RasPLANDTtime = new QTimeEdit(this);
    RasPLANDTtime->setObjectName(QStringLiteral("RasPLANDTtime"));
    RasPLANDTtime->setDisplayFormat(QStringLiteral("HH:mm"));
    RasFlgReport = checkBox("RasFlgReport", QStringLiteral("Запрашивать отчеты о статусе доставки?"), this);
    RasFlgLat = checkBox("RasFlgLat", QStringLiteral("Рассылать в латинице (так больше текста входит в 1 смс) ?"), this);
    RasFlgTimeUse = checkBox("RasFlgTimeUse", QStringLiteral("Использовать разрешенное время рассылки?"), this);
    RasTIMEON = TimeOfDayField("RasTIMEON", this);
    RasTIMEOFF = TimeOfDayField("RasTIMEOFF", this);
    RasJobReport = new QPlainTextEdit(this);
    RasJobReport->setObjectName(QStringLiteral("RasJobReport"));
    RasJobReport->setReadOnly(true);
    RasJobReport->setMinimumHeight(90);
    RasChart = new MailingChartView(this);

    // It starts with the stop caption; applyStatus sets the right one each time the dialog opens.
    RasStopStart = MailingButton("RasStopStart", kStopCaption, this);
    BtnSave = MailingButton("BtnSave", QStringLiteral("Обновить рассылку"), this);
    BtnRasMsgEdit = MailingButton("BtnRasMsgEdit", QStringLiteral("Изменить текст рассылки"), this);
    RasDelOut = MailingButton("RasDelOut", QStringLiteral("Удалить неотправленные"), this);
    RasDel = MailingButton("RasDel", QStringLiteral("Удалить рассылку"), this);
    BtnJobReport = MailingButton("BtnJobReport", QStringLiteral("Обновить отчет"), this);
    BtnClose = MailingButton("BtnClose", QStringLiteral("Закрыть"), this);
    MakeDefaultButton(BtnSave);

    auto *grid = new QGridLayout;
    int row = 0;
    grid->addWidget(new QLabel(QStringLiteral("Название рассылки:"), this), row, 0);
    grid->addWidget(RasName, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Описание:"), this), row, 0, Qt::AlignTop);
    grid->addWidget(RasDesc, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Создана:"), this), row, 0);
    grid->addWidget(RasDTCREATE, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Статус рассылки:"), this), row, 0);
    grid->addWidget(txtStatus, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("Начало рассылки запланировано:"), this), row, 0);
    auto *plan = new QHBoxLayout;
    plan->addWidget(RasPLANDTdate);
    plan->addWidget(RasPLANDTtime);
    plan->addStretch(1);
    grid->addLayout(plan, row++, 1);
    grid->addWidget(RasFlgReport, row++, 0, 1, 2);
    grid->addWidget(RasFlgLat, row++, 0, 1, 2);
    auto *times = new QHBoxLayout;
    times->addWidget(RasFlgTimeUse);
    times->addSpacing(12);
    times->addWidget(new QLabel(QStringLiteral("с"), this));
    times->addWidget(RasTIMEON);
    times->addWidget(new QLabel(QStringLiteral("по"), this));
    times->addWidget(RasTIMEOFF);
    times->addStretch(1);
    grid->addLayout(times, row++, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Текущий отчет по рассылке:"), this), row++, 0, 1, 2);
    auto *report = new QHBoxLayout;
    report->addWidget(RasJobReport, 1);
    report->addWidget(RasChart, 1);
    grid->addLayout(report, row++, 0, 1, 2);
    grid->setColumnStretch(1, 1);

    auto *actions = new QGridLayout;
    actions->addWidget(RasStopStart, 0, 0);
    actions->addWidget(BtnSave, 0, 1);
    actions->addWidget(BtnRasMsgEdit, 0, 2);
    actions->addWidget(RasDelOut, 1, 0);
    actions->addWidget(RasDel, 1, 1);
    actions->addWidget(BtnJobReport, 1, 2);
    auto *closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    closeRow->addWidget(BtnClose);

    auto *lay = new QVBoxLayout(this);
    lay->addLayout(grid);
    lay->addLayout(actions);
    lay->addLayout(closeRow);
    resize(760, 560);

    connect(RasStopStart, &QPushButton::clicked, this, Guarded(this, &TFrmRasEdit::RasStopStartClick));
    connect(BtnSave, &QPushButton::clicked, this, Guarded(this, &TFrmRasEdit::BtnSaveClick));
    connect(RasDel, &QPushButton::clicked, this, Guarded(this, &TFrmRasEdit::RasDelClick));
    connect(RasDelOut, &QPushButton::clicked, this, Guarded(this, &TFrmRasEdit::RasDelOutClick));
    connect(BtnJobReport, &QPushButton::clicked, this, Guarded(this, &TFrmRasEdit::BtnJobReportClick));
    connect(BtnRasMsgEdit, &QPushButton::clicked, this, Guarded(this, &TFrmRasEdit::BtnRasMsgEditClick));
    connect(BtnClose, &QPushButton::clicked, this, Guarded(this, &TFrmRasEdit::BtnCloseClick));
}

void TFrmRasEdit::fillFrom(const std::function<QVariant(const QString &)> &value)
{
    // Plain fields and flags go through this trimmed display text; the times and the planned
    // moment are read as typed values below, because they are reformatted.
    auto text = [&](const char *field) { return Trimmed(ListModel::displayText(value(QLatin1String(field)))); };
    EditedMailingId = text("ID");
    EditedMailingStatus = text("STATUS");
    RasName->setText(text("NAME"));
    RasDesc->setPlainText(text("TXTDESC"));
    RasDTCREATE->setText(text("DTCREATE"));
    RasFlgReport->setChecked(FlagFromText(text("FLGREPORT")));
    RasFlgLat->setChecked(FlagFromText(text("FLGDEFLANGMSG")));
    RasFlgTimeUse->setChecked(FlagFromText(text("FLGUSETIME")));
    // A value that is not a time gives an invalid QTime, whose toString is empty, so the field is
    // left blank.
    RasTIMEOFF->setText(value(QStringLiteral("TIMEOFF")).toTime().toString(QStringLiteral("HH:mm")));
    RasTIMEON->setText(value(QStringLiteral("TIMEON")).toTime().toString(QStringLiteral("HH:mm")));
    const QDateTime planned = value(QStringLiteral("DTPLAN")).toDateTime();
    RasPLANDTdate->setDate(planned.date());
    RasPLANDTtime->setTime(planned.time());
}

MailingParams TFrmRasEdit::params() const
{
    // The parameters are read straight from the controls, text trimmed. The planned moment joins
    // the date and time editors, e.g. 05.03 and 14:30 give that date at 14:30.
    MailingParams p;
    p.name = Trimmed(RasName->text());
    p.description = Trimmed(RasDesc->toPlainText());
    p.report = RasFlgReport->isChecked();
    p.planned = QDateTime(RasPLANDTdate->date(), RasPLANDTtime->time());
    p.latin = RasFlgLat->isChecked();
    p.useTime = RasFlgTimeUse->isChecked();
    p.timeOn = Trimmed(RasTIMEON->text());
    p.timeOff = Trimmed(RasTIMEOFF->text());
    return p;
}

int TFrmRasEdit::exec()
{
    // Set up for the mailing it is opened on; restoring a minimised window keeps the report.
    FormShow();
    // A failed read has already shown its box; the dialog still opens, with the report left empty.
    RefreshFigures();
    return QDialog::exec();
}

void TFrmRasEdit::FormShow()
{
    // The report, chart and counts are cleared so that nothing from a mailing edited earlier
    // shows, and the delete questions never use old counts.
    RasJobReport->clear();
    RasChart->clearCounts();
    m_counts = MailingCounts();
    applyStatus();
}

void TFrmRasEdit::refreshAfterJob()
{
    // A mailing that is gone closed the dialog: nothing to read.
    if (EditedMailingStatus != QLatin1String("-1"))
        RefreshFigures();
}

void TFrmRasEdit::applyStatus()
{
    // Any status other than "1" or "0" counts as finished; e.g. "2" shows ЗАКОНЧЕНА with the
    // start/stop button disabled.
    const QString st = Trimmed(EditedMailingStatus);
    const bool active = st == QLatin1String("1");
    const bool draft = st == QLatin1String("0");
    txtStatus->setText(active ? QStringLiteral("АКТИВНА") : draft ? QStringLiteral("ЧЕРНОВИК (не активна)")
                                                                  : QStringLiteral("ЗАКОНЧЕНА"));
    RasStopStart->setText(draft ? kStartCaption : kStopCaption);
    RasStopStart->setEnabled(active || draft);
    // Only a draft can be edited, saved, deleted or have its text changed. An active mailing can
    // only be stopped, and its report refreshed or the dialog closed.
    for (QWidget *w : std::initializer_list<QWidget *>{RasPLANDTdate, RasPLANDTtime, RasFlgReport, RasFlgLat, RasFlgTimeUse,
                                                       RasTIMEON, RasTIMEOFF, BtnSave, RasDel, RasDelOut, BtnRasMsgEdit})
        w->setEnabled(draft);
}

void TFrmRasEdit::RasStopStartClick()
{
    // The job replaces the status it is given. A copy is passed so that followJobStatus can
    // compare the new status with the old one; passing EditedMailingStatus itself would make them
    // equal and skip applyStatus.
    QString status = EditedMailingStatus;
    RunStartStopRassylka(m_proc, EditedMailingId, status);
    followJobStatus(this, status);
    refreshAfterJob();
}

void TFrmRasEdit::BtnSaveClick()
{
    const MailingParams p = params();
    // Caught here instead of as a refusal of the database.
    if (!TimeWindowValid(p)) {
        QMessageBox::critical(this, QStringLiteral("Ошибка"), mailing_text::badTimeWindow);
        return;
    }
    QString status = EditedMailingStatus;
    RunUpdateMailing(m_proc, EditedMailingId, status, p);
    followJobStatus(this, status);
    refreshAfterJob();
}

// Deletions ask first, with the number of messages read just now; Enter answers "Нет".
void TFrmRasEdit::RasDelClick()
{
    // The figures are read just before asking, so the count in the question is current; when the
    // read fails, nothing is deleted.
    if (!RefreshFigures())
        return;
    if (!AskConfirmation(this, QMessageBox::Warning,
                         rasedit_text::deleteMailingQuestion(Trimmed(RasName->text()), m_counts.unsent)))
        return;
    QString status = EditedMailingStatus;
    RunDeleteMailing(m_proc, EditedMailingId, status);
    followJobStatus(this, status);
    refreshAfterJob();
}

void TFrmRasEdit::RasDelOutClick()
{
    if (!RefreshFigures())
        return;
    // With nothing unsent nothing is lost: the job says so itself.
    if (m_counts.unsent > 0 &&
        !AskConfirmation(this, QMessageBox::Warning,
                         rasedit_text::deleteUnsentQuestion(Trimmed(RasName->text()), m_counts.unsent)))
        return;
    QString status = EditedMailingStatus;
    RunDeleteUnsentMessages(m_proc, EditedMailingId, status);
    followJobStatus(this, status);
    refreshAfterJob();
}

void TFrmRasEdit::BtnJobReportClick() { RefreshFigures(); }

void TFrmRasEdit::BtnRasMsgEditClick()
{
    // The old text is cleared and latin is passed before exec, so the editor's counters measure
    // what this mailing will send.
    FrmRasMsgUpd->RasMsg->clear();
    FrmRasMsgUpd->latin = RasFlgLat->isChecked();
    FrmRasMsgUpd->exec();
    // flgSaved is true only after "Сохранить" with non-blank text; closing the editor any other
    // way leaves the mailing untouched.
    if (!FrmRasMsgUpd->flgSaved)
        return;
    QString status = EditedMailingStatus;
    // The new text goes trimmed; the name is passed as it stands in the field.
    RunUpdateMailingText(m_proc, EditedMailingId, status, RasName->text(), Trimmed(FrmRasMsgUpd->RasMsg->toPlainText()));
    followJobStatus(this, status);
    refreshAfterJob();
}

void TFrmRasEdit::BtnCloseClick() { reject(); }

namespace rasedit_text {
QString deleteMailingQuestion(const QString &name, qint64 unsent)
{
    // %1 takes the name and %2 the unsent count, e.g. "Акция" and 12 ask about 12 шт.
    return QStringLiteral("Удалить рассылку \"%1\" и ее неотправленные СМС (%2 шт.)?\r\nОтменить это будет нельзя.")
        .arg(name)
        .arg(unsent);
}

QString deleteUnsentQuestion(const QString &name, qint64 unsent)
{
    // The same pair of arguments as above; this wording says the mailing itself stays.
    return QStringLiteral("Удалить неотправленные СМС рассылки \"%1\" (%2 шт.)?\r\nРассылка останется. Отменить это будет "
                          "нельзя.")
        .arg(name)
        .arg(unsent);
}
} // namespace rasedit_text

} // namespace tlvx
