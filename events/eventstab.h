#pragma once
// The planner tab of the main window.
#include "core/listgrid.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>

namespace tlvx {

class TFrmSMSClient1;

class EventsTab : public QWidget {
    Q_OBJECT
public:
    EventsTab(TFrmSMSClient1 *main, ListModel *list, QWidget *parent = nullptr);
    ListGrid *DBGridEventPlan;
    QLineEdit *DTNEXTField;
    QLineEdit *DTENDField;
    QPlainTextEdit *TXTMSGField;

private:
    void showCurrent(int row);
    TFrmSMSClient1 *m_main;
};

} // namespace tlvx
