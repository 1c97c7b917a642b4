#include "core/connection.h"

#include "core/win1251.h"

namespace tlvx {

void DbConnection::open() { m_att.open(databaseName, params); }

bool ConnectDatabase(DbConnection &conn, const main_settings_rec_type &s, QString &errorText, bool &flgOpened)
{
    errorText.clear();
    if (conn.isOpen()) {
        if (flgOpened) {
            errorText = connect_text::alreadyOpen;
            return false;
        }
        return true; // flgOpened stays false: this call set nothing
    }
    if (s.DBFBfile.isEmpty()) {
        errorText = connect_text::noFile;
        return false;
    }
    if (s.DBFBusername.isEmpty()) {
        errorText = connect_text::noUser;
        return false;
    }
    if (s.DBFBpwd.isEmpty()) {
        errorText = connect_text::noPassword;
        return false;
    }
    QString database;
    if (s.DBFBlocal) {
        database = s.DBFBfile;
    } else {
        if (s.DBFBserver.isEmpty()) {
            errorText = connect_text::noServer;
            return false;
        }
        database = s.DBFBserver + QLatin1Char(':') + s.DBFBfile;
    }

    flgOpened = true;
    conn.databaseName = database;
    conn.params = QStringList{QStringLiteral("lc_ctype=WIN1251"), QStringLiteral("user_name=") + s.DBFBusername,
                              QStringLiteral("password=") + s.DBFBpwd};
    if (!Trimmed(s.DBFBrole).isEmpty())
        conn.params << QStringLiteral("sql_role_name=") + s.DBFBrole;

    try {
        conn.open();
        try {
            conn.attachment().ping();
        } catch (...) {
            try {
                conn.close();
            } catch (...) {
            }
            throw;
        }
    } catch (const std::exception &) {
        errorText = connect_text::notEstablished;
        return false;
    }
    return true;
}

QString FailureText(const std::exception &e)
{
    if (auto *c = dynamic_cast<const ConnectFailed *>(&e))
        return c->text();
    if (auto *f = dynamic_cast<const fb::Error *>(&e))
        return f->text();
    if (auto *enc = dynamic_cast<const EncodingError *>(&e))
        return enc->message();
    return QString::fromUtf8(e.what());
}

} // namespace tlvx
