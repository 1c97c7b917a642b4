#pragma once
// Date-time picker with typed input that never takes a date which does not exist.
#include <QDateTime>
#include <QWidget>

class QCalendarWidget;
class QLineEdit;
class QMenu;

namespace tlvx {

class DateTimeGuard : public QWidget {
    Q_OBJECT
public:
    static inline const QString kDisplayFormat = QStringLiteral("dd.MM.yyyy HH:mm");
    static inline const QString kWarningText = QStringLiteral("Будьте внимательнее!");

    explicit DateTimeGuard(QWidget *parent = nullptr);

    QDateTime value() const { return m_value; }
    // Seconds are kept although the field shows minutes only.
    void setValue(const QDateTime &value);

    // Silent: text that is no real date-time is dropped without the warning box.
    bool isSilent() const { return m_silent; }
    void setSilent(bool silent) { m_silent = silent; }

    // A date alone ("dd.MM.yyyy"); the value's time is midnight.
    void setDateOnly(bool dateOnly);
    // An emptied field is taken as no value (a null date-time) instead of being refused.
    void setAllowEmpty(bool allow) { m_allowEmpty = allow; }
    // Text of the box shown for text that is no real date.
    void setRefusalText(const QString &text) { m_refusal = text; }
    QLineEdit *lineEdit() const { return m_edit; }
    // Takes what is typed now, as leaving the field does; false when it is refused, or was
    // refused when the field was left just before (a click on a button leaves it first).
    bool commit();

signals:
    // Only for a value the user typed or picked.
    void valueChanged(const QDateTime &value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool commitTyped();
    void takeValue(const QDateTime &value);
    void showValue();
    void pickDate(QDate date);

    QLineEdit *m_edit = nullptr;
    QMenu *m_calendarMenu = nullptr;
    QCalendarWidget *m_calendar = nullptr;
    QDateTime m_value;
    QString m_shownText; // the field's text for m_value, blanks of the mask included
    QString m_format = kDisplayFormat;
    QString m_refusal = kWarningText;
    bool m_silent = false;
    bool m_allowEmpty = false;
    bool m_committing = false;
    bool m_refused = false; // refused, and not answered by commit() yet
};

} // namespace tlvx
