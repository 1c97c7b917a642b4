/*
 * Reads and changes the administration data of a Firebird database: role grants, the SMSUSERS user
 * rows, the NOMACCESS number rules, and accounts through the services manager. LoadAdminLists
 * fills AdminLists in one read transaction. It also records declared text lengths and decimal
 * places for later input checks, and returns an AdminLoadOutcome saying how far it got. Every
 * change runs in its own write transaction through RunOwnTransaction. User changes write grants
 * and rows first and call the services manager last, so a refused account call rolls back the
 * rest. SecurityService keeps one services attachment, and alive attaches it again when the
 * connection was lost.
 */
#include "admin/adminops.h"

#include "admin/keyfilters.h"
#include "core/connection.h"

#include <QLocale>
#include <QRegularExpression>

#include <ibase.h>

namespace tlvx {

namespace {

// Pairs a role name with the word shown for it. editable marks the roles the tab may grant or
// revoke. name is a reference to the role:: string.
struct RoleEntry {
    const QString &name;
    QString word;
    bool editable;
};

const QVector<RoleEntry> &roleTable()
{
    // Built on first use. The administrator role is listed for display but is not editable.
    static const QVector<RoleEntry> table{{role::user, QStringLiteral("Пользователь"), true},
                                          {role::modem, QStringLiteral("Модем"), true},
                                          {role::oper, QStringLiteral("Оператор"), true},
                                          {role::admin, QStringLiteral("Администратор"), false}};
    return table;
}

// Every user holding a grant of a role, ordered by user. Its two columns fill grantUsers and
// grantRoles in step.
const QString kGrantQuery = QStringLiteral("select a.RDB$USER as username1, a.RDB$RELATION_NAME as rolename1 from "
                                           "RDB$USER_PRIVILEGES a, RDB$ROLES b where a.RDB$RELATION_NAME = "
                                           "b.RDB$ROLE_NAME order by a.RDB$USER");
const QString kRuleQuery = QStringLiteral("SELECT ID, RULETYPE, B, E, PRIM, PRICE FROM NOMACCESS");
const QString kUserRowQuery =
    QStringLiteral("SELECT CHKBAL, ACCBAL, FIO, MPHONE, EMAIL, PRIM, PRICEKOEF FROM SMSUSERS WHERE IDUS=?");

// Writes only when the caller passed somewhere to put the text.
void fail(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
}

bool isText(const fb::Column &c) { return c.type == SQL_VARYING || c.type == SQL_TEXT; }

bool isExactNumber(const fb::Column &c) { return c.type == SQL_SHORT || c.type == SQL_LONG || c.type == SQL_INT64; }

// Keys are prefix plus column name, such as "SMSUSERS.FIO". Text columns record their declared
// length. Integer-stored columns record their decimal places, so a scale of -2 becomes 2. Other
// types are not recorded.
void noteColumns(const fb::Statement &q, AdminLists &lists, const QString &prefix)
{
    for (const fb::Column &c : q.columns()) {
        if (isText(c))
            lists.textLengths.insert(prefix + c.name, int(c.length));
        else if (isExactNumber(c))
            lists.decimals.insert(prefix + c.name, -c.scale);
    }
}

// Decimal places of a column as the server declares it; -1 for a column without a fixed scale.
int columnDecimals(fb::Transaction &tr, const QString &sql, int column)
{
    // The statement is prepared only to read its column description and is never opened.
    fb::Statement q(tr, sql);
    const fb::Column &c = q.columns().at(column);
    return isExactNumber(c) ? -c.scale : -1;
}

void refuseDecimals(const QString &typed, int places, const QString &caption)
{
    // An empty refusal means the value fits. Otherwise it is thrown as an fb::Error, so the
    // surrounding transaction rolls back and the caller's catch reports it.
    const QString refusal = DecimalsRefusal(typed, places, caption);
    if (!refusal.isEmpty())
        throw fb::Error(refusal, {}, {});
}

// A column's value as the grids show it: trimmed text, numbers in the local format.
QString cellText(const fb::Statement &q, int column)
{
    return LocalNumberText(q.value(column), q.columns().at(column).scale);
}

void readRules(fb::Transaction &tr, AdminLists &lists)
{
    fb::Statement q(tr, kRuleQuery);
    // Column facts are taken from the prepared statement before it is opened.
    noteColumns(q, lists, QStringLiteral("NOMACCESS."));
    q.open();
    while (q.fetch()) {
        NumberRuleRow r;
        r.ID = cellText(q, 0);
        r.B = cellText(q, 2);
        r.E = cellText(q, 3);
        // A stored end of 0 is shown empty. StoreNumberRule writes 0 for an empty end, so the two
        // match.
        if (r.E == QLatin1String("0"))
            r.E.clear();
        r.PRIM = cellText(q, 4);
        const QString type = cellText(q, 1);
        // RULETYPE "0" goes to the forbidden list and "1" to the allowed list with its price. Any
        // other type is dropped.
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
    QVector<fb::SecurityUser> accounts;
    try {
        // If listing fails, usersListed stays false and users stays empty.
        accounts = svc.listUsers();
    } catch (const std::exception &) {
        return; // no user list; the rules stand
    }
    lists.usersListed = true;
    // A login that may not read SMSUSERS would show every user without balance: that is told.
    fb::Statement q(tr, kUserRowQuery);
    noteColumns(q, lists, QStringLiteral("SMSUSERS."));
    // Every account gets a row with its role word. The SMSUSERS fields stay empty when the table
    // has no row for it.
    for (const fb::SecurityUser &account : accounts) {
        AdminUserRow row;
        row.Username = Trimmed(account.userName);
        row.Role = RoleWordOfUser(row.Username, grantUsers, grantRoles);
        lists.users << row;
        // Reopened for each account, with the trimmed account name as IDUS.
        q.open({row.Username});
        if (q.fetch()) {
            // Refers to the row just appended, so the fetched fields land in lists.users.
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

// A name outside the table comes back unchanged, so unknown roles still show.
QString RoleDisplayWord(const QString &roleName)
{
    for (const RoleEntry &e : roleTable())
        if (e.name == roleName)
            return e.word;
    return roleName;
}

// Exact match on the word. An unknown word gives an empty name.
QString RoleOfWord(const QString &word)
{
    for (const RoleEntry &e : roleTable())
        if (e.word == word)
            return e.name;
    return {};
}

const QStringList &EditableRoleWords()
{
    // Computed once, in roleTable order.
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

// Compares the trimmed name case-insensitively and returns the table's own spelling, so only table
// names reach SQL. Empty when there is no match.
QString FixedRoleName(const QString &roleName)
{
    const QString name = Trimmed(roleName);
    for (const RoleEntry &e : roleTable())
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return e.name;
    return {};
}

// True only for a non-empty name where UserNameKey accepts every character.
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
    // Doubles each inner quote, then wraps the name in quotes, so a"b becomes "a""b".
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString AsciiUpper(const QString &text)
{
    QString out = text;
    // Raises only ASCII a to z and leaves every other letter as it is.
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
    // The locale's decimal point, then any comma, become '.', so "12,5" is stored as "12.5". No
    // other characters are checked.
    t.replace(QLocale().decimalPoint(), QStringLiteral("."));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t;
}

QString LocalNumberText(const QVariant &value, int scale)
{
    if (value.isNull())
        return {};
    // Anything but a double or float comes through as trimmed text.
    if (value.typeId() != QMetaType::Double && value.typeId() != QMetaType::Float)
        return Trimmed(value.toString());
    QLocale loc;
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    // A negative scale gives that many decimals, otherwise 6. 12.5 at scale -2 formats as 12.50,
    // then loses its trailing zeros to 12.5.
    QString s = loc.toString(value.toDouble(), 'f', scale < 0 ? -scale : 6);
    const QString sep = loc.decimalPoint();
    // Zeros are stripped only after a separator, so 100 stays 100.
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
    // Copies the settings but uses the tab's trimmed login and password and no role.
    main_settings_rec_type s = base;
    s.DBFBusername = Trimmed(login);
    s.DBFBpwd = Trimmed(password);
    s.DBFBrole.clear();
    return s;
}

void AttachSecurityService(fb::ServiceManager &svc, const main_settings_rec_type &admin)
{
    // A local database uses an empty server name.
    const QString server = admin.DBFBlocal ? QString() : Trimmed(admin.DBFBserver);
    svc.attach(server, admin.DBFBusername, admin.DBFBpwd, QStringLiteral("RDB$ADMIN"));
}

void SecurityService::attach(const main_settings_rec_type &admin)
{
    // The old attachment is closed first. The new one is kept only once attaching succeeded, so a
    // failed attach leaves none.
    detach();
    auto svc = std::make_unique<fb::ServiceManager>();
    AttachSecurityService(*svc, admin);
    // Kept so that alive can attach again with the same settings.
    m_admin = admin;
    m_svc = std::move(svc);
}

void SecurityService::detach()
{
    if (!m_svc)
        return;
    try {
        m_svc->detach();
    } catch (...) {
        // A server that is gone has closed the attachment anyway.
    }
    m_svc.reset();
}

fb::ServiceManager &SecurityService::alive()
{
    // Thrown when attach was never called or detach has reset the attachment.
    if (!m_svc)
        throw fb::Error(QStringLiteral("Служба безопасности не подключена"), {}, {});
    if (m_svc->isAttached()) {
        try {
            // A ping failing for any reason other than a lost connection is passed on. A lost
            // connection falls through to attaching again.
            m_svc->ping();
            return *m_svc;
        } catch (const fb::Error &e) {
            if (!e.isConnectionLost())
                throw;
        }
        try {
            m_svc->detach();
        } catch (...) {
        }
    }
    // Opened again once per use; a server still away fails here with its own error.
    AttachSecurityService(*m_svc, m_admin);
    return *m_svc;
}

int DecimalPlaces(const QString &typed)
{
    // Counts the digits after the first '.' of the normalized text, so "12,345" gives 3 and "12"
    // gives 0.
    const QString t = DecimalForStore(typed, QString());
    const qsizetype sep = t.indexOf(QLatin1Char('.'));
    return sep < 0 ? 0 : int(t.size() - sep - 1);
}

QString DecimalPlacesText(int places)
{
    // Numbers ending in 1, except those ending in 11, take the first form. 1 and 21 take it, while
    // 11 and 5 take the second.
    const bool one = places % 10 == 1 && places % 100 != 11;
    return QString::number(places) + (one ? QStringLiteral(" знака") : QStringLiteral(" знаков"));
}

QString DecimalsRefusal(const QString &typed, int places, const QString &caption)
{
    // A negative places (no fixed scale) or a value within the limit gives no refusal.
    if (places < 0 || DecimalPlaces(typed) <= places)
        return {};
    return admin_text::tooManyDecimals.arg(caption, DecimalPlacesText(places));
}

QString RoleWordOfUser(const QString &user, const QStringList &grantUsers, const QStringList &grantRoles)
{
    QString word;
    // Walks both lists in step. When a user holds several roles, the last grant listed wins, and a
    // user with none gets an empty word.
    for (qsizetype i = 0; i < grantUsers.size() && i < grantRoles.size(); ++i)
        if (grantUsers.at(i) == user)
            word = RoleDisplayWord(grantRoles.at(i));
    return word;
}

QString MissingRightText(const QString &serverText, const QString &tableRead)
{
    // The server's "no permission for SELECT access to TABLE NOMACCESS".
    static const QRegularExpression form(
        QStringLiteral("no permission for (\\w+) access to (\\w+) \"?([^\"\\s]+)\"?"));
    const QRegularExpressionMatch m = form.match(serverText);
    if (!m.hasMatch())
        return QStringLiteral("SELECT (чтение) на таблицу %1").arg(tableRead);
    const QString right = m.captured(1).toUpper();
    const QString kind = m.captured(2).toUpper();
    // An unknown right gets no added word, and an unknown object kind is shown as the server named
    // it.
    const QString word = right == QLatin1String("SELECT")   ? QStringLiteral(" (чтение)")
                         : right == QLatin1String("INSERT") ? QStringLiteral(" (добавление)")
                         : right == QLatin1String("UPDATE") ? QStringLiteral(" (изменение)")
                         : right == QLatin1String("DELETE") ? QStringLiteral(" (удаление)")
                                                            : QString();
    const QString object = kind == QLatin1String("TABLE")  ? QStringLiteral("таблицу")
                           : kind == QLatin1String("VIEW") ? QStringLiteral("представление")
                                                           : kind;
    return QStringLiteral("%1%2 на %3 %4").arg(right, word, object, m.captured(3));
}

AdminLoadOutcome LoadAdminLists(const main_settings_rec_type &admin, fb::ServiceManager *svc, AdminLists &lists)
{
    // Reset first, so each early return leaves the lists empty apart from what was recorded before
    // it.
    lists = AdminLists{};
    DbConnection conn;
    QString error;
    bool opened = true;
    // A failed connection returns NoAccess, and the error text goes unused here.
    if (!ConnectDatabase(conn, admin, error, opened))
        return AdminLoadOutcome::NoAccess;
    // What is read now, to name it when the server refuses without a readable text.
    QString reading = QStringLiteral("NOMACCESS");
    try {
        fb::Transaction tr(conn.attachment(), fb::TxAccess::Read);
        QStringList grantUsers;
        QStringList grantRoles;
        {
            fb::Statement q(tr, kGrantQuery);
            // The longest user name the server's grants hold.
            lists.textLengths.insert(QStringLiteral("USER.NAME"), int(q.columns().at(0).length));
            q.open();
            while (q.fetch()) {
                grantUsers << Trimmed(q.value(0).toString());
                grantRoles << Trimmed(q.value(1).toString());
            }
            q.closeCursor();
        }
        // Without any role grants, the rules and users are not read.
        if (grantUsers.isEmpty())
            return AdminLoadOutcome::NoRoles; // the transaction rolls back on the way out
        readRules(tr, lists);
        // Users are read only through an attached services manager. Otherwise the rules alone are
        // loaded.
        if (svc && svc->isAttached()) {
            reading = QStringLiteral("SMSUSERS");
            try {
                readUsers(tr, *svc, grantUsers, grantRoles, lists);
            } catch (const fb::Error &e) {
                // A missing permission goes up so the outer handler can name it, with reading
                // already set to SMSUSERS. Any other error just ends the user list.
                if (e.isNoPermission())
                    throw;
                // The user list ends here; the rows read so far stay.
            } catch (const std::exception &) {
            }
        }
        tr.commit();
    } catch (const std::exception &e) {
        RethrowIfCallGivenUp();
        // Everything read so far is dropped, so a failure never shows part of the lists.
        lists = AdminLists{};
        lists.failureDetail = FailureDetail(e);
        // A login without the rights is no broken database: say which right it lacks.
        if (auto *f = dynamic_cast<const fb::Error *>(&e); f && f->isNoPermission()) {
            lists.failure =
                admin_text::noRight.arg(Trimmed(admin.DBFBusername), MissingRightText(f->text(), reading));
            return AdminLoadOutcome::NoRight;
        }
        const QString cause = FailureCause(e);
        lists.failure = admin_text::listsNotRead + (cause.isEmpty() ? QString() : QStringLiteral("\r\n") + cause);
        return AdminLoadOutcome::Failed;
    }
    return AdminLoadOutcome::Loaded;
}

namespace {

// GRANT grantRole, then REVOKE revokeRole, in the caller's transaction. Throws fb::Error with
// our own text for a role outside the fixed table or a name that did not pass the filter.
void changeRoleIn(fb::Transaction &tr, const QString &revokeRole, const QString &grantRole, const QString &user)
{
    const QString grant = Trimmed(grantRole);
    const QString revoke = Trimmed(revokeRole);
    // Nothing to grant or revoke is not an error.
    if (grant.isEmpty() && revoke.isEmpty())
        return;
    const QString grantName = FixedRoleName(grant);
    const QString revokeName = FixedRoleName(revoke);
    // A non-empty role that is not in the table is refused before any SQL runs.
    if ((!grant.isEmpty() && grantName.isEmpty()) || (!revoke.isEmpty() && revokeName.isEmpty()))
        throw fb::Error(admin_text::badRole, {}, {});
    const QString name = Trimmed(user);
    if (!IsFilteredUserName(name))
        throw fb::Error(admin_text::badUserName, {}, {});
    // Neither a role nor a grantee can be a parameter: the role comes from the fixed table,
    // the name passed the filter and is quoted besides. The services manager keeps account
    // names in capitals, so the grant names the account as it is stored, just as an unquoted
    // name would.
    const QString grantee = QuotedIdentifier(AsciiUpper(name));
    // GRANT runs before REVOKE, both in the caller's transaction, so a failure in either rolls
    // back both.
    if (!grantName.isEmpty())
        fb::Statement(tr, QStringLiteral("GRANT %1 TO %2").arg(grantName, grantee)).execute();
    if (!revokeName.isEmpty())
        fb::Statement(tr, QStringLiteral("REVOKE %1 FROM %2").arg(revokeName, grantee)).execute();
}

// The same number written twice ("12,50" and "12.5")?
bool sameDecimal(const QString &a, const QString &b)
{
    // Normalizes separators, drops trailing fractional zeros and a bare point, then removes
    // leading zeros before a digit. "012,50" becomes "12.5", while "0.5" keeps its zero.
    auto normal = [](const QString &text) {
        QString t = DecimalForStore(text, QString());
        if (t.contains(QLatin1Char('.'))) {
            while (t.endsWith(QLatin1Char('0')))
                t.chop(1);
            if (t.endsWith(QLatin1Char('.')))
                t.chop(1);
        }
        while (t.size() > 1 && t.startsWith(QLatin1Char('0')) && t.at(1) != QLatin1Char('.'))
            t.remove(0, 1);
        return t;
    };
    return normal(a) == normal(b);
}

// Used only for its column description: column 0 is the balance and column 1 the coefficient.
const QString kUserNumbers = QStringLiteral("SELECT ACCBAL, PRICEKOEF FROM SMSUSERS");

// Writes the row in the caller's transaction. Returns false, writing nothing, when the balance
// changed since it was shown; movedBalance then gets the stored one.
bool storeRecordIn(fb::Transaction &tr, const AdminUserRecord &rec, bool isUpdate, std::optional<QString> &movedBalance)
{
    // The trimmed name with ASCII letters raised serves as IDUS, matching how accounts are stored.
    const QString idus = AsciiUpper(Trimmed(rec.userName));
    if (idus.isEmpty())
        throw fb::Error(admin_text::badUserName, {}, {});
    // Typed values with more decimals than the columns declare are refused before anything is
    // written.
    refuseDecimals(rec.accBal, columnDecimals(tr, kUserNumbers, 0), admin_text::balanceCaption);
    refuseDecimals(rec.priceKoef, columnDecimals(tr, kUserNumbers, 1), admin_text::koefCaption);
    const QString balance = DecimalForStore(rec.accBal, QStringLiteral("0"));
    // UPDATE and INSERT share these values in the order FIO, CHKBAL, MPHONE, EMAIL, PRIM,
    // PRICEKOEF. The note is cut to kUserNoteMax characters, and an empty coefficient becomes 1.
    const QVariantList values{Trimmed(rec.fio),
                              rec.chkBal ? 1 : 0,
                              Trimmed(rec.mphone),
                              Trimmed(rec.email),
                              Trimmed(rec.prim).left(kUserNoteMax),
                              DecimalForStore(rec.priceKoef, QStringLiteral("1"))};
    if (isUpdate) {
        // The balance counts as typed when none was shown or it differs in value from the shown
        // one. Shown 12.5 and typed 12,50 leave ACCBAL out of the UPDATE.
        const bool balanceTyped = !rec.shownAccBal || !sameDecimal(rec.accBal, *rec.shownAccBal);
        QString sql = QStringLiteral("UPDATE SMSUSERS SET FIO=?,CHKBAL=?,MPHONE=?,EMAIL=?,PRIM=?,PRICEKOEF=?");
        QVariantList params = values;
        if (balanceTyped) {
            sql += QStringLiteral(",ACCBAL=?");
            params << balance;
        }
        sql += QStringLiteral(" WHERE IDUS=?");
        params << idus;
        // The server charges and credits the balance itself: a balance typed over the one
        // shown is written only while that one is still stored.
        if (balanceTyped && rec.shownAccBal) {
            // An empty shown balance stands for NULL, which needs IS NULL rather than equality.
            if (Trimmed(*rec.shownAccBal).isEmpty()) {
                sql += QStringLiteral(" AND ACCBAL IS NULL");
            } else {
                sql += QStringLiteral(" AND ACCBAL=?");
                params << DecimalForStore(*rec.shownAccBal, QStringLiteral("0"));
            }
        }
        // No changed rows means either that no row has this IDUS or that the balance moved. The
        // SELECT below tells the two apart.
        if (fb::Statement(tr, sql).execute(params) > 0)
            return true;
        fb::Statement now(tr, QStringLiteral("SELECT ACCBAL FROM SMSUSERS WHERE IDUS=?"));
        now.open({idus});
        // When a row exists, its balance moved and nothing is written. When none exists, the
        // update falls through to an INSERT.
        if (now.fetch()) {
            movedBalance = LocalNumberText(now.value(0), now.columns().at(0).scale);
            return false;
        }
    }
    // The INSERT takes IDUS and the balance first, then the shared values, matching its column
    // list.
    QVariantList params{idus, balance};
    params << values;
    fb::Statement(tr, QStringLiteral("INSERT INTO SMSUSERS (IDUS,ACCBAL,FIO,CHKBAL,MPHONE,EMAIL,PRIM,PRICEKOEF) "
                                     "VALUES (?,?,?,?,?,?,?,?)"))
        .execute(params);
    return true;
}

void deleteRecordIn(fb::Transaction &tr, const QString &user)
{
    fb::Statement(tr, QStringLiteral("DELETE FROM SMSUSERS WHERE IDUS=?")).execute({Trimmed(user)});
}

// Thrown inside a user change to roll it back when the balance moved.
struct BalanceMoved {
    // The balance stored now, in display form.
    QString stored;
};

// The text of a user change that failed: what failed, why in Russian, what the user has now.
UserChange failedChange(const QString &what, const std::exception &e, const main_settings_rec_type &admin,
                        SecurityService &svc, const QString &user)
{
    UserChange c;
    QString cause = FailureCause(e);
    // The tab's own login, not the connection settings, decides what may be done here.
    if (auto *f = dynamic_cast<const fb::Error *>(&e); f && f->isNoPermission())
        cause = admin_text::notUserManager;
    if (cause.isEmpty())
        cause = admin_text::serverRefused;
    // Joins what failed, the cause and the user's present state, which UserStateText reads afresh.
    c.text = what + QStringLiteral("\r\n") + cause + QStringLiteral("\r\n") + UserStateText(admin, svc, user);
    c.detail = FailureDetail(e);
    return c;
}

} // namespace

bool ChangeUserRole(const main_settings_rec_type &admin, const QString &revokeRole, const QString &grantRole,
                    const QString &user, QString *errorText)
{
    // Returns success without opening a transaction when there is no role on either side.
    if (Trimmed(grantRole).isEmpty() && Trimmed(revokeRole).isEmpty())
        return true;
    try {
        RunOwnTransaction(admin, fb::TxAccess::Write,
                          [&](fb::Transaction &tr) { changeRoleIn(tr, revokeRole, grantRole, user); });
    } catch (const std::exception &e) {
        fail(errorText, FailureText(e));
        return false;
    }
    return true;
}

bool StoreUserRecord(const main_settings_rec_type &admin, const AdminUserRecord &rec, bool isUpdate, QString *errorText,
                     std::optional<QString> *movedBalance)
{
    // Checked before connecting and gives the same refusal storeRecordIn would throw.
    if (AsciiUpper(Trimmed(rec.userName)).isEmpty()) {
        fail(errorText, admin_text::badUserName);
        return false;
    }
    std::optional<QString> moved;
    try {
        RunOwnTransaction(admin, fb::TxAccess::Write, [&](fb::Transaction &tr) {
            std::optional<QString> stored;
            if (!storeRecordIn(tr, rec, isUpdate, stored))
                throw BalanceMoved{*stored};
        });
    } catch (const BalanceMoved &m) {
        moved = m.stored;
    } catch (const std::exception &e) {
        fail(errorText, FailureText(e));
        return false;
    }
    // A moved balance counts as a failure. Its stored value goes into the error text and, when
    // asked for, to the caller.
    if (moved) {
        fail(errorText, admin_text::balanceMoved.arg(*moved));
        if (movedBalance)
            *movedBalance = moved;
        return false;
    }
    return true;
}

bool DeleteUserRecord(const main_settings_rec_type &admin, const QString &user, QString *errorText)
{
    try {
        RunOwnTransaction(admin, fb::TxAccess::Write, [&](fb::Transaction &tr) { deleteRecordIn(tr, user); });
    } catch (const std::exception &e) {
        fail(errorText, FailureText(e));
        return false;
    }
    return true;
}

UserChange AddDatabaseUser(const main_settings_rec_type &admin, SecurityService &svc, const AdminUserRecord &rec,
                           const QString &password, const QString &roleWord)
{
    const QString name = Trimmed(rec.userName);
    bool accountAdded = false;
    try {
        // The services attachment is checked or renewed before the transaction, so a dead one
        // fails before anything is written.
        fb::ServiceManager &manager = svc.alive();
        RunOwnTransaction(admin, fb::TxAccess::Write, [&](fb::Transaction &tr) {
            // A word that is not editable, including an empty one, grants nothing.
            if (IsEditableRoleWord(roleWord))
                changeRoleIn(tr, QString(), RoleOfWord(roleWord), name);
            std::optional<QString> moved;
            storeRecordIn(tr, rec, false, moved);
            // The account last: a refused one leaves no grant and no row behind.
            manager.addUser(name, password);
            accountAdded = true;
        });
    } catch (const std::exception &e) {
        RethrowIfCallGivenUp();
        // Only after the account call succeeded can an account remain beside a rolled-back
        // transaction.
        if (accountAdded) {
            // The commit failed after the account was made: take the account back unless the
            // commit got through all the same.
            try {
                // Looks for the row in a fresh read transaction. Finding it means the commit went
                // through, and the add counts as done.
                const bool stored = RunOwnTransaction(admin, fb::TxAccess::Read, [&](fb::Transaction &tr) {
                    return !fb::Statement(tr, QStringLiteral("SELECT 1 FROM SMSUSERS WHERE IDUS=?"))
                                .scalar({AsciiUpper(name)})
                                .isNull();
                });
                if (stored)
                    return UserChange{true, {}, {}, {}};
                svc.alive().deleteUser(name);
            } catch (const std::exception &) {
                // The state text below tells what is left.
            }
        }
        return failedChange(admin_text::userNotAdded, e, admin, svc, name);
    }
    return UserChange{true, {}, {}, {}};
}

UserChange UpdateDatabaseUser(const main_settings_rec_type &admin, SecurityService &svc, const AdminUserRecord &rec,
                              const QString &oldRoleWord, const QString &newRoleWord, const QString &password)
{
    const QString name = Trimmed(rec.userName);
    try {
        // The services manager is needed, and checked, only when a new password is given.
        fb::ServiceManager *manager = password.isEmpty() ? nullptr : &svc.alive();
        RunOwnTransaction(admin, fb::TxAccess::Write, [&](fb::Transaction &tr) {
            std::optional<QString> moved;
            if (!storeRecordIn(tr, rec, true, moved))
                throw BalanceMoved{*moved};
            // The role changes only when it differs and the old word is editable, so an
            // administrator's role is never changed here.
            if (newRoleWord != oldRoleWord && IsEditableRoleWord(oldRoleWord))
                changeRoleIn(tr, RoleOfWord(oldRoleWord), RoleOfWord(newRoleWord), name);
            if (manager)
                manager->modifyUser(name, password);
        });
    } catch (const BalanceMoved &m) {
        // Carries the stored balance and the text naming it.
        UserChange c;
        c.movedBalance = m.stored;
        c.text = admin_text::balanceMoved.arg(m.stored);
        return c;
    } catch (const std::exception &e) {
        RethrowIfCallGivenUp();
        return failedChange(admin_text::userNotUpdated, e, admin, svc, name);
    }
    return UserChange{true, {}, {}, {}};
}

UserChange DeleteDatabaseUser(const main_settings_rec_type &admin, SecurityService &svc, const QString &user,
                              const QString &roleWord)
{
    const QString name = Trimmed(user);
    try {
        fb::ServiceManager &manager = svc.alive();
        RunOwnTransaction(admin, fb::TxAccess::Write, [&](fb::Transaction &tr) {
            // A role that is not editable is not revoked, but the row and the account are still
            // removed.
            if (IsEditableRoleWord(roleWord))
                changeRoleIn(tr, RoleOfWord(roleWord), QString(), name);
            deleteRecordIn(tr, name);
            // The account last: when the services manager refuses, the grant and the row stay.
            manager.deleteUser(name);
        });
    } catch (const std::exception &e) {
        RethrowIfCallGivenUp();
        return failedChange(admin_text::userNotDeleted, e, admin, svc, name);
    }
    return UserChange{true, {}, {}, {}};
}

QString UserStateText(const main_settings_rec_type &admin, SecurityService &svc, const QString &user)
{
    // Names are compared in the stored form: trimmed, with ASCII letters raised.
    const QString key = AsciiUpper(Trimmed(user));
    const QString yes = QStringLiteral("есть");
    const QString no = QStringLiteral("нет");
    const QString unknown = QStringLiteral("неизвестно");
    // Each part on its own: a services manager that refuses the list still leaves the rest.
    QString account = unknown;
    try {
        // Set to "no" first, so a list that succeeds without the name reports no account. Any
        // error sets it back to unknown.
        account = no;
        for (const fb::SecurityUser &u : svc.alive().listUsers())
            if (Trimmed(u.userName).compare(key, Qt::CaseInsensitive) == 0)
                account = yes;
    } catch (const std::exception &) {
        RethrowIfCallGivenUp();
        account = unknown;
    }
    QString roles = unknown;
    QString record = unknown;
    try {
        RunOwnTransaction(admin, fb::TxAccess::Read, [&](fb::Transaction &tr) {
            fb::Statement q(tr, QStringLiteral("select a.RDB$RELATION_NAME from RDB$USER_PRIVILEGES a, RDB$ROLES b "
                                               "where a.RDB$RELATION_NAME = b.RDB$ROLE_NAME and a.RDB$USER = ?"));
            QStringList words;
            for (const QVariantList &r : q.fetchAll({key}))
                words << RoleDisplayWord(Trimmed(r.at(0).toString()));
            // The roles found are joined as display words, or "no" when there are none.
            roles = words.isEmpty() ? no : words.join(QStringLiteral(", "));
            record = fb::Statement(tr, QStringLiteral("SELECT 1 FROM SMSUSERS WHERE IDUS=?")).scalar({key}).isNull() ? no : yes;
        });
    } catch (const std::exception &) {
        RethrowIfCallGivenUp();
    }
    return QStringLiteral("Сейчас у пользователя %1: учетная запись - %2, роль - %3, запись в SMSUSERS - %4.")
        .arg(key, account, roles, record);
}

bool StoreNumberRule(const main_settings_rec_type &admin, const NumberRule &rule, bool isUpdate, QString *errorText)
{
    qint64 id = 0;
    // An update needs a numeric id. An insert writes no ID.
    if (isUpdate && !ParseId(rule.id, id)) {
        fail(errorText, admin_text::badRuleId);
        return false;
    }
    const QString b = Trimmed(rule.b);
    // An empty end is stored as 0, which readRules shows as empty again.
    const QString e = Trimmed(rule.e).isEmpty() ? QStringLiteral("0") : Trimmed(rule.e);
    const QString prim = Trimmed(rule.prim);
    const QString price = DecimalForStore(rule.price, QStringLiteral("0"));
    try {
        RunOwnTransaction(admin, fb::TxAccess::Write, [&](fb::Transaction &tr) {
            // Checked inside the transaction because the column description comes from the server.
            refuseDecimals(rule.price, columnDecimals(tr, QStringLiteral("SELECT PRICE FROM NOMACCESS"), 0),
                           admin_text::priceCaption);
            if (isUpdate) {
                const qint64 changed =
                    fb::Statement(tr, QStringLiteral("UPDATE NOMACCESS SET B=?,E=?,PRIM=?, PRICE=? WHERE ID=?"))
                        .execute({b, e, prim, price, id});
                // No row for the id means the rule is gone. The thrown error rolls back and is
                // reported.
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
    // A non-numeric id is refused before connecting.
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
