#pragma once
// Accounts, grants and rows for the administration tests. Every account a test makes gets a
// name unique to the run and is removed again (account, grants, SMSUSERS row) by cleanup().
#include "admin/adminops.h"
#include "core/connection.h"
#include "support/testenv.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QStringList>

#include <sys/socket.h>

namespace adminfixture {

// The administrator of the test database: user manager of the security database, owner of
// the database, connecting without a role as the administration tab does.
inline tlvx::main_settings_rec_type admin() { return testenv::settingsFor(QStringLiteral("TADMIN1"), QString()); }

inline QVector<QVariantList> rows(const QString &sql, const QVariantList &params = {})
{
    return tlvx::RunOwnTransaction(testenv::sysdbaSettings(), tlvx::fb::TxAccess::Read,
                                   [&](tlvx::fb::Transaction &tr) { return tlvx::fb::Statement(tr, sql).fetchAll(params); });
}

inline void exec(const QString &sql, const QVariantList &params = {})
{
    tlvx::RunOwnTransaction(testenv::sysdbaSettings(), tlvx::fb::TxAccess::Write,
                            [&](tlvx::fb::Transaction &tr) { tlvx::fb::Statement(tr, sql).execute(params); });
}

// Roles granted to exactly this grantee name, in the order the server lists them.
inline QStringList grantsOf(const QString &grantee)
{
    QStringList roles;
    for (const auto &r : rows(QStringLiteral("select trim(p.RDB$RELATION_NAME) from RDB$USER_PRIVILEGES p join RDB$ROLES r "
                                             "on r.RDB$ROLE_NAME = p.RDB$RELATION_NAME where p.RDB$USER = ?"),
                              {grantee}))
        roles << r.at(0).toString();
    return roles;
}

inline bool accountExists(const QString &name)
{
    tlvx::fb::ServiceManager svc;
    svc.attach(testenv::server(), QStringLiteral("SYSDBA"), testenv::sysdbaPassword());
    for (const auto &u : svc.listUsers())
        if (u.userName == name)
            return true;
    return false;
}

// The SMSUSERS row as text columns: IDUS, FIO, ACCBAL, CHKBAL, MPHONE, EMAIL, PRIM, PRICEKOEF.
inline QStringList userRow(const QString &idus)
{
    const auto r = rows(QStringLiteral("select IDUS, FIO, cast(ACCBAL as varchar(30)), CHKBAL, MPHONE, EMAIL, PRIM, "
                                       "cast(PRICEKOEF as varchar(30)) from SMSUSERS where IDUS = ?"),
                        {idus});
    if (r.isEmpty())
        return {};
    QStringList out;
    for (const QVariant &v : r.first())
        out << tlvx::Trimmed(v.toString());
    return out;
}

// This process's sockets connected to the test server, by file descriptor.
inline QSet<int> serverSockets()
{
    const QString port = testenv::server().section(QLatin1Char('/'), 1);
    const QString portHex = QStringLiteral(":%1").arg(port.toInt(), 4, 16, QLatin1Char('0')).toUpper();
    QSet<QString> inodes;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f{QString::fromLatin1(table)};
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : f.readAll().split('\n')) {
            const QStringList cols = QString::fromLatin1(line).simplified().split(QLatin1Char(' '));
            // remote address, state 01 (established), inode
            if (cols.size() > 9 && cols.at(2).endsWith(portHex) && cols.at(3) == QLatin1String("01"))
                inodes << cols.at(9);
        }
    }
    QSet<int> fds;
    const QDir dir(QStringLiteral("/proc/self/fd"));
    for (const QString &fd : dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = QFile::symLinkTarget(dir.filePath(fd));
        for (const QString &inode : inodes)
            if (target.endsWith(QStringLiteral("socket:[%1]").arg(inode)))
                fds << fd.toInt();
    }
    return fds;
}

// Cuts these connections as a restarted server or a dropped network does: the next call on
// them fails with "Error writing data to the connection".
inline void dropConnections(const QSet<int> &fds)
{
    for (int fd : fds)
        ::shutdown(fd, SHUT_RDWR);
}

// Names made for this run; cleanup removes whatever of them is left.
class Accounts {
public:
    QString fresh(const QString &prefix = QStringLiteral("TA"))
    {
        static int counter = 0;
        const QString name = QStringLiteral("%1%2X%3")
                                 .arg(prefix)
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(++counter);
        m_names << name;
        return name;
    }
    // A name the test spells itself (lower case, for instance): cleaned up in both spellings.
    void remember(const QString &name) { m_names << name; }

    void create(const QString &name, const QString &password, const QString &role = {})
    {
        tlvx::fb::ServiceManager svc;
        svc.attach(testenv::server(), QStringLiteral("SYSDBA"), testenv::sysdbaPassword());
        svc.addUser(name, password);
        if (!role.isEmpty())
            grantAsAdmin(role, name);
    }

    // Grants made by the administrator, so that the administrator can revoke them.
    static void grantAsAdmin(const QString &role, const QString &name)
    {
        tlvx::RunOwnTransaction(admin(), tlvx::fb::TxAccess::Write, [&](tlvx::fb::Transaction &tr) {
            tlvx::fb::Statement(tr, QStringLiteral("GRANT %1 TO %2").arg(role, tlvx::QuotedIdentifier(name))).execute();
        });
    }

    void cleanup()
    {
        tlvx::fb::ServiceManager svc;
        svc.attach(testenv::server(), QStringLiteral("SYSDBA"), testenv::sysdbaPassword());
        for (const QString &name : std::as_const(m_names)) {
            for (const QString &spelling : {name, tlvx::AsciiUpper(name)}) {
                for (const QString &role : grantsOf(spelling)) {
                    try {
                        grantAsAdminRevoke(role, spelling);
                    } catch (const std::exception &) {
                    }
                }
                try {
                    svc.deleteUser(spelling);
                } catch (const std::exception &) {
                }
                exec(QStringLiteral("delete from SMSUSERS where IDUS = ?"), {spelling});
            }
        }
        m_names.clear();
    }

private:
    static void grantAsAdminRevoke(const QString &role, const QString &name)
    {
        tlvx::RunOwnTransaction(admin(), tlvx::fb::TxAccess::Write, [&](tlvx::fb::Transaction &tr) {
            tlvx::fb::Statement(tr, QStringLiteral("REVOKE %1 FROM %2").arg(role, tlvx::QuotedIdentifier(name))).execute();
        });
    }

    QStringList m_names;
};

} // namespace adminfixture
