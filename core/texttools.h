#pragma once
// Small text routines shared by every screen that writes a message.
#include <QString>
#include <QStringList>

namespace tlvx {

// Every Cyrillic letter replaced by its Latin piece (Щ -> SHCH, ъ -> ", ь -> _);
// everything else, blanks and line breaks included, is copied unchanged.
QString TranslitText(const QString &text);

// True when the text holds no Cyrillic letter (а..я, ё, А..Я, Ё); an empty text is Latin.
bool IsLatinText(const QString &text);

// Number format drop-down: captions in list order, the first one is the default.
const QStringList &numberFormatCaptions();
// The same order as the captions: "M", "S", "A", "B", "C", "D".
const QStringList &numberFormatCodes();
inline const QString kNumberFormatHint =
    QStringLiteral("Формат номера телефона, если не знаете, то оставьте как есть");
// Code for the drop-down text; a text that matches no caption gives "M".
QString numberFormatCode(const QString &dropDownText);
// Drop-down position for a stored code; an unknown code shows the default.
int numberFormatPosition(const QString &storedCode);

// "L" when the user asked for Latin letters or the text needs no Cyrillic, otherwise "R".
QString textTypeCode(const QString &text, bool translitChecked);

// Length as the server sees it: Windows-1251 characters, every line break ("\n", "\r\n"
// or a lone "\r") counted as the two characters CR LF. A character without a
// Windows-1251 form still counts as one.
int messageLength(const QString &text);

inline const QString kEditorLengthPrefix = QStringLiteral("Текущая длина сообщения: ");
inline const QString kShortLengthPrefix = QStringLiteral("длина сообщения: ");
// Text of the label under a message box: prefix followed by messageLength(text).
QString lengthLabelText(const QString &prefix, const QString &text);

// Every line break ("\r\n", "\n" or a lone "\r") written as CR LF, as every stored text has them.
QString WithCrLf(const QString &text);
// Line breaks as an edit box holds them ("\n").
QString WithLf(const QString &text);

// How a message text goes over the air: parts the operator bills, and what still fits into the
// last one. A text of the GSM 7-bit alphabet takes 160 characters in one part or 153 in each part
// of a longer one (a character of the alphabet's extension table, such as "€" or "{", takes two);
// any other character (Cyrillic letters among them) makes it a 70, or 67 per part, text.
struct SmsParts {
    int parts = 0;    // 0 for an empty text
    int leftInLast = 0; // characters that still fit into the last part
    bool gsm = true;  // false: the 70/67 encoding
};
// Line breaks count as CR LF, the way the text is stored.
SmsParts CountSmsParts(const QString &text);
// Label beside the length counter: "частей СМС: 2, осталось: 146".
QString smsPartsLabelText(const QString &text);

} // namespace tlvx
