// Main-window handlers of the client tab that live outside the tab itself.
#include "core/boxes.h"
#include "contacts/clientops.h"
#include "contacts/clientstab.h"
#include "contacts/groupops.h"
#include "contacts/mod_clients.h"
#include "contacts/mod_group.h"
#include "contacts/mod_selclients.h"
#include "core/checklistcombo.h"
#include "core/dbcall.h"
#include "core/mainwindow.h"
#include "core/sharedlists.h"

#include <QComboBox>
#include <QMessageBox>

namespace tlvx {

namespace {
// Sizes read off the window's thread; none when the server did not answer (asked again next time).
FieldSizes FieldSizesOrNone(QWidget *parent, FieldSizes (*read)(const main_settings_rec_type &))
{
    try {
        return RunDbCall(parent, [read, settings = MainSettings] { return read(settings); });
    } catch (const std::exception &) {
        return {};
    }
}
} // namespace

TFrmGroupOper *TFrmSMSClient1::groupOper()
{
    if (!FrmGroupOper)
        FrmGroupOper = new TFrmGroupOper(this);
    // Field sizes come from the server's columns on first use (again later if it did not answer).
    if (!FrmGroupOper->hasFieldSizes())
        FrmGroupOper->applyFieldSizes(FieldSizesOrNone(this, ReadGroupFieldSizes));
    return FrmGroupOper;
}

TFrmClientOper *TFrmSMSClient1::clientOper()
{
    if (!FrmClientOper)
        FrmClientOper = new TFrmClientOper(this);
    if (!FrmClientOper->hasFieldSizes())
        FrmClientOper->applyFieldSizes(FieldSizesOrNone(this, ReadClientFieldSizes));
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

TFrmSelClients *TFrmSMSClient1::selClients()
{
    if (!FrmSelClients)
        FrmSelClients = new TFrmSelClients(procList(), this);
    return FrmSelClients;
}

void TFrmSMSClient1::XPBarClientsPanelItems4Click()
{
    TFrmSelClients *dlg = selClients();
    dlg->ClientGroupRel->setItems({});
    if (!EnsureRootGroup())
        return;
    QStringList groups;
    QStringList events;
    try {
        RunDbCall(this, [&, settings = MainSettings] {
            LoadActiveEvents(settings, events);
            LoadGroupList(settings, groups);
        });
    } catch (const DbCallAborted &e) {
        QMessageBox::warning(this, QStringLiteral("Внимание"), e.text());
        return;
    }
    dlg->resetForOpening(groups, events);
    dlg->setMailingActionEnabled(true);
    QStringList chosen;
    bool makeMailing = false;
    {
        SharedListOwner selection(SharedList::Selection);
        SharedListOwner target(SharedList::Target);
        makeMailing = dlg->exec() == QDialog::Accepted;
        if (makeMailing)
            chosen = selection.list();
    }
    // "Создать СМС-рассылку": the chosen clients go to the mailing wizard, on its text page.
    if (makeMailing && !chosen.isEmpty())
        CreateMailingForClients(chosen);
}

} // namespace tlvx
