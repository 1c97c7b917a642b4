#pragma once
// The search of the client selection dialog: its criteria and the statement built from them.
// Every typed value travels as a parameter; "%" and "_" typed by the user keep their meaning as
// LIKE wildcards, and none is added.
#include "core/listmodel.h"

#include <QDate>
#include <QList>
#include <QString>

namespace tlvx {

struct TextCriterion {
    bool on = false;
    QString text; // as typed; trimmed here
};

struct ClientCriteria {
    bool byGroups = false;
    QList<qint64> groups; // IDs of the ticked groups, in list order
    bool byEvents = false;
    QList<qint64> events;
    bool byMass = false;
    QString massText; // "ДА" lists clients open to mass mailings, anything else those closed
    TextCriterion NL, NF, NM, MPHONE, EMAIL, WWW, POL;
    bool byMonth = false;
    int month = 1; // 1 = январь
    bool byRange = false;
    QDate from, to; // both ends included
};

// "SELECT ... FROM CLIENTS2USER [WHERE ...] ORDER BY ID" with its parameters.
ListQuery ClientSearchQuery(const ClientCriteria &c);

// Month names of the birthday-month criterion, январь first.
const QStringList &MonthNames();

} // namespace tlvx
