#include "core/win1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <optional>

namespace tlvx {

EncodingError::EncodingError(const QString &message, QChar offending)
    : std::runtime_error(message.toStdString()), m_message(message), m_offending(offending)
{
}

bool tryToWin1251(const QString &text, QByteArray *out)
{
    // Opening the converter costs more than converting a short text: keep one, and drop it
    // after an error, since its error flag sticks.
    static thread_local std::optional<QStringEncoder> enc;
    if (!enc)
        enc.emplace("windows-1251", QStringConverter::Flag::Stateless);
    QByteArray bytes = enc->encode(text);
    if (enc->hasError()) {
        enc.reset();
        return false;
    }
    if (out)
        *out = bytes;
    return true;
}

QByteArray toWin1251(const QString &text)
{
    QByteArray bytes;
    if (tryToWin1251(text, &bytes))
        return bytes;
    // Find the culprit one character at a time so the user sees what to fix.
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        QString piece = text.mid(i, len);
        if (!tryToWin1251(piece, nullptr))
            throw EncodingError(QStringLiteral("Символ «%1» нельзя сохранить в кодировке Windows-1251. Замените или удалите его.")
                                    .arg(piece),
                                text.at(i));
        i += len - 1;
    }
    throw EncodingError(QStringLiteral("Текст нельзя сохранить в кодировке Windows-1251."), QChar());
}

QString fromWin1251(const QByteArray &bytes)
{
    static thread_local std::optional<QStringDecoder> dec;
    if (!dec)
        dec.emplace("windows-1251", QStringConverter::Flag::Stateless);
    QString text = dec->decode(bytes);
    if (dec->hasError())
        dec.reset();
    return text;
}

QString fromWin1251(const char *data, qsizetype size)
{
    return fromWin1251(QByteArray::fromRawData(data, size));
}

} // namespace tlvx
