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

} // namespace tlvx
