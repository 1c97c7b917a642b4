#include "core/navbar.h"

#include <QVBoxLayout>

namespace tlvx {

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
    m_header->setToolButtonStyle(collapsible ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextOnly);
    m_header->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_header->setAutoRaise(true);
    QFont f = m_header->font();
    f.setBold(true);
    m_header->setFont(f);
    m_header->setStyleSheet(QStringLiteral("QToolButton { background: #3a6ea5; color: white; padding: 4px; text-align: left; }"
                                           "QToolButton:disabled { background: #9aa9b8; color: #e8e8e8; }"));
    if (collapsible)
        m_header->setArrowType(Qt::DownArrow);
    lay->addWidget(m_header);

    m_body = new QWidget(this);
    auto *bodyLay = new QVBoxLayout(m_body);
    bodyLay->setContentsMargins(8, 2, 4, 2);
    bodyLay->setSpacing(0);
    lay->addWidget(m_body);
    m_body->setVisible(false); // shown with the first item; "Выход" has none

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
    b->setStyleSheet(QStringLiteral("QToolButton { text-align: left; padding: 3px; color: #1c3f66; }"
                                    "QToolButton:hover { text-decoration: underline; }"
                                    "QToolButton:disabled { color: #a0a0a0; }"));
    m_body->layout()->addWidget(b);
    m_items << b;
    m_body->setVisible(!m_collapsed);
    return b;
}

void NavGroup::setCollapsed(bool collapsed)
{
    if (!m_collapsible)
        return;
    m_collapsed = collapsed;
    m_body->setVisible(!collapsed && !m_items.isEmpty());
    m_header->setArrowType(collapsed ? Qt::RightArrow : Qt::DownArrow);
}

NavBar::NavBar(QWidget *parent)
    : QFrame(parent)
{
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(4, 4, 4, 4);
    lay->setSpacing(8);
    setMinimumWidth(190);
    setMaximumWidth(230);
}

NavGroup *NavBar::addGroup(const QString &caption, bool collapsible)
{
    auto *g = new NavGroup(caption, collapsible, this);
    layout()->addWidget(g);
    return g;
}

void NavBar::finish() { static_cast<QVBoxLayout *>(layout())->addStretch(1); }

} // namespace tlvx
