// The batch window's table from operation code to job: every subsystem's jobs registered.
#include "app/mainwindow.h"

#include "contacts/clientjobs.h"
#include "core/batchjobs.h"
#include "mailings/mailingrun.h"
#include "messages/outjobs.h"

namespace tlvx {

void MainWindow::registerBatchJobs(BatchJobTable &jobs)
{
    RegisterMailingJobs(jobs);  // 1-6, 15
    RegisterClientJobs(jobs);   // 7-10, 13, 14
    RegisterOutgoingJobs(jobs); // 11, 12
}

} // namespace tlvx
