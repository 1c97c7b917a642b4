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
        // The mailing jobs (1-6, 15) register here too once their screens exist; until then
        // the window says that their code does nothing in this version.
    }
    return FrmProcList;
}

} // namespace tlvx
