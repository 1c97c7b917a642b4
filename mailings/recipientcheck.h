#pragma once
// The recipient lines of a mailing before the writer gets them, whatever their source (a group,
// picked clients, a file, typed numbers): every number in its stored form, a line whose number
// is none left out and named, and one text sent to one number once.
#include <QString>
#include <QStringList>

namespace tlvx {

struct RecipientCheck {
    qsizetype lines = 0;         // lines given
    qsizetype kept = 0;          // lines the mailing stores
    qsizetype duplicates = 0;    // lines left out: the same text to the same number again
    qsizetype withoutNumber = 0; // clients of the directory without a mobile number (no line made)
    QStringList refused;         // one sentence per line whose number is none
};

// lines are "number;text" (the number is everything before the first ";"); a line with nothing
// before the ";" is dropped without a word, as the writer always dropped it.
QStringList CheckRecipientLines(const QStringList &lines, RecipientCheck &check);

// What the wizard's summary and tlvxctl say of the check: nothing when every line is kept.
// At most maxListed refused numbers are named.
QStringList RecipientCheckSummary(const RecipientCheck &check, int maxListed = 10);

} // namespace tlvx
