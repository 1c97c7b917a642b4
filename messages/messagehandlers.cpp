// The main window's entries into the single message editor.
#include "core/boxes.h"
#include "core/datetimeguard.h"
#include "core/dbcall.h"
#include "core/mainwindow.h"
#include "core/settings.h"
#include "core/texttools.h"
#include "contacts/clientstab.h"
#include "messages/messagetabs.h"
#include "messages/smseditor.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>

namespace tlvx {

// The editor, or nullptr (after a box) when the server no longer answers: a message could not
// be queued then anyway.
TFrmSMS1Create *SmsEditorOf(TFrmSMSClient1 *main)
{
    if (!main->FrmSMS1Create)
        main->FrmSMS1Create = new TFrmSMS1Create(main);
    // The column's size comes from the server on first use (again later if it could not be asked).
    if (main->FrmSMS1Create->textLimit() == 0) {
        try {
            const int size = RunDbCall(main, [settings = MainSettings] { return ReadMessageTextSize(settings); });
            main->FrmSMS1Create->setTextLimit(size);
        } catch (const DbCallAborted &e) {
            if (e.reason() == DbCallAborted::Reason::ServerSilent) {
                ShowDbFailure(main, sms_text::refused, e);
                return nullptr;
            }
        }
    }
    return main->FrmSMS1Create;
}

void RunSmsEditor(TFrmSMSClient1 *main, qint64 editedId)
{
    TFrmSMS1Create *dlg = main->FrmSMS1Create;
    dlg->exec();
    if (!dlg->flgAccepted)
        return;
    OutgoingSms sms = dlg->gatherValues();
    sms.update = !dlg->flgNewSms;
    sms.id = editedId;
    QString error;
    bool queued = false;
    if (!RunDbCallShown(main, QStringLiteral("Сохранение СМС..."), sms_text::refused,
                        [&] { queued = QueueOutgoingSms(MainSettings, sms, error); }))
        return;
    if (!queued) {
        QMessageBox::critical(main, QStringLiteral("Ошибка"), error);
        return;
    }
    QMessageBox::information(main, box_title::information, sms_text::queued);
    if (main->IBDBFBsms.isOpen())
        main->outgoingTab->DBGridOUT->reopenList();
}

void TFrmSMSClient1::XPBarSMSpanelItems3Click(QObject *caller)
{
    TFrmSMS1Create *dlg = SmsEditorOf(this);
    if (!dlg)
        return;
    // Only menu items tell what to copy; the navigation item starts from the dialog as left.
    if (auto *item = qobject_cast<QAction *>(caller)) {
        const QString name = item->objectName();
        if (name == QLatin1String("SendSMSClient")) {
            dlg->cr1smsNom->setText(Trimmed(clientsTab->DBGridClients->currentValue(QStringLiteral("MPHONE")).toString()));
        } else if (name == QLatin1String("AnswerSMS") || name == QLatin1String("RepeatSMS")) {
            ListGrid *grid = name == QLatin1String("AnswerSMS") ? receivedTab->DBGridIN : sentTab->DBGridSEND;
            const QString number = Trimmed(grid->currentValue(QStringLiteral("NOMABON")).toString());
            if (!number.isEmpty()) {
                dlg->cr1smsNom->setText(number);
                dlg->setMessageText(Trimmed(grid->currentValue(QStringLiteral("TXTMSG")).toString()));
            }
        }
    }
    dlg->flgNewSms = true;
    dlg->flgAccepted = false;
    dlg->cr1smsReportSt->setChecked(false);
    RunSmsEditor(this, 0);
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
    TFrmSMS1Create *dlg = SmsEditorOf(m_main);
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
    RunSmsEditor(m_main, id);
}

} // namespace tlvx
