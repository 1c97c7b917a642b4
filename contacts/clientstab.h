#pragma once
// The client tab of the main window: the group tree beside the client list, the group label
// above the list, the current client's details below it, and their handlers.
#include "core/listgrid.h"

#include <QTreeWidget>
#include <QWidget>
#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QToolBar;
class QToolButton;

namespace tlvx {

class TFrmSMSClient1;
class TFrmGroupOper;
class TFrmClientOper;

class ClientsTab : public QWidget {
    Q_OBJECT
public:
    ClientsTab(TFrmSMSClient1 *main, ListModel *clients, ListModel *groups, QWidget *parent = nullptr);

    ListGrid *DBGridClients;
    QTreeWidget *DBTreeGroup;
    // The buttons above the tree, in their order.
    QList<QToolButton *> groupButtons;

    QWidget *ClientInfoPanel;
    QLabel *ClientInfoPanelGrName;
    QLabel *ClientInfoPanelCount;

    // The current client's details under the grid.
    QLineEdit *DBEditID;
    QLineEdit *DBEditEMAIL;
    QLineEdit *DBEditWWW;
    QLineEdit *DBEditDTDAYROJD;
    QPlainTextEdit *DBMemoPRIM;

    QMenu *PopMClientUser;
    QAction *AddClient;
    QAction *EditClient;
    QAction *SendSMSClient;
    QAction *DelClient;
    QAction *GroupOperations; // "Групповые операции" of the main window
    QMenu *PopMGrClientUser;
    QAction *GroupAdd;
    QAction *GroupEdit;
    QAction *GroupCrListSMS;
    QAction *GroupDel;

    // Tree item data: the group's ID, parent and description (the caption is the name).
    static constexpr int IdRole = Qt::UserRole;
    static constexpr int ParentRole = Qt::UserRole + 1;
    static constexpr int DescriptionRole = Qt::UserRole + 2;

    // Rebuilds the tree from the group list, every branch expanded, keeping the current
    // group when it still exists; then runs the selection handler once.
    void rebuildTree();
    // The group filter of the client list follows the tree's current group: its direct
    // members for a subgroup, everything for a top-level group or when there is no group.
    void DBTreeGroupChange();
    void ShowGroupCount(qint64 groupId, const QString &groupName);
    // Makes the group current (or refreshes it) and runs the selection handler.
    void selectGroup(qint64 groupId);
    std::optional<qint64> filterGroup() const { return m_filterGroup; }
    QTreeWidgetItem *groupItem(qint64 groupId) const;

    // Creates the root group "Все" when the group list is empty; false (after an error box) when it fails.
    bool EnsureRootGroup();

    // The group and client editors, made on first use and reused.
    TFrmGroupOper *FrmGroupOper = nullptr;
    TFrmClientOper *FrmClientOper = nullptr;
    TFrmGroupOper *groupOper();
    TFrmClientOper *clientOper();

    void GroupAddClick();
    void GroupEditClick();
    void GroupDelClick();
    // "Создать рассылку группе": asks for a mailing to the chosen group (mailingForGroupRequested).
    void GroupCrListSMSClick();

    void AddClientClick();
    void EditClientClick();
    void DBGridClientsDblClick();
    void DelClientClick();
    void SendSMSClientClick();

signals:
    // The mailing wizard for the group's members accepting mass mailings; wired from above.
    void mailingForGroupRequested(const QString &groupId);

private:
    void showCurrentClient();
    bool groupListEmpty() const;
    // ID of the group chosen in the tree; empty when there is none.
    QString chosenGroupId() const;
    bool reopenClients();
    void reopenGroups();

    TFrmSMSClient1 *m_main;
    ListModel *m_clients;
    ListModel *m_groups;
    std::optional<qint64> m_filterGroup;
};

// The question before clients are deleted, with how many go.
inline QString ClientDeleteQuestion(qsizetype count)
{
    return QStringLiteral("Удалить выбранных клиентов (%1 шт.)?\r\nОтменить это будет нельзя.").arg(count);
}

} // namespace tlvx
