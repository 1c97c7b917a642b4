#include "messages/messagetabs.h"

#include "core/mainwindow.h"

#include <QVBoxLayout>

namespace tlvx {

namespace message_queries {
const QString outgoingInitial = QStringLiteral("select * from SMSOUTUSER order by DTCREATE desc");
const QString outgoingSortHead = QStringLiteral("Select * from smsoutuser order by ");
const QString sentColumns = QStringLiteral(
    "select ID,IDSMSOUT,IDUSER,IDRASSYLKI,NOMSENDER,NOMABON,TXTMSG,TXTMSGTYPE,NOMABONFRMT,DTCREATE,DTPLAN,DTSEND,"
    "ERRCOUNT,PRIOR,MR,PARTCNT,PARTNOM,REPORTFLG,REPORTDT,SUBMITSTATUS,SUBMITDT,PRICE,"
    "(select first 1 NL||' '||NF||' '||NM from CLIENTS2USER where MPHONE=SMSENDUSER.NOMABON) as CLFIO "
    "from SMSENDUSER order by ");
const QString receivedColumns = QStringLiteral(
    "select ID,NOMABON,NOMREADER,DTSEND,DTREAD,TXTMSG,PARTCNT,PARTNOM,PARTREF,FLGOK,P1,P2,P3,IDUSER,SMSC,NOMFRM,NOMFRM2,"
    "(select first 1 NL||' '||NF||' '||NM from CLIENTS2USER where MPHONE=SMSINUSER.NOMABON) as CLFIO "
    "from SMSINUSER order by ");
} // namespace message_queries

namespace {
const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
const Qt::Alignment center = Qt::AlignCenter;
const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
} // namespace

OutgoingTab::OutgoingTab(TFrmSMSClient1 *main, ListModel *list, QWidget *parent)
    : QWidget(parent), m_main(main)
{
    list->setInitialQuery(message_queries::outgoingInitial);
    list->setSortHead(message_queries::outgoingSortHead);
    list->setColumns({{"NOMABON", "Кому", false, 110, left},
                      {"TXTMSG", "Текст", false, 320, left},
                      {"DTCREATE", "Создано", false, 130, center},
                      {"DTPLAN", "Запланировано", false, 130, center},
                      {"IDRASSYLKI", "Nр", false, 40, right},
                      {"ERRLASTDT", "ERRLASTDT", true, 0, left},
                      {"REPORTFLG", "Отч.", false, 40, center},
                      {"STATUS", "Ок?", false, 40, center},
                      {"ID", "ID", true, 0, right}});
    DBGridOUT = new ListGrid(list, this);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(DBGridOUT);
}

SentTab::SentTab(TFrmSMSClient1 *main, ListModel *list, QWidget *parent)
    : QWidget(parent), m_main(main)
{
    list->setInitialQuery(message_queries::sentColumns + QStringLiteral("DTSEND desc"));
    list->setSortHead(message_queries::sentColumns);
    list->setColumns({{"NOMABON", "Кому", false, 110, left},
                      {"CLFIO", "ФИО", false, 160, left},
                      {"TXTMSG", "Текст", false, 260, left},
                      {"IDRASSYLKI", "Nр", false, 40, right},
                      {"DTCREATE", "Создано", false, 130, center},
                      {"DTPLAN", "Запланировано", false, 130, center},
                      {"DTSEND", "Отправлено", false, 130, center},
                      {"SUBMITSTATUS", "СтД", false, 40, center},
                      {"PARTCNT", "К", false, 30, right},
                      {"ERRCOUNT", "Ош", false, 30, right},
                      {"ID", "ID", true, 0, right}});
    DBGridSEND = new ListGrid(list, this);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(DBGridSEND);
}

ReceivedTab::ReceivedTab(TFrmSMSClient1 *main, ListModel *list, QWidget *parent)
    : QWidget(parent), m_main(main)
{
    list->setInitialQuery(message_queries::receivedColumns + QStringLiteral("DTREAD desc"));
    list->setSortHead(message_queries::receivedColumns);
    list->setColumns({{"NOMABON", "От кого", false, 110, left},
                      {"CLFIO", "ФИО", false, 160, left},
                      {"DTSEND", "Отправлено", false, 130, center},
                      {"DTREAD", "Получено", false, 130, center},
                      {"TXTMSG", "Текст", false, 300, left},
                      {"FLGOK", "Ok?", false, 40, center},
                      {"PARTCNT", "кч", false, 30, right},
                      {"PARTNOM", "нч", false, 30, right},
                      {"ID", "ID", true, 0, right}});
    DBGridIN = new ListGrid(list, this);
    // Sorting the received list checks the main connection first.
    DBGridIN->setSortGuard([main] { return main->CheckMainConnection(); });
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(DBGridIN);
}

} // namespace tlvx
