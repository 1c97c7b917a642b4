#include "mailings/mailingstab.h"

#include "core/mainwindow.h"

#include <QVBoxLayout>

namespace tlvx {

MailingsTab::MailingsTab(TFrmSMSClient1 *main, ListModel *list, QWidget *parent)
    : QWidget(parent), m_main(main)
{
    list->setInitialQuery(QStringLiteral("select * from RASSYLKIUSER order by ID desc"));
    list->setSortHead(QStringLiteral("select * from RASSYLKIUSER order by "));
    const Qt::Alignment c = Qt::AlignCenter;
    list->setColumns({{"ID", "№", false, 47, c},
                      {"NAME", "Название", false, 170, Qt::AlignLeft | Qt::AlignVCenter},
                      {"FLGUSETIME", "ФВ", false, 30, c},
                      {"TIMEON", "от", false, 60, c},
                      {"TIMEOFF", "до", false, 60, c},
                      {"DTCREATE", "Создано", false, 130, c},
                      {"DTPLAN", "Запланировано", false, 130, c},
                      {"STATUS", "Ст.", false, 38, c}});
    DBGridRasList = new ListGrid(list, this);
    DBGridRasList->setSelectionMode(QAbstractItemView::SingleSelection);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(DBGridRasList);
}

} // namespace tlvx
