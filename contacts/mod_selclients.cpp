/*
 * Builds the group-operations dialog: ticked criteria select clients into a checkable result grid,
 * and the action chosen in WhatDo1 is run on the ticked rows. Each criterion tick is paired with
 * its inputs in m_ticks; the constructor passes each pair to EnableWithTick, and FormShow applies
 * ApplyTick to them on every exec. criteria() reads the ticks and inputs into ClientCriteria, and
 * BtnSelectClick turns that into a search on GridSel. BtnWhatDoClick copies the ticked IDs into
 * the shared Selection list and the checked groups or events into the Target list, then either
 * accepts the dialog for the mailing action or runs a batch code through the given TFrmProcList.
 * Before exec, resetForOpening sets it up for group operations with CallerMode 0, or
 * prepareAsPicker sets it up as a picker locked to the mailing action with CallerMode 1.
 */
#include "contacts/mod_selclients.h"

#include "core/keyboard.h"
#include "core/dbcall.h"
#include "contacts/idtag.h"
#include "core/checklistcombo.h"
#include "core/connection.h"
#include "core/mod_proclist.h"
#include "core/resultgrid.h"
#include "core/sharedlists.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace tlvx {

namespace {

const QString kMphoneHint = QStringLiteral("Номер сотового обязательно в международном формате.\r\nПример: 79131234567");

// A column whose text is the given field of the row, looked up by name on each call, with no sort
// key of its own.
CheckColumn textColumn(const char *name, const QString &title, const char *field, int width)
{
    const QString f = QString::fromLatin1(field);
    return {QString::fromLatin1(name), title, false, width,
            [f](const PackedRows &rows, int r) { return rows.text(r, rows.fieldIndex(f)); }, nullptr};
}

QVector<CheckColumn> clientColumns()
{
    // Sorts by the numeric ID, so 10 comes after 9 instead of before it as text would.
    CheckColumn id = textColumn("ID", QStringLiteral("№"), "ID", 60);
    id.sortKey = [](const PackedRows &rows, int r) { return QVariant(rows.value(r, QStringLiteral("ID")).toLongLong()); };
    // Shows surname, first name and middle name joined by spaces, in that order.
    CheckColumn fio{QStringLiteral("FIO"), QStringLiteral("ФИО"), false, 200,
                    [](const PackedRows &rows, int r) {
                        return Trimmed(rows.text(r, rows.fieldIndex(QStringLiteral("NL"))) + QLatin1Char(' ')
                                       + rows.text(r, rows.fieldIndex(QStringLiteral("NF"))) + QLatin1Char(' ')
                                       + rows.text(r, rows.fieldIndex(QStringLiteral("NM"))));
                    },
                    nullptr};
    // Shows the birthday in the system's short date format, empty when the field does not hold a
    // valid date, and sorts by the QDate itself rather than by the shown text.
    CheckColumn dr{QStringLiteral("DR"), QStringLiteral("Дата рожд."), false, 80,
                   [](const PackedRows &rows, int r) {
                       const QDate d = rows.value(r, QStringLiteral("DTDAYROJD")).toDate();
                       return d.isValid() ? QLocale::system().toString(d, QLocale::ShortFormat) : QString();
                   },
                   [](const PackedRows &rows, int r) { return QVariant(rows.value(r, QStringLiteral("DTDAYROJD")).toDate()); }};
    return {id,
            textColumn("MPHONE", QStringLiteral("Сотовый"), "MPHONE", 100),
            fio,
            textColumn("PERS", QStringLiteral("Префикс"), "PERS", 70),
            textColumn("NDEF", QStringLiteral("Бестнейм"), "NDEF", 80),
            textColumn("EMAIL", QStringLiteral("e-mail"), "EMAIL", 110),
            textColumn("www", QStringLiteral("www"), "WWW", 90),
            textColumn("POL", QStringLiteral("Пол"), "POL", 35),
            dr};
}

// Collects the IDs of the checked tagged items; an item whose ID does not parse is left out.
QList<qint64> checkedIds(const CheckListCombo *list)
{
    QList<qint64> ids;
    for (const QString &item : list->checkedItems()) {
        qint64 id = 0;
        if (ParseId(IdOfTaggedItem(item), id))
            ids << id;
    }
    return ids;
}

// Room the window manager's title bar and frame take above the client area.
constexpr int kTitleBarRoom = 40;

} // namespace

TFrmSelClients::TFrmSelClients(TFrmProcList *proc, QWidget *parent)
    : QDialog(parent), m_proc(proc)
{
    setObjectName(QStringLiteral("FrmSelClients"));
    setWindowTitle(QStringLiteral("Групповые операции"));
    setModal(true);
    // Resizable: on a small screen the result grid gives up height and scrolls.
    setSizeGripEnabled(true);

    // Each criterion is a labelled tick box owned by the dialog.
    auto tick = [this](const QString &label) { return new QCheckBox(label, this); };
    flgWhereGroups = tick(QStringLiteral("Группы:"));
    ClientGroupRel = new CheckListCombo(this);
    flgWhereEventPlan = tick(QStringLiteral("События:"));
    ClientEventPlan = new CheckListCombo(this);
    ClientEventPlan->setMaxVisibleItems(10);
    flgWhereMASSflg = tick(QStringLiteral("общая рассылка разрешена:"));
    ClientMASSflg = new QComboBox(this);
    // criteria() passes on the chosen text, ДА or НЕТ, not the index.
    ClientMASSflg->addItems({QStringLiteral("ДА"), QStringLiteral("НЕТ")});
    flgWhereNL = tick(QStringLiteral("Фамилия:"));
    ClientNL = new QLineEdit(this);
    flgWhereNF = tick(QStringLiteral("Имя:"));
    ClientNF = new QLineEdit(this);
    flgWhereNM = tick(QStringLiteral("Отчество:"));
    ClientNM = new QLineEdit(this);
    flgWhereMPHONE = tick(QStringLiteral("Сотовый:"));
    mphone = new QLineEdit(this);
    mphone->setToolTip(kMphoneHint);
    flgWhereEMAIL = tick(QStringLiteral("E-mail:"));
    email1 = new QLineEdit(this);
    email1->setToolTip(QStringLiteral("Адрес электронной почты"));
    flgWhereWWW = tick(QStringLiteral("Вебсайт:"));
    www1 = new QLineEdit(this);
    www1->setToolTip(QStringLiteral("Адрес вебсайта"));
    flgWherePOL = tick(QStringLiteral("Пол:"));
    ClientPol = new QComboBox(this);
    // The text is passed on, not the index, so the order of Ж and М here does not matter.
    ClientPol->addItems({QStringLiteral("Ж"), QStringLiteral("М")});
    flgWhereDRmon = tick(QStringLiteral("М-ц рожд.:"));
    ClientDRmon = new QComboBox(this);
    // The month index is 0-based here; criteria() adds 1.
    ClientDRmon->addItems(MonthNames());
    flgWhereDR = tick(QStringLiteral("ДР от"));
    ClientDR1 = new QDateEdit(this);
    ClientDR2 = new QDateEdit(this);
    for (QDateEdit *e : {ClientDR1, ClientDR2}) {
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        e->setCalendarPopup(true);
    }
    // The birthday range starts from 35 to 20 years before today.
    const QDate today = QDate::currentDate();
    ClientDR1->setDate(today.addYears(-35));
    ClientDR2->setDate(today.addYears(-20));

    BtnSelect = new QPushButton(QStringLiteral("Выбрать"), this);
    MakeDefaultButton(BtnSelect);
    m_model = new CheckRowsModel(QStringLiteral("Sel"), QStringLiteral("Выб"), clientColumns(), this);
    GridSel = new ResultGrid(m_model, this);
    GridSel->setObjectName(QStringLiteral("GridSel"));
    GridSel->setMinimumHeight(90);
    // The rows come ordered by number; the arrow says so.
    GridSel->markSorted(QStringLiteral("ID"), Qt::AscendingOrder);

    WhatDo1 = new QComboBox(this);
    WhatDo1->addItems({QStringLiteral("Создать СМС-рассылку"), QStringLiteral("Внести в группы:"),
                       QStringLiteral("Удалить из групп:"), QStringLiteral("Разрешить получать СМС-рассылки"),
                       QStringLiteral("Запретить получать СМС-рассылки"), QStringLiteral("Назначить события:"),
                       QStringLiteral("Отменить события:")});
    ClientGroupRelSet = new CheckListCombo(this);
    ClientEventPlanSet = new CheckListCombo(this);
    ClientEventPlanSet->setMaxVisibleItems(10);
    BtnWhatDo = new QPushButton(QStringLiteral("Сделать это"), this);
    BtnClose = new QPushButton(QStringLiteral("Закрыть"), this);

    // Each tick with the inputs it governs; the birthday range tick covers both dates.
    m_ticks = {{flgWhereGroups, {ClientGroupRel}},   {flgWhereEventPlan, {ClientEventPlan}},
               {flgWhereMASSflg, {ClientMASSflg}},   {flgWhereNL, {ClientNL}},
               {flgWhereNF, {ClientNF}},             {flgWhereNM, {ClientNM}},
               {flgWhereMPHONE, {mphone}},           {flgWhereEMAIL, {email1}},
               {flgWhereWWW, {www1}},                {flgWherePOL, {ClientPol}},
               {flgWhereDRmon, {ClientDRmon}},       {flgWhereDR, {ClientDR1, ClientDR2}}};
    for (const auto &[box, inputs] : m_ticks)
        EnableWithTick(box, inputs);

    // Criteria in two columns: relations and names on the left, contacts and birthday on the right.
    auto *crit = new QGridLayout;
    crit->setHorizontalSpacing(8);
    const QList<std::pair<QCheckBox *, QWidget *>> left{{flgWhereGroups, ClientGroupRel}, {flgWhereEventPlan, ClientEventPlan},
                                                         {flgWhereMASSflg, ClientMASSflg}, {flgWhereNL, ClientNL},
                                                         {flgWhereNF, ClientNF},           {flgWhereNM, ClientNM}};
    const QList<std::pair<QCheckBox *, QWidget *>> right{{flgWhereMPHONE, mphone}, {flgWhereEMAIL, email1},
                                                          {flgWhereWWW, www1},     {flgWherePOL, ClientPol},
                                                          {flgWhereDRmon, ClientDRmon}};
    // Left criteria go into grid columns 0–1 and right ones into 2–3. The birthday range takes the
    // row below the right list, row 5, with both dates in one layout.
    for (int i = 0; i < left.size(); ++i) {
        crit->addWidget(left.at(i).first, i, 0);
        crit->addWidget(left.at(i).second, i, 1);
    }
    for (int i = 0; i < right.size(); ++i) {
        crit->addWidget(right.at(i).first, i, 2);
        crit->addWidget(right.at(i).second, i, 3);
    }
    auto *range = new QHBoxLayout;
    range->addWidget(ClientDR1);
    range->addWidget(new QLabel(QStringLiteral("до"), this));
    range->addWidget(ClientDR2);
    crit->addWidget(flgWhereDR, right.size(), 2);
    crit->addLayout(range, right.size(), 3);
    crit->setColumnStretch(1, 1);
    crit->setColumnStretch(3, 1);

    auto *selectRow = new QHBoxLayout;
    selectRow->addStretch(1);
    selectRow->addWidget(BtnSelect);

    auto *actions = new QHBoxLayout;
    actions->addWidget(WhatDo1);
    actions->addWidget(ClientGroupRelSet, 1);
    actions->addWidget(ClientEventPlanSet, 1);
    actions->addStretch(0);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnWhatDo);
    buttons->addWidget(BtnClose);

    auto *lay = new QVBoxLayout(this);
    lay->addWidget(BoldHeading(QStringLiteral("Задайте критерии выбора:"), this));
    lay->addLayout(crit);
    lay->addLayout(selectRow);
    lay->addWidget(GridSel, 1);
    lay->addWidget(BoldHeading(QStringLiteral("Действия над выбранными:"), this));
    lay->addLayout(actions);
    lay->addLayout(buttons);

    // The mailing wizard is not in this build: the first action is offered but cannot be chosen.
    setMailingActionEnabled(false);
    // currentIndexChanged is connected only after this, so WhatDo1Change does not run here;
    // FormShow calls it on each exec.
    WhatDo1->setCurrentIndex(AddToGroups);

    connect(BtnSelect, &QPushButton::clicked, this, Guarded(this, &TFrmSelClients::BtnSelectClick));
    connect(WhatDo1, &QComboBox::currentIndexChanged, this, Guarded(this, &TFrmSelClients::WhatDo1Change));
    connect(BtnWhatDo, &QPushButton::clicked, this, Guarded(this, &TFrmSelClients::BtnWhatDoClick));
    connect(BtnClose, &QPushButton::clicked, this, Guarded(this, &QDialog::reject));
}

void TFrmSelClients::setMailingActionEnabled(bool enabled)
{
    // The action constants index WhatDo1's items, so their values must follow the addItems order.
    // A disabled item stays in the list but cannot be chosen.
    if (auto *m = qobject_cast<QStandardItemModel *>(WhatDo1->model()))
        m->item(MakeMailing)->setEnabled(enabled);
}

// Starts at 739×680 and is bounded by the screen's available area less kTitleBarRoom, then never
// shrunk below the minimum size hint. An available area of 1024×600 gives 739×560.
int TFrmSelClients::exec()
{
    FormShow();
    // Its usual size, or the screen's room under a taskbar and the title bar when that is less.
    QSize size(739, 680);
    // Uses the screen of the parent's window, or the dialog's own screen when there is no parent.
    const QWidget *anchor = parentWidget() ? parentWidget()->window() : this;
    if (const QScreen *screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        size = size.boundedTo(QSize(room.width(), room.height() - kTitleBarRoom));
    }
    resize(size.expandedTo(minimumSizeHint()));
    return QDialog::exec();
}

void TFrmSelClients::FormShow()
{
    // The enabled state of each criterion's inputs follows its tick again on every opening.
    for (const auto &[box, inputs] : m_ticks)
        ApplyTick(box, inputs);
    // Rows still in the grid are those the wizard's picker found before, ticked as the user left them.
    BtnWhatDo->setEnabled(m_model->rowCount() > 0);
    // The group or event list beside the action follows the action shown, so that the action
    // chosen last time comes back with its list.
    WhatDo1Change();
}

// Refills both group lists and unticks the group, mailing, name, contact and sex criteria, then
// empties the grid. The event, month and range ticks are left for the callers to handle.
void TFrmSelClients::clearForOpening(const QStringList &groupItems)
{
    ClientGroupRel->setItems(groupItems);
    ClientGroupRelSet->setItems(groupItems);
    for (QCheckBox *b : {flgWhereGroups, flgWhereMASSflg, flgWhereNL, flgWhereNM, flgWhereNF, flgWhereMPHONE, flgWhereEMAIL,
                         flgWhereWWW, flgWherePOL})
        b->setChecked(false);
    m_model->clear();
}

// Opens the dialog for group operations: the event lists are refilled and the event tick is
// cleared. WhatDo1 is enabled again after any earlier picker opening disabled it.
void TFrmSelClients::resetForOpening(const QStringList &groupItems, const QStringList &eventItems)
{
    ClientEventPlan->setItems(eventItems);
    ClientEventPlanSet->setItems(eventItems);
    flgWhereEventPlan->setChecked(false);
    clearForOpening(groupItems);
    CallerMode = 0;
    WhatDo1->setEnabled(true);
}

// Opens the dialog as a picker: the mailing action is enabled, selected and locked. With no
// eventItems the event lists and their tick keep what they had.
void TFrmSelClients::prepareAsPicker(const QStringList &groupItems, const QStringList *eventItems)
{
    if (eventItems) {
        ClientEventPlan->setItems(*eventItems);
        ClientEventPlanSet->setItems(*eventItems);
    }
    clearForOpening(groupItems);
    CallerMode = 1;
    setMailingActionEnabled(true);
    // Changing the index emits currentIndexChanged, so WhatDo1Change hides both target lists for
    // this action.
    WhatDo1->setCurrentIndex(MakeMailing);
    WhatDo1->setEnabled(false);
}

// Only the list the current action works on is shown and enabled: groups for adding or removing
// groups, events for assigning or withdrawing events, neither for the other actions.
void TFrmSelClients::WhatDo1Change()
{
    const int item = WhatDo1->currentIndex();
    const bool groups = item == AddToGroups || item == RemoveFromGroups;
    const bool events = item == AssignEvents || item == WithdrawEvents;
    ClientGroupRelSet->setVisible(groups);
    ClientGroupRelSet->setEnabled(groups);
    ClientEventPlanSet->setVisible(events);
    ClientEventPlanSet->setEnabled(events);
}

// Every input is read whether or not its tick is on; the on flags tell the search which criteria
// to use.
ClientCriteria TFrmSelClients::criteria() const
{
    ClientCriteria c;
    c.byGroups = flgWhereGroups->isChecked();
    c.groups = checkedIds(ClientGroupRel);
    c.byEvents = flgWhereEventPlan->isChecked();
    c.events = checkedIds(ClientEventPlan);
    c.byMass = flgWhereMASSflg->isChecked();
    c.massText = ClientMASSflg->currentText();
    // Line edits give their text and combos their current text, so the sex criterion is the letter
    // shown.
    const std::pair<TextCriterion *, std::pair<QCheckBox *, QWidget *>> texts[] = {
        {&c.NL, {flgWhereNL, ClientNL}},       {&c.NF, {flgWhereNF, ClientNF}},    {&c.NM, {flgWhereNM, ClientNM}},
        {&c.MPHONE, {flgWhereMPHONE, mphone}}, {&c.EMAIL, {flgWhereEMAIL, email1}}, {&c.WWW, {flgWhereWWW, www1}},
        {&c.POL, {flgWherePOL, ClientPol}}};
    for (const auto &[crit, control] : texts) {
        crit->on = control.first->isChecked();
        if (auto *edit = qobject_cast<QLineEdit *>(control.second))
            crit->text = edit->text();
        else if (auto *combo = qobject_cast<QComboBox *>(control.second))
            crit->text = combo->currentText();
    }
    c.byMonth = flgWhereDRmon->isChecked();
    // Converted to 1-based: January is 1.
    c.month = ClientDRmon->currentIndex() + 1;
    c.byRange = flgWhereDR->isChecked();
    c.from = ClientDR1->date();
    c.to = ClientDR2->date();
    return c;
}

void TFrmSelClients::BtnSelectClick()
{
    // A search that finds nothing leaves the button as it was.
    if (GridSel->search(ClientSearchQuery(criteria()), QStringLiteral("Ищем клиентов...")))
        BtnWhatDo->setEnabled(true);
}

// The operation code must be set before exec, which runs the job modally on the shared lists.
void TFrmSelClients::runJob(int code)
{
    m_proc->OperationCode = code;
    m_proc->exec();
}

void TFrmSelClients::BtnWhatDoClick()
{
    // Both shared lists are held by owners for the whole click; the selection is rebuilt from the
    // ticked rows each time.
    SharedListOwner selectionOwner(SharedList::Selection);
    SharedListOwner targetOwner(SharedList::Target);
    QStringList &selection = selectionOwner.list();
    QStringList &target = targetOwner.list();

    selection.clear();
    const int idColumn = m_model->rows().fieldIndex(QStringLiteral("ID"));
    // tickedSources gives source rows of the model, so the ID is taken from the row data whatever
    // the grid's sort order.
    for (int src : m_model->tickedSources())
        AddTrimmedEntry(selection, m_model->rows().text(src, idColumn));

    const int item = WhatDo1->currentIndex();
    switch (item) {
    case MakeMailing:
        // The caller (the opener or the mailing wizard) reads the selection list.
        accept();
        return;
    case AddToGroups:
    case RemoveFromGroups:
    case AssignEvents:
    case WithdrawEvents: {
        const bool groups = item == AddToGroups || item == RemoveFromGroups;
        target.clear();
        for (const QString &it : (groups ? ClientGroupRelSet : ClientEventPlanSet)->checkedItems())
            AddTrimmedEntry(target, IdOfTaggedItem(it));
        // Nothing runs without ticked clients and at least one checked group or event; the lists
        // are left filled.
        if (selection.isEmpty() || target.isEmpty())
            return;
        // Maps the dialog's action to its batch code.
        const int code = item == AddToGroups      ? batch_code::AddToGroups
                         : item == RemoveFromGroups ? batch_code::RemoveFromGroups
                         : item == AssignEvents     ? batch_code::AssignEvents
                                                    : batch_code::WithdrawEvents;
        runJob(code);
        // Both lists are emptied once the job has run, so the next action starts from a fresh
        // selection.
        selection.clear();
        target.clear();
        return;
    }
    case AllowMass:
    case ForbidMass:
        // Allowing or forbidding mailings needs ticked clients and no target list.
        if (selection.isEmpty())
            return;
        runJob(item == AllowMass ? batch_code::AllowMass : batch_code::ForbidMass);
        selection.clear();
        return;
    // Any other index does nothing.
    default:
        return;
    }
}

} // namespace tlvx
