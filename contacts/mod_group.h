#pragma once
// The group editor: name, parent and description of a client group.
#include "core/columnsizes.h"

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

    // The name takes at most 20 characters, fewer when the server's column is narrower; the
    // description as many as its column. hasFieldSizes(): the server has answered.
    static constexpr int kNameLength = 20;
    void applyFieldSizes(const FieldSizes &sizes);
    bool hasFieldSizes() const { return m_haveSizes; }

public:
    // Set up for the job it is opened for; a window restored from the task bar keeps its input.
    int exec() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_haveSizes = false;
};

} // namespace tlvx
