#pragma once
// The mailing list: its statements and columns, shared by the tab and the console program.
#include "core/listmodel.h"

namespace tlvx {

inline ListDefinition MailingListDefinition()
{
    const Qt::Alignment c = Qt::AlignCenter;
    return {QStringLiteral("select * from RASSYLKIUSER order by ID desc"),
            QStringLiteral("select * from RASSYLKIUSER order by "),
            {{"ID", "№", false, 47, c},
             {"NAME", "Название", false, 170, Qt::AlignLeft | Qt::AlignVCenter},
             {"FLGUSETIME", "ФВ", false, 30, c},
             // Wide enough for the whole time and date-time in this font.
             {"TIMEON", "от", false, 62, c},
             {"TIMEOFF", "до", false, 62, c},
             {"DTCREATE", "Создано", false, 140, c},
             {"DTPLAN", "Запланировано", false, 140, c},
             {"STATUS", "Ст.", false, 38, c}}};
}

} // namespace tlvx
