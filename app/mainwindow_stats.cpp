// The statistics tab in the main window: shown alone, its figures read afresh; a mailing chosen
// on it opens in the mailing edit dialog.
#include "app/mainwindow.h"

#include "mailings/mailingstab.h"
#include "messages/statstab.h"

namespace tlvx {

void MainWindow::buildStatsTab()
{
    statsTab = new StatsTab(TSStats);
    setTabContent(TSStats, statsTab);
    statsTab->openMailing = [this](qint64 id) { OpenMailingById(id); };
}

void MainWindow::XPBarSMSpanelItems4Click()
{
    if (!CheckMainConnection())
        return;
    ShowTabs({TSStats}, TSStats);
    statsTab->RefreshStats();
}

void MainWindow::OpenMailingById(qint64 mailingId) { mailingsTab->OpenMailingById(mailingId); }

} // namespace tlvx
