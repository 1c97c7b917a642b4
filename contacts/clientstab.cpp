/*
 * Builds and drives the client page: a group tree on the left, and on the right the client grid
 * with a group label above it and a read-only strip of the current client's details below it.
 * Changing the tree's current item sets m_filterGroup, which the client list's query builder reads
 * whenever the grid is reopened, and refreshes the member count. Group edits reopen the group
 * model, and its reopened signal rebuilds the tree, which in turn re-runs the selection handler
 * and so rereads the clients. Database work goes through RunDbCallShown or RunOnMain, and the
 * group and client editors are made once, on first use, and then reused.
 */
#include "contacts/clientstab.h"

#include "core/keyboard.h"
#include "core/boxes.h"
#include "contacts/clientops.h"
#include "contacts/groupops.h"
#include "contacts/idtag.h"
#include "contacts/mod_clients.h"
#include "contacts/mod_group.h"
#include "core/checklistcombo.h"
#include "core/dbcall.h"
#include "core/mainwindow.h"
#include "core/texttools.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QQueue>
#include <QSignalBlocker>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

namespace tlvx {

namespace {
// Caption of the group label; it is shown alone, with no name, when the tree has no current item.
const QString kGroupPrefix = QStringLiteral("Группа: ");
// Put in front of the count text that GroupMemberCount fills in.
const QString kCountPrefix = QStringLiteral("количество ");
// The only parent offered when editing a group whose parent is 0.
const QString kTopLevelItem = QStringLiteral("верхний уровень");

// The detail fields are read-only line edits: the user can select and copy text but not change it.
QLineEdit *detailField(QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setReadOnly(true);
    return e;
}
} // namespace

ClientsTab::ClientsTab(TFrmSMSClient1 *main, ListModel *clients, ListModel *groups, QWidget *parent)
    : QWidget(parent), m_main(main), m_clients(clients), m_groups(groups)
{
    // The tree is built from every group at once.
    groups->setReadWhole(true);
    // The initial query serves until the builder is asked. The builder lambda reads m_filterGroup
    // on each call, so setting that field and then reopening the grid is enough to change the
    // filter.
    clients->setInitialQuery(kClientListInitialQuery);
    // The statement follows the tree's group and the grid's sort; nothing is spliced into text.
    clients->setQueryBuilder([this](const SortState &sort) { return ClientListQuery(m_filterGroup, sort); });
    clients->setColumns(ClientListColumns());
    // Rows come in ID order and the tree is built in that order, so siblings appear by ID. The
    // fallback current item, top-level item 0, is the lowest-ID group that qualifies as a top.
    groups->setInitialQuery(QStringLiteral("select * from  GRCLIENTS2USER order by ID"));

    // Group tree with its menu and toolbar.
    DBTreeGroup = new QTreeWidget(this);
    DBTreeGroup->setObjectName(QStringLiteral("DBTreeGroup"));
    DBTreeGroup->setHeaderHidden(true);
    DBTreeGroup->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBTreeGroup->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBTreeGroup->setAllColumnsShowFocus(true);
    DBTreeGroup->setMinimumWidth(180);
    MakeKeyboardList(DBTreeGroup);

    GroupAdd = new QAction(QStringLiteral("Добавить группу"), this);
    GroupEdit = new QAction(QStringLiteral("Редактировать"), this);
    GroupEdit->setToolTip(QStringLiteral("Редактировать группу"));
    GroupCrListSMS = new QAction(QStringLiteral("Создать рассылку группе"), this);
    GroupDel = new QAction(QStringLiteral("Удалить группу"), this);
    PopMGrClientUser = new QMenu(this);
    PopMGrClientUser->setToolTipsVisible(true);
    PopMGrClientUser->addAction(GroupAdd);
    PopMGrClientUser->addAction(GroupEdit);
    PopMGrClientUser->addSeparator();
    PopMGrClientUser->addAction(GroupCrListSMS);
    PopMGrClientUser->addSeparator();
    PopMGrClientUser->addAction(GroupDel);
    DBTreeGroup->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll view the requested position is in viewport coordinates, so it is mapped from
    // the viewport and not from the tree itself.
    connect(DBTreeGroup, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopMGrClientUser->popup(DBTreeGroup->viewport()->mapToGlobal(pos)); });
    // The group buttons sit one above the other so that the tree pane stays narrow.
    auto *groupBar = new QWidget(this);
    auto *groupGrid = new QGridLayout(groupBar);
    groupGrid->setContentsMargins(0, 0, 0, 0);
    groupGrid->setSpacing(2);
    // This order gives the grid rows from top to bottom and the buttons' place in the tab chain.
    const QList<QAction *> groupActions{GroupAdd, GroupEdit, GroupCrListSMS, GroupDel};
    for (int i = 0; i < groupActions.size(); ++i) {
        auto *b = new QToolButton(groupBar);
        // With a default action, the button follows the action's text, tooltip and enabled state,
        // and triggers it.
        b->setDefaultAction(groupActions.at(i));
        b->setAutoRaise(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        groupGrid->addWidget(b, i, 0);
        // Kept so that the tab order can start the tree's chain after the last button.
        groupButtons << b;
    }

    // Client list with its menu, toolbar, group label and details.
    DBGridClients = new ListGrid(clients, this);
    DBGridClients->setObjectName(QStringLiteral("DBGridClients"));
    // Sorting the grid goes through the main window's connection check.
    DBGridClients->setSortGuard([main] { return main->CheckMainConnection(); });

    AddClient = new QAction(QStringLiteral("Добавить клиента"), this);
    EditClient = new QAction(QStringLiteral("Редактировать"), this);
    SendSMSClient = new QAction(QStringLiteral("Отправить СМС"), this);
    SendSMSClient->setObjectName(QStringLiteral("SendSMSClient"));
    SendSMSClient->setToolTip(QStringLiteral("Отправить клиенту СМС"));
    DelClient = new QAction(QStringLiteral("Удалить"), this);
    PopMClientUser = new QMenu(this);
    PopMClientUser->setToolTipsVisible(true);
    for (QAction *a : {AddClient, EditClient, SendSMSClient, DelClient})
        PopMClientUser->addAction(a);
    DBGridClients->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGridClients, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopMClientUser->popup(DBGridClients->viewport()->mapToGlobal(pos)); });
    auto *clientBar = new QToolBar(this);
    clientBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    for (QAction *a : {AddClient, EditClient, SendSMSClient, DelClient})
        clientBar->addAction(a);
    GroupOperations = new QAction(QStringLiteral("Групповые операции"), this);
    GroupOperations->setToolTip(QStringLiteral("Групповые операции"));
    clientBar->addSeparator();
    clientBar->addAction(GroupOperations);
    // The group operations are handled by the main window, not by this tab.
    connect(GroupOperations, &QAction::triggered, main, Guarded(main, &TFrmSMSClient1::XPBarClientsPanelItems4Click));

    ClientInfoPanel = new QWidget(this);
    ClientInfoPanel->setObjectName(QStringLiteral("ClientInfoPanel"));
    ClientInfoPanel->setAutoFillBackground(true);
    // The white window colour is only painted because autoFillBackground was set just above.
    QPalette white = ClientInfoPanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    ClientInfoPanel->setPalette(white);
    ClientInfoPanelGrName = new QLabel(kGroupPrefix, ClientInfoPanel);
    QFont bold = ClientInfoPanelGrName->font();
    bold.setBold(true);
    ClientInfoPanelGrName->setFont(bold);
    ClientInfoPanelCount = new QLabel(ClientInfoPanel);
    auto *infoLay = new QHBoxLayout(ClientInfoPanel);
    infoLay->setContentsMargins(8, 3, 8, 3);
    infoLay->addWidget(ClientInfoPanelGrName);
    infoLay->addSpacing(20);
    infoLay->addWidget(ClientInfoPanelCount);
    infoLay->addStretch(1);

    DBEditID = detailField(this);
    // The ID and birthday fields share one width: the advance of a sample string plus 16 px. Each
    // may grow by at most 20 px more.
    const int dateWidth = fontMetrics().horizontalAdvance(QStringLiteral("88.88.88888")) + 16;
    DBEditID->setMinimumWidth(dateWidth);
    DBEditID->setMaximumWidth(dateWidth + 20);
    DBEditEMAIL = detailField(this);
    DBEditWWW = detailField(this);
    DBEditDTDAYROJD = detailField(this);
    DBEditDTDAYROJD->setMinimumWidth(dateWidth);
    DBEditDTDAYROJD->setMaximumWidth(dateWidth + 20);
    DBMemoPRIM = new QPlainTextEdit(this);
    DBMemoPRIM->setReadOnly(true);
    DBMemoPRIM->setToolTip(QStringLiteral("текст сообщения"));
    DBMemoPRIM->setMaximumHeight(70);
    auto *details = new QGridLayout;
    details->addWidget(new QLabel(QStringLiteral("№:"), this), 0, 0);
    details->addWidget(DBEditID, 0, 1);
    details->addWidget(new QLabel(QStringLiteral("e-mail:"), this), 0, 2);
    details->addWidget(DBEditEMAIL, 0, 3);
    details->addWidget(new QLabel(QStringLiteral("Вебсайт:"), this), 1, 2);
    details->addWidget(DBEditWWW, 1, 3);
    details->addWidget(new QLabel(QStringLiteral("День рождения:"), this), 1, 0);
    details->addWidget(DBEditDTDAYROJD, 1, 1);
    // The note spans both detail rows in column 4. Extra width is shared 2:3 between the
    // e-mail/website column and the note.
    details->addWidget(DBMemoPRIM, 0, 4, 2, 1);
    details->setColumnStretch(3, 2);
    details->setColumnStretch(4, 3);

    auto *left = new QWidget(this);
    auto *leftLay = new QVBoxLayout(left);
    leftLay->setContentsMargins(0, 0, 0, 0);
    leftLay->addWidget(groupBar);
    leftLay->addWidget(DBTreeGroup, 1);
    auto *right = new QWidget(this);
    auto *rightLay = new QVBoxLayout(right);
    rightLay->setContentsMargins(0, 0, 0, 0);
    rightLay->addWidget(clientBar);
    rightLay->addWidget(ClientInfoPanel);
    rightLay->addWidget(DBGridClients, 1);
    rightLay->addLayout(details);

    // The grid takes the room; the tree keeps what its names need.
    auto *split = new QSplitter(this);
    split->setObjectName(QStringLiteral("ClientsSplit"));
    split->addWidget(left);
    split->addWidget(right);
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setChildrenCollapsible(false);
    // Starting sizes only. Later resizing goes to the right pane (stretch 1 against 0), and
    // neither pane can be collapsed to nothing.
    split->setSizes({200, 900});
    auto *lay = new QHBoxLayout(this);
    lay->addWidget(split);
    // Tab reaches the buttons above the tree before the tree they act on (after the layouts
    // have placed both, since moving a widget into a pane moves it in the chain too).
    setTabOrder(groupButtons.last(), DBTreeGroup);
    MakeKeyboardToolBar(clientBar, DBGridClients);
    // Enter and Delete act on the group in the tree and on the client in the list.
    InstallListKeys(this, DBGridClients,
                    {.create = AddClient, .find = GroupOperations, .edit = EditClient, .remove = DelClient});
    // In the tree only edit and remove are bound, to the group actions.
    InstallListKeys(DBTreeGroup, DBTreeGroup, {.edit = GroupEdit, .remove = GroupDel});
    // F5 reads the groups and the clients afresh.
    auto *refresh = new QAction(QStringLiteral("Обновить список"), this);
    refresh->setObjectName(QStringLiteral("ClientsRefresh"));
    connect(refresh, &QAction::triggered, this, Guarded(this, [this] {
        // Without an open database nothing happens. Otherwise reopenGroups leads to reopened, then
        // rebuildTree, then DBTreeGroupChange, which rereads the clients as well.
        if (m_main->IBDBFBsms.isOpen())
            reopenGroups();
    }));
    InstallListKeys(this, nullptr, {.refresh = refresh});

    // rebuildTree is the one place the tree is filled, and every group reopen reaches it through
    // this signal.
    connect(groups, &ListModel::reopened, this, &ClientsTab::rebuildTree);
    connect(DBTreeGroup, &QTreeWidget::currentItemChanged, this, &ClientsTab::DBTreeGroupChange);
    // The detail strip follows the grid's current row, not its selection.
    connect(DBGridClients, &ListGrid::currentRowChanged, this, &ClientsTab::showCurrentClient);
    connect(DBGridClients, &QAbstractItemView::doubleClicked, this, Guarded(this, &ClientsTab::DBGridClientsDblClick));
    connect(GroupAdd, &QAction::triggered, this, Guarded(this, &ClientsTab::GroupAddClick));
    connect(GroupEdit, &QAction::triggered, this, Guarded(this, &ClientsTab::GroupEditClick));
    connect(GroupDel, &QAction::triggered, this, Guarded(this, &ClientsTab::GroupDelClick));
    connect(GroupCrListSMS, &QAction::triggered, this, Guarded(this, &ClientsTab::GroupCrListSMSClick));
    connect(AddClient, &QAction::triggered, this, Guarded(this, &ClientsTab::AddClientClick));
    connect(EditClient, &QAction::triggered, this, Guarded(this, &ClientsTab::EditClientClick));
    connect(DelClient, &QAction::triggered, this, Guarded(this, &ClientsTab::DelClientClick));
    connect(SendSMSClient, &QAction::triggered, this, Guarded(this, &ClientsTab::SendSMSClientClick));
}

// ------------------------------------------------------------------ group tree

void ClientsTab::rebuildTree()
{
    // The current group's ID is taken before clear() deletes the items, so it can be found again
    // among the new ones.
    std::optional<qint64> keep;
    if (QTreeWidgetItem *cur = DBTreeGroup->currentItem())
        keep = cur->data(0, IdRole).toLongLong();
    {
        // clear() and setCurrentItem() would each emit currentItemChanged and reopen the client
        // list. With signals blocked, the handler runs once, after the block ends.
        const QSignalBlocker block(DBTreeGroup);
        DBTreeGroup->clear();
        // Reads every remaining row, so that rowsRead() below covers the whole table.
        m_groups->fetchUpTo(std::numeric_limits<int>::max());

        struct Node {
            qint64 id;
            qint64 parent;
            QTreeWidgetItem *item;
        };
        // nodes keeps row order. byId maps an ID to its index, and children maps a parent ID to
        // its child indexes in row order.
        QVector<Node> nodes;
        QHash<qint64, int> byId;
        QHash<qint64, QList<int>> children;
        for (int r = 0; r < m_groups->rowsRead(); ++r) {
            const qint64 id = m_groups->value(r, QStringLiteral("ID")).toLongLong();
            const QVariant rod = m_groups->value(r, QStringLiteral("IDROD"));
            // A NULL IDROD counts as 0, the same as a top-level group.
            const qint64 parent = rod.isNull() ? 0 : rod.toLongLong();
            auto *item = new QTreeWidgetItem(QStringList{Trimmed(m_groups->value(r, QStringLiteral("NAME")).toString())});
            item->setData(0, IdRole, id);
            item->setData(0, ParentRole, parent);
            item->setData(0, DescriptionRole, Trimmed(m_groups->value(r, QStringLiteral("GRDESC")).toString()));
            byId.insert(id, int(nodes.size()));
            // Children are filed under their parent ID even when no such group was read. Those
            // entries are never walked, and the orphans become tops in the first pass.
            children[parent].push_back(int(nodes.size()));
            nodes.push_back({id, parent, item});
        }
        // placed makes sure each item is attached exactly once, so a loop or self-reference cannot
        // attach an item twice or make the walk endless.
        QVector<bool> placed(nodes.size(), false);
        auto plantAt = [&](int root) {
            DBTreeGroup->addTopLevelItem(nodes[root].item);
            placed[root] = true;
            QQueue<int> queue;
            queue.enqueue(root);
            while (!queue.isEmpty()) {
                const int i = queue.dequeue();
                // A breadth-first walk: children are attached in row order, level by level, and
                // every child already placed is skipped.
                for (int c : children.value(nodes[i].id)) {
                    if (placed[c])
                        continue;
                    placed[c] = true;
                    nodes[i].item->addChild(nodes[c].item);
                    queue.enqueue(c);
                }
            }
        };
        // Top: the groups with parent 0 and those whose parent is missing. A loop of groups
        // written elsewhere is shown from its first member, so no group drops out of sight.
        for (int i = 0; i < nodes.size(); ++i)
            if (!placed[i] && (nodes[i].parent == 0 || !byId.contains(nodes[i].parent) || nodes[i].parent == nodes[i].id))
                plantAt(i);
        // Only groups caught in a parent loop remain here. Example: 5 has parent 7 and 7 has
        // parent 5. The first pass places neither, this pass plants 5 at the top with 7 under it,
        // and 7's child 5 is skipped as already placed.
        for (int i = 0; i < nodes.size(); ++i)
            if (!placed[i])
                plantAt(i);
        // The tree is rebuilt fully expanded every time, so earlier collapse states are not kept.
        DBTreeGroup->expandAll();

        // The kept group, when it still exists; otherwise the first top-level item. An empty tree
        // leaves no current item, and the handler then clears the filter and the label.
        QTreeWidgetItem *current = keep ? groupItem(*keep) : nullptr;
        if (!current && DBTreeGroup->topLevelItemCount() > 0)
            current = DBTreeGroup->topLevelItem(0);
        if (current)
            DBTreeGroup->setCurrentItem(current);
    }
    // Runs after the blocker's scope has closed, so the filter, the client list and the count
    // match the item chosen above even when that item was already current.
    DBTreeGroupChange();
}

// A depth-first walk over every item, returning the first item with a matching ID, or null.
QTreeWidgetItem *ClientsTab::groupItem(qint64 groupId) const
{
    for (QTreeWidgetItemIterator it(DBTreeGroup); *it; ++it)
        if ((*it)->data(0, IdRole).toLongLong() == groupId)
            return *it;
    return nullptr;
}

void ClientsTab::DBTreeGroupChange()
{
    QTreeWidgetItem *cur = DBTreeGroup->currentItem();
    // Only a group with a nonzero parent filters the list. A top-level group, such as the root,
    // shows all clients.
    if (cur && cur->data(0, ParentRole).toLongLong() != 0)
        m_filterGroup = cur->data(0, IdRole).toLongLong();
    else
        m_filterGroup.reset();
    // The list is reopened before the count is asked for, so a failing count does not hold back
    // the list.
    reopenClients();
    if (cur) {
        ShowGroupCount(cur->data(0, IdRole).toLongLong(), cur->text(0));
    } else {
        ClientInfoPanelGrName->setText(kGroupPrefix);
        ClientInfoPanelCount->clear();
    }
}

void ClientsTab::ShowGroupCount(qint64 groupId, const QString &groupName)
{
    // The name shows at once. The count is cleared so that the previous group's number does not
    // remain if counting fails.
    ClientInfoPanelGrName->setText(kGroupPrefix + groupName);
    ClientInfoPanelCount->clear();
    QString count;
    // outcome starts as QueryFailed, so unless GroupMemberCount sets another value the label shows
    // no count.
    GroupCountOutcome outcome = GroupCountOutcome::QueryFailed;
    if (!RunDbCallShown(this, QStringLiteral("Подсчет клиентов группы..."), QStringLiteral("Не удалось подсчитать клиентов группы."),
                        [&] { outcome = GroupMemberCount(MainSettings, groupId, groupName, count); }))
        return;
    if (outcome == GroupCountOutcome::QueryFailed)
        return;
    ClientInfoPanelCount->setText(kCountPrefix + count);
}

void ClientsTab::selectGroup(qint64 groupId)
{
    QTreeWidgetItem *item = groupItem(groupId);
    // setCurrentItem on the item that is already current emits nothing, so in that case, and when
    // the ID is not in the tree, the handler is called directly.
    if (item && item != DBTreeGroup->currentItem())
        DBTreeGroup->setCurrentItem(item); // the selection handler runs
    else
        DBTreeGroupChange();
}

// Reflects the group model's last read. After a failed reopen it may not match the database.
bool ClientsTab::groupListEmpty() const { return m_groups->rowsRead() == 0; }

bool ClientsTab::reopenClients() { return DBGridClients->reopenList(); }

namespace {
// Sizes read off the window's thread; none when the server did not answer (asked again next time).
FieldSizes FieldSizesOrNone(QWidget *parent, FieldSizes (*read)(const main_settings_rec_type &))
{
    try {
        // MainSettings is copied into the lambda by its init-capture, and the read runs on that
        // copy. Any std::exception yields empty sizes.
        return RunDbCall(parent, [read, settings = MainSettings] { return read(settings); });
    } catch (const std::exception &) {
        return {};
    }
}
} // namespace

TFrmGroupOper *ClientsTab::groupOper()
{
    // Created with the main window as parent and then reused, so dialog contents such as GroupRod
    // persist between calls. Each handler clears or refills what it uses.
    if (!FrmGroupOper)
        FrmGroupOper = new TFrmGroupOper(m_main);
    // Field sizes come from the server's columns on first use (again later if it did not answer).
    if (!FrmGroupOper->hasFieldSizes())
        FrmGroupOper->applyFieldSizes(FieldSizesOrNone(m_main, ReadGroupFieldSizes));
    return FrmGroupOper;
}

TFrmClientOper *ClientsTab::clientOper()
{
    if (!FrmClientOper)
        FrmClientOper = new TFrmClientOper(m_main);
    if (!FrmClientOper->hasFieldSizes())
        FrmClientOper->applyFieldSizes(FieldSizesOrNone(m_main, ReadClientFieldSizes));
    return FrmClientOper;
}

bool ClientsTab::EnsureRootGroup()
{
    // Any group already read is enough; the root is created only when the list is empty.
    if (m_groups->rowsRead() > 0)
        return true;
    QString error;
    bool created = false;
    bool ensured = false;
    if (!RunDbCallShown(m_main, QStringLiteral("Создание корневой группы..."), group_text::notSaved,
                        [&] { ensured = tlvx::EnsureRootGroup(MainSettings, error, &created); }))
        return false;
    if (!ensured) {
        QMessageBox::critical(m_main, QStringLiteral("Ошибка"), error);
        return false;
    }
    // A failed re-read is reported, but the root was created, so true is still returned.
    try {
        m_groups->reopen();
    } catch (const std::exception &e) {
        ShowDbFailure(m_main, QStringLiteral("Не удалось прочитать список групп."), e);
    }
    return true;
}


void ClientsTab::reopenGroups()
{
    try {
        m_groups->reopen();
    } catch (const std::exception &e) {
        ShowDbFailure(this, QStringLiteral("Не удалось прочитать список групп."), e);
    }
}

void ClientsTab::GroupAddClick()
{
    TFrmGroupOper *dlg = groupOper();
    // Cleared before anything can fail, so an early return leaves no parent entries from the last
    // use.
    dlg->GroupRod->clear();
    if (!EnsureRootGroup())
        return;
    QStringList groups;
    if (!RunDbCallShown(this, QStringLiteral("Чтение списка групп..."), QStringLiteral("Не удалось прочитать список групп."),
                        [&] { LoadGroupList(MainSettings, groups); }))
        return;
    // With no groups to offer as a parent, the dialog is not shown.
    if (groups.isEmpty())
        return;
    dlg->GroupRod->setEnabled(true);
    dlg->GroupRod->addItems(groups);
    dlg->GroupRod->setCurrentIndex(0);
    // A new group is marked by both flgNewGroup and the ID text "-1".
    dlg->flgNewGroup = true;
    dlg->EditedGroupId = QStringLiteral("-1");
    dlg->setWindowTitle(QStringLiteral("Добавление новой группы"));
    dlg->exec();
    if (!dlg->flgSaved)
        return;
    QString error;
    QString newId;
    bool saved = false;
    if (!RunDbCallShown(this, QStringLiteral("Сохранение группы..."), group_text::notSaved, [&] {
            saved = SaveGroup(MainSettings, dlg->GroupName->text(), dlg->GroupDesc->toPlainText(), dlg->chosenParentId(),
                              false, error, newId);
        }))
        return;
    // After a successful save, the rebuilt tree keeps the previously current group current rather
    // than the new one.
    if (saved)
        reopenGroups();
    else
        QMessageBox::critical(this, box_title::error, error);
}

void ClientsTab::GroupEditClick()
{
    // groupListEmpty() is checked before the tree, since the tree may still hold items from an
    // earlier read.
    if (groupListEmpty())
        return;
    QTreeWidgetItem *cur = DBTreeGroup->currentItem();
    if (!cur)
        return;
    const qint64 id = cur->data(0, IdRole).toLongLong();
    const qint64 parent = cur->data(0, ParentRole).toLongLong();
    TFrmGroupOper *dlg = groupOper();
    dlg->EditedGroupId = QString::number(id);
    dlg->GroupName->setText(Trimmed(cur->text(0)));
    dlg->GroupDesc->setPlainText(WithLf(cur->data(0, DescriptionRole).toString()));
    dlg->GroupRod->clear();
    // The stored parent decides the case: 0 means top-level, and the parent list is locked.
    if (parent == 0) {
        // A top-level group (the root) stays at the top: no parent is offered for it.
        dlg->GroupRod->addItem(IdTaggedItem(0, kTopLevelItem));
        dlg->GroupRod->setCurrentIndex(0);
        dlg->GroupRod->setEnabled(false);
    } else {
        // Neither the group itself nor a group below it may become its parent: the group would
        // lose its way to the top.
        QVector<GroupRow> groups;
        if (!RunDbCallShown(this, QStringLiteral("Чтение списка групп..."),
                            QStringLiteral("Не удалось прочитать список групп."), [&] { groups = LoadGroups(MainSettings); }))
            return;
        // The current group and all its descendants are left out of the parent choices.
        const QSet<qint64> excluded = GroupWithDescendants(groups, id);
        for (const GroupRow &g : groups)
            if (!excluded.contains(g.id))
                dlg->GroupRod->addItem(IdTaggedItem(g.id, g.name));
        dlg->GroupRod->setEnabled(true);
        // Nothing is preselected unless the stored parent is found among the offered items. For
        // example, a parent that was deleted meanwhile leaves the choice empty.
        dlg->GroupRod->setCurrentIndex(-1);
        for (int i = 0; i < dlg->GroupRod->count(); ++i) {
            // Items carry their ID as a tag, so the match is made on the ID text and not on the
            // name.
            if (IsTaggedItemOf(dlg->GroupRod->itemText(i), QString::number(parent))) {
                dlg->GroupRod->setCurrentIndex(i);
                break;
            }
        }
    }
    dlg->flgNewGroup = false;
    dlg->setWindowTitle(QStringLiteral("Редактирование группы"));
    dlg->exec();
    if (!dlg->flgSaved)
        return;
    QString error;
    // SaveGroup receives the edited group's ID through this copy.
    QString groupId = dlg->EditedGroupId;
    bool saved = false;
    if (!RunDbCallShown(this, QStringLiteral("Сохранение группы..."), group_text::notSaved, [&] {
            saved = SaveGroup(MainSettings, dlg->GroupName->text(), dlg->GroupDesc->toPlainText(), dlg->chosenParentId(),
                              true, error, groupId);
        }))
        return;
    if (saved)
        reopenGroups();
    else
        QMessageBox::critical(this, box_title::error, error);
}

QString ClientsTab::chosenGroupId() const
{
    // Returns empty both when no groups are read and when the tree has no current item.
    if (groupListEmpty())
        return {};
    const QTreeWidgetItem *cur = DBTreeGroup->currentItem();
    return cur ? Trimmed(cur->data(0, IdRole).toString()) : QString();
}

void ClientsTab::GroupDelClick()
{
    const QString id = chosenGroupId();
    if (id.isEmpty()) {
        TellNothingSelected(this);
        return;
    }
    // The current item cannot be null here, because a nonempty ID came from it.
    if (!AskConfirmation(this, QMessageBox::Warning,
                         QStringLiteral("Удалить группу \"%1\"?\r\nОтменить это будет нельзя.")
                             .arg(DBTreeGroup->currentItem()->text(0))))
        return;
    QString error;
    bool deleted = false;
    if (!RunDbCallShown(this, QStringLiteral("Удаление группы..."), group_text::deleteFailed,
                        [&] { deleted = DeleteGroup(MainSettings, id, error); }))
        return;
    if (deleted)
        reopenGroups();
    else
        QMessageBox::critical(this, box_title::error, error);
}

void ClientsTab::GroupCrListSMSClick()
{
    const QString id = chosenGroupId();
    // Unlike deletion, a missing group simply does nothing here, with no message.
    if (id.isEmpty())
        return;
    // The receiver is connected outside this class; this tab only names the group by its ID text.
    emit mailingForGroupRequested(id);
}

// ------------------------------------------------------------------ clients

void ClientsTab::showCurrentClient()
{
    // Each value is read from the grid's current row by column name, turned into display text and
    // trimmed.
    auto text = [this](const char *field) {
        return Trimmed(ListModel::displayText(DBGridClients->currentValue(QLatin1String(field))));
    };
    // Each field shows its text from the start.
    for (const auto &[edit, field] : {std::pair{DBEditID, "ID"}, std::pair{DBEditEMAIL, "EMAIL"},
                                      std::pair{DBEditWWW, "WWW"}, std::pair{DBEditDTDAYROJD, "DTDAYROJD"}}) {
        edit->setText(text(field));
        // setText leaves the cursor at the end of the text, so long values would show their end
        // rather than their start.
        edit->setCursorPosition(0);
    }
    // The note is not trimmed: it is converted with WithLf and shown in full.
    DBMemoPRIM->setPlainText(WithLf(ListModel::displayText(DBGridClients->currentValue(QStringLiteral("PRIM")))));
}

void ClientsTab::AddClientClick()
{
    // The root group is created only when no group is read. If that fails, no dialog is shown.
    if (groupListEmpty() && !EnsureRootGroup())
        return;
    TFrmClientOper *dlg = clientOper();
    dlg->flgNewClient = true;
    dlg->setWindowTitle(QStringLiteral("Добавление нового клиента"));
    QStringList events;
    QStringList groups;
    if (!RunDbCallShown(this, QStringLiteral("Чтение списков..."), QStringLiteral("Не удалось прочитать списки групп и событий."), [&] {
            LoadActiveEvents(MainSettings, events);
            LoadGroupList(MainSettings, groups);
        }))
        return;
    // The dialog's lists are refilled on every add, since the editor is reused.
    dlg->ClientEventPlan->setItems(events);
    dlg->ClientGroupRel->setItems(groups);
    dlg->exec();
    if (!dlg->flgSaved)
        return;

    const QList<qint64> eventIds = TFrmClientOper::checkedIds(dlg->ClientEventPlan);
    QList<qint64> groupIds = TFrmClientOper::checkedIds(dlg->ClientGroupRel);
    // A new client belongs somewhere: without a ticked group it goes to the first one, the
    // group with the lowest ID (normally the root).
    if (groupIds.isEmpty() && dlg->ClientGroupRel->itemCount() > 0) {
        bool ok = false;
        // The first item's tagged ID must parse as a number. If it does not, groupIds stays empty
        // and the client is saved with no group.
        const qint64 first = IdOfTaggedItem(dlg->ClientGroupRel->items().first()).toLongLong(&ok);
        if (ok)
            groupIds << first;
    }
    QString clientId;
    QString error;
    bool saved = false;
    const ClientRecord record = dlg->record();
    // clientId is an output here; the new client's ID is not used after the save.
    if (!RunDbCallShown(this, QStringLiteral("Сохранение клиента..."), client_text::notSaved,
                        [&] { saved = SaveClient(MainSettings, record, false, clientId, groupIds, eventIds, error); }))
        return;
    if (!saved) {
        QMessageBox::critical(this, QStringLiteral("Ошибка"), error);
        return;
    }
    // Shows the first chosen group, reopening the list even when that group is already current.
    // With no group, the current filter is refreshed instead.
    if (!groupIds.isEmpty())
        selectGroup(groupIds.first());
    else
        DBTreeGroupChange();
}

void ClientsTab::EditClientClick()
{
    // An empty ID means the grid has no current row, and nothing is opened.
    const QString id = Trimmed(DBGridClients->currentValue(QStringLiteral("ID")).toString());
    if (id.isEmpty())
        return;
    TFrmClientOper *dlg = clientOper();
    auto field = [this](const char *name) {
        return Trimmed(DBGridClients->currentValue(QLatin1String(name)).toString());
    };
    dlg->ClientNF->setText(field("NF"));
    dlg->ClientNL->setText(field("NL"));
    dlg->ClientNM->setText(field("NM"));
    dlg->ClientNDEF->setText(field("NDEF"));
    dlg->ClientPERS->setText(field("PERS"));
    dlg->mphone->setText(field("MPHONE"));
    dlg->email1->setText(field("EMAIL"));
    dlg->www1->setText(field("WWW"));
    dlg->ClientMemo->setPlainText(WithLf(field("PRIM")));
    dlg->setStoredSex(field("POL"));
    dlg->flgOffline->setChecked(FlagFromText(field("FLGNOTMASS")));
    const QVariant birthday = DBGridClients->currentValue(QStringLiteral("DTDAYROJD"));
    // A NULL birthday becomes an invalid QDate, meaning no date.
    dlg->ClientDR->setBirthday(birthday.isNull() ? QDate() : birthday.toDate());

    QStringList events;
    QStringList clientEvents;
    QStringList groups;
    QStringList clientGroups;
    // The fields are filled before the lists are read. If reading the lists fails, the method
    // returns and the dialog never opens.
    if (!RunDbCallShown(this, QStringLiteral("Чтение списков..."), QStringLiteral("Не удалось прочитать списки групп и событий."), [&] {
            LoadActiveEvents(MainSettings, events);
            LoadClientEvents(MainSettings, id, clientEvents);
            LoadGroupList(MainSettings, groups);
            LoadClientGroups(MainSettings, id, clientGroups);
        }))
        return;
    dlg->ClientEventPlan->setItems(events);
    TFrmClientOper::checkIds(dlg->ClientEventPlan, clientEvents);
    dlg->ClientGroupRel->setItems(groups);
    // Ticks the client's current events and groups among all the offered items.
    TFrmClientOper::checkIds(dlg->ClientGroupRel, clientGroups);

    dlg->flgNewClient = false;
    dlg->setWindowTitle(QStringLiteral("Редактирование информации о клиенте"));
    dlg->exec();
    if (!dlg->flgSaved)
        return;
    QString clientId = id;
    QString error;
    bool saved = false;
    const ClientRecord record = dlg->record();
    const QList<qint64> groupIds = TFrmClientOper::checkedIds(dlg->ClientGroupRel);
    const QList<qint64> eventIds = TFrmClientOper::checkedIds(dlg->ClientEventPlan);
    if (!RunDbCallShown(this, QStringLiteral("Сохранение клиента..."), client_text::notSaved,
                        [&] { saved = SaveClient(MainSettings, record, true, clientId, groupIds, eventIds, error); }))
        return;
    // A client deleted by someone else is handled apart from other failures: the list is refreshed
    // first, then a warning rather than an error box is shown.
    if (!saved && error == client_text::deletedElsewhere) {
        // The list still shows the client: read it again before saying why.
        DBTreeGroupChange();
        QMessageBox::warning(this, box_title::warning, error);
        return;
    }
    if (!saved) {
        QMessageBox::critical(this, QStringLiteral("Ошибка"), error);
        return;
    }
    // Memberships may have changed: the list and the count follow.
    DBTreeGroupChange();
}

// A double click does the same as the Edit action.
void ClientsTab::DBGridClientsDblClick() { EditClientClick(); }

void ClientsTab::DelClientClick()
{
    // Acts only while the client page is the one shown in PCMain.
    if (m_main->PCMain->currentWidget() != m_main->TSClients)
        return;
    // IDs of every selected row, so several clients can be deleted in one call; the confirmation
    // states how many.
    const QList<qint64> ids = DBGridClients->selectedIds();
    if (ids.isEmpty()) {
        TellNothingSelected(this);
        return;
    }
    if (!AskConfirmation(this, QMessageBox::Question, ClientDeleteQuestion(ids.size())))
        return;
    try {
        // Runs on the main window's connection. Any std::exception is shown, and the list is then
        // left as it is.
        m_main->RunOnMain(QStringLiteral("Удаление клиентов..."), [&](fb::Attachment &att) { DeleteClients(att, ids); });
    } catch (const std::exception &e) {
        ShowDbFailure(this, client_text::deleteFailed, e);
        return;
    }
    // The deleted clients leave the list, and the group count is read again.
    DBTreeGroupChange();
}

// The single message editor takes the number from the current client row.
void ClientsTab::SendSMSClientClick() { m_main->XPBarSMSpanelItems3Click(SendSMSClient); }

} // namespace tlvx
