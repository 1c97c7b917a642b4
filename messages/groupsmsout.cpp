// The outgoing tab's "Групповые операции": the outgoing selection dialog with its own selection list.
#include "core/mainwindow.h"
#include "core/sharedlists.h"
#include "messages/messagetabs.h"
#include "messages/mod_selsmsout.h"

namespace tlvx {

TFrmSelSMSout *OutgoingTab::selSmsOut()
{
    if (!FrmSelSMSout)
        FrmSelSMSout = new TFrmSelSMSout(m_main->procList(), m_main);
    return FrmSelSMSout;
}

void OutgoingTab::GroupSMSoutClick()
{
    SharedListOwner selection(SharedList::Selection);
    selSmsOut()->exec();
}

} // namespace tlvx
