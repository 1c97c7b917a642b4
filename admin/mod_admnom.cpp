/*
 * Builds the modal editor for one number range rule: first and last number, a price with the
 * decimal key filter, and an explanation. Save requires a first number and, while the price field
 * is enabled, a price within the server's declared decimals; it then sets flgSaved and accepts.
 * Close clears flgSaved and rejects. exec resets flgSaved and puts focus on the first number each
 * time, so a caller fills the fields and setDecimals, runs exec, and reads flgSaved afterwards.
 */
#include "admin/mod_admnom.h"

#include "admin/adminops.h"
#include "core/keyboard.h"
#include "core/dbcall.h"
#include "admin/decimaledit.h"
#include "core/settings.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tlvx {

TFrmAdmNomAccess::TFrmAdmNomAccess(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmAdmNomAccess"));
    setModal(true);
    setWindowTitle(admnom_text::captionDefault);

    auto *intro = new QLabel(QStringLiteral("Вы можете задать либо интервал номеров - с начального номера по "
                                            "конечный.\r\n\r\nЛибо обозначить только один номер - тогда поле "
                                            "конечного номера интервала \r\nоставьте пустым"),
                             this);
    QPalette p = intro->palette();
    p.setColor(QPalette::WindowText, QColor(0x00, 0x60, 0x00));
    intro->setPalette(p);

    nomBegin = new QLineEdit(this);
    nomBegin->setObjectName(QStringLiteral("nomBegin"));
    nomEnd = new QLineEdit(this);
    nomEnd->setObjectName(QStringLiteral("nomEnd"));
    PriceInter = new QLineEdit(this);
    PriceInter->setObjectName(QStringLiteral("PriceInter"));
    // With limit 4, digits stop only once more than four follow the separator, so up to five
    // decimals can be typed; the save check against NOMACCESS.PRICE then decides.
    InstallDecimalFilter(PriceInter, 4);
    nomPrim = new QPlainTextEdit(this);
    nomPrim->setObjectName(QStringLiteral("nomPrim"));
    nomPrim->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    nomPrim->setTabChangesFocus(true);
    BtnSave = new QPushButton(QStringLiteral("Сохранить"), this);
    BtnSave->setObjectName(QStringLiteral("BtnSave"));
    BtnClose = new QPushButton(QStringLiteral("Закрыть"), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    // Auto-default is off on both buttons, so a button does not become the Enter target just by
    // taking focus.
    for (QPushButton *b : {BtnSave, BtnClose})
        b->setAutoDefault(false);
    MakeDefaultButton(BtnSave);

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Начальный номер интервала:"), this), 0, 0);
    grid->addWidget(nomBegin, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Конечный номер интервала:"), this), 1, 0);
    grid->addWidget(nomEnd, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Стоимость отправки смс:"), this), 2, 0);
    grid->addWidget(PriceInter, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Пояснения:"), this), 3, 0, Qt::AlignTop);
    grid->addWidget(nomPrim, 3, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnSave);
    buttons->addWidget(BtnClose);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 8, 10, 8);
    outer->addWidget(intro);
    outer->addLayout(grid, 1);
    outer->addLayout(buttons);

    connect(BtnSave, &QPushButton::clicked, this, Guarded(this, &TFrmAdmNomAccess::BtnSaveClick));
    connect(BtnClose, &QPushButton::clicked, this, Guarded(this, &TFrmAdmNomAccess::BtnCloseClick));
    // The size is fixed at 460 by 300, or the size hint where that is larger, so the dialog cannot
    // be resized.
    setFixedSize(qMax(sizeHint().width(), 460), qMax(sizeHint().height(), 300));
}

void TFrmAdmNomAccess::BtnSaveClick()
{
    // Only the first number is required; the intro text tells the user to leave the last number
    // empty for a single number.
    if (Trimmed(nomBegin->text()).isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Предупреждение"), admnom_text::beginRequired);
        nomBegin->setFocus();
        return;
    }
    // A disabled price field is not checked at all. When the server declared no precision for
    // NOMACCESS.PRICE, -1 goes to DecimalsRefusal, and any non-empty reply it gives stops the
    // save.
    if (PriceInter->isEnabled()) {
        const QString refusal = DecimalsRefusal(PriceInter->text(), m_decimals.value(QStringLiteral("NOMACCESS.PRICE"), -1),
                                                admin_text::priceCaption);
        if (!refusal.isEmpty()) {
            QMessageBox::warning(this, QStringLiteral("Предупреждение"), refusal);
            PriceInter->setFocus();
            return;
        }
    }
    // flgSaved is set before accept, so it already holds true when exec returns.
    flgSaved = true;
    accept();
}

void TFrmAdmNomAccess::BtnCloseClick()
{
    flgSaved = false;
    reject();
}

int TFrmAdmNomAccess::exec()
{
    // The dialog is reused, so a save from an earlier run must not carry over into this one.
    flgSaved = false;
    nomBegin->setFocus();
    return QDialog::exec();
}

} // namespace tlvx
