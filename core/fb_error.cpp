// Errors of the Firebird layer: the library's status turned into fb::Error, and what an error means.
#include "core/fb_internal.h"

#include "core/stopsignals.h"
#include "core/win1251.h"

#include <ibase.h>

#include <atomic>

using namespace Firebird;

namespace tlvx::fb {

using namespace detail;

namespace detail {

namespace {
std::atomic<bool> libraryUsed{false};
}

IMaster *master()
{
    static IMaster *m = [] {
        libraryUsed = true;
        return fb_get_master_interface();
    }();
    return m;
}

IUtil *util() { return master()->getUtilInterface(); }

QString decodeMessage(const char *text)
{
    // The library's own texts are ASCII; names from the database come in the attachment's charset.
    const QByteArray bytes(text);
    QString s = QString::fromUtf8(bytes);
    if (s.contains(QChar::ReplacementCharacter))
        s = fromWin1251(bytes);
    return s;
}

Error toError(IStatus *st)
{
    char buf[4096];
    util()->formatStatus(buf, sizeof buf, st);
    std::vector<long> codes;
    const intptr_t *v = st->getErrors();
    while (v && *v != isc_arg_end) {
        const intptr_t arg = v[0];
        if (arg == isc_arg_gds)
            codes.push_back(long(v[1]));
        v += (arg == isc_arg_cstring) ? 3 : 2;
    }
    char state[6] = {0};
    fb_sqlstate(state, reinterpret_cast<const ISC_STATUS *>(st->getErrors()));
    return Error(decodeMessage(buf).trimmed(), std::move(codes), QString::fromLatin1(state));
}

QByteArray encodeText(const QString &s) { return toWin1251(s); }

} // namespace detail

Error::Error(const QString &text, std::vector<long> codes, const QString &sqlState)
    : std::runtime_error(text.toStdString()), m_text(text), m_codes(std::move(codes)), m_sqlState(sqlState)
{
}

bool Error::hasCode(long c) const
{
    return std::find(m_codes.begin(), m_codes.end(), c) != m_codes.end();
}

bool Error::isConnectionLost() const
{
    static const long lost[] = {isc_network_error, isc_net_connect_err, isc_net_read_err, isc_net_write_err,
                                isc_lost_db_connection, isc_conn_lost, isc_att_shutdown, isc_shutdown,
                                isc_unavailable, isc_bad_db_handle, isc_connect_reject};
    return std::any_of(std::begin(lost), std::end(lost), [this](long c) { return hasCode(c); });
}

bool ShutdownLibrary(int timeoutMs)
{
    if (!libraryUsed)
        return true;
    // Attachments still open are closed, the engine's and the library's own threads end: the
    // exit-time handlers then find nothing left to do.
    return fb_shutdown(unsigned(timeoutMs), fb_shutrsn_app_stopped) == 0;
}

bool IsRemoteDatabase(const QString &database)
{
    // "C:\db.fdb" is a drive letter, not a host; "\\host\path" is a named pipe.
    const qsizetype colon = database.indexOf(QLatin1Char(':'));
    return colon > 1 || database.startsWith(QLatin1String("\\\\"));
}

bool Error::isLockConflict() const
{
    return hasCode(code::deadlock) || hasCode(code::lockConflict) || hasCode(code::updateConflict)
        || hasCode(code::concurrentTransaction);
}

} // namespace tlvx::fb
