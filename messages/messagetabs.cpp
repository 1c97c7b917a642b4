/*
 * Builds the outgoing, sent and received tabs of the main window. Each constructor sets the shared
 * list model to its list definition and places a ListGrid over a RowDetails panel in a splitter.
 * It creates actions that a context menu and a toolbar share, and connects them through Guarded to
 * handlers. A handler may refresh the grid, pass the action to the main window's editor entry
 * XPBarSMSpanelItems3Click, open the shared export dialog, or delete rows. A deletion runs only
 * while its tab is the current page of PCMain and after a confirmation; it goes through RunOnMain,
 * and the grid is reopened only when it succeeds.
 */
#include "messages/messagetabs.h"

#include "core/boxes.h"
#include "core/keyboard.h"
#include "core/mainwindow.h"
#include "core/settings.h"
#include "messages/messagelists.h"
#include "messages/mod_expsms.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

namespace tlvx {

namespace {

// A menu item; the toolbar shows the same action, so a button runs exactly its menu item.
// The object name is the item's name: the editor entry decides by it what to copy.
QAction *makeAction(QWidget *owner, const char *name, const QString &caption, const QString &hint,
                    QStyle::StandardPixmap icon)
{
    // The action is parented to the owner tab, so the tab, the menu and the toolbar all refer to
    // the same object for as long as the tab lives.
    auto *a = new QAction(owner->style()->standardIcon(icon), caption, owner);
    a->setObjectName(QLatin1String(name));
    // An empty hint leaves the tooltip and status tip unset; the received tab passes empty hints
    // for AnswerSMS, SmsInDel and SmsInDelAll.
    if (!hint.isEmpty()) {
        a->setToolTip(hint);
        a->setStatusTip(hint);
    }
    return a;
}

QToolBar *makeToolBar(QWidget *owner, const QList<QAction *> &actions)
{
    // The caller chooses the button order. It can differ from the menu order and can leave out
    // actions: the sent and received toolbars have no delete buttons.
    auto *bar = new QToolBar(owner);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setIconSize(QSize(16, 16));
    bar->addActions(actions);
    return bar;
}

QMenu *makeMenu(QWidget *owner, const char *name, ListGrid *grid, const QList<QAction *> &items)
{
    auto *menu = new QMenu(owner);
    menu->setObjectName(QLatin1String(name));
    menu->setToolTipsVisible(true);
    // A nullptr in items stands for a separator, so {A, nullptr, B} gives A, a line, B.
    for (QAction *a : items) {
        if (a)
            menu->addAction(a);
        else
            menu->addSeparator();
    }
    // CustomContextMenuRequested replaces the grid's default menu. For a scroll area the position
    // comes in viewport coordinates, so it is mapped from the viewport and not from the grid.
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(grid, &QWidget::customContextMenuRequested, menu,
                     [grid, menu](const QPoint &pos) { menu->popup(grid->viewport()->mapToGlobal(pos)); });
    return menu;
}

void refreshList(TFrmSMSClient1 *main, ListGrid *grid)
{
    // With the main database closed, a refresh does nothing and shows no message; the grid keeps
    // its rows.
    if (main->IBDBFBsms.isOpen())
        grid->reopenList();
}

void deleteRows(TFrmSMSClient1 *main, ListGrid *grid, MessageList list, const QList<qint64> &ids)
{
    try {
        // The count that DeleteMessages returns is dropped. Any std::exception, including the
        // fb::Error thrown after the rollback, ends up in the catch below.
        main->RunOnMain(QStringLiteral("Удаление сообщений..."),
                        [&](fb::Attachment &att) { return DeleteMessages(att, list, ids); });
    } catch (const std::exception &e) {
        ShowDbFailure(main, delete_text::failed, e);
        return; // the list keeps showing what it showed
    }
    // The grid is reopened only after a successful delete, so the removed rows leave the list.
    grid->reopenList();
}

bool confirmed(TFrmSMSClient1 *main, QMessageBox::Icon icon, const QString &question)
{
    // The icon is the caller's choice: Warning for the outgoing queue, Question for the sent and
    // received lists.
    return AskConfirmation(main, icon, question);
}

QString listName(MessageList list)
{
    // These genitive forms fill the list name in confirmSelected, e.g. "из списка отправленных".
    switch (list) {
    case MessageList::Outgoing:
        return QStringLiteral("исходящих");
    case MessageList::Sent:
        return QStringLiteral("отправленных");
    case MessageList::Received:
        return QStringLiteral("принятых");
    }
    // Only reached with a value outside the three enumerators; the question then names no list.
    return {};
}

// The export dialog with the given list chosen; the choice is only a default.
void ShowExportDialog(TFrmSMSClient1 *main, int what)
{
    TFrmExpSms *dlg = ExportDialogOf(main);
    // The index follows the combo's items: 0 is the sent list, 1 the received list.
    dlg->whatExp->setCurrentIndex(what);
    // TFrmExpSms::exec resets the period to the last 24 hours before the dialog shows.
    dlg->exec();
}

// Sent and received: the IDs first, the question only when there are any.
void deleteSelectedAsked(TFrmSMSClient1 *main, QWidget *page, ListGrid *grid, MessageList list)
{
    // A trigger that arrives while another page of PCMain is current does nothing.
    if (main->PCMain->currentWidget() != page)
        return;
    // With no rows selected, the user is told so and no question is asked.
    const QList<qint64> ids = grid->selectedIds();
    if (ids.isEmpty()) {
        TellNothingSelected(main);
        return;
    }
    if (!confirmed(main, QMessageBox::Question, delete_text::confirmSelected(list, ids.size())))
        return;
    deleteRows(main, grid, list, ids);
}

void deleteAllAsked(TFrmSMSClient1 *main, QWidget *page, ListGrid *grid, MessageList list)
{
    if (main->PCMain->currentWidget() != page)
        return;
    // There is no selection check here, because every row of the list goes.
    const ListModel *model = grid->listModel();
    // rowsRead is how many rows the model has fetched, and atEnd tells whether it has fetched all
    // of them. With 200 rows read and more waiting, the question reads "в списке не меньше 200".
    if (!confirmed(main, QMessageBox::Question, delete_text::confirmAll(list, model->rowsRead(), model->atEnd())))
        return;
    try {
        // DeleteAllMessages throws std::invalid_argument for the outgoing list. Only the sent and
        // received tabs call this, and that exception would also be caught below.
        main->RunOnMain(QStringLiteral("Удаление сообщений..."),
                        [&](fb::Attachment &att) { return DeleteAllMessages(att, list); });
    } catch (const std::exception &e) {
        ShowDbFailure(main, delete_text::failed, e);
        return;
    }
    grid->reopenList();
}

// A date-time field wide enough for its whole value.
void fitDateTime(const QList<QLineEdit *> &fields)
{
    for (QLineEdit *e : fields)
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("88.88.8888 88:88:88")) + 14);
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // Captions sit right-aligned so each one ends next to its field in the grid layout.
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

// Grid above, details below; the user may move the border.
void layoutTab(QWidget *tab, QToolBar *bar, ListGrid *grid, QWidget *details)
{
    auto *split = new QSplitter(Qt::Vertical, tab);
    // The splitter's name comes from the tab's name, e.g. "OutgoingTabSplit". Each constructor
    // therefore sets its object name before it calls this.
    split->setObjectName(tab->objectName() + QStringLiteral("Split"));
    split->addWidget(grid);
    split->addWidget(details);
    // Extra height goes to the grid; the details keep their size when the window grows.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    // Neither the grid nor the details can be dragged down to nothing.
    split->setChildrenCollapsible(false);
    auto *lay = new QVBoxLayout(tab);
    lay->setContentsMargins(4, 2, 4, 4);
    lay->setSpacing(2);
    lay->addWidget(bar);
    lay->addWidget(split, 1);
    MakeKeyboardToolBar(bar, grid);
}

} // namespace

QString delete_text::confirmSelected(MessageList list, qsizetype count)
{
    // %1 is the list name and %2 the count. For the sent list with 3 rows: "Удалить выбранные СМС
    // из списка отправленных (3 шт.)?", then a second line.
    return QStringLiteral("Удалить выбранные СМС из списка %1 (%2 шт.)?\r\nОтменить это будет нельзя.")
        .arg(listName(list))
        .arg(count);
}

QString delete_text::confirmAll(MessageList list, qsizetype shown, bool wholeListRead)
{
    // Any list other than Sent is worded as received; the callers pass only Sent or Received.
    const QString all = list == MessageList::Sent ? QStringLiteral("отправленные") : QStringLiteral("принятые");
    // The two-string arg fills %1 and %2 together, then %3 gets the count. For Sent, 50 shown, not
    // at end: "Удалить все отправленные СМС (в списке не меньше 50)?". When the whole list was
    // read, %2 is empty.
    return QStringLiteral("Удалить все %1 СМС (в списке %2%3)?\r\nОтменить это будет нельзя.")
        .arg(all, wholeListRead ? QString() : QStringLiteral("не меньше "))
        .arg(shown);
}

RowDetails::RowDetails(ListGrid *grid, QWidget *owner)
    : QObject(owner), m_grid(grid), m_owner(owner)
{
    // Every change of the grid's current row refills all fields made through line and text. Until
    // the first change, the fields stay empty.
    connect(grid, &ListGrid::currentRowChanged, this, &RowDetails::show);
}

QLineEdit *RowDetails::line(const QString &field, const QString &hint)
{
    // The field is parented to the owner but not placed in any layout; the caller positions it.
    auto *e = new QLineEdit(m_owner);
    e->setReadOnly(true);
    e->setToolTip(hint);
    // Each field adds one fill function, which captures the field widget and the column name.
    m_fill << [this, e, field](int row) {
        // The trimmed text is shown with the cursor at 0, so a long value shows from its start.
        e->setText(m_grid->listModel()->text(row, field).trimmed());
        e->setCursorPosition(0);
    };
    return e;
}

QPlainTextEdit *RowDetails::text(const QString &field, const QString &hint)
{
    auto *e = new QPlainTextEdit(m_owner);
    e->setReadOnly(true);
    // Reached by Tab: the keyboard moves through the text and copies from it.
    e->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    e->setToolTip(hint);
    e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    e->setMinimumHeight(60);
    e->setMaximumHeight(110);
    m_fill << [this, e, field](int row) {
        // The text comes from value rather than text, so it is the column's content untrimmed.
        // Windows line ends are turned into single breaks before display.
        QString t = m_grid->listModel()->value(row, field).toString();
        t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        e->setPlainText(t);
    };
    return e;
}

void RowDetails::show(int row)
{
    // The fill functions run in the order the fields were made; as_const keeps the loop from
    // detaching the list.
    for (const auto &fill : std::as_const(m_fill))
        fill(row);
}

// ---------------------------------------------------------------------------------------------
// Outgoing

OutgoingTab::OutgoingTab(TFrmSMSClient1 *main, ListModel *list, QWidget *parent)
    : QWidget(parent), m_main(main)
{
    // The name is set first because layoutTab names the splitter after it.
    setObjectName(QStringLiteral("OutgoingTab"));
    // The shared model gets the outgoing list definition, then the grid is created over it.
    applyListDefinition(list, OutgoingListDefinition());
    DBGridOUT = new ListGrid(list, this);

    CreateSMS = makeAction(this, "CreateSMS", QStringLiteral("Создать СМС"), QStringLiteral("Создать новое смс"),
                           QStyle::SP_FileIcon);
    EditSMS = makeAction(this, "EditSMS", QStringLiteral("Редактировать СМС"), QStringLiteral("Редактировать смс"),
                         QStyle::SP_FileDialogDetailedView);
    RefreshSMSOut = makeAction(this, "RefreshSMSOut", QStringLiteral("Обновить список"),
                               QStringLiteral("Обновить список исходящих смс"), QStyle::SP_BrowserReload);
    GroupSMSout = makeAction(this, "GroupSMSout", QStringLiteral("Групповые операции"),
                             QStringLiteral("Групповые операции над исходящими смс"), QStyle::SP_FileDialogListView);
    DelSMS = makeAction(this, "DelSMS", QStringLiteral("Удалить из очереди"),
                        QStringLiteral("Удалить исходящее смс из очереди отправки"), QStyle::SP_TrashIcon);
    // The menu lists create, edit and refresh, then group operations, then delete, with separators
    // between the groups. The toolbar below starts with refresh.
    PopupMSmsOut = makeMenu(this, "PopupMSmsOut", DBGridOUT,
                            {CreateSMS, EditSMS, RefreshSMSOut, nullptr, GroupSMSout, nullptr, DelSMS});
    toolBar = makeToolBar(this, {RefreshSMSOut, CreateSMS, EditSMS, DelSMS, GroupSMSout});

    auto *details = new QWidget(this);
    // RowDetails and all its fields belong to the details widget, which layoutTab puts below the
    // grid.
    m_details = new RowDetails(DBGridOUT, details);
    outNomabon = m_details->line(QStringLiteral("NOMABON"));
    outDtCreate = m_details->line(QStringLiteral("DTCREATE"));
    outDtPlan = m_details->line(QStringLiteral("DTPLAN"));
    outText = m_details->text(QStringLiteral("TXTMSG"), QStringLiteral("текст сообщения"));
    outPrim = m_details->text(QStringLiteral("PRIM"), QStringLiteral("примечания"));
    fitDateTime({outDtCreate, outDtPlan});
    // Row 0 holds the recipient and the two dates; row 1 holds the text under columns 0–3 and the
    // notes under 4–5. Columns 3 and 5 share any extra width.
    auto *g = new QGridLayout(details);
    g->setContentsMargins(0, 0, 0, 0);
    g->addWidget(caption(QStringLiteral("Кому:"), details), 0, 0);
    g->addWidget(outNomabon, 0, 1);
    g->addWidget(caption(QStringLiteral("создано:"), details), 0, 2);
    g->addWidget(outDtCreate, 0, 3);
    g->addWidget(caption(QStringLiteral("запланировано:"), details), 0, 4);
    g->addWidget(outDtPlan, 0, 5);
    g->addWidget(outText, 1, 0, 1, 4);
    g->addWidget(outPrim, 1, 4, 1, 2);
    g->setColumnStretch(3, 1);
    g->setColumnStretch(5, 1);
    layoutTab(this, toolBar, DBGridOUT, details);
    // The keyboard's find slot is given the group operations action.
    InstallListKeys(this, DBGridOUT,
                    {.refresh = RefreshSMSOut, .create = CreateSMS, .find = GroupSMSout, .edit = EditSMS, .remove = DelSMS});

    // CreateSMS passes itself to the editor entry, which decides by the action's object name what
    // to copy.
    connect(CreateSMS, &QAction::triggered, this, Guarded(this, [this] { m_main->XPBarSMSpanelItems3Click(CreateSMS); }));
    connect(EditSMS, &QAction::triggered, this, Guarded(this, &OutgoingTab::EditSMSClick));
    connect(RefreshSMSOut, &QAction::triggered, this, Guarded(this, &OutgoingTab::RefreshSMSOutClick));
    connect(DelSMS, &QAction::triggered, this, Guarded(this, &OutgoingTab::DelSMSClick));
    connect(GroupSMSout, &QAction::triggered, this, Guarded(this, &OutgoingTab::GroupSMSoutClick));
    connect(DBGridOUT, &QAbstractItemView::doubleClicked, this, Guarded(this, &OutgoingTab::DBGridOUTDblClick));
}

void OutgoingTab::RefreshSMSOutClick() { refreshList(m_main, DBGridOUT); }

void OutgoingTab::DelSMSClick()
{
    // The outgoing queue uses the same checks as deleteSelectedAsked, but asks with a Warning icon
    // and checks the TSsmsOut page.
    if (m_main->PCMain->currentWidget() != m_main->TSsmsOut)
        return;
    const QList<qint64> ids = DBGridOUT->selectedIds();
    if (ids.isEmpty()) {
        TellNothingSelected(m_main);
        return;
    }
    if (!confirmed(m_main, QMessageBox::Warning, delete_text::confirmSelected(MessageList::Outgoing, ids.size())))
        return;
    deleteRows(m_main, DBGridOUT, MessageList::Outgoing, ids);
}

// Editing goes the same way as a double click on a row.
void OutgoingTab::EditSMSClick() { DBGridOUTDblClick(); }

// ---------------------------------------------------------------------------------------------
// Sent

SentTab::SentTab(TFrmSMSClient1 *main, ListModel *list, QWidget *parent)
    : QWidget(parent), m_main(main)
{
    // Set before layoutTab, which names the splitter after it.
    setObjectName(QStringLiteral("SentTab"));
    applyListDefinition(list, SentListDefinition());
    DBGridSEND = new ListGrid(list, this);

    RepeatSMS = makeAction(this, "RepeatSMS", QStringLiteral("Повторить"), QStringLiteral("Повторить смс"),
                           QStyle::SP_ArrowForward);
    RefreshSMSsend = makeAction(this, "RefreshSMSsend", QStringLiteral("Обновить список"),
                                QStringLiteral("Обновить список отправленных смс"), QStyle::SP_BrowserReload);
    ExpSmsSend = makeAction(this, "ExpSmsSend", QStringLiteral("Экспорт в csv"),
                            QStringLiteral("Сохранить отправленные смс в файл"), QStyle::SP_DialogSaveButton);
    SmsSendDel = makeAction(this, "SmsSendDel", QStringLiteral("Удалить"), QStringLiteral("Удалить выделенные смс"),
                            QStyle::SP_TrashIcon);
    SmsSendDelAll = makeAction(this, "SmsSendDelAll", QStringLiteral("Удалить все"),
                               QStringLiteral("Удалить все отправленные смс"), QStyle::SP_DialogDiscardButton);
    PopMSmsSend = makeMenu(this, "PopMSmsSend", DBGridSEND,
                           {RepeatSMS, RefreshSMSsend, nullptr, ExpSmsSend, nullptr, SmsSendDel, SmsSendDelAll});
    // The delete actions are left off the toolbar; the context menu and the keyboard's remove slot
    // reach SmsSendDel.
    toolBar = makeToolBar(this, {RefreshSMSsend, RepeatSMS, ExpSmsSend});

    auto *details = new QWidget(this);
    m_details = new RowDetails(DBGridSEND, details);
    sendNomabon = m_details->line(QStringLiteral("NOMABON"));
    sendId = m_details->line(QStringLiteral("ID"), QStringLiteral("ID смс в базе данных"));
    sendDtCreate = m_details->line(QStringLiteral("DTCREATE"));
    sendDtPlan = m_details->line(QStringLiteral("DTPLAN"));
    sendDtSend = m_details->line(QStringLiteral("DTSEND"));
    sendPartCnt = m_details->line(QStringLiteral("PARTCNT"));
    sendPrice = m_details->line(QStringLiteral("PRICE"));
    // The count and the price are aligned left like the other fields.
    sendPartCnt->setAlignment(Qt::AlignLeft);
    sendPrice->setAlignment(Qt::AlignLeft);
    sendText = m_details->text(QStringLiteral("TXTMSG"), QStringLiteral("текст сообщения"));
    fitDateTime({sendDtCreate, sendDtPlan, sendDtSend});
    auto *g = new QGridLayout(details);
    g->setContentsMargins(0, 0, 0, 0);
    g->addWidget(caption(QStringLiteral("Кому:"), details), 0, 0);
    g->addWidget(sendNomabon, 0, 1);
    g->addWidget(caption(QStringLiteral("ID:"), details), 0, 2);
    g->addWidget(sendId, 0, 3);
    g->addWidget(caption(QStringLiteral("частей смс:"), details), 0, 4);
    g->addWidget(sendPartCnt, 0, 5);
    g->addWidget(caption(QStringLiteral("цена:"), details), 0, 6);
    g->addWidget(sendPrice, 0, 7);
    g->addWidget(caption(QStringLiteral("создано:"), details), 1, 0);
    g->addWidget(sendDtCreate, 1, 1);
    g->addWidget(caption(QStringLiteral("запланировано:"), details), 1, 2);
    g->addWidget(sendDtPlan, 1, 3);
    g->addWidget(caption(QStringLiteral("отправлено:"), details), 1, 4);
    // The send date spans columns 5 to 7, under the part count and the price.
    g->addWidget(sendDtSend, 1, 5, 1, 3);
    g->addWidget(sendText, 2, 0, 1, 8);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    g->setColumnStretch(5, 1);
    g->setColumnStretch(7, 1);
    layoutTab(this, toolBar, DBGridSEND, details);
    // Tab walks the details as they read: the top line left to right, then the dates, the text.
    setTabOrder(sendNomabon, sendId);
    setTabOrder(sendId, sendPartCnt);
    setTabOrder(sendPartCnt, sendPrice);
    setTabOrder(sendPrice, sendDtCreate);
    setTabOrder(sendDtCreate, sendDtPlan);
    setTabOrder(sendDtPlan, sendDtSend);
    setTabOrder(sendDtSend, sendText);
    // A sent message is not edited: Enter repeats it in the editor, Ctrl+N writes a new one.
    auto *newSms = new QAction(QStringLiteral("Создать СМС"), this);
    newSms->setObjectName(QStringLiteral("NewSmsFromSent"));
    connect(newSms, &QAction::triggered, this, Guarded(this, [this] { m_main->XPBarSMSpanelItems3Click(); }));
    // The keyboard's edit slot is given RepeatSMS, so editing a sent row repeats it.
    InstallListKeys(this, DBGridSEND, {.refresh = RefreshSMSsend, .create = newSms, .edit = RepeatSMS, .remove = SmsSendDel});

    connect(RepeatSMS, &QAction::triggered, this, Guarded(this, &SentTab::RepeatSMSClick));
    connect(RefreshSMSsend, &QAction::triggered, this, Guarded(this, &SentTab::RefreshSMSsendClick));
    connect(SmsSendDel, &QAction::triggered, this, Guarded(this, &SentTab::SmsSendDelClick));
    connect(SmsSendDelAll, &QAction::triggered, this, Guarded(this, &SentTab::SmsSendDelAllClick));
    connect(ExpSmsSend, &QAction::triggered, this, Guarded(this, &SentTab::ExpSmsSendClick));
}

void SentTab::RefreshSMSsendClick() { refreshList(m_main, DBGridSEND); }
// RepeatSMS passes itself so the editor entry can tell a repeat by the action's name.
void SentTab::RepeatSMSClick() { m_main->XPBarSMSpanelItems3Click(RepeatSMS); }
void SentTab::SmsSendDelClick() { deleteSelectedAsked(m_main, m_main->TSsmsSend, DBGridSEND, MessageList::Sent); }
void SentTab::SmsSendDelAllClick() { deleteAllAsked(m_main, m_main->TSsmsSend, DBGridSEND, MessageList::Sent); }
// Index 0 preselects "Отправленные" in the export dialog.
void SentTab::ExpSmsSendClick() { ShowExportDialog(m_main, 0); }

// ---------------------------------------------------------------------------------------------
// Received

ReceivedTab::ReceivedTab(TFrmSMSClient1 *main, ListModel *list, QWidget *parent)
    : QWidget(parent), m_main(main)
{
    // Set before layoutTab, which names the splitter after it.
    setObjectName(QStringLiteral("ReceivedTab"));
    applyListDefinition(list, ReceivedListDefinition());
    DBGridIN = new ListGrid(list, this);
    // Sorting the received list checks the main connection first.
    DBGridIN->setSortGuard([main] { return main->CheckMainConnection(); });

    // There is no hint, so the tooltip and status tip stay unset.
    AnswerSMS = makeAction(this, "AnswerSMS", QStringLiteral("Ответить на смс"), QString(), QStyle::SP_ArrowBack);
    RefreshSMSin = makeAction(this, "RefreshSMSin", QStringLiteral("Обновить список"),
                              QStringLiteral("Обновить список полученных смс"), QStyle::SP_BrowserReload);
    ExpSmsIn = makeAction(this, "ExpSmsIn", QStringLiteral("Экспорт в csv"),
                          QStringLiteral("Сохранить полученные смс в файл"), QStyle::SP_DialogSaveButton);
    SmsInDel = makeAction(this, "SmsInDel", QStringLiteral("Удалить"), QString(), QStyle::SP_TrashIcon);
    SmsInDelAll = makeAction(this, "SmsInDelAll", QStringLiteral("Удалить все"), QString(), QStyle::SP_DialogDiscardButton);
    PopMSmsIN = makeMenu(this, "PopMSmsIN", DBGridIN,
                         {AnswerSMS, RefreshSMSin, nullptr, ExpSmsIn, nullptr, SmsInDel, SmsInDelAll});
    toolBar = makeToolBar(this, {RefreshSMSin, AnswerSMS, ExpSmsIn});

    auto *details = new QWidget(this);
    m_details = new RowDetails(DBGridIN, details);
    inNomabon = m_details->line(QStringLiteral("NOMABON"));
    inNomFrm2 = m_details->line(QStringLiteral("NOMFRM2"), QStringLiteral("формат номера отправителя (91-международный формат)"));
    // The number-format code is short, so its field is capped at 50 pixels and shown in
    // parentheses after the number.
    inNomFrm2->setMaximumWidth(50);
    inSmsc = m_details->line(QStringLiteral("SMSC"), QStringLiteral("Номер СМС Центра отправителя"));
    inDtSend = m_details->line(QStringLiteral("DTSEND"));
    inDtRead = m_details->line(QStringLiteral("DTREAD"));
    inId = m_details->line(QStringLiteral("ID"));
    inText = m_details->text(QStringLiteral("TXTMSG"), QStringLiteral("текст сообщения"));
    fitDateTime({inDtSend, inDtRead});
    auto *g = new QGridLayout(details);
    g->setContentsMargins(0, 0, 0, 0);
    g->addWidget(caption(QStringLiteral("Отправитель:"), details), 0, 0);
    // The sender's number takes the spare width of the cell; the bracketed format field keeps its
    // width.
    auto *sender = new QHBoxLayout;
    sender->setSpacing(2);
    sender->addWidget(inNomabon, 1);
    sender->addWidget(new QLabel(QStringLiteral("("), details));
    sender->addWidget(inNomFrm2);
    sender->addWidget(new QLabel(QStringLiteral(")"), details));
    g->addLayout(sender, 0, 1);
    g->addWidget(caption(QStringLiteral("Через:"), details), 0, 2);
    g->addWidget(inSmsc, 0, 3);
    g->addWidget(caption(QStringLiteral("ID:"), details), 0, 4);
    g->addWidget(inId, 0, 5);
    g->addWidget(caption(QStringLiteral("отправлено:"), details), 1, 0);
    g->addWidget(inDtSend, 1, 1);
    g->addWidget(caption(QStringLiteral("доставлено:"), details), 1, 2);
    g->addWidget(inDtRead, 1, 3);
    g->addWidget(inText, 2, 0, 1, 6);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    g->setColumnStretch(5, 1);
    layoutTab(this, toolBar, DBGridIN, details);
    // Enter answers the message as a double click does; Ctrl+N writes a new one.
    auto *newSms = new QAction(QStringLiteral("Создать СМС"), this);
    newSms->setObjectName(QStringLiteral("NewSmsFromReceived"));
    connect(newSms, &QAction::triggered, this, Guarded(this, [this] { m_main->XPBarSMSpanelItems3Click(); }));
    // The keyboard's edit slot is given AnswerSMS, the same handler that a double click reaches.
    InstallListKeys(this, DBGridIN, {.refresh = RefreshSMSin, .create = newSms, .edit = AnswerSMS, .remove = SmsInDel});

    connect(AnswerSMS, &QAction::triggered, this, Guarded(this, &ReceivedTab::AnswerSMSClick));
    connect(RefreshSMSin, &QAction::triggered, this, Guarded(this, &ReceivedTab::RefreshSMSinClick));
    connect(SmsInDel, &QAction::triggered, this, Guarded(this, &ReceivedTab::SmsInDelClick));
    connect(SmsInDelAll, &QAction::triggered, this, Guarded(this, &ReceivedTab::SmsInDelAllClick));
    connect(ExpSmsIn, &QAction::triggered, this, Guarded(this, &ReceivedTab::ExpSmsInClick));
    connect(DBGridIN, &QAbstractItemView::doubleClicked, this, Guarded(this, &ReceivedTab::DBGridINDblClick));
}

void ReceivedTab::RefreshSMSinClick() { refreshList(m_main, DBGridIN); }
void ReceivedTab::AnswerSMSClick() { m_main->XPBarSMSpanelItems3Click(AnswerSMS); }
// The menu item "Ответить на смс" is the caller, as for the menu itself.
void ReceivedTab::DBGridINDblClick() { m_main->XPBarSMSpanelItems3Click(AnswerSMS); }
void ReceivedTab::SmsInDelClick() { deleteSelectedAsked(m_main, m_main->TSsmsIn, DBGridIN, MessageList::Received); }
void ReceivedTab::SmsInDelAllClick() { deleteAllAsked(m_main, m_main->TSsmsIn, DBGridIN, MessageList::Received); }
// Index 1 preselects "Полученные" in the export dialog.
void ReceivedTab::ExpSmsInClick() { ShowExportDialog(m_main, 1); }

} // namespace tlvx
