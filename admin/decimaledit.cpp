/*
 * Filters key presses on one line edit through DecimalKey, using the locale's decimal separator,
 * or '.' when the locale gives none. A refused key is swallowed, and an accepted character that
 * differs from the typed one is inserted in its place. The filter is the edit's child, so it is
 * deleted with it.
 */
#include "admin/decimaledit.h"

#include "admin/keyfilters.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

namespace tlvx {

namespace {

class DecimalFilter : public QObject {
public:
    DecimalFilter(QLineEdit *edit, int limit)
        : QObject(edit), m_edit(edit), m_limit(limit)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_edit || event->type() != QEvent::KeyPress)
            return false;
        auto *ke = static_cast<QKeyEvent *>(event);
        const QString typed = ke->text();
        // Control characters, DEL and Ctrl shortcuts reach the edit untouched, while a key that
        // types more than one character is swallowed.
        if (typed.isEmpty() || typed.at(0).unicode() < 0x20 || typed.at(0).unicode() == 0x7f
            || (ke->modifiers() & Qt::ControlModifier))
            return false; // Backspace, Enter, Tab, shortcuts
        if (typed.size() != 1)
            return true;
        const QString sep = QLocale().decimalPoint();
        const auto accepted = DecimalKey(m_edit->text(), m_edit->cursorPosition(), typed.at(0), m_limit,
                                         sep.isEmpty() ? QLatin1Char('.') : sep.at(0));
        if (!accepted)
            return true;
        // Example: the locale separator is ',' and '.' is typed after "12". DecimalKey returns
        // ',', which is inserted at the caret, and the point itself is dropped.
        if (*accepted != typed.at(0)) {
            m_edit->insert(QString(*accepted));
            return true;
        }
        return false;
    }

private:
    QLineEdit *m_edit;
    int m_limit;
};

} // namespace

void InstallDecimalFilter(QLineEdit *edit, int limit) { edit->installEventFilter(new DecimalFilter(edit, limit)); }

} // namespace tlvx
