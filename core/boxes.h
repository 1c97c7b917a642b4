#pragma once
// Message boxes: one title for each kind of box, whatever screen shows it.
#include <QMessageBox>
#include <QString>

namespace tlvx {

namespace box_title {
inline const QString information = QStringLiteral("Информация");
inline const QString warning = QStringLiteral("Предупреждение");
inline const QString error = QStringLiteral("Ошибка");
// Every question answered with Yes or No, whatever its icon.
inline const QString confirmation = QStringLiteral("Подтверждение");
} // namespace box_title

// Delete pressed with nothing chosen in the list: said, not ignored.
inline const QString nothingSelectedText = QStringLiteral("Ничего не выбрано: выделите в списке то, что нужно удалить.");
inline void TellNothingSelected(QWidget *parent)
{
    QMessageBox::information(parent, box_title::information, nothingSelectedText);
}

// A Yes/No question; true only for Yes. Every such question asks before something that cannot
// be undone, so Enter answers "Нет".
inline bool AskConfirmation(QWidget *parent, QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, box_title::confirmation, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace tlvx
