#pragma once
// The client editor: one client record, its groups and its events.
#include "core/columnsizes.h"
#include "core/datetimeguard.h"

#include <QDate>
#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tlvx {

class CheckListCombo;
class LeaveGuard;
struct ClientRecord;

// Birthday field: typed as dd.mm.yyyy or picked; it may be left empty (no birthday). A date
// that does not exist is refused with a box and the field keeps its last good date.
class BirthdayEdit : public DateTimeGuard {
    Q_OBJECT
public:
    static inline const QString kRefusalText =
        QStringLiteral("Такой даты нет! Введите дату рождения в виде дд.мм.гггг или оставьте поле пустым.");

    explicit BirthdayEdit(QWidget *parent = nullptr);
    void setBirthday(const QDate &date); // a null date empties the field
    QDate birthday() const;              // null when empty
    bool isEmpty() const;
};

class TFrmClientOper : public QDialog {
    Q_OBJECT
public:
    // Esc with something changed in this opening.
    static inline const QString kLeaveQuestion =
        QStringLiteral("Закрыть без сохранения?\r\nВнесенные изменения будут потеряны.");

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
    // "Сохранить": closes with flgSaved unless the birthday typed is refused.
    void BtnSaveClick();

    // Limits of the text fields from the sizes of the server's columns; fields the table does
    // not name keep theirs. hasFieldSizes() tells whether the server has answered yet.
    void applyFieldSizes(const FieldSizes &sizes);
    bool hasFieldSizes() const { return m_haveSizes; }

    // The stored sex as it is: "Ж" and "М" are the list's own; any other value (empty, a Latin
    // "M", lower case) is shown as an item of its own and written back as it was unless the
    // user picks "Ж" or "М".
    void setStoredSex(const QString &stored);

    // The record as the fields hold it, texts trimmed.
    ClientRecord record() const;
    // IDs of the ticked items of a check-list, in list order.
    static QList<qint64> checkedIds(const CheckListCombo *list);
    // Ticks the items whose IDs are in the list.
    static void checkIds(CheckListCombo *list, const QStringList &ids);

public:
    // Set up for the job it is opened for; a window restored from the task bar keeps its input.
    int exec() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool mphoneKeyPress(QKeyEvent *event);
    QList<QWidget *> m_enterOrder; // Enter walks from each to the next
    bool m_haveSizes = false;
    // The number as the dialog was shown with it.
    QString m_shownNumber;
    LeaveGuard *m_leave;
};

} // namespace tlvx
