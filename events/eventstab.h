#pragma once
// The planner tab of the main window.
#include "core/listgrid.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QDateTime>
#include <QWidget>
#include <optional>
#include <functional>

class QAction;
class QMenu;
class QToolBar;

namespace tlvx {

class TFrmSMSClient1;
class TFrmEventPlan;

class EventsTab : public QWidget {
    Q_OBJECT
public:
    EventsTab(TFrmSMSClient1 *main, ListModel *list, QWidget *parent = nullptr);
    ListGrid *DBGridEventPlan;
    QLineEdit *DTNEXTField;
    QLineEdit *DTENDField;
    QPlainTextEdit *TXTMSGField;
    QToolBar *toolBar;
    QMenu *PopMEventPlan;
    QAction *EventPlanRefresh;
    QAction *AddEventPlan;
    QAction *EditEventPlan;
    QAction *DelEventPlan;

    void EventPlanRefreshClick();
    void AddEventPlanClick();
    void EditEventPlanClick();
    void DBGridEventPlanDblClick();
    void DelEventPlanClick();

    // Called with each event dialog just before it is shown (tests fill it in there).
    std::function<void(TFrmEventPlan *)> beforeDialogShown;

private:
    void showCurrent(int row);
    // Disables the copy box unless the user's own mobile number is known.
    void offerOwnCopy(TFrmEventPlan *dlg);
    // Saves what the dialog holds; shownDtNext as for SaveEventPlan. Returns the stored DTNEXT
    // when nothing was saved because the server moved it meanwhile (the box has said so).
    std::optional<QDateTime> saveFrom(TFrmEventPlan *dlg, bool isUpdate, const QString &eventId,
                                      const std::optional<QDateTime> &shownDtNext = std::nullopt);
    TFrmSMSClient1 *m_main;
};

} // namespace tlvx
