/*
 * The mailing list tab: a grid of mailings with refresh, create and open actions on a toolbar, a
 * context menu and keys. Opening a row fills the edit dialog from that row's fields and shows it
 * modally; afterwards, if the database is still open, the list is reopened and mailingsChanged is
 * emitted. Creating a mailing is handed to the main window's handler. Header tooltips come from an
 * event filter on the header's viewport that maps the hovered column's field to a hint text.
 */
#include "mailings/mailingstab.h"

#include "core/dbcall.h"
#include "core/keyboard.h"
#include "core/mainwindow.h"
#include "mailings/mailinglist.h"
#include "mailings/mod_rasedit.h"

#include <QAction>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QStyle>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>

namespace tlvx {

MailingsTab::MailingsTab(TFrmSMSClient1 *main, ListModel *list, QWidget *parent)
    : QWidget(parent), m_main(main)
{
    applyListDefinition(list, MailingListDefinition());
    DBGridRasList = new ListGrid(list, this);
    DBGridRasList->setObjectName(QStringLiteral("DBGridRasList"));
    // Before a sort the grid calls the main window's connection check.
    DBGridRasList->setSortGuard([main] { return main->CheckMainConnection(); });
    DBGridRasList->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Tooltip events of a header arrive at its viewport, which is why eventFilter compares watched
    // with it.
    DBGridRasList->horizontalHeader()->viewport()->installEventFilter(this);

    RasListRefresh = new QAction(style()->standardIcon(QStyle::SP_BrowserReload), QStringLiteral("Обновить список"), this);
    RasListRefresh->setObjectName(QStringLiteral("RasListRefresh"));
    RasListRefresh->setToolTip(QStringLiteral("Обновить список"));
    RasListAdd = new QAction(style()->standardIcon(QStyle::SP_FileIcon), QStringLiteral("Создать смс-рассылку"), this);
    RasListAdd->setObjectName(QStringLiteral("RasListAdd"));
    RasListEdit = new QAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), QStringLiteral("Открыть рассылку"), this);
    RasListEdit->setObjectName(QStringLiteral("RasListEdit"));
    RasListEdit->setToolTip(QStringLiteral("Открыть рассылку для изменения"));
    PopMRasList = new QMenu(this);
    PopMRasList->setObjectName(QStringLiteral("PopMRasList"));
    PopMRasList->setToolTipsVisible(true);
    PopMRasList->addAction(RasListRefresh);
    PopMRasList->addAction(RasListAdd);
    PopMRasList->addAction(RasListEdit);
    DBGridRasList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGridRasList, &QWidget::customContextMenuRequested, this,
            Guarded(this, [this](const QPoint &pos) { PopMRasList->popup(DBGridRasList->viewport()->mapToGlobal(pos)); }));
    auto *bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setIconSize(QSize(16, 16));
    bar->addAction(RasListRefresh);
    bar->addAction(RasListAdd);

    bar->addAction(RasListEdit);

    auto *lay = new QVBoxLayout(this);
    lay->addWidget(bar);
    lay->addWidget(DBGridRasList);
    MakeKeyboardToolBar(bar, DBGridRasList);
    // A mailing is deleted in its edit dialog, so the list has no Delete of its own.
    InstallListKeys(this, DBGridRasList, {.refresh = RasListRefresh, .create = RasListAdd, .edit = RasListEdit});

    connect(RasListRefresh, &QAction::triggered, this, Guarded(this, &MailingsTab::RasListRefreshClick));
    // The create action is connected with main as its context, so the new mailing is started by
    // the main window's handler, not by this tab.
    connect(RasListAdd, &QAction::triggered, main, Guarded(main, &TFrmSMSClient1::XPBarRasPanelItems3Click));
    connect(DBGridRasList, &QAbstractItemView::doubleClicked, this, Guarded(this, &MailingsTab::DBGridRasListDblClick));
    connect(RasListEdit, &QAction::triggered, this, Guarded(this, &MailingsTab::DBGridRasListDblClick));
}

QString MailingsTab::DBGridRasListShowTitleHint(const QString &field)
{
    // Fields are compared upper-cased, so "name" and "NAME" give the same hint; an unknown field
    // gives an empty hint, which hides the tooltip.
    const QString f = field.toUpper();
    if (f == QLatin1String("NAME"))
        return QStringLiteral("имя рассылки");
    if (f == QLatin1String("FLGUSETIME"))
        return QStringLiteral("использовать ограничение по времени или нет");
    if (f == QLatin1String("TIMEON"))
        return QStringLiteral("начало разрешенного для рассылки интервала");
    if (f == QLatin1String("TIMEOFF"))
        return QStringLiteral("конец разрешенного для рассылки интервала");
    if (f == QLatin1String("DTCREATE"))
        return QStringLiteral("дата-время создания рассылки");
    if (f == QLatin1String("DTPLAN"))
        return QStringLiteral("запланированное время отправки смс");
    if (f == QLatin1String("STATUS"))
        return QStringLiteral("статус: 0-черновик, 1-активна, 2-закончена");
    return {};
}

bool MailingsTab::eventFilter(QObject *watched, QEvent *event)
{
    QHeaderView *header = DBGridRasList->horizontalHeader();
    if (watched == header->viewport() && event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int section = header->logicalIndexAt(help->pos());
        const auto &cols = DBGridRasList->listModel()->shownColumns();
        // logicalIndexAt gives -1 outside any section; the range check also covers a section with
        // no shown column.
        const QString hint = section >= 0 && section < cols.size() ? DBGridRasListShowTitleHint(cols.at(section).field)
                                                                     : QString();
        if (hint.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), hint, header);
        // The event is consumed even without a hint, so the header shows no tooltip of its own.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

TFrmRasEdit *MailingsTab::rasEdit()
{
    // The edit dialog is made on the first open and reused for later ones, parented to the main
    // window.
    if (!FrmRasEdit)
        FrmRasEdit = new TFrmRasEdit(m_main->procList(), m_main);
    return FrmRasEdit;
}

void MailingsTab::RasListRefreshClick()
{
    // Refreshing while the database is closed does nothing.
    if (m_main->IBDBFBsms.isOpen())
        DBGridRasList->reopenList();
}

void MailingsTab::DBGridRasListDblClick()
{
    // An empty grid has row -1; a row with a blank ID is not opened either.
    if (DBGridRasList->currentRowIndex() < 0)
        return;
    if (Trimmed(ListModel::displayText(DBGridRasList->currentValue(QStringLiteral("ID")))).isEmpty())
        return;
    // The lookup reads the grid's current row each time fillFrom asks for a field.
    EditMailing([this](const QString &field) { return DBGridRasList->currentValue(field); });
}

void MailingsTab::EditMailing(const std::function<QVariant(const QString &field)> &value)
{
    TFrmRasEdit *dlg = rasEdit();
    dlg->fillFrom(value);
    dlg->exec();
    // When the connection closed while the dialog was open, the list is not reopened and no signal
    // is sent.
    if (!m_main->IBDBFBsms.isOpen())
        return;
    DBGridRasList->reopenList();
    emit mailingsChanged();
}

} // namespace tlvx
