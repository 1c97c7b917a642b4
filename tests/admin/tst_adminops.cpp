// Administration operations against the test server's real security database and grants.
#include "admin/adminops.h"
#include "admin/keyfilters.h"
#include "adminfixture.h"

#include <QLocale>
#include <QtTest>

using namespace tlvx;
using namespace adminfixture;

namespace {

// Takes the settings by value and replaces only the password, so a test can try a wrong password
// with otherwise valid admin settings while the caller's copy stays as it was.
main_settings_rec_type withPassword(main_settings_rec_type s, const QString &password)
{
    s.DBFBpwd = password;
    return s;
}

// Counts every row of the server's privilege table; tests read it before and after a call that
// must be refused, and an equal count shows that no GRANT or REVOKE reached the server.
int privilegeCount()
{
    return rows(QStringLiteral("select count(*) from RDB$USER_PRIVILEGES")).first().at(0).toInt();
}

// Writes a rule row with plain SQL rather than through StoreNumberRule, so the loading tests start
// from known rows; E = 0 is how a single number without an end is stored.
void insertRule(int type, qint64 b, qint64 e, const QString &prim, const QString &price)
{
    exec(QStringLiteral("insert into NOMACCESS (RULETYPE, B, E, PRIM, PRICE) values (?, ?, ?, ?, ?)"),
         {type, b, e, prim, price});
}

// One rule as text: RULETYPE|B|E|PRIM|PRICE.
QStringList ruleRows()
{
    // PRICE is cast to text on the server so the column's own scale shows, e.g. 0.35 in a
    // five-place column reads 0.35000; ordering by ID keeps insertion order, so whole lists can be
    // compared position by position.
    QStringList out;
    for (const auto &r : rows(QStringLiteral("select RULETYPE, B, E, PRIM, cast(PRICE as varchar(30)) from NOMACCESS order by ID")))
        out << QStringLiteral("%1|%2|%3|%4|%5")
                   .arg(r.at(0).toString(), r.at(1).toString(), r.at(2).toString(), r.at(3).toString(), r.at(4).toString());
    return out;
}

// The callers use this right after inserting into a table that init() emptied, so the maximum is
// the ID of the rule they just wrote.
qint64 lastRuleId() { return rows(QStringLiteral("select max(ID) from NOMACCESS")).first().at(0).toLongLong(); }

// Exact, case-sensitive match on the login name. The pointer points into lists.users and is only
// valid while that list is unchanged. Returns nullptr when no row matches.
const AdminUserRow *findUser(const AdminLists &lists, const QString &name)
{
    for (const AdminUserRow &u : lists.users)
        if (u.Username == name)
            return &u;
    return nullptr;
}

} // namespace

// m_acc supplies fresh account names and records the accounts a test makes or names, and cleanup()
// hands them to m_acc.cleanup() after every test function.
class TestAdminOps : public QObject {
    Q_OBJECT
    Accounts m_acc;

private slots:
    // Runs before each test function so every test starts with '.' as the decimal point and an
    // empty NOMACCESS; counts, lastRuleId() and ruleRows() all rely on that empty start.
    void init()
    {
        QLocale::setDefault(QLocale::c());
        exec(QStringLiteral("delete from NOMACCESS"));
    }
    // The locale is reset here as well because numbersAsShownAndAsStored switches the default to
    // Russian; left set, it would change the number text expected by later tests.
    void cleanup()
    {
        m_acc.cleanup();
        QLocale::setDefault(QLocale::c());
    }

    // ------------------------------------------------------------------ rules without a database

    void roleTable()
    {
        // RoleDisplayWord maps each fixed role to its Russian word, and a role outside the table,
        // like RDB$ADMIN, comes back unchanged.
        QCOMPARE(RoleDisplayWord(QStringLiteral("TLVXUSER")), QStringLiteral("Пользователь"));
        QCOMPARE(RoleDisplayWord(QStringLiteral("TLVXMODEM")), QStringLiteral("Модем"));
        QCOMPARE(RoleDisplayWord(QStringLiteral("TLVXOPER")), QStringLiteral("Оператор"));
        QCOMPARE(RoleDisplayWord(QStringLiteral("TLVXADMIN")), QStringLiteral("Администратор"));
        QCOMPARE(RoleDisplayWord(QStringLiteral("RDB$ADMIN")), QStringLiteral("RDB$ADMIN"));
        // RoleOfWord goes the other way, and a word that is not a display word gives an empty
        // string, not the word itself.
        QCOMPARE(RoleOfWord(QStringLiteral("Модем")), QStringLiteral("TLVXMODEM"));
        QCOMPARE(RoleOfWord(QStringLiteral("RDB$ADMIN")), QString());
        // Only three words are offered for editing, in this order; the administrator word can be
        // shown but never chosen, and an empty word is not editable.
        QCOMPARE(EditableRoleWords(),
                 (QStringList{QStringLiteral("Пользователь"), QStringLiteral("Модем"), QStringLiteral("Оператор")}));
        QVERIFY(!IsEditableRoleWord(QStringLiteral("Администратор")));
        QVERIFY(!IsEditableRoleWord(QString()));
    }

    // Each row gives a text, what FixedRoleName must return for it (empty means refused), and
    // whether IsFilteredUserName accepts it as a login name; together they decide what may be put
    // into a statement.
    void onlyFixedRolesAndFilteredNamesReachStatements_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fixedRole");
        QTest::addColumn<bool>("filteredName");
        // Role names match regardless of case and come back in capitals, and the same text also
        // passes the name filter.
        QTest::newRow("role in small letters") << "tlvxoper" << "TLVXOPER" << true;
        // Surrounding blanks are trimmed when matching a role, but the same blanks make the text
        // fail the name filter.
        QTest::newRow("role with blanks") << " TLVXMODEM " << "TLVXMODEM" << false;
        // Text after a valid role name is refused as a whole, so nothing typed after the role ends
        // up in a statement.
        QTest::newRow("role plus statement") << "TLVXUSER TO PUBLIC" << "" << false;
        QTest::newRow("server's admin role") << "RDB$ADMIN" << "" << false;
        // Digits pass the name filter; a quote, an underscore, Cyrillic letters and empty text do
        // not.
        QTest::newRow("digits") << "1001" << "" << true;
        QTest::newRow("quote") << "A\"B" << "" << false;
        QTest::newRow("underscore") << "MODEM_1" << "" << false;
        QTest::newRow("cyrillic") << "Иван" << "" << false;
        QTest::newRow("empty") << "" << "" << false;
    }
    void onlyFixedRolesAndFilteredNamesReachStatements()
    {
        QFETCH(QString, text);
        QFETCH(QString, fixedRole);
        QFETCH(bool, filteredName);
        QCOMPARE(FixedRoleName(text), fixedRole);
        QCOMPARE(IsFilteredUserName(text), filteredName);
    }

    // QuotedIdentifier wraps the text in double quotes and doubles each quote inside, so a"b"
    // becomes "a""b""". AsciiUpper capitalises letters and leaves digits as they are. Later tests
    // use it to find the stored form of an account name.
    void quotedIdentifierDoublesQuotes()
    {
        QCOMPARE(QuotedIdentifier(QStringLiteral("abc")), QStringLiteral("\"abc\""));
        QCOMPARE(QuotedIdentifier(QStringLiteral("a\"b\"")), QStringLiteral("\"a\"\"b\"\"\""));
        QCOMPARE(AsciiUpper(QStringLiteral("ab1Cd")), QStringLiteral("AB1CD"));
    }

    // One row is one keystroke: the current text, the caret position, the typed character and the
    // allowed decimal places. result is the character DecimalKey lets through, and empty means the
    // key is refused.
    void decimalKeys_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("result"); // empty: refused
        QTest::newRow("digit into empty") << "" << 0 << "5" << 2 << "5";
        // A point or a comma typed after digits both come out as the separator passed to
        // DecimalKey, here ','.
        QTest::newRow("point becomes separator") << "12" << 2 << "." << 2 << ",";
        QTest::newRow("comma becomes separator") << "12" << 2 << "," << 2 << ",";
        // A separator is refused in empty text, at the start of the text and when the text already
        // holds one.
        QTest::newRow("separator into empty") << "" << 0 << "," << 2 << "";
        QTest::newRow("separator at start") << "12" << 0 << "," << 2 << "";
        QTest::newRow("second separator") << "1,2" << 3 << "." << 2 << "";
        // The rows trace the limit: with limit 2, "1,2" and "1,23" still take a digit and "1,234"
        // refuses one; with limit 4, "0,1234" takes one and "0,12345" refuses.
        QTest::newRow("second decimal") << "1,2" << 3 << "3" << 2 << "3";
        QTest::newRow("third decimal") << "1,23" << 4 << "4" << 2 << "4";
        QTest::newRow("fourth decimal") << "1,234" << 5 << "5" << 2 << "";
        // With the caret before the separator the digit joins the whole part, so the full decimal
        // part does not block it.
        QTest::newRow("digit before the separator") << "1,234" << 1 << "9" << 2 << "9";
        QTest::newRow("fifth price decimal") << "0,1234" << 6 << "5" << 4 << "5";
        QTest::newRow("sixth price decimal") << "0,12345" << 7 << "6" << 4 << "";
        // A minus sign and letters are refused whatever the text, so negative numbers cannot be
        // typed.
        QTest::newRow("minus") << "" << 0 << "-" << 2 << "";
        QTest::newRow("letter") << "1" << 1 << "e" << 2 << "";
    }
    void decimalKeys()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(QString, typed);
        QFETCH(int, limit);
        QFETCH(QString, result);
        // DecimalKey returns an optional character, and an empty optional is turned into an empty
        // QString so refused rows compare against their empty result.
        const auto got = DecimalKey(text, caret, typed.at(0), limit, QLatin1Char(','));
        QCOMPARE(got ? QString(*got) : QString(), result);
    }

    // DecimalForStore trims the text and turns ',' into '.', and it returns the given default when
    // the text is empty.
    void numbersAsShownAndAsStored()
    {
        QCOMPARE(DecimalForStore(QStringLiteral(" 12,50 "), QStringLiteral("0")), QStringLiteral("12.50"));
        QCOMPARE(DecimalForStore(QString(), QStringLiteral("1")), QStringLiteral("1"));
        // LocalNumberText drops trailing zeros, so 10.0 shows as 10. It passes a text value
        // through trimmed and gives an empty string for an empty QVariant.
        QCOMPARE(LocalNumberText(QVariant(12.5), -4), QStringLiteral("12.5"));
        QCOMPARE(LocalNumberText(QVariant(0.35), -5), QStringLiteral("0.35"));
        QCOMPARE(LocalNumberText(QVariant(10.0), -4), QStringLiteral("10"));
        QCOMPARE(LocalNumberText(QVariant(qint64(79001234567)), 0), QStringLiteral("79001234567"));
        QCOMPARE(LocalNumberText(QVariant(QStringLiteral(" text ")), 0), QStringLiteral("text"));
        QCOMPARE(LocalNumberText(QVariant(), 0), QString());
        // With a Russian default locale the shown separator becomes ',' with no group separator,
        // and DecimalForStore turns it back into '.'; cleanup() restores the C locale afterwards.
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        QCOMPARE(LocalNumberText(QVariant(12345.5), -4), QStringLiteral("12345,5")); // no group separator
        QCOMPARE(DecimalForStore(QStringLiteral("12345,5"), QStringLiteral("0")), QStringLiteral("12345.5"));
    }

    // users and roles are parallel lists, one grant per index. B holds two grants and the later
    // one, TLVXMODEM, decides its word. C's unknown role is shown as it is. The lookup is
    // case-sensitive, so "b" finds nothing.
    void lastGrantOfAUserWins()
    {
        const QStringList users{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("B"), QStringLiteral("C")};
        const QStringList roles{QStringLiteral("TLVXUSER"), QStringLiteral("TLVXOPER"), QStringLiteral("TLVXMODEM"),
                                QStringLiteral("OTHER")};
        QCOMPARE(RoleWordOfUser(QStringLiteral("A"), users, roles), QStringLiteral("Пользователь"));
        QCOMPARE(RoleWordOfUser(QStringLiteral("B"), users, roles), QStringLiteral("Модем"));
        QCOMPARE(RoleWordOfUser(QStringLiteral("C"), users, roles), QStringLiteral("OTHER"));
        QCOMPARE(RoleWordOfUser(QStringLiteral("b"), users, roles), QString());
    }

    // AdminSettings returns a copy of base with the login name and password trimmed and replaced
    // and the role cleared; file and server are kept, and base still holds TUSER1, so base itself
    // is not changed.
    void adminSettingsAreACopyWithoutRole()
    {
        main_settings_rec_type base = testenv::settingsFor(QStringLiteral("TUSER1"));
        const main_settings_rec_type s = AdminSettings(base, QStringLiteral(" TADMIN1 "), QStringLiteral(" pw\t"));
        QCOMPARE(s.DBFBusername, QStringLiteral("TADMIN1"));
        QCOMPARE(s.DBFBpwd, QStringLiteral("pw"));
        QVERIFY(s.DBFBrole.isEmpty());
        QCOMPARE(s.DBFBfile, base.DBFBfile);
        QCOMPARE(s.DBFBserver, base.DBFBserver);
        QCOMPARE(base.DBFBusername, QStringLiteral("TUSER1"));
    }

    // ------------------------------------------------------------------ loading

    void securityServiceShowsEveryAccountToTheUserManager()
    {
        // Attached with the admin settings, the services manager must list every fixture account,
        // SYSDBA included; QVERIFY2 names the one that is missing.
        fb::ServiceManager svc;
        AttachSecurityService(svc, admin());
        QStringList names;
        for (const auto &u : svc.listUsers())
            names << u.userName;
        for (const char *n : {"SYSDBA", "TUSER1", "TUSER2", "TOPER1", "TADMIN1"})
            QVERIFY2(names.contains(QLatin1String(n)), n);
    }

    void loadingWithAWrongPasswordHasNoAccess()
    {
        AdminLists lists;
        // A wrong password is reported as NoAccess, not NoRight, and nothing is filled into the
        // lists.
        QCOMPARE(LoadAdminLists(withPassword(admin(), QStringLiteral("wrong")), nullptr, lists), AdminLoadOutcome::NoAccess);
        QVERIFY(lists.users.isEmpty());
    }

    // A login without the rights on the tab's tables is told which right it lacks; the roles
    // of the database are intact, so nothing speaks of a broken database.
    void loadingAsAnOrdinaryUserNamesTheMissingRight()
    {
        // One rule row exists, yet TUSER1 is refused before reading it, so allowed stays empty.
        insertRule(1, 7900, 7999, QStringLiteral("x"), QStringLiteral("1"));
        AdminLists lists;
        const auto s = AdminSettings(testenv::settingsFor(QStringLiteral("TUSER1")), QStringLiteral("TUSER1"),
                                     testenv::password());
        // failure names the login and the right it lacks, worded from the server's message, while
        // failureDetail keeps the server text that names the table.
        QCOMPARE(LoadAdminLists(s, nullptr, lists), AdminLoadOutcome::NoRight);
        QVERIFY(lists.allowed.isEmpty());
        QCOMPARE(lists.failure, admin_text::noRight.arg(QStringLiteral("TUSER1"),
                                                        QStringLiteral("SELECT (чтение) на таблицу NOMACCESS")));
        QVERIFY2(lists.failureDetail.contains(QStringLiteral("NOMACCESS")), qPrintable(lists.failureDetail));
    }

    // Rules readable, users' rows not: the user list would show nobody's balance, so it is told.
    void loadingWithoutTheRightOnUserRowsNamesIt()
    {
        // The fresh account gets SELECT on NOMACCESS only, so it can read the rules but not the
        // SMSUSERS rows.
        const QString name = m_acc.fresh();
        m_acc.create(name, QStringLiteral("pw"));
        exec(QStringLiteral("GRANT SELECT ON NOMACCESS TO USER %1").arg(name));
        fb::ServiceManager svc;
        AttachSecurityService(svc, admin());
        AdminLists lists;
        const auto s = AdminSettings(admin(), name, QStringLiteral("pw"));
        // Passing a services manager makes loading read SMSUSERS too, and the missing right there
        // turns the whole load into NoRight with no user listed.
        QCOMPARE(LoadAdminLists(s, &svc, lists), AdminLoadOutcome::NoRight);
        QCOMPARE(lists.failure, admin_text::noRight.arg(name, QStringLiteral("SELECT (чтение) на таблицу SMSUSERS")));
        QVERIFY(lists.users.isEmpty());
        // Without the users' part the same login reads the rules.
        QCOMPARE(LoadAdminLists(s, nullptr, lists), AdminLoadOutcome::Loaded);
    }

    // MissingRightText turns the server's "no permission" message into the right and the object
    // kind in Russian. When the message cannot be read it falls back to SELECT on the table named
    // by the second argument.
    void missingRightFromTheServerText_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("text");
        // The trailing "Effective user" line does not change the text.
        QTest::newRow("table") << "no permission for SELECT access to TABLE NOMACCESS\n-Effective user is TUSER1"
                               << "SELECT (чтение) на таблицу NOMACCESS";
        // Quotes around the object name are dropped, and VIEW is named as a view, not a table.
        QTest::newRow("view, quoted") << "no permission for UPDATE access to VIEW \"SMSUSERS\""
                                      << "UPDATE (изменение) на представление SMSUSERS";
        QTest::newRow("unreadable text") << "что-то другое" << "SELECT (чтение) на таблицу SMSUSERS";
    }
    void missingRightFromTheServerText()
    {
        QFETCH(QString, server);
        QTEST(MissingRightText(server, QStringLiteral("SMSUSERS")), "text");
    }

    // Three accounts cover the cases: one with neither role nor row, a modem with a full SMSUSERS
    // row, and one holding two roles at once.
    void loadingListsUsersWithRolesAndRows()
    {
        const QString bare = m_acc.fresh();
        m_acc.create(bare, QStringLiteral("pw"));
        const QString modem = m_acc.fresh();
        m_acc.create(modem, QStringLiteral("pw"), role::modem);
        AdminUserRecord rec;
        rec.userName = modem;
        rec.fio = QStringLiteral("Модем первый");
        rec.accBal = QStringLiteral("12,5");
        rec.chkBal = true;
        rec.mphone = QStringLiteral("79001234567");
        rec.email = QStringLiteral("m@example.org");
        rec.prim = QStringLiteral("заметка");
        rec.priceKoef = QStringLiteral("1,25");
        // Stored as an insert (false). The comma decimals 12,5 and 1,25 are expected back as 12.5
        // and 1.25 after loading.
        QVERIFY(StoreUserRecord(admin(), rec, false));
        const QString twoRoles = m_acc.fresh();
        m_acc.create(twoRoles, QStringLiteral("pw"), role::user);
        // A second grant on top of TLVXUSER, so this account holds two roles when loaded.
        Accounts::grantAsAdmin(role::oper, twoRoles);

        fb::ServiceManager svc;
        AttachSecurityService(svc, admin());
        AdminLists lists;
        QCOMPARE(LoadAdminLists(admin(), &svc, lists), AdminLoadOutcome::Loaded);
        QVERIFY(lists.usersListed);

        QStringList serviceOrder;
        for (const auto &u : svc.listUsers())
            serviceOrder << u.userName;
        QStringList listed;
        for (const AdminUserRow &u : lists.users)
            listed << u.Username;
        // Users come in the order the services manager lists them, not sorted by name or joined
        // from SMSUSERS.
        QCOMPARE(listed, serviceOrder);

        QCOMPARE(findUser(lists, QStringLiteral("TUSER1"))->Role, QStringLiteral("Пользователь"));
        QCOMPARE(findUser(lists, QStringLiteral("TOPER1"))->Role, QStringLiteral("Оператор"));
        QCOMPARE(findUser(lists, QStringLiteral("TADMIN1"))->Role, QStringLiteral("Администратор"));

        // An account without an SMSUSERS row still appears, with empty text fields, CHKBAL false
        // and, having no grant, no role word.
        const AdminUserRow *b = findUser(lists, bare);
        QVERIFY(b);
        QCOMPARE(b->Role, QString());
        QVERIFY(!b->CHKBAL);
        QVERIFY(b->ACCBAL.isEmpty() && b->FIO.isEmpty() && b->PRICEKOEF.isEmpty());

        const AdminUserRow *m = findUser(lists, modem);
        QVERIFY(m);
        QCOMPARE(m->Role, QStringLiteral("Модем"));
        QVERIFY(m->CHKBAL);
        // Numbers are read back with '.' from the C locale set in init() and without trailing
        // zeros, unlike the server's four-place text.
        QCOMPARE(m->ACCBAL, QStringLiteral("12.5"));
        QCOMPARE(m->FIO, rec.fio);
        QCOMPARE(m->MPHONE, rec.mphone);
        QCOMPARE(m->EMAIL, rec.email);
        QCOMPARE(m->PRIM, rec.prim);
        QCOMPARE(m->PRICEKOEF, QStringLiteral("1.25"));

        // Two roles: the grant the server lists last for the user is shown.
        QString last;
        // Walks the role grants sorted by user; each match for twoRoles overwrites the previous
        // one, so last ends as the grant this query lists later.
        for (const auto &r : rows(QStringLiteral("select a.RDB$USER, a.RDB$RELATION_NAME from RDB$USER_PRIVILEGES a, "
                                                 "RDB$ROLES b where a.RDB$RELATION_NAME = b.RDB$ROLE_NAME order by a.RDB$USER")))
            if (Trimmed(r.at(0).toString()) == twoRoles)
                last = Trimmed(r.at(1).toString());
        // Only these two roles were granted, so any other value means the query matched the wrong
        // rows.
        QVERIFY(last == role::user || last == role::oper);
        QCOMPARE(findUser(lists, twoRoles)->Role, RoleDisplayWord(last));

        // Loading also fills textLengths keyed as TABLE.COLUMN, and both text columns must have a
        // positive length.
        QVERIFY(lists.textLengths.value(QStringLiteral("SMSUSERS.FIO")) > 0);
        QVERIFY(lists.textLengths.value(QStringLiteral("NOMACCESS.PRIM")) > 0);
    }

    void loadingWithoutTheServiceLeavesTheUserListAlone()
    {
        insertRule(1, 7900, 7999, QStringLiteral("x"), QStringLiteral("1"));
        AdminLists lists;
        // With nullptr instead of a services manager only the rules load: usersListed stays false
        // and users stays empty, while the inserted rule appears.
        QCOMPARE(LoadAdminLists(admin(), nullptr, lists), AdminLoadOutcome::Loaded);
        QVERIFY(!lists.usersListed);
        QVERIFY(lists.users.isEmpty());
        QCOMPARE(lists.allowed.size(), 1);
    }

    // RULETYPE 1 rows go to allowed and RULETYPE 0 rows to forbidden. The type 2 row goes to
    // neither list, so the counts are 2 and 1.
    void rulesAreSplitByTypeWithSingleNumbersShownWithoutEnd()
    {
        insertRule(1, 7900, 7999, QStringLiteral("диапазон"), QStringLiteral("0.35"));
        insertRule(0, 7800, 0, QStringLiteral("запрет"), QStringLiteral("0"));
        insertRule(2, 7700, 7701, QStringLiteral("чужой тип"), QStringLiteral("1"));
        // A full phone number as B with E = 0 keeps all its digits, and the end is shown empty.
        insertRule(1, 79001234567, 0, QStringLiteral("один номер"), QStringLiteral("1.5"));
        AdminLists lists;
        QCOMPARE(LoadAdminLists(admin(), nullptr, lists), AdminLoadOutcome::Loaded);
        QCOMPARE(lists.allowed.size(), 2);
        QCOMPARE(lists.forbidden.size(), 1);
        QCOMPARE(lists.allowed.at(0).B, QStringLiteral("7900"));
        QCOMPARE(lists.allowed.at(0).E, QStringLiteral("7999"));
        QCOMPARE(lists.allowed.at(0).PRICE, QStringLiteral("0.35"));
        QCOMPARE(lists.allowed.at(0).PRIM, QStringLiteral("диапазон"));
        // Each rule carries its ID so a later edit or delete can name the row.
        QVERIFY(!lists.allowed.at(0).ID.isEmpty());
        QCOMPARE(lists.allowed.at(1).B, QStringLiteral("79001234567"));
        QCOMPARE(lists.allowed.at(1).E, QString());
        QCOMPARE(lists.allowed.at(1).PRICE, QStringLiteral("1.5"));
        QCOMPARE(lists.forbidden.at(0).B, QStringLiteral("7800"));
        QCOMPARE(lists.forbidden.at(0).E, QString());
        // Forbidden rules are shown without a price even though the row stores 0.
        QCOMPARE(lists.forbidden.at(0).PRICE, QString());
    }

    // ------------------------------------------------------------------ roles

    void roleChangeGrantsTheNewRoleAndRevokesTheOld()
    {
        // The arguments are settings, the role to revoke, the role to grant and the user; an empty
        // role skips that half. With both empty no statement runs, which the unchanged privilege
        // count shows.
        const QString name = m_acc.fresh();
        m_acc.create(name, QStringLiteral("pw"), role::user);
        QString reason;
        QVERIFY2(ChangeUserRole(admin(), role::user, role::oper, name, &reason), qPrintable(reason));
        QCOMPARE(grantsOf(name), QStringList{role::oper});
        QVERIFY(ChangeUserRole(admin(), role::oper, QString(), name, &reason));
        QCOMPARE(grantsOf(name), QStringList());
        const int before = privilegeCount();
        QVERIFY(ChangeUserRole(admin(), QString(), QString(), name));
        QCOMPARE(privilegeCount(), before);
    }

    void roleGrantReachesTheStoredAccount()
    {
        // A name typed in small letters is stored by the services manager in capitals; the
        // grant must reach that account, not a quoted small-letter name nobody logs in as.
        const QString lower = m_acc.fresh(QStringLiteral("ta")).toLower();
        // Only grants are made here, no account; remember() registers the capitalised name so
        // cleanup() still covers it.
        m_acc.remember(AsciiUpper(lower));
        // Granting to the small-letter name must land on the capitalised one, which is why
        // grantsOf(lower) stays empty.
        QVERIFY(ChangeUserRole(admin(), QString(), role::user, lower));
        QCOMPARE(grantsOf(AsciiUpper(lower)), QStringList{role::user});
        QCOMPARE(grantsOf(lower), QStringList());
        QVERIFY(ChangeUserRole(admin(), role::user, QString(), lower));
        QCOMPARE(grantsOf(AsciiUpper(lower)), QStringList());
    }

    // Every row must be refused before any statement runs. The privilege count and TUSER2's single
    // TLVXUSER grant therefore stay as they were, and reason holds the exact text expected.
    void roleChangeRefusesUnsafeRolesAndNames_data()
    {
        QTest::addColumn<QString>("revoke");
        QTest::addColumn<QString>("grant");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("reason");
        QTest::newRow("role not in the table") << "" << "RDB$ADMIN" << "TUSER2" << admin_text::badRole;
        QTest::newRow("role with a statement") << "" << "TLVXUSER TO PUBLIC" << "TUSER2" << admin_text::badRole;
        // The revoke side is checked as well: PUBLIC is not one of the fixed roles.
        QTest::newRow("revoke of an unknown role") << "PUBLIC" << "" << "TUSER2" << admin_text::badRole;
        // A quote, a blank or an empty name all give badUserName.
        QTest::newRow("name with a quote") << "" << "TLVXOPER" << "TUSER2\" , \"TUSER1" << admin_text::badUserName;
        QTest::newRow("name with a blank") << "" << "TLVXOPER" << "TUSER2 X" << admin_text::badUserName;
        QTest::newRow("empty name") << "" << "TLVXOPER" << "" << admin_text::badUserName;
    }
    void roleChangeRefusesUnsafeRolesAndNames()
    {
        QFETCH(QString, revoke);
        QFETCH(QString, grant);
        QFETCH(QString, user);
        QFETCH(QString, reason);
        const int before = privilegeCount();
        QString got;
        QVERIFY(!ChangeUserRole(admin(), revoke, grant, user, &got));
        QCOMPARE(got, reason);
        QCOMPARE(privilegeCount(), before);
        // In the fixture, TUSER2 holds exactly TLVXUSER.
        QCOMPARE(grantsOf(QStringLiteral("TUSER2")), QStringList{role::user});
    }

    // Here role and name pass the checks but the server refuses. An ordinary login may not grant,
    // and a wrong password cannot connect. Both return false with a reason, and the old grant
    // stays.
    void roleChangeRefusedByTheServerIsReported()
    {
        const QString name = m_acc.fresh();
        m_acc.create(name, QStringLiteral("pw"), role::user);
        const auto notAdmin = AdminSettings(testenv::settingsFor(QStringLiteral("TUSER1")), QStringLiteral("TUSER1"),
                                            testenv::password());
        QString reason;
        QVERIFY(!ChangeUserRole(notAdmin, role::user, role::oper, name, &reason));
        QVERIFY(!reason.isEmpty());
        QCOMPARE(grantsOf(name), QStringList{role::user});
        QVERIFY(!ChangeUserRole(withPassword(admin(), QStringLiteral("wrong")), QString(), role::oper, name, &reason));
        QVERIFY(!reason.isEmpty());
    }

    // ------------------------------------------------------------------ SMSUSERS rows

    void userRecordIsStoredAsTheEditorMeansIt()
    {
        // The name is typed in small letters with a leading blank, and the row must be keyed by
        // the trimmed, capitalised name.
        const QString typed = m_acc.fresh(QStringLiteral("ta")).toLower();
        const QString key = AsciiUpper(typed);
        m_acc.remember(key);
        AdminUserRecord rec;
        rec.userName = QStringLiteral(" ") + typed;
        // Blanks around FIO are trimmed, and the apostrophe is stored unchanged.
        rec.fio = QStringLiteral(" Д'Артаньян Шарль ");
        rec.accBal = QStringLiteral("12,50");
        rec.chkBal = true;
        rec.mphone = QStringLiteral("79001234567");
        rec.email = QStringLiteral("d@example.org");
        // 300 characters, more than the note may hold, and the stored value is cut to
        // kUserNoteMax.
        rec.prim = QString(300, QChar(0x0436));
        // An empty coefficient on insert stores 1.0000; an empty balance on the update below
        // stores 0.0000.
        rec.priceKoef = QString();
        QString reason;
        QVERIFY2(StoreUserRecord(admin(), rec, false, &reason), qPrintable(reason));
        QStringList row = userRow(key);
        QCOMPARE(row.value(0), key);
        QCOMPARE(row.value(1), QStringLiteral("Д'Артаньян Шарль"));
        // userRow returns the server's text, so the four-place scale shows as 12.5000.
        QCOMPARE(row.value(2), QStringLiteral("12.5000"));
        QCOMPARE(row.value(3), QStringLiteral("1"));
        QCOMPARE(row.value(4), rec.mphone);
        QCOMPARE(row.value(5), rec.email);
        QCOMPARE(row.value(6), QString(kUserNoteMax, QChar(0x0436)));
        QCOMPARE(row.value(7), QStringLiteral("1.0000"));

        rec.accBal = QString();
        rec.priceKoef = QStringLiteral("2,5");
        rec.chkBal = false;
        rec.prim = QStringLiteral("коротко");
        // The same record saved as an update overwrites the row in place; the count below proves
        // no second row was added.
        QVERIFY(StoreUserRecord(admin(), rec, true, &reason));
        row = userRow(key);
        QCOMPARE(row.value(2), QStringLiteral("0.0000"));
        QCOMPARE(row.value(3), QStringLiteral("0"));
        QCOMPARE(row.value(6), QStringLiteral("коротко"));
        QCOMPARE(row.value(7), QStringLiteral("2.5000"));
        QCOMPARE(rows(QStringLiteral("select count(*) from SMSUSERS where IDUS = ?"), {key}).first().at(0).toInt(), 1);
    }

    // An update for a name that has no SMSUSERS row yet still writes one, so what was typed is not
    // lost.
    void updatingAUserWithoutRowKeepsWhatWasTyped()
    {
        const QString name = m_acc.fresh();
        AdminUserRecord rec;
        rec.userName = name;
        rec.fio = QStringLiteral("Без строки");
        rec.mphone = QStringLiteral("7900");
        QVERIFY(StoreUserRecord(admin(), rec, true));
        QCOMPARE(userRow(name).value(1), QStringLiteral("Без строки"));
    }

    // "12,5,0" holds two separators, so the store fails with a reason and no row is left.
    void userRecordThatFailsLeavesNothing()
    {
        const QString name = m_acc.fresh();
        AdminUserRecord rec;
        rec.userName = name;
        rec.fio = QStringLiteral("Ошибка");
        rec.accBal = QStringLiteral("12,5,0");
        QString reason;
        QVERIFY(!StoreUserRecord(admin(), rec, false, &reason));
        QVERIFY(!reason.isEmpty());
        QVERIFY(userRow(name).isEmpty());
    }

    // An ordinary login cannot delete, and the row stays. The admin delete trims the name, and
    // deleting a row that is already gone still returns true.
    void userRecordIsDeleted()
    {
        const QString name = m_acc.fresh();
        AdminUserRecord rec;
        rec.userName = name;
        rec.fio = QStringLiteral("Удаляемый");
        QVERIFY(StoreUserRecord(admin(), rec, false));
        const auto notAdmin = AdminSettings(testenv::settingsFor(QStringLiteral("TUSER1")), QStringLiteral("TUSER1"),
                                            testenv::password());
        QString reason;
        QVERIFY(!DeleteUserRecord(notAdmin, name, &reason));
        QVERIFY(!reason.isEmpty());
        QVERIFY(!userRow(name).isEmpty());
        QVERIFY(DeleteUserRecord(admin(), QStringLiteral(" ") + name + QStringLiteral(" "), &reason));
        QVERIFY(userRow(name).isEmpty());
        QVERIFY(DeleteUserRecord(admin(), name, &reason)); // no row is no failure
    }

    // atOpen is the balance the editor showed and atSave the balance the server holds when saving.
    // The rows trace the rule: if the typed number equals the shown one, the stored balance is
    // left alone and the rest is saved. Otherwise it is written only when the server still holds
    // the shown value; if not, the whole save is refused.
    void balanceIsWrittenOnlyWhenTypedAndStillAsShown_data()
    {
        QTest::addColumn<QString>("atOpen");   // stored when the editor showed it; empty: NULL
        QTest::addColumn<QString>("atSave");   // stored when it is saved (the server charged meanwhile)
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");   // afterwards
        QTest::addColumn<bool>("saved");
        QTest::newRow("untouched, server charged") << "12.5" << "7.25" << "12,5" << "7.2500" << true;
        QTest::newRow("same number retyped") << "12.5" << "7.25" << "12,50" << "7.2500" << true;
        QTest::newRow("typed, nothing charged") << "12.5" << "12.5" << "30" << "30.0000" << true;
        QTest::newRow("typed over a charge") << "12.5" << "7.25" << "30" << "7.2500" << false;
        QTest::newRow("typed over an empty balance") << "" << "" << "5" << "5.0000" << true;
        QTest::newRow("typed, empty balance filled meanwhile") << "" << "3" << "5" << "3.0000" << false;
    }
    void balanceIsWrittenOnlyWhenTypedAndStillAsShown()
    {
        QFETCH(QString, atOpen);
        QFETCH(QString, atSave);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(bool, saved);
        const QString name = m_acc.fresh();
        // Empty text becomes a null QVariant, so an empty balance is stored as NULL rather than 0.
        auto balance = [](const QString &v) { return v.isEmpty() ? QVariant() : QVariant(v); };
        exec(QStringLiteral("insert into SMSUSERS (IDUS, FIO, ACCBAL) values (?, 'Старое', ?)"), {name, balance(atOpen)});
        AdminUserRecord rec;
        rec.userName = name;
        rec.fio = QStringLiteral("Новое");
        rec.accBal = typed;
        rec.shownAccBal = atOpen;
        // Changes the balance between opening and saving, as a charge by the server would.
        exec(QStringLiteral("update SMSUSERS set ACCBAL = ? where IDUS = ?"), {balance(atSave), name});
        QString reason;
        // moved is set only when the save is refused, and it carries the balance now stored.
        std::optional<QString> moved;
        QCOMPARE(StoreUserRecord(admin(), rec, true, &reason, &moved), saved);
        const QStringList row = userRow(name);
        QCOMPARE(row.value(2), stored);
        // A refused save writes nothing at all and names the balance now stored.
        QCOMPARE(row.value(1), saved ? QStringLiteral("Новое") : QStringLiteral("Старое"));
        QCOMPARE(moved.has_value(), !saved);
        if (!saved) {
            // For atSave "7.25", moved must be LocalNumberText of 7.25, i.e. 7.25, and the reason
            // wraps it in balanceMoved.
            QCOMPARE(*moved, LocalNumberText(QVariant(atSave.toDouble()), -4));
            QCOMPARE(reason, admin_text::balanceMoved.arg(*moved));
        }
    }

    void numbersWithMoreDecimalsThanTheColumnAreRefused()
    {
        // The places come from the server's columns: NUMERIC(18,4) balances, NUMERIC(18,5) prices here.
        AdminLists lists;
        fb::ServiceManager svc;
        AttachSecurityService(svc, admin());
        QCOMPARE(LoadAdminLists(admin(), &svc, lists), AdminLoadOutcome::Loaded);
        // decimals holds each numeric column's scale from the server, and a missing key reads as
        // -1.
        QCOMPARE(lists.decimals.value(QStringLiteral("SMSUSERS.ACCBAL"), -1), 4);
        QCOMPARE(lists.decimals.value(QStringLiteral("SMSUSERS.PRICEKOEF"), -1), 4);
        QCOMPARE(lists.decimals.value(QStringLiteral("NOMACCESS.PRICE"), -1), 5);

        const QString name = m_acc.fresh();
        AdminUserRecord rec;
        rec.userName = name;
        rec.fio = QStringLiteral("Копейки");
        // Five places against a four-place balance column are refused before anything is written.
        rec.accBal = QStringLiteral("12,34567");
        QString reason;
        QVERIFY(!StoreUserRecord(admin(), rec, false, &reason));
        QCOMPARE(reason, admin_text::tooManyDecimals.arg(admin_text::balanceCaption, QStringLiteral("4 знаков")));
        QVERIFY(userRow(name).isEmpty());
        // Each field is checked against its own column: the balance now fits, so the five-place
        // coefficient is the one named.
        rec.accBal = QStringLiteral("12,505");
        rec.priceKoef = QStringLiteral("1,00001");
        QVERIFY(!StoreUserRecord(admin(), rec, false, &reason));
        QCOMPARE(reason, admin_text::tooManyDecimals.arg(admin_text::koefCaption, QStringLiteral("4 знаков")));
        rec.priceKoef = QStringLiteral("1,0001");
        QVERIFY2(StoreUserRecord(admin(), rec, false, &reason), qPrintable(reason));
        // 12,505 is stored padded to the column's four places.
        QCOMPARE(userRow(name).value(2), QStringLiteral("12.5050"));

        NumberRule rule;
        rule.b = QStringLiteral("7900");
        rule.price = QStringLiteral("0,123456");
        // Rule prices have five places, so six are refused and no rule is written.
        QVERIFY(!StoreNumberRule(admin(), rule, false, &reason));
        QCOMPARE(reason, admin_text::tooManyDecimals.arg(admin_text::priceCaption, QStringLiteral("5 знаков")));
        QVERIFY(ruleRows().isEmpty());
        rule.price = QStringLiteral("0,12345");
        QVERIFY(StoreNumberRule(admin(), rule, false, &reason));
        // A rule with only B and price set is stored as type 1, with E 0 and an empty PRIM.
        QCOMPARE(ruleRows(), QStringList{QStringLiteral("1|7900|0||0.12345")});

        // DecimalPlacesText picks the Russian plural form, and 11 takes the same form as 2, not
        // the form used for 1 and 21.
        QCOMPARE(DecimalPlacesText(1), QStringLiteral("1 знака"));
        QCOMPARE(DecimalPlacesText(2), QStringLiteral("2 знаков"));
        QCOMPARE(DecimalPlacesText(11), QStringLiteral("11 знаков"));
        QCOMPARE(DecimalPlacesText(21), QStringLiteral("21 знака"));
        // DecimalsRefusal returns empty text when the number fits. With 0 places any decimal is
        // refused, and -1 refuses nothing.
        QCOMPARE(DecimalsRefusal(QStringLiteral("12"), 0, admin_text::balanceCaption), QString());
        QCOMPARE(DecimalsRefusal(QStringLiteral("12,5"), 0, admin_text::balanceCaption),
                 admin_text::tooManyDecimals.arg(admin_text::balanceCaption, QStringLiteral("0 знаков")));
        QCOMPARE(DecimalsRefusal(QStringLiteral("12,555"), -1, admin_text::balanceCaption), QString());
    }

    // ------------------------------------------------------------------ whole user changes

    void userChangesTheServiceRefusesLeaveNothingHalfDone()
    {
        // A services manager that may not manage others (an ordinary account's) refuses the
        // account step: the grant and the row of the same change must not stay behind.
        const QString name = m_acc.fresh();
        m_acc.create(name, QStringLiteral("pw"), role::user);
        AdminUserRecord rec;
        rec.userName = name;
        rec.fio = QStringLiteral("Был");
        rec.accBal = QStringLiteral("10");
        QVERIFY(StoreUserRecord(admin(), rec, false));
        // weak is attached with TUSER1's login, an ordinary account, so every account step through
        // it is refused.
        SecurityService weak;
        weak.attach(AdminSettings(admin(), QStringLiteral("TUSER1"), testenv::password()));

        // This services manager may not even list the others: that part is unknown.
        const QString state = QStringLiteral("Сейчас у пользователя %1: учетная запись - неизвестно, роль - Пользователь, "
                                             "запись в SMSUSERS - есть.")
                                  .arg(name);
        // Delete fails at the account step. Its text starts with userNotDeleted and
        // notUserManager, and the grant and the row are still in place.
        UserChange c = DeleteDatabaseUser(admin(), weak, name, QStringLiteral("Пользователь"));
        QVERIFY(!c.done);
        QVERIFY2(c.text.startsWith(admin_text::userNotDeleted + QStringLiteral("\r\n") + admin_text::notUserManager),
                 qPrintable(c.text));
        QVERIFY2(c.text.endsWith(state), qPrintable(c.text));
        QVERIFY(!c.detail.isEmpty());
        QVERIFY(accountExists(name));
        QCOMPARE(grantsOf(name), QStringList{role::user});
        QCOMPARE(userRow(name).value(1), QStringLiteral("Был"));

        rec.fio = QStringLiteral("Стал");
        rec.shownAccBal = QStringLiteral("10");
        // An update with a new role and password fails too, leaving the old grant and FIO.
        c = UpdateDatabaseUser(admin(), weak, rec, QStringLiteral("Пользователь"), QStringLiteral("Оператор"),
                               QStringLiteral("new-pw"));
        QVERIFY(!c.done);
        QVERIFY2(c.text.startsWith(admin_text::userNotUpdated) && c.text.endsWith(state), qPrintable(c.text));
        QCOMPARE(grantsOf(name), QStringList{role::user});
        QCOMPARE(userRow(name).value(1), QStringLiteral("Был"));

        const QString fresh = m_acc.fresh();
        AdminUserRecord added;
        added.userName = fresh;
        added.fio = QStringLiteral("Новый");
        // Adding a new user fails and leaves no account, grant or row; the state then reports no
        // role and no row.
        c = AddDatabaseUser(admin(), weak, added, QStringLiteral("pw"), QStringLiteral("Модем"));
        QVERIFY(!c.done);
        QVERIFY2(c.text.endsWith(QStringLiteral("Сейчас у пользователя %1: учетная запись - неизвестно, роль - нет, "
                                                "запись в SMSUSERS - нет.")
                                     .arg(fresh)),
                 qPrintable(c.text));
        QVERIFY(!accountExists(fresh));
        QCOMPARE(grantsOf(fresh), QStringList());
        QVERIFY(userRow(fresh).isEmpty());
    }

    void userChangesDoEveryPart()
    {
        // Attached with admin settings, this services manager may manage others, so each change
        // must finish every part.
        SecurityService svc;
        svc.attach(admin());
        const QString name = m_acc.fresh();
        AdminUserRecord rec;
        rec.userName = name;
        rec.fio = QStringLiteral("Полный");
        rec.accBal = QStringLiteral("3");
        // Add creates the account, grants the modem role and writes the row with the balance in
        // four places.
        UserChange c = AddDatabaseUser(admin(), svc, rec, QStringLiteral("pw1"), QStringLiteral("Модем"));
        QVERIFY2(c.done, qPrintable(c.text));
        QVERIFY(accountExists(name));
        QCOMPARE(grantsOf(name), QStringList{role::modem});
        QCOMPARE(userRow(name).value(2), QStringLiteral("3.0000"));

        rec.shownAccBal = QStringLiteral("3");
        rec.fio = QStringLiteral("Другой");
        c = UpdateDatabaseUser(admin(), svc, rec, QStringLiteral("Модем"), QStringLiteral("Оператор"), QStringLiteral("pw2"));
        QVERIFY2(c.done, qPrintable(c.text));
        QCOMPARE(grantsOf(name), QStringList{role::oper});
        QCOMPARE(userRow(name).value(1), QStringLiteral("Другой"));
        // The new password and role are proven by a real login: the read transaction's body does
        // nothing and returns true, so success means the connection was accepted.
        main_settings_rec_type login = testenv::settingsFor(name, role::oper);
        login.DBFBpwd = QStringLiteral("pw2");
        QVERIFY(RunOwnTransaction(login, fb::TxAccess::Read, [](fb::Transaction &) { return true; }));

        // Delete removes the account, the grant and the row together.
        c = DeleteDatabaseUser(admin(), svc, name, QStringLiteral("Оператор"));
        QVERIFY2(c.done, qPrintable(c.text));
        QVERIFY(!accountExists(name));
        QCOMPARE(grantsOf(name), QStringList());
        QVERIFY(userRow(name).isEmpty());
    }

    void aUserWithANonAsciiPasswordCanLogIn()
    {
        // The services manager takes the password as UTF-8; the login must send the same bytes.
        SecurityService svc;
        svc.attach(admin());
        const QString name = m_acc.fresh();
        const QString password = QStringLiteral("Пароль-ёж1");
        AdminUserRecord rec;
        rec.userName = name;
        rec.fio = QStringLiteral("Кириллица");
        // The user is created through the services manager with a Cyrillic password.
        UserChange c = AddDatabaseUser(admin(), svc, rec, password, QStringLiteral("Пользователь"));
        QVERIFY2(c.done, qPrintable(c.text));
        main_settings_rec_type login = testenv::settingsFor(name);
        login.DBFBpwd = password;
        DbConnection conn;
        QString error;
        bool opened = false;
        QVERIFY2(ConnectDatabase(conn, login, error, opened), qPrintable(error));
        conn.close();
        // A password that differs only in one letter, ё against е, must be rejected, so the login
        // cannot be matching the characters loosely.
        login.DBFBpwd = QStringLiteral("Пароль-еж1");
        QVERIFY(!ConnectDatabase(conn, login, error, opened));
    }

    void aDroppedServiceIsOpenedAgain()
    {
        // The sockets opened by attach() are the set difference of server sockets taken before and
        // after it.
        const QSet<int> before = serverSockets();
        SecurityService svc;
        svc.attach(admin());
        const QSet<int> service = serverSockets() - before;
        QVERIFY(!service.isEmpty());
        // With the service connection cut, the following delete must still succeed, so
        // SecurityService has to open its connection again.
        dropConnections(service);
        const QString name = m_acc.fresh();
        m_acc.create(name, QStringLiteral("pw"), role::user);
        UserChange c = DeleteDatabaseUser(admin(), svc, name, QStringLiteral("Пользователь"));
        QVERIFY2(c.done, qPrintable(c.text));
        QVERIFY(!accountExists(name));
        QCOMPARE(grantsOf(name), QStringList());
    }

    // ------------------------------------------------------------------ number rules

    void numberRulesAreStoredAndUpdatedWithoutChangingTheirType()
    {
        NumberRule rule;
        // B is stored trimmed, the empty E is stored as 0, and 0,35 is stored with the column's
        // five places.
        rule.b = QStringLiteral(" 7900 ");
        rule.e = QString();
        rule.prim = QStringLiteral("Д'Артаньян");
        rule.price = QStringLiteral("0,35");
        rule.ruleType = 1;
        QString reason;
        QVERIFY2(StoreNumberRule(admin(), rule, false, &reason), qPrintable(reason));
        QCOMPARE(ruleRows(), QStringList{QStringLiteral("1|7900|0|Д'Артаньян|0.35000")});

        rule.id = QString::number(lastRuleId());
        rule.b = QStringLiteral("7901");
        rule.e = QStringLiteral("7999");
        rule.price = QString();
        // The stored row below keeps type 1. An empty price on update is stored as 0.00000.
        rule.ruleType = 0; // an update never changes the type
        QVERIFY(StoreNumberRule(admin(), rule, true, &reason));
        QCOMPARE(ruleRows(), QStringList{QStringLiteral("1|7901|7999|Д'Артаньян|0.00000")});

        // A forbidden rule with price 0 is stored as type 0.
        NumberRule forbidden;
        forbidden.b = QStringLiteral("7800");
        forbidden.price = QStringLiteral("0");
        forbidden.ruleType = 0;
        QVERIFY(StoreNumberRule(admin(), forbidden, false, &reason));
        QCOMPARE(ruleRows().last(), QStringLiteral("0|7800|0||0.00000"));
    }

    // Each failing call below must leave the rules exactly as before: a letter in B, an ID with no
    // row (ruleGone), an ID that is not a number, and a price with two separators.
    void numberRuleFailuresChangeNothing()
    {
        insertRule(1, 7900, 7999, QStringLiteral("x"), QStringLiteral("1"));
        const QStringList before = ruleRows();
        NumberRule rule;
        rule.id = QString::number(lastRuleId());
        rule.b = QStringLiteral("79o0");
        QString reason;
        QVERIFY(!StoreNumberRule(admin(), rule, true, &reason));
        QVERIFY(!reason.isEmpty());
        rule.b = QStringLiteral("7900");
        // The table holds a single rule, so lastRuleId() + 100 names no row.
        rule.id = QString::number(lastRuleId() + 100);
        QVERIFY(!StoreNumberRule(admin(), rule, true, &reason));
        QCOMPARE(reason, admin_text::ruleGone);
        rule.id = QStringLiteral("x");
        QVERIFY(!StoreNumberRule(admin(), rule, true, &reason));
        rule.id.clear();
        rule.price = QStringLiteral("1,2,3");
        QVERIFY(!StoreNumberRule(admin(), rule, false, &reason));
        QCOMPARE(ruleRows(), before);
    }

    void numberRulesAreDeleted()
    {
        // The rule is deleted by the ID read back right after inserting it.
        insertRule(0, 7800, 0, QStringLiteral("x"), QStringLiteral("0"));
        const QString id = QString::number(lastRuleId());
        const auto notAdmin = AdminSettings(testenv::settingsFor(QStringLiteral("TUSER1")), QStringLiteral("TUSER1"),
                                            testenv::password());
        QString reason;
        // An ordinary login cannot delete a rule; the call returns false with a reason.
        QVERIFY(!DeleteNumberRule(notAdmin, id, &reason));
        QVERIFY(!reason.isEmpty());
        // An ID carrying extra SQL text is refused, and the rule stays.
        QVERIFY(!DeleteNumberRule(admin(), QStringLiteral("7800 or 1=1"), &reason));
        QCOMPARE(ruleRows().size(), 1);
        QVERIFY(DeleteNumberRule(admin(), id, &reason));
        QVERIFY(ruleRows().isEmpty());
    }
};

// QTEST_GUILESS_MAIN runs the test functions without a GUI application. The moc include supplies
// the Q_OBJECT code for a class declared inside this .cpp.
QTEST_GUILESS_MAIN(TestAdminOps)
#include "tst_adminops.moc"
