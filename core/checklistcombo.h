#pragma once
// A drop-down list of texts with a check box each: a click on a line (or Space) ticks or
// unticks it and the list stays open; the closed box shows the ticked texts.
#include <QComboBox>
#include <QStringList>

class QStandardItemModel;

namespace tlvx {

class CheckListCombo : public QComboBox {
    Q_OBJECT
public:
    explicit CheckListCombo(QWidget *parent = nullptr);

    // Replaces the items; all unticked.
    void setItems(const QStringList &items);
    QStringList items() const;
    int itemCount() const;
    void setChecked(int index, bool checked);
    bool isChecked(int index) const;
    void setAllChecked(bool checked);
    // Ticked items in list order.
    QStringList checkedItems() const;
    // Shown in the closed box: the ticked texts joined by ", ".
    QString summaryText() const;
    // Toggles the item as a click on its line does.
    void toggle(int index);
    void showPopup() override;

signals:
    void checkedChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QStandardItemModel *m_model;
    int m_pressedRow = -1; // line of the press made inside the open list
};

} // namespace tlvx
