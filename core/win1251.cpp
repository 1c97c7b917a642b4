#include "core/win1251.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace tlvx {

EncodingError::EncodingError(const QString &message, QChar offending)
    : std::runtime_error(message.toStdString()), m_message(message), m_offending(offending)
{
}

bool tryToWin1251(const QString &text, QByteArray *out)
{
    QStringEncoder enc("windows-1251");
    QByteArray bytes = enc.encode(text);
    if (enc.hasError())
        return false;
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
    QStringDecoder dec("windows-1251");
    return dec.decode(bytes);
}

QString fromWin1251(const char *data, qsizetype size)
{
    return fromWin1251(QByteArray::fromRawData(data, size));
}

} // namespace tlvx
