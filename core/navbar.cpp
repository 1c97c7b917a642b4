/*
 * Builds the left navigation bar: NavBar stacks NavGroup frames vertically, each a bold caption
 * button over a body widget that holds the item buttons. A group's body stays hidden until its
 * first item is added. In a collapsible group a header click rolls the body up or out and turns
 * the arrow before headerClicked is emitted. Every header and every item gets an EnterClicks
 * filter, so Return or Enter clicks it as Space does. NavBar::finish is called after the last
 * addGroup so that the stretch pushes the groups to the top.
 */
#include "core/navbar.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace tlvx {

namespace {

// Enter presses a navigation item as Space does; the item keeps the focus.
class EnterClicks : public QObject {
public:
    using QObject::QObject;
    // Returns true only for the key it handles, so the button does not see that key as well; every
    // other event passes on unchanged.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        // Any modifier besides the keypad flag (Shift+Enter, Ctrl+Return) lets the key through;
        // Enter on the keypad carries KeypadModifier and still clicks.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || key->modifiers() & ~Qt::KeypadModifier)
            return false;
        // The filter is installed only on QToolButtons, so the cast holds.
        static_cast<QToolButton *>(watched)->click();
        return true;
    }
};

} // namespace

NavGroup::NavGroup(const QString &caption, bool collapsible, QWidget *parent)
    : QFrame(parent), m_collapsible(collapsible)
{
    setFrameShape(QFrame::StyledPanel);
    setObjectName(QStringLiteral("NavGroup"));
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 4);
    lay->setSpacing(0);

    m_header = new QToolButton(this);
    m_header->setText(caption);
    // Only a collapsible caption shows an arrow beside its text.
    m_header->setToolButtonStyle(collapsible ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextOnly);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_header->setAutoRaise(true);
    QFont f = m_header->font();
    f.setBold(true);
    m_header->setFont(f);
    // The focus ring: white on the blue caption (5.3:1); the transparent border keeps the
    // caption in place when the ring comes.
    m_header->setStyleSheet(QStringLiteral("QToolButton { background: %1; color: white; padding: 2px; text-align: left;"
                                           " border: 2px solid transparent; }"
                                           "QToolButton:focus { border-color: %2; }"
                                           "QToolButton:disabled { background: #9aa9b8; color: #e8e8e8; }")
                                .arg(navcolor::header, navcolor::headerRing));
    // Tab focus only: a mouse click on the caption does not take the focus.
    m_header->setFocusPolicy(Qt::TabFocus);
    // The filter's parent is the button, so it is deleted with the button.
    m_header->installEventFilter(new EnterClicks(m_header));
    if (collapsible)
        m_header->setArrowType(Qt::DownArrow);
    lay->addWidget(m_header);

    m_body = new QWidget(this);
    auto *bodyLay = new QVBoxLayout(m_body);
    bodyLay->setContentsMargins(8, 2, 4, 2);
    bodyLay->setSpacing(0);
    lay->addWidget(m_body);
    m_body->setVisible(false); // shown with the first item; "Выход" has none

    // The group rolls up or out first, so listeners of headerClicked already see the new state.
    connect(m_header, &QToolButton::clicked, this, [this] {
        if (m_collapsible)
            setCollapsed(!m_collapsed);
        emit headerClicked();
    });
}

QToolButton *NavGroup::addItem(const QString &caption, const QString &hint)
{
    auto *b = new QToolButton(m_body);
    b->setText(caption);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The focus ring is the text's own dark blue, far above 3:1 on the bar's light grey.
    b->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 1px; color: %1; border: 2px solid transparent; }"
                                    "QToolButton:focus { border-color: %1; }"
                                    "QToolButton:hover { text-decoration: underline; }"
                                    "QToolButton:disabled { color: #a0a0a0; }")
                         .arg(navcolor::item));
    b->setFocusPolicy(Qt::TabFocus);
    b->installEventFilter(new EnterClicks(b));
    m_body->layout()->addWidget(b);
    m_items << b;
    // A fixed caption over items does nothing: Tab and the Alt+letters skip it.
    if (!m_collapsible)
        m_header->setFocusPolicy(Qt::NoFocus);
    // A group rolled up before its first item keeps its body hidden; otherwise the body appears
    // now.
    m_body->setVisible(!m_collapsed);
    return b;
}

void NavGroup::setCollapsed(bool collapsed)
{
    if (!m_collapsible)
        return;
    m_collapsed = collapsed;
    // An empty group's body stays hidden even when rolled out, the same rule the constructor
    // starts with.
    m_body->setVisible(!collapsed && !m_items.isEmpty());
    m_header->setArrowType(collapsed ? Qt::RightArrow : Qt::DownArrow);
}

NavBar::NavBar(QWidget *parent)
    : QFrame(parent)
{
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    lay->setSpacing(8);
    // The bar is held between 190 and 230 pixels wide, whatever the captions' lengths.
    setMinimumWidth(190);
    setMaximumWidth(230);
}

NavGroup *NavBar::addGroup(const QString &caption, bool collapsible)
{
    auto *g = new NavGroup(caption, collapsible, this);
    layout()->addWidget(g);
    return g;
}

// The stretch takes the spare height below the last group; a group added after finish would sit
// below the stretch.
void NavBar::finish() { static_cast<QVBoxLayout *>(layout())->addStretch(1); }

} // namespace tlvx
