// The statistics tab in the main window.
#include "core/mainwindow.h"
#include "messages/statstab.h"

#include <QVBoxLayout>

namespace tlvx {

// The tab fills TSStats with no margins.
void TFrmSMSClient1::buildStatsTab()
{
    statsTab = new StatsTab(TSStats);
    auto *lay = new QVBoxLayout(TSStats);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(statsTab);
    statsTab->openMailing = [this](qint64 id) { OpenMailingById(id); };
}

void TFrmSMSClient1::XPBarSMSpanelItems4Click()
{
    if (!CheckMainConnection())
        return;
    ShowTabs({TSStats}, TSStats);
    // The figures are read again each time the tab is shown, and only once the connection check
    // passes.
    statsTab->RefreshStats();
}

} // namespace tlvx
