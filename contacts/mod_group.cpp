/*
 * Builds and runs the modal editor of one client group: its name, its parent picked from a list of
 * tagged items, and a description. A caller fills GroupRod and, when editing, the fields, sets
 * flgNewGroup and calls exec(); afterwards flgSaved tells whether the texts and chosenParentId()
 * hold a save. Save accepts without checking anything, and applyFieldSizes() narrows the text
 * limits once the server's column sizes are known.
 */
#include "contacts/mod_group.h"

#include "contacts/idtag.h"
#include "core/keyboard.h"
#include "core/textlimit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

namespace tlvx {

TFrmGroupOper::TFrmGroupOper(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmGroupOper"));
    setModal(true);
    setFixedSize(421, 183);

    GroupName = new QLineEdit(this);
    GroupName->setObjectName(QStringLiteral("GroupName"));
    // kNameLength is the cap until the server's sizes arrive, and applyFieldSizes can only lower
    // it.
    GroupName->setMaxLength(kNameLength);
    GroupRod = new QComboBox(this);
    GroupRod->setObjectName(QStringLiteral("GroupRod"));
    // Not editable, so the parent is one of the listed items or none.
    GroupRod->setEditable(false);
    GroupDesc = new QPlainTextEdit(this);
    GroupDesc->setObjectName(QStringLiteral("GroupDesc"));
    GroupDesc->setTabChangesFocus(true);
    BtnSave = new QPushButton(QStringLiteral("Сохранить"), this);
    BtnSave->setObjectName(QStringLiteral("BtnSave"));
    BtnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    for (QPushButton *b : {BtnSave, BtnClose}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    MakeDefaultButton(BtnSave);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(10, 8, 10, 8);
    grid->setVerticalSpacing(4);
    grid->addWidget(new QLabel(QStringLiteral("Имя группы:"), this), 0, 0);
    grid->addWidget(GroupName, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Родитель:"), this), 1, 0);
    grid->addWidget(GroupRod, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Описание группы:"), this), 2, 0, Qt::AlignTop);
    grid->addWidget(GroupDesc, 2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnSave);
    buttons->addWidget(BtnClose);
    grid->addLayout(buttons, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);

    setTabOrder(GroupName, GroupRod);
    setTabOrder(GroupRod, GroupDesc);
    setTabOrder(GroupDesc, BtnSave);
    setTabOrder(BtnSave, BtnClose);

    // Save checks nothing here; the result is read from flgSaved after exec().
    connect(BtnSave, &QPushButton::clicked, this, [this] {
        flgSaved = true;
        accept();
    });
    connect(BtnClose, &QPushButton::clicked, this, [this] {
        flgSaved = false;
        reject();
    });
}

// Empty sizes leave m_haveSizes false, so groupOper() asks again. The name takes the smaller of
// kNameLength and NAME: a server size above kNameLength keeps kNameLength, a smaller one replaces
// it.
void TFrmGroupOper::applyFieldSizes(const FieldSizes &sizes)
{
    if (sizes.isEmpty())
        return;
    if (sizes.contains(QStringLiteral("NAME")))
        GroupName->setMaxLength(std::min(kNameLength, sizes.value(QStringLiteral("NAME"))));
    if (sizes.contains(QStringLiteral("GRDESC")))
        LimitPlainText(GroupDesc, sizes.value(QStringLiteral("GRDESC")));
    m_haveSizes = true;
}

// No current item gives an empty string; otherwise IdOfTaggedItem takes the ID from the item's
// tagged text.
QString TFrmGroupOper::chosenParentId() const
{
    return GroupRod->currentIndex() < 0 ? QString() : IdOfTaggedItem(GroupRod->currentText());
}

int TFrmGroupOper::exec()
{
    flgSaved = false;
    // A new group clears only the name and description; the parent list keeps its current item.
    if (flgNewGroup) {
        GroupName->clear();
        GroupDesc->clear();
    }
    GroupName->setFocus();
    return QDialog::exec();
}

// Fills the whole dialog with a vertical gradient, pale blue at the top to light blue at the
// bottom, before the child widgets draw.
void TFrmGroupOper::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QLinearGradient g(rect().topLeft(), rect().bottomLeft());
    g.setColorAt(0, QColor(0xF4, 0xF8, 0xFD));
    g.setColorAt(1, QColor(0xD6, 0xE4, 0xF3));
    p.fillRect(rect(), g);
}

} // namespace tlvx
