#pragma once
// The result grid of the selection dialogs: rows with a tick box each (kept in a CheckRowsModel),
// whole-row selection, titles that sort, and "Отметить все" / "Снять все" in its menu.
#include "core/checkrowsmodel.h"

#include <QTableView>

class QCheckBox;
class QLabel;

namespace tlvx {

class ResultGrid : public QTableView {
    Q_OBJECT
public:
    ResultGrid(CheckRowsModel *model, QWidget *parent = nullptr);
    CheckRowsModel *rowsModel() const { return m_model; }
    // Applies the columns' widths and hidden flags.
    void applyColumns();
    // Marks a column as sorted; the rows of every search are put in the order the mark shows.
    void markSorted(const QString &columnName, Qt::SortOrder order);
    // Reads the query's rows on an own connection off the window's thread (the wait box shows
    // after a moment) and shows them all ticked. A failure is shown in a message box and the
    // grid keeps its rows. True when rows were found.
    bool search(const ListQuery &query, const QString &waitText);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void titleClicked(int section, Qt::SortOrder order);
    CheckRowsModel *m_model;
};

// A bold heading over a part of a dialog.
QLabel *BoldHeading(const QString &text, QWidget *parent);

// A criterion's tick box enables its inputs; the state is applied at once and on every change.
void EnableWithTick(QCheckBox *tick, const QList<QWidget *> &inputs);
// Applies the tick box's state to its inputs again (after the box was set without a signal).
void ApplyTick(QCheckBox *tick, const QList<QWidget *> &inputs);

} // namespace tlvx
