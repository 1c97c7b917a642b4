// The main window's entry into the single message editor: a new message, or one copied from the
// current row of the list whose menu item called it.
#include "app/mainwindow.h"

#include "contacts/clientstab.h"
#include "core/texttools.h"
#include "messages/messagetabs.h"
#include "messages/mod_expsms.h"
#include "messages/smseditor.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>

namespace tlvx {

void MainWindow::XPBarSMSpanelItems3Click(QObject *caller)
{
    TFrmSMS1Create *dlg = outgoingTab->smsEditor();
    if (!dlg)
        return;
    // A new message starts empty; only menu items tell what to copy into it.
    QString number;
    QString text;
    if (auto *item = qobject_cast<QAction *>(caller)) {
        const QString name = item->objectName();
        if (name == QLatin1String("SendSMSClient")) {
            number = Trimmed(clientsTab->DBGridClients->currentValue(QStringLiteral("MPHONE")).toString());
        } else if (name == QLatin1String("AnswerSMS") || name == QLatin1String("RepeatSMS")) {
            ListGrid *grid = name == QLatin1String("AnswerSMS") ? receivedTab->DBGridIN : sentTab->DBGridSEND;
            number = Trimmed(grid->currentValue(QStringLiteral("NOMABON")).toString());
            if (!number.isEmpty())
                text = Trimmed(grid->currentValue(QStringLiteral("TXTMSG")).toString());
        }
    }
    // With nothing copied, a message whose sending failed comes back.
    dlg->startNewMessage(number.isEmpty());
    if (!number.isEmpty()) {
        dlg->cr1smsNom->setText(number);
        dlg->setMessageText(text);
    }
    dlg->flgNewSms = true;
    dlg->flgAccepted = false;
    dlg->cr1smsReportSt->setChecked(false);
    outgoingTab->runSmsEditor(0);
}


TFrmExpSms *MainWindow::expSms() { return ExportDialogOf(this); }

} // namespace tlvx
