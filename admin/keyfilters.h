#pragma once
// The key filters of the administration editors, as plain rules on the field's text: which
// typed character passes, and as what.
#include <QChar>
#include <QString>
#include <optional>

namespace tlvx {

// Decimal field with a limit: a comma or a point passes, as the locale's separator, only when the
// text is not empty, holds no separator yet and the caret is not at its start; a digit is refused
// when the text holds a separator, more than `limit` characters follow it and the caret stands
// after it (so at most limit + 1 decimals are typed at the end); anything else is refused.
// Returns the character to insert, or nothing when the key is refused.
std::optional<QChar> DecimalKey(const QString &text, int caret, QChar typed, int limit, QChar separator);

// Digits and Latin letters (user names); digits only (mobile numbers).
bool UserNameKey(QChar typed);
bool DigitKey(QChar typed);

} // namespace tlvx
