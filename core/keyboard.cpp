#include "core/keyboard.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <cmath>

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

// The letter after a single '&' in a caption, lower case; a null char when there is none.
QChar mnemonicOf(const QString &text)
{
    for (int i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text.at(i + 1).toLower();
    }
    return {};
}

// Keys of the action with the key named in its tooltip.
void giveKeys(QAction *action, const QList<QKeySequence> &keys, Qt::ShortcutContext context, QWidget *scope)
{
    if (!action)
        return;
    action->setShortcuts(keys);
    action->setShortcutContext(context);
    action->setShortcutVisibleInContextMenu(true);
    scope->addAction(action);
    QString hint = action->toolTip();
    const QString key = keys.first().toString(QKeySequence::NativeText);
    const QString named = QStringLiteral(" (%1)").arg(key);
    if (!hint.endsWith(named))
        action->setToolTip(hint + named);
}

// Once the widget has lost the focus (its window hidden), its window forgets it, so the next
// opening starts at the first field. Forgetting it while it still had the focus would send a
// focus-out of its own, which a date field takes for the end of typing.
class ForgetFocus : public QObject {
public:
    using QObject::QObject;
    static void forget(QWidget *w)
    {
        if (!w->hasFocus() && !w->window()->isVisible())
            w->clearFocus();
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusOut) {
            auto *w = static_cast<QWidget *>(watched);
            QTimer::singleShot(0, w, [w] { forget(w); });
            deleteLater();
        }
        return false;
    }
};

class DialogKeys : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
            return false;
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || qobject_cast<QMessageBox *>(dialog))
            return false;
        if (event->type() == QEvent::Show) {
            AssignMnemonics(dialog);
        } else if (QWidget *f = dialog->focusWidget()) {
            if (f->hasFocus())
                f->installEventFilter(new ForgetFocus(f));
            else
                ForgetFocus::forget(f);
        }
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

void InstallListKeys(QWidget *tab, QAbstractItemView *list, const ListKeys &keys)
{
    giveKeys(keys.refresh, {QKeySequence(Qt::Key_F5)}, Qt::WidgetWithChildrenShortcut, tab);
    giveKeys(keys.create, {QKeySequence(Qt::CTRL | Qt::Key_N)}, Qt::WidgetWithChildrenShortcut, tab);
    giveKeys(keys.find, {QKeySequence(Qt::CTRL | Qt::Key_F)}, Qt::WidgetWithChildrenShortcut, tab);
    if (!list)
        return;
    giveKeys(keys.edit, {QKeySequence(Qt::Key_F4), QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)},
             Qt::WidgetShortcut, list);
    giveKeys(keys.remove, {QKeySequence(QKeySequence::Delete)}, Qt::WidgetShortcut, list);
}

void ForwardListKeys(QWidget *from, QTabWidget *tabs)
{
    for (const QKeySequence &key : {QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_N), QKeySequence(Qt::CTRL | Qt::Key_F)}) {
        auto *shortcut = new QShortcut(key, from, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, tabs, [tabs, key] {
            QWidget *page = tabs->currentWidget();
            if (!page)
                return;
            QList<QWidget *> scopes{page};
            scopes += page->findChildren<QWidget *>();
            QList<QAction *> found;
            for (QWidget *w : std::as_const(scopes))
                for (QAction *a : w->actions())
                    if (a->shortcutContext() == Qt::WidgetWithChildrenShortcut && a->shortcuts().contains(key) &&
                        !found.contains(a))
                        found << a;
            // A tab with several lists that each take the key (administration) leaves the choice
            // to the list the user steps into.
            if (found.size() == 1 && found.first()->isEnabled())
                found.first()->trigger();
        });
    }
}

void MakeKeyboardToolBar(QToolBar *bar, QWidget *before)
{
    QWidget *previous = nullptr;
    for (QAction *a : bar->actions()) {
        QWidget *b = bar->widgetForAction(a);
        if (!b || a->isSeparator())
            continue;
        b->setFocusPolicy(Qt::TabFocus);
        if (previous)
            QWidget::setTabOrder(previous, b);
        previous = b;
    }
    if (previous && before)
        QWidget::setTabOrder(previous, before);
    // The style's pale focus box is hard to see: a frame in the window's text colour instead.
    bar->setStyleSheet(QStringLiteral("QToolButton:focus { border: 2px solid palette(window-text); border-radius: 2px; }"));
}

double ContrastRatio(const QColor &a, const QColor &b)
{
    auto luminance = [](const QColor &c) {
        auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void AssignMnemonics(QWidget *window)
{
    QSet<QChar> used;
    QList<QAbstractButton *> open;
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (auto *tb = qobject_cast<QToolButton *>(b); tb && tb->defaultAction())
            continue; // its caption is the action's
        if (b->focusPolicy() == Qt::NoFocus && b->text().indexOf(QLatin1Char('&')) < 0)
            continue; // a caption that is no control
        if (b->window() != window)
            continue;
        const QChar m = mnemonicOf(b->text());
        if (!m.isNull())
            used.insert(m);
        else if (!b->text().contains(QLatin1Char('&')))
            open << b;
    }
    for (QLabel *l : window->findChildren<QLabel *>())
        if (l->buddy())
            if (const QChar m = mnemonicOf(l->text()); !m.isNull())
                used.insert(m);
    for (QGroupBox *g : window->findChildren<QGroupBox *>())
        if (const QChar m = mnemonicOf(g->title()); !m.isNull())
            used.insert(m);
    for (QAbstractButton *b : std::as_const(open)) {
        const QString text = b->text();
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i).toLower();
            // The soft and hard signs never begin a word: nobody looks for them.
            if (!c.isLetter() || used.contains(c) || c == QChar(0x44C) || c == QChar(0x44A))
                continue;
            used.insert(c);
            b->setText(text.left(i) + QLatin1Char('&') + text.mid(i));
            break;
        }
    }
}

void InstallDialogKeys(QCoreApplication *app) { app->installEventFilter(new DialogKeys(app)); }

} // namespace tlvx
