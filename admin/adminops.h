#pragma once
// admin/ stands on core/ only (beside messages/). It owns the administration tab, the user and
// number-range editors, and the work under an administrator login and the services manager.
//
// Administration: database users (security-database account, role grant, SMSUSERS row) and the
// allowed and forbidden number ranges (NOMACCESS). Everything runs under an administrator login
// typed on the tab, never under the main connection's. Values travel as bound parameters; only a
// role from the fixed role table and a filtered, quoted user name reach a GRANT or REVOKE text.
#include "core/fb.h"
#include "core/settings.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>
#include <memory>
#include <optional>

namespace tlvx {

namespace admin_text {
inline const QString noAccess = QStringLiteral(
    "Нет доступа к БД.\r\nПроверьте правильность ввода ПАРАМЕТРОВ СОЕДИНЕНИЯ\r\nна вкладке \"Базы данных\", а также "
    "логин и пароль Администратора.");
inline const QString noRoles = QStringLiteral("БД нарушена, нет установленных Ролей.\r\nОбратитесь к разработчику.");
// The lists need rights the login lacks. %1: the login, %2: the right and what it is on.
inline const QString noRight = QStringLiteral(
    "У логина %1 нет права %2.\r\nВойдите на вкладку логином владельца БД или дайте этому логину права "
    "на таблицы SMSUSERS и NOMACCESS.");
inline const QString listsNotRead = QStringLiteral("Не удалось прочитать списки пользователей и номеров.");
// Changes that used to fail without a word: one line each, the database's reason as details.
inline const QString ruleNotStored = QStringLiteral("Изменение не выполнено: интервал номеров не сохранен.");
inline const QString ruleNotDeleted = QStringLiteral("Изменение не выполнено: интервал номеров не удален.");
inline const QString badRole = QStringLiteral("Роль не из списка ролей программы.");
inline const QString badUserName = QStringLiteral("Имя пользователя может состоять только из цифр и латинских букв.");
inline const QString ruleGone = QStringLiteral("Интервал не найден в БД (удален другим пользователем?).");
inline const QString badRuleId = QStringLiteral("Неверный номер интервала.");
// %1: the balance now stored, as the grid shows numbers.
inline const QString balanceMoved = QStringLiteral(
    "Баланс пользователя изменился в БД, пока редактор был открыт: сейчас он %1.\r\n"
    "Ничего не сохранено. Проверьте баланс и сохраните снова.");
// %1: the field's caption, %2: "2 знаков" and the like.
inline const QString tooManyDecimals =
    QStringLiteral("Поле \"%1\" принимает не более %2 после запятой: так его хранит БД.");
inline const QString userNotAdded = QStringLiteral("Пользователь не создан.");
inline const QString userNotUpdated = QStringLiteral("Изменения пользователя не сохранены.");
inline const QString userNotDeleted = QStringLiteral("Пользователь не удален.");
inline const QString serverRefused = QStringLiteral("Сервер БД отказал в действии (подробности ниже).");
inline const QString notUserManager =
    QStringLiteral("Нет прав на это действие: войдите на вкладку логином, который управляет пользователями БД.");
inline const QString balanceCaption = QStringLiteral("Текущий баланс");
inline const QString koefCaption = QStringLiteral("Коэф-т наценки");
inline const QString priceCaption = QStringLiteral("Стоимость отправки смс");
} // namespace admin_text

// The product's roles and the words the screens show for them.
namespace role {
inline const QString user = QStringLiteral("TLVXUSER");
inline const QString modem = QStringLiteral("TLVXMODEM");
inline const QString oper = QStringLiteral("TLVXOPER");
inline const QString admin = QStringLiteral("TLVXADMIN");
} // namespace role

// Display word of a role; any other role name is shown unchanged.
QString RoleDisplayWord(const QString &roleName);
// Role of a display word; empty when the word is none of the table's.
QString RoleOfWord(const QString &word);
// The words the user editor offers: "Пользователь", "Модем", "Оператор".
const QStringList &EditableRoleWords();
bool IsEditableRoleWord(const QString &word);
// The role as the fixed table spells it (letter case ignored); empty for any other name. Only
// such a name is ever put into a statement's text.
QString FixedRoleName(const QString &roleName);

// The user-name filter of the editor: digits and Latin letters only, not empty.
bool IsFilteredUserName(const QString &name);
// "name" with every double quote doubled: a user name as a quoted SQL identifier.
QString QuotedIdentifier(const QString &name);
// Upper case of the ASCII letters only, as SMSUSERS keys are stored.
QString AsciiUpper(const QString &text);

// A decimal typed by a user as it is stored: trimmed, empty becomes the default, every comma a point.
QString DecimalForStore(const QString &typed, const QString &emptyDefault);
// A number read from the database in the local number format, without group separators and
// without trailing zeros after the decimal separator; scale is the column's (negative: decimals).
QString LocalNumberText(const QVariant &value, int scale);

// The administrator connection's settings: the database and server of the given settings, the
// typed login and password (trimmed), no role. A copy: nothing of it is ever saved.
main_settings_rec_type AdminSettings(const main_settings_rec_type &base, const QString &login, const QString &password);

// The services manager as the administrator: on the configured server over TCP, or the local
// engine for a local database; role RDB$ADMIN, without which a user manager who is not SYSDBA
// sees and manages only his own account. Throws fb::Error.
void AttachSecurityService(fb::ServiceManager &svc, const main_settings_rec_type &admin);

// The tab's attachment to the services manager. A restarted server or a dropped network
// leaves it dead on our side: before it is used it is asked once and, when gone, opened again
// with the same login, as the main connection is.
class SecurityService {
public:
    // Throws fb::Error; a service attached before is closed first.
    void attach(const main_settings_rec_type &admin);
    void detach();
    // True from a successful attach() to detach(), also while the server has dropped it.
    bool isAttached() const { return m_svc != nullptr; }
    // Throws fb::Error when it is not attached, or cannot be opened again.
    fb::ServiceManager &alive();

private:
    main_settings_rec_type m_admin;
    std::unique_ptr<fb::ServiceManager> m_svc;
};

// Decimal places of a typed number (separator a point or comma); 0 without a separator.
int DecimalPlaces(const QString &typed);
// "1 знака", "2 знаков": how many decimal places, for the refusal text.
QString DecimalPlacesText(int places);
// Empty when the typed number fits a column with that many decimal places (negative: no
// limit known); else the refusal naming the field and the places.
QString DecimalsRefusal(const QString &typed, int places, const QString &caption);

// One row of the user grid.
struct AdminUserRow {
    QString Username;
    QString Role;      // display word; empty without a grant
    bool CHKBAL = false;
    QString ACCBAL;    // the columns below stay empty for a user without an SMSUSERS row
    QString FIO;
    QString MPHONE;
    QString EMAIL;
    QString PRIM;
    QString PRICEKOEF;
};

// One row of a number-rule grid; E is empty for a single number.
struct NumberRuleRow {
    QString B;
    QString E;
    QString ID;
    QString PRIM;
    QString PRICE; // allowed rules only
};

struct AdminLists {
    bool usersListed = false; // the security service was attached and the user list was read
    QVector<AdminUserRow> users;
    QVector<NumberRuleRow> allowed;   // RULETYPE 1
    QVector<NumberRuleRow> forbidden; // RULETYPE 0
    // Sizes of the text columns of SMSUSERS and NOMACCESS, in characters, by column name
    // ("SMSUSERS.FIO"); "USER.NAME" is the longest user name the server's grants hold.
    QHash<QString, int> textLengths;
    // Decimal places of the exact numeric columns ("SMSUSERS.ACCBAL"), as the server declares them.
    QHash<QString, int> decimals;
    // NoRight and Failed: what to tell the administrator, and the server's own text.
    QString failure;
    QString failureDetail;
};

// NoRight: the login may not read what the lists need (failure names the right);
// Failed: any other error while reading (failure says why).
enum class AdminLoadOutcome { Loaded, NoAccess, NoRoles, NoRight, Failed };

// "SELECT (чтение) на таблицу NOMACCESS": the right a "no permission" error of the server names,
// or, when its text cannot be read, reading the table the statement read.
QString MissingRightText(const QString &serverText, const QString &tableRead);

// The display word of the user's role: the last pair of the two parallel lists whose user name
// equals it; empty when there is none.
QString RoleWordOfUser(const QString &user, const QStringList &grantUsers, const QStringList &grantRoles);

// Reads the role grants, the number rules and, when svc is attached, every user of the security
// database with its role and SMSUSERS row. NoAccess: the administrator connection could not be
// opened; NoRoles: no role grant at all; NoRight: the login lacks a right to NOMACCESS or
// SMSUSERS; Failed: reading failed otherwise. Any other failure while listing users ends the
// user list silently with the rows read so far.
AdminLoadOutcome LoadAdminLists(const main_settings_rec_type &admin, fb::ServiceManager *svc, AdminLists &lists);

// Grants grantRole (when given), then revokes revokeRole (when given), in one transaction. Both
// empty: nothing to do, true. Roles must be in the fixed table and the user name must pass the
// editor's filter; it goes into the statement quoted, case kept. errorText: why it failed.
bool ChangeUserRole(const main_settings_rec_type &admin, const QString &revokeRole, const QString &grantRole,
                    const QString &user, QString *errorText = nullptr);

struct AdminUserRecord {
    QString userName;
    QString fio;
    QString accBal;
    bool chkBal = false;
    QString mphone;
    QString email;
    QString prim;
    QString priceKoef;
    // An update only: the balance as the editor showed it (empty: none). The balance is then
    // written only when the typed one differs, and only while the stored one is still this.
    // Unset: the balance is always written (a new user).
    std::optional<QString> shownAccBal;
};

// The note is stored cut to this many characters.
inline constexpr int kUserNoteMax = 250;

// Writes the SMSUSERS row: key = user name in upper case, note cut to 250 characters, empty
// balance 0, empty coefficient 1, commas in both turned into points, texts trimmed. Update of a
// user who has no row yet inserts it, so what was typed is not lost. A balance or coefficient
// with more decimals than its column holds is refused. movedBalance: set (to the stored
// balance) when nothing was written because the balance changed since it was shown.
bool StoreUserRecord(const main_settings_rec_type &admin, const AdminUserRecord &rec, bool isUpdate,
                     QString *errorText = nullptr, std::optional<QString> *movedBalance = nullptr);

// Deletes the user's SMSUSERS row (user name trimmed, case kept). A user without a row is no failure.
bool DeleteUserRecord(const main_settings_rec_type &admin, const QString &user, QString *errorText = nullptr);

// A user change made whole: the account (services manager), the role grant and the SMSUSERS
// row change together or not at all. The database part runs in one transaction that is
// committed only after the services manager has done its part; a failure rolls it back.
struct UserChange {
    bool done = false;
    // Not done: what failed and what the user has now, in Russian; the server's text apart.
    QString text;
    QString detail;
    // Nothing written because the balance changed since the editor showed it; the stored one.
    std::optional<QString> movedBalance;
};

// password: the new account's; roleWord: one of the editable words.
UserChange AddDatabaseUser(const main_settings_rec_type &admin, SecurityService &svc, const AdminUserRecord &rec,
                           const QString &password, const QString &roleWord);
// The row, the role (when the old word is editable and a new one chosen) and, when given, the password.
UserChange UpdateDatabaseUser(const main_settings_rec_type &admin, SecurityService &svc, const AdminUserRecord &rec,
                              const QString &oldRoleWord, const QString &newRoleWord, const QString &password);
// The role grant (when its word is editable), the SMSUSERS row and the account.
UserChange DeleteDatabaseUser(const main_settings_rec_type &admin, SecurityService &svc, const QString &user,
                              const QString &roleWord);

// What the user has now: "Сейчас: учетная запись - есть, роль - Модем, запись в SMSUSERS - нет."
QString UserStateText(const main_settings_rec_type &admin, SecurityService &svc, const QString &user);

struct NumberRule {
    QString id; // empty when adding
    QString b;
    QString e;     // empty: a single number, stored as 0
    QString prim;
    QString price; // empty: 0
    int ruleType = 1; // 1 allowed, 0 forbidden; an update never changes it
};

// Inserts or updates a rule. The numbers go to the server as typed (trimmed): text that is no
// number makes the statement fail. An update that finds no rule is a failure; a price with
// more decimals than its column holds is refused.
bool StoreNumberRule(const main_settings_rec_type &admin, const NumberRule &rule, bool isUpdate,
                     QString *errorText = nullptr);
bool DeleteNumberRule(const main_settings_rec_type &admin, const QString &id, QString *errorText = nullptr);

} // namespace tlvx
