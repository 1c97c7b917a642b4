// The batch window of the main window, with the jobs of every subsystem registered.
#include "contacts/clientjobs.h"
#include "core/mainwindow.h"
#include "core/mod_proclist.h"
#include "messages/outjobs.h"

namespace tlvx {

TFrmProcList *TFrmSMSClient1::procList()
{
    if (!FrmProcList) {
        FrmProcList = new TFrmProcList(this);
        RegisterClientJobs(FrmProcList->jobs());
        RegisterOutgoingJobs(FrmProcList->jobs());
    }
    return FrmProcList;
}

} // namespace tlvx
