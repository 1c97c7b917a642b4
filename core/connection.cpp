#include "core/connection.h"

#include "core/win1251.h"

#include <memory>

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

qint64 ExecuteForIds(fb::Transaction &tr, const QString &sqlWithInList, const QList<qint64> &ids,
                     const QVariantList &leadingParams)
{
    auto marks = [](qsizetype n) {
        QString m;
        m.reserve(n * 2);
        for (qsizetype i = 0; i < n; ++i)
            m += i ? QStringLiteral(",?") : QStringLiteral("?");
        return m;
    };
    qint64 changed = 0;
    // Full chunks share one statement prepared once; the remainder gets its own.
    std::unique_ptr<fb::Statement> full;
    for (qsizetype from = 0; from < ids.size(); from += IdChunkSize) {
        const qsizetype count = std::min<qsizetype>(IdChunkSize, ids.size() - from);
        QVariantList params = leadingParams;
        params.reserve(leadingParams.size() + count);
        for (qsizetype i = from; i < from + count; ++i)
            params << ids.at(i);
        if (count == IdChunkSize) {
            if (!full)
                full = std::make_unique<fb::Statement>(tr, sqlWithInList.arg(marks(count)));
            changed += full->execute(params);
        } else {
            changed += fb::Statement(tr, sqlWithInList.arg(marks(count))).execute(params);
        }
    }
    return changed;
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

QString FailureCause(const std::exception &e)
{
    auto *f = dynamic_cast<const fb::Error *>(&e);
    if (!f)
        return FailureText(e);
    if (f->codes().empty())
        return f->text(); // the layer's own refusal, already in Russian
    if (f->isConnectionLost())
        return failure_text::connectionLost;
    if (f->isNoPermission())
        return failure_text::noPermission;
    if (f->isLockConflict())
        return failure_text::lockConflict;
    if (f->hasCode(fb::code::cancelled))
        return failure_text::cancelled;
    return {};
}

QString FailureDetail(const std::exception &e)
{
    auto *f = dynamic_cast<const fb::Error *>(&e);
    return f && !f->codes().empty() ? f->text() : QString();
}

} // namespace tlvx
