#include "admin/adminops.h"

#include "admin/keyfilters.h"
#include "core/connection.h"

#include <QLocale>

#include <ibase.h>

namespace tlvx {

namespace {

struct RoleEntry {
    const QString &name;
    QString word;
    bool editable;
};

const QVector<RoleEntry> &roleTable()
{
    static const QVector<RoleEntry> table{{role::user, QStringLiteral("Пользователь"), true},
                                          {role::modem, QStringLiteral("Модем"), true},
                                          {role::oper, QStringLiteral("Оператор"), true},
                                          {role::admin, QStringLiteral("Администратор"), false}};
    return table;
}

const QString kGrantQuery = QStringLiteral("select a.RDB$USER as username1, a.RDB$RELATION_NAME as rolename1 from "
                                           "RDB$USER_PRIVILEGES a, RDB$ROLES b where a.RDB$RELATION_NAME = "
                                           "b.RDB$ROLE_NAME order by a.RDB$USER");
const QString kRuleQuery = QStringLiteral("SELECT ID, RULETYPE, B, E, PRIM, PRICE FROM NOMACCESS");
const QString kUserRowQuery =
    QStringLiteral("SELECT CHKBAL, ACCBAL, FIO, MPHONE, EMAIL, PRIM, PRICEKOEF FROM SMSUSERS WHERE IDUS=?");

void fail(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
}

bool isText(const fb::Column &c) { return c.type == SQL_VARYING || c.type == SQL_TEXT; }

void noteTextLengths(const fb::Statement &q, QHash<QString, int> &lengths, const QString &prefix)
{
    for (const fb::Column &c : q.columns())
        if (isText(c))
            lengths.insert(prefix + c.name, int(c.length));
}

// A column's value as the grids show it: trimmed text, numbers in the local format.
QString cellText(const fb::Statement &q, int column)
{
    return LocalNumberText(q.value(column), q.columns().at(column).scale);
}

void readRules(fb::Transaction &tr, AdminLists &lists)
{
    fb::Statement q(tr, kRuleQuery);
    noteTextLengths(q, lists.textLengths, QStringLiteral("NOMACCESS."));
    q.open();
    while (q.fetch()) {
        NumberRuleRow r;
        r.ID = cellText(q, 0);
        r.B = cellText(q, 2);
        r.E = cellText(q, 3);
        if (r.E == QLatin1String("0"))
            r.E.clear();
        r.PRIM = cellText(q, 4);
        const QString type = cellText(q, 1);
        if (type == QLatin1String("0")) {
            lists.forbidden << r;
        } else if (type == QLatin1String("1")) {
            r.PRICE = cellText(q, 5);
            lists.allowed << r;
        }
    }
    q.closeCursor();
}

void readUsers(fb::Transaction &tr, fb::ServiceManager &svc, const QStringList &grantUsers,
               const QStringList &grantRoles, AdminLists &lists)
{
    const QVector<fb::SecurityUser> accounts = svc.listUsers();
    lists.usersListed = true;
    fb::Statement q(tr, kUserRowQuery);
    noteTextLengths(q, lists.textLengths, QStringLiteral("SMSUSERS."));
    for (const fb::SecurityUser &account : accounts) {
        AdminUserRow row;
        row.Username = Trimmed(account.userName);
        row.Role = RoleWordOfUser(row.Username, grantUsers, grantRoles);
        lists.users << row;
        q.open({row.Username});
        if (q.fetch()) {
            AdminUserRow &r = lists.users.last();
            r.CHKBAL = FlagFromText(cellText(q, 0));
            r.ACCBAL = cellText(q, 1);
            r.FIO = cellText(q, 2);
            r.MPHONE = cellText(q, 3);
            r.EMAIL = cellText(q, 4);
            r.PRIM = cellText(q, 5);
            r.PRICEKOEF = cellText(q, 6);
        }
        q.closeCursor();
    }
}

} // namespace

QString RoleDisplayWord(const QString &roleName)
{
    for (const RoleEntry &e : roleTable())
        if (e.name == roleName)
            return e.word;
    return roleName;
}

QString RoleOfWord(const QString &word)
{
    for (const RoleEntry &e : roleTable())
        if (e.word == word)
            return e.name;
    return {};
}

const QStringList &EditableRoleWords()
{
    static const QStringList words = [] {
        QStringList w;
        for (const RoleEntry &e : roleTable())
            if (e.editable)
                w << e.word;
        return w;
    }();
    return words;
}

bool IsEditableRoleWord(const QString &word) { return EditableRoleWords().contains(word); }

QString FixedRoleName(const QString &roleName)
{
    const QString name = Trimmed(roleName);
    for (const RoleEntry &e : roleTable())
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return e.name;
    return {};
}

bool IsFilteredUserName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (QChar ch : name)
        if (!UserNameKey(ch))
            return false;
    return true;
}

QString QuotedIdentifier(const QString &name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString AsciiUpper(const QString &text)
{
    QString out = text;
    for (QChar &ch : out)
        if (ch.unicode() >= u'a' && ch.unicode() <= u'z')
            ch = QChar(ch.unicode() - (u'a' - u'A'));
    return out;
}

QString DecimalForStore(const QString &typed, const QString &emptyDefault)
{
    QString t = Trimmed(typed);
    if (t.isEmpty())
        return emptyDefault;
    t.replace(QLocale().decimalPoint(), QStringLiteral("."));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t;
}

QString LocalNumberText(const QVariant &value, int scale)
{
    if (value.isNull())
        return {};
    if (value.typeId() != QMetaType::Double && value.typeId() != QMetaType::Float)
        return Trimmed(value.toString());
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    QString s = loc.toString(value.toDouble(), 'f', scale < 0 ? -scale : 6);
    const QString sep = loc.decimalPoint();
    if (s.contains(sep)) {
        while (s.endsWith(loc.zeroDigit()))
            s.chop(loc.zeroDigit().size());
        if (s.endsWith(sep))
            s.chop(sep.size());
    }
    return s;
}

main_settings_rec_type AdminSettings(const main_settings_rec_type &base, const QString &login, const QString &password)
{
    main_settings_rec_type s = base;
    s.DBFBusername = Trimmed(login);
    s.DBFBpwd = Trimmed(password);
    s.DBFBrole.clear();
    return s;
}

void AttachSecurityService(fb::ServiceManager &svc, const main_settings_rec_type &admin)
{
    const QString server = admin.DBFBlocal ? QString() : Trimmed(admin.DBFBserver);
    svc.attach(server, admin.DBFBusername, admin.DBFBpwd, QStringLiteral("RDB$ADMIN"));
}

QString RoleWordOfUser(const QString &user, const QStringList &grantUsers, const QStringList &grantRoles)
{
    QString word;
    for (qsizetype i = 0; i < grantUsers.size() && i < grantRoles.size(); ++i)
        if (grantUsers.at(i) == user)
            word = RoleDisplayWord(grantRoles.at(i));
    return word;
}

AdminLoadOutcome LoadAdminLists(const main_settings_rec_type &admin, fb::ServiceManager *svc, AdminLists &lists)
{
    lists = AdminLists{};
    DbConnection conn;
    QString error;
    bool opened = true;
    if (!ConnectDatabase(conn, admin, error, opened))
        return AdminLoadOutcome::NoAccess;
    try {
        fb::Transaction tr(conn.attachment(), fb::TxAccess::Read);
        QStringList grantUsers;
        QStringList grantRoles;
        {
            fb::Statement q(tr, kGrantQuery);
            q.open();
            while (q.fetch()) {
                grantUsers << Trimmed(q.value(0).toString());
                grantRoles << Trimmed(q.value(1).toString());
            }
            q.closeCursor();
        }
        if (grantUsers.isEmpty())
            return AdminLoadOutcome::NoRoles; // the transaction rolls back on the way out
        readRules(tr, lists);
        if (svc && svc->isAttached()) {
            try {
                readUsers(tr, *svc, grantUsers, grantRoles, lists);
            } catch (const std::exception &) {
                // The user list ends here; the rows read so far stay.
            }
        }
        tr.commit();
    } catch (const std::exception &) {
        lists.allowed.clear();
        lists.forbidden.clear();
        lists.users.clear();
        lists.usersListed = false;
        return AdminLoadOutcome::NoRoles;
    }
    return AdminLoadOutcome::Loaded;
}

bool ChangeUserRole(const main_settings_rec_type &admin, const QString &revokeRole, const QString &grantRole,
                    const QString &user, QString *errorText)
{
    const QString grant = Trimmed(grantRole);
    const QString revoke = Trimmed(revokeRole);
    if (grant.isEmpty() && revoke.isEmpty())
        return true;
    const QString grantName = FixedRoleName(grant);
    const QString revokeName = FixedRoleName(revoke);
    if ((!grant.isEmpty() && grantName.isEmpty()) || (!revoke.isEmpty() && revokeName.isEmpty())) {
        fail(errorText, admin_text::badRole);
        return false;
    }
    const QString name = Trimmed(user);
    if (!IsFilteredUserName(name)) {
        fail(errorText, admin_text::badUserName);
        return false;
    }
    // Neither a role nor a grantee can be a parameter: the role comes from the fixed table,
    // the name passed the filter and is quoted besides. The services manager keeps account
    // names in capitals, so the grant names the account as it is stored, just as an unquoted
    // name would.
    const QString grantee = QuotedIdentifier(AsciiUpper(name));
    try {
        RunOwnTransaction(admin, fb::TxAccess::Write, [&](fb::Transaction &tr) {
            if (!grantName.isEmpty())
                fb::Statement(tr, QStringLiteral("GRANT %1 TO %2").arg(grantName, grantee)).execute();
            if (!revokeName.isEmpty())
                fb::Statement(tr, QStringLiteral("REVOKE %1 FROM %2").arg(revokeName, grantee)).execute();
        });
    } catch (const std::exception &e) {
        fail(errorText, FailureText(e));
        return false;
    }
    return true;
}

bool StoreUserRecord(const main_settings_rec_type &admin, const AdminUserRecord &rec, bool isUpdate, QString *errorText)
{
    const QString idus = AsciiUpper(Trimmed(rec.userName));
    if (idus.isEmpty()) {
        fail(errorText, admin_text::badUserName);
        return false;
    }
    const QVariantList values{Trimmed(rec.fio),
                              DecimalForStore(rec.accBal, QStringLiteral("0")),
                              rec.chkBal ? 1 : 0,
                              Trimmed(rec.mphone),
                              Trimmed(rec.email),
                              Trimmed(rec.prim).left(kUserNoteMax),
                              DecimalForStore(rec.priceKoef, QStringLiteral("1"))};
    try {
        RunOwnTransaction(admin, fb::TxAccess::Write, [&](fb::Transaction &tr) {
            if (isUpdate) {
                QVariantList params = values;
                params << idus;
                const qint64 changed =
                    fb::Statement(tr, QStringLiteral("UPDATE SMSUSERS SET FIO=?,ACCBAL=?,CHKBAL=?,MPHONE=?,EMAIL=?,PRIM=?,"
                                                     "PRICEKOEF=? WHERE IDUS=?"))
                        .execute(params);
                if (changed > 0)
                    return;
            }
            QVariantList params{idus};
            params << values;
            fb::Statement(tr, QStringLiteral("INSERT INTO SMSUSERS (IDUS,FIO,ACCBAL,CHKBAL,MPHONE,EMAIL,PRIM,PRICEKOEF) "
                                             "VALUES (?,?,?,?,?,?,?,?)"))
                .execute(params);
        });
    } catch (const std::exception &e) {
        fail(errorText, FailureText(e));
        return false;
    }
    return true;
}

bool DeleteUserRecord(const main_settings_rec_type &admin, const QString &user, QString *errorText)
{
    try {
        RunOwnTransaction(admin, fb::TxAccess::Write, [&](fb::Transaction &tr) {
            fb::Statement(tr, QStringLiteral("DELETE FROM SMSUSERS WHERE IDUS=?")).execute({Trimmed(user)});
        });
    } catch (const std::exception &e) {
        fail(errorText, FailureText(e));
        return false;
    }
    return true;
}

bool StoreNumberRule(const main_settings_rec_type &admin, const NumberRule &rule, bool isUpdate, QString *errorText)
{
    qint64 id = 0;
    if (isUpdate && !ParseId(rule.id, id)) {
        fail(errorText, admin_text::badRuleId);
        return false;
    }
    const QString b = Trimmed(rule.b);
    const QString e = Trimmed(rule.e).isEmpty() ? QStringLiteral("0") : Trimmed(rule.e);
    const QString prim = Trimmed(rule.prim);
    const QString price = DecimalForStore(rule.price, QStringLiteral("0"));
    try {
        RunOwnTransaction(admin, fb::TxAccess::Write, [&](fb::Transaction &tr) {
            if (isUpdate) {
                const qint64 changed =
                    fb::Statement(tr, QStringLiteral("UPDATE NOMACCESS SET B=?,E=?,PRIM=?, PRICE=? WHERE ID=?"))
                        .execute({b, e, prim, price, id});
                if (changed == 0)
                    throw fb::Error(admin_text::ruleGone, {}, {});
            } else {
                fb::Statement(tr, QStringLiteral("INSERT INTO NOMACCESS (RULETYPE,B,E,PRIM,PRICE) VALUES (?,?,?,?,?)"))
                    .execute({rule.ruleType == 1 ? 1 : 0, b, e, prim, price});
            }
        });
    } catch (const std::exception &ex) {
        fail(errorText, FailureText(ex));
        return false;
    }
    return true;
}

bool DeleteNumberRule(const main_settings_rec_type &admin, const QString &id, QString *errorText)
{
    qint64 key = 0;
    if (!ParseId(id, key)) {
        fail(errorText, admin_text::badRuleId);
        return false;
    }
    try {
        RunOwnTransaction(admin, fb::TxAccess::Write, [&](fb::Transaction &tr) {
            fb::Statement(tr, QStringLiteral("DELETE FROM NOMACCESS WHERE ID=?")).execute({key});
        });
    } catch (const std::exception &e) {
        fail(errorText, FailureText(e));
        return false;
    }
    return true;
}

} // namespace tlvx
