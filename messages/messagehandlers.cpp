// The outgoing tab's single message editor: made on first use, run for a new or an edited message.
#include "core/boxes.h"
#include "core/datetimeguard.h"
#include "core/dbcall.h"
#include "core/mainwindow.h"
#include "core/settings.h"
#include "core/texttools.h"
#include "messages/messagetabs.h"
#include "messages/smseditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>

namespace tlvx {

TFrmSMS1Create *OutgoingTab::smsEditor()
{
    TFrmSMSClient1 *main = m_main;
    if (!FrmSMS1Create)
        FrmSMS1Create = new TFrmSMS1Create(main);
    // The column's size comes from the server on first use (again later if it could not be asked).
    if (FrmSMS1Create->textLimit() == 0) {
        try {
            const int size = RunDbCall(main, [settings = MainSettings] { return ReadMessageTextSize(settings); });
            FrmSMS1Create->setTextLimit(size);
        } catch (const DbCallAborted &e) {
            if (e.reason() == DbCallAborted::Reason::ServerSilent) {
                ShowDbFailure(main, sms_text::refused, e);
                return nullptr;
            }
        }
    }
    return FrmSMS1Create;
}

void OutgoingTab::runSmsEditor(qint64 editedId)
{
    TFrmSMSClient1 *main = m_main;
    TFrmSMS1Create *dlg = FrmSMS1Create;
    dlg->exec();
    if (!dlg->flgAccepted)
        return;
    OutgoingSms sms = dlg->gatherValues();
    sms.update = !dlg->flgNewSms;
    sms.id = editedId;
    QString error;
    bool queued = false;
    // Only a new message that was surely not stored is offered again: one whose outcome is
    // unknown might be queued twice, an edited one would come back as a new message.
    if (!sms.update)
        dlg->forgetFailedSend();
    DbCallOptions call;
    call.waitText = QStringLiteral("Сохранение СМС...");
    try {
        RunDbCallVoid(main, [&] { queued = QueueOutgoingSms(MainSettings, sms, error); }, call);
    } catch (const DbCallAborted &e) {
        // The commit's answer was lost: say what the check found, never "not accepted" for a
        // message that may be in the queue.
        if (e.workStored()) {
            QMessageBox::information(main, box_title::information, sms_text::queued + QStringLiteral("\n") + e.text());
        } else if (e.reason() == DbCallAborted::Reason::CommitUnknown) {
            QMessageBox::warning(main, box_title::warning, e.text());
        } else {
            ShowDbFailure(main, sms_text::refused, e);
            return;
        }
        if (main->IBDBFBsms.isOpen())
            DBGridOUT->reopenList();
        return;
    } catch (const std::exception &e) {
        ShowDbFailure(main, sms_text::refused, e);
        return;
    }
    if (!queued) {
        if (!sms.update)
            dlg->keepFailedSend();
        QMessageBox::critical(main, QStringLiteral("Ошибка"), error);
        return;
    }
    QMessageBox::information(main, box_title::information, sms_text::queued);
    if (main->IBDBFBsms.isOpen())
        DBGridOUT->reopenList();
}

void OutgoingTab::DBGridOUTDblClick()
{
    auto field = [this](const char *name) { return DBGridOUT->currentValue(QLatin1String(name)); };
    const QString number = Trimmed(field("NOMABON").toString());
    if (number.isEmpty())
        return;
    qint64 id = 0;
    if (!ParseId(field("ID").toString(), id))
        return;
    TFrmSMS1Create *dlg = smsEditor();
    if (!dlg)
        return;
    dlg->flgNewSms = false;
    dlg->flgAccepted = false;
    dlg->cr1smsNom->setText(number);
    dlg->EditedSmsText = Trimmed(field("TXTMSG").toString());
    dlg->cr1smsNomTypeBox->setCurrentIndex(numberFormatPosition(Trimmed(field("NOMABONFRMT").toString())));
    dlg->cr1smsPLANDT->setValue(field("DTPLAN").toDateTime());
    dlg->cr1smsTIMEEND->setValue(field("TIMEEND").toDateTime());
    dlg->cr1smsREPEATINTVL->setText(Trimmed(field("REPEATINTVL").toString()));
    dlg->cr1smsReportSt->setChecked(FlagFromText(field("REPORTFLG").toString()));
    dlg->cr1smsStatus0->setChecked(Trimmed(field("STATUS").toString()) == QLatin1String("0"));
    runSmsEditor(id);
}

} // namespace tlvx
