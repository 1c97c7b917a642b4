/*
 * Decides, from the field's text and caret alone, which typed character a decimal, user-name or
 * digit field accepts and as what; nothing here touches a widget.
 */
#include "admin/keyfilters.h"

namespace tlvx {

namespace {
bool isSeparator(QChar ch, QChar separator) { return ch == separator || ch == QLatin1Char('.') || ch == QLatin1Char(','); }
} // namespace

std::optional<QChar> DecimalKey(const QString &text, int caret, QChar typed, int limit, QChar separator)
{
    qsizetype sepAt = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // '.', ',' and the locale separator all count, so text holding either mark refuses a
        // second separator.
        if (isSeparator(text.at(i), separator)) {
            sepAt = i;
            break;
        }
    }
    if (typed == QLatin1Char('.') || typed == QLatin1Char(',')) {
        if (text.isEmpty() || caret <= 0 || sepAt >= 0)
            return std::nullopt;
        return separator;
    }
    if (DigitKey(typed)) {
        // Digits before the separator are never limited. With limit 2 and "1,234", a digit typed
        // at caret 1 is still accepted.
        if (sepAt >= 0 && text.size() - sepAt - 1 > limit && caret > sepAt)
            return std::nullopt;
        return typed;
    }
    return std::nullopt;
}

bool DigitKey(QChar typed) { return typed.unicode() >= u'0' && typed.unicode() <= u'9'; }

bool UserNameKey(QChar typed)
{
    const char16_t c = typed.unicode();
    return DigitKey(typed) || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

} // namespace tlvx
