/*
 * Screens a mailing's recipient lines. Each line is split at its first ';' and a line whose number
 * part is empty is skipped without a word. A number that NormalizePhone refuses goes into
 * check.refused, and a repeat of the same number with the same trimmed text is counted as a
 * duplicate. Kept lines come back with the normalized number and the text as given. The counters
 * in check are added to, never reset, so one RecipientCheck can gather several calls.
 */
#include "mailings/recipientcheck.h"

#include "core/phonenumber.h"
#include "core/settings.h"

#include <QSet>

namespace tlvx {

QStringList CheckRecipientLines(const QStringList &lines, RecipientCheck &check)
{
    check.lines += lines.size();
    QStringList out;
    out.reserve(lines.size());
    QSet<QString> sent;
    for (const QString &line : lines) {
        const qsizetype semi = line.indexOf(QLatin1Char(';'));
        // A line without ';' has an empty number part, so the check below drops it: "N;Hi" gives
        // number "N" and text "Hi", while ";Hi" and "Hi" are both skipped.
        const QString written = semi < 0 ? QString() : line.left(semi);
        const QString text = semi < 0 ? line : line.mid(semi + 1);
        if (Trimmed(written).isEmpty())
            continue;
        const PhoneNumber phone = NormalizePhone(written);
        if (!phone.ok()) {
            check.refused << PhoneRefusalText(written, phone);
            continue;
        }
        // The key is the normalized number plus the trimmed text, and sent is local, so duplicates
        // are found only within one call: "N;Hi" and "N; Hi " count as one, and the first keeps
        // its untrimmed text.
        if (!sent.contains(phone.number + QLatin1Char('\n') + Trimmed(text))) {
            sent.insert(phone.number + QLatin1Char('\n') + Trimmed(text));
            out << phone.number + QLatin1Char(';') + text;
        } else {
            ++check.duplicates;
        }
    }
    check.kept += out.size();
    return out;
}

QStringList RecipientCheckSummary(const RecipientCheck &check, int maxListed)
{
    QStringList out;
    if (check.withoutNumber > 0)
        out << QStringLiteral("Клиентов без номера (им смс не будет): %1").arg(check.withoutNumber);
    if (!check.refused.isEmpty()) {
        out << QStringLiteral("Номера, которые не годятся (им смс не будет): %1").arg(check.refused.size());
        // With 13 refused and maxListed 10, ten are listed and a last line names the other 3.
        for (qsizetype i = 0; i < check.refused.size() && i < maxListed; ++i)
            out << QStringLiteral("  ") + check.refused.at(i);
        if (check.refused.size() > maxListed)
            out << QStringLiteral("  ... и еще %1").arg(check.refused.size() - maxListed);
    }
    if (check.duplicates > 0)
        out << QStringLiteral("повторы номеров: %1 (каждому номеру этот текст уйдет один раз)").arg(check.duplicates);
    return out;
}

} // namespace tlvx
