#pragma once
// The number range editor: first and last number, price and explanation of one rule.
#include <QDialog>
#include <QHash>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tlvx {

namespace admnom_text {
inline const QString captionDefault = QStringLiteral("Интервалы");
inline const QString beginRequired = QStringLiteral("Начальный номер интервала должен быть обязательно задан!");
} // namespace admnom_text

class TFrmAdmNomAccess : public QDialog {
    Q_OBJECT
public:
    explicit TFrmAdmNomAccess(QWidget *parent = nullptr);

    QLineEdit *nomBegin;
    QLineEdit *nomEnd;
    QLineEdit *PriceInter;
    QPlainTextEdit *nomPrim;
    QPushButton *BtnSave;
    QPushButton *BtnClose;

    // True only when the dialog was closed with "Сохранить".
    bool flgSaved = false;

    // Decimal places of NOMACCESS.PRICE as the server declares it ("NOMACCESS.PRICE"): a price
    // with more is refused on saving instead of being rounded.
    void setDecimals(const QHash<QString, int> &decimals) { m_decimals = decimals; }

    void BtnSaveClick();
    void BtnCloseClick();

public:
    // Set up for the job it is opened for; a window restored from the task bar keeps its input.
    int exec() override;

protected:

private:
    QHash<QString, int> m_decimals;
};

} // namespace tlvx
