#pragma once
// The navigation bar: captioned groups of items stacked on the left; a group may roll up.
#include <QFrame>
#include <QList>
#include <QToolButton>

namespace tlvx {

// Colours of the bar: captions, items and their focus rings.
namespace navcolor {
inline const QString header = QStringLiteral("#3a6ea5");
inline const QString headerRing = QStringLiteral("white");
inline const QString item = QStringLiteral("#1c3f66");
} // namespace navcolor

class NavGroup : public QFrame {
    Q_OBJECT
public:
    NavGroup(const QString &caption, bool collapsible, QWidget *parent = nullptr);

    QToolButton *addItem(const QString &caption, const QString &hint = {});
    QToolButton *item(int index) const { return m_items.value(index); }
    int itemCount() const { return int(m_items.size()); }
    QToolButton *header() const { return m_header; }
    // The caption as shown, without its Alt+letter mark.
    QString caption() const { return QString(m_header->text()).remove(QLatin1Char('&')); }

    bool isCollapsible() const { return m_collapsible; }
    bool isCollapsed() const { return m_collapsed; }
    void setCollapsed(bool collapsed);

signals:
    void headerClicked();

private:
    QToolButton *m_header;
    QWidget *m_body;
    QList<QToolButton *> m_items;
    bool m_collapsible;
    bool m_collapsed = false;
};

class NavBar : public QFrame {
    Q_OBJECT
public:
    explicit NavBar(QWidget *parent = nullptr);
    NavGroup *addGroup(const QString &caption, bool collapsible = false);
    void finish(); // pushes the groups to the top
};

} // namespace tlvx
