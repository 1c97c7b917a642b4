#include "core/texttools.h"

#include <QHash>

namespace tlvx {

namespace {

// Two aligned strings: each Cyrillic letter is followed by as many blanks as its Latin
// piece has characters beyond the first.
const char16_t kCyrillicRow[] = u"абвгдеё ж зий клмнопрстуфх цч ш щ   ъыьэ ю я ";
const char16_t kLatinRow[] = u"abvgdejozhzijjklmnoprstufkhcchshshch\"y_ehjuja";

// Small and capital letters to their finished pieces (capitals get upper-case Latin).
QHash<char16_t, QString> buildTranslitTable()
{
    const QString cyr = QString::fromUtf16(kCyrillicRow);
    const QString lat = QString::fromUtf16(kLatinRow);
    Q_ASSERT(cyr.size() == lat.size());
    QHash<char16_t, QString> table;
    for (qsizetype i = 0; i < cyr.size(); ++i) {
        const QChar letter = cyr.at(i);
        if (letter == u' ')
            continue;
        qsizetype len = 1;
        while (i + len < cyr.size() && cyr.at(i + len) == u' ')
            ++len;
        const QString piece = lat.mid(i, len);
        table.insert(letter.unicode(), piece);
        // Only Latin letters are raised: the double quote and the underscore stay.
        table.insert(letter.toUpper().unicode(), piece.toUpper());
    }
    return table;
}

const QHash<char16_t, QString> &translitTable()
{
    static const QHash<char16_t, QString> table = buildTranslitTable();
    return table;
}

bool isCyrillicLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'А' && u <= u'я') || u == u'ё' || u == u'Ё';
}

bool isTrimmable(QChar c)
{
    return c.unicode() <= u' ' || c.category() == QChar::Other_Control;
}

// Blanks and control characters off both ends.
QString trimmedText(const QString &text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && isTrimmable(text.at(from)))
        ++from;
    while (to > from && isTrimmable(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

// Latin letters only: a caption is recognised exactly as the list spells it, so a
// Cyrillic letter in another case matches nothing and the default code is kept.
QString asciiLower(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return out;
}

} // namespace

QString TranslitText(const QString &text)
{
    const auto &table = translitTable();
    QString out;
    out.reserve(text.size() + text.size() / 4);
    for (QChar c : text) {
        const auto it = table.constFind(c.unicode());
        if (it == table.constEnd())
            out += c;
        else
            out += *it;
    }
    return out;
}

bool IsLatinText(const QString &text)
{
    for (QChar c : text) {
        if (isCyrillicLetter(c))
            return false;
    }
    return true;
}

const QStringList &numberFormatCaptions()
{
    static const QStringList captions = {
        QStringLiteral("международный"),
        QStringLiteral("специальный"),
        QStringLiteral("внутренний"),
        QStringLiteral("национальный"),
        QStringLiteral("номер пользователя"),
        QStringLiteral("сокращенный"),
    };
    return captions;
}

const QStringList &numberFormatCodes()
{
    static const QStringList codes = {
        QStringLiteral("M"), QStringLiteral("S"), QStringLiteral("A"),
        QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D"),
    };
    return codes;
}

QString numberFormatCode(const QString &dropDownText)
{
    const qsizetype pos = numberFormatCaptions().indexOf(asciiLower(trimmedText(dropDownText)));
    return numberFormatCodes().at(pos < 0 ? 0 : pos);
}

int numberFormatPosition(const QString &storedCode)
{
    const qsizetype pos = numberFormatCodes().indexOf(trimmedText(storedCode));
    return pos < 0 ? 0 : int(pos);
}

QString textTypeCode(const QString &text, bool translitChecked)
{
    if (translitChecked || IsLatinText(trimmedText(text)))
        return QStringLiteral("L");
    return QStringLiteral("R");
}

int messageLength(const QString &text)
{
    // Windows-1251 is one byte a character, so this is a count of characters; one that
    // the code page lacks (a surrogate pair included) still counts as one.
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            // Stored as CR LF whichever form the edit box produced.
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            count += 2;
        } else {
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
                ++i;
            ++count;
        }
    }
    return int(count);
}

QString lengthLabelText(const QString &prefix, const QString &text)
{
    return prefix + QString::number(messageLength(text));
}

} // namespace tlvx
