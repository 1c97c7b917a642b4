#include "contacts/clientstab.h"

#include "core/mainwindow.h"

#include <QHBoxLayout>
#include <QHash>
#include <QSplitter>

namespace tlvx {

ClientsTab::ClientsTab(TFrmSMSClient1 *main, ListModel *clients, ListModel *groups, QWidget *parent)
    : QWidget(parent), m_main(main), m_groups(groups)
{
    clients->setInitialQuery(QStringLiteral("select * from CLIENTS2USER where 1=1"));
    clients->setSortHead(QStringLiteral("select * from CLIENTS2USER where 1=1 order by "));
    const Qt::Alignment c = Qt::AlignCenter;
    const Qt::Alignment l = Qt::AlignLeft | Qt::AlignVCenter;
    clients->setColumns({{"ID", "ID", false, 50, Qt::AlignRight | Qt::AlignVCenter},
                         {"PERS", "Обр.", false, 60, l},
                         {"NDEF", "Бестнейм", false, 100, l},
                         {"MPHONE", "Сотовый", false, 110, Qt::AlignRight | Qt::AlignVCenter},
                         {"POL", "Пол", false, 40, c},
                         {"NL", "Фамилия", false, 130, l},
                         {"NF", "Имя", false, 110, l},
                         {"NM", "Отчество", false, 120, l}});
    groups->setInitialQuery(QStringLiteral("select * from  GRCLIENTS2USER order by ID"));

    DBGridClients = new ListGrid(clients, this);
    TVGroups = new QTreeWidget(this);
    TVGroups->setHeaderHidden(true);
    TVGroups->setMinimumWidth(180);

    auto *split = new QSplitter(this);
    split->addWidget(TVGroups);
    split->addWidget(DBGridClients);
    split->setStretchFactor(1, 1);
    auto *lay = new QHBoxLayout(this);
    lay->addWidget(split);
    connect(groups, &ListModel::reopened, this, &ClientsTab::rebuildTree);
}

void ClientsTab::rebuildTree()
{
    TVGroups->clear();
    m_groups->fetchUpTo(std::numeric_limits<int>::max());
    QHash<qint64, QTreeWidgetItem *> byId;
    QList<QPair<qint64, QTreeWidgetItem *>> pending;
    for (int r = 0; r < m_groups->rowsRead(); ++r) {
        auto *item = new QTreeWidgetItem(QStringList{m_groups->value(r, QStringLiteral("NAME")).toString().trimmed()});
        const qint64 id = m_groups->value(r, QStringLiteral("ID")).toLongLong();
        item->setData(0, Qt::UserRole, id);
        byId.insert(id, item);
        pending.push_back({m_groups->value(r, QStringLiteral("IDROD")).toLongLong(), item});
    }
    for (const auto &[parentId, item] : pending) {
        QTreeWidgetItem *parent = parentId != 0 ? byId.value(parentId) : nullptr;
        // A parent that is missing (or the item itself) puts the group at the top, so none is lost.
        if (parent && parent != item)
            parent->addChild(item);
        else
            TVGroups->addTopLevelItem(item);
    }
    TVGroups->expandAll();
}

} // namespace tlvx
