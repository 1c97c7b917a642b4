/*
 * Builds the modal dialog for entering a list of numbers by hand or by pasting, one number a line:
 * a bold heading, a note, the text box Memo1 and OK/Cancel. The dialog checks nothing itself. OK
 * only accepts and Cancel only rejects, and the typed text stays in Memo1 after either.
 */
#include "mailings/mod_getnomlist.h"

#include "core/dbcall.h"
#include "core/keyboard.h"
#include <QLabel>
#include <QPlainTextEdit>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tlvx {

TFrmGetNomList::TFrmGetNomList(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmGetNomList"));
    setWindowTitle(QStringLiteral("Ввод списка номеров"));
    setModal(true);
    auto *heading = new QLabel(QStringLiteral("Ввод списка номеров:"), this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto *note = new QLabel(QStringLiteral("Здесь Вы можете либо вручную набрать \r\nсписок номеров, либо вставить номера\r\n"
                                           "из буфера обмена \r\n(\"выделить\"-\"копировать\"-\"вставить\")"),
                            this);
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Without wrapping, each line as shown is one line of the text, so a long entry never looks
    // like two numbers.
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setMinimumSize(260, 300);
    // Tab leaves the list for the buttons; Enter still starts a new line in it.
    Memo1->setTabChangesFocus(true);
    BtnStep1Next = new QPushButton(QStringLiteral("OK"), this);
    BtnStep1Next->setObjectName(QStringLiteral("BtnStep1Next"));
    MakeDefaultButton(BtnStep1Next);
    BtnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    // With auto-default off, tabbing onto Cancel does not make it the default button, so Enter
    // does not turn into Cancel.
    BtnCancel->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnStep1Next);
    buttons->addWidget(BtnCancel);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(heading);
    lay->addWidget(note);
    lay->addWidget(Memo1, 1);
    lay->addLayout(buttons);
    // Focus given to the dialog goes straight to the list, so typing or pasting can start at once.
    setFocusProxy(Memo1);
    connect(BtnStep1Next, &QPushButton::clicked, this, Guarded(this, &QDialog::accept));
    connect(BtnCancel, &QPushButton::clicked, this, Guarded(this, &QDialog::reject));
}

} // namespace tlvx
