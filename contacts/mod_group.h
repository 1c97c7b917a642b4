#pragma once
// The group editor: name, parent and description of a client group.
#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tlvx {

class TFrmGroupOper : public QDialog {
    Q_OBJECT
public:
    explicit TFrmGroupOper(QWidget *parent = nullptr);

    QLineEdit *GroupName;
    QComboBox *GroupRod;
    QPlainTextEdit *GroupDesc;
    QPushButton *BtnSave;
    QPushButton *BtnClose;

    // True only when the dialog was closed with "Сохранить".
    bool flgSaved = false;
    // Set by the caller: a new group clears the fields on show.
    bool flgNewGroup = false;
    QString EditedGroupId = QStringLiteral("-1");

    // The ID of the chosen parent item, empty when none is chosen.
    QString chosenParentId() const;

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace tlvx
