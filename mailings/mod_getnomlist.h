#pragma once
// The number-list dialog of the mailing wizard: numbers typed or pasted, one a line.
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace tlvx {

class TFrmGetNomList : public QDialog {
    Q_OBJECT
public:
    explicit TFrmGetNomList(QWidget *parent = nullptr);

    QPlainTextEdit *Memo1;
    QPushButton *BtnStep1Next;
    QPushButton *BtnCancel;
};

} // namespace tlvx
