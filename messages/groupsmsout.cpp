// The outgoing tab's "Групповые операции": the outgoing selection dialog with its own selection list.
#include "core/mainwindow.h"
#include "core/sharedlists.h"
#include "messages/messagetabs.h"
#include "messages/mod_selsmsout.h"

namespace tlvx {

TFrmSelSMSout *TFrmSMSClient1::selSmsOut()
{
    if (!FrmSelSMSout)
        FrmSelSMSout = new TFrmSelSMSout(procList(), this);
    return FrmSelSMSout;
}

void OutgoingTab::GroupSMSoutClick()
{
    SharedListOwner selection(SharedList::Selection);
    m_main->selSmsOut()->exec();
}

} // namespace tlvx
