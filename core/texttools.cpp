#include "core/texttools.h"

#include <QHash>
#include <QVector>

#include <string>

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

QString WithCrLf(const QString &text)
{
    QString out = WithLf(text);
    out.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return out;
}

QString WithLf(const QString &text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

namespace {

// Septets a character takes in the GSM 7-bit default alphabet: 1, 2 for the extension table,
// 0 when the alphabet lacks it.
int gsmSeptets(char32_t c)
{
    static const std::u32string basic =
        U"@\u00A3$\u00A5\u00E8\u00E9\u00F9\u00EC\u00F2\u00C7\n\u00D8\u00F8\r\u00C5\u00E5"
        U"\u0394_\u03A6\u0393\u039B\u03A9\u03A0\u03A8\u03A3\u0398\u039E\u00C6\u00E6\u00DF\u00C9"
        U" !\"#\u00A4%&'()*+,-./0123456789:;<=>?"
        U"\u00A1ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C4\u00D6\u00D1\u00DC\u00A7"
        U"\u00BFabcdefghijklmnopqrstuvwxyz\u00E4\u00F6\u00F1\u00FC\u00E0";
    static const std::u32string extension = U"\f^{}\\[~]|\u20AC";
    if (basic.find(c) != std::u32string::npos)
        return 1;
    if (extension.find(c) != std::u32string::npos)
        return 2;
    return 0;
}

// Fills parts of the given size with the characters' costs; a character never straddles two parts.
SmsParts pack(const QVector<int> &costs, int single, int multi, bool gsm)
{
    SmsParts r;
    r.gsm = gsm;
    int total = 0;
    for (int c : costs)
        total += c;
    if (total <= single) {
        r.parts = total > 0 ? 1 : 0;
        r.leftInLast = single - total;
        return r;
    }
    int used = 0;
    r.parts = 1;
    for (int c : costs) {
        if (used + c > multi) {
            ++r.parts;
            used = 0;
        }
        used += c;
    }
    r.leftInLast = multi - used;
    return r;
}

} // namespace

SmsParts CountSmsParts(const QString &text)
{
    const QString stored = WithCrLf(text);
    QVector<int> septets;
    bool gsm = true;
    for (char32_t c : stored.toUcs4()) {
        const int n = gsmSeptets(c);
        if (n == 0) {
            gsm = false;
            break;
        }
        septets << n;
    }
    if (gsm)
        return pack(septets, 160, 153, true);
    // UCS-2: one unit a character, two for one outside the basic plane.
    QVector<int> units;
    for (char32_t c : stored.toUcs4())
        units << (c > 0xFFFF ? 2 : 1);
    return pack(units, 70, 67, false);
}

QString smsPartsLabelText(const QString &text)
{
    const SmsParts p = CountSmsParts(text);
    return QStringLiteral("частей СМС: %1, осталось: %2").arg(p.parts).arg(p.leftInLast);
}

} // namespace tlvx
