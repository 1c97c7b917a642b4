#include "core/keyboard.h"

#include "core/boxes.h"
#include "core/checklistcombo.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTextEdit>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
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
        // What opened the dialog: the last key or click before it shows.
        if (event->type() == QEvent::KeyPress)
            m_byKeys = true;
        else if (event->type() == QEvent::MouseButtonPress)
            m_byKeys = false;
        if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
            return false;
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || qobject_cast<QMessageBox *>(dialog))
            return false;
        if (event->type() == QEvent::Show) {
            AssignMnemonics(dialog);
            // The style rings the focus only once keys have moved it in the window; a dialog
            // opened by a key is used by keys: its first check box or drop-down shows the ring now.
            dialog->setAttribute(Qt::WA_KeyboardFocusChange, m_byKeys);
        } else if (QWidget *f = dialog->focusWidget()) {
            if (f->hasFocus())
                f->installEventFilter(new ForgetFocus(f));
            else
                ForgetFocus::forget(f);
        }
        return false;
    }

private:
    bool m_byKeys = false;
};

// A read-only text box repaints its frame when it gains or loses the focus (its own repaint
// covers the text only).
class FrameRepaint : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
            static_cast<QWidget *>(watched)->update();
        return false;
    }
};

bool readOnlyText(const QWidget *w)
{
    if (auto *p = qobject_cast<const QPlainTextEdit *>(w))
        return p->isReadOnly();
    if (auto *t = qobject_cast<const QTextEdit *>(w))
        return t->isReadOnly();
    return false;
}

// Focus rings in the window's text colour: the style's own are a pale fill (check boxes,
// options, tab titles) or a light blue outline (drop-downs), below 3:1 against what is under
// them; a read-only field shows none at all. The ring comes when the style's own would:
// after keys moved the focus in the window (read-only fields: whenever they have the focus).
class FocusRingStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawPrimitive(PrimitiveElement pe, const QStyleOption *opt, QPainter *p, const QWidget *w) const override
    {
        if (pe == PE_FrameFocusRect) {
            if (opt->state & State_KeyboardFocusChange)
                ring(p, opt->rect, opt->palette, 1);
            return;
        }
        if (pe == PE_PanelLineEdit && (opt->state & State_HasFocus) && (opt->state & State_ReadOnly)) {
            if (auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(opt)) {
                QStyleOptionFrame plain(*frame);
                plain.state &= ~State_HasFocus;
                QProxyStyle::drawPrimitive(pe, &plain, p, w);
                ring(p, opt->rect, opt->palette, 2);
                return;
            }
        }
        QProxyStyle::drawPrimitive(pe, opt, p, w);
    }

    void drawControl(ControlElement ce, const QStyleOption *opt, QPainter *p, const QWidget *w) const override
    {
        const bool keyboardFocus = (opt->state & State_HasFocus) && (opt->state & State_KeyboardFocusChange);
        if (keyboardFocus && (ce == CE_CheckBox || ce == CE_RadioButton)) {
            if (auto *button = qstyleoption_cast<const QStyleOptionButton *>(opt)) {
                QStyleOptionButton plain(*button);
                plain.state &= ~State_HasFocus;
                QProxyStyle::drawControl(ce, &plain, p, w);
                const QRect r = subElementRect(ce == CE_CheckBox ? SE_CheckBoxFocusRect : SE_RadioButtonFocusRect, opt, w);
                ring(p, r.adjusted(-1, -1, 1, 1), opt->palette, 1);
                return;
            }
        }
        if (keyboardFocus && ce == CE_TabBarTab) {
            if (auto *tab = qstyleoption_cast<const QStyleOptionTab *>(opt)) {
                QStyleOptionTab plain(*tab);
                plain.state &= ~State_HasFocus;
                QProxyStyle::drawControl(ce, &plain, p, w);
                ring(p, opt->rect.adjusted(3, 3, -3, -2), opt->palette, 2);
                return;
            }
        }
        QProxyStyle::drawControl(ce, opt, p, w);
        if (ce == CE_ShapedFrame && (opt->state & State_HasFocus) && readOnlyText(w))
            ring(p, opt->rect, opt->palette, 2);
    }

    void drawComplexControl(ComplexControl cc, const QStyleOptionComplex *opt, QPainter *p,
                            const QWidget *w) const override
    {
        if (cc == CC_ComboBox && (opt->state & State_HasFocus) && (opt->state & State_KeyboardFocusChange)) {
            if (auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(opt)) {
                QStyleOptionComboBox plain(*combo);
                plain.state &= ~State_HasFocus;
                QProxyStyle::drawComplexControl(cc, &plain, p, w);
                ring(p, opt->rect, opt->palette, 2);
                return;
            }
        }
        QProxyStyle::drawComplexControl(cc, opt, p, w);
    }

    void polish(QWidget *w) override
    {
        QProxyStyle::polish(w);
        static const char *const marked = "tlvxFrameRepaint";
        if ((qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QTextEdit *>(w)) && !w->property(marked).toBool()) {
            w->setProperty(marked, true);
            w->installEventFilter(new FrameRepaint(w));
        }
    }
    using QProxyStyle::polish;

private:
    static void ring(QPainter *p, const QRect &r, const QPalette &palette, int width)
    {
        const QColor c = palette.color(QPalette::WindowText);
        p->fillRect(QRect(r.left(), r.top(), r.width(), width), c);
        p->fillRect(QRect(r.left(), r.bottom() - width + 1, r.width(), width), c);
        p->fillRect(QRect(r.left(), r.top(), width, r.height()), c);
        p->fillRect(QRect(r.right() - width + 1, r.top(), width, r.height()), c);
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

void InstallDialogKeys(QCoreApplication *app)
{
    app->installEventFilter(new DialogKeys(app));
    if (qobject_cast<QApplication *>(app) && !dynamic_cast<FocusRingStyle *>(QApplication::style()))
        QApplication::setStyle(new FocusRingStyle);
}

LeaveGuard::LeaveGuard(QDialog *dialog, const QString &question)
    : QObject(dialog), m_dialog(dialog), m_question(question)
{
    dialog->installEventFilter(this);
}

void LeaveGuard::arm() { m_armed = values(); }

bool LeaveGuard::changed() const { return values() != m_armed; }

bool LeaveGuard::leaveAsked()
{
    if (!changed())
        return true;
    return AskConfirmation(m_dialog, QMessageBox::Question, m_question);
}

QStringList LeaveGuard::values() const
{
    QStringList list;
    for (QWidget *w : m_dialog->findChildren<QWidget *>()) {
        if (w->window() != m_dialog)
            continue;
        if (auto *checkList = qobject_cast<CheckListCombo *>(w))
            list << checkList->checkedItems().join(QLatin1Char('\n'));
        else if (auto *combo = qobject_cast<QComboBox *>(w))
            list << combo->currentText();
        else if (auto *line = qobject_cast<QLineEdit *>(w))
            list << line->text();
        else if (auto *plain = qobject_cast<QPlainTextEdit *>(w))
            list << plain->toPlainText();
        else if (auto *text = qobject_cast<QTextEdit *>(w))
            list << text->toPlainText();
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(w))
            list << spin->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w); button && button->isCheckable())
            list << QString::number(button->isChecked());
    }
    return list;
}

bool LeaveGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_dialog)
        return false;
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && !leaveAsked())
            return true; // the dialog stays with its changes
    } else if (event->type() == QEvent::Close && event->spontaneous() && m_dialog->isVisible() && !leaveAsked()) {
        event->ignore();
        return true;
    }
    return false;
}

} // namespace tlvx
