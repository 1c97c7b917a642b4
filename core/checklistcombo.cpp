/*
 * Builds a combo box whose drop-down is a list of tick boxes. The closed box shows the ticked
 * texts joined by commas. Event filters on the popup turn a click or Space into a toggle of one
 * line instead of a choice that closes the list. Every change of a tick, through the model's
 * itemChanged, refreshes the tooltip and the painted text and emits checkedChanged. A context menu
 * ticks or unticks all lines.
 */
#include "core/checklistcombo.h"

#include "core/keyboard.h"

#include <QAbstractItemView>
#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QStylePainter>

namespace tlvx {

CheckListCombo::CheckListCombo(QWidget *parent)
    : QComboBox(parent), m_model(new QStandardItemModel(this))
{
    // The combo owns this model; every read and write of ticks goes through it rather than through
    // the combo's current index.
    setModel(m_model);
    setEditable(false);
    // The view's own handling would close the list or toggle only on the tiny indicator.
    view()->viewport()->installEventFilter(this);
    view()->installEventFilter(this);
    // Lines are not selectable (a click ticks), so the style shows no current line: the list's
    // frame marks the one that Space ticks.
    MakeKeyboardList(view());
    connect(m_model, &QStandardItemModel::itemChanged, this, [this] {
        setToolTip(summaryText());
        update();
        emit checkedChanged();
    });

    setContextMenuPolicy(Qt::ActionsContextMenu);
    auto *all = new QAction(QStringLiteral("Отметить все"), this);
    auto *none = new QAction(QStringLiteral("Снять все"), this);
    connect(all, &QAction::triggered, this, [this] { setAllChecked(true); });
    connect(none, &QAction::triggered, this, [this] { setAllChecked(false); });
    addAction(all);
    addAction(none);
}

void CheckListCombo::setItems(const QStringList &items)
{
    // Clearing drops every earlier tick along with its line; the new lines all start unticked.
    m_model->clear();
    for (const QString &text : items) {
        auto *item = new QStandardItem(text);
        // Not selectable: a click then ticks instead of choosing and closing.
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setData(Qt::Unchecked, Qt::CheckStateRole);
        m_model->appendRow(item);
    }
    setToolTip(summaryText());
    update();
    // Emitted explicitly so that listeners learn of the refill, not only of later clicks.
    emit checkedChanged();
}

QStringList CheckListCombo::items() const
{
    QStringList list;
    for (int i = 0; i < m_model->rowCount(); ++i)
        list << m_model->item(i)->text();
    return list;
}

int CheckListCombo::itemCount() const { return m_model->rowCount(); }

// An index outside the list returns no item and is ignored; isChecked likewise answers false for
// it.
void CheckListCombo::setChecked(int index, bool checked)
{
    if (QStandardItem *item = m_model->item(index))
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

bool CheckListCombo::isChecked(int index) const
{
    const QStandardItem *item = m_model->item(index);
    return item && item->checkState() == Qt::Checked;
}

void CheckListCombo::setAllChecked(bool checked)
{
    // Goes through setChecked line by line, so listeners may hear checkedChanged once per line
    // that changes.
    for (int i = 0; i < m_model->rowCount(); ++i)
        setChecked(i, checked);
}

QStringList CheckListCombo::checkedItems() const
{
    QStringList list;
    for (int i = 0; i < m_model->rowCount(); ++i)
        if (isChecked(i))
            list << m_model->item(i)->text();
    return list;
}

// For example, with A, B and C and only A and C ticked this gives "A, C". With nothing ticked it
// is empty, and so are the tooltip and the closed box.
QString CheckListCombo::summaryText() const { return checkedItems().join(QStringLiteral(", ")); }

void CheckListCombo::toggle(int index)
{
    setChecked(index, !isChecked(index));
}

void CheckListCombo::showPopup()
{
    // Forgets any press from an earlier opening, so a stray release cannot toggle a line.
    m_pressedRow = -1;
    QComboBox::showPopup();
}

void CheckListCombo::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // The icon is cleared and the current item's text replaced, so the closed box paints the
    // summary, cut with an ellipsis to the width of its text field.
    opt.currentIcon = {};
    opt.currentText = opt.fontMetrics.elidedText(summaryText(), Qt::ElideRight,
                                                 style()->subControlRect(QStyle::CC_ComboBox, &opt,
                                                                         QStyle::SC_ComboBoxEditField, this)
                                                     .width());
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

bool CheckListCombo::eventFilter(QObject *watched, QEvent *event)
{
    QAbstractItemView *v = view();
    if (watched == v->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() == Qt::LeftButton)
                m_pressedRow = v->indexAt(me->position().toPoint()).row();
            // The press is swallowed so that the view neither selects the line nor closes the
            // popup. A press outside the lines stores row -1, which no valid release matches.
            return true;
        }
        case QEvent::MouseButtonRelease: {
            // Only a click made inside the open list ticks: the release of the click that
            // opened it lands on the list too, and must change nothing.
            auto *me = static_cast<QMouseEvent *>(event);
            const QModelIndex index = v->indexAt(me->position().toPoint());
            // A toggle needs the press and the release on the same line, with the left button.
            if (me->button() == Qt::LeftButton && index.isValid() && index.row() == m_pressedRow)
                toggle(index.row());
            m_pressedRow = -1;
            return true;
        }
        default:
            break;
        }
    } else if (watched == v && event->type() == QEvent::KeyPress) {
        auto *ke = static_cast<QKeyEvent *>(event);
        if (ke->key() == Qt::Key_Space) {
            if (v->currentIndex().isValid())
                toggle(v->currentIndex().row());
            // Space is swallowed even when there is no current line, so the combo's own handling
            // never sees it.
            return true;
        }
    }
    // Every other event, and every other watched object, goes to the base class unchanged.
    return QComboBox::eventFilter(watched, event);
}

} // namespace tlvx
