/*
 * Builds the SQL text and parameters of the client search from the criteria of the search form.
 * Each criterion that is switched on and not empty becomes a WHERE term, and chosen groups or
 * events become joins on the client view. MonthNames gives the twelve month names in calendar
 * order.
 */
#include "contacts/clientsearch.h"

#include "contacts/clientops.h"
#include "contacts/groupops.h"
#include "core/settings.h"

namespace tlvx {

const QStringList &MonthNames()
{
    static const QStringList names{
        QStringLiteral("январь"), QStringLiteral("февраль"), QStringLiteral("март"),     QStringLiteral("апрель"),
        QStringLiteral("май"),    QStringLiteral("июнь"),    QStringLiteral("июль"),     QStringLiteral("август"),
        QStringLiteral("сентябрь"), QStringLiteral("октябрь"), QStringLiteral("ноябрь"), QStringLiteral("декабрь")};
    return names;
}

ListQuery ClientSearchQuery(const ClientCriteria &c)
{
    QStringList conds;
    QVariantList params;

    const QString mass = Trimmed(c.massText);
    // Only the trimmed text ДА, in any case, selects clients allowed mass mailings (FLGNOTMASS=0).
    // Any other non-empty text selects those forbidden.
    if (c.byMass && !mass.isEmpty())
        conds << (mass.toUpper() == QStringLiteral("ДА") ? QStringLiteral("FLGNOTMASS=0") : QStringLiteral("FLGNOTMASS=1"));

    const std::pair<const char *, const TextCriterion *> patterns[] = {
        {"NL", &c.NL}, {"NF", &c.NF}, {"NM", &c.NM}, {"MPHONE", &c.MPHONE}, {"EMAIL", &c.EMAIL}, {"WWW", &c.WWW}, {"POL", &c.POL}};
    for (const auto &[column, crit] : patterns) {
        const QString text = Trimmed(crit->text);
        if (!crit->on || text.isEmpty())
            continue;
        // The typed text is passed as a LIKE pattern unchanged, so wildcards in it act as
        // wildcards. Only the column name, taken from the fixed table above, enters the SQL text.
        conds << QString::fromLatin1(column) + QStringLiteral(" like ?");
        params << text;
    }

    if (c.byMonth) {
        conds << QStringLiteral("(DTDAYROJD is not NULL) and (extract(MONTH FROM DTDAYROJD))=?");
        params << c.month;
    }
    if (c.byRange) {
        QString range = QStringLiteral("cast(DTDAYROJD AS DATE)>=? and cast(DTDAYROJD AS DATE)<=?");
        // When the month term is present it already excludes NULL birthdays, so the range does not
        // repeat the check.
        if (!c.byMonth)
            range.prepend(QStringLiteral("(DTDAYROJD is not NULL) and "));
        conds << range;
        params << c.from << c.to;
    }

    // A client matches the groups when it is in at least one of them, the events when it is
    // bound to at least one of them. The chosen ones' clients are joined to the client view,
    // read once each, rather than looked up again for every client row.
    QString joins;
    QVariantList joinParams;
    auto related = [&](bool on, const QList<qint64> &ids, int relType, const char *alias) {
        // A switched-on criterion with no chosen IDs adds no join and so restricts nothing.
        if (!on || ids.isEmpty())
            return;
        joins += QStringLiteral(" JOIN %1 %2 ON %2.OB2=c.ID").arg(RelatedClientsTable(relType, ids.size()), QLatin1String(alias));
        for (qint64 id : ids)
            joinParams << id;
    };
    related(c.byGroups, c.groups, reltype::group, "g");
    related(c.byEvents, c.events, reltype::event, "e");

    ListQuery q;
    q.sql = QStringLiteral("SELECT ID,MPHONE,NL,NF,NM,PERS,NDEF,EMAIL,WWW,POL,DTDAYROJD FROM CLIENTS2USER c") + joins;
    if (!conds.isEmpty())
        q.sql += QStringLiteral(" WHERE ") + conds.join(QStringLiteral(" AND "));
    q.sql += QStringLiteral(" ORDER BY ID");
    // Join parameters come first because the joins precede the WHERE in the text; for example, two
    // groups and a month give [g1, g2, month].
    q.params = joinParams + params;
    return q;
}

} // namespace tlvx
