/*
 * Turns a phone number as written into its stored form or a refusal with a reason. NormalizePhone
 * scans the text once: it keeps the digits, allows one leading plus and the separators, and stops
 * at the first letter or other character. For the international format it then strips a dialling
 * prefix, supplies or replaces the Russian country code and checks the length. PhoneProblemText
 * and PhoneRefusalText put a refusal's problem, digit count and character into words, and PhoneKey
 * compares stored numbers by their normalised form.
 */
#include "core/phonenumber.h"

#include "core/settings.h"

namespace tlvx {

namespace {

// What people put between the digits: blanks (a spreadsheet's no-break and thin ones too),
// dashes of every length, brackets around the code, points.
bool isSeparator(QChar c)
{
    // Besides ASCII the set holds 0x00A0 no-break space, 0x2007 figure space, 0x2009 thin space,
    // 0x202F narrow no-break space, 0x2010 to 0x2015 hyphens and dashes, and 0x2212 minus sign.
    const char16_t u = c.unicode();
    return u == ' ' || u == '\t' || u == 0x00A0 || u == 0x2007 || u == 0x2009 || u == 0x202F || u == '-' ||
           (u >= 0x2010 && u <= 0x2015) || u == 0x2212 || u == '(' || u == ')' || u == '.';
}

// First digit of a Russian number of ten digits (mobile 9, the area codes 3, 4 and 8).
bool russianNationalStart(QChar c)
{
    return c == QLatin1Char('3') || c == QLatin1Char('4') || c == QLatin1Char('8') || c == QLatin1Char('9');
}

PhoneNumber problem(PhoneProblem p, int digits = 0, QChar bad = {})
{
    PhoneNumber r;
    r.problem = p;
    r.digits = digits;
    r.bad = bad;
    return r;
}

} // namespace

PhoneNumber NormalizePhone(const QString &written, const QString &formatCode)
{
    const QString text = Trimmed(written);
    if (text.isEmpty())
        return problem(PhoneProblem::Empty);
    QString digits;
    bool plus = false;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            digits += c;
        } else if (c == QLatin1Char('+')) {
            // A plus after a digit, or a second plus, is refused: "7+913" and "++7" both give
            // MisplacedPlus.
            if (plus || !digits.isEmpty())
                return problem(PhoneProblem::MisplacedPlus);
            plus = true;
        } else if (c.isLetter()) {
            return problem(PhoneProblem::Letters);
        } else if (!isSeparator(c)) {
            return problem(PhoneProblem::BadCharacter, 0, c);
        }
    }
    // Text made only of a plus or separators, such as "( - )", reaches here with no digits.
    if (digits.isEmpty())
        return problem(PhoneProblem::Empty);

    // A blank format code counts as "M".
    const bool international = Trimmed(formatCode).isEmpty() || Trimmed(formatCode) == QLatin1String("M");
    if (!international) {
        // Other formats keep the digits exactly as found: "(01) 2" passes as "012", two digits are
        // TooShort and sixteen are TooLong.
        if (digits.size() < kPhoneMinOtherDigits)
            return problem(PhoneProblem::TooShort, int(digits.size()));
        if (digits.size() > kPhoneMaxDigits)
            return problem(PhoneProblem::TooLong, int(digits.size()));
        PhoneNumber r;
        r.number = digits;
        return r;
    }

    // The international prefixes dialled before a country code: 00, and 8-10 from Russia.
    if (!plus && digits.startsWith(QLatin1String("00"))) {
        digits.remove(0, 2);
        plus = true;
    } else if (!plus && digits.startsWith(QLatin1String("810")) && digits.size() >= 13) {
        digits.remove(0, 3);
        plus = true;
    }
    // Examples: "8 913 123-45-67" has 11 digits starting with 8 and becomes 79131234567;
    // "9131234567" gets 7 prepended; a 10-digit number starting with 7 is kept and fails as
    // TooShort; ten digits starting with 0, 1, 2, 5 or 6 give NoCountryCode.
    if (!plus) {
        if (digits.size() == 11 && digits.at(0) == QLatin1Char('8'))
            digits[0] = QLatin1Char('7');
        else if (digits.size() == 10 && russianNationalStart(digits.at(0)))
            digits.prepend(QLatin1Char('7'));
        else if (digits.size() == 10 && digits.at(0) != QLatin1Char('7'))
            return problem(PhoneProblem::NoCountryCode, int(digits.size()));
    }
    const int n = int(digits.size());
    // Country code 7 (Russia, Kazakhstan) numbers have exactly ten digits after it.
    const bool seven = digits.at(0) == QLatin1Char('7');
    // Without a plus fewer than 11 digits are too short: "12345678" is refused, "+12345678" passes
    // with eight digits.
    if (n < (seven ? 11 : 8) || (!plus && n < 11))
        return problem(PhoneProblem::TooShort, n);
    // A 12-digit number starting with 7 is TooLong even with a plus.
    if (n > (seven ? 11 : kPhoneMaxDigits))
        return problem(PhoneProblem::TooLong, n);
    PhoneNumber r;
    r.number = digits;
    return r;
}

QString PhoneProblemText(const PhoneNumber &r)
{
    switch (r.problem) {
    case PhoneProblem::None:
        return {};
    case PhoneProblem::Empty:
        return QStringLiteral("в номере нет цифр");
    case PhoneProblem::Letters:
        return QStringLiteral("в номере буквы");
    case PhoneProblem::BadCharacter:
        // The refused character itself is shown in the quotes.
        return QStringLiteral("в номере знак «%1»").arg(r.bad);
    case PhoneProblem::MisplacedPlus:
        return QStringLiteral("«+» может стоять только в начале номера");
    case PhoneProblem::NoCountryCode:
        return QStringLiteral("нет кода страны");
    case PhoneProblem::TooShort:
        return QStringLiteral("слишком короткий номер (цифр: %1)").arg(r.digits);
    case PhoneProblem::TooLong:
        return QStringLiteral("слишком длинный номер (цифр: %1)").arg(r.digits);
    }
    // Reached only for a value outside the enum.
    return {};
}

QString PhoneRefusalText(const QString &written, const PhoneNumber &r)
{
    return QStringLiteral("Номер «%1» не годится: %2.").arg(Trimmed(written), PhoneProblemText(r));
}

QString PhoneKey(const QString &stored)
{
    const PhoneNumber r = NormalizePhone(stored);
    // Example: "8 913 123-45-67" and "+7 913 1234567" both give the key 79131234567, so they count
    // as duplicates.
    return r.ok() ? r.number : Trimmed(stored);
}

} // namespace tlvx
