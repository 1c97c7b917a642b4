#pragma once
// The dialog for a new text of a mailing's unsent messages.
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tlvx {

class TFrmRasMsgUpd : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxText = 600;
    explicit TFrmRasMsgUpd(QWidget *parent = nullptr);

    QPlainTextEdit *RasMsg;
    QLabel *cr1smsCurLength;
    QLabel *cr1smsParts;
    QPushButton *BtnStep2Next;
    QPushButton *BtnCancel;

    // Set only by "Сохранить".
    bool flgSaved = false;
    // Latin letters asked for the mailing: the part count follows it.
    bool latin = false;

    void FormShow();
    void RasMsgChange();
    void BtnStep2NextClick();
    void BtnCancelClick();

    // Opens the dialog modally, set up for one new text.
    int exec() override;
};

} // namespace tlvx
