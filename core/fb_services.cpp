// The services manager: users of the security database.
#include "core/fb_internal.h"

#include "core/win1251.h"

#include <ibase.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

using namespace Firebird;

namespace tlvx::fb {

using namespace detail;

// ---------------------------------------------------------------------------------------------
// Services manager

ServiceManager::ServiceManager() = default;

// Any error from detach is swallowed here, since a destructor must not throw; call detach()
// directly to see it.
ServiceManager::~ServiceManager()
{
    try {
        detach();
    } catch (...) {
    }
}

// Throws if a services manager is already attached. The credentials travel as UTF-8 under the
// UTF-8 tag, and a role that is blank after trimming is left out. The service name is
// "service_mgr" for an empty server, otherwise the trimmed server plus ":service_mgr", e.g. " db1
// " becomes "db1:service_mgr".
void ServiceManager::attach(const QString &server, const QString &user, const QString &password, const QString &role)
{
    if (m_svc)
        throw Error(QStringLiteral("Служба безопасности уже подключена"), {}, {});
    guarded([&] {
        Status st;
        IXpbBuilder *spb = util()->getXpbBuilder(&st, IXpbBuilder::SPB_ATTACH, nullptr, 0);
        struct BuilderGuard {
            IXpbBuilder *b;
            ~BuilderGuard() { b->dispose(); }
        } guard{spb};
        // The services manager speaks UTF-8, whatever charset the database uses.
        spb->insertTag(&st, isc_spb_utf8_filename);
        spb->insertString(&st, isc_spb_user_name, user.toUtf8().constData());
        spb->insertString(&st, isc_spb_password, password.toUtf8().constData());
        if (!role.trimmed().isEmpty())
            spb->insertString(&st, isc_spb_sql_role_name, role.trimmed().toUtf8().constData());
        IProvider *prov = master()->getDispatcher();
        struct ProvGuard {
            IProvider *p;
            ~ProvGuard() { p->release(); }
        } pg{prov};
        // Only the service name is converted with the local 8-bit encoding; the strings in the
        // buffer are UTF-8.
        const QByteArray name = (server.trimmed().isEmpty() ? QStringLiteral("service_mgr")
                                                            : server.trimmed() + QStringLiteral(":service_mgr"))
                                    .toLocal8Bit();
        // m_svc is set only when the call returns; a failure leaves it null and guarded() rethrows
        // it as Error.
        m_svc = prov->attachServiceManager(&st, name.constData(), spb->getBufferLength(&st), spb->getBuffer(&st));
    });
}

void ServiceManager::detach()
{
    if (!m_svc)
        return;
    // The member is cleared before detaching, so a failed detach is not tried again by the
    // destructor; on failure the handle is released and the error is rethrown as Error.
    IService *svc = m_svc;
    m_svc = nullptr;
    try {
        Status st;
        svc->detach(&st);
    } catch (const FbException &e) {
        const Error err = toError(e.getStatus());
        svc->release();
        throw err;
    }
}

void ServiceManager::ping()
{
    if (!m_svc)
        throw Error(QStringLiteral("Служба безопасности не подключена"), {}, {});
    // The version reply is not inspected: only a library failure makes the ping throw.
    guarded([&] {
        Status st;
        const unsigned char item = isc_info_svc_server_version;
        unsigned char buf[256] = {0};
        m_svc->query(&st, 0, nullptr, 1, &item, sizeof buf, buf);
    });
}

namespace {

// Returns a copy of the builder's bytes, because the builder is disposed when the lambda ends. The
// action tag goes first, then each string with its tag, encoded as UTF-8.
std::vector<unsigned char> buildStart(unsigned char action, const std::vector<std::pair<unsigned char, QString>> &strings)
{
    return guarded([&] {
        Status st;
        IXpbBuilder *spb = util()->getXpbBuilder(&st, IXpbBuilder::SPB_START, nullptr, 0);
        struct BuilderGuard {
            IXpbBuilder *b;
            ~BuilderGuard() { b->dispose(); }
        } guard{spb};
        spb->insertTag(&st, action);
        for (const auto &[tag, value] : strings)
            spb->insertString(&st, tag, value.toUtf8().constData());
        const unsigned char *b = spb->getBuffer(&st);
        return std::vector<unsigned char>(b, b + spb->getBufferLength(&st));
    });
}

} // namespace

// Starts the action, reads its output, then waits until the server no longer reports it as
// running, so that the next action is not refused as busy.
void ServiceManager::runAction(const std::vector<unsigned char> &spb)
{
    if (!m_svc)
        throw Error(QStringLiteral("Служба безопасности не подключена"), {}, {});
    constexpr long serviceBusy = 335544716; // isc_svc_in_use: the previous action is still ending
    // Attempts 0 through 20 make 21 starts at most, 50 ms apart, about one second in all. After
    // that, or on any other error, the error propagates.
    for (int attempt = 0;; ++attempt) {
        try {
            guarded([&] {
                Status st;
                m_svc->start(&st, unsigned(spb.size()), spb.data());
            });
            break;
        } catch (const Error &e) {
            if (!e.hasCode(serviceBusy) || attempt == 20)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    try {
        drainOutput(false);
    } catch (...) {
        // A refused action still ends on the server; the next one must not find it running.
        try {
            waitIdle();
        } catch (...) {
        }
        throw;
    }
    waitIdle();
}

// Polls up to 500 times, 10 ms apart, about five seconds. When the limit is reached it returns
// without an error.
void ServiceManager::waitIdle()
{
    // The output ends a moment before the action does; an action started meanwhile is refused
    // with "service is currently busy".
    guarded([&] {
        Status st;
        const unsigned char item = isc_info_svc_running;
        for (int i = 0; i < 500; ++i) {
            unsigned char buf[16] = {0};
            m_svc->query(&st, 0, nullptr, 1, &item, sizeof buf, buf);
            // A reply that does not begin with the requested item is taken as idle, as is a
            // running flag of 0.
            if (buf[0] != item || isc_vax_integer(reinterpret_cast<const ISC_SCHAR *>(buf + 1), 4) == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
}

// Each reply holds the item byte, a two-byte little-endian length, then the data. For example
// item, 0x05, 0x00 appends the next 5 bytes. Reading stops at the first reply without the item or
// with length 0.
QByteArray ServiceManager::drainOutput(bool users)
{
    // Reads the action's output to its end; for a user listing, the raw user records.
    QByteArray collected;
    guarded([&] {
        Status st;
        const unsigned char item = users ? isc_info_svc_get_users : isc_info_svc_line;
        std::vector<unsigned char> buf(serviceBufferSize);
        for (;;) {
            m_svc->query(&st, 0, nullptr, 1, &item, unsigned(buf.size()), buf.data());
            const unsigned char *p = buf.data();
            if (*p != item)
                break;
            ++p;
            // Little-endian: p[0] is the low byte, so 0x05 0x00 gives 5.
            const unsigned len = unsigned(p[0]) | (unsigned(p[1]) << 8);
            p += 2;
            if (len == 0)
                break;
            collected.append(reinterpret_cast<const char *>(p), len);
        }
    });
    return collected;
}

// Unlike runAction, this starts without the busy retry and without waiting for idle afterwards;
// the output is drained to its end instead.
QVector<SecurityUser> ServiceManager::listUsers()
{
    if (!m_svc)
        throw Error(QStringLiteral("Служба безопасности не подключена"), {}, {});
    const std::vector<unsigned char> spb = buildStart(isc_action_svc_display_user, {});
    guarded([&] {
        Status st;
        m_svc->start(&st, unsigned(spb.size()), spb.data());
    });
    const QByteArray raw = drainOutput(true);
    QVector<SecurityUser> users;
    const auto *p = reinterpret_cast<const unsigned char *>(raw.constData());
    const auto *end = p + raw.size();
    auto readLen = [](const unsigned char *q) { return unsigned(q[0]) | (unsigned(q[1]) << 8); };
    // String items carry a two-byte length and integer items four bytes. A username opens a new
    // user, and later fields fill the last one. Fields that come before any username are dropped,
    // and group names are read but not stored. A truncated record returns the users parsed so far.
    while (p < end) {
        const unsigned char tag = *p++;
        switch (tag) {
        case isc_spb_sec_username:
        case isc_spb_sec_firstname:
        case isc_spb_sec_middlename:
        case isc_spb_sec_lastname:
        case isc_spb_sec_groupname: {
            if (end - p < 2)
                return users;
            const unsigned len = readLen(p);
            p += 2;
            if (unsigned(end - p) < len)
                return users;
            const QString text = QString::fromUtf8(reinterpret_cast<const char *>(p), len);
            p += len;
            if (tag == isc_spb_sec_username) {
                users.push_back(SecurityUser{});
                users.back().userName = text;
            } else if (!users.isEmpty()) {
                if (tag == isc_spb_sec_firstname)
                    users.back().firstName = text;
                else if (tag == isc_spb_sec_middlename)
                    users.back().middleName = text;
                else if (tag == isc_spb_sec_lastname)
                    users.back().lastName = text;
            }
            break;
        }
        case isc_spb_sec_userid:
        case isc_spb_sec_groupid:
        case isc_spb_sec_admin: {
            if (end - p < 4)
                return users;
            // A 32-bit little-endian value; only the admin flag is kept, and any nonzero value
            // counts as admin.
            const unsigned v = unsigned(p[0]) | (unsigned(p[1]) << 8) | (unsigned(p[2]) << 16) | (unsigned(p[3]) << 24);
            p += 4;
            if (tag == isc_spb_sec_admin && !users.isEmpty())
                users.back().admin = v != 0;
            break;
        }
        default:
            // isc_info_end or an item this client does not read: the rest cannot be parsed safely.
            return users;
        }
    }
    return users;
}

void ServiceManager::addUser(const QString &userName, const QString &password, const QString &firstName,
                             const QString &middleName, const QString &lastName)
{
    // The username and password are always sent, even when empty; name parts are sent only when
    // non-empty.
    std::vector<std::pair<unsigned char, QString>> items{{isc_spb_sec_username, userName},
                                                         {isc_spb_sec_password, password}};
    if (!firstName.isEmpty())
        items.push_back({isc_spb_sec_firstname, firstName});
    if (!middleName.isEmpty())
        items.push_back({isc_spb_sec_middlename, middleName});
    if (!lastName.isEmpty())
        items.push_back({isc_spb_sec_lastname, lastName});
    runAction(buildStart(isc_action_svc_add_user, items));
}

void ServiceManager::modifyUser(const QString &userName, const QString &password, const QString &firstName,
                                const QString &middleName, const QString &lastName)
{
    // An empty password or name part is left out of the request entirely, so the server is never
    // sent that field.
    std::vector<std::pair<unsigned char, QString>> items{{isc_spb_sec_username, userName}};
    if (!password.isEmpty())
        items.push_back({isc_spb_sec_password, password});
    if (!firstName.isEmpty())
        items.push_back({isc_spb_sec_firstname, firstName});
    if (!middleName.isEmpty())
        items.push_back({isc_spb_sec_middlename, middleName});
    if (!lastName.isEmpty())
        items.push_back({isc_spb_sec_lastname, lastName});
    runAction(buildStart(isc_action_svc_modify_user, items));
}

void ServiceManager::deleteUser(const QString &userName)
{
    // Goes through runAction like the other changes, so a busy server is retried and the call
    // waits until the deletion has ended.
    runAction(buildStart(isc_action_svc_delete_user, {{isc_spb_sec_username, userName}}));
}

} // namespace tlvx::fb
