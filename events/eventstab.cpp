#include "events/eventstab.h"

#include "core/mainwindow.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tlvx {

EventsTab::EventsTab(TFrmSMSClient1 *main, ListModel *list, QWidget *parent)
    : QWidget(parent), m_main(main)
{
    list->setInitialQuery(QStringLiteral("select * from EVENTPLANUSER where 1=1"));
    list->setSortHead(QStringLiteral("Select * from EVENTPLANUSER order by "));
    const Qt::Alignment c = Qt::AlignCenter;
    const Qt::Alignment l = Qt::AlignLeft | Qt::AlignVCenter;
    list->setColumns({{"ID", "N", false, 40, c},
                      {"EVTNAME", "Название", false, 120, l},
                      {"ACTSTAT", "А", false, 25, c},
                      {"DTNEXT", "Дата обр-ки", false, 130, c},
                      {"DTEND", "Дата стоп", false, 130, c},
                      {"WHATIF", "С", false, 25, c},
                      {"PERIODADD", "+", false, 25, c},
                      {"PERIOD", "П", false, 25, c},
                      {"TXTMSG", "Текст смс сообщения", false, 300, l},
                      {"OWCOPY", "К", false, 25, c},
                      {"REPORTFLG", "ОД", false, 30, c}});
    DBGridEventPlan = new ListGrid(list, this);

    DTNEXTField = new QLineEdit(this);
    DTNEXTField->setReadOnly(true);
    DTENDField = new QLineEdit(this);
    DTENDField->setReadOnly(true);
    TXTMSGField = new QPlainTextEdit(this);
    TXTMSGField->setReadOnly(true);
    TXTMSGField->setToolTip(QStringLiteral("текст сообщения"));
    TXTMSGField->setMaximumHeight(70);

    auto *details = new QGridLayout;
    details->addWidget(new QLabel(QStringLiteral("след.обработка:"), this), 0, 0);
    details->addWidget(DTNEXTField, 0, 1);
    details->addWidget(new QLabel(QStringLiteral("дата окончания:"), this), 1, 0);
    details->addWidget(DTENDField, 1, 1);
    details->addWidget(TXTMSGField, 0, 2, 2, 1);
    details->setColumnStretch(2, 1);

    auto *lay = new QVBoxLayout(this);
    lay->addWidget(DBGridEventPlan, 1);
    lay->addLayout(details);
    connect(DBGridEventPlan, &ListGrid::currentRowChanged, this, &EventsTab::showCurrent);
}

void EventsTab::showCurrent(int row)
{
    ListModel *m = DBGridEventPlan->listModel();
    DTNEXTField->setText(ListModel::displayText(m->value(row, QStringLiteral("DTNEXT"))));
    DTENDField->setText(ListModel::displayText(m->value(row, QStringLiteral("DTEND"))));
    TXTMSGField->setPlainText(m->value(row, QStringLiteral("TXTMSG")).toString());
}

} // namespace tlvx
