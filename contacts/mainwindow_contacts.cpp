// Main-window handlers of the client tab that live outside the tab itself.
#include "core/boxes.h"
#include "contacts/clientops.h"
#include "contacts/clientstab.h"
#include "contacts/groupops.h"
#include "contacts/mod_clients.h"
#include "contacts/mod_group.h"
#include "core/mainwindow.h"

#include <QMessageBox>

namespace tlvx {

TFrmGroupOper *TFrmSMSClient1::groupOper()
{
    if (!FrmGroupOper)
        FrmGroupOper = new TFrmGroupOper(this);
    // Field sizes come from the server's columns on first use (again later if it did not answer).
    if (!FrmGroupOper->hasFieldSizes())
        FrmGroupOper->applyFieldSizes(ReadGroupFieldSizes(MainSettings));
    return FrmGroupOper;
}

TFrmClientOper *TFrmSMSClient1::clientOper()
{
    if (!FrmClientOper)
        FrmClientOper = new TFrmClientOper(this);
    if (!FrmClientOper->hasFieldSizes())
        FrmClientOper->applyFieldSizes(ReadClientFieldSizes(MainSettings));
    return FrmClientOper;
}

void TFrmSMSClient1::XPBarClientsPanelItems1Click()
{
    if (PCMain->currentWidget() != TSClients) {
        XPBarClientsPanelItems0Click();
        // Without the main connection the window fell back to its settings.
        if (PCMain->currentWidget() != TSClients)
            return;
    }
    clientsTab->AddClientClick();
}

bool TFrmSMSClient1::EnsureRootGroup()
{
    if (IBDSetGrClients->rowsRead() > 0)
        return true;
    QString error;
    bool created = false;
    bool ensured = false;
    if (!RunDbCallShown(this, QStringLiteral("Создание корневой группы..."), group_text::notSaved,
                        [&] { ensured = tlvx::EnsureRootGroup(MainSettings, error, &created); }))
        return false;
    if (!ensured) {
        QMessageBox::critical(this, QStringLiteral("Ошибка"), error);
        return false;
    }
    try {
        IBDSetGrClients->reopen();
    } catch (const std::exception &e) {
        ShowDbFailure(this, QStringLiteral("Не удалось прочитать список групп."), e);
    }
    return true;
}

} // namespace tlvx
