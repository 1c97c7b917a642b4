/*
 * Builds the modal editor for one database user. The left column holds the SMSUSERS fields, and
 * the right column holds the user name, the role list, the password typed twice, guidance notes
 * and the buttons. A caller sets flgNewUser, setRoleWord, setTextLengths and setDecimals, fills
 * the fields, runs exec, and on flgSaved reads record(); the password and role are not in the
 * record and stay in Pwd1 and SqlRole. Save checks the passwords, then the name, full name and
 * mobile, then the decimals; the first failure warns and focuses its field.
 */
#include "admin/mod_admuser.h"

#include "core/keyboard.h"
#include "core/dbcall.h"
#include "admin/adminops.h"
#include "admin/decimaledit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include <tuple>

namespace tlvx {

namespace {
const QString kNameRules = QStringLiteral(
    "Для имен пользователей желательно придерживаться правил:\r\n\r\n1) для обычных пользователей давайте числовые "
    "имена, начиная с 1001 и далее \r\n   последовательно (1002, 1003). Это даст возможность сортировать "
    "входящие\r\n   смс по этим номерам.\r\n\r\n2) для подключения к БД модемов, это MODEM1, MODEM2 и т.д.\r\n\r\nЭти "
    "рекомендации позволят работать Вам более комфортно.");
const QString kPasswordRules = QStringLiteral(
    "Если Вы не хотите менять пароль, то оставьте поля ввода пароля пустыми. \r\nПри вводе нового пользователя - "
    "заполнение этих полей обязательно.");
} // namespace

TFrmAdmOperUser::TFrmAdmOperUser(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmAdmOperUser"));
    setModal(true);
    setWindowTitle(admuser_text::captionEdit);

    // Each line edit is parented to the dialog and named, so it can be found by object name.
    auto edit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    fio = edit("fio");
    mphone = edit("mphone");
    // The key filters, which also keep pasted text out.
    mphone->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), mphone));
    email = edit("email");
    ChkBal = new QCheckBox(QStringLiteral("учитывать денежный баланс"), this);
    ChkBal->setObjectName(QStringLiteral("ChkBal"));
    PriceKoef = edit("PriceKoef");
    // With limit 2, up to three decimals can be typed in the coefficient and balance; the declared
    // decimals are checked only on Save.
    InstallDecimalFilter(PriceKoef, 2);
    AccBal = edit("AccBal");
    InstallDecimalFilter(AccBal, 2);
    username = edit("username");
    // The pattern also matches an empty string, so clearing the field is allowed here, and the
    // empty name is refused on Save instead.
    username->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Za-z]*")), username));
    SqlRole = new QComboBox(this);
    SqlRole->setObjectName(QStringLiteral("SqlRole"));
    // The list holds the editable role words until setRoleWord rebuilds it for a given user.
    SqlRole->addItems(EditableRoleWords());
    // The new user's password is typed twice and never shown.
    Pwd1 = edit("Pwd1");
    Pwd1->setEchoMode(QLineEdit::Password);
    Pwd2 = edit("Pwd2");
    Pwd2->setEchoMode(QLineEdit::Password);
    UserPrim = new QPlainTextEdit(this);
    UserPrim->setObjectName(QStringLiteral("UserPrim"));
    UserPrim->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    UserPrim->setTabChangesFocus(true);
    BtnSave = new QPushButton(QStringLiteral("Сохранить"), this);
    BtnSave->setObjectName(QStringLiteral("BtnSave"));
    BtnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    for (QPushButton *b : {BtnSave, BtnClose})
        b->setAutoDefault(false);
    MakeDefaultButton(BtnSave);

    auto label = [this](const QString &text) { return new QLabel(text, this); };
    // Notes are green, at 85% of the font size, and unwrapped, so their lines break only at the
    // line breaks in their text.
    auto note = [this](const QString &text) {
        auto *l = new QLabel(text, this);
        l->setWordWrap(false);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor(0x00, 0x60, 0x00));
        l->setPalette(p);
        QFont f = l->font();
        f.setPointSizeF(f.pointSizeF() * 0.85);
        l->setFont(f);
        return l;
    };

    auto *left = new QGridLayout;
    int row = 0;
    left->addWidget(label(QStringLiteral("ФИО:")), row, 0);
    left->addWidget(fio, row++, 1);
    left->addWidget(label(QStringLiteral("Мобильный: +")), row, 0);
    left->addWidget(mphone, row++, 1);
    left->addWidget(label(QStringLiteral("e-mail:")), row, 0);
    left->addWidget(email, row++, 1);
    left->addWidget(ChkBal, row++, 1);
    left->addWidget(label(QStringLiteral("Коэф-т наценки:")), row, 0);
    left->addWidget(PriceKoef, row++, 1);
    left->addWidget(label(QStringLiteral("Текущий баланс:")), row, 0);
    left->addWidget(AccBal, row++, 1);
    left->addWidget(label(QStringLiteral("Примечания о пользователе:")), row++, 0, 1, 2);
    left->addWidget(UserPrim, row++, 0, 1, 2);
    // row was already advanced past the notes box, so row - 1 is the box's row, which takes the
    // spare height.
    left->setRowStretch(row - 1, 1);

    auto *right = new QGridLayout;
    row = 0;
    right->addWidget(label(QStringLiteral("Имя пользователя (Username) :")), row, 0);
    right->addWidget(username, row++, 1);
    right->addWidget(note(kNameRules), row++, 0, 1, 2);
    right->addWidget(label(QStringLiteral("Роль:")), row, 0);
    auto *roleRow = new QHBoxLayout;
    roleRow->addWidget(SqlRole, 1);
    auto *careful = label(QStringLiteral("будьте внимательны!"));
    QPalette cp = careful->palette();
    cp.setColor(QPalette::WindowText, Qt::red);
    careful->setPalette(cp);
    roleRow->addWidget(careful);
    right->addLayout(roleRow, row++, 1);
    right->addWidget(label(QStringLiteral("Новый пароль:")), row, 0);
    right->addWidget(Pwd1, row++, 1);
    right->addWidget(label(QStringLiteral("повторите пароль:")), row, 0);
    right->addWidget(Pwd2, row++, 1);
    right->addWidget(note(kPasswordRules), row++, 0, 1, 2);
    // The stretch goes on the empty row after the password note, and the buttons sit one row below
    // it, so they are pushed to the bottom right.
    right->setRowStretch(row, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnSave);
    buttons->addWidget(BtnClose);
    right->addLayout(buttons, row + 1, 0, 1, 2);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(10, 8, 10, 8);
    outer->setSpacing(16);
    outer->addLayout(left, 1);
    outer->addLayout(right, 1);

    // Consecutive pairs are chained into the tab order: the left column top to bottom, then the
    // right column, then Save and Close.
    const QList<QWidget *> order{fio, mphone, email, ChkBal, PriceKoef, AccBal, UserPrim, username,
                                 SqlRole, Pwd1, Pwd2, BtnSave, BtnClose};
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order.at(i - 1), order.at(i));

    connect(BtnSave, &QPushButton::clicked, this, Guarded(this, &TFrmAdmOperUser::BtnSaveClick));
    connect(BtnClose, &QPushButton::clicked, this, Guarded(this, &TFrmAdmOperUser::BtnCloseClick));
    // The dialog is fixed at its size hint, so it cannot be resized.
    setFixedSize(sizeHint());
}

// The list is rebuilt on each call because an earlier call may have appended a non-editable word.
// For example, a word outside the list is appended, chosen and the list disabled; a later call
// with an editable word clears that entry and enables the list again.
void TFrmAdmOperUser::setRoleWord(const QString &word)
{
    SqlRole->clear();
    SqlRole->addItems(EditableRoleWords());
    if (IsEditableRoleWord(word)) {
        SqlRole->setCurrentText(word);
        SqlRole->setEnabled(true);
        return;
    }
    SqlRole->addItem(word);
    SqlRole->setCurrentIndex(SqlRole->count() - 1);
    SqlRole->setEnabled(false);
}

// A missing or non-positive length leaves the field at 32767 characters. For example,
// SMSUSERS.IDUS 31 with USER.NAME 20 gives a name limit of 20, while USER.NAME 0 keeps 31.
void TFrmAdmOperUser::setTextLengths(const QHash<QString, int> &lengths)
{
    const std::pair<QLineEdit *, const char *> fields[] = {
        {fio, "SMSUSERS.FIO"}, {mphone, "SMSUSERS.MPHONE"}, {email, "SMSUSERS.EMAIL"}, {username, "SMSUSERS.IDUS"}};
    for (const auto &[edit, key] : fields) {
        const int n = lengths.value(QLatin1String(key), 0);
        edit->setMaxLength(n > 0 ? n : 32767);
    }
    // The name is also the account's and the grants': the server holds only so many characters.
    const int nameMax = lengths.value(QStringLiteral("USER.NAME"), 0);
    // USER.NAME can only shorten the name limit, never lengthen it.
    if (nameMax > 0 && nameMax < username->maxLength())
        username->setMaxLength(nameMax);
}

void TFrmAdmOperUser::setDecimals(const QHash<QString, int> &decimals) { m_decimals = decimals; }

// Every text is trimmed. The balance and coefficient stay as text and are not parsed here, and the
// record carries neither the password nor the role.
AdminUserRecord TFrmAdmOperUser::record() const
{
    AdminUserRecord r;
    r.userName = Trimmed(username->text());
    r.fio = Trimmed(fio->text());
    r.accBal = Trimmed(AccBal->text());
    r.chkBal = ChkBal->isChecked();
    r.mphone = Trimmed(mphone->text());
    r.email = Trimmed(email->text());
    r.prim = Trimmed(UserPrim->toPlainText());
    r.priceKoef = Trimmed(PriceKoef->text());
    return r;
}

// Returns false, so a caller can leave through return void(refuse(...)) with the offending field
// focused.
bool TFrmAdmOperUser::refuse(const QString &text, QWidget *focus)
{
    QMessageBox::warning(this, QStringLiteral("Предупреждение"), text);
    focus->setFocus();
    return false;
}

void TFrmAdmOperUser::BtnSaveClick()
{
    // Both passwords are trimmed before comparing, so " abc" and "abc " count as the same
    // password.
    const QString p1 = Trimmed(Pwd1->text());
    const QString p2 = Trimmed(Pwd2->text());
    // An empty first password skips the comparison. In edit mode that leaves the password alone,
    // as the note says; in add mode the next check refuses it.
    if (!p1.isEmpty() && p1 != p2)
        return void(refuse(admuser_text::passwordsDiffer, Pwd1));
    if (flgNewUser && p1.isEmpty())
        return void(refuse(admuser_text::passwordRequired, Pwd1));
    if (Trimmed(username->text()).isEmpty())
        return void(refuse(admuser_text::userNameEmpty, username));
    if (Trimmed(fio->text()).isEmpty())
        return void(refuse(admuser_text::fioEmpty, fio));
    if (Trimmed(mphone->text()).isEmpty())
        return void(refuse(admuser_text::mphoneEmpty, mphone));
    // Each column's declared decimals are looked up by its key, with -1 when the server gave none.
    // The first non-empty refusal focuses that field and stops the save.
    const std::tuple<QLineEdit *, const char *, const QString &> numbers[] = {
        {AccBal, "SMSUSERS.ACCBAL", admin_text::balanceCaption},
        {PriceKoef, "SMSUSERS.PRICEKOEF", admin_text::koefCaption}};
    for (const auto &[edit, column, caption] : numbers) {
        const QString refusal = DecimalsRefusal(edit->text(), m_decimals.value(QLatin1String(column), -1), caption);
        if (!refusal.isEmpty())
            return void(refuse(refusal, edit));
    }
    // flgSaved is set before accept, so it already holds true when exec returns.
    flgSaved = true;
    accept();
}

void TFrmAdmOperUser::BtnCloseClick()
{
    flgSaved = false;
    reject();
}

// The dialog is reused: flgSaved starts false on each run, and focus starts on the user name, or
// on the full name when the user name is disabled.
int TFrmAdmOperUser::exec()
{
    flgSaved = false;
    (username->isEnabled() ? static_cast<QWidget *>(username) : fio)->setFocus();
    return QDialog::exec();
}

} // namespace tlvx
