#include "core/keyboard.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTableView>

namespace tlvx {

namespace {

// Draws the current row's frame over what the view's own delegate painted.
class CurrentRowDelegate : public QStyledItemDelegate {
public:
    CurrentRowDelegate(QAbstractItemView *view) : QStyledItemDelegate(view), m_view(view) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        // The style's faint dotted box gives way to the frame below.
        opt.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, opt, index);
        const QModelIndex current = m_view->currentIndex();
        if (!m_view->hasFocus() || !current.isValid() || current.row() != index.row()
            || current.parent() != index.parent())
            return;
        painter->save();
        // Window text on a light row, the selection or the alternate colour: far above 3:1.
        QPen pen(m_view->palette().color(QPalette::WindowText), 2);
        pen.setJoinStyle(Qt::MiterJoin);
        painter->setPen(pen);
        const QRect r = option.rect.adjusted(1, 1, -1, -1);
        painter->drawLine(r.topLeft(), r.topRight());
        painter->drawLine(r.bottomLeft(), r.bottomRight());
        if (isEdge(index, -1))
            painter->drawLine(r.topLeft(), r.bottomLeft());
        if (isEdge(index, 1))
            painter->drawLine(r.topRight(), r.bottomRight());
        painter->restore();
    }

private:
    // True when no shown column lies on that side of the index's column.
    bool isEdge(const QModelIndex &index, int step) const
    {
        auto *table = qobject_cast<QTableView *>(m_view);
        const int count = index.model()->columnCount(index.parent());
        for (int c = index.column() + step; c >= 0 && c < count; c += step)
            if (!table || !table->isColumnHidden(c))
                return false;
        return true;
    }

    QAbstractItemView *m_view;
};

// The whole current row repaints when the list gains or loses the focus, not only its cell.
class FocusRepaint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            static_cast<QAbstractItemView *>(watched)->viewport()->update();
        return false;
    }
};

} // namespace

void MakeKeyboardList(QAbstractItemView *view)
{
    view->setTabKeyNavigation(false);
    view->setFocusPolicy(Qt::StrongFocus);
    view->setItemDelegate(new CurrentRowDelegate(view));
    view->installEventFilter(new FocusRepaint(view));
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, view->viewport(),
                     [view] { view->viewport()->update(); });
}

void MakeDefaultButton(QPushButton *button)
{
    button->setAutoDefault(false);
    button->setDefault(true);
}

} // namespace tlvx
