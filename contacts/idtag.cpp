/*
 * Builds "[ID] name" pick-list items and reads the ID back out of them.
 */
#include "contacts/idtag.h"

#include "core/settings.h"

namespace tlvx {

QString IdTaggedItem(qint64 id, const QString &name)
{
    return QLatin1Char('[') + QString::number(id) + QStringLiteral("] ") + Trimmed(name);
}

QString IdOfTaggedItem(const QString &item)
{
    const QString t = Trimmed(item);
    const qsizetype close = t.indexOf(QLatin1Char(']'));
    // A "]" in the first position is refused too; "[12] Anna" gives "12".
    if (close < 1)
        return {};
    return t.mid(1, close - 1);
}

bool IsTaggedItemOf(const QString &item, const QString &id)
{
    // Unlike IdOfTaggedItem this does not trim; id "12" does not match "[123] x".
    return item.startsWith(QLatin1Char('[') + id + QLatin1Char(']'));
}

} // namespace tlvx
