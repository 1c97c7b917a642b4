#pragma once
// The client tab of the main window: the group tree beside the client list.
#include "core/listgrid.h"

#include <QTreeWidget>
#include <QWidget>

namespace tlvx {

class TFrmSMSClient1;

class ClientsTab : public QWidget {
    Q_OBJECT
public:
    ClientsTab(TFrmSMSClient1 *main, ListModel *clients, ListModel *groups, QWidget *parent = nullptr);
    ListGrid *DBGridClients;
    QTreeWidget *TVGroups;

    // Rebuilds the tree from the group list, every branch expanded.
    void rebuildTree();

private:
    TFrmSMSClient1 *m_main;
    ListModel *m_groups;
};

} // namespace tlvx
