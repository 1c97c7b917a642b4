#pragma once
// The client editor: one client record, its groups and its events.
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tlvx {

class CheckListCombo;
struct ClientRecord;

// Birthday field that may be empty: the empty state sits on the lowest date and reads as a
// null date, so a client without a birthday keeps none unless a date is picked.
class BirthdayEdit : public QDateEdit {
    Q_OBJECT
public:
    explicit BirthdayEdit(QWidget *parent = nullptr);
    void setBirthday(const QDate &date); // a null date empties the field
    QDate birthday() const;              // null when empty
    bool isEmpty() const;

    static inline const QString kEmptyText = QStringLiteral("не указана");

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

class TFrmClientOper : public QDialog {
    Q_OBJECT
public:
    explicit TFrmClientOper(QWidget *parent = nullptr);

    QLineEdit *ClientNL;
    QLineEdit *ClientNF;
    QLineEdit *ClientNM;
    QLineEdit *mphone;
    QPushButton *BtnTestMob;
    QLineEdit *email1;
    QLineEdit *www1;
    BirthdayEdit *ClientDR;
    QComboBox *ClientPol;
    QLineEdit *ClientNDEF;
    QLineEdit *ClientPERS;
    CheckListCombo *ClientGroupRel;
    CheckListCombo *ClientEventPlan;
    QCheckBox *flgOffline;
    QPlainTextEdit *ClientMemo;
    QPushButton *BtnSave;
    QPushButton *BtnClose;

    // Set by the caller: a new client clears the fields on show.
    bool flgNewClient = false;
    // True only when the dialog was closed with "Сохранить".
    bool flgSaved = false;

    // Looks up clients whose number begins with the typed one and reports them in a box.
    void BtnTestMobClick();

    // The record as the fields hold it, texts trimmed.
    ClientRecord record() const;
    // IDs of the ticked items of a check-list, in list order.
    static QList<qint64> checkedIds(const CheckListCombo *list);
    // Ticks the items whose IDs are in the list.
    static void checkIds(CheckListCombo *list, const QStringList &ids);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool mphoneKeyPress(QKeyEvent *event);
    QList<QWidget *> m_enterOrder; // Enter walks from each to the next
};

} // namespace tlvx
