#include "core/datetimeguard.h"

#include "core/boxes.h"

#include <QCalendarWidget>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <QToolButton>
#include <QWidgetAction>

namespace tlvx {

DateTimeGuard::DateTimeGuard(QWidget *parent)
    : QWidget(parent)
{
    // A plain masked field: a date-time spin box would quietly bend 31.02 into a real
    // date, and the user must be told instead.
    m_edit = new QLineEdit(this);
    m_edit->setInputMask(QStringLiteral("99.99.9999 99:99;_"));
    m_edit->installEventFilter(this);

    auto *button = new QToolButton(this);
    button->setArrowType(Qt::DownArrow);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolTip(QStringLiteral("Выбрать дату"));

    m_calendarMenu = new QMenu(button);
    m_calendar = new QCalendarWidget(m_calendarMenu);
    m_calendar->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    m_calendar->setFirstDayOfWeek(Qt::Monday);
    auto *calendarAction = new QWidgetAction(m_calendarMenu);
    calendarAction->setDefaultWidget(m_calendar);
    m_calendarMenu->addAction(calendarAction);
    button->setMenu(m_calendarMenu);

    connect(m_calendarMenu, &QMenu::aboutToShow, this, [this] {
        m_calendar->setSelectedDate(m_value.isValid() ? m_value.date() : QDate::currentDate());
    });
    connect(m_calendar, &QCalendarWidget::clicked, this, &DateTimeGuard::pickDate);
    connect(m_calendar, &QCalendarWidget::activated, this, &DateTimeGuard::pickDate);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_edit, 1);
    layout->addWidget(button);
    setFocusProxy(m_edit);

    showValue();
}

void DateTimeGuard::setDateOnly(bool dateOnly)
{
    m_format = dateOnly ? QStringLiteral("dd.MM.yyyy") : kDisplayFormat;
    m_edit->setInputMask(dateOnly ? QStringLiteral("99.99.9999;_") : QStringLiteral("99.99.9999 99:99;_"));
    showValue();
}

void DateTimeGuard::setValue(const QDateTime &value)
{
    m_value = value;
    showValue();
}

bool DateTimeGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit) {
        if (event->type() == QEvent::FocusOut) {
            // Switching windows or opening the calendar is not the end of typing.
            const auto reason = static_cast<QFocusEvent *>(event)->reason();
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                commitTyped();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            // A click into an empty field starts typing at its first digit, wherever it hit.
            if (!m_edit->hasSelectedText() && !m_edit->displayText().contains(QRegularExpression(QStringLiteral("\\d"))))
                m_edit->setCursorPosition(0);
        } else if (event->type() == QEvent::KeyPress) {
            // Checked here because the field's own signal stays silent on a half-filled mask.
            const int key = static_cast<QKeyEvent *>(event)->key();
            // A refused value keeps Enter here: the dialog's default button must not act on
            // the old value the field fell back to.
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !commitTyped())
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool DateTimeGuard::commit()
{
    const bool taken = commitTyped();
    if (m_refused) {
        m_refused = false;
        return false;
    }
    return taken;
}

bool DateTimeGuard::commitTyped()
{
    if (m_committing)
        return false;
    const QString typed = m_edit->displayText();
    if (typed == m_shownText)
        return true;
    if (m_allowEmpty && !typed.contains(QRegularExpression(QStringLiteral("\\d")))) {
        takeValue(QDateTime());
        return true;
    }
    const QDateTime parsed = QDateTime::fromString(typed, m_format);
    if (parsed.isValid()) {
        takeValue(parsed);
        return true;
    }
    // Back to the last good value before the box takes the focus away.
    showValue();
    m_refused = true;
    if (!m_silent) {
        const QScopedValueRollback<bool> busy(m_committing, true);
        QMessageBox::warning(this, box_title::warning, m_refusal);
    }
    return false;
}

void DateTimeGuard::takeValue(const QDateTime &value)
{
    m_refused = false;
    const bool changed = value != m_value;
    m_value = value;
    showValue();
    if (changed)
        emit valueChanged(m_value);
}

void DateTimeGuard::showValue()
{
    m_edit->setText(m_value.isValid() ? m_value.toString(m_format) : QString());
    m_shownText = m_edit->displayText();
}

void DateTimeGuard::pickDate(QDate date)
{
    m_calendarMenu->close();
    if (!date.isValid())
        return;
    takeValue(QDateTime(date, m_value.isValid() ? m_value.time() : QTime(0, 0)));
}

} // namespace tlvx
