/*
 * Builds the planner tab: a grid over EVENTPLANUSER, a toolbar and a context menu sharing the same
 * four actions, and read-only fields that mirror the current row. Adding and editing open
 * TFrmEventPlan, offer the copy box through offerOwnCopy, and save through saveFrom, which calls
 * SaveEventPlan inside RunDbCall and reopens the list on success. Editing keeps the DTNEXT the
 * dialog showed and reopens the dialog while the server has moved it. Deleting confirms and then
 * removes the selected IDs on the main attachment. Every handler is connected through Guarded.
 */
#include "events/eventstab.h"

#include "core/boxes.h"
#include "core/dbcall.h"
#include "core/keyboard.h"
#include "core/mainwindow.h"
#include "core/settings.h"
#include "events/eventops.h"
#include "events/mod_eventplan.h"
#include "core/datetimeguard.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>

#include <memory>

namespace tlvx {

namespace {
// The action is owned by owner and takes its icon from owner's style. A tooltip is set only for a
// non-empty hint, so Add and Delete keep Qt's default tooltip, which is the caption.
QAction *action(QWidget *owner, const char *name, const QString &caption, const QString &hint, QStyle::StandardPixmap icon)
{
    auto *a = new QAction(owner->style()->standardIcon(icon), caption, owner);
    a->setObjectName(QLatin1String(name));
    if (!hint.isEmpty())
        a->setToolTip(hint);
    return a;
}

// Yields the first character of the trimmed text: "D (день)" gives "D", and an empty entry gives
// "", which SaveEventPlan then replaces with its default.
QString firstChar(const QString &text)
{
    const QString t = Trimmed(text);
    return t.left(1);
}
} // namespace

EventsTab::EventsTab(TFrmSMSClient1 *main, ListModel *list, QWidget *parent)
    : QWidget(parent), m_main(main)
{
    list->setInitialQuery(QStringLiteral("select * from EVENTPLANUSER where 1=1"));
    list->setSortHead(QStringLiteral("Select * from EVENTPLANUSER order by "));
    const Qt::Alignment c = Qt::AlignCenter;
    const Qt::Alignment l = Qt::AlignLeft | Qt::AlignVCenter;
    // Each entry lists the field name, the column caption, a flag, the width in pixels and the
    // alignment.
    list->setColumns({{"ID", "N", false, 40, c},
                      {"EVTNAME", "Название", false, 120, l},
                      {"ACTSTAT", "А", false, 25, c},
                      {"DTNEXT", "Дата обр-ки", false, 130, c},
                      {"DTEND", "Дата стоп", false, 130, c},
                      {"WHATIF", "С", false, 25, c},
                      {"PERIODADD", "+", false, 25, c},
                      {"PERIOD", "П", false, 25, c},
                      {"TXTMSG", "Текст смс сообщения", false, 300, l},
                      {"OWCOPY", "К", false, 25, c},
                      {"REPORTFLG", "ОД", false, 30, c}});
    list->setTitleHints(EventColumnHint);
    DBGridEventPlan = new ListGrid(list, this);
    DBGridEventPlan->setObjectName(QStringLiteral("DBGridEventPlan"));

    EventPlanRefresh = action(this, "EventPlanRefresh", QStringLiteral("Обновить список"),
                              QStringLiteral("Обновить список событий"), QStyle::SP_BrowserReload);
    AddEventPlan = action(this, "AddEventPlan", QStringLiteral("Добавить событие"), QString(), QStyle::SP_FileIcon);
    EditEventPlan = action(this, "EditEventPlan", QStringLiteral("Редактировать"), QStringLiteral("Редактировать событие"),
                           QStyle::SP_FileDialogDetailedView);
    DelEventPlan = action(this, "DelEventPlan", QStringLiteral("Удалить событие"), QString(), QStyle::SP_TrashIcon);
    PopMEventPlan = new QMenu(this);
    PopMEventPlan->setObjectName(QStringLiteral("PopMEventPlan"));
    PopMEventPlan->setToolTipsVisible(true);
    PopMEventPlan->addAction(AddEventPlan);
    PopMEventPlan->addAction(EditEventPlan);
    PopMEventPlan->addAction(EventPlanRefresh);
    PopMEventPlan->addSeparator();
    PopMEventPlan->addAction(DelEventPlan);
    DBGridEventPlan->setContextMenuPolicy(Qt::CustomContextMenu);
    // pos arrives in the grid's viewport coordinates, so it is mapped to global coordinates before
    // the menu pops up there.
    connect(DBGridEventPlan, &QWidget::customContextMenuRequested, this,
            Guarded(this, [this](const QPoint &pos) { PopMEventPlan->popup(DBGridEventPlan->viewport()->mapToGlobal(pos)); }));
    toolBar = new QToolBar(this);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolBar->setIconSize(QSize(16, 16));
    toolBar->addActions({EventPlanRefresh, AddEventPlan, EditEventPlan, DelEventPlan});

    DTNEXTField = new QLineEdit(this);
    DTNEXTField->setReadOnly(true);
    DTENDField = new QLineEdit(this);
    DTENDField->setReadOnly(true);
    for (QLineEdit *e : {DTNEXTField, DTENDField})
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("00.00.0000 00:00:00")) + 16);
    TXTMSGField = new QPlainTextEdit(this);
    TXTMSGField->setReadOnly(true);
    TXTMSGField->setToolTip(QStringLiteral("текст сообщения"));
    TXTMSGField->setMaximumHeight(70);

    auto *details = new QGridLayout;
    details->addWidget(new QLabel(QStringLiteral("след.обработка:"), this), 0, 0);
    details->addWidget(DTNEXTField, 0, 1);
    details->addWidget(new QLabel(QStringLiteral("дата окончания:"), this), 1, 0);
    details->addWidget(DTENDField, 1, 1);
    details->addWidget(TXTMSGField, 0, 2, 2, 1);
    details->setColumnStretch(2, 1);

    auto *lay = new QVBoxLayout(this);
    lay->addWidget(toolBar);
    lay->addWidget(DBGridEventPlan, 1);
    lay->addLayout(details);
    MakeKeyboardToolBar(toolBar, DBGridEventPlan);
    InstallListKeys(this, DBGridEventPlan,
                    {.refresh = EventPlanRefresh, .create = AddEventPlan, .edit = EditEventPlan, .remove = DelEventPlan});
    // The detail fields follow every change of the current row.
    connect(DBGridEventPlan, &ListGrid::currentRowChanged, this, Guarded(this, &EventsTab::showCurrent));
    connect(DBGridEventPlan, &QAbstractItemView::doubleClicked, this, Guarded(this, &EventsTab::DBGridEventPlanDblClick));
    connect(EventPlanRefresh, &QAction::triggered, this, Guarded(this, &EventsTab::EventPlanRefreshClick));
    connect(AddEventPlan, &QAction::triggered, this, Guarded(this, &EventsTab::AddEventPlanClick));
    connect(EditEventPlan, &QAction::triggered, this, Guarded(this, &EventsTab::EditEventPlanClick));
    connect(DelEventPlan, &QAction::triggered, this, Guarded(this, &EventsTab::DelEventPlanClick));
}

void EventsTab::showCurrent(int row)
{
    ListModel *m = DBGridEventPlan->listModel();
    // The dates go through displayText, while TXTMSG is shown as stored.
    DTNEXTField->setText(ListModel::displayText(m->value(row, QStringLiteral("DTNEXT"))));
    DTENDField->setText(ListModel::displayText(m->value(row, QStringLiteral("DTEND"))));
    TXTMSGField->setPlainText(m->value(row, QStringLiteral("TXTMSG")).toString());
}

void EventsTab::EventPlanRefreshClick()
{
    // Without an open main database the click does nothing.
    if (m_main->IBDBFBsms.isOpen())
        DBGridEventPlan->reopenList();
}

void EventsTab::offerOwnCopy(TFrmEventPlan *dlg)
{
    // The box is reset to disabled with the plain caption before the read, so it stays off if the
    // read fails or throws.
    dlg->EvPlOWCOPY->setText(event_text::copyCaption);
    dlg->EvPlOWCOPY->setEnabled(false);
    TLVXUserInfo_type info;
    bool read = false;
    try {
        read = RunDbCall(this, [&] { return ReadOwnUserInfo(MainSettings, info); });
    } catch (const std::exception &) {
        // RunDbCall may throw, for instance when the user gives up the wait; the copy is then
        // simply not offered.
        read = false; // given up: the copy stays off
    }
    const OwnCopyOffer offer = OwnCopyOfferFor(read, info);
    dlg->EvPlOWCOPY->setText(offer.caption);
    dlg->EvPlOWCOPY->setEnabled(offer.enabled);
}

std::optional<QDateTime> EventsTab::saveFrom(TFrmEventPlan *dlg, bool isUpdate, const QString &eventId,
                                             const std::optional<QDateTime> &shownDtNext)
{
    // Only the first character of each combo text is saved, for example "0" or "M".
    const QString whatIf = firstChar(dlg->EvPlWHATIF->currentText());
    const QString name = Trimmed(dlg->EvPlName->text());
    const QString period = firstChar(dlg->EvPlPERIOD->currentText());
    const QString periodAdd = Trimmed(dlg->EvPlPERIODADD->text());
    // Line breaks are stored as CR LF, the form the server and the length counter know.
    QString text = Trimmed(dlg->EvPlTXTMSG->toPlainText());
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // "L" is saved when the Latin box is checked and "R" otherwise.
    const QString type = dlg->EvPlTXTMSGTYPE->isChecked() ? QStringLiteral("L") : QStringLiteral("R");
    const QDateTime dtNext = dlg->EvPlDTNEXT->value();
    const QDateTime dtEnd = dlg->EvPlDTEND->value();
    const bool act = dlg->EvPlACTSTAT->isChecked();
    // A checked but disabled box does not order a copy.
    const bool copy = dlg->EvPlOWCOPY->isEnabled() && dlg->EvPlOWCOPY->isChecked();
    const bool report = dlg->EvPlREPORTFLG->isChecked();
    // SMSTATUS takes the draft box.
    const bool draft = dlg->EvPlSMSTATUS->isChecked();
    QString error;
    bool ok = false;
    std::optional<QDateTime> moved;
    try {
        ok = RunDbCall(this, [&] {
            return SaveEventPlan(MainSettings, whatIf, name, period, isUpdate, error, eventId, dtEnd, dtNext, draft, report,
                                 copy, act, type, text, periodAdd, shownDtNext, &moved);
        });
    } catch (const DbCallAborted &e) {
        // An aborted call leaves ok false and uses the exception's text as the message.
        error = e.text();
    }
    // Checked before ok, because SaveEventPlan also returns false when DTNEXT was moved. The
    // warning tells the user, and the stored moment goes back to the caller instead of an error.
    if (moved) {
        QMessageBox::warning(m_main, QStringLiteral("Предупреждение"), error);
        return moved;
    }
    if (!ok) {
        QMessageBox::critical(m_main, QStringLiteral("Ошибка"), error);
        return std::nullopt;
    }
    // The list is reopened only after a successful save, so the grid shows the new or changed row.
    DBGridEventPlan->reopenList();
    return std::nullopt;
}

void EventsTab::AddEventPlanClick()
{
    auto dlg = std::make_unique<TFrmEventPlan>(m_main);
    // flgNewEvent makes FormShow, called from exec, fill in the defaults.
    dlg->flgNewEvent = true;
    dlg->setWindowTitle(QStringLiteral("Создаем новое событие"));
    offerOwnCopy(dlg.get());
    if (beforeDialogShown)
        beforeDialogShown(dlg.get());
    dlg->exec();
    // Closing without saving leaves flgSaved false and writes nothing.
    if (!dlg->flgSaved)
        return;
    // An insert with no shown DTNEXT, so every column is written.
    saveFrom(dlg.get(), false, QString());
}

void EventsTab::EditEventPlanClick() { DBGridEventPlanDblClick(); }

void EventsTab::DBGridEventPlanDblClick()
{
    // An empty ID means there is no current row, and nothing is opened.
    const QString id = Trimmed(ListModel::displayText(DBGridEventPlan->currentValue(QStringLiteral("ID"))));
    if (id.isEmpty())
        return;
    auto field = [this](const char *name) {
        return Trimmed(DBGridEventPlan->currentValue(QLatin1String(name)).toString());
    };
    auto dlg = std::make_unique<TFrmEventPlan>(m_main);
    // With flgNewEvent false, FormShow keeps the values filled in below.
    dlg->flgNewEvent = false;
    dlg->flgSaved = false;
    dlg->EvPlName->setText(field("EVTNAME"));
    QString text = field("TXTMSG");
    // This reverses saveFrom's CR LF, so the editor shows single line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    dlg->EvPlTXTMSG->setPlainText(text);
    // The moment shown is kept for the guarded update. An empty DTNEXT gives an invalid QDateTime,
    // which SaveEventPlan reads as NULL.
    QDateTime shownDtNext = DBGridEventPlan->currentValue(QStringLiteral("DTNEXT")).toDateTime();
    dlg->EvPlDTNEXT->setValue(shownDtNext);
    dlg->EvPlDTEND->setValue(DBGridEventPlan->currentValue(QStringLiteral("DTEND")).toDateTime());
    dlg->EvPlPERIODADD->setText(field("PERIODADD"));
    // Stored flags count as set only when they read exactly "1".
    dlg->EvPlACTSTAT->setChecked(field("ACTSTAT") == QLatin1String("1"));
    dlg->EvPlOWCOPY->setChecked(field("OWCOPY") == QLatin1String("1"));
    dlg->EvPlREPORTFLG->setChecked(field("REPORTFLG") == QLatin1String("1"));
    dlg->EvPlSMSTATUS->setChecked(field("SMSTATUS") == QLatin1String("1"));
    dlg->EvPlWHATIF->setCurrentIndex(WhatIfItemIndex(field("WHATIF")));
    dlg->EvPlPERIOD->setCurrentIndex(PeriodItemIndex(field("PERIOD")));
    dlg->EvPlTXTMSGTYPE->setChecked(field("TXTMSGTYPE") == QLatin1String("L"));
    // This runs after the checkboxes are filled, so that the check below can clear a stored copy
    // order.
    offerOwnCopy(dlg.get());
    // Without a known mobile number an event cannot keep a copy order.
    if (!dlg->EvPlOWCOPY->isEnabled())
        dlg->EvPlOWCOPY->setChecked(false);
    if (beforeDialogShown)
        beforeDialogShown(dlg.get());
    // A next processing the server moved meanwhile is shown and the dialog opened again with
    // everything else as typed.
    for (;;) {
        // FormShow resets flgSaved on each round. If the save reports a moved DTNEXT, say the
        // shown 10:00 is now 12:00, the dialog reopens showing 12:00. The next save then guards
        // against 12:00, and leaving it unchanged writes everything but DTNEXT.
        dlg->exec();
        if (!dlg->flgSaved)
            return;
        const std::optional<QDateTime> moved = saveFrom(dlg.get(), true, id, shownDtNext);
        if (!moved)
            return;
        shownDtNext = *moved;
        dlg->EvPlDTNEXT->setValue(shownDtNext);
    }
}

void EventsTab::DelEventPlanClick()
{
    // Acts only while TSEventPlan is the current page of PCMain.
    if (m_main->PCMain->currentWidget() != m_main->TSEventPlan)
        return;
    const QList<qint64> ids = DBGridEventPlan->selectedIds();
    if (ids.isEmpty()) {
        TellNothingSelected(m_main);
        return;
    }
    // The question includes the number of selected events.
    if (!AskConfirmation(m_main, QMessageBox::Question, event_text::confirmDelete(ids.size())))
        return;
    try {
        // DeleteEvents throws on failure, which leaves the list as it was and shows deleteFailed.
        RunDbCall(this, [&] { DeleteEvents(m_main->IBDBFBsms.attachment(), ids); });
    } catch (const std::exception &) {
        QMessageBox::critical(m_main, QStringLiteral("Ошибка"), event_text::deleteFailed);
        return;
    }
    DBGridEventPlan->reopenList();
}

} // namespace tlvx
