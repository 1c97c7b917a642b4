#pragma once
// Every text the client stores or exchanges is Windows-1251; these are the only crossings.
#include <QByteArray>
#include <QString>
#include <stdexcept>

namespace tlvx {

// A character Windows-1251 cannot hold; its message is ready to be shown to the user.
class EncodingError : public std::runtime_error {
public:
    EncodingError(const QString &message, QChar offending);
    QString message() const { return m_message; }
    QChar offending() const { return m_offending; }

private:
    QString m_message;
    QChar m_offending;
};

// Throws EncodingError naming the first character without a Windows-1251 form.
QByteArray toWin1251(const QString &text);
// Same, without throwing: false when some character has no Windows-1251 form.
bool tryToWin1251(const QString &text, QByteArray *out);
QString fromWin1251(const QByteArray &bytes);
QString fromWin1251(const char *data, qsizetype size);

} // namespace tlvx
