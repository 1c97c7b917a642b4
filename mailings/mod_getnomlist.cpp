#include "mailings/mod_getnomlist.h"

#include "core/dbcall.h"
#include <QLabel>
#include <QPlainTextEdit>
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
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setMinimumSize(260, 300);
    BtnStep1Next = new QPushButton(QStringLiteral("OK"), this);
    BtnStep1Next->setObjectName(QStringLiteral("BtnStep1Next"));
    BtnStep1Next->setAutoDefault(false);
    auto *lay = new QVBoxLayout(this);
    lay->addWidget(heading);
    lay->addWidget(note);
    lay->addWidget(Memo1, 1);
    lay->addWidget(BtnStep1Next, 0, Qt::AlignRight);
    connect(BtnStep1Next, &QPushButton::clicked, this, Guarded(this, &QDialog::accept));
}

} // namespace tlvx
