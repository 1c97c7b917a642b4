#pragma once
// The user editor: a database user's SMSUSERS row, role and (new) password.
#include <QDialog>
#include <QHash>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tlvx {

struct AdminUserRecord;

namespace admuser_text {
inline const QString captionEdit = QStringLiteral("Редактирование пользователя");
inline const QString captionAdd = QStringLiteral("Добавление нового пользователя");
inline const QString passwordsDiffer = QStringLiteral("Введенные пароли не совпадают!");
inline const QString passwordRequired = QStringLiteral("Для нового пользователя пароль обязателен!");
inline const QString userNameEmpty = QStringLiteral("Имя пользователя не может быть пустым!");
inline const QString fioEmpty = QStringLiteral("Поле ФИО не может быть пустым!");
inline const QString mphoneEmpty = QStringLiteral("Номер мобильного надо указать обязательно!");
} // namespace admuser_text

class TFrmAdmOperUser : public QDialog {
    Q_OBJECT
public:
    explicit TFrmAdmOperUser(QWidget *parent = nullptr);

    QLineEdit *fio;
    QLineEdit *mphone;
    QLineEdit *email;
    QCheckBox *ChkBal;
    QLineEdit *PriceKoef;
    QLineEdit *AccBal;
    QLineEdit *username;
    QComboBox *SqlRole;
    QLineEdit *Pwd1;
    QLineEdit *Pwd2;
    QPlainTextEdit *UserPrim;
    QPushButton *BtnSave;
    QPushButton *BtnClose;

    // Set by the caller: add mode asks for a password.
    bool flgNewUser = false;
    // True only when the dialog was closed with "Сохранить".
    bool flgSaved = false;

    // The three editable role words; any other word is added as an extra entry, chosen, and the
    // list disabled, so that role cannot be changed here.
    void setRoleWord(const QString &word);
    // Field sizes as the server gives them ("SMSUSERS.FIO" and the like), in characters.
    // The user name is held to the shorter of SMSUSERS.IDUS and the server's names ("USER.NAME").
    void setTextLengths(const QHash<QString, int> &lengths);
    // Decimal places of the number columns as the server declares them ("SMSUSERS.ACCBAL"):
    // a balance or coefficient with more is refused on saving instead of being rounded.
    void setDecimals(const QHash<QString, int> &decimals);
    AdminUserRecord record() const;

    void BtnSaveClick();
    void BtnCloseClick();

public:
    // Set up for the job it is opened for; a window restored from the task bar keeps its input.
    int exec() override;

protected:

private:
    bool refuse(const QString &text, QWidget *focus);
    QHash<QString, int> m_decimals;
};

} // namespace tlvx
