/*
 * Describes the outgoing, sent and received lists as ListDefinition values: the statement that
 * loads a list first, the head to which a sort clause is appended, and each column's field, title,
 * a flag, width and alignment. The flag is true only for entries whose width is 0. The outgoing
 * list reads every column and starts with the newest created first; the sent list starts ordered
 * by DTSEND and the received list by DTREAD, both descending. Both of these add CLFIO, a client's
 * name parts joined by spaces, found by matching CLIENTS2USER.MPHONE against the message's number.
 */
#pragma once
// The outgoing, sent and received lists: their statements and columns, shared by the tabs of
// the window and the console program.
#include "core/listmodel.h"

namespace tlvx {

namespace message_queries {
inline const QString outgoingInitial = QStringLiteral("select * from SMSOUTUSER order by DTCREATE desc");
// Ends in "order by " so the caller appends a column and direction, such as "DTPLAN desc".
inline const QString outgoingSortHead = QStringLiteral("Select * from smsoutuser order by ");
// "first 1" keeps one client when several share the phone; with no match, or with a NULL name
// part, CLFIO is NULL.
inline const QString sentColumns = QStringLiteral(
    "select ID,IDSMSOUT,IDUSER,IDRASSYLKI,NOMSENDER,NOMABON,TXTMSG,TXTMSGTYPE,NOMABONFRMT,DTCREATE,DTPLAN,DTSEND,"
    "ERRCOUNT,PRIOR,MR,PARTCNT,PARTNOM,REPORTFLG,REPORTDT,SUBMITSTATUS,SUBMITDT,PRICE,"
    "(select first 1 NL||' '||NF||' '||NM from CLIENTS2USER where MPHONE=SMSENDUSER.NOMABON) as CLFIO "
    "from SMSENDUSER order by ");
inline const QString receivedColumns = QStringLiteral(
    "select ID,NOMABON,NOMREADER,DTSEND,DTREAD,TXTMSG,PARTCNT,PARTNOM,PARTREF,FLGOK,P1,P2,P3,IDUSER,SMSC,NOMFRM,NOMFRM2,"
    "(select first 1 NL||' '||NF||' '||NM from CLIENTS2USER where MPHONE=SMSINUSER.NOMABON) as CLFIO "
    "from SMSINUSER order by ");
} // namespace message_queries

inline ListDefinition OutgoingListDefinition()
{
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    const Qt::Alignment center = Qt::AlignCenter;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    // The first statement is a separate text, not the sort head plus a clause as for the other two
    // lists.
    return {message_queries::outgoingInitial,
            message_queries::outgoingSortHead,
            {{"NOMABON", "Кому", false, 110, left},
             {"TXTMSG", "Текст", false, 320, left},
             {"DTCREATE", "Создано", false, 150, center},
             {"DTPLAN", "Запланировано", false, 150, center},
             {"IDRASSYLKI", "Nр", false, 40, right},
             {"ERRLASTDT", "ERRLASTDT", true, 0, left},
             {"REPORTFLG", "Отч.", false, 40, center},
             {"STATUS", "Ок?", false, 40, center},
             {"ID", "ID", true, 0, right}}};
}

inline ListDefinition SentListDefinition()
{
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    const Qt::Alignment center = Qt::AlignCenter;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    // The head is the full column list, so a list re-sorted by a user still carries CLFIO.
    return {message_queries::sentColumns + QStringLiteral("DTSEND desc"),
            message_queries::sentColumns,
            {{"NOMABON", "Кому", false, 110, left},
             {"CLFIO", "ФИО", false, 160, left},
             {"TXTMSG", "Текст", false, 260, left},
             {"IDRASSYLKI", "Nр", false, 40, right},
             {"DTCREATE", "Создано", false, 150, center},
             {"DTPLAN", "Запланировано", false, 150, center},
             {"DTSEND", "Отправлено", false, 150, center},
             {"SUBMITSTATUS", "СтД", false, 40, center},
             {"PARTCNT", "К", false, 30, right},
             {"ERRCOUNT", "Ош", false, 30, right},
             {"ID", "ID", true, 0, right}}};
}

inline ListDefinition ReceivedListDefinition()
{
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    const Qt::Alignment center = Qt::AlignCenter;
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    // Built like the sent list, with DTREAD desc as the first order.
    return {message_queries::receivedColumns + QStringLiteral("DTREAD desc"),
            message_queries::receivedColumns,
            {{"NOMABON", "От кого", false, 110, left},
             {"CLFIO", "ФИО", false, 160, left},
             {"DTSEND", "Отправлено", false, 150, center},
             {"DTREAD", "Получено", false, 150, center},
             {"TXTMSG", "Текст", false, 300, left},
             {"FLGOK", "Ok?", false, 40, center},
             {"PARTCNT", "кч", false, 30, right},
             {"PARTNOM", "нч", false, 30, right},
             {"ID", "ID", true, 0, right}}};
}

} // namespace tlvx
