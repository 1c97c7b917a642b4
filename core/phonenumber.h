#pragma once
// One rule for a phone number wherever one enters (import, the client editor, the message editor,
// the mailing wizard's lists, tlvxctl): what people write becomes the stored form, and what is
// not a number is refused with its reason, never cut.
//
// The stored form of the international format ("M", clients' MPHONE, every mailing message) is
// the country code and the number, digits only, without "+": 79131234567. A Russian number
// written the national way (8 913 123-45-67, 9131234567) gets the country code 7.
#include <QString>

namespace tlvx {

enum class PhoneProblem { None, Empty, Letters, BadCharacter, MisplacedPlus, NoCountryCode, TooShort, TooLong };

struct PhoneNumber {
    QString number;                       // the stored form; empty unless ok()
    PhoneProblem problem = PhoneProblem::None;
    QChar bad;                            // the character refused (BadCharacter)
    int digits = 0;                       // digits found (TooShort, TooLong)
    bool ok() const { return problem == PhoneProblem::None; }
};

// The longest number the numbering plan allows (ITU-T E.164), country code included.
inline constexpr int kPhoneMaxDigits = 15;
// Besides digits, the keys a number field lets through: what people write between the digits.
inline const QString kPhoneTypedSeparators = QStringLiteral("+()-. ");
// A number of the other formats (short, national, the user's own ...) has at least this many digits.
inline constexpr int kPhoneMinOtherDigits = 3;

// written as typed or read; formatCode is the message's number-format code: "M" (international,
// the default) is normalised as above; the other codes keep the digits as written (a short
// number stays short), blanks, brackets and dashes dropped.
PhoneNumber NormalizePhone(const QString &written, const QString &formatCode = QStringLiteral("M"));

// The reason in words: "в номере буквы".
QString PhoneProblemText(const PhoneNumber &result);
// A whole sentence for a message box or a summary line: "Номер «abc» не годится: в номере буквы."
QString PhoneRefusalText(const QString &written, const PhoneNumber &result);

// The key two numbers are compared by (duplicates): the stored form when the number is one,
// otherwise the trimmed text as stored (an old entry still matches itself).
QString PhoneKey(const QString &stored);

} // namespace tlvx
